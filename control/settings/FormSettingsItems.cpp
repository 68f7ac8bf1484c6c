// The setting items of the form: one factory per widget kind, the accessors
// that find an item again by its prefix and code, and the row placement.
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>

#include "CustomControls.h"
#include "DesignCustom.h"
#include "FormScale.h"
#include "FormSettings.h"

#include <algorithm>
#include "NamePredicates.h"
#include "ProcessFlags.h"
#include "SettingsParts.h"
#include "SkinEnv.h"

namespace {

constexpr DesignCode kPushButton = 0x2010004000010002ULL;
constexpr DesignCode kToggleButton = 0x2020500000000200ULL;
const QColor kFill(48, 48, 48);
// White at 77 of 255 alpha, about 30 percent, so the fill shows through a disabled caption or
// heading.
const QColor kDimmedText(255, 255, 255, 77);

// The row buttons (choices and texts): a dark face with a light frame, a
// large white text, and a plainly different look when they take no taps.
QString RowButtonSheet(const QString& textColour) {
  // Each arg() fills the lowest numbered marker still left, so the calls must stay in the order
  // colour, radius, padding, font size. The size is held at 1 pixel or more, however small the
  // scale gets.
  return QStringLiteral(
             "QPushButton { background-color: #2b2b2b; color: %1; border: 1px solid #8a8a8a; border-radius: %2px;"
             " padding: 0 %3px; text-align: left; font-size: %4px; font-weight: bold; }"
             "QPushButton:pressed { background-color: #009cf4; color: #ffffff; }"
             "QPushButton:disabled { color: #6e6e6e; border-color: #4d4d4d; background-color: #262626; }")
      .arg(textColour)
      .arg(S(4))
      .arg(S(8))
      .arg(std::max(1, S(18)));
}

}  // namespace

// Derives the column and row sizes that the Place methods share. With width 480, scale 1 and
// screen type 2: step 38, height 32, offset 3, caption 144, item at 11 + 144 = 155, and item width
// 480 - 11 - 155 = 314, which leaves the same gap at the right edge.
RowMetrics ComputeRowMetrics(int areaWidth, float scale, int screenType) {
  auto s = [scale](int v) { return int(float(v) * scale); };
  RowMetrics m;
  const int gap = screenType >= 2 ? 11 : 16;
  m.areaWidth = areaWidth;
  m.rowStep = s(38);
  m.rowHeight = s(32);
  // Centres the row in its step, using the sizes already cut to whole pixels: at scale 1.5 they
  // are 57 and 48, and the offset is 4.
  m.rowOffset = (m.rowStep - m.rowHeight) / 2;
  m.captionWidth = screenType >= 2 ? s(144) : s(180);
  m.itemX = s(gap) + m.captionWidth;
  m.itemWidth = areaWidth - s(gap) - m.itemX;
  return m;
}

// Looks up a skin widget through a cache keyed by object name. A hit counts only while the widget
// still bears that name. Widgets made without manage_, such as the edit and popup buttons, are not
// found here; Child finds those.
DesignBase* FormSettings::Skin(const char* prefix, int code) const {
  const QString name = Name(prefix, code);
  KnownSkin& known = skins_[name];
  if (known.widget && known.widget->objectName() == name) return known.widget;
  // The form's skin widgets are only ever added to: a name missing among as
  // many as before is missing still.
  if (!known.widget && known.missingAmong == manage_.widgets.size()) return nullptr;
  known.widget = manage_.find(name);
  // No list has -1 entries, so an entry that once found its widget is always searched again if the
  // pointer becomes empty.
  known.missingAmong = known.widget ? -1 : manage_.widgets.size();
  return known.widget;
}

// Searches all widgets below the form, skinned or not. The QPointer turns null when its widget is
// deleted, which leads to a new search. A miss is not remembered, so asking for an absent name
// costs a full search on each call.
QWidget* FormSettings::Child(const QString& name) const {
  QPointer<QWidget>& known = children_[name];
  if (known && known->objectName() == name) return known;
  known = findChild<QWidget*>(name);
  return known;
}

// ---------------------------------------------------------------- factory

