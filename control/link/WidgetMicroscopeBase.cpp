/*
 * Drives the link to one microscope body: a connection sequence of single frames and metadata and
 * data queues, then a queue of command frames for the host's requests. Requests append frames to
 * m_frames; SendData sends them in bursts, and an answer is matched to its frame by order, so the
 * counters m_iQueued, m_iSent, m_iBurstEnd and the answered count decide what happens next. Status
 * pages arrive on a second channel and can complete sequence steps or release a paused burst.
 * Failures mostly end in GiveUp, which resets the link before the host hears of it. Derived links
 * supply the sockets through the virtual operations.
 */
#include "WidgetMicroscopeBase.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <utility>

#include "LinkEnv.h"
#include "QmcData.h"
#include "LinkParts.h"
#include "PositionNames.h"

namespace {

// SendData's result when a write failed and the link already reset itself.
constexpr int kSendFailedHandled = -2;
// Mask of the dedicated fields read back after a set on newer firmware.
constexpr uint64_t kReadBackMask = QMC_DEDICATED_MASK_SHUTTER_TURRET1 | QMC_DEDICATED_MASK_SHUTTER_TURRET2 |
                                   QMC_DEDICATED_MASK_1504 | QMC_DEDICATED_MASK_1704 | QMC_DEDICATED_MASK_1708 |
                                   QMC_DEDICATED_MASK_BARRIER_SIDES | QMC_DEDICATED_MASK_121C |
                                   QMC_DEDICATED_MASK_SYSTEM_NAME | QMC_DEDICATED_MASK_CROP | QMC_DEDICATED_MASK_1320;

// Default time source behind the elapsed timers; another LinkClock can be put in through SetClock.
class SteadyClock final : public LinkClock {
 public:
  qint64 NowMs() const override {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed, so the silence bounds
    // measured with it hold.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};

uint16_t CodeOf(const uint8_t* frame) { return qmc::GetBE16(frame + qmc::kOffCode); }
uint32_t FirstArgOf(const uint8_t* frame) { return qmc::GetBE32(frame + qmc::kOffArgs); }

constexpr uint8_t kMarkEpiLedWalk = 1;
// The walk's last selection: it selects the channel found again, or ...
constexpr uint8_t kMarkEpiLedBack = 2;
// ... the channel the request asks for.
constexpr uint8_t kMarkEpiLedEnd = 3;

}  // namespace

const LinkClock& SteadyLinkClock() {
  // A function-local static is built on the first call and lives until the program ends, so its
  // address may be kept.
  static const SteadyClock clock;
  return clock;
}

// Codes after which ConnectedAnswer pauses if the next frame is of this kind too. The shift takes
// in the whole 40xx range: 0x4012 >> 8 is 0x40.
bool IsDelayedClassCode(uint16_t code) { return code == 0x23F4 || code == 0x23F8 || (code >> 8) == 0x40; }

// SendData stops a burst behind such a frame and waits for its answer before sending more. The
// codes of IsDelayedClassCode are all covered here, 23F4 and 23F8 through the high byte 0x23, so a
// delayed frame is the last one out when its answer arrives.
bool EndsBurstCode(uint16_t code) {
  const int high = code >> 8;
  return high == 0x01 || code == 0x21FF || high == 0x23 || high == 0x40 || code == 0x6008 || high == 0xD0 ||
         high == 0xD1 || high == 0xD2;
}

bool linkbounds::AnswersOnceItsWorkEnds(uint16_t code) { return EndsBurstCode(code); }

// Picks how long an outstanding frame may stay unanswered. A frame that is answered once its work
// ends gets kBodyAnswerMs whatever the silence; another frame gets that bound too until the body
// has been silent for more than kQueueAbandonMs, and then the bound drops to kQueueAbandonMs.
qint64 linkbounds::QueueBoundMs(uint16_t code, qint64 silentMs) {
  if (AnswersOnceItsWorkEnds(code)) return kBodyAnswerMs;
  // Silence counts only while nothing else shows the body alive.
  return silentMs > kQueueAbandonMs ? kQueueAbandonMs : kBodyAnswerMs;
}

WidgetMicroscopeBase::WidgetMicroscopeBase() : QWidget(nullptr) {
  // The object is a QWidget for its place in Qt; this attribute keeps it off the screen even if it
  // is shown.
  setAttribute(Qt::WA_DontShowOnScreen);
  m_timerWaitStatus.setInterval(kStatusWaitMs);
  m_timerWaitStatus.setSingleShot(true);
  connect(&m_timerWaitStatus, &QTimer::timeout, this, &WidgetMicroscopeBase::cancelWaitStatus);
  m_timerResumeSend.setSingleShot(true);
  // The queued connection lets ResumeSend run from the event loop and not from inside the timer's
  // signal.
  connect(&m_timerResumeSend, &QTimer::timeout, this, &WidgetMicroscopeBase::ResumeSend, Qt::QueuedConnection);
  m_timerChangeSettings.setSingleShot(true);
  // The interval is read from the settings once, here; a later change of statusFlagReaction does
  // not reach this timer through this code.
  m_timerChangeSettings.setInterval(CurrentLinkSettings().statusFlagReaction);
  connect(&m_timerChangeSettings, &QTimer::timeout, this, &WidgetMicroscopeBase::RequestChangeSettings);
  m_timerSequence.setSingleShot(true);
  m_timerSequence.setInterval(kSequenceTimeoutMs);
  connect(&m_timerSequence, &QTimer::timeout, this, &WidgetMicroscopeBase::SequenceTimedOut);
  m_timerPagesAwaited.setSingleShot(true);
  m_timerPagesAwaited.setInterval(kPagesAwaitedMs);
  connect(&m_timerPagesAwaited, &QTimer::timeout, this, &WidgetMicroscopeBase::PagesAwaitedTimedOut);
  // Not single shot, unlike the timers above: it ticks until CheckWatchedQueue finds no waiting
  // watch and stops it.
  m_timerWatch.setInterval(kWatchCheckMs);
  connect(&m_timerWatch, &QTimer::timeout, this, &WidgetMicroscopeBase::CheckWatchedQueue);
  m_elapsedQueue.start();
  m_elapsedAnswer.start();
  m_elapsedHeard.start();
}

WidgetMicroscopeBase::~WidgetMicroscopeBase() = default;

// Replaces the time source of the elapsed timers. They are started again because a start time
// taken from the old clock means nothing on the new one. The pointer is kept, so the clock has to
// outlive its use here.
void WidgetMicroscopeBase::SetClock(const LinkClock* clock) {
  m_clock = clock;
  m_elapsedQueue.SetClock(clock);
  m_elapsedAnswer.SetClock(clock);
  m_elapsedHeard.SetClock(clock);
  m_elapsedQueue.start();
  m_elapsedAnswer.start();
  m_elapsedHeard.start();
}

// ---- logging ----

void WidgetMicroscopeBase::RedactFrame(const uint8_t* frame, int length, uint8_t* out) {
  // Copies a frame for the log with password text masked; out needs room for length bytes. A null
  // pointer or a length of zero or less leaves out untouched, and a frame too short to hold
  // arguments is copied as it is.
  if (!frame || !out || length <= 0) return;
  std::memcpy(out, frame, size_t(length));
  if (length < qmc::kOffArgs) return;
  const uint16_t code = CodeOf(frame);
  // Register records are looked for in these two codes alone. In the loop below, at + 10 covers
  // number and text but not the kind byte, so a record cut off just before its kind is still
  // masked.
  if (code != 0x1000 && code != 0x1800) return;
  // Register records of 11 bytes: number (16 bits), text (8), kind (1).
  for (int at = qmc::kOffArgs; at + 10 <= length && at + 10 <= qmc::kOffArgs + qmc::kArgAreaSize; at += 11)
    if (qmc::GetBE16(frame + at) == kRegPassword) std::memset(out + at + 2, '*', 8);
}

void WidgetMicroscopeBase::LogFrame(const char* tag, const uint8_t* frame, int length, int level) {
  // Works on a local copy, so the frame to be sent or parsed keeps its password. The length is cut
  // to the size of that buffer first, or a longer frame would overrun it.
  uint8_t copy[qmc::kFrameSize] = {};
  if (length > qmc::kFrameSize) length = qmc::kFrameSize;
  RedactFrame(frame, length, copy);
  LinkLogHex(tag, copy, length, level);
}

void WidgetMicroscopeBase::Emit(const QString& text, int hideMs) { emit updateConnectProcess(text, hideMs); }

// ---- operations of the main window ----

void WidgetMicroscopeBase::LoadMetaData() { m_protocol.ReadMicDataIni(m_strMetaDataPath); }

void WidgetMicroscopeBase::Connect() {
  // A second call during a running sequence or on a connected link does nothing, so the queue and
  // sockets in use are not disturbed.
  if (m_state != ebmIdle && m_state != ebmSimulated) return;
  LinkLog(QStringLiteral("Boot connect start > %1-%2/%3").arg(m_strHost).arg(m_iCommandPort).arg(m_iStatusPort));
  m_protocol.ResetStatusCopies();
  m_state = ebmConnecting;
  m_bLinkError = false;
  m_bAddressRefused = false;
  m_strFailureReason.clear();
  // Started before ConnectSocket: if that fails at once and resets the link, DeleteSocket stops
  // this timer again. Started later without a state check, it would run on for an idle link.
  m_timerSequence.start();
  ConnectSocket();
  // ConnectSocket may already have failed and reset the link.
  if (m_state != ebmConnecting) return;
  const bool usb = CurrentLinkSettings().usbConnection;
  Emit(QStringLiteral("Start the connection sequence (") + (usb ? QStringLiteral("USB") : m_strHost) +
       QStringLiteral(")..."));
}

// Hands the text out once: the exchange leaves an empty string, so a second call returns nothing
// until a new failure is recorded.
QString WidgetMicroscopeBase::TakeFailureReason() { return std::exchange(m_strFailureReason, QString()); }

// Takes the answer of the password dialog that CommandSockReadCore opened. The sequence timer was
// stopped for the dialog; on a match the next sent frame starts it again. On a mismatch the link
// is given up with reason 4, and a new try needs a new Connect.
void WidgetMicroscopeBase::Authentication(const QString& password) {
  if (m_state != ebmAuthentication) return;
  // The body keeps at most kPasswordBytes of it: compare that much of both.
  if (SamePassword(password, m_protocol.sDedicated.sPassword)) {
    RequestDeviceConfiguration();
    return;
  }
  LinkLog(QStringLiteral("Authentication : Password does not match."));
  Emit(QStringLiteral("Password does not match."), 3000);
  GiveUp("Authentication", 4);
}

// Enters the sequence again at the configuration step, behind registration and password, so
// metadata and data are read anew on the open channels.
void WidgetMicroscopeBase::ReloadConfiguration() { RequestDeviceConfiguration(); }

// The order matters: EndQueue needs the counters to tell answered watches from lost ones, and
// ClearQueueMarks needs m_iQueued to know how many marks to clear. Both have to run before the
// counters go to zero.
void WidgetMicroscopeBase::ResetCounters(bool wasConnected) {
  EndQueue(wasConnected);
  ClearQueueMarks();
  m_iQueued = m_iSent = m_iBurstEnd = m_iAnswered = m_iRefused = 0;
  m_refusedCommands.clear();
  m_bStatusSeen = m_bAckSeen = false;
  m_statusWait = MicStatusWait{};
  m_pagesAwaited = 0;
  m_timerPagesAwaited.stop();
  m_elapsedQueue.start();
}

void WidgetMicroscopeBase::ResetConnection() {
  // Taken before the state changes, since EndQueue tells the host of lost frames only for a link
  // that was connected.
  const bool wasConnected = m_state == ebmConnected;
  // Idle comes before the watches are ended: EndQueue emits queueEnded and may call the host, and
  // a request made from there then meets TakeRequest's refusal instead of going into a queue about
  // to be cleared.
  m_state = ebmIdle;
  ResetCounters(wasConnected);
  // The body is let go: the server puts back a walk told and not ended.
  m_bEpiWalkTold = false;
  m_bCommandConnected = false;
  m_bStatusConnected = false;
  DeleteSocket();
  CreateSocket();
}

// Resets first and tells the host last, so the host finds an idle link and may call Connect from
// inside MicDisconnected. Without a host the link is reset all the same, but nothing is logged or
// reported.
void WidgetMicroscopeBase::GiveUp(const char* where, int reason) {
  ResetConnection();
  if (!m_host) return;
  LinkLog(QStringLiteral("[[DISCON]] WidgetMicroscope::") + QLatin1String(where));
  m_host->MicDisconnected(reason);
}

void WidgetMicroscopeBase::StartSimulation() {
  DeleteSocket();
  CreateSocket();
  MicProtocol& p = m_protocol;
  // With no body to ask for its version, every version flag is set. Requests are still refused in
  // this state, because TakeRequest wants ebmConnected.
  p.bHigherV110 = p.bHigherV120 = p.bHigherV121 = p.bHigherV150 = p.bHigherV180 = p.bHigherV210 = p.bHigherV220 = 1;
  m_state = ebmSimulated;
  m_bLinkError = false;
}

// Progress from 0 to 1 for the display. The two queue steps share out their range by answered
// frames: 20 of 40 metadata answers give 0.04 + 0.45 * 0.5 = 0.265, and 30 of 40 data answers give
// 0.5 + 0.5 * 0.75 = 0.875. An empty queue counts as share 0, which avoids dividing by zero.
double WidgetMicroscopeBase::GetConnectProgress() const {
  const double share = m_iQueued > 0 ? double(m_iAnswered) / double(m_iQueued) : 0.0;
  switch (m_state) {
    case ebmRegistrationConfirmation: return 0.02;
    case ebmAuthentication: return 0.03;
    case ebmWaitAccessoryMask: return 0.04;
    case ebmWaitMetaData: return 0.04 + 0.45 * share;
    case ebmWaitDataState: return 0.49;
    case ebmWaitDataResponse: return 0.5 + 0.5 * share;
    case ebmConnected: return 1.0;
    default: return 0.0;
  }
}

// Returns the link's own record, not a copy, so changes by the caller change the link's state.
// Clearing the update masks marks pending changes as taken: QueueCompleted and DeliverUpdates will
// not announce them again.
QmcDedicated& WidgetMicroscopeBase::GetDedicated() {
  m_protocol.sDedicatedUpdate.uiDedicatedUsageMask = 0;
  m_protocol.sDedicatedUpdate.uiDedicatedUsageMask2 = 0;
  // The kinds of the four stored positions are taken from the global record and overwrite those
  // held by the protocol.
  for (int i = 0; i < 4; ++i) m_protocol.sDedicated.sStoredPos[i].iPosKind = g_sDedicated.sStoredPos[i].iPosKind;
  return m_protocol.sDedicated;
}

// True while frames are outstanding and the body is within its bound. Past the bound it turns
// false although frames are still unanswered, which is what lets ResetQueueIfDone throw an
// abandoned queue away.
bool WidgetMicroscopeBase::IsBusy() const {
  return FramesAnswered() < m_iQueued && m_elapsedQueue.elapsed() <= QueueBoundMs();
}

// Narrower than IsBusy: a queue whose unanswered frames are all marked as reads does not count as
// work of the body.
bool WidgetMicroscopeBase::AtWork() const {
  if (!IsBusy()) return false;
  for (int i = std::max(FramesAnswered(), 0); i < std::min<int32_t>(m_iQueued, kQueueSlots); ++i)
    if (!m_readFrames[i]) return true;
  return false;
}

// Callers pass the queue length from before they appended, so the frames of their own request are
// marked and earlier ones keep their mark.
void WidgetMicroscopeBase::MarkReads(int first) {
  for (int i = std::max(first, 0); i < std::min<int32_t>(m_iQueued, kQueueSlots); ++i) m_readFrames[i] = true;
}

// The frame being waited for sits at the index of the answered count, since answers come in queue
// order. With nothing outstanding the code is 0, which ends no burst, so the silence rule decides.
qint64 WidgetMicroscopeBase::QueueBoundMs() const {
  const int waitingOn = FramesAnswered();
  const uint16_t code = waitingOn >= 0 && waitingOn < m_iQueued && waitingOn < kQueueSlots ? CodeOf(m_frames[waitingOn]) : 0;
  return linkbounds::QueueBoundMs(code, m_elapsedHeard.elapsed());
}

void WidgetMicroscopeBase::NoteAnswerCame() {
  m_elapsedQueue.start();
  m_elapsedAnswer.start();
  m_elapsedHeard.start();
}

// ---- watches on the queue ----

int WidgetMicroscopeBase::WatchQueue(bool waits) {
  // A watch covers everything queued up to now, not just the newest request: with 12 frames queued
  // and 7 answered it ends when the count reaches 12. It may be settled at once, and then EndOf
  // has the result without a signal.
  QueueWatch w;
  w.id = ++m_lastWatch;
  w.upTo = m_iQueued;
  w.waits = waits;
  // A refusal for want of a connection is stale once the link is connected, so it is passed over
  // then; a refusal by the lock stands. This is why a watch should be taken right after its
  // request.
  if (m_lastRequestRefused && (*m_lastRequestRefused != NotSentBecause::kNotConnected || m_state != ebmConnected))
    w.end = SendEnd::NotSent(*m_lastRequestRefused);
  else if (m_state != ebmConnected) w.end = SendEnd::Lost();
  else if (FramesAnswered() >= w.upTo) w.end = m_iRefused > 0 ? SendEnd::Refused() : SendEnd::Answered();
  m_watches.append(w);
  // The timer is needed only while somebody waits, because it is what notices a body that has gone
  // quiet without any new request.
  if (!w.end && waits && !m_timerWatch.isActive()) m_timerWatch.start();
  return w.id;
}

// Records a refusal decided outside TakeRequest, so that the next WatchQueue reports it as not
// sent.
void WidgetMicroscopeBase::NoteNotSent(NotSentBecause why) { m_lastRequestRefused = why; }

bool WidgetMicroscopeBase::AWatchWaits() const {
  return std::any_of(m_watches.cbegin(), m_watches.cend(),
                     [](const QueueWatch& w) { return w.waits && !w.end.has_value(); });
}

// An empty result means the watch is still open. An unknown or removed id gives Lost, so a caller
// that polls it does not wait for ever.
std::optional<SendEnd> WidgetMicroscopeBase::EndOf(int watch) const {
  for (const QueueWatch& w : m_watches)
    if (w.id == watch) return w.end;
  return SendEnd::Lost();
}

// Emits nothing and leaves the watch timer alone; the next tick of CheckWatchedQueue stops it if
// no other watch waits.
void WidgetMicroscopeBase::Unwatch(int watch) {
  m_watches.removeIf([watch](const QueueWatch& w) { return w.id == watch; });
}

void WidgetMicroscopeBase::SettleWatches() {
  bool ended = false;
  for (QueueWatch& w : m_watches)
    if (!w.end && FramesAnswered() >= w.upTo) {
      // A refusal anywhere before the watch's end is counted against it.
      w.end = m_iRefused > 0 ? SendEnd::Refused() : SendEnd::Answered();
      ended = true;
    }
  // One signal for the whole pass, and after the loop: a slot that calls Unwatch or WatchQueue
  // changes m_watches, which would break an iteration still running.
  if (ended) emit queueEnded();
}

// Closes the watches before the queue is thrown away. Those whose frames are all in get their true
// result first; what is left open after that is lost.
void WidgetMicroscopeBase::EndQueue(bool wasConnected) {
  SettleWatches();
  bool ended = false;
  for (QueueWatch& w : m_watches)
    if (!w.end) {
      w.end = SendEnd::Lost();
      ended = true;
    }
  if (ended) emit queueEnded();
  // Told separately from the watches, so the host hears of unanswered frames nobody was watching.
  if (wasConnected && FramesAnswered() < m_iQueued && m_host) m_host->MicQueueLost();
}

void WidgetMicroscopeBase::CheckWatchedQueue() {
  if (!AWatchWaits()) {
    m_timerWatch.stop();
    return;
  }
  // Nothing is given up while the sequence runs, which has its own timeout, nor while nothing is
  // outstanding or the bound still holds.
  if (m_state != ebmConnected || FramesAnswered() >= m_iQueued || m_elapsedQueue.elapsed() <= QueueBoundMs()) return;
  GiveUpOnSilence();
}

void WidgetMicroscopeBase::GiveUpOnSilence() {
  // Checked again because ResetQueueIfDone calls this through the event loop: the link may have
  // been reset before the call is run.
  if (m_state != ebmConnected) return;
  // What was sent is waited for and the body neither answers it within its
  // bound nor shows itself alive: it is lost, as a body whose server ended is.
  const int waitingOn = FramesAnswered();
  const QString frame = waitingOn < m_iQueued && waitingOn < kQueueSlots ? CodeText(CodeOf(m_frames[waitingOn])) : QString();
  LinkLog(QStringLiteral("The microscope has not answered for %1 s (%2 of %3 frames are answered; the next is %4) and "
                         "was last heard of %5 s ago: it is taken as lost.")
              .arg(m_elapsedQueue.elapsed() / 1000)
              .arg(FramesAnswered())
              .arg(m_iQueued)
              .arg(frame.isEmpty() ? QStringLiteral("none") : frame)
              .arg(m_elapsedHeard.elapsed() / 1000));
  // Stopped here because DeleteSocket, which GiveUp reaches, does not stop this timer.
  m_timerWatch.stop();
  GiveUp("GiveUpOnSilence", 5);
}

// ---- virtual operations: what the base does ----

bool WidgetMicroscopeBase::ConnectAndGetSystemName(const QString&, QString&) { return false; }
// The base has no transport. These answers make callers take the path for a link that cannot do
// the operation.
bool WidgetMicroscopeBase::ConnectAndGetMacAddress(const QString&, QString&, int) { return false; }
bool WidgetMicroscopeBase::ConnectAndGetCameraAddress(QString&) { return false; }
void WidgetMicroscopeBase::PauseStatusSocket() {}
void WidgetMicroscopeBase::ResumeStatusSocket() {}
void WidgetMicroscopeBase::CreateSocket() {}

// Stops the timers that act on an open link, so none fires into a link being reset. A derived link
// that overrides this still needs them stopped. m_timerWatch is left out, as CheckWatchedQueue
// ends it by itself.
void WidgetMicroscopeBase::DeleteSocket() {
  m_timerLive.stop();
  m_timerHeartBeat.stop();
  m_timerWaitStatus.stop();
  m_timerResumeSend.stop();
  m_timerChangeSettings.stop();
  m_timerSequence.stop();
  m_timerPagesAwaited.stop();
}

void WidgetMicroscopeBase::ConnectSocket() {}
// The callers rely on this convention: 0 means sent, a negative value means failed with the reset
// left to the caller, and a positive value means the link has already reset itself and reported.
int WidgetMicroscopeBase::Send(const uint8_t*, int) { return 0; }
// False makes RequestData read the epi LED channels by a walk, selecting them in turn.
bool WidgetMicroscopeBase::TakeEpiLedChannels() { return false; }
bool WidgetMicroscopeBase::SendAndAwaitAnswer(const uint8_t*, int) { return false; }
// A negative value means nobody was told, so m_bEpiWalkTold stays false and no end has to be told
// either.
int WidgetMicroscopeBase::TellEpiLedWalk(bool) { return -1; }

void WidgetMicroscopeBase::ConnectionCompleted() {
  // Connected comes before MicConnected, so the host may send requests from inside that call.
  m_state = ebmConnected;
  m_timerSequence.stop();
  const uint8_t* p3 = m_protocol.StatusPage[2];
  // With a nosepiece of this kind the field is taken out of the usage mask, so later queries built
  // from the mask do not ask for it.
  if (IsCollarNosepieceUnit(p3[ka7::status::page3::Nosepiece], p3[ka7::status::page3::Nosepiece + 1]))
    m_protocol.sDedicated.uiDedicatedUsageMask &= ~QMC_DEDICATED_MASK_1200;
  if (m_host) m_host->MicConnected();
  Emit(QStringLiteral("Connection sequence has been completed."), 100);
}

// The two channels may open in either order; whichever comes second starts the registration, here
// or in StatusSockConnected.
void WidgetMicroscopeBase::CommandSockConnected() {
  LinkLog(QStringLiteral("CommandSock: connected."));
  m_bCommandConnected = true;
  Emit(QStringLiteral("Connected to the command socket."));
  if (m_bCommandConnected && m_bStatusConnected) CheckRegistration();
}

// The reason depends on m_state and is worked out as an argument, before GiveUp sets the state to
// idle.
void WidgetMicroscopeBase::CommandSockDisconnected() {
  LinkLog(QStringLiteral("CommandSock: disconnected."));
  // A closed channel ends the connection; a new one may start at once. Closed
  // under a connected link, the body is lost and said so.
  GiveUp("CommandSockDisconnected", m_state == ebmConnected ? MicLinkHost::kBodyLost : 0);
}

void WidgetMicroscopeBase::CommandSockError() {}
void WidgetMicroscopeBase::CommandSockRead() {}

void WidgetMicroscopeBase::StatusSockConnected() {
  LinkLog(QStringLiteral("StatusSock: connected."));
  m_bStatusConnected = true;
  Emit(QStringLiteral("Connected to the status socket."));
  if (m_bCommandConnected && m_bStatusConnected) CheckRegistration();
}

// Unlike the command channel, losing this one does not end the connection: only the flag is
// cleared.
void WidgetMicroscopeBase::StatusSockDisconnected() {
  LinkLog(QStringLiteral("StatusSock: disconnected."));
  m_bStatusConnected = false;
}

void WidgetMicroscopeBase::StatusSockError() {}
void WidgetMicroscopeBase::StatusSockRead() {}

// ---- the connection sequence ----

void WidgetMicroscopeBase::SendSequenceFrame(int32_t nextState) {
  // The single frames of the sequence sit in slot 0 and are not counted in m_iQueued. The state
  // moves on only after a successful send, and the timer then gives the new step its full time.
  const int r = Send(m_frames[0], kWire);
  if (r == 0) {
    m_state = nextState;
    m_timerSequence.start();
  } else if (r < 0) {
    GiveUp("SendSequenceFrame", 5);
  }
  // r == 1: the derived link has reset itself and reported.
}

// In the assist camera mode registration and password are skipped and the sequence starts at the
// device configuration.
void WidgetMicroscopeBase::CheckRegistration() {
  if (LinkExecType() == kExecAssistCameraMode) {
    RequestDeviceConfiguration();
    return;
  }
  Emit(QStringLiteral("Check the registration..."));
  ResetQueueIfDone();
  if (m_protocol.MakeRegistrationQuery({m_frames[0], kQueueSlots}) == 1) SendSequenceFrame(ebmRegistrationConfirmation);
}

void WidgetMicroscopeBase::RequestDeviceConfiguration() {
  Emit(QStringLiteral("Gets the device configuration..."));
  if (m_state == ebmConnected && IsBusy()) {
    // A connected body read again while frames are still out (the link's own
    // reads behind a refused send): the sequence counts its own frames from
    // the first slot, so the old queue ends here. The answers still to come
    // match none of the sequence's frames and are dropped.
    LinkLog(QStringLiteral("The microscope is read again: %1 of %2 frames of the queue are not waited for.")
                .arg(m_iQueued - FramesAnswered())
                .arg(m_iQueued));
    ResetQueue();
  } else {
    ResetQueueIfDone();
  }
  // The step is complete when both the answer on the command channel and the page on the status
  // channel are in, in either order. A flag left from an earlier step would complete this one too
  // soon.
  m_bStatusSeen = m_bAckSeen = false;
  if (m_protocol.MakeDeviceConfigurationRequest({m_frames[0], kQueueSlots}) == 1) SendSequenceFrame(ebmWaitAccessoryMask);
}

// Queues the version query and the metadata queries for what the body has. If neither yields a
// frame, the sequence goes straight to the data state, since no answer would come to move it on.
int WidgetMicroscopeBase::RequestMetaData() {
  ResetQueueIfDone();
  // The length has to grow before FreeSlots is called again, or the next builder would write over
  // these frames.
  m_iQueued += m_protocol.MakeVersionQuery(FreeSlots());
  m_iQueued += m_protocol.MakeMetaDataQueries(FreeSlots());
  if (m_iQueued > 0) {
    const int r = SendMetaDataQueries();
    if (r >= 0) m_timerSequence.start();
    return r;
  }
  RequestDataState();
  return 0;
}

void WidgetMicroscopeBase::RequestDataState() {
  Emit(QStringLiteral("Gets the microscope data..."));
  // The metadata queue is done; the single frame of this step starts anew.
  ResetQueueIfDone();
  // The same pair of flags now stands for the data state's answer and page 2, so both start from
  // false again.
  m_bStatusSeen = m_bAckSeen = false;
  if (m_protocol.MakeDataStateRequest({m_frames[0], kQueueSlots}) == 1) SendSequenceFrame(ebmWaitDataState);
}

int WidgetMicroscopeBase::RequestData() {
  ResetQueueIfDone();
  // The builders return positions relative to their own first frame; this offset turns them into
  // slots of the queue.
  const int first = m_iQueued;
  int walkAt = -1;
  // Read without a walk where the link can: a walk leaves the body on another
  // channel for as long as it runs.
  const bool walk = (m_protocol.AccessoryMask & ACC_EPI_LED) && !TakeEpiLedChannels();
  m_iQueued += m_protocol.MakeDataStateQueries(FreeSlots(), &walkAt, walk);
  // The camera is switched on as part of the sequence when the global record has it at 0 and both
  // low bits of the tube base byte are set.
  if (g_sData.iCamera == 0 && (m_protocol.StatusPage[0][ka7::status::page1::Eyepiece_TubeBase] & 3) == 3)
    m_iQueued += m_protocol.MakeCameraPowerCommand(1, FreeSlots());
  // Ends the request by hand because SendData is called directly and not through Kick. With first
  // 0, the slot passed is walkAt plus the fixed offset of the walk's last selection; -1 says there
  // is none.
  EndRequest(false, walkAt >= 0 ? first + walkAt + MicProtocol::kEpiLedWalkBackAt : -1);
  m_pagesAwaited = 0;
  for (int i = first; i < m_iQueued; ++i) {
    const uint32_t page = FirstArgOf(m_frames[i]);
    // A 0200 frame asks for a status page, which comes on the other channel and may arrive after
    // the last answer. Bit 3 stands for page 3 and bit 4 for page 4, so both together give 0x18.
    if (CodeOf(m_frames[i]) == 0x0200 && (page == 3 || page == 4)) m_pagesAwaited |= uint8_t(1u << page);
  }
  Emit(QStringLiteral("Gets the microscope data..."));
  if (m_iQueued == 0) {
    // Nothing to ask: the data state alone completes the sequence.
    ConnectionCompleted();
    return 0;
  }
  const int r = SendData();
  // The timer is started again even though SendData sets no timer of its own for the sequence;
  // each later answer restarts it.
  if (r >= 0) m_timerSequence.start();
  return r;
}

// Runs when the last data answer is in. Pages already received have cleared their bits in
// HandleStatusPacket, and with none left the connection completes at once.
void WidgetMicroscopeBase::CompleteOncePagesCame() {
  if (m_pagesAwaited == 0) {
    ConnectionCompleted();
    return;
  }
  LinkLog(QStringLiteral("Connection sequence: every data answer is in; waiting for status page(s)%1%2.")
              .arg(m_pagesAwaited & (1u << 3) ? QStringLiteral(" 3") : QString())
              .arg(m_pagesAwaited & (1u << 4) ? QStringLiteral(" 4") : QString()));
  // The last answer has just restarted the sequence timer and it is still running, so this wait
  // has to be the shorter of the two; otherwise SequenceTimedOut would give the link up before the
  // fallback completes it.
  m_timerPagesAwaited.start();
}

void WidgetMicroscopeBase::PagesAwaitedTimedOut() {
  // The pages may have come, or the link may have been reset, before this call runs; then there is
  // nothing to complete.
  if (m_state != ebmWaitDataResponse || m_pagesAwaited == 0) return;
  LinkLog(QStringLiteral("Connection sequence: no status page%1%2 within %3 ms; completed with the pages stored.")
              .arg(m_pagesAwaited & (1u << 3) ? QStringLiteral(" 3") : QString())
              .arg(m_pagesAwaited & (1u << 4) ? QStringLiteral(" 4") : QString())
              .arg(m_timerPagesAwaited.interval()));
  // A missing page does not fail the connection. The bits are cleared so that nothing goes on
  // waiting for it.
  m_pagesAwaited = 0;
  ConnectionCompleted();
}

void WidgetMicroscopeBase::SequenceTimedOut() {
  // Relies on the order of the state values: from ebmConnecting to ebmWaitDataResponse the
  // sequence is running, outside it a late timeout is ignored.
  if (m_state < ebmConnecting || m_state > ebmWaitDataResponse) return;
  LinkLog(QStringLiteral("Connection sequence: no progress for %1 ms in state %2.")
              .arg(m_timerSequence.interval())
              .arg(m_state));
  Emit(QStringLiteral("The microscope does not answer."), 3000);
  // Reason 2 means the channels did not open in time, 5 that the body stopped answering later on.
  GiveUp("SequenceTimedOut", m_state == ebmConnecting ? 2 : 5);
}

// ---- answers ----

int WidgetMicroscopeBase::ResponseAckCheck(const uint8_t* answer) {
  // The result is 0 for acknowledged, 1 for refused, 2 for an answer that does not belong to the
  // loaded command, and 3 for a refusal with 0x08 and then 0x80 or 0x20 in bytes 2 and 3, which
  // the queue states count as handled. The answer, and in the queue states the sent frame, have to
  // be loaded into m_protocol first.
  int result = 1;
  const char* tag = "[NACK:A]";
  if (!m_protocol.AnswerMatchesCommand()) {
    result = 2;
    tag = "Mismatch";
  } else if (m_protocol.IsAcknowledged()) {
    result = 0;
    tag = "[ACK]";
  } else if (answer[2] == 0x08 && (answer[3] == 0x80 || answer[3] == 0x20)) {
    result = 3;
    tag = "[NACK]";
  }
  LogFrame(tag, answer, kWire, 1);
  return result;
}

int WidgetMicroscopeBase::CommandSockReadCore(const uint8_t* answer) {
  // Noted before any check, so even an answer that matches nothing renews the silence bound: it
  // still shows a body alive.
  NoteAnswerCame();
  if (!answer || m_state < ebmRegistrationConfirmation || m_state > ebmConnected) return 0;
  m_protocol.LoadAnswerFrame(answer);

  // Only logs and returns -1. Unlike the metadata and data states below, it leaves the reset of
  // the link to the caller.
  auto refusedInSequence = [&](const char* text) {
    LinkLog(QLatin1String(text));
    return -1;
  };
  // The queued frame an answer of states 5 and 7 belongs to; none when more
  // answers arrive than frames went out.
  auto loadQueued = [&](int index) {
    // Answers carry no slot number here: the next one belongs to the frame at the answered count.
    // Without the test against m_iSent, a surplus answer would be compared with a frame that has
    // not gone out.
    if (index >= m_iSent || index >= m_iQueued) {
      LogFrame("Mismatch", answer, kWire, 1);
      return false;
    }
    m_protocol.LoadSendFrame(m_frames[index]);
    return true;
  };

  switch (m_state) {
    case ebmRegistrationConfirmation: {
      const int c = ResponseAckCheck(answer);
      if (c == 1) return refusedInSequence("ebmRegistrationConfirmation : NACK");
      if (c != 0) return 0;
      m_protocol.ParseResponse();
      // Whether a password is asked is the body's answer alone: a MAC address
      // in the settings file, which anyone can edit, skips nothing.
      Emit(QStringLiteral("Check the password..."));
      ResetQueueIfDone();
      if (m_protocol.MakeAuthenticationQuery({m_frames[0], kQueueSlots}) == 1) SendSequenceFrame(ebmAuthentication);
      return 0;
    }
    case ebmAuthentication: {
      const int c = ResponseAckCheck(answer);
      if (c == 1) return refusedInSequence("ebmAuthentication : NACK");
      if (c != 0) return 0;
      m_protocol.ParseResponse();
      // Without a password the sequence goes on by itself; otherwise it rests until Authentication
      // is called.
      if (m_protocol.sDedicated.sPassword.isEmpty()) {
        RequestDeviceConfiguration();
      } else {
        // The user may take their time over the dialog.
        m_timerSequence.stop();
        if (m_host) m_host->ShowPasswordDialog();
      }
      return 0;
    }
    case ebmWaitAccessoryMask:
    case ebmWaitDataState: {
      const bool accessory = m_state == ebmWaitAccessoryMask;
      const int c = ResponseAckCheck(answer);
      if (c == 1) return refusedInSequence(accessory ? "ebmWaitAccessoryMask : NACK" : "ebmWaitDataState : NACK");
      if (c != 0) return 0;
      m_bAckSeen = true;
      m_timerSequence.start();
      // The answer alone is not enough. If the page is still to come, HandleStatusPacket makes the
      // next request when it arrives.
      if (!m_bStatusSeen) return 0;
      return accessory ? RequestMetaData() : RequestData();
    }
    case ebmWaitMetaData: {
      if (!loadQueued(m_iAnswered)) return 0;
      const int c = ResponseAckCheck(answer);
      if (c == 1) {
        LinkLog(QStringLiteral("ebmWaitMeta : NACK"));
        Emit(QStringLiteral("An error has occurred in metadata acquisition."), 3000);
        GiveUp("CommandSockReadCore (ebmWaitMetaData)", 3);
        return -1;
      }
      if (c != 0) return 0;
      m_protocol.ParseResponse();
      ++m_iAnswered;
      m_timerSequence.start();
      // Tested before the burst end, which may lie past the queue: with 25 queries in bursts of
      // ten the ends are 10, 20 and 30, and the answer that counts is the 25th.
      if (m_iAnswered == m_iQueued) {
        Emit(QStringLiteral("Acquired microscope metadata."));
        RequestDataState();
        return 0;
      }
      Emit(QStringLiteral("Receive metadata [%1/%2].").arg(m_iAnswered).arg(m_iQueued));
      if (m_iAnswered == m_iBurstEnd) return SendMetaDataQueries();
      return 0;
    }
    case ebmWaitDataResponse: {
      if (!loadQueued(m_iAnswered)) return 0;
      const int c = ResponseAckCheck(answer);
      if (c == 1) {
        LinkLog(QStringLiteral("ebmWaitDataResponse : NACK"));
        Emit(QStringLiteral("An error has occurred in data acquisition."), 3000);
        GiveUp("CommandSockReadCore (ebmWaitDataResponse)", 3);
        return -1;
      }
      if (c == 2) return 0;
      // Result 3 moves the queue on with nothing parsed, so one refused item of this kind does not
      // stop the connection.
      if (c == 0) m_protocol.ParseResponse();
      ++m_iAnswered;
      m_timerSequence.start();
      if (m_iAnswered == m_iQueued) {
        Emit(QStringLiteral("Acquired microscope data."));
        // The last answer ends a status wait as well, since no frame is left for it to hold back.
        m_statusWait.bActive = false;
        m_timerWaitStatus.stop();
        LinkLog(QStringLiteral("ebmWaitDataResponse : ACK"));
        CompleteOncePagesCame();
        return 0;
      }
      Emit(QStringLiteral("Receive data [%1/%2].").arg(m_iAnswered).arg(m_iQueued));
      // During a status wait the next burst is sent by CheckStatusWait or cancelWaitStatus
      // instead.
      if (!m_statusWait.bActive && m_iAnswered == m_iBurstEnd) return SendData();
      return 0;
    }
    case ebmConnected: return ConnectedAnswer(answer);
    default: return 0;
  }
}

int WidgetMicroscopeBase::ConnectedAnswer(const uint8_t* answer) {
  // The slot of the oldest unanswered frame. The method returns 2 for an answer that fits nothing,
  // 9 while more is to come, 0 once the queue is done, and otherwise what SendData returned.
  const int index = FramesAnswered();
  if (index >= m_iSent || index >= m_iQueued) {
    // Nothing of ours is outstanding: an answer to nothing.
    LogFrame("Mismatch", answer, kWire, 1);
    return 2;
  }
  m_protocol.LoadSendFrame(m_frames[index]);
  const int c = ResponseAckCheck(answer);
  // A mismatch uses up no frame: the counters stay, and the slot goes on waiting for its own
  // answer.
  if (c == 2) return 2;
  const bool delayed = IsDelayedClassCode(CodeOf(m_frames[index]));
  if (c == 0 || c == 3) {
    ++m_iAnswered;
    m_protocol.ParseResponse();
  } else {
    // A refusal does not stop the queue. It is counted, and the command is kept with its first
    // argument for whoever asks what was refused.
    ++m_iRefused;
    m_refusedCommands.append({CodeOf(m_frames[index]), int32_t(qmc::GetBE32(m_frames[index] + qmc::kOffArgs))});
  }
  SettleWatches();

  const int T = FramesAnswered();
  // Two delayed commands in a row get a pause between them. The first one ended its burst, so the
  // second has not gone out yet, and ResumeSend sends it when the timer fires.
  if (delayed && T < m_iQueued && IsDelayedClassCode(CodeOf(m_frames[T]))) {
    LinkLog(QStringLiteral("### multi 23F4/23F8/400* detect!"), 2);
    const uint16_t next = CodeOf(m_frames[T]);
    const LinkSettings s = CurrentLinkSettings();
    const bool model0 = g_iBodyModel == 0;
    // 100 ms is used for the 40xx codes; 23F8 and 23F4 take theirs from the settings, according to
    // the body model.
    int interval = 100;
    if (next == 0x23F8) interval = model0 ? s.intensiIntervalKa7E : s.intensiIntervalKa7A;
    else if (next == 0x23F4) interval = model0 ? s.epiLedIntervalKa7E : s.epiLedIntervalKa7A;
    m_timerResumeSend.setInterval(interval);
    m_timerResumeSend.start();
    return 9;
  }
  // The next burst waits until this one is answered and no status wait is open. The queue's end is
  // tested too, because it may come before or after the burst end once frames have been appended.
  if (m_statusWait.bActive || (T != m_iQueued && T != m_iBurstEnd)) return 9;
  const int r = SendData();
  // Zero means nothing was left to send, so the queue is complete; any other value is passed on,
  // with 1 for a new burst.
  if (r != 0) return r;
  QueueCompleted(answer, kWire);
  return 0;
}

// Reports a finished queue: first the records that changed, then the overall result, so the host
// has the new values when MicSendResponse arrives. Called from ResumeSend, answer is null and
// length 0.
void WidgetMicroscopeBase::QueueCompleted(const uint8_t* answer, int length) {
  MicProtocol& p = m_protocol;
  if (p.sMetaDataUpdate.uiMetaDataUsageMask != 0) {
    // The copy would overwrite the mask of what changed, so it is saved and put back: the host
    // gets the complete metadata together with the mask of the changed fields.
    const uint64_t mask = p.sMetaDataUpdate.uiMetaDataUsageMask;
    p.sMetaDataUpdate = p.sMetaData;
    p.sMetaDataUpdate.uiMetaDataUsageMask = mask;
    if (m_host) m_host->MicGetMetaData();
    InitQmcMetaData(p.sMetaDataUpdate);
  }
  if (p.sDataUpdate.uiDataUsageMask != 0) {
    if (m_host) m_host->MicGetData();
    p.sDataUpdate.uiDataUsageMask = 0;
  }
  if (p.sDedicatedUpdate.uiDedicatedUsageMask != 0 || p.sDedicatedUpdate.uiDedicatedUsageMask2 != 0) {
    if (m_host) m_host->MicGetDedicated();
    p.sDedicatedUpdate.uiDedicatedUsageMask = p.sDedicatedUpdate.uiDedicatedUsageMask2 = 0;
  }
  if (p.bModeUpdated) {
    if (m_host) m_host->MicGetMode();
    p.bModeUpdated = 0;
  }
  // A single refused frame makes the whole queue count as refused.
  const bool ack = m_iRefused == 0;
  LinkLog(ack ? QStringLiteral("Connected:ResponseAckCheck : ACK") : QStringLiteral("Connected:ResponseAckCheck : NACK"));
  if (m_host) m_host->MicSendResponse(ack, answer, length);
  // Picks up what the body flagged as changed while the queue ran. This does not go round for
  // ever: with nothing to ask again, RequestChangeSettings queues no frame and no completion
  // follows.
  RestartChangeSettingsTimer();
}

// ---- status pages ----

void WidgetMicroscopeBase::HandleStatusPacket(const uint8_t* page) {
  if (!page) return;
  // A body that sends status pages is alive, at work or idle.
  NoteBodyHeard();
  MicProtocol& p = m_protocol;
  const int kind = page[ka7::status::kKind];
  // Data pages are taken only after the data state step; earlier ones are dropped. The value is
  // fixed here, while the state may change further down.
  const bool late = m_state == ebmWaitDataResponse || m_state == ebmConnected;
  int r = 0;
  switch (kind) {
    case ka7::status::kKindPage1:
      if (m_state == ebmWaitAccessoryMask) {
        Emit(QStringLiteral("Acquired the device configuration."));
        p.ParseDeviceConfiguration(page);
        m_bStatusSeen = true;
        m_timerSequence.start();
        // If the answer is not in yet, CommandSockReadCore makes this request when it comes.
        if (m_bAckSeen) r = RequestMetaData();
      } else if (m_state == ebmConnected) {
        // With frames still unsent the timer is left alone, because QueueCompleted starts it once
        // they are done.
        if (p.ParseChangeFlags(page) && m_iSent >= m_iQueued) RestartChangeSettingsTimer();
        if (p.ParseDeviceConfiguration(page) && m_host) m_host->MicGetAccessoryMask();
      }
      break;
    case ka7::status::kKindPage2:
      if (m_state == ebmWaitDataState) {
        p.ParseState(page);
        Emit(QStringLiteral("Acquired microscope data."));
        m_bStatusSeen = true;
        m_timerSequence.start();
        if (m_bAckSeen) r = RequestData();
      } else if (late) {
        p.ParseState(page);
        // Before the wait: a page that ends the walk's last wait decides where it leaves the body.
        FollowEpiLedWalk(page);
        CheckStatusWait(page);
      }
      break;
    case ka7::status::kKindPage3:
    case ka7::status::kKindPage4:
      if (late) {
        const bool changed = kind == ka7::status::kKindPage3 ? p.ParseStatusPage3(page) : p.ParseStatusPage4(page);
        if (changed && m_iSent >= m_iQueued) RestartChangeSettingsTimer();
        // The shifted kind has to give the bit number that RequestData set for the page, or the
        // sequence would wait for a page it already has.
        if (m_state == ebmWaitDataResponse) m_pagesAwaited &= uint8_t(~(1u << (kind >> 4)));
      }
      break;
    default:
      LinkLog(QStringLiteral("StatusSock: a packet of kind %1 is not a status page; ignored.")
                  .arg(kind, 2, 16, QLatin1Char('0')),
              2);
      return;
  }
  // An idle state means the failed send has already reset the link; a second GiveUp would report
  // the loss twice.
  if (r < 0 && m_state != ebmIdle) {
    GiveUp("HandleStatusPacket", 3);
    return;
  }
  // Asked again about the state, since the calls above may have reset the link in the meantime.
  if (kind != ka7::status::kKindPage1 && late && m_state == ebmConnected) DeliverUpdates();
  // The last page the sequence waited for: what it brought is in the records
  // the host takes as the connection completes.
  if (m_state == ebmWaitDataResponse && m_timerPagesAwaited.isActive() && m_pagesAwaited == 0) {
    // The running timer shows that CompleteOncePagesCame has found the answers complete. A page
    // that comes before the last answer only clears its bit here.
    m_timerPagesAwaited.stop();
    ConnectionCompleted();
  }
}

// Passes on what a status page changed without waiting for a queue to finish. The masks are
// cleared after the host's call, so the same change is not announced again by QueueCompleted.
void WidgetMicroscopeBase::DeliverUpdates() {
  MicProtocol& p = m_protocol;
  if (p.sDataUpdate.uiDataUsageMask != 0) {
    if (m_host) m_host->MicGetData();
    InitQmcData(p.sDataUpdate);
  }
  if (p.sDedicatedUpdate.uiDedicatedUsageMask != 0 || p.sDedicatedUpdate.uiDedicatedUsageMask2 != 0) {
    if (m_host) m_host->MicGetDedicated();
    p.sDedicatedUpdate.uiDedicatedUsageMask = p.sDedicatedUpdate.uiDedicatedUsageMask2 = 0;
  }
}

void WidgetMicroscopeBase::CheckStatusWait(const uint8_t* page) {
  const MicStatusWait& w = m_statusWait;
  // The byte index is checked against the page size before it is used to read the page.
  if (!w.bActive || w.usByte >= ka7::status::kPageSize) return;
  // Example for an epi LED wait with mask 7, shift 0 and channel 3 expected: a byte of 0x0B gives
  // 0x0B & 7 = 3 and ends the wait.
  if (((page[w.usByte] & w.usMask) >> w.usShift) != w.iExpected) return;
  LinkLog(QStringLiteral("### StatusSockRead: Status wait requirements."), 2);
  m_statusWait.bActive = false;
  m_timerWaitStatus.stop();
  // Answers of the burst are still out. With the wait now off, the last of them sends the next
  // burst itself.
  if (FramesAnswered() != m_iBurstEnd) return;
  LinkLog(QStringLiteral("### StatusSockRead: Next data send..."), 2);
  const int r = SendData();
  if (r < 0) {
    if (m_state != ebmIdle) GiveUp("StatusSockRead", 3);
    return;
  }
  // Nothing was left to send, so the result is reported here: ConnectedAnswer returned early while
  // the wait was open. Changed data and dedicated records follow through DeliverUpdates.
  if (r == 0 && m_state == ebmConnected) {
    const bool ack = m_iRefused == 0;
    LinkLog(ack ? QStringLiteral("Connected:ResponseAckCheck : ACK") : QStringLiteral("Connected:ResponseAckCheck : NACK"));
    if (m_host) m_host->MicSendResponse(ack, page, kWire);
  }
}

// ---- the queue ----

void WidgetMicroscopeBase::ResetQueueIfDone() {
  // A live queue is kept and the new request is appended to it. Otherwise the queue starts again
  // at slot 0.
  if (IsBusy()) return;
  // Given up while a watch waited for it: the body has stopped answering.
  // It is given up once this request has been queued on the connection.
  if (AWatchWaits() && m_state == ebmConnected)
    QMetaObject::invokeMethod(this, &WidgetMicroscopeBase::GiveUpOnSilence, Qt::QueuedConnection);
  ResetQueue();
}

void WidgetMicroscopeBase::ResetQueue() {
  // Has to come before the counters are cleared, which is where the watches read how far the queue
  // got.
  EndQueue(m_state == ebmConnected);
  ClearQueueMarks();
  m_iSent = m_iBurstEnd = m_iAnswered = m_iRefused = m_iQueued = 0;
  m_refusedCommands.clear();
  m_bStatusSeen = m_bAckSeen = false;
  m_elapsedQueue.start();
}

FrameSlots WidgetMicroscopeBase::FreeSlots() {
  // A full queue yields zero slots. The pointer then stays on the first frame, since the slot
  // behind the last does not exist.
  if (m_iQueued >= kQueueSlots) return {m_frames[0], 0};
  return {m_frames[m_iQueued], kQueueSlots - m_iQueued};
}

int WidgetMicroscopeBase::AppendText(const QString& text) {
  if (m_iQueued >= kQueueSlots) {
    LinkLog(QStringLiteral("Send queue full (%1 frames): a command is refused.").arg(kQueueSlots));
    return 0;
  }
  const int n = m_protocol.MakeTextCommandFrame(text, m_frames[m_iQueued]);
  m_iQueued += n;
  return n;
}

// Sends the next burst from m_iSent on. Returns 1 when frames went out, 0 when nothing was left,
// and a negative value on failure. A burst ends at kBurstFrames, behind a code of EndsBurstCode,
// at a status wait or at the end of the queue, and m_iBurstEnd is set to match, because the answer
// handlers send on when the count reaches it.
int WidgetMicroscopeBase::SendData() {
  TellEpiLedWalkEndedIfAnswered();
  if (m_iSent >= m_iQueued) return 0;
  // No frame goes out before a request's end has looked at it: frames queued
  // outside a request (the sequence's, a heartbeat) go whatever the lock.
  if (m_iUnmarked < m_iQueued) EndRequest(false);
  m_iBurstEnd = m_iSent + kBurstFrames;
  const int32_t first = m_iSent;
  for (;;) {
    // A request looks at the lock as it goes, not only as it was queued: one
    // that waited its turn behind the body's work may find it locked now.
    while (m_iSent < m_iQueued && m_requestMarks[m_iSent] == kRequestChecksLock && Locked()) DropLockedRequest();
    if (m_iSent >= m_iQueued) {
      // Everything left was dropped by the lock, and callers may treat the queue as done. If
      // frames did go out before the drop, the burst ends with them.
      if (m_iSent == first) return 0;
      m_iBurstEnd = m_iSent;
      break;
    }
    uint8_t* frame = m_frames[m_iSent];
    // The walk begins before its first frame is sent, while the status page still shows the
    // channel from before it.
    if (m_frameMarks[m_iSent] == kMarkEpiLedWalk) {
      BeginEpiLedWalk();
    } else if (m_frameMarks[m_iSent] == kMarkEpiLedBack || m_frameMarks[m_iSent] == kMarkEpiLedEnd) {
      // May write another channel into the frame, so it has to run before Send. The slot is
      // remembered to learn when the body has answered this selection.
      EndEpiLedWalk(frame, m_frameMarks[m_iSent] == kMarkEpiLedBack);
      m_iEpiWalkBackSlot = m_iSent;
    }
    const int r = Send(frame, kWire);
    if (r != 0) {
      LinkLog(QStringLiteral("### Error!!!! ###"), 2);
      // A link that reset itself is turned into a negative result of its own; callers then see the
      // idle state and do not give up again.
      return r < 0 ? r : kSendFailedHandled;
    }
    ++m_iSent;
    const uint16_t code = CodeOf(frame);
    // Notes the selections the walk has sent but no page has shown, one bit per channel: channel 3
    // sets 0x08. FollowEpiLedWalk uses this to tell them from another's choice.
    if (m_epiWalk.bActive && code == 0x23F4 && FirstArgOf(frame) >= 1 && FirstArgOf(frame) <= 4)
      m_epiWalk.uiUnseen |= 1u << FirstArgOf(frame);
    if (EndsBurstCode(code)) {
      m_iBurstEnd = m_iSent;
      break;
    }
    // A page 2 request right behind a channel selection is held until the page shows that channel;
    // frames behind it would otherwise meet the wrong one. The frame before is looked up in the
    // queue, not in the burst, because 23F4 has ended its own burst.
    if (code == 0x0200 && FirstArgOf(frame) == 2 && m_iSent > 1) {
      LinkLog(QStringLiteral("### SendData: Command[0200,2] detected."), 2);
      const uint8_t* before = m_frames[m_iSent - 2];
      const uint32_t channel = FirstArgOf(before);
      if (CodeOf(before) == 0x23F4 && channel >= 1 && channel <= 4) {
        LinkLog(QStringLiteral("### SendData: Status wait target Command[23F4,%1] detected.").arg(channel), 2);
        m_iBurstEnd = m_iSent;
        m_statusWait = MicStatusWait{true, ka7::status::page2::Epi_LED, 7, 0, int32_t(channel)};
        // If no page shows the channel in time, cancelWaitStatus lets the queue go on.
        m_timerWaitStatus.start();
        break;
      }
    }
    if (m_iSent == m_iBurstEnd) break;
    if (m_iSent >= m_iQueued) {
      // The burst ends with the queue: a request appended before its answers
      // are in goes out with the last of them instead of waiting for ten.
      m_iBurstEnd = m_iSent;
      break;
    }
  }
  // A connected link keeps its state; during the sequence this is what moves it to the data step.
  if (m_state != ebmConnected) m_state = ebmWaitDataResponse;
  return 1;
}

// ---- the epi LED walk ----

void WidgetMicroscopeBase::ClearQueueMarks() {
  // Clears as many marks as frames are queued, so it has to run before m_iQueued is set to zero,
  // or old marks would apply to new frames.
  if (m_iQueued > 0) {
    std::memset(m_frameMarks, 0, size_t(std::min<int32_t>(m_iQueued, kQueueSlots)));
    std::memset(m_requestMarks, 0, size_t(std::min<int32_t>(m_iQueued, kQueueSlots)));
    std::fill_n(m_readFrames, std::min<int32_t>(m_iQueued, kQueueSlots), false);
  }
  m_epiWalk = MicEpiLedWalk{};
  m_iEpiWalkBackSlot = -1;
  m_iUnmarked = 0;
}

// Looks through the frames queued since the last request and marks the first and last selection of
// a walk. The argument back is the slot of the selection that restores the found channel, or -1.
void WidgetMicroscopeBase::MarkEpiLedWalks(int back) {
  const int from = m_iUnmarked;
  m_iUnmarked = m_iQueued;
  int first = -1, last = -1;
  uint32_t channels = 0;
  for (int i = from; i < m_iQueued; ++i) {
    const uint32_t channel = FirstArgOf(m_frames[i]);
    if (CodeOf(m_frames[i]) != 0x23F4 || channel < 1 || channel > 4) continue;
    if (first < 0) first = i;
    last = i;
    // One bit per channel, so repeats do not count twice: channels 1 and 3 give 0x0A, two bits,
    // and make a walk.
    channels |= 1u << channel;
  }
  // One channel selected, however often, is a choice: the body stays on it.
  if (std::popcount(channels) < 2) return;
  if (back >= 0 && back != last)
    LinkLog(QStringLiteral("Epi LED walk in slots %1-%2: slot %3 is not its last selection; it ends on the channel asked.")
                .arg(first)
                .arg(last)
                .arg(back));
  // At least two different channels were selected, so first and last are different slots and
  // neither mark overwrites the other.
  m_frameMarks[first] = kMarkEpiLedWalk;
  m_frameMarks[last] = back == last ? kMarkEpiLedBack : kMarkEpiLedEnd;
}

void WidgetMicroscopeBase::BeginEpiLedWalk() {
  // What the body shows now, after every frame queued before the walk, is what
  // it is left on; a selection queued after the walk comes after it and stays.
  const int32_t shown = m_protocol.ShownEpiLedChannel();
  // Told before the first selection. The server knows better where another
  // host's walk is under way (its selection is what the page shows), or one
  // whose host has ended was put back a moment ago.
  const int told = TellEpiLedWalk(true);
  if (told >= 0) m_bEpiWalkTold = true;
  // A server answer of 1 to 4 wins over the page; 0 or a negative one leaves the page's channel.
  // With the server saying 3 and the page showing 1, the walk goes back to 3.
  const int32_t found = told >= 1 && told <= 4 ? told : shown;
  m_epiWalk = MicEpiLedWalk{true, found, shown, 0, found};
  LinkLog(QStringLiteral("### SendData: Epi LED walk begins on channel %1.").arg(found), 2);
}

void WidgetMicroscopeBase::TellEpiLedWalkEndedIfAnswered() {
  // A walk still sending, or whose last selection the body has not answered,
  // is not over; nor is one whose last selection never went out.
  if (!m_bEpiWalkTold || m_epiWalk.bActive || m_iEpiWalkBackSlot < 0 || FramesAnswered() <= m_iEpiWalkBackSlot)
    return;
  // Slot 7 is answered once the count is 8, hence the <= above. The flag is cleared first, so the
  // end is told once.
  m_bEpiWalkTold = false;
  TellEpiLedWalk(false);
}

// Compares each page 2 during a walk with the selections the walk itself has sent. A change that
// matches none of them is someone else's choice, and the walk will end on it.
void WidgetMicroscopeBase::FollowEpiLedWalk(const uint8_t* page) {
  MicEpiLedWalk& w = m_epiWalk;
  if (!w.bActive) return;
  const int32_t channel = page[ka7::status::page2::Epi_LED] & 7;
  // A page without a valid channel, or one that repeats the channel already seen, says nothing
  // new.
  if (channel < 1 || channel > 4 || channel == w.iShown) return;
  if (w.uiUnseen & (1u << channel)) {
    // The walk's own selection; the ones it made before have had their turn.
    w.uiUnseen &= ~((2u << channel) - 1u);
  } else {
    // Nobody but another (a host, the body's panel) selected this one since
    // the walk began: the body is left on it.
    LinkLog(QStringLiteral("Epi LED channel %1 was selected during the walk over the channels; the body is left on it.")
                .arg(channel));
    w.iLeaveOn = channel;
  }
  w.iShown = channel;
}

void WidgetMicroscopeBase::EndEpiLedWalk(uint8_t* frame, bool putBack) {
  const MicEpiLedWalk w = m_epiWalk;
  // The walk is over before the frame goes out, so SendData does not note this last selection as
  // one of the walk's.
  m_epiWalk = MicEpiLedWalk{};
  if (!w.bActive) return;
  if (!putBack) {
    // Every channel is set as asked before this selection goes out.
    LinkLog(QStringLiteral("### SendData: Epi LED walk ends on channel %1, the one asked (found %2).")
                .arg(FirstArgOf(frame))
                .arg(w.iFound),
            2);
    return;
  }
  // No channel found (no page showed one): the body stays on the one it shows.
  const int32_t back = w.iLeaveOn != 0 ? w.iLeaveOn : w.iShown;
  // Neither a found nor a shown channel is known; the frame then goes out with the channel it was
  // built with.
  if (back == 0) return;
  // The queued frame itself is changed. The answer is later checked against this same slot, and
  // PutBackEpiLedChannel reads the channel from it.
  qmc::PutBE32(frame + qmc::kOffArgs, uint32_t(back));
  LinkLog(QStringLiteral("### SendData: Epi LED walk ends; channel %1 selected again (found %2).").arg(back).arg(w.iFound), 2);
}

// For a link that ends in the middle of a walk: selects the right channel again outside the queue
// and waits up to ms for the answer. It does nothing when no walk is open and its last selection
// has been answered.
void WidgetMicroscopeBase::PutBackEpiLedChannel(int ms) {
  if (m_state != ebmWaitDataResponse && m_state != ebmConnected) return;
  TellEpiLedWalkEndedIfAnswered();
  int32_t channel = 0;
  // Mid-walk the channel is the one to leave the body on, or the one shown if none was found.
  if (m_epiWalk.bActive) {
    channel = m_epiWalk.iLeaveOn != 0 ? m_epiWalk.iLeaveOn : m_epiWalk.iShown;
  } else if (m_iEpiWalkBackSlot >= 0 && m_iEpiWalkBackSlot < m_iSent && FramesAnswered() <= m_iEpiWalkBackSlot) {
    // The last selection went out; until its answer is in, the body may not have taken it.
    channel = int32_t(FirstArgOf(m_frames[m_iEpiWalkBackSlot]));
  }
  if (channel < 1 || channel > 4) return;
  // Nothing of the queue goes out any more.
  m_timerWaitStatus.stop();
  m_timerResumeSend.stop();
  m_timerChangeSettings.stop();
  m_timerSequence.stop();
  m_timerHeartBeat.stop();
  // Forgetting the walk makes a second call find no channel and return.
  m_epiWalk = MicEpiLedWalk{};
  m_iEpiWalkBackSlot = -1;
  m_statusWait = MicStatusWait{};
  uint8_t frame[qmc::kFrameSize] = {};
  if (m_protocol.MakeTextCommandFrame(QStringLiteral("23F4,%1").arg(channel), frame) != 1) return;
  LinkLog(QStringLiteral("The link ends during a walk over the epi LED channels: channel %1 is selected again.")
              .arg(channel));
  // Unanswered, the walk stays told: the server puts the channel back once the body is let go.
  const int32_t found = channel;
  // The channel goes in by address because an override may settle on another one; the base version
  // leaves it unchanged.
  if (PutBackAndAwaitAnswer(frame, &channel, m_bEpiWalkTold, ms)) {
    m_bEpiWalkTold = false;
    if (channel != found)
      LinkLog(QStringLiteral("Epi LED channel %1 was chosen since the walk began: it is selected instead of %2.")
                  .arg(channel)
                  .arg(found));
    LinkLog(QStringLiteral("Epi LED channel %1 selected again: the body has answered.").arg(channel));
  } else {
    LinkLog(QStringLiteral("Epi LED channel %1 selected again: no answer of the body within %2 ms.")
                .arg(channel)
                .arg(ms));
  }
}

bool WidgetMicroscopeBase::PutBackAndAwaitAnswer(uint8_t* frame, int*, bool told, int ms) {
  // The end of the walk is told only after the body has answered. Without an answer the caller
  // keeps the walk as told.
  if (!SendAndAwaitAnswer(frame, ms)) return false;
  if (told) TellEpiLedWalk(false);
  return true;
}

// The simpler sender of the metadata step: plain bursts without lock, walk or status wait. The
// state is set after the burst has gone out, and it returns the same kinds of values as SendData.
int WidgetMicroscopeBase::SendMetaDataQueries() {
  if (m_iSent >= m_iQueued) return 0;
  if (m_iSent == 0) {
    Emit(QStringLiteral("Gets the microscope metadata..."));
    Emit(QStringLiteral("Receive metadata [0/%1].").arg(m_iQueued));
  }
  m_iBurstEnd = m_iSent + kBurstFrames;
  while (m_iSent < m_iBurstEnd && m_iSent < m_iQueued) {
    const int r = Send(m_frames[m_iSent], kWire);
    if (r != 0) return r < 0 ? r : kSendFailedHandled;
    ++m_iSent;
  }
  m_state = ebmWaitMetaData;
  return 1;
}

// Starting again pushes the time out, so several changes close together lead to one round of
// queries.
void WidgetMicroscopeBase::RestartChangeSettingsTimer() {
  if (m_timerChangeSettings.isActive()) m_timerChangeSettings.stop();
  m_timerChangeSettings.start();
}

void WidgetMicroscopeBase::ResumeSend() {
  // Goes on only at a burst or queue boundary. If the count has moved away from it since the timer
  // was set, other frames are under way and their last answer sends the rest.
  if (FramesAnswered() == m_iQueued || FramesAnswered() == m_iBurstEnd) {
    LinkLog(QStringLiteral("### ResumeSend..."), 2);
    const int r = SendData();
    if (r < 0 && m_state != ebmIdle) GiveUp("ResumeSend", 5);
    // What waited after the pause was all refused by a lock: the queue is done.
    else if (r == 0 && m_state == ebmConnected && FramesAnswered() >= m_iQueued && m_iQueued > 0)
      QueueCompleted(nullptr, 0);
  } else {
    LinkLog(QStringLiteral("### ResumeSend abort."), 2);
  }
}

void WidgetMicroscopeBase::cancelWaitStatus() {
  LinkLog(QStringLiteral("### cancelWaitStatus: Cancel wait status."), 2);
  m_statusWait.bActive = false;
  // The page never showed the awaited channel, so the protocol is told that this switch cannot be
  // relied on. The expected channel is still in the record, as only the active flag was cleared.
  if (m_statusWait.iExpected >= 1 && m_statusWait.iExpected <= 4) m_protocol.InvalidateEpiLedSwitch(m_statusWait.iExpected);
  m_timerWaitStatus.stop();
  // The queue goes on without the confirmation. If answers are still missing, the last of them
  // sends the next burst, now that the wait is off.
  if (FramesAnswered() == m_iBurstEnd) {
    LinkLog(QStringLiteral("### cancelWaitStatus: Next data send..."), 2);
    if (SendData() < 0 && m_state != ebmIdle) GiveUp("cancelWaitStatus", 5);
  }
}

// Reads again what the status pages flagged as changed. The requery masks collect the flags and
// are emptied once their queries are built, so a change reported later is asked for anew.
int WidgetMicroscopeBase::RequestChangeSettings() {
  if (m_state != ebmConnected) return 0;
  MicProtocol& p = m_protocol;
  ResetQueueIfDone();
  const int first = m_iQueued;
  if (p.sMetaDataRequery.uiMetaDataUsageMask & Bit(KA7_QMC_META_BIT_CHANGE_TABLE)) m_iQueued += p.MakeChangeTableQueries(FreeSlots());

  // The query builder asks for what the record's own mask names, so the mask is lent the requery
  // bits and put back. Left changed, the record would say the body has only those fields.
  const uint64_t metaMask = p.sMetaData.uiMetaDataUsageMask;
  p.sMetaData.uiMetaDataUsageMask = p.sMetaDataRequery.uiMetaDataUsageMask;
  m_iQueued += p.MakeMetaDataQueries(FreeSlots());
  p.sMetaData.uiMetaDataUsageMask = metaMask;
  p.sMetaDataRequery.uiMetaDataUsageMask = 0;

  // The same loan with both dedicated masks; they have to be restored before anything else reads
  // them.
  const uint64_t d1 = p.sDedicated.uiDedicatedUsageMask;
  const uint64_t d2 = p.sDedicated.uiDedicatedUsageMask2;
  p.sDedicated.uiDedicatedUsageMask = p.sDedicatedRequery.uiDedicatedUsageMask;
  p.sDedicated.uiDedicatedUsageMask2 = p.sDedicatedRequery.uiDedicatedUsageMask2;
  m_iQueued += p.MakeDedicatedQueries(FreeSlots());
  p.sDedicated.uiDedicatedUsageMask = d1;
  p.sDedicated.uiDedicatedUsageMask2 = d2;
  p.sDedicatedRequery.uiDedicatedUsageMask = p.sDedicatedRequery.uiDedicatedUsageMask2 = 0;

  m_iQueued += p.MakeModeQueries(p.sModeRequery, FreeSlots());
  ClearModeEntryMasks(p.sModeRequery);
  MarkReads(first);
  // Queued as reads and without the lock check, so they go out even while another host holds the
  // microscope.
  return Kick(-1, false);
}

// ---- requests ----

bool WidgetMicroscopeBase::Locked() const { return m_protocol.sDedicated.iSet0224 != 0; }

// Every request starts here. The outcome is stored as well as returned, and a success clears an
// older refusal, so a watch taken afterwards reports on this request.
bool WidgetMicroscopeBase::TakeRequest(bool checkLock) {
  if (m_state != ebmConnected) m_lastRequestRefused = NotSentBecause::kNotConnected;
  else if (checkLock && Locked()) m_lastRequestRefused = NotSentBecause::kLocked;
  else m_lastRequestRefused.reset();
  return !m_lastRequestRefused;
}

void WidgetMicroscopeBase::EndRequest(bool checksLock, int epiLedBack) {
  // Only the first frame of a request carries a mark; the zeros behind it belong to it, which is
  // how DropLockedRequest finds its end. This has to run before MarkEpiLedWalks, which moves
  // m_iUnmarked to the end of the queue.
  if (m_iUnmarked < m_iQueued && m_iUnmarked < kQueueSlots)
    m_requestMarks[m_iUnmarked] = checksLock ? kRequestChecksLock : kRequestGoesAnyway;
  MarkEpiLedWalks(epiLedBack);
}

// Takes the unsent request at m_iSent out of the queue. Example: 12 frames queued, this request in
// slots 4 to 6. Then n is 3, slots 7 to 11 move to 4 to 8, slots 9 to 11 lose their marks and
// m_iQueued becomes 9.
void WidgetMicroscopeBase::DropLockedRequest() {
  const int32_t from = m_iSent;
  int32_t end = from + 1;
  while (end < m_iQueued && m_requestMarks[end] == 0) ++end;
  const int32_t n = end - from;
  const size_t later = size_t(m_iQueued - end);
  // The ranges may overlap, hence memmove. The three mark arrays have to move with the frames, or
  // marks would end up on other commands.
  std::memmove(m_frames[from], m_frames[end], later * sizeof m_frames[0]);
  std::memmove(m_frameMarks + from, m_frameMarks + end, later);
  std::memmove(m_requestMarks + from, m_requestMarks + end, later);
  std::memmove(m_readFrames + from, m_readFrames + end, later * sizeof m_readFrames[0]);
  std::memset(m_frameMarks + m_iQueued - n, 0, size_t(n));
  std::memset(m_requestMarks + m_iQueued - n, 0, size_t(n));
  std::fill_n(m_readFrames + m_iQueued - n, n, false);
  m_iQueued -= n;
  m_iUnmarked -= n;
  LinkLog(QStringLiteral("A request of %1 frames waited its turn and finds the microscope locked by another host: it "
                         "is not sent.")
              .arg(n));
  bool ended = false;
  for (QueueWatch& w : m_watches) {
    // A watch that ends before this request is not touched by the removal.
    if (w.upTo <= from) continue;
    if (w.upTo <= end) {
      // This request's own watch: it ends as a request the lock refused.
      if (!w.end) {
        w.end = SendEnd::NotSent(NotSentBecause::kLocked);
        ended = true;
      }
      // Moved back to the request's start, in the example from 7 to 4, so it does not reach into
      // frames that moved up. A later watch at 12 goes to 9.
      w.upTo = from;
    } else {
      w.upTo -= n;
    }
  }
  if (ended) emit queueEnded();
  // The shortened watches are checked again, since the answers already in may now be enough for
  // them.
  SettleWatches();
}

// Closes the request just appended and starts sending if the queue is at rest. With frames already
// sent it returns 1 and the new ones follow when the current burst is answered.
int WidgetMicroscopeBase::Kick(int epiLedBack, bool checksLock) {
  EndRequest(checksLock, epiLedBack);
  if (m_iSent != 0) return 1;
  const int r = SendData();
  if (r < 0) {
    // An idle link has already been reset by the failed send. The caller gets 0, the same as for a
    // request that was not sent.
    if (m_state != ebmIdle) GiveUp("SendData", 5);
    return 0;
  }
  return r;
}

int WidgetMicroscopeBase::SendDataChange(const QmcData& change) {
  if (!TakeRequest()) return 0;
  ResetQueueIfDone();
  const int first = m_iQueued;
  MicProtocol::EpiLedWalkAt walk;
  m_iQueued += m_protocol.MakeDataSetCommands(change, FreeSlots(), &walk);
  // The builder's position is relative to this request: with 6 frames queued before and back at 4,
  // the slot is 10.
  return Kick(walk.back >= 0 ? first + walk.back : -1);
}

int WidgetMicroscopeBase::SendDedicated(QmcDedicated& change) {
  if (!TakeRequest()) return 0;
  ResetQueueIfDone();
  MicProtocol& p = m_protocol;
  const int built = p.MakeDedicatedSetCommands(change, FreeSlots());
  m_iQueued += built;
  if (built > 0) {
    // This narrows the caller's own record. On newer firmware only the fields of kReadBackMask are
    // read back after the set; on older firmware everything in the mask is.
    if (p.bHigherV110) change.uiDedicatedUsageMask &= kReadBackMask;
    if (change.uiDedicatedUsageMask != 0 || change.uiDedicatedUsageMask2 != 0) {
      // The record's masks are lent to the query builder and restored, as in
      // RequestChangeSettings.
      const uint64_t d1 = p.sDedicated.uiDedicatedUsageMask;
      const uint64_t d2 = p.sDedicated.uiDedicatedUsageMask2;
      p.sDedicated.uiDedicatedUsageMask = change.uiDedicatedUsageMask;
      p.sDedicated.uiDedicatedUsageMask2 = change.uiDedicatedUsageMask2;
      m_iQueued += p.MakeDedicatedQueries(FreeSlots());
      p.sDedicated.uiDedicatedUsageMask = d1;
      p.sDedicated.uiDedicatedUsageMask2 = d2;
    }
  }
  return Kick();
}

// Reads chosen fields again without setting anything. If the body has none of them, no query is
// built and the request stays empty.
int WidgetMicroscopeBase::ReadDedicatedAgain(uint64_t mask, uint64_t mask2) {
  if (!TakeRequest()) return 0;
  ResetQueueIfDone();
  MicProtocol& p = m_protocol;
  const int first = m_iQueued;
  const uint64_t d1 = p.sDedicated.uiDedicatedUsageMask;
  const uint64_t d2 = p.sDedicated.uiDedicatedUsageMask2;
  // Only what the body has.
  p.sDedicated.uiDedicatedUsageMask = d1 & mask;
  p.sDedicated.uiDedicatedUsageMask2 = d2 & mask2;
  if (p.sDedicated.uiDedicatedUsageMask != 0 || p.sDedicated.uiDedicatedUsageMask2 != 0)
    m_iQueued += p.MakeDedicatedQueries(FreeSlots());
  p.sDedicated.uiDedicatedUsageMask = d1;
  p.sDedicated.uiDedicatedUsageMask2 = d2;
  // Marked before Kick sends them, so AtWork does not take a plain read for work of the body.
  MarkReads(first);
  return Kick();
}

int WidgetMicroscopeBase::SendMetaData(QmcMetaData& change) {
  if (!TakeRequest()) return 0;
  ResetQueueIfDone();
  MicProtocol& p = m_protocol;
  const int built = p.MakeMetaDataSetCommands(change, FreeSlots());
  m_iQueued += built;
  // Older firmware is asked for the fields just set; on newer firmware no query follows the set.
  if (built > 0 && !p.bHigherV110) {
    const uint64_t mask = p.sMetaData.uiMetaDataUsageMask;
    p.sMetaData.uiMetaDataUsageMask = change.uiMetaDataUsageMask;
    m_iQueued += p.MakeMetaDataQueries(FreeSlots());
    p.sMetaData.uiMetaDataUsageMask = mask;
  }
  return Kick();
}

int WidgetMicroscopeBase::SendMode(const QmcModeData& modes) {
  if (!TakeRequest()) return 0;
  ResetQueueIfDone();
  MicProtocol& p = m_protocol;
  const int built = p.MakeModeSetCommands(modes, FreeSlots(), false);
  m_iQueued += built;
  if (built > 0 && !p.bHigherV110) m_iQueued += p.MakeModeQueries(modes, FreeSlots());
  return Kick();
}

// Queues metadata, dedicated fields and modes as one request under one mark, so a lock found later
// drops them together and not in part. Read-backs follow their own set commands, under the same
// firmware rules as the separate methods. The dedicated mask of the caller may be narrowed here
// too.
int WidgetMicroscopeBase::SendAll(QmcMetaData& meta, QmcDedicated& dedicated, const QmcModeData& modes) {
  if (!TakeRequest()) return 0;
  ResetQueueIfDone();
  MicProtocol& p = m_protocol;
  const int metaBuilt = p.MakeMetaDataSetCommands(meta, FreeSlots());
  m_iQueued += metaBuilt;
  if (metaBuilt > 0 && !p.bHigherV110) {
    const uint64_t mask = p.sMetaData.uiMetaDataUsageMask;
    p.sMetaData.uiMetaDataUsageMask = meta.uiMetaDataUsageMask;
    m_iQueued += p.MakeMetaDataQueries(FreeSlots());
    p.sMetaData.uiMetaDataUsageMask = mask;
  }
  const int dedicatedBuilt = p.MakeDedicatedSetCommands(dedicated, FreeSlots());
  m_iQueued += dedicatedBuilt;
  if (dedicatedBuilt > 0) {
    if (p.bHigherV110) dedicated.uiDedicatedUsageMask &= kReadBackMask;
    if (dedicated.uiDedicatedUsageMask != 0 || dedicated.uiDedicatedUsageMask2 != 0) {
      const uint64_t d1 = p.sDedicated.uiDedicatedUsageMask;
      const uint64_t d2 = p.sDedicated.uiDedicatedUsageMask2;
      p.sDedicated.uiDedicatedUsageMask = dedicated.uiDedicatedUsageMask;
      p.sDedicated.uiDedicatedUsageMask2 = dedicated.uiDedicatedUsageMask2;
      m_iQueued += p.MakeDedicatedQueries(FreeSlots());
      p.sDedicated.uiDedicatedUsageMask = d1;
      p.sDedicated.uiDedicatedUsageMask2 = d2;
    }
  }
  const int modeBuilt = p.MakeModeSetCommands(modes, FreeSlots(), true);
  m_iQueued += modeBuilt;
  if (modeBuilt > 0 && !p.bHigherV110) m_iQueued += p.MakeModeQueries(modes, FreeSlots());
  return Kick();
}

int WidgetMicroscopeBase::SendCommandText(const QString& text, bool checkLock) {
  if (!TakeRequest(checkLock)) return 0;
  ResetQueueIfDone();
  AppendText(text);
  // The lock choice is passed on, because a command that waits in the queue is checked a second
  // time when its turn comes.
  return Kick(-1, checkLock);
}

int WidgetMicroscopeBase::SendCommandList(const QStringList& texts) {
  if (!TakeRequest()) return 0;
  ResetQueueIfDone();
  // Once the queue is full, AppendText refuses the remaining texts, while those already appended
  // still go out.
  for (const QString& t : texts) AppendText(t);
  return Kick();
}

int WidgetMicroscopeBase::SendCameraPower(int value) {
  if (!TakeRequest()) return 0;
  MicProtocol& p = m_protocol;
  // Nothing is sent if the value is already set, the tube base bits are not both on, or the camera
  // is not in the data mask. The request still counts as accepted, so a watch taken now does not
  // report a refusal.
  if (value == g_sData.iCamera || (p.StatusPage[0][ka7::status::page1::Eyepiece_TubeBase] & 3) != 3 ||
      !(p.sData.uiDataUsageMask & Bit(KA7_DATA_BIT_CAMERA)))
    return 0;
  ResetQueueIfDone();
  m_iQueued += p.MakeCameraPowerCommand(value, FreeSlots());
  return Kick();
}

int WidgetMicroscopeBase::SendEpiLedReload() {
  // It selects each channel in turn: a body another host locks is left alone.
  if (!TakeRequest() || !(m_protocol.AccessoryMask & ACC_EPI_LED)) return 0;
  ResetQueueIfDone();
  const int first = m_iQueued;
  const int built = m_protocol.MakeEpiLedReloadCommands(FreeSlots());
  m_iQueued += built;
  // The put-back slot exists only if the whole walk fitted into the queue; a shorter one is passed
  // as having none.
  return Kick(built == MicProtocol::kEpiLedWalkFrames ? first + MicProtocol::kEpiLedWalkBackAt : -1);
}

int WidgetMicroscopeBase::SendFollowUpCommands() {
  if (m_protocol.FollowUpTexts().isEmpty()) {
    // Nothing to send is no refusal. Clearing the old one keeps a watch from reporting the fate of
    // an earlier request.
    m_lastRequestRefused.reset();
    return 0;
  }
  if (!TakeRequest()) return 0;
  ResetQueueIfDone();
  const int built = m_protocol.MakeFollowUpCommands(FreeSlots());
  if (built == 0) return 0;
  m_iQueued += built;
  return Kick();
}
