#pragma once
// The common part of the two links to a body: the protocol object, the
// connection sequence (states 0..9), the send queue with its bursts, status
// waits and pauses, and the handling of answers and status pages. A derived
// link supplies the command and status channels (Send, the socket slots).
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "LinkBounds.h"
#include "LinkClock.h"
#include "MicLinkHost.h"
#include "MicProtocol.h"
#include "MicSendService.h"
#include "SendOutcome.h"

enum MicConnectState : int32_t {
  ebmIdle = 0,
  ebmConnecting = 1,
  ebmRegistrationConfirmation = 2,
  ebmAuthentication = 3,
  ebmWaitAccessoryMask = 4,
  ebmWaitMetaData = 5,
  ebmWaitDataState = 6,
  ebmWaitDataResponse = 7,
  ebmConnected = 8,
  ebmSimulated = 9,
};

// The next frame waits until byte `usByte` of a status page 2, masked and
// shifted, equals `iExpected` (or the wait times out).
struct MicStatusWait {
  bool bActive = false;
  uint16_t usByte = 0;
  uint16_t usMask = 0;
  uint16_t usShift = 0;
  int32_t iExpected = 0;
};

// The walk over the epi LED channels that the queue is sending: the channel
// the body showed as it began, the one the status pages show now, the walk's
// own selections that no page has shown yet (bit n: channel n), and the
// channel to leave the body on after it.
struct MicEpiLedWalk {
  bool bActive = false;
  int32_t iFound = 0;
  int32_t iShown = 0;
  uint32_t uiUnseen = 0;
  int32_t iLeaveOn = 0;
};