// A white text on the area's fill; every label of a row is one of these.
DesignBase* FormSettings::AddPlainLabel(const QString& name, const QString& text, int pixelSize, int flags,
                                        QWidget* area, QScrollArea* clip) {
  // Passes a failed creation on as null, and so do the label factories built on this one; a caller
  // that uses the result has to check it.
  DesignBase* w = manage_.Create(area, kPlainLabel, name, clip);
  if (!w) return nullptr;
  w->backColor = kFill;
  w->textColor = Qt::white;
  w->fontPixelSize = pixelSize;
  w->textFlags = flags;
  w->setText(text);
  return w;
}

DesignBase* FormSettings::AddGroupIcon(int code, const QString& image, const QString& text, QWidget* area,
                                       QScrollArea* clip) {
  DesignBase* w = AddPlainLabel(Name("groupIcon", code), text, Small() ? 13 : 14, kTextLeftMiddle, area, clip);
  if (w && !image.isEmpty()) w->SetImage(image);
  return w;
}

DesignBase* FormSettings::AddGroupLabel(int code, const QString& text, QWidget* area, QScrollArea* clip) {
  return AddPlainLabel(Name("groupLabel", code), text, Small() ? 13 : 14, kTextLeftMiddle, area, clip);
}

DesignBase* FormSettings::AddGroupSeparator(int code, QWidget* area, QScrollArea* clip) {
  // The cast yields null both when nothing was created and when the widget is of another type, so
  // the kind is set only on a real DesignCustom.
  auto* w = dynamic_cast<DesignCustom*>(manage_.Create(area, kCustom, Name("groupSep", code), clip));
  if (w) w->SetCustomKind(10);
  return w;
}

DesignBase* FormSettings::AddRowLabel(int code, const QString& text, QWidget* area, QScrollArea* clip) {
  return AddPlainLabel(Name("subLabel", code), text, 18, kTextRightMiddle, area, clip);
}

DesignBase* FormSettings::AddAddressLabel(int code, const QString& text, QWidget* area, QScrollArea* clip) {
  return AddPlainLabel(Name("subLabelAddress", code), text, 18, kTextRightMiddle, area, clip);
}

DesignBase* FormSettings::AddRowSeparator(int code, QWidget* area, QScrollArea* clip) {
  auto* w = dynamic_cast<DesignCustom*>(manage_.Create(area, kCustom, Name("subSep", code), clip));
  if (w) w->SetCustomKind(10);
  return w;
}

DesignBase* FormSettings::AddLabelItem(int code, const QString& text, QWidget* area, QScrollArea* clip) {
  return AddPlainLabel(Name("subItem", code), text, 18, kTextLeftMiddle, area, clip);
}

DesignButton* FormSettings::AddButtonItem(int code, const QString& text, int alignment, QWidget* area,
                                          QScrollArea* clip) {
  auto* w = qobject_cast<DesignButton*>(manage_.Create(area, kPushButton, Name("subItem", code), clip));
  if (!w) return nullptr;
  w->textColor = Qt::white;
  w->fontPixelSize = Small() ? 13 : 14;
  w->textFlags = alignment;
  w->setText(text);
  // The code is captured by value and so outlives this call. All the clickable kinds report to
  // buttonClicked, told apart by that code alone. Having the form as context ends the connection
  // when the form goes.
  connect(w, &DesignButton::clicked, this, [this, code] { buttonClicked(code); });
  return w;
}

// Has the same wiring as a push button; the on or off state is set from the record through
// SetItemChecked.
DesignButton* FormSettings::AddToggleItem(int code, const QString& text, QWidget* area, QScrollArea* clip) {
  auto* w = qobject_cast<DesignButton*>(manage_.Create(area, kToggleButton, Name("subItem", code), clip));
  if (!w) return nullptr;
  w->textColor = Qt::white;
  w->fontPixelSize = Small() ? 13 : 14;
  w->textFlags = kTextLeftMiddle;
  w->setText(text);
  connect(w, &DesignButton::clicked, this, [this, code] { buttonClicked(code); });
  return w;
}

// Made directly, not through manage_, so Skin does not know this button and it must be reached by
// object name. The length limit travels with it as a dynamic property, and the form sees its
// events through the filter.
CustomEditButton* FormSettings::AddEditItem(int code, const QString& text, QWidget* area, const QString& pattern,
                                            int maxLength) {
  auto* w = new CustomEditButton(area);
  w->setObjectName(Name("subItem", code));
  w->setFocusPolicy(Qt::NoFocus);
  w->setStyleSheet(RowButtonSheet(QStringLiteral("white")));
  w->setText(text);
  if (!pattern.isEmpty()) w->validator = MakeValidator(pattern);
  w->setProperty("maxLength", maxLength);
  w->installEventFilter(this);
  connect(w, &QPushButton::clicked, this, [this, code] { buttonClicked(code); });
  // Qt keeps a child hidden if it is created under a parent already on screen, so it has to be
  // shown explicitly.
  w->show();
  return w;
}

