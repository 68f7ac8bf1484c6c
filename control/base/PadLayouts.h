#pragma once
// Where the pads' buttons sit: one grid index per item code (index = code - 5),
// the default layouts built from the mounted units, stored named layouts and
// the buttons that a data change touches.
//
// Home and elements pad: grid index = column x 10 + row, 68 entries (codes 5
// to 72). XYZ pad: grid index = row x 10 + column, columns 1 and 2, 69 entries
// (codes 5 to 73). 0 means the button is not placed.
#include <QList>
#include <QString>
#include <QVariantList>
#include <cstdint>

#include "CustomCheck.h"
#include "Ka7StatusPages.h"

// What the default layouts read of the body: the state model installs its view
// at start-up. Without one, nothing is mounted on a Ka7-E.
class PadBodyView {
 public:
  virtual ~PadBodyView() = default;
  virtual uint64_t AccessoryMask() const = 0;
  // 0 Ka7-E, 1 Ka7-A, 2 Ka7-U.
  virtual int BodyModel() const = 0;
  // Byte `index` (0..63, named in Ka7StatusPages.h) of the stored status page 1..4.
  virtual uint8_t StatusByte(int page, int index) const = 0;
  virtual bool FirmwareAtLeast(const QString& tag) const = 0;
  // The body's program function `index` (0..7); 0 when none is set.
  virtual int ProgramFunction(int index) const = 0;
};
// The view is not owned; pass nullptr before it goes away.
void SetPadBodyView(const PadBodyView* view);

inline constexpr int kRemoconButtonCount = 68;
inline constexpr int kXyzButtonCount = 69;
inline constexpr int kPadFormHome = 0;
inline constexpr int kPadFormXyz = 1000;

struct PadLayout {
  int formId = kPadFormHome;
  QString name;
  QList<int> list;
};

// One of the user's tablet modes (check modes): a name and its check record.
struct TabletModeEntry {
  QString name;
  CustomCheck check;
};
using TabletModeList = QList<TabletModeEntry>;

int RemoconGridIndex(int column, int row);
int XyzGridIndex(int column, int row);
void SplitGridIndex(int index, int& column, int& row);
void SplitGridIndexXyz(int index, int& column, int& row);
int NextFreeRemoconGridIndex(const QList<int>& list);
int NextFreeXyzGridIndex(const QList<int>& list);

// Build a default layout into `list` and return the next free index. Without
// `force` a list that already has its full length is left alone (0 returned).
int DefaultRemoconButtons(QList<int>& list, bool filter, bool force);
int DefaultXyzButtons(QList<int>& list, bool filter, bool force);
// The elements pad for one observation method (ObservationModeBit).
int DefaultElementsButtons(QList<int>& list, int observationModeBit);

// The stored layout with that index, or the default one outside the stored
// layouts, adjusted for the body model.
QList<int> GetRemoconButtonList(int index);
QList<int> GetXyzButtonList(int index);
void ResetPadLayout(PadLayout& layout);

// 68 flags, entry i for item code i + 5: cleared for buttons the current body
// does not offer, function buttons set to 0 or 1.
void PadButtonAvailability(uint8_t (&available)[kRemoconButtonCount]);

// Item codes of the buttons that show a field the data usage mask marks.
QList<int> ItemCodesForDataMask(uint64_t mask);

void ClearModeEntry(TabletModeEntry& entry);

// One stored layout in the settings list; `version` is CUSTOM/DISPLAY_VERSION.
int ReadPadLayout(PadLayout& layout, const QVariantList& list, int version, int start = 0);
QVariantList WritePadLayout(const PadLayout& layout);
