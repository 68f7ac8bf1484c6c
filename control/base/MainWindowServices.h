#pragma once
// The main window's services as the libraries below it see them: the form
// switch and the message boxes. The main window implements this interface
// and installs itself; tests install a recording fake. The send services to
// the body are MicSendService (model).
#include <QString>
#include <QStringList>

class MainWindowServices {
 public:
  virtual ~MainWindowServices() = default;
  // Switches to a form; fromId is the caller's own form (-1 none); a negative
  // formId asks for the previous form.
  virtual void Transition(int formId, int fromId) = 0;
  virtual int CurrentFormId() const = 0;
  // Modal: returns the pressed button's code (kMsgOk, kMsgYes, kMsgNo,
  // kMsgCancel of MsgBoxRules.h); kMsgOk when no box can be shown.
  virtual int ShowMessageBox(const QStringList& texts, int mask) = 0;
  virtual int ShowMessage(const QString& text, int mask) = 0;
  // Modeless: returns at once; the answer comes as the window's MessageBoxResult.
  virtual void ShowMessageBoxModeless(const QStringList& texts, int mask) = 0;
  virtual void ShowMessageModeless(const QString& text, int mask) = 0;
  // Cancels a connection in progress.
  virtual void ConnectCancel() = 0;
};

// Not owned; nullptr (the default) means no main window.
void SetMainWindowServices(MainWindowServices* services);
MainWindowServices* GetMainWindowServices();
