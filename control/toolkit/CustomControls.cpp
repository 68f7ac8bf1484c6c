/*
 * Implements buttons that hold a list of choices and draw their text shortened to fit, plus a
 * combo box with touch-high rows.
 */
#include "CustomControls.h"

#include "SkinEnv.h"

#include <QPixmap>
#include <QStyleOptionButton>
#include <QStylePainter>

// Keeps Return in a dialog from pressing this button.
CustomPushButton::CustomPushButton(QWidget* parent) : QPushButton(parent) { setAutoDefault(false); }

QString CustomPushButton::ShownText() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  // The style reports the room left inside frame and padding, so the cut follows the current
  // style.
  const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  return fontMetrics().elidedText(text(), Qt::ElideRight, contents.width());
}

void CustomPushButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text = ShownText();
  painter.drawControl(QStyle::CE_PushButton, option);
}

void CustomPushButton::AddItem(const QString& text, const QVariant& value) {
  itemTexts.append(text);
  itemValues.append(value);
}

void CustomPushButton::SetCurrentIndex(int index) {
  currentIndex = index;
  // An index outside the list is still stored, but clears the text.
  setText(index >= 0 && index < itemTexts.size() ? itemTexts[index] : QString());
}

void CustomPushButton::SetCurrentValue(const QVariant& value) {
  // A missing value gives -1 and so an empty text; of equal values the first wins.
  SetCurrentIndex(static_cast<int>(itemValues.indexOf(value)));
}

CustomEditButton::CustomEditButton(QWidget* parent) : QPushButton(parent) { setAutoDefault(false); }

CustomComboBox::CustomComboBox(QWidget* parent) : QComboBox(parent) {
  // A transparent 1-pixel-wide icon as tall as a touch row keeps the drop-down rows that high.
  QPixmap spacer(1, std::max(1, Scaled(42)));
  spacer.fill(Qt::transparent);
  itemIcon = QIcon(spacer);
  setIconSize(spacer.size());
}
