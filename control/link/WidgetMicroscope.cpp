/*
 * Runs the link to the body over two TCP sockets: command frames and their answers use one,
 * fixed-size status pages arrive on the other. ConnectSocket opens the command socket, whose
 * connected slot opens the status socket; once both stand, CheckRegistration runs. Answers pass a
 * client id check and a sequence check before CommandSockReadCore sees them. ConnectionCompleted
 * starts one timer for heartbeats and one that watches for silence. Failures go to GiveUp, and a
 * reset can replace the sockets during a slot, so the read loops recheck their pointer. One-shot
 * queries open a socket of their own but share m_protocol with the link.
 */
#include "WidgetMicroscope.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <algorithm>

#include "AddressText.h"
#include "LinkEnv.h"
#include "LinkParts.h"
#include "Settings.h"

namespace {

constexpr int kStatusPacket = ka7::status::kPageSize;
// Silence is noticed on a tick of this timer, so up to 5 s after the bound in checkMicroscopeLive
// has passed.
constexpr int kLiveCheckMs = 5000;
// Used separately for the write and for the answer of a one-shot query, and as the connect limit
// of the system name query.
constexpr int kOneShotWaitMs = 1000;
// How far ahead of the last accepted number an answer may be: far more than
// the frames that can be outstanding, far less than the whole circle.
constexpr int kSequenceWindow = qmc::kLastSequence / 2;

}  // namespace

// The sockets exist from construction on, but nothing connects until ConnectSocket. The heartbeat
// timer gets its interval in ConnectionCompleted, because that depends on the settings.
WidgetMicroscope::WidgetMicroscope() {
  CreateSocket();
  m_timerLive.setInterval(kLiveCheckMs);
  connect(&m_timerLive, &QTimer::timeout, this, &WidgetMicroscope::checkMicroscopeLive);
  connect(&m_timerHeartBeat, &QTimer::timeout, this, &WidgetMicroscope::execHeartBeat);
}

// PutBackEpiLedChannel has to come first, while the sockets still exist; after DeleteSockets both
// pointers are null.
WidgetMicroscope::~WidgetMicroscope() {
  LinkLog(QStringLiteral("WidgetMicroscope::~WidgetMicroscope  IN"));
  PutBackEpiLedChannel();
  DeleteSockets(true);
  LinkLog(QStringLiteral("WidgetMicroscope::~WidgetMicroscope  OUT"));
}

// Measures the forward distance from last to sequence on a circle of 32767 numbers. From 32767 to
// 1 the step is 1, which is taken; from 5 to 5 it is 0, a repeat; from 5 back to 3 it is 32765,
// beyond the window of 16383, so it counts as old.
bool WidgetMicroscope::IsNewerSequence(uint16_t last, uint16_t sequence) {
  if (sequence == 0 || sequence > qmc::kLastSequence) return false;
  // 0 is never a valid number, so it can stand for "nothing accepted yet": any number in range
  // then starts the count.
  if (last == 0) return true;
  const int span = qmc::kLastSequence;
  // The remainder of a negative difference is negative in C++, so the span is added and the
  // remainder taken again: 1 - 32767 gives -32766, then 1.
  const int step = ((int(sequence) - int(last)) % span + span) % span;
  return step >= 1 && step <= kSequenceWindow;
}

// Makes both sockets and wires their slots. It overwrites the pointers without looking at them, so
// it is meant for when both are null, as at construction or after DeleteSockets.
void WidgetMicroscope::CreateSocket() {
  LinkLog(QStringLiteral("WidgetMicroscope::CreateSocket  IN"));
  m_socketStatus = new QTcpSocket(this);
  m_socketCommand = new QTcpSocket(this);
  connect(m_socketStatus, &QTcpSocket::connected, this, &WidgetMicroscope::StatusSockConnected);
  connect(m_socketStatus, &QTcpSocket::disconnected, this, &WidgetMicroscope::StatusSockDisconnected);
  connect(m_socketStatus, &QTcpSocket::errorOccurred, this, &WidgetMicroscope::StatusSockError);
  connect(m_socketStatus, &QTcpSocket::readyRead, this, &WidgetMicroscope::StatusSockRead);
  connect(m_socketCommand, &QTcpSocket::connected, this, &WidgetMicroscope::CommandSockConnected);
  connect(m_socketCommand, &QTcpSocket::disconnected, this, &WidgetMicroscope::CommandSockDisconnected);
  connect(m_socketCommand, &QTcpSocket::errorOccurred, this, &WidgetMicroscope::CommandSockError);
  connect(m_socketCommand, &QTcpSocket::readyRead, this, &WidgetMicroscope::CommandSockRead);
  LinkLog(QStringLiteral("WidgetMicroscope::CreateSocket  OUT"));
}