// Starts without choices; AddChoiceItem or SetChoices supplies them.
CustomPushButton* FormSettings::AddPopupItem(int code, QWidget* area) {
  auto* w = new CustomPushButton(area);
  w->setObjectName(Name("subItem", code));
  w->setFocusPolicy(Qt::NoFocus);
  w->setStyleSheet(RowButtonSheet(QStringLiteral("white")));
  w->installEventFilter(this);
  connect(w, &QPushButton::clicked, this, [this, code] { buttonClicked(code); });
  w->show();
  return w;
}

CustomPushButton* FormSettings::AddChoiceItem(int code, const QList<settings::Choice>& choices, QWidget* area) {
  CustomPushButton* w = AddPopupItem(code, area);
  for (const settings::Choice& c : choices) w->AddItem(c.text, c.value);
  return w;
}

// Returns a segment selector with no segments and none selected. The caller fills the three
// segment lists and may then choose an index, as the page selector of the Indicator tab does.
DesignCustom* FormSettings::AddCustomItem(int code, QWidget* area, QScrollArea* clip) {
  auto* w = dynamic_cast<DesignCustom*>(manage_.Create(area, kCustom, Name("subItem", code), clip));
  if (!w) return nullptr;
  w->SetCustomKind(14);
  w->selectedSegment = -1;
  connect(w, &DesignButton::clicked, this, [this, code] { buttonClicked(code); });
  return w;
}

// The form is the parent and so deletes the validator; the buttons only point to it.
QValidator* FormSettings::MakeValidator(const QString& pattern) {
  auto* v = new QRegularExpressionValidator(QRegularExpression(pattern), this);
  validators_.append(v);
  return v;
}

// ---------------------------------------------------------------- readers

QString FormSettings::GetItemText(int code) const {
  const auto* w = Item<CustomEditButton>("subItem", code);
  return w ? w->text() : QString();
}

// Gives -1 without a popup and 0 without a selection. As 0 is also a common choice value, a caller
// that must tell the two apart needs GetItemVariant, which returns an invalid variant when nothing
// is selected.
int FormSettings::GetItemValue(int code) const {
  const auto* w = Item<CustomPushButton>("subItem", code);
  if (!w) return -1;
  if (w->currentIndex < 0 || w->currentIndex >= w->itemValues.size()) return 0;
  return w->itemValues.at(w->currentIndex).toInt();
}

QVariant FormSettings::GetItemVariant(int code) const {
  const auto* w = Item<CustomPushButton>("subItem", code);
  if (!w || w->currentIndex < 0 || w->currentIndex >= w->itemValues.size()) return QVariant();
  return w->itemValues.at(w->currentIndex);
}

QString FormSettings::GetItemCurrentText(int code) const {
  const auto* w = Item<CustomPushButton>("subItem", code);
  if (!w || w->currentIndex < 0 || w->currentIndex >= w->itemTexts.size()) return QString();
  return w->itemTexts.at(w->currentIndex);
}

// Follows the same convention as GetItemValue: -1 for no widget, 0 for no selection. The result is
// the segment's value, not its index, so the first page of the LCD selector reads as 1.
int FormSettings::GetCustomItemValue(int code) const {
  const auto* w = dynamic_cast<DesignCustom*>(Skin("subItem", code));
  if (!w) return -1;
  if (w->selectedSegment < 0 || w->selectedSegment >= w->segmentValues.size()) return 0;
  return w->segmentValues.at(w->selectedSegment).toInt();
}

QString FormSettings::GetLabelItemText(int code) const {
  const DesignBase* w = Skin("subItem", code);
  return w ? w->GetText() : QString();
}

// ---------------------------------------------------------------- writers

void FormSettings::SetItemText(int code, const QString& text) {
  if (auto* w = Item<CustomEditButton>("subItem", code)) w->setText(text);
}

