#pragma once
// The program's message box: lines of text in a scrollable area and up to four
// standard buttons chosen by a mask; answers the code of the pressed button.
#include <QFont>
#include <QPlainTextEdit>
#include <QStringList>
#include <QPointer>

#include "DialogBase.h"
#include "MsgBoxRules.h"

// Breaks every line that is wider than `width` into lines that fit: between
// words, or within a word (a long file name) that is wider by itself, so that
// no text is cut off at the right edge of its band.
QStringList WrapToWidth(const QStringList& lines, const QFont& font, int width);

class DialogMsgBox : public DialogScroll {
  Q_OBJECT
 public:
  explicit DialogMsgBox(QWidget* parent = nullptr);

  QList<int> buttonCodes;
  CaptionOverrides captionOverrides;
  int fontSize = 22;
  bool acceptBack = false;
  QPointer<QPlainTextEdit> textBox;
  int textDragValue = -1;
  QPoint textDragPoint;

  void AddButton(int code, const QString& caption) { captionOverrides.append({code, caption}); }
  void SetAcceptBack(bool on);
  // Builds and shows the message; with closeByButton on, runs it modally and
  // returns when it has closed (resultCode then holds the button index, or -1
  // when it closed without a button).
  void SetMessage(const QStringList& texts, int mask);
  void SetMessageText(const QString& text, int mask) { SetMessage(QStringList{text}, mask); }
  // The code of button `index`; Cancel outside the buttons.
  int ButtonCode(int index) const { return MsgBoxButtonCode(buttonCodes, index); }
  // The lines the last normal-mode message shows.
  QStringList ShownLines() const;

 public slots:
  void scrollDefinited() {}

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Presses on the text box reach the drag through its viewport.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Paints the box on the screen at once; `mapped`: it was just shown and is
  // waited for (bounded) until the window system has exposed it.
  void PaintNow(bool mapped);
  // phase 0 press, 1 move, 2 release; `p` in the box's coordinates.
  bool TextBoxDrag(const QPoint& p, Qt::MouseButton button, int phase);
};