// Works on both sockets in step, and skips one that is already null, so a second call does
// nothing.
void WidgetMicroscope::DeleteSockets(bool logSteps) {
  auto step = [&](const char* text) {
    if (logSteps) LinkLog(QLatin1String(text));
  };
  // Signals first, so that closing raises none of the slots.
  if (m_socketStatus) step("WidgetMicroscope::DeleteSocket m_socketStatus disconnect..."), m_socketStatus->disconnect();
  if (m_socketCommand) step("WidgetMicroscope::DeleteSocket m_socketCommand disconnect..."), m_socketCommand->disconnect();
  // abort closes at once and discards bytes still waiting to be written; close would try to send
  // them first.
  if (m_socketStatus) step("WidgetMicroscope::DeleteSocket m_socketStatus close..."), m_socketStatus->abort();
  if (m_socketCommand) step("WidgetMicroscope::DeleteSocket m_socketCommand close..."), m_socketCommand->abort();
  if (m_socketStatus) {
    step("WidgetMicroscope::DeleteSocket m_socketStatus delete...");
    // Deletion is deferred because a reset can be running inside a slot of this very socket. The
    // pointer is cleared at once, so the null checks elsewhere already see the socket as gone.
    m_socketStatus->deleteLater();
    m_socketStatus = nullptr;
  }
  if (m_socketCommand) {
    step("WidgetMicroscope::DeleteSocket m_socketCommand delete...");
    m_socketCommand->deleteLater();
    m_socketCommand = nullptr;
  }
}

void WidgetMicroscope::DeleteSocket() {
  LinkLog(QStringLiteral("WidgetMicroscope::DeleteSocket IN"));
  WidgetMicroscopeBase::DeleteSocket();
  DeleteSockets(true);
  LinkLog(QStringLiteral("WidgetMicroscope::DeleteSocket OUT"));
}

// Starts the command connection only and returns without waiting; the outcome arrives through
// CommandSockConnected or CommandSockError.
void WidgetMicroscope::ConnectSocket() {
  m_bCommandConnected = false;
  m_bStatusConnected = false;
  // Only an address the program's one reader takes is connected to: a socket
  // given the text itself would read "010.0.0.1" as 8.0.0.1, or look a name up.
  const AddressReading host = ReadAddress(m_strHost, AddressKinds::kIPv4OrIPv6);
  if (!host.taken()) {
    const QString why = QStringLiteral("The microscope address \"%1\" is not taken: %2.")
                            .arg(PrintableText(m_strHost), host.why);
    LinkLog(QStringLiteral("CommandSock: not connected. ") + why);
    m_bLinkError = true;
    m_bAddressRefused = true;
    Emit(why, 3000);
    GiveUp("ConnectSocket", MicLinkHost::kAddressRefused);
    return;
  }
  // The reader's form of the address replaces the given text, so the status connection made later
  // from m_strHost goes to the same host.
  m_strHost = host.text;
  // After DeleteSocket both pointers are null, and this one call brings back both sockets with
  // their slots.
  if (!m_socketCommand) CreateSocket();
  m_socketCommand->connectToHost(m_strHost, quint16(m_iCommandPort));
  LinkLog(QStringLiteral("CommandSock: connecting..."));
}

