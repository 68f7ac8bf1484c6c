#pragma once
// The home pad's picture of the microscope: which part pictures make up the
// front and the side view of the body in use and where each one goes, and
// where a pad item's unit sits on them (its focus ripple).
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <thread>

namespace pads {

inline constexpr QSize kFrontCanvas(1200, 1600);
inline constexpr QSize kSideCanvas(1275, 1700);

struct PictureConditions {
  int model = 0;            // 0 Ka7-E, 1 Ka7-A, 2 Ka7-U
  bool twoFilters = false;  // two filter devices
  bool condenser = false, lens = false, polarizer = false;
  bool turret = false, twoTurrets = false;
  bool zStage = false, zDevice = false;
  bool exph = false, port = false, eyeShutter = false;
  bool b1 = false, b2 = false, b3 = false;
  bool camL = false, camR = false, camF = false;
};
// Read from the link's accessory mask and the state mirrors.
PictureConditions CurrentPictureConditions();

// "A1", "A2", "E1" or "E2".
QString PictureVariant(const PictureConditions& c);

struct PartPlacement {
  QString name;
  QPoint pos;
  bool operator==(const PartPlacement&) const = default;
};
using PartSize = std::function<QSize(const QString& name)>;
// Parts in drawing order; `sizeOf` gives a part picture's size (an empty size
// for a missing picture, which then draws nothing).
QList<PartPlacement> FrontParts(const PictureConditions& c, const PartSize& sizeOf);
QList<PartPlacement> SideParts(const PictureConditions& c, const PartSize& sizeOf);

// Part pictures from ":/Microscope/Parts/".
QImage LoadPart(const QString& name);
QSize PartSizeFromResources(const QString& name);
// A canvas of that size, transparent, with the parts drawn unscaled.
QImage ComposeView(const QList<PartPlacement>& parts, QSize canvas);
// The front and the side view at once, on threads of their own (joined before
// it returns); the same pictures as two ComposeView calls, and the side view
// upside down.
struct ComposedViews {
  QImage front, side, sideFlipped;
};
// What a composition may start from instead of decoding and allocating:
// decoded part pictures by name, and canvases of the right sizes already
// cleared to transparent. Whatever is missing or of another size is made as
// without it; what is used is taken out.
struct PictureMaterial {
  QHash<QString, QImage> parts;
  QImage front, side, sideFlipped;
};
ComposedViews ComposeViews(const QList<PartPlacement>& frontParts, QSize frontCanvas,
                           const QList<PartPlacement>& sideParts, QSize sideCanvas,
                           PictureMaterial* material = nullptr);

// The material of the first composition made ahead, on a thread of its own,
// while the program builds its window: every part picture of the resources
// decoded and the three canvases allocated and cleared, so that the picture of
// the connected pad only has to be drawn. Take() waits for the thread (it only
// decodes resources) and hands the material over once; later calls, and an
// object never started, give nothing. The destructor joins the thread.
class PictureAhead {
 public:
  PictureAhead() = default;
  PictureAhead(const PictureAhead&) = delete;
  PictureAhead& operator=(const PictureAhead&) = delete;
  ~PictureAhead();
  void Start(QSize frontCanvas, QSize sideCanvas);
  PictureMaterial Take();

 private:
  std::thread thread_;
  PictureMaterial material_;
};
// The program's preparation (set at start, cleared before it goes); none by default.
void SetPictureAhead(PictureAhead* ahead);
PictureAhead* GetPictureAhead();

// Where an item's unit sits: state 0 front / 2 side, in percent of the view.
struct FocusPoint {
  int state = 0;
  double xPercent = 0;
  double yPercent = 0;
};
// `upper` is the upper-turret selector (1 or 2), barrier types 0..3.
std::optional<FocusPoint> FocusFor(int code, int model, bool twoFilters, int upper, int barrier1Type,
                                   int barrier2Type);
// Function buttons 33-70 on the Ka7-E stand for the unit their function
// operates; other codes map to themselves. -1 when nothing is to be shown.
int FocusCodeForButton(int code, int model);

}  // namespace pads
