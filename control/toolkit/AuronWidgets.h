#pragma once
// The in-house widget set of the camera-control-unit mode: touch widgets drawn
// by style sheets and pictures, sized from their own height, and the full-screen
// text-entry overlay that replaces typing into a line edit.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTextEdit>
#include <functional>

class QGridLayout;
class QValidator;

// How the set reaches the touch keyboard; the program installs the toolkit's
// keyboard service here at start-up (unset: nothing happens).
void SetAuronTouchKeyboard(std::function<void()> show, std::function<void()> hide);
void AuronShowTouchKeyboard();
void AuronHideTouchKeyboard();

// The scale of a widget by its height against its design height, and n x s.
double AuronScale(int height, int designHeight);
int AuronLen(double n, double s);    // truncated
int AuronRound(double n, double s);  // nearest, halves away from zero

// Style sheets of the set at scale s (also read by the tests).
QString AuronCloseButtonStyle(const QString& background, const QString& border, double s);
QString AuronEnhancedButtonStyle(const QMargins& margins, double s);
QString AuronStdButtonStyle(double s);
QString AuronLineEditStyle(const QMargins& margins, double s);

class AuronLabel : public QLabel {
  Q_OBJECT
 public:
  explicit AuronLabel(QWidget* parent = nullptr);
  ~AuronLabel() override;
};

class AuronCloseButton : public QPushButton {
  Q_OBJECT
 public:
  AuronCloseButton(QWidget* parent, const QString& borderColour, const QString& backgroundColour);
  ~AuronCloseButton() override;
  QString background;
  QString border;
  double scale = 1.0;
  AuronLabel* icon = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

class AuronEnhancedButton : public QPushButton {
  Q_OBJECT
 public:
  AuronEnhancedButton(QWidget* parent, const QMargins& margins);
  ~AuronEnhancedButton() override;
  double scale = 1.0;
  int fontPixelSize = 36;
  QMargins margins;
  AuronLabel* caption = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

class AuronStdButton : public QPushButton {
  Q_OBJECT
 public:
  AuronStdButton(const QString& text, QWidget* parent, const QStringList& pictures);
  ~AuronStdButton() override;
  double scale = 1.0;
  int captionFontSize = 22;
  QStringList pictures;
  AuronLabel* picture = nullptr;
  AuronLabel* caption = nullptr;

 public slots:
  void setChecked(bool checked);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowPicture();
};

class AuronLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  AuronLineEdit(const QString& text, QWidget* parent, const QMargins& margins);
  ~AuronLineEdit() override;
  QMargins margins;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
};

class AuronTextInputDialog : public QDialog {
  Q_OBJECT
 public:
  AuronTextInputDialog(const QString& title, const QString& text, QWidget* parent, double scale);
  ~AuronTextInputDialog() override;
  double scale = 1.0;
  QLabel* title = nullptr;
  AuronCloseButton* closeButton = nullptr;
  AuronStdButton* eraseButton = nullptr;
  AuronEnhancedButton* okButton = nullptr;
  AuronLineEdit* lineEdit = nullptr;

  // Rows of the header's foot lines, from its bottom row upwards: true black, false grey.
  static QList<bool> HeaderFootLines(double scale);

 public slots:
  void reject() override;
  void editingFinished();
  void clickedEraseButton();
  void setMaxLength(int length);
  void setValidator(const QValidator* validator);
  QString textValue() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class AuronExTextInputDialog : public QDialog {
  Q_OBJECT
 public:
  AuronExTextInputDialog(const QString& title, const QString& text, QWidget* parent, double scale);
  ~AuronExTextInputDialog() override;

  // Runs the inner dialog modally and returns its result; tests replace it.
  using Runner = std::function<int(AuronTextInputDialog*)>;
  static void SetRunner(Runner runner);

  QPointer<AuronTextInputDialog> inner;

 public slots:
  void setMaxLength(int length);
  void setValidator(const QValidator* validator);
  int exec() override;
  QString textValue() const;

 private:
  QString result_;
  int maxLength_ = 0;
  const QValidator* validator_ = nullptr;
};

class AuronTextEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit AuronTextEdit(QWidget* parent = nullptr);
  ~AuronTextEdit() override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};
