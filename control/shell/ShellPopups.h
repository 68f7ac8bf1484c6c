#pragma once
// The main window's shared popups that the toolkit does not offer yet, with
// the least code behind the object names the window finds them by: the
// message box ("dialogMsgBox"), the password entry ("dialogPassword"), the
// microscope choice list ("dialogMicList") and the cover ("Ghost"). Modal runs
// go through a runner that tests replace, so no test waits for a person.
#include <QDialog>
#include <QList>
#include <QPair>
#include <QPushButton>
#include <QStringList>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class QHBoxLayout;

// Button codes of the message box.
enum MsgBoxButton : int {
  kMsgOk = 0x400,
  kMsgYes = 0x4000,
  kMsgNo = 0x10000,
  kMsgCancel = 0x400000,
};

class PopupRunner {
 public:
  virtual ~PopupRunner() = default;
  // Runs the dialog until it has closed.
  virtual void Run(QDialog* dialog) = 0;
};
// nullptr: the dialog's own nested event loop.
void SetPopupRunner(PopupRunner* runner);
PopupRunner& CurrentPopupRunner();

// Base of the stand-ins: a frameless dark panel with a title and a row of
// bottom buttons; a button press emits PressedPopupButton(index) and, with
// modal closing on, closes the dialog with the index stored.
class ShellPopup : public QDialog {
  Q_OBJECT

 public:
  explicit ShellPopup(QWidget* parent);
  void SetTitle(const QString& text);
  QString Title() const;
  void SetModalClose(bool on) { m_modalClose = on; }
  bool ModalClose() const { return m_modalClose; }
  int resultCode = -1;
  // Lays the popup out for its current size.
  virtual void Layout(int mode);

 signals:
  void PressedPopupButton(int index);

 public slots:
  void SetPressedPopupButton(int index);

 protected:
  void SetButtons(const QStringList& captions);
  QPushButton* Button(int index) const;
  QVBoxLayout* Body() const { return m_body; }
  int Scaled(double v) const;

 private:
  QLabel* m_title = nullptr;
  QVBoxLayout* m_body = nullptr;
  QHBoxLayout* m_buttons = nullptr;
  QList<QPushButton*> m_buttonList;
  bool m_modalClose = false;
};

class ShellMsgBox : public ShellPopup {
  Q_OBJECT

 public:
  explicit ShellMsgBox(QWidget* parent);
  // Builds the text and one button per mask bit in the order Cancel, Ok, No,
  // Yes; runs modally when modal closing is on, else shows the box.
  void SetMessage(const QStringList& texts, int mask);
  void SetMessageText(const QString& text, int mask) { SetMessage(QStringList{text}, mask); }
  // The code of button `index`; Ok (1024) outside the buttons shown.
  int ButtonCode(int index) const;
  void AddButton(int code, const QString& caption) { m_captions.append({code, caption}); }
  void SetAcceptBack(bool on);
  void SetEmptyRow(bool on) { m_emptyRow = on; }
  bool EmptyRow() const { return m_emptyRow; }
  QStringList Texts() const { return m_texts; }
  QList<int> Codes() const { return m_codes; }

 private:
  QLabel* m_text = nullptr;
  QStringList m_texts;
  QList<int> m_codes;
  QList<QPair<int, QString>> m_captions;
  bool m_emptyRow = false;
};

class ShellPasswordEdit : public ShellPopup {
  Q_OBJECT

 public:
  explicit ShellPasswordEdit(QWidget* parent);
  void SetMaxLength(int n);
  QString Text() const;
  // The entered text goes as soon as it has been taken.
  void ClearText();
  QLineEdit* Editor() const { return m_edit; }

 private:
  QLineEdit* m_edit = nullptr;
};

class ShellChoiceList : public ShellPopup {
  Q_OBJECT

 public:
  explicit ShellChoiceList(QWidget* parent);
  void ClearItems();
  void AddRow(const QString& text, int value);
  void SetItem(int row, const QString& text, int value);
  void SetCheckedOnly(int row);
  // The last row with a check mark, searched from the end; -1 none.
  int LastCheckedRow() const;
  int RowCount() const { return int(m_rows.size()); }
  QString RowText(int row) const;
  int RowValue(int row) const;

 private:
  struct Row {
    QPushButton* button;
    int value;
  };
  QList<Row> m_rows;
  QWidget* m_area = nullptr;
};