// Returns 0 when the whole frame was handed to the socket, -1 when there is no open socket, and 1
// for bad arguments or a failure. Except for bad arguments, the results of 1 come after GiveUp, so
// a caller must expect the link to have been reset.
int WidgetMicroscope::Send(const uint8_t* frame, int length) {
  if (!frame || length <= 0 || length > qmc::kFrameSize) return 1;
  if (!m_socketCommand || !m_socketCommand->isOpen()) return -1;
  const QAbstractSocket::SocketState state = m_socketCommand->state();
  // A socket still connecting is accepted too: Qt buffers the bytes and sends them once the
  // connection stands.
  if (state != QAbstractSocket::ConnectingState && state != QAbstractSocket::ConnectedState) {
    LinkLog(QStringLiteral("Command socket state is not connected! state=%1").arg(int(state)));
    LinkLog(QStringLiteral("### Command socket state is not connected! state=%1").arg(int(state)), 2);
    GiveUp("Send (Check State)", 5);
    return 1;
  }
  const qint64 written = m_socketCommand->write(reinterpret_cast<const char*>(frame), length);
  LogFrame("Command", frame, length, 1);
  // A full count means that Qt took the bytes, not that the body received them. Only then does
  // m_protocol get the frame as the one sent.
  if (written == length) {
    m_protocol.LoadSendFrame(frame);
    return 0;
  }
  LinkLog(QStringLiteral("Command Send Error!"));
  GiveUp("Send (Check Len)", 5);
  return 1;
}

// Blocks the caller for up to ms milliseconds. True means that the matching answer came, whether
// it acknowledges or refuses; the kind only picks the log label. Neither m_protocol nor
// m_usLastSequence is changed here.
bool WidgetMicroscope::SendAndAwaitAnswer(const uint8_t* frame, int ms) {
  QTcpSocket* socket = m_socketCommand;
  if (!frame || !socket || socket->state() != QAbstractSocket::ConnectedState) return false;
  // The answers are read here, not by the slots: those of the frames still
  // under way are passed over, and nothing is reported.
  const QSignalBlocker blocker(socket);
  LogFrame("Command", frame, kWire, 1);
  if (socket->write(reinterpret_cast<const char*>(frame), kWire) != kWire) return false;
  const uint16_t code = qmc::GetBE16(frame + qmc::kOffCode);
  const uint16_t sequence = qmc::GetBE16(frame + qmc::kOffSequence);
  const uint32_t client = LinkClientId();
  QDeadlineTimer deadline(ms);
  for (;;) {
    // Whole frames are taken while they last; a partial one stays in the socket's buffer until the
    // rest arrives.
    while (socket->bytesAvailable() >= kWire) {
      uint8_t answer[kWire];
      if (socket->read(reinterpret_cast<char*>(answer), kWire) != kWire) return false;
      // A client id of 0 switches this check off, so the code and sequence number alone decide.
      if (client != 0 && qmc::GetBE32(answer + qmc::kOffAnswerClientId) != client) continue;
      if (qmc::GetBE16(answer + qmc::kOffCode) != code || qmc::GetBE16(answer + qmc::kOffSequence) != sequence) continue;
      LogFrame((answer[qmc::kOffKind] >> 4) == qmc::kKindAcknowledged ? "[ACK]" : "[NACK]", answer, kWire, 1);
      return true;
    }
    // Checked only after the buffer has been emptied, so an answer that arrived just before the
    // deadline or the disconnection still counts.
    if (deadline.hasExpired() || socket->state() != QAbstractSocket::ConnectedState) return false;
    // The time left can fall to 0 after the check above; the floor of 1 ms still gives the socket
    // a turn to read.
    socket->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
  }
}

void WidgetMicroscope::ConnectionCompleted() {
  WidgetMicroscopeBase::ConnectionCompleted();
  const int polling = CurrentLinkSettings().micPollingInterval;
  // With a polling interval of 0 or less neither timer is started here, so there is no heartbeat
  // and no silence check.
  if (polling > 0) {
    m_timerHeartBeat.stop();
    m_timerLive.stop();
    m_timerHeartBeat.setInterval(polling * 1000);
    m_timerHeartBeat.start();
    m_timerLive.start();
  }
  if (LinkExecType() == kExecCameraUnitMode && m_socketCommand)
    LinkLog(QStringLiteral("[[CCC]] Local Address[%1]").arg(m_socketCommand->localAddress().toString()));
}

