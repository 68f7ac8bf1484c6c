#pragma once
// The main window's camera services as the forms see them. Forms and dialogs
// never touch the camera front end: they ask the main window through this
// interface, which it implements and installs; tests install a recording fake.
#include <QString>

// The control requests of the main window's ControlCamera.
enum CameraControlCode : int {
  CAMERA_CONTROL_START = 0,
  CAMERA_CONTROL_RESTART = 1,
  CAMERA_CONTROL_ONESHOT = 2,
  CAMERA_CONTROL_STOP = 3,
  CAMERA_CONTROL_CONNECT = 4,
  CAMERA_CONTROL_CONNECT_ANY = 5,
  CAMERA_CONTROL_DISCONNECT = 6,
  CAMERA_CONTROL_INITIALISE = 7,
  CAMERA_CONTROL_TERMINATE = 8,
  CAMERA_CONTROL_POWERON = 9,
  CAMERA_CONTROL_POWEROFF = 10,
  CAMERA_CONTROL_FIND = 11,
  CAMERA_CONTROL_PING = 12,
};

// The name of a control code as every log line gives it;
// "CAMERA_CONTROL_Unknown(n)" for others.
QString CameraControlName(int code);

class CameraServices {
 public:
  virtual ~CameraServices() = default;

  virtual void ControlCamera(int code) = 0;
  virtual bool IsAssistCameraOpen() const = 0;
  // Open and streaming.
  virtual bool IsAssistCameraStreaming() const = 0;
  // Streaming, and a picture came since the stream was (re)started: until
  // then the camera's view shows the stream as starting, not as live.
  virtual bool IsAssistCameraLive() const { return IsAssistCameraStreaming(); }
  // The camera went away while it streamed and has not been opened since: the
  // camera's view stands as when stopped, and a start opens it again.
  virtual bool IsAssistCameraLost() const { return false; }

  // One-shot white balance; the ratios found are kept in the settings.
  virtual bool GetCameraWhiteBalance() = 0;
  // Each answers false while no camera is open.
  virtual bool GetCamAutoExposure(bool& on) = 0;
  virtual bool SetCamAutoExposure(bool on) = 0;
  virtual bool GetCamAutoGain(bool& on) = 0;
  virtual bool SetCamAutoGain(bool on) = 0;
  virtual bool GetCamExposureTime(float& time) = 0;
  virtual bool SetCamExposureTime(float time) = 0;
  virtual bool GetCamExposureTimeMinMax(float& min, float& max) = 0;
  virtual bool GetCamGain(float& gain) = 0;
  virtual bool SetCamGain(float gain) = 0;
  virtual bool GetCamGainMinMax(float& min, float& max) = 0;
  virtual bool GetCamRoiSize(int& width, int& height) = 0;
  virtual bool GetCamRoiPosition(int& x, int& y) = 0;
  virtual bool SetCamRoi(int width, int height, int x, int y) = 0;
  virtual bool SetCamRoiPosition(int x, int y) = 0;

  // The composer's region of interest: emptied while the crop dialog shows
  // the whole frame, and set again from the stored crop rectangles.
  virtual void ClearCameraOutputRect() = 0;
  virtual void UpdateCameraOutputSize() = 0;

  // A capture was written for the camera control unit, which is told before
  // it takes the screen back.
  virtual void NoteCaptureSaved() {}

  // Why no camera is open, in a sentence for the camera's view; empty while
  // one is open or nothing is known yet.
  virtual QString AssistCameraNotice() const { return {}; }
};

// Not owned; nullptr (the default) means no main window: nothing is open.
void SetCameraServices(CameraServices* services);
CameraServices* GetCameraServices();
