#pragma once
// The assist-camera form (6000): the live picture over the whole window below
// a title bar with the camera's seven tools (start, stop, capture, white
// balance, capture folder, frame rate, crop). The main window feeds it the
// composed frames; every camera request goes back through the main window's
// camera services.
#include <QBasicTimer>
#include <QPixmap>
#include <QWidget>
#include <functional>

#include "DesignWidgets.h"

class DialogCrop;
class DialogList;

class FormAssistCamera : public QWidget {
  Q_OBJECT

 public:
  explicit FormAssistCamera(QWidget* parent = nullptr);
  ~FormAssistCamera() override;

  DesignManage design;
  QBasicTimer captureTimer;
  bool frameReceived = false;
  bool cropShown = false;
  bool resume = false;

  // The folder chooser of the capture folder; tests answer it. Returns the
  // folder chosen, or an empty text when the user cancelled.
  using FolderChooser = std::function<QString(QWidget* parent, const QString& current)>;
  static void SetFolderChooser(FolderChooser chooser);

  void requestStartCamera();
  void setLiveImage(const QPixmap& pixmap);
  void updateCameraButton();
  // While the camera is opened (its description fetched and read): the view
  // says to wait and Play is off. The next updateCameraButton takes it away.
  void showCameraBusy();
  void checkBertrandLens();
  void layoutWidgets();
  void showPopup(bool show, int code);

  DialogList* ListPopup() const;
  DialogCrop* CropDialog() const;
  DesignButton* Tool(int code) const;
  // The picture shown in the live view (null before the first frame).
  QPixmap LivePicture() const;
  // The file the last capture was written to (empty: none, or it failed).
  QString LastCapturePath() const { return lastCapture_; }
  // The sentence the view shows while no camera is open (empty: none shown).
  QString CameraNotice() const;

 signals:
  void doStartCamera();
  // A capture was written to `path`; the main window says so.
  void imageSaved(QString path);

 public slots:
  void buttonClicked(int code);
  void startCamera();
  void listDialogClicked(int index);
  void cropDialogClicked(int index);

 protected:
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Capture();
  // Writes `picture` to a new file and shows it; false when nothing was written.
  bool SaveFrame(const QPixmap& picture);
  void ChooseFolder();
  void SetToolState(int code, bool on);
  QString lastCapture_;
  // The newest frame, shown or not (the captured picture holds the view for a
  // while), and whether a capture has taken it; the captures tapped before a
  // frame they may take came in.
  QPixmap newest_;
  bool newestTaken_ = true;
  int capturesWaiting_ = 0;
  // The stream runs but has given no picture since it started.
  bool starting_ = false;
  // The picture shown is from before the camera went or the stream was
  // started again: no picture came since.
  bool pictureStale_ = false;
};