// Closing is only half of the cycle: StatusSockDisconnected sees the flag and calls
// ResumeStatusSocket, so the status socket reconnects without the link being given up.
void WidgetMicroscope::PauseStatusSocket() {
  if (!m_socketStatus || !m_socketStatus->isOpen()) return;
  // Has to be set before close, which can raise disconnected before it returns; without the flag
  // that slot would treat the closing as a lost body.
  m_bPausingStatus = true;
  LinkLog(QStringLiteral("### PauseStatusSocket..."), 2);
  m_socketStatus->close();
}

void WidgetMicroscope::ResumeStatusSocket() {
  if (!m_socketStatus) return;
  LinkLog(QStringLiteral("### ResumeStatusSocket..."), 2);
  m_socketStatus->connectToHost(m_strHost, quint16(m_iStatusPort));
}

// ---- socket slots ----

void WidgetMicroscope::CommandSockConnected() {
  LinkLog(QStringLiteral("CommandSock: connected."));
  m_bCommandConnected = true;
  Emit(QStringLiteral("Connected to the command socket."));
  if (m_bCommandConnected && m_bStatusConnected) CheckRegistration();
  // The status connection opens only once the command connection stands.
  if (m_state != ebmConnecting || !m_socketStatus) return;
  LinkLog(QStringLiteral("StatusSock: connecting..."));
  m_socketStatus->connectToHost(m_strHost, quint16(m_iStatusPort));
}

void WidgetMicroscope::StatusSockConnected() {
  // A reconnection after a pause belongs to a link already set up, so it restores the flags and
  // skips both the message and CheckRegistration.
  if (m_bPausingStatus) {
    LinkLog(QStringLiteral("### StatusSock: re-connected."), 2);
    LinkLog(QStringLiteral("StatusSock: connected."));
    m_bStatusConnected = true;
    m_bPausingStatus = false;
    return;
  }
  LinkLog(QStringLiteral("StatusSock: connected."));
  m_bStatusConnected = true;
  Emit(QStringLiteral("Connected to the status socket."));
  if (m_bCommandConnected && m_bStatusConnected) CheckRegistration();
}

void WidgetMicroscope::CommandSockDisconnected() {
  m_timerHeartBeat.stop();
  m_timerLive.stop();
  LinkLog(QStringLiteral("CommandSock: disconnected."));
  // The body is gone: out of the connected state, so that a new connection
  // can start at once. Connected, it is said as lost.
  GiveUp("CommandSockDisconnected", m_state == ebmConnected ? MicLinkHost::kBodyLost : 0);
}

// A deliberate pause leads straight to a reconnection and leaves the timers running; any other
// disconnection stops them.
void WidgetMicroscope::StatusSockDisconnected() {
  LinkLog(QStringLiteral("StatusSock: disconnected."));
  m_bStatusConnected = false;
  if (m_bPausingStatus) {
    ResumeStatusSocket();
    return;
  }
  m_timerHeartBeat.stop();
  m_timerLive.stop();
  // Without status pages the link cannot follow the body.
  if (m_state >= ebmConnecting && m_state <= ebmConnected)
    GiveUp("StatusSockDisconnected", m_state == ebmConnected ? MicLinkHost::kBodyLost : 0);
}

void WidgetMicroscope::CommandSockError() {
  if (!m_socketCommand) return;
  // A peer that closes is reported by the disconnection that follows.
  if (m_socketCommand->error() == QAbstractSocket::RemoteHostClosedError) return;
  const QString error = m_socketCommand->errorString();
  LinkLog(QStringLiteral("CommandSock: Sock error >> ") + error);
  m_bLinkError = true;
  Emit(QStringLiteral("Command socket connection error has occurred. ") + error, 3000);
  GiveUp("CommandSockError", 2);
}

