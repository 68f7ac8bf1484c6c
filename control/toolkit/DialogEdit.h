#pragma once
// Text entry (one line, optionally with a caption, password echo and a
// validator, or several lines) and the picture chooser of guide steps.
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPointer>

#include "DialogBase.h"

class QValidator;

class DialogEdit : public DialogBase {
  Q_OBJECT
 public:
  explicit DialogEdit(QWidget* parent = nullptr);

  QPlainTextEdit* multiLineEditor;
  QLineEdit* lineEditor;
  QString text;
  int maxLength = 1024;
  int editFontSize = 24;
  bool multiLine = false;
  bool password = false;
  QString labelText;
  bool requireText = false;
  bool inLayout = false;
  QStringList messages;
  // A line under the notes that says why an OK was not taken; gone when the
  // entry closes.
  QString refusal;
  QSize savedSize{0, 0};

  void SetValidator(const QValidator* validator) { lineEditor->setValidator(validator); }
  void ClearText() { text.clear(); }
  void Layout(int mode) override;

  // Height added for k message lines at the UI scale.
  static int MessageExtraHeight(int k, double scale);

 public slots:
  void edtMultiChanged();
  void edtLineChanged(const QString& value);

 protected:
  void hideEvent(QHideEvent* event) override;
  // In the camera-control-unit mode a press on the line editor opens the
  // full-screen text-entry overlay instead of typing into the small field.
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class DialogImage : public DialogScroll {
  Q_OBJECT
 public:
  explicit DialogImage(QWidget* parent = nullptr);

  int pictureType = 3;
  QString selectedPicture;
  bool liveAvailable = false;
  QRect pictureRect;
  QString folders[2];
  int selectedIndex[2] = {-1, -1};
  QStringList fileLists[2];

  void ResetSelection();
  void RefreshFileLists();
  void Layout(int mode) override;
  // Columns of the thumbnail grid for the picture area.
  static int GridColumns(int areaWidth, double scale);

 public slots:
  void buttonClicked(int code);

 private:
  void BuildPictures();
  void RemovePictures();
};
