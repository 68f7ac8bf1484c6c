#pragma once
// What the settings form needs of the main window besides the form switch and
// message boxes (MainWindowServices), the send services (MicSendService, the
// combined send among them) and the shared popups (SharedPopupHost): the
// link's state and reset, the network search and its found list, and the
// camera. The main window installs one; tests install a recording fake.
// Without one, the steps that need it do nothing.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "JobARP.h"

struct QmcMetaData;
struct QmcDedicated;
struct QmcModeData;

class SettingsHost {
 public:
  virtual ~SettingsHost() = default;
  // What of a Send the body has answered and not read back: the link's own
  // record of the body takes it as the program's records do.
  virtual void TakeSentAsHeld(const QmcMetaData& meta, const QmcDedicated& dedicated, const QmcModeData& modes) {
    (void)meta;
    (void)dedicated;
    (void)modes;
  }
  virtual void MicBoot() = 0;
  virtual void MicDisconnect() = 0;
  // The link in use: 0 idle, 1..7 connecting, 8 connected, 9 a body simulated
  // inside the program; 0 without a link.
  virtual int LinkState() const = 0;
  // The link in use is the USB link (the driver library).
  virtual bool UsbLinkInUse() const = 0;
  // The record as the body holds it: the part codes the program derived from
  // the status pages give way to those the body keeps (for the files).
  virtual void AsTheBodyHoldsIt(QmcDedicated& record) const { (void)record; }
  // Reads the dedicated settings of these bits from the body once more; true
  // while frames are under way, so that their answer and completion follow.
  virtual bool ReadFromTheBody(uint64_t mask, uint64_t mask2) {
    (void)mask;
    (void)mask2;
    return false;
  }
  // What the body refused of the link's present queue: command code and first value.
  virtual QList<QPair<int, int32_t>> RefusedCommands() const { return {}; }
  // The network search job: 0 stops it, 5 sweeps the subnet for this form.
  virtual void RequestJobARP(int mode) = 0;
  virtual bool SearchRunning() const = 0;
  // The search job whose signals the form follows; null when there is none.
  virtual JobARP* SearchJob() = 0;
  // The found-microscope list of the main window.
  virtual bool AddMicList(const QString& address, const QString& mac) = 0;
  virtual QList<NetworkDeviceInfo> MicListEntries() const = 0;
  virtual void UpdateMicListName() = 0;
  virtual void ControlCamera(int code) = 0;
  virtual void ReturnToCameraUnit() = 0;
  // Tells the camera control unit the interface language now current.
  virtual void NotifyCameraUnitLanguage() {}
  // The MAC texts of the assist cameras the camera front end found.
  virtual QStringList CameraList() const = 0;
  // The pause after a send over a network link (ms); tests replace it.
  virtual void Pause(int ms) = 0;
  // Shows a folder in the desktop's file browser; false when none took it.
  virtual bool OpenFolder(const QString& path);
  // The folder chooser (folders only, from `start`); empty when cancelled.
  virtual QString ChooseFolder(const QString& start);
  // The open assist camera's description and MAC address; empty without one.
  virtual QString CameraInfoText() const { return {}; }
  virtual QString CameraMacText() const { return {}; }
  // Whether the window can show a form; a title button or Configuration
  // whose form is not there looks disabled.
  virtual bool HasForm(int formId) const {
    (void)formId;
    return true;
  }
};

// Not owned; nullptr (the default) means no main window.
void SetSettingsHost(SettingsHost* host);
SettingsHost* GetSettingsHost();