void WidgetMicroscope::StatusSockError() {
  if (!m_socketStatus) return;
  // While pausing, even a close by the peer counts, since it means that the reconnection failed.
  if (m_socketStatus->error() == QAbstractSocket::RemoteHostClosedError && !m_bPausingStatus) return;
  const QString error = m_socketStatus->errorString();
  LinkLog(QStringLiteral("StatusSock: Sock error >> ") + error);
  if (m_bPausingStatus) {
    LinkLog(QStringLiteral("### StatusSock: re-connect error."), 2);
    // Cleared before GiveUp, so that a disconnection raised afterwards does not start yet another
    // reconnection.
    m_bPausingStatus = false;
  } else {
    Emit(QStringLiteral("Status socket connection error has occurred. ") + error, 3000);
  }
  GiveUp("StatusSockError", 2);
}

// One readyRead may bring several answers or part of one, so whole frames are read in a loop and a
// remainder waits for the next signal.
void WidgetMicroscope::CommandSockRead() {
  QTcpSocket* socket = m_socketCommand;
  if (!socket) return;
  bool failed = false;
  // A reset replaces the socket; the old one's bytes are no longer ours.
  while (socket == m_socketCommand && socket->bytesAvailable() >= kWire) {
    uint8_t answer[kWire];
    if (socket->read(reinterpret_cast<char*>(answer), kWire) != kWire) break;
    // Loaded before the checks below, so m_protocol also holds answers that are then dropped as
    // another client's or as repeats.
    m_protocol.LoadAnswerFrame(answer);
    // Whoever it answers, the body that sends it is not silent.
    NoteBodyHeard();
    const uint32_t client = LinkClientId();
    if (client != 0 && qmc::GetBE32(answer + qmc::kOffAnswerClientId) != client) {
      LogFrame("OtherCon", answer, kWire, 2);
      continue;
    }
    const uint16_t sequence = qmc::GetBE16(answer + qmc::kOffSequence);
    if (!IsNewerSequence(m_usLastSequence, sequence)) {
      LogFrame("SeqNoErr", answer, kWire, 2);
      continue;
    }
    // Recorded before the answer is handled, so a repeat of it is dropped even when the handling
    // fails.
    m_usLastSequence = sequence;
    // A failure does not end the loop: the frames already received are still handled, and GiveUp
    // is called once at the end.
    if (CommandSockReadCore(answer) < 0) failed = true;
  }
  // A handler that already reset the link has reported it.
  if (failed && m_state != ebmIdle) GiveUp("CommandSockRead", 3);
}

// Pages carry no client or sequence check here; each complete one goes to HandleStatusPacket,
// which may reset the link, hence the pointer comparison on every pass.
void WidgetMicroscope::StatusSockRead() {
  QTcpSocket* socket = m_socketStatus;
  if (!socket) return;
  while (socket == m_socketStatus && socket->bytesAvailable() >= kStatusPacket) {
    uint8_t page[kStatusPacket];
    if (socket->read(reinterpret_cast<char*>(page), kStatusPacket) != kStatusPacket) break;
    HandleStatusPacket(page);
  }
}

void WidgetMicroscope::checkMicroscopeLive() {
  const int polling = CurrentLinkSettings().micPollingInterval;
  // The bound is the heartbeat interval plus 10 s: with polling at 5, the body is given up once
  // m_elapsedAnswer passes 15 s.
  if (polling < 1 || m_elapsedAnswer.elapsed() <= qint64(polling + 10) * 1000) return;
  // The heartbeat waits behind a frame the body is at work on; the body has
  // until the queue's bound to answer it.
  if (IsBusy()) return;
  LinkLog(QStringLiteral("### Microscope is dead!"), 2);
  LinkLog(QStringLiteral("Microscope is dead!"));
  GiveUp("checkMicroscopeLive Win32", 5);
}

