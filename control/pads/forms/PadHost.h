#pragma once
// What the pad pages need of the main window beyond the send services: the
// form switch, message boxes, the shared popups it owns, the link's busy
// rule and the camera. The main window implements it and installs itself;
// tests and the picture tool install a recording fake. Without one, taps
// that need it do nothing.
#include <QString>

class FormRemoconBase;

class PadHost {
 public:
  virtual ~PadHost() = default;
  virtual void Transition(int formId, int fromFormId) = 0;
  // Modal; returns the pressed button's code (kMsgOk ...).
  virtual int ShowMessage(const QString& text, int buttons) = 0;
  // The answer arrives through FormRemoconBase::MessageBoxAnswered (once).
  virtual void ShowMessageModeless(const QString& text, int buttons, FormRemoconBase* asker) = 0;
  // Prepares and shows the shared popup of an item code for this page, wired
  // to the page's result slots; false when the window has no such popup.
  virtual bool OpenPopup(int code, FormRemoconBase* page) = 0;
  // Whether OpenPopup can open the shared popup of an item code, and whether
  // Transition can show a form: a pad button whose popup or form is not
  // there looks disabled.
  virtual bool HasPopup(int code) const {
    (void)code;
    return true;
  }
  virtual bool HasForm(int formId) const {
    (void)formId;
    return true;
  }
  // Hides every shared popup the pads opened.
  virtual void ClosePopups() = 0;
  // The error mark in the title of the shared popup of an item code.
  virtual void SetPopupTitleError(int code, bool on) {
    (void)code;
    (void)on;
  }
  // The link still has unanswered frames and its queue is younger than 10 s.
  virtual bool IsLinkBusy() const = 0;
  virtual void ControlCamera(int code) = 0;
  virtual void ReturnToCameraUnit() = 0;
};

void SetPadHost(PadHost* host);
PadHost* GetPadHost();
