#pragma once
// The observation-mode editor without its window: the 44 rows (labels, kinds,
// choices, usage bits), the record fields each row stands for in a tablet mode
// and in a microscope mode, and the moves between the rows and the records
// (open on a mode, take the body's present state, clear all, collect).
//
// It reads the state model's mirrors (g_sData, g_sMetaData, g_sDedicated,
// g_sMode), the tablet-mode list and the link in use; GUI thread only.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "Ka7UsageBits.h"
#include "PadLayouts.h"
#include "QmcModeData.h"

namespace modeedit {

inline constexpr int kFirstItem = 1;
inline constexpr int kLastItem = 44;
inline constexpr int kCurrentItem = 1;    // button: the body's present state
inline constexpr int kClearItem = 2;      // button: every value reset
inline constexpr int kNameItem = 3;       // edit: the mode's name
inline constexpr int kIntensityItem = 16; // edit: dia lamp intensity
inline constexpr uint64_t kNameBit = KA7_USAGE_MASK(KA7_QMC_BIT_MODE_NAME);

enum class ItemKind { Button, Edit, Popup };
ItemKind KindOf(int code);

// A language text, or the English one when the table has none for the key.
QString EditorText(const char* key, const char* english);

// Item 3's validator: 14 characters for a tablet mode or a body with firmware
// V1.10 or later, else 4.
QString NameValidatorPattern(bool tablet, bool firmwareV110);
// Item 16's validator.
QString IntensityValidatorPattern();

// The choices of a popup item: texts and the parallel values; "-----" first.
struct Choices {
  QStringList texts;
  QList<int> values;
};
Choices ChoicesOf(int code);

// The usage bit of an item (one bit or 0; 0 outside 4 to 44). Items 13 and
// 14 of a microscope mode stand for the shutters the dedicated record gives
// filter turrets 1 and 2.
uint64_t ItemUsageBit(int code, bool tablet);

// The label of a row; empty for the two buttons (their text is on them).
QString LabelOf(int code, bool tablet);
// The button texts of items 1 and 2.
QString ButtonText(int code);

// Rows 13 and 14 change places in a microscope mode whose turret 1 drives
// the dia shutter and turret 2 the epi shutter, so that EPI stays above DIA.
bool ShuttersExchanged(bool tablet);
// Items 3 to 44 in the order the rows are laid out.
QList<int> RowOrder(bool tablet);

// The values the rows hold: the name, the intensity text and the value of
// every popup item (by item code; a missing one reads -1).
struct ItemValues {
  QString name;
  QString intensity;
  QHash<int, int> values;
  int Value(int code) const { return values.value(code, -1); }
};

class ModeEditor {
 public:
  ModeEditor();

  bool tablet = false;
  int modeIndex = -1;
  QmcModeData mode;
  TabletModeEntry entry;

  // Starts editing one mode and returns the dialog's title: a tablet mode
  // (index outside the list: a new one covering every device the body
  // reports) or microscope mode `index` (0 to 7; its mask gains the name bit,
  // the other entries' masks go to 0).
  QString Open(bool tabletMode, int index);

  uint64_t EditedUsageMask() const;
  uint64_t UsageBit(int code) const { return ItemUsageBit(code, tablet); }
  bool IsMicroscopeIndexValid() const { return modeIndex >= 0 && modeIndex <= 7; }
  // The edited record has a field for the item (a microscope mode has none
  // for the X-TUVA, the X-PRONO and the observation port).
  bool HasField(int code) const;
  // A row is shown when the mask covers its device (the name row always).
  bool IsRowShown(int code) const;
  // A shown row can be changed only when the record keeps what it holds.
  bool IsRowEditable(int code) const;
  // What the rows show of the edited record.
  ItemValues Shown() const;

  // Item 1: the typed name and the body's present values of every covered device.
  void TakeCurrent(const QString& typedName);
  // Item 2: every value reset; the covered devices and the typed name stay.
  void ClearAll(const QString& typedName);
  // The rows written into the edited record, and a copy of it.
  TabletModeEntry CollectTabletMode(const ItemValues& items);
  QmcModeData CollectMicroscopeMode(const ItemValues& items);

 private:
  int32_t* Field(int code);
  const int32_t* Field(int code) const;
  void Collect(const ItemValues& items);
};

}  // namespace modeedit
