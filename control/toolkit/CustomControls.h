#pragma once
// Push buttons and a combo box of the settings rows: they carry the choices or
// the validator that the owner hands to the list or text-entry popup.
#include <QComboBox>
#include <QIcon>
#include <QPushButton>
#include <QStringList>
#include <QVariant>

class QValidator;

class CustomPushButton : public QPushButton {
  Q_OBJECT
 public:
  explicit CustomPushButton(QWidget* parent = nullptr);
  QStringList itemTexts;
  QList<QVariant> itemValues;
  int currentIndex = -1;

  void AddItem(const QString& text, const QVariant& value);
  void SetCurrentIndex(int index);
  void SetCurrentValue(const QVariant& value);
  // The text as drawn: shortened with an ellipsis when the row is too narrow
  // for it (long objective names), text() keeps it whole.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class CustomEditButton : public QPushButton {
  Q_OBJECT
 public:
  explicit CustomEditButton(QWidget* parent = nullptr);
  const QValidator* validator = nullptr;  // owned by the form that sets it
};

class CustomComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit CustomComboBox(QWidget* parent = nullptr);
  QIcon itemIcon;
};
