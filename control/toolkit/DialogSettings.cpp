/*
 * Builds and places the rows of a settings dialog and moves values in and out of their controls. A
 * row is tied together by number alone: the Add methods name its widgets "subLabel5" and
 * "subItem5", and the placing, selecting and reading code finds them by those names. Some items
 * come from the design registry and others are plain Qt buttons, so RowWidget searches both.
 * Layout must run before the Place methods, which use the metrics it stores in rows. Clicks on
 * items all arrive at buttonClicked with the row's number.
 */
#include "DialogSettings.h"

#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogEnv.h"

namespace {

constexpr DesignCode kSetupButton = 0x2010004000010002ULL;

const char* kRowButtonSheet =
    "QPushButton { background-color: #2b2b2b; color: #ffffff; border: 1px solid #8a8a8a; border-radius: 4px;"
    " padding: 0 8px; text-align: left; }"
    "QPushButton:pressed { background-color: #009cf4; }"
    "QPushButton:disabled { color: #6e6e6e; border-color: #555555; }";

}  // namespace

// At scale 1, width 400 and screen type 0 the label takes 144, the item starts at 16 + 144 = 160
// and is 400 - 16 - 160 = 224 wide. Type 2, with its narrower gap and label, gives 119 and 270.
SettingsRowMetrics ComputeSettingsRows(int contentWidth, double s, int screenType) {
  SettingsRowMetrics m;
  const int gap = screenType == 2 ? 11 : 16;
  m.contentWidth = contentWidth;
  m.rowHeight = Scaled(38, s);
  m.itemHeight = Scaled(32, s);
  m.rowInset = (m.rowHeight - m.itemHeight) / 2;
  m.labelWidth = screenType == 0 ? Scaled(144, s) : Scaled(108, s);
  m.itemX = Scaled(gap, s) + m.labelWidth;
  m.itemWidth = contentWidth - Scaled(gap, s) - m.itemX;
  return m;
}

DialogSettings::DialogSettings(QWidget* parent) : DialogScroll(parent) {}

void DialogSettings::Layout(int mode) {
  DialogScroll::Layout(mode);
  // Measured after the base layout, since the content widget's width is the input.
  rows = ComputeSettingsRows(contentWidget ? contentWidget->width() : 0, DialogScale(), g_iScreenType);
}

void DialogSettings::Clear() { DialogScroll::Clear(); }

DesignBase* DialogSettings::AddRowLabel(int n, const QString& text, QWidget* parent, QAbstractScrollArea* clip) {
  DesignBase* label = design.Create(parent, kPlainLabel, QStringLiteral("subLabel%1").arg(n), clip);
  if (!label) return nullptr;
  label->setText(text);
  label->textColor = Qt::white;
  label->fontPixelSize = 18;
  label->textFlags = kTextRightMiddle;
  return label;
}

DesignButton* DialogSettings::AddLabelItem(int n, const QString& text, int alignment, QWidget* parent,
                                           QAbstractScrollArea* clip) {
  auto* item = qobject_cast<DesignButton*>(design.Create(parent, kSetupButton, QStringLiteral("subItem%1").arg(n), clip));
  if (!item) return nullptr;
  item->setText(text);
  item->textColor = Qt::white;
  item->fontPixelSize = 18;
  item->textFlags = alignment;
  connect(item, &DesignButton::clicked, this, [this, n] { buttonClicked(n); });
  return item;
}

CustomEditButton* DialogSettings::AddEditItem(int n, QWidget* parent) {
  auto* item = new CustomEditButton(parent);
  // The name is what RowWidget and SubItem search for; without it the item could be neither placed
  // nor read.
  item->setObjectName(QStringLiteral("subItem%1").arg(n));
  item->setStyleSheet(QString::fromLatin1(kRowButtonSheet));
  item->installEventFilter(this);
  connect(item, &QPushButton::clicked, this, [this, n] { buttonClicked(n); });
  // Qt keeps a child hidden when it is added to a parent already on the screen, so it is shown
  // explicitly.
  item->show();
  return item;
}

CustomPushButton* DialogSettings::AddPopupItem(int n, QWidget* parent) {
  auto* item = new CustomPushButton(parent);
  item->setObjectName(QStringLiteral("subItem%1").arg(n));
  item->setStyleSheet(QString::fromLatin1(kRowButtonSheet));
  item->installEventFilter(this);
  connect(item, &QPushButton::clicked, this, [this, n] { buttonClicked(n); });
  item->show();
  return item;
}

// The segments are left empty; the caller fills their texts and values before SelectSegmentValue
// can find one.
DesignCustom* DialogSettings::AddCheckItem(int n, QWidget* parent, QAbstractScrollArea* clip) {
  auto* item = qobject_cast<DesignCustom*>(design.Create(parent, kCustom, QStringLiteral("subItem%1").arg(n), clip));
  if (!item) return nullptr;
  item->SetCustomKind(14);
  connect(item, &DesignButton::clicked, this, [this, n] { buttonClicked(n); });
  return item;
}

QWidget* DialogSettings::RowWidget(const QString& name) const {
  if (DesignBase* w = design.find(name)) return w;
  return contentWidget ? contentWidget->findChild<QWidget*>(name) : nullptr;
}

CustomPushButton* DialogSettings::PopupItem(int n) const {
  return qobject_cast<CustomPushButton*>(RowWidget(QStringLiteral("subItem%1").arg(n)));
}

