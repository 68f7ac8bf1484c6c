#pragma once
// What the thirteen status panels of the elements pad (custom kinds 21-33)
// show: built as a list of draw steps from the body's state, so that the
// choice of texts, pictures and colours is tested without painting.
#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <cstdint>

#include "Ka7StatusPages.h"

struct QmcData;

// The state a panel reads. The default source reads the program's records and
// the link in use; tests give their own.
class PanelDataSource {
 public:
  virtual ~PanelDataSource() = default;
  virtual const QmcData& Data() const = 0;
  // First and last position of a unit range (QmcPosRange index).
  virtual int RangeFirst(int range) const = 0;
  virtual int RangeLast(int range) const = 0;
  virtual int UpperTurret() const = 0;      // 1 or 2
  virtual int UpperMainBranch() const = 0;  // 1 or 2
  virtual uint64_t AccessoryMask() const = 0;
  // Byte `index` (named in Ka7StatusPages.h) of the stored status page 1..4.
  virtual uint8_t StatusByte(int page, int index) const = 0;
  virtual bool XYRelative() const = 0;
  virtual bool ZRelative() const = 0;
  virtual double Magnification(int position) const = 0;
  virtual QString MagnificationText(int position) const = 0;
  virtual bool MagnificationColour(double magnification, QColor& out) const = 0;
  virtual QString TurretName(int turret) const = 0;
  virtual int TurretWavelength(int turret, int position) const = 0;
  virtual QString BarrierName(int wheel) const = 0;
  virtual int BarrierWavelength(int wheel, int position) const = 0;
  virtual bool WavelengthColour(int nm, QColor& out) const = 0;
  virtual QString LightPathText(int port) const = 0;
};
// The source reading g_sData, g_sMetaData, the link in use and the display settings.
const PanelDataSource& DefaultPanelSource();

struct PanelOp {
  enum Kind {
    Title,         // text in the title rectangle
    TextAt,        // text in text rectangle `index` (PaintTextIn with colour and size)
    PanelText,     // text in text rectangle `index` (PaintPanelText, lit)
    Image,         // picture centred in image rectangle `index`
    ImageIn,       // picture centred in `rect`
    Fill,          // `rect` filled with `colour`
    Ellipse,       // filled ellipse in `rect`
    Nine,          // nine-slice family `text` over `rect`
  };
  Kind kind = Title;
  QString text;
  int index = -1;
  QRect rect;
  QColor colour = QColor(255, 255, 255);
  int pixelSize = 0;  // design units; 0: the panel's font size
  int alignment = 0;
};

// The steps of a panel of kind 21-33 for the given rectangles (design lengths
// already scaled by `scale`). Items whose rectangle index is missing are skipped.
QList<PanelOp> BuildPanelOps(int kind, const PanelDataSource& source, const QList<QRect>& textRects,
                             const QList<QRect>& imageRects, double scale);