namespace {
// Selects the first choice that matches, so of two equal values the upper one wins. With values 0,
// 1 and 2, asking for 7 with fallback 0 selects index 0; if the fallback is missing too, nothing
// stays selected.
template <typename Same>
void SelectBy(CustomPushButton* w, Same same, const QVariant& fallback) {
  if (!w) return;
  for (int i = 0; i < w->itemValues.size(); ++i)
    if (same(w->itemValues.at(i))) {
      w->SetCurrentIndex(i);
      return;
    }
  // A pass of its own, so that a fallback near the top cannot win over a true match further down.
  for (int i = 0; i < w->itemValues.size(); ++i)
    if (fallback.isValid() && w->itemValues.at(i) == fallback) {
      w->SetCurrentIndex(i);
      return;
    }
  w->SetCurrentIndex(-1);
}
}  // namespace

void FormSettings::SetItemValue(int code, int value, int fallback) {
  SelectBy(Item<CustomPushButton>("subItem", code), [value](const QVariant& v) { return v == QVariant(value); },
           QVariant(fallback));
}

void FormSettings::SetItemValueFloat(int code, float value, int fallback) {
  // qFuzzyCompare is relative and useless next to zero, where almost no difference is small
  // enough. Adding 1 to both sides gives a usable tolerance there: 0 and 0.000001 then count as
  // equal. Choices that do not convert to a number are passed over.
  SelectBy(
      Item<CustomPushButton>("subItem", code),
      [value](const QVariant& v) { return v.canConvert<float>() && qFuzzyCompare(v.toFloat() + 1.0f, value + 1.0f); },
      QVariant(fallback));
}

void FormSettings::SetItemValueBool(int code, bool value, int fallback) {
  SelectBy(Item<CustomPushButton>("subItem", code), [value](const QVariant& v) { return v == QVariant(value); },
           QVariant(fallback));
}

// The invalid fallback switches off the second pass of SelectBy, so an unknown text clears the
// selection.
void FormSettings::SetItemValueText(int code, const QString& text) {
  SelectBy(Item<CustomPushButton>("subItem", code), [&text](const QVariant& v) { return v == QVariant(text); },
           QVariant());
}

// Compares the visible texts, not the stored values. Without a match the fallback is passed as
// both value and fallback, so it is selected if the list has it and otherwise nothing is.
void FormSettings::SelectItemByText(int code, const QString& text, int fallback, Qt::CaseSensitivity cs) {
  auto* w = Item<CustomPushButton>("subItem", code);
  if (!w) return;
  for (int i = 0; i < w->itemTexts.size(); ++i)
    if (w->itemTexts.at(i).compare(text, cs) == 0) {
      w->SetCurrentIndex(i);
      return;
    }
  SetItemValue(code, fallback, fallback);
}

void FormSettings::SetCustomItemValue(int code, int value) {
  auto* w = dynamic_cast<DesignCustom*>(Skin("subItem", code));
  if (!w) return;
  // indexOf gives -1 for an unknown value, which is also the mark for no selection.
  w->selectedSegment = int(w->segmentValues.indexOf(QVariant(value)));
  w->update();
}

// Writes the state fields directly, so no click is emitted and buttonClicked does not run. Down
// and pressed are cleared so that no look of an earlier tap remains.
void FormSettings::SetItemChecked(int code, bool checked) {
  auto* w = qobject_cast<DesignButton*>(Skin("subItem", code));
  if (!w) return;
  w->down = false;
  w->pressed = false;
  w->checked = checked;
  w->update();
}

void FormSettings::SetItemLabel(int code, const QString& text) {
  if (DesignBase* w = Skin("subItem", code)) w->setText(text, true);
}

void FormSettings::SetGroupIconText(int code, const QString& text) {
  if (DesignBase* w = Skin("groupIcon", code)) w->setText(text);
}

void FormSettings::SetGroupLabelText(int code, const QString& text) {
  if (DesignBase* w = Skin("groupLabel", code)) w->setText(text);
}

void FormSettings::SetItemCaption(int code, const QString& text) {
  if (DesignBase* w = Skin("subItem", code)) w->setText(text);
}

void FormSettings::SetRowLabelText(int code, const QString& text, bool redraw) {
  if (DesignBase* w = Skin("subLabel", code)) w->setText(text, redraw);
}