// Queues the data state request behind whatever is already waiting, rather than writing to the
// socket directly.
void WidgetMicroscope::execHeartBeat() {
  if (m_state != ebmConnected) return;
  ResetQueueIfDone();
  // Taken after ResetQueueIfDone, which may move the end of the queue; MarkReads needs the index
  // of the first frame added here.
  const int first = m_iQueued;
  m_iQueued += m_protocol.MakeDataStateRequest(FreeSlots());
  EndRequest(false);
  MarkReads(first);
  // Sending starts here only when nothing of the queue has gone out yet; otherwise the new frames
  // wait their turn. The state check avoids a second GiveUp when SendData has already reset the
  // link.
  if (m_iSent == 0 && SendData() < 0 && m_state != ebmIdle) GiveUp("execHeartBeat", 5);
}

// ---- one-shot exchanges ----

bool WidgetMicroscope::OneShot(const QString& host, int connectTimeoutMs, bool systemName, QString& out) {
  const AddressReading address = ReadAddress(host, AddressKinds::kIPv4OrIPv6);
  if (!address.taken()) {
    LinkLog(QStringLiteral("### One-shot query not sent: \"%1\" is no address: %2").arg(PrintableText(host), address.why), 2);
    return false;
  }
  QTcpSocket socket;
  socket.connectToHost(address.text, quint16(m_iQueryPort));
  bool result = false;
  // Nothing here depends on the event loop: each step blocks, first up to the connect limit, then
  // up to 1 s for the write and 1 s for the answer.
  if (socket.waitForConnected(connectTimeoutMs)) {
    uint8_t frame[kWire] = {};
    // There is room for a single frame, so a builder that needs more writes nothing and the query
    // is not sent.
    const FrameSlots slot{frame, 1};
    const int built = systemName ? m_protocol.MakeSystemNameQuery(slot) : m_protocol.MakeRegistrationQuery(slot);
    m_protocol.LoadSendFrame(frame);
    if (built == 1 && socket.write(reinterpret_cast<const char*>(frame), kWire) == kWire) {
      socket.waitForBytesWritten(kOneShotWaitMs);
      QElapsedTimer waited;
      waited.start();
      // The answer may come in pieces, so each pass waits only for what remains of the second,
      // until 62 bytes are there or the wait fails.
      while (socket.bytesAvailable() < kWire && waited.elapsed() < kOneShotWaitMs)
        if (!socket.waitForReadyRead(int(kOneShotWaitMs - waited.elapsed()))) break;
      uint8_t answer[kWire];
      if (socket.bytesAvailable() >= kWire && socket.read(reinterpret_cast<char*>(answer), kWire) == kWire) {
        m_protocol.LoadAnswerFrame(answer);
        if (ResponseAckCheck(answer) == 0) {
          m_protocol.ParseResponse();
          if (systemName) {
            out = m_protocol.sDedicated.sSystemName;
            LinkLog(QStringLiteral("### ConnectAndGetSystemName: get ") + out, 2);
          } else {
            out = m_protocol.sDedicated.sBodyInfo.sMACAddress;
            m_protocol.sDedicated.uiDedicatedUsageMask = 0;
            LinkLog(QStringLiteral("### ConnectAndGetMacAddress: get ") + out, 2);
          }
          // Set only after an accepted answer was parsed; on every other path out keeps the
          // caller's value.
          result = true;
        }
      }
    }
    socket.abort();
  }
  return result;
}

bool WidgetMicroscope::ConnectAndGetMacAddress(const QString& host, QString& mac, int timeoutMs) {
  LinkLog(QStringLiteral("### ConnectAndGetMacAddress(Windos): start... ") + host);
  // false selects the registration query, whose answer carries the MAC address.
  const bool ok = OneShot(host, timeoutMs, false, mac);
  LinkLog(QStringLiteral("### ConnectAndGetMacAddress: finished."));
  return ok;
}

bool WidgetMicroscope::ConnectAndGetSystemName(const QString& host, QString& name) {
  LinkLog(QStringLiteral("### ConnectAndGetSystemName: start... ") + host);
  const bool ok = OneShot(host, kOneShotWaitMs, true, name);
  LinkLog(QStringLiteral("### ConnectAndGetSystemName: finished."));
  return ok;
}