class WidgetMicroscopeBase : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kQueueSlots = 1024;
  static constexpr int kBurstFrames = 10;
  static constexpr int kStatusWaitMs = 1000;
  static constexpr qint64 kQueueAbandonMs = linkbounds::kQueueAbandonMs;
  // How often a watched queue is looked at for a body that stopped answering.
  static constexpr int kWatchCheckMs = 250;
  // Without progress for this long, the connection sequence gives up.
  static constexpr int kSequenceTimeoutMs = 15000;
  // How long the sequence, every data answer in, waits for the status pages
  // its queries asked for before it completes without them.
  static constexpr int kPagesAwaitedMs = 5000;
  static constexpr int kDefaultCommandPort = 50000;
  static constexpr int kDefaultStatusPort = 50001;

  WidgetMicroscopeBase();
  ~WidgetMicroscopeBase() override;

  // The main window; nullptr: nobody is told.
  void SetHost(MicLinkHost* host) { m_host = host; }
  MicLinkHost* Host() const { return m_host; }
  // Replaces the clock of the queue's and the live check's elapsed times.
  void SetClock(const LinkClock* clock);

  void SetHostAddress(const QString& host) { m_strHost = host; }
  void SetMetaDataPath(const QString& path) { m_strMetaDataPath = path; }
  void LoadMetaData();
  void Connect();
  void Authentication(const QString& password);
  void ReloadConfiguration();
  void ResetConnection();
  void StartSimulation();
  double GetConnectProgress() const;
  QmcDedicated& GetDedicated();
  // Fewer frames answered than queued, and the queue not given up yet
  // (QueueBoundMs).
  bool IsBusy() const;
  // Busy with a request's frames (a send's, a walk's): the body at work, which
  // a tap must not add to. The link's own reads (the heartbeat, a setting read
  // again for a list, what another host changed) are answered at once and are
  // no work: a request queued behind them goes as soon as they are answered.
  bool AtWork() const;
  // How long the queue may now go without an answer before it is given up:
  // the bound of the frame it waits on, given what was last heard of the body
  // (linkbounds::QueueBoundMs).
  qint64 QueueBoundMs() const;

  // The one place where a send's end is decided, for every sender: the
  // frames queued up to a moment end answered (every one; a request that
  // needed none too), refused (some frame), or lost with the queue, which
  // goes unanswered when the link resets or when the queue passes its bound
  // (QueueBoundMs) while a watch waits (the link then gives the body up as
  // lost); a request the link took no frame of (not connected, or the body
  // locked by another host) ends not sent.
  // Watches the last request and every frame queued now: ended at once when
  // nothing is under way. A watch lives until Unwatch. One that waits (a
  // sender held until the end) gives the body up when it goes silent past
  // the bound; one that only follows the queue gives nobody up, and ends
  // with the queue.
  int WatchQueue(bool waits = true);
  // A request the window took nothing of (dropped while the link is busy).
  void NoteNotSent(NotSentBecause why);
  // Empty while under way; lost for a watch the link does not know.
  std::optional<SendEnd> EndOf(int watch) const;
  void Unwatch(int watch);
  MicProtocol& Protocol() { return m_protocol; }

  // Requests; each returns 0 when nothing was queued (not connected, body
  // locked, nothing to send), 1 when frames are under way.
  // The program sends through SendToBody, whose service calls these. A
  // request the lock refuses looks at the lock again as its first frame goes
  // out: one that waited its turn behind the body's work while another host
  // locked the body goes out not at all (its watches end not sent, locked).
  KA7_UNFOLLOWED_SEND int SendDataChange(const QmcData& change);
  KA7_UNFOLLOWED_SEND int SendDedicated(QmcDedicated& change);
  // Queues the queries of the dedicated settings of these bits (those the body has).
  int ReadDedicatedAgain(uint64_t mask, uint64_t mask2);
  KA7_UNFOLLOWED_SEND int SendMetaData(QmcMetaData& change);
  KA7_UNFOLLOWED_SEND int SendMode(const QmcModeData& modes);
  KA7_UNFOLLOWED_SEND int SendAll(QmcMetaData& meta, QmcDedicated& dedicated, const QmcModeData& modes);
  KA7_UNFOLLOWED_SEND int SendCommandText(const QString& text, bool checkLock);
  KA7_UNFOLLOWED_SEND int SendCommandList(const QStringList& texts);
  KA7_UNFOLLOWED_SEND int SendCameraPower(int value);
  // The walk over the epi LED channels that reads each one again; refused,
  // as every request, by a body another host locks.
  KA7_UNFOLLOWED_SEND int SendEpiLedReload();
  // Nothing raised: nothing is needed, and nothing is refused.
  KA7_UNFOLLOWED_SEND int SendFollowUpCommands();

  // Why the last connection failed, in the words of whatever refused it (the
  // driver library's message of a failed open), given once; empty when
  // nothing said more than the failure's reason code.
  QString TakeFailureReason();

  // The body this link has open is the simulated one of the simulator library.
  virtual bool IsSimulatedBody() const { return false; }
  virtual bool ConnectAndGetSystemName(const QString& host, QString& name);
  virtual bool ConnectAndGetMacAddress(const QString& host, QString& mac, int timeoutMs);
  virtual bool ConnectAndGetCameraAddress(QString& address);
  virtual void PauseStatusSocket();
  virtual void ResumeStatusSocket();
  virtual void CreateSocket();
  virtual void DeleteSocket();
  virtual void ConnectSocket();
  // 0 the whole frame was handed over, 1 not (the link has reset itself and
  // reported), -1 the command channel is not open. The queue's own: a frame
  // sent here passes beside every request and its end.
  KA7_UNFOLLOWED_SEND virtual int Send(const uint8_t* frame, int length);
  virtual void ConnectionCompleted();
  // The states of the four epi LED channels, read without selecting any, into
  // the protocol's record; false when the link has no such way (it selects
  // each channel in turn to read it).
  virtual bool TakeEpiLedChannels();
  // One frame outside the queue, as the link ends: true once the body's
  // answer to it has come, within `ms`. Nothing is reported to the host.
  KA7_UNFOLLOWED_SEND virtual bool SendAndAwaitAnswer(const uint8_t* frame, int ms);
  // The selection that puts the channel back as the link ends, `frame`, and,
  // once the body has answered it, the walk's end told when `told`: true once
  // answered within `ms`. A link whose server keeps the walk asks it first
  // which channel the walk ends on (a choice made since the walk began
  // stands) and selects that one; `*channel` is the one selected.
  KA7_UNFOLLOWED_SEND virtual bool PutBackAndAwaitAnswer(uint8_t* frame, int* channel, bool told, int ms);
  // Tells the server through which the body is shared that a walk over the
  // epi LED channels begins or ends: should the program end in between (a
  // crash, SIGKILL), the server selects the channel found again. Begun: the
  // channel the walk is to end on, 1..4, or 0 when the server cannot say; -1
  // not told (the link has no server, or it does not take it).
  virtual int TellEpiLedWalk(bool begin);

  // As the link ends (the program's end among it): a walk over the epi LED
  // channels cut short, or whose last selection the body has not answered,
  // leaves the body on the channel the walk found. The selection goes out at
  // once and its answer is waited for, at most `ms`.
  static constexpr int kPutBackWaitMs = 1500;
  void PutBackEpiLedChannel(int ms = kPutBackWaitMs);

  // A copy of a frame fit for the log: the password register's text is
  // replaced by asterisks.
  static void RedactFrame(const uint8_t* frame, int length, uint8_t* out);
  static void LogFrame(const char* tag, const uint8_t* frame, int length, int level);

  bool m_bCommandConnected = false;
  bool m_bStatusConnected = false;
  bool m_bLinkError = false;
  // The last connect ended at once: the host text is no address the program takes.
  bool m_bAddressRefused = false;
  QString m_strHost;
  int32_t m_iCommandPort = kDefaultCommandPort;
  int32_t m_iStatusPort = kDefaultStatusPort;
  MicProtocol m_protocol;
  int32_t m_state = ebmIdle;
  QString m_strMetaDataPath;
  uint8_t m_frames[kQueueSlots][qmc::kWireSize] = {};
  int32_t m_iQueued = 0;
  int32_t m_iSent = 0;
  int32_t m_iBurstEnd = 0;
  int32_t m_iAnswered = 0;
  int32_t m_iRefused = 0;
  // The commands of the present queue that the body refused: code and first value.
  QList<QPair<int, int32_t>> m_refusedCommands;
  bool m_bStatusSeen = false;
  bool m_bAckSeen = false;
  QTimer m_timerLive;
  QTimer m_timerHeartBeat;
  QTimer m_timerWaitStatus;
  QTimer m_timerResumeSend;
  QTimer m_timerChangeSettings;
  QTimer m_timerSequence;
  // The status pages (bit n: page n) that the sequence's data queries asked
  // for and that have not come: they arrive on the status channel, after
  // their answers or before, and the records are not whole without them.
  uint8_t m_pagesAwaited = 0;
  QTimer m_timerPagesAwaited;
  MicStatusWait m_statusWait;
  // Per queued frame: 1 the first frame of an epi LED walk, 2 its last
  // selection, which selects a channel again (put in as it goes out), 3 its
  // last selection, which selects the channel asked for.
  uint8_t m_frameMarks[kQueueSlots] = {};
  // Per queued frame: queued by the link's own read, not by a request.
  bool m_readFrames[kQueueSlots] = {};
  // The first queued frame no request has marked its walk in yet.
  int32_t m_iUnmarked = 0;
  // Per queued frame: the first frame of a request that the body's lock
  // refuses (kRequestChecksLock) or of one that goes whatever the lock
  // (kRequestGoesAnyway); 0 any other frame of a request.
  static constexpr uint8_t kRequestChecksLock = 1;
  static constexpr uint8_t kRequestGoesAnyway = 2;
  uint8_t m_requestMarks[kQueueSlots] = {};
  MicEpiLedWalk m_epiWalk;
  // The slot of the walk's last selection once it went out; -1 none.
  int32_t m_iEpiWalkBackSlot = -1;
  // A walk was told as begun and its end is not told yet.
  bool m_bEpiWalkTold = false;
  LinkElapsed m_elapsedQueue;
  LinkElapsed m_elapsedAnswer;
  // Time since the body was last heard of: an answer to any frame, a status page.
  LinkElapsed m_elapsedHeard;

 signals:
  void updateConnectProcess(QString strMessage, int iHideTime);
  void updateConnectProcess(QString strMessage);
  // The end of a watched queue became known.
  void queueEnded();

 public slots:
  void cancelWaitStatus();
  virtual void CommandSockConnected();
  virtual void CommandSockDisconnected();
  virtual void CommandSockError();
  virtual void CommandSockRead();
  virtual void StatusSockConnected();
  virtual void StatusSockDisconnected();
  virtual void StatusSockError();
  virtual void StatusSockRead();
  void ResumeSend();
  int RequestChangeSettings();
  void SequenceTimedOut();
  void PagesAwaitedTimedOut();
  // A watched queue past its bound: the body is given up.
  void CheckWatchedQueue();
  void GiveUpOnSilence();

 public:
  // One command answer (62 bytes), after the channel's own filters. A
  // negative result asks the channel to reset and report reason 3.
  int CommandSockReadCore(const uint8_t* answer);
  // One 64-byte status packet.
  void HandleStatusPacket(const uint8_t* page);
  // 0 acknowledged, 1 refused, 2 not the queued command, 3 a refused 0880/0820.
  int ResponseAckCheck(const uint8_t* answer);
  // 0 nothing to send, 1 a burst went out, negative: a write failed.
  int SendData();
  int SendMetaDataQueries();
  void ResetQueueIfDone();
  // The queue starts anew, whatever is still out.
  void ResetQueue();
  void RestartChangeSettingsTimer();
  int FramesAnswered() const { return m_iAnswered + m_iRefused; }
  // The body was heard of (an answer the link's own filters drop): it is not
  // silent.
  void NoteBodyHeard() { m_elapsedHeard.start(); }
  // The body answered a frame: the queue's wait starts again.
  void NoteAnswerCame();

 protected:
  void CheckRegistration();
  void RequestDeviceConfiguration();
  int RequestMetaData();
  void RequestDataState();
  int RequestData();
  // Every data answer is in: the sequence completes once the status pages
  // its queries asked for have come too.
  void CompleteOncePagesCame();
  // Sends the frame in slot 0 of the sequence; the state advances only when
  // the frame was handed over.
  void SendSequenceFrame(int32_t nextState);
  // Log "[[DISCON]] WidgetMicroscope::<where>", reset, tell the host.
  void GiveUp(const char* where, int reason);
  void Emit(const QString& text, int hideMs = 0);
  // `wasConnected`: the queue dropped was one of the connected link.
  void ResetCounters(bool wasConnected);
  // The queue is about to go: watches of frames not answered end lost, and
  // the host hears of frames of the connected link dropped unanswered.
  void EndQueue(bool wasConnected);
  // Watches whose frames are all answered now end so.
  void SettleWatches();
  FrameSlots FreeSlots();
  int AppendText(const QString& text);
  // The end of a request (EndRequest): 1 when a queue is under way, else a
  // new burst.
  int Kick(int epiLedBack = -1, bool checksLock = true);
  // The frames queued since the last request's end are one request: its
  // first frame marked with whether the lock refuses it, its walk over the
  // epi LED channels marked (MarkEpiLedWalks).
  void EndRequest(bool checksLock, int epiLedBack = -1);
  // The request whose first frame is the next to go, found locked as it goes:
  // its frames leave the queue unsent and its watches end not sent, locked.
  void DropLockedRequest();
  // Every frame answered: the host takes what the queue brought and hears
  // that it completed.
  void QueueCompleted(const uint8_t* answer, int length);
  // The frames queued from `first` on are the link's own reads (AtWork).
  void MarkReads(int first);
  int ConnectedAnswer(const uint8_t* answer);
  void CheckStatusWait(const uint8_t* page);
  // Every request's frames pass here once queued, whoever built them: a
  // request that selects two epi LED channels or more is a walk, told to the
  // server as it begins and ends, and put back should the link end in it.
  // Its last selection leaves the body on the channel the walk found when it
  // is in slot `back` (MicProtocol::MakeEpiLedReloadCommands,
  // MicProtocol::MakeDataSetCommands), else on the channel it selects.
  void MarkEpiLedWalks(int back);
  void BeginEpiLedWalk();
  // A walk's last selection: `putBack`, the channel to leave the body on goes into it.
  void EndEpiLedWalk(uint8_t* frame, bool putBack);
  void FollowEpiLedWalk(const uint8_t* page);
  // The walk's end told once the body has answered its last selection.
  void TellEpiLedWalkEndedIfAnswered();
  void ClearQueueMarks();
  void DeliverUpdates();
  bool Locked() const;

  MicLinkHost* m_host = nullptr;
  const LinkClock* m_clock = nullptr;
  struct QueueWatch {
    int id = 0;
    int32_t upTo = 0;
    std::optional<SendEnd> end;
    bool waits = true;
  };
  // A watch that waits is under way.
  bool AWatchWaits() const;
  // The last request found no connected body, or the body locked: it queued
  // nothing; empty when it was taken (frames queued, or none needed).
  std::optional<NotSentBecause> m_lastRequestRefused;
  // Whether a request may queue frames; notes why not for the watches.
  bool TakeRequest(bool checkLock = true);
  QList<QueueWatch> m_watches;
  int m_lastWatch = 0;
  QTimer m_timerWatch;
  // Set by a link before it reports a failure that has words of its own;
  // cleared by the next connection.
  QString m_strFailureReason;
};

// A frame of the class whose next frame waits a configured pause.
bool IsDelayedClassCode(uint16_t code);
// A frame after which a burst ends, so that the next waits for its answer.
bool EndsBurstCode(uint16_t code);