void FormSettings::SetEditItemDimmed(int code, bool dimmed) {
  auto* w = Item<CustomEditButton>("subItem", code);
  if (!w) return;
  // Kept on the button so that SetEditItemEnabledLook can find the right colour again later.
  w->setProperty("dimmed", dimmed);
  w->setStyleSheet(RowButtonSheet(dimmed ? QStringLiteral("#C0C0C0") : QStringLiteral("white")));
}

// Changes the colour only; the button goes on taking taps. Disabled grey outranks dimmed grey, and
// the dimmed property is left alone, so enabling again brings back the colour the button had.
void FormSettings::SetEditItemEnabledLook(int code, bool enabled) {
  auto* w = Item<CustomEditButton>("subItem", code);
  if (!w) return;
  const bool dimmed = w->property("dimmed").toBool();
  const QString colour = !enabled ? QStringLiteral("#4D4D4D") : dimmed ? QStringLiteral("#C0C0C0") : QStringLiteral("white");
  w->setStyleSheet(RowButtonSheet(colour));
}

// Colours the heading alone. The rows below need their own SetItemEnabled, as group 4374 and its
// row 4375 show.
void FormSettings::SetGroupEnabledLook(int code, bool enabled) {
  for (const char* prefix : {"groupLabel", "groupIcon"})
    if (DesignBase* w = Skin(prefix, code)) w->textColor = enabled ? QColor(Qt::white) : kDimmedText;
}

void FormSettings::SetItemEnabled(int code, bool enabled, bool redraw) {
  for (const char* prefix : {"subLabel", "subLabelAddress"})
    if (DesignBase* w = Skin(prefix, code)) {
      w->textColor = enabled ? QColor(Qt::white) : kDimmedText;
      if (redraw) w->update();
    }
  if (QWidget* w = Child(Name("subItem", code))) {
    // QWidget::setEnabled is not virtual, so a call through the QWidget pointer would pass by any
    // version declared in DesignBase. The cast avoids that.
    if (auto* skin = qobject_cast<DesignBase*>(w)) skin->setEnabled(enabled);
    else w->setEnabled(enabled);
  }
}

void FormSettings::SetSegmentUnselectable(int code, int n) {
  auto* w = dynamic_cast<DesignCustom*>(Skin("subItem", code));
  if (!w) return;
  w->segmentEnabled.clear();
  // Rebuilds the list for all segments, so at most one is barred and an earlier bar is lifted.
  // Here n counts from 1: of ten segments, n = 3 bars index 2, and n = 0 bars none.
  for (int i = 0; i < w->segmentValues.size(); ++i) w->segmentEnabled.append(i + 1 != n);
  w->update();
}

void FormSettings::SetTabEnabled(int code, bool enabled) {
  if (DesignBase* w = manage_.find(Name("TabButton", code))) {
    w->setEnabled(enabled);
    w->update();
  }
}

// Covers heading, icon and separator but not the rows of the group, which need SetItemVisible one
// by one.
void FormSettings::SetGroupVisible(int code, bool visible) {
  for (const char* prefix : {"groupLabel", "groupIcon", "groupSep"})
    if (DesignBase* w = Skin(prefix, code)) w->setVisible(visible);
}

void FormSettings::SetItemVisible(int code, bool visible) {
  // The row's widgets are remembered after the first find. Build a row completely before the first
  // call: a widget added later is not picked up while the others live.
  QList<QPointer<QWidget>>& row = rowWidgets_[code];
  // A row built again has new widgets: looked for again.
  if (row.isEmpty() || std::any_of(row.cbegin(), row.cend(), [](const QPointer<QWidget>& w) { return !w; })) {
    row.clear();
    for (const char* prefix : {"subLabel", "subLabelAddress", "subItem", "subSep"})
      if (QWidget* w = Child(Name(prefix, code))) row.append(w);
  }
  for (const QPointer<QWidget>& w : row) w->setVisible(visible);
}

void FormSettings::SetChoices(int code, const QList<settings::Choice>& choices) {
  auto* w = Item<CustomPushButton>("subItem", code);
  if (!w) return;
  w->itemTexts.clear();
  w->itemValues.clear();
  for (const settings::Choice& c : choices) w->AddItem(c.text, c.value);
  // The old index could point at a different choice in the new list, so the selection is dropped
  // and the caller sets the value again.
  w->SetCurrentIndex(-1);
}

// ---------------------------------------------------------------- placement

