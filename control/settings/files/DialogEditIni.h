#pragma once
// A text file in a full-window editor: the settings file as plain text (with
// "Discard", "Save" and "Load defaults") or a log file to read (with
// "Close"). The dialog keeps the text it was given and the text now, offers
// "Save" while they differ and asks before it saves, loads defaults or drops
// changes. It writes nothing itself: the settings form reads SaveText.
#include <QString>

#include "DialogBase.h"

class QPlainTextEdit;
class QTextEdit;

namespace settingsfiles {
// The text as the editor shows it: every line end a single LF (CR LF and a
// lone CR alike), so that none is lost or doubled on the way back.
QString EditorText(const QString& fileText);
// The editor's text as the file keeps it: every line end CR LF, once.
QString FileText(const QString& editorText);
}  // namespace settingsfiles

class DialogEditIni : public DialogBase {
  Q_OBJECT
 public:
  explicit DialogEditIni(QWidget* parent = nullptr);
  ~DialogEditIni() override;

  int fontPixelSize = 0;
  bool readOnly = false;

  Q_INVOKABLE void SetText(const QString& text);
  void Layout(int code) override;
  QString LoadedText() const { return loadedText_; }
  QString CurrentText() const { return currentText_; }
  // What "Save" hands over: the current text with CR LF line ends.
  Q_INVOKABLE QString SaveText() const { return settingsfiles::FileText(currentText_); }
  // What the settings form hands over: the text to save (CR LF), the font
  // size (pixels before the UI scale; 0 keeps the editor's) and whether the
  // text may be edited.
  Q_INVOKABLE QString GetText() const { return SaveText(); }
  Q_INVOKABLE void SetTextPixelSize(int pixels) { fontPixelSize = pixels; }
  Q_INVOKABLE void SetEditable(bool editable) { readOnly = !editable; }
  // The editor in use (a plain one, or the camera-control-unit one).
  QWidget* Editor() const;

 public slots:
  void SetPressedPopupButton(int index) override;
  void edtMultiChanged();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateSaveButton();

  QPlainTextEdit* plainEditor_ = nullptr;
  QTextEdit* unitEditor_ = nullptr;
  QString loadedText_;
  QString currentText_;
};
