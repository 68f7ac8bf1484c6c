#pragma once
// The main window's send services as the lower layers see them. Pads, popups,
// request builders and guides send through this interface only; the main window
// implements it and installs itself, tests install a recording fake.
#include <QString>
#include <QStringList>

#include <functional>

#include "SendOutcome.h"

class QObject;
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
  // The same end without waiting, for a sender that goes on: `then` hears it
  // once, at once when nothing of it is under way (a request not sent), and
  // not once `context` (when given) has gone. Following gives the body the
  // time it takes: the queue ends answered, or lost with the link.
  virtual void FollowSendEnd(QObject* context, std::function<void(const SendEnd&)> then) {
    (void)context;
    then(SendEnd::Answered());
  }
  // Tells the user that a send of theirs went out not at all, and why.
  virtual void SayNotSent(const SendEnd& end) { (void)end; }
};

// A send the user has just made, followed to its end: one that went out not
// at all is said in words (one dropped while the body was busy only with
// `sayBusy`: where the next request takes its place, a slider's or a drag's,
// or the sender says it itself); a lost body the window says with its offer
// to connect again; `then` hears every end, for what the sender takes of it
// (a refusal it names, a step it gives up). The program's own simulation and
// the manual body send nothing by design: nothing is said there.
void FollowUsersSend(QObject* context = nullptr, std::function<void(const SendEnd&)> then = {},
                     bool sayBusy = false);

// Not owned; nullptr (the default) means no main window: every send returns 0.
void SetMicSendService(MicSendService* service);
MicSendService* GetMicSendService();