void FormSettings::PlaceGroupHeader(int code, int& y, int flags, int iconWidth) {
  DesignBase* icon = Skin("groupIcon", code);
  DesignBase* heading = Skin("groupLabel", code);
  int w = iconWidth >= 1 ? iconWidth : S(32);
  const int first = icon ? w : 0;
  int iconX = 0, headingX = first;
  if (icon) {
    if (!icon->texts.isEmpty()) {
      QFont f;
      SetSkinPixelSize(f, icon->fontPixelSize);
      f.setBold(true);
      // Widens the icon by its measured text. In an area of 480, an icon of 32 with a text of 60
      // and a gap of 4 comes to 96, so at the right end it starts at 384.
      w += QFontMetrics(f).horizontalAdvance(icon->GetText()) + S(4);
    }
    if (flags & 2) {
      iconX = rows.areaWidth - w;
      headingX = 0;
    } else {
      headingX = w;
    }
    icon->setGeometry(iconX, y + rows.rowOffset, w, rows.rowHeight);
    // The image takes a square as high as the row, and the text begins a small gap after it.
    icon->imageRect = QRect(0, 0, rows.rowHeight, rows.rowHeight);
    icon->textRect = QRect(rows.rowHeight + S(4), 0, w - rows.rowHeight - S(4), rows.rowStep);
  }
  if (heading) heading->setGeometry(headingX, y + rows.rowOffset, rows.areaWidth - first, rows.rowHeight);
  // The heading may reach under an icon at the right end; the icon stays on top.
  if (icon) icon->raise();
  y += rows.rowStep;
}

// A hidden header takes no room, as y stays put. Unlike SetGroupVisible, this leaves the group
// separator as it was.
void FormSettings::PlaceGroupHeaderIfVisible(int code, bool visible, int& y, int flags, int iconWidth) {
  for (const char* prefix : {"groupLabel", "groupIcon"})
    if (DesignBase* w = Skin(prefix, code)) w->setVisible(visible);
  if (visible) PlaceGroupHeader(code, y, flags, iconWidth);
}

void FormSettings::PlaceGroupSeparator(int code, int& y) {
  DesignBase* sep = Skin("groupSep", code);
  // Without a separator y does not move, so not even the gap after it is added.
  if (!sep) return;
  sep->setGeometry(S(4), y, rows.areaWidth - S(8), S(3));
  y += sep->height() + rows.rowOffset;
}

void FormSettings::PlaceAddressRow(int code, int& y) {
  DesignBase* address = Skin("subLabelAddress", code);
  // The address takes its width out of the caption column. The caption still ends at captionWidth,
  // so the items stay in line with those of rows that have no address.
  const int a = address ? (Small() ? S(32) : S(64)) : 0;
  if (address) address->setGeometry(0, y + rows.rowOffset, a, rows.rowHeight);
  if (DesignBase* caption = Skin("subLabel", code))
    caption->setGeometry(a, y + rows.rowOffset, rows.captionWidth - a, rows.rowHeight);
  if (QWidget* item = Child(Name("subItem", code)))
    item->setGeometry(rows.itemX, y + rows.rowOffset, rows.itemWidth, rows.rowHeight);
  y += rows.rowStep;
}

// Both ends are included and the codes must be consecutive: a code without widgets still uses up
// an empty row.
void FormSettings::PlaceAddressRows(int first, int last, int& y) {
  for (int code = first; code <= last; ++code) PlaceAddressRow(code, y);
  y += rows.rowOffset;
}

void FormSettings::PlaceListRow(int code, int& y) {
  if (DesignBase* caption = Skin("subLabel", code))
    caption->setGeometry(0, y + rows.rowOffset, rows.captionWidth, rows.rowHeight);
  int height = rows.rowHeight;
  if (auto* item = dynamic_cast<DesignCustom*>(Skin("subItem", code))) {
    height = item->ListHeight(rows.rowHeight);
    item->setGeometry(rows.itemX, y + rows.rowOffset, rows.itemWidth, height);
  }
  // The step below already covers one row height, so only the excess is added here. A list of 64
  // with height 32 and step 38 moves y by 32 + 38 = 70.
  y += height - rows.rowHeight;
  y += rows.rowStep;
}