// Empty when the row has no popup button or nothing valid is chosen in it.
QString DialogSettings::ItemText(int n) const {
  const CustomPushButton* item = PopupItem(n);
  if (!item || item->currentIndex < 0 || item->currentIndex >= item->itemTexts.size()) return QString();
  return item->itemTexts.at(item->currentIndex);
}

// Takes the first entry whose text matches, and only without one the first entry holding
// fallbackValue. If neither exists, -1 is passed on as the index.
void DialogSettings::SelectPopupText(int n, const QString& text, int fallbackValue, Qt::CaseSensitivity cs) {
  CustomPushButton* item = PopupItem(n);
  if (!item) return;
  int index = -1;
  for (int i = 0; i < item->itemTexts.size() && index < 0; ++i)
    if (item->itemTexts.at(i).compare(text, cs) == 0) index = i;
  for (int i = 0; i < item->itemValues.size() && index < 0; ++i)
    if (item->itemValues.at(i) == QVariant(fallbackValue)) index = i;
  item->SetCurrentIndex(index);
}

void DialogSettings::SelectSegmentValue(int n, int value, int fallbackValue) {
  auto* item = qobject_cast<DesignCustom*>(design.find(QStringLiteral("subItem%1").arg(n)));
  if (!item) return;
  int index = static_cast<int>(item->segmentValues.indexOf(QVariant(value)));
  // The fallback is tried only when the value is absent; if both are, -1 stays as the selection.
  if (index < 0) index = static_cast<int>(item->segmentValues.indexOf(QVariant(fallbackValue)));
  item->selectedSegment = index;
}

// At scale 1 a row at y = 38 puts its widgets at 41, 32 high, and leaves y at 76. The step is
// taken even if a widget is missing.
void DialogSettings::PlaceLabelRow(int n, int& y) {
  if (QWidget* label = RowWidget(QStringLiteral("subLabel%1").arg(n)))
    label->setGeometry(0, y + rows.rowInset, rows.labelWidth, rows.itemHeight);
  if (QWidget* item = RowWidget(QStringLiteral("subItem%1").arg(n)))
    item->setGeometry(rows.itemX, y + rows.rowInset, rows.itemWidth, rows.itemHeight);
  y += rows.rowHeight;
}

// Item m takes k item heights at the right end and item n the rest, less a gap of 3. With itemX
// 160, itemWidth 224 and k = 1, n spans 160 to 349 and m 352 to 384.
void DialogSettings::PlaceItemPair(int n, int m, int& y, int k) {
  const double s = DialogScale();
  if (QWidget* label = RowWidget(QStringLiteral("subLabel%1").arg(n)))
    label->setGeometry(0, y + rows.rowInset, rows.labelWidth, rows.itemHeight);
  if (QWidget* item = RowWidget(QStringLiteral("subItem%1").arg(n)))
    item->setGeometry(rows.itemX, y + rows.rowInset, rows.itemWidth - Scaled(3, s) - k * rows.itemHeight, rows.itemHeight);
  if (QWidget* item = RowWidget(QStringLiteral("subItem%1").arg(m)))
    item->setGeometry(rows.itemX + rows.itemWidth - k * rows.itemHeight, y + rows.rowInset, k * rows.itemHeight,
                      rows.itemHeight);
  y += rows.rowHeight;
}

void DialogSettings::PlaceRows(int header, int first, int last, int& y, int k) {
  PlaceLabelRow(header, y);
  // Items go in pairs, so first 10 and last 13 place 10 with 11 and 12 with 13; last may also name
  // the left item of the final pair.
  for (int i = first; i <= last; i += 2) PlaceItemPair(i, i + 1, y, k);
  y += rows.rowInset;
}

namespace {
template <typename T>
T* SubItem(const QWidget* dialog, int code) {
  // findChild searches all levels below the dialog, so items inside the content widget are found;
  // an item that is not a T gives null.
  return dialog ? dialog->findChild<T*>(QStringLiteral("subItem%1").arg(code)) : nullptr;
}
}  // namespace

QString GetItemText(const QWidget* dialog, int code) {
  const auto* item = SubItem<CustomEditButton>(dialog, code);
  return item ? item->text() : QString();
}

void SetItemText(QWidget* dialog, int code, const QString& text) {
  if (auto* item = SubItem<CustomEditButton>(dialog, code)) item->setText(text);
}

// Answers -1 for a missing item, for no valid choice and for a value that is not a number, so a
// stored -1 cannot be told from these.
int GetItemValue(const QWidget* dialog, int code) {
  const auto* item = SubItem<CustomPushButton>(dialog, code);
  if (!item || item->currentIndex < 0 || item->currentIndex >= item->itemValues.size()) return -1;
  bool ok = false;
  const int value = item->itemValues.at(item->currentIndex).toInt(&ok);
  return ok ? value : -1;
}

void SetItemValue(QWidget* dialog, int code, int value, int fallback) {
  auto* item = SubItem<CustomPushButton>(dialog, code);
  if (!item) return;
  int index = static_cast<int>(item->itemValues.indexOf(QVariant(value)));
  // Falls back as SelectSegmentValue does, and passes on -1 when neither value is in the list.
  if (index < 0) index = static_cast<int>(item->itemValues.indexOf(QVariant(fallback)));
  item->SetCurrentIndex(index);
}
