#pragma once
// What the guide wizard asks of the main window besides the form switch, the
// message boxes (MainWindowServices) and the sends (MicSendService): the
// state of the link in use, the assist camera, the guide marks the image
// compositor draws and a picture of the whole window. The main window
// implements it and installs itself; tests install a recording fake.
#include <QString>

class WizardHost {
 public:
  virtual ~WizardHost() = default;

  // Connection state of the link in use: 8 connected to a body, 9 the
  // in-program simulation, anything else no body to wait for.
  virtual int LinkState() const = 0;

  // Camera control codes (CAMERA_CONTROL_START 0, STOP 3, CONNECT 4,
  // DISCONNECT 6) run with the camera's retries.
  virtual void ControlCamera(int code) = 0;
  virtual bool IsAssistCameraOpen() const = 0;
  // Open and streaming.
  virtual bool IsAssistCameraStreaming() const = 0;
  // The camera front end runs without a real camera.
  virtual bool IsAssistCameraSimulated() const = 0;
  virtual void SetCamAutoGain(bool on) = 0;

  // The compositor takes the wizard's size, guide mark and Bertrand state
  // (on) or no mark (off) and shows its last picture again.
  virtual void UpdateAssistCameraOverlay(bool on) = 0;
  // The compositor takes the crop rectangle of the Bertrand state now.
  virtual void UpdateCameraOutputSize() = 0;
  virtual void ClearCameraOutputRect() = 0;

  // Grabs the whole main window into a picture file (format by suffix).
  virtual bool SaveMainWindowShot(const QString& path) = 0;
};

// Camera control codes the wizard sends.
namespace wizardcamera {
inline constexpr int kStart = 0;
inline constexpr int kStop = 3;
inline constexpr int kConnect = 4;
inline constexpr int kDisconnect = 6;
}  // namespace wizardcamera

// Not owned; nullptr (the default): no link, no camera, no picture.
void SetWizardHost(WizardHost* host);
WizardHost* GetWizardHost();
