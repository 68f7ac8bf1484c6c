#pragma once
// The camera settings dialog, a service popup of the guide: the live picture,
// the camera's region of interest (its size stepped down from the full sensor,
// its offset moved by a pitch or centred), automatic or manual gain, and a
// still capture of the shown frame. Its texts are fixed English on purpose:
// it is a service tool, not part of the guide.
#include <QPixmap>
#include <functional>

#include "DialogBase.h"

class QLineEdit;

class DialogCamera : public DialogBase {
  Q_OBJECT

 public:
  explicit DialogCamera(QWidget* parent = nullptr);
  ~DialogCamera() override;

  QLineEdit* pitchXEdit = nullptr;
  QLineEdit* pitchYEdit = nullptr;
  QLineEdit* gainEdit = nullptr;
  int roiWidth = 0;
  int roiHeight = 0;
  int roiX = 0;
  int roiY = 0;
  int gain = -1;
  int gainMin = 1;
  int gainMax = 18;
  quint8 autoGain = 0;
  quint8 busy = 0;
  quint8 captureRequested = 0;

  // The blocking wait between stopping the stream and writing the region;
  // tests replace it. Null restores the real wait.
  static void SetWaiter(std::function<void(int ms)> waiter);

  void Layout(int mode) override;
  void setImage(const QPixmap& pixmap);
  // The file the last capture was written to (empty: none, or it failed).
  QString LastCapturePath() const { return lastCapture_; }

 public slots:
  void buttonClicked(int code);
  void edtLineChangedPitchX(const QString& text);
  void edtLineChangedPitchY(const QString& text);
  void edtLineChangedGain(const QString& text);

 private:
  void RefreshResolutionText();
  void RefreshPositionLabels();
  void RefreshPositionButtons();
  void RefreshAutoGain();
  void MoveTo(int x, int y);
  // Stops the stream, waits, writes, starts it again; the write's result.
  bool ChangeRegion(const std::function<bool()>& write);
  QString lastCapture_;
};