void FormSettings::PlaceIconButtonRow(int code, int& y, int extra) {
  if (DesignBase* caption = Skin("subLabel", code))
    caption->setGeometry(0, y + rows.rowOffset, rows.captionWidth, rows.rowHeight);
  int x = rows.itemX;
  if (DesignBase* button = Skin("subItem", code)) {
    button->setGeometry(x, y + rows.rowOffset, S(152), rows.rowHeight);
    button->imageRect = QRect(0, 0, rows.rowHeight, rows.rowHeight);
    button->textRect = QRect(rows.rowHeight + S(8), 0, S(104), rows.rowHeight);
  }
  x += S(152);
  // Up to three more items with consecutive codes follow the button; -1 means none. A missing one
  // still uses its width, so the others keep their columns.
  if (extra != -1) {
    const int widths[3] = {S(64), S(28), S(64)};
    for (int i = 0; i < 3; ++i) {
      if (QWidget* w = Child(Name("subItem", extra + i)))
        w->setGeometry(x, y + rows.rowOffset, widths[i], rows.rowHeight);
      x += widths[i];
    }
  }
  y += rows.rowStep;
}

// The button is n row heights wide, ends flush with the item column, and the item gives up that
// width plus a small gap. With item width 314, height 32, n = 2 and scale 1, the item gets 314 - 3
// - 64 = 247 and the button starts 250 into the column.
void FormSettings::PlaceAddressRowWithButtons(int code, int buttonCode, int& y, int n) {
  DesignBase* address = Skin("subLabelAddress", code);
  const int a = address ? (Small() ? S(32) : S(64)) : 0;
  if (address) address->setGeometry(0, y + rows.rowOffset, a, rows.rowHeight);
  if (DesignBase* caption = Skin("subLabel", code))
    caption->setGeometry(a, y + rows.rowOffset, rows.captionWidth - a, rows.rowHeight);
  if (QWidget* item = Child(Name("subItem", code)))
    item->setGeometry(rows.itemX, y + rows.rowOffset, rows.itemWidth - S(3) - n * rows.rowHeight, rows.rowHeight);
  if (QWidget* button = Child(Name("subItem", buttonCode)))
    button->setGeometry(rows.itemX + rows.itemWidth - n * rows.rowHeight, y + rows.rowOffset, n * rows.rowHeight,
                        rows.rowHeight);
  y += rows.rowStep;
}

void FormSettings::FinishTabLayout(int tab, int y) {
  QWidget* area = TabArea(tab);
  if (!area) return;
  // The area ends at the last placed row but does not get lower than its minimum height, however
  // few rows are shown.
  area->resize(area->width(), std::max(area->minimumHeight(), y));
}

// Needs the final widths, so it has to run after the layout; captions without a width are skipped.
// The prefix test takes in the address labels as well.
void FormSettings::FitRowCaptions() {
  constexpr int kCaptionFont = 18;
  constexpr int kSmallestCaptionFont = 12;
  for (DesignBase* w : manage_.widgets) {
    if (!w || !w->objectName().startsWith(QLatin1String("subLabel")) || w->width() <= 0) continue;
    QFont f;
    f.setBold(w->bold);
    const int room = w->width() - S(4);
    // Starts from the full size each time, so a caption that has become shorter grows back.
    int size = kCaptionFont;
    // Steps down until the text fits. Size 12 is the floor and is not measured: a caption still
    // too wide there keeps 12.
    for (; size > kSmallestCaptionFont; --size) {
      SetSkinPixelSize(f, size);
      if (QFontMetrics(f).horizontalAdvance(w->GetText()) <= room) break;
    }
    if (w->fontPixelSize != size) {
      w->fontPixelSize = size;
      w->update();
    }
  }
}

// Puts two lists into one number range: standard names give their index, custom ones 10000 plus
// theirs, so custom entry 3 becomes 10003. A name in both counts as standard. An unknown name
// gives 0, the same as the first standard entry.
int FormSettings::FindCatalogueIndex(const QString& name, int list) const {
  const QList<QmcPositionName>& standard = editMeta.sCatalogue.sNames[list];
  for (int i = 0; i < standard.size(); ++i)
    if (standard.at(i).sName == name) return i;
  const QList<QmcPositionName>& custom = editMeta.sCustomCatalogue.sNames[list];
  // Unused custom entries are blank, and skipping them keeps an empty name from matching one.
  for (int i = 0; i < custom.size(); ++i)
    if (!IsBlankText(custom.at(i).sName) && custom.at(i).sName == name) return 10000 + i;
  return 0;
}
