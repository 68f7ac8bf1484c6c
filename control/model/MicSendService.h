#pragma once
// The main window's send services as the lower layers see them. Pads, popups,
// request builders and guides send through this interface only; the main window
// implements it and installs itself, tests install a recording fake.
#include <QString>
#include <QStringList>

#include "SendOutcome.h"

struct QmcData;
struct QmcMetaData;
struct QmcDedicated;
struct QmcModeData;

class MicSendService {
 public:
  virtual ~MicSendService() = default;
  // Returns 0 when nothing was sent (no link, or busy and dropWhenBusy), else the link's result.
  virtual int MicSendData(const QmcData& data, bool dropWhenBusy = false) = 0;
  virtual int MicSendMetaData(const QmcMetaData& meta) = 0;
  virtual int MicSendDedicated(const QmcDedicated& dedicated) = 0;
  virtual int MicSendMode(const QmcModeData& mode) = 0;
  // One command text such as "4003".
  virtual int MicSendCommand(const QString& command) = 0;
  // Several command texts queued in order on the link in use; 0 or less when
  // nothing was queued.
  virtual int MicSendCommandList(const QStringList& commands) = 0;
  virtual void MicSendFollowUpCommands() = 0;
  virtual void MicReload() = 0;
  virtual void MicReloadEpiLed() = 0;

  // How the last request and every frame queued so far ended (SendEnd): the
  // link decides it, this waits for it, the window's events running and the
  // user's taps held. A lost body is said by the window with its offer.
  // A service without a link to wait on has nothing under way.
  virtual SendEnd WaitForSendEnd() { return SendEnd::Answered(); }
  // The link in use is connected to a body: what is sent goes to it.
  virtual bool LinkConnected() const { return false; }
};

// Not owned; nullptr (the default) means no main window: every send returns 0.
void SetMicSendService(MicSendService* service);
MicSendService* GetMicSendService();
