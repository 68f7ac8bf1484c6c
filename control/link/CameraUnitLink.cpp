/*
 * Carries messages between this program and the camera control unit over local sockets, one
 * message to a connection. SendToCameraUnit() connects, checks the peer's user, writes and closes,
 * blocking meanwhile. LocalServer gathers bytes until a message ends, decodes it, and either
 * answers a request or reacts to the unit's acceptance of one of ours. Answers go over a new
 * connection to the unit's endpoint, not back over the one the request came on. The host set by
 * SetCameraUnitHost() does the visible work and may be null.
 */
#include "CameraUnitLink.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "LocalPeer.h"
#include "LogWriter.h"
#include "ProcessFlags.h"
#include "QmcData.h"
#include "QmcMetaData.h"
#include "RecordValueLists.h"

namespace {

// Not owned here: whoever sets it must clear or replace it before the object goes away.
CameraUnitHost* g_host = nullptr;

// Counted from the moment of connection and never restarted, so a peer that keeps trickling bytes
// is still cut off after 30 seconds.
constexpr int kWaitForDataMs = 30000;
// A peer that keeps its end open after writing: its message is taken once
// nothing more has come for this long.
constexpr int kQuietMs = 200;
// Applies to each wait for progress, not to the whole message.
constexpr int kWriteWaitMs = 10000;
constexpr int kConnectWaitMs = 1000;

void Log(const QString& text) { g_LogWriter.writeLine(text, 1); }

}  // namespace

void SetCameraUnitHost(CameraUnitHost* host) { g_host = host; }
CameraUnitHost* GetCameraUnitHost() { return g_host; }

QString CameraUnitEndpoint(const char* name) {
  return QString::fromStdString(ka7::platform::LocalEndpointPath(name));
}

// True means that the bytes were written, not that the unit accepted them; its answer arrives
// later through LocalServer. `why` may be null and is set only on failure.
bool SendToCameraUnit(const QByteArray& bytes, const QString& endpoint, QString* why) {
  const auto fail = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  QLocalSocket socket;
  socket.abort();
  socket.connectToServer(endpoint, QIODevice::ReadWrite);
  if (!socket.waitForConnected(kConnectWaitMs) || !socket.isValid()) return fail(QStringLiteral("not reachable"));
  long uid = -1;
  // A listener of another user in our place gets nothing of ours.
  if (!ka7::platform::PeerIsSameUser(int(socket.socketDescriptor()), &uid)) {
    socket.abort();
    return fail(QStringLiteral("listener of another user (uid %1)").arg(uid));
  }
  socket.write(bytes);
  bool written = true;
  while (socket.bytesToWrite() > 0 && written) written = socket.waitForBytesWritten(kWriteWaitMs);
  // Closing our end tells the reader that the message is complete, so it need not wait for the
  // quiet time.
  socket.disconnectFromServer();
  // The socket may already be closed at this point, and waiting is valid only while it is not.
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWriteWaitMs);
  return written ? true : fail(QStringLiteral("not written"));
}

// ---- the service ----

LocalServer::LocalServer(QObject* parent)
    : LocalServer(CameraUnitEndpoint(kKa7ServerName), CameraUnitEndpoint(kQm88ServerName), parent) {}

LocalServer::LocalServer(const QString& endpoint, const QString& answerEndpoint, QObject* parent)
    : QLocalServer(parent), answerEndpoint_(answerEndpoint) {
  // Connected before listening starts, so that no connection is announced unheard.
  connect(this, &QLocalServer::newConnection, this, &LocalServer::ReceiveSocket);
  Listen(endpoint);
}

LocalServer::~LocalServer() { close(); }

void LocalServer::Listen(const QString& endpoint) {
  // Only this user may connect; a socket left by a crashed run is replaced
  // (one program runs per user, the single-instance lock sees to that).
  setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(endpoint);
  // A failure is only logged: the object lives on but receives nothing.
  if (!listen(endpoint)) Log(QStringLiteral("[[Qm88-Server]] Cannot listen on ") + endpoint + QStringLiteral(": ") + errorString());
}

void LocalServer::ReceiveSocket() {
  while (QLocalSocket* socket = nextPendingConnection()) {
    long uid = -1;
    if (!ka7::platform::PeerIsSameUser(int(socket->socketDescriptor()), &uid)) {
      Log(QStringLiteral("[[Qm88-Server]] Refused a connection of another user (uid %1)").arg(uid));
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Shared by the handlers below, which outlive this loop pass. The timers are children of the
    // socket and go with it.
    auto buffer = std::make_shared<QByteArray>();
    auto* quiet = new QTimer(socket);
    quiet->setSingleShot(true);
    auto* limit = new QTimer(socket);
    limit->setSingleShot(true);
    QPointer<QLocalSocket> guard(socket);
    // Reached from four sides: the peer closed, the quiet time passed, the overall limit passed,
    // or the size limit was hit. The ka7Done mark lets only the first one through, so a message is
    // handled once.
    auto finish = [this, socket, buffer, quiet, limit, guard] {
      if (!guard || socket->property("ka7Done").toBool()) return;
      socket->setProperty("ka7Done", true);
      quiet->stop();
      limit->stop();
      buffer->append(socket->readAll().left(kCameraUnitMaxMessage));
      const QByteArray bytes = *buffer;
      // Drops the signal connections, not the link itself; otherwise close() would raise
      // disconnected and call this again.
      socket->disconnect();
      socket->close();
      socket->deleteLater();
      if (bytes.isEmpty()) return;
      // A message of exactly the limit is refused too, since gathering stops there and more may
      // have followed.
      if (bytes.size() >= kCameraUnitMaxMessage) {
        Log(QStringLiteral("[[Qm88-Server]] Message too long: refused"));
        return;
      }
      QByteArray copy = bytes;
      QDataStream in(&copy, QIODevice::ReadOnly);
      in.setVersion(kCameraUnitStreamVersion);
      CameraUnitMessage message;
      QString line;
      message.read(in, &line);
      if (!line.isEmpty()) Log(line);
      // From 1 is a request and gets an answer; From 2 is the unit's answer to one of ours and
      // matters only when it says 1.
      if (message.From == 1) {
        CameraUnitMessage answer;
        answer.From = 2;
        answer.ReqId = message.ReqId;
        HandleRequest(message, answer);
        SendResponse(answer);
        // Quits only after SendResponse() has returned, so the unit gets its answer first.
        if (message.ReqId == -1)
          if (CameraUnitHost* host = GetCameraUnitHost()) host->QuitForUnit();
      } else if (message.From == 2 && message.RspId == 1) {
        CameraUnitHost* host = GetCameraUnitHost();
        // The hand-back and the capture notice take effect here only once the unit has accepted
        // them; without its answer the screen stays and the capture mark is kept.
        if (host && message.ReqId == 2) host->HideForUnit();
        if (host && message.ReqId == 11) host->ClearCaptureSaved();
      }
    };
    connect(socket, &QLocalSocket::readyRead, this, [socket, buffer, quiet, finish] {
      buffer->append(socket->readAll());
      if (buffer->size() >= kCameraUnitMaxMessage) {
        finish();
        return;
      }
      // Each arrival starts the wait afresh: pieces at 0, 150 and 300 ms end the message at 500
      // ms.
      quiet->start(kQuietMs);
    });
    connect(socket, &QLocalSocket::disconnected, this, finish);
    connect(quiet, &QTimer::timeout, this, finish);
    connect(limit, &QTimer::timeout, this, finish);
    limit->start(kWaitForDataMs);
    // Bytes that came with the connection.
    if (socket->bytesAvailable() > 0) {
      buffer->append(socket->readAll());
      quiet->start(kQuietMs);
    }
  }
}

// Fills in RspId and, for request 6, MicData; the caller has set the rest. The answer stays 16 for
// an unknown id or unsuitable data.
void LocalServer::HandleRequest(const CameraUnitMessage& request, CameraUnitMessage& answer) {
  CameraUnitHost* host = GetCameraUnitHost();
  answer.RspId = 16;
  switch (request.ReqId) {
    case 2:
      g_bHide = false;
      if (host) host->ShowForUnit();
      answer.RspId = 1;
      break;
    case 3: {
      const int d = request.Data;
      const QString language = d == 2 ? QStringLiteral("Japanese") : d == 8 ? QStringLiteral("Chinese") : QStringLiteral("English");
      if (host) host->ApplyLanguage(language);
      answer.RspId = (d == 1 || d == 2 || d == 8) ? 1 : 16;
      break;
    }
    case 4:
      answer.RspId = 1;
      break;
    case 6:
      answer.RspId = 1;
      answer.MicData = WriteQmcMetaData(g_sMetaData);
      break;
    case 8:
      // The other data values of request 8 are left at 16.
      if (request.Data == 5) {
        if (host) host->CloseSplashForUnit();
        g_bHide = false;
        answer.RspId = 1;
      }
      break;
    case 9:
      // Answer 1 means the request was passed to the host, 32 that there is no host or no
      // connected microscope. Positions outside 1 to 6 keep 16.
      if (request.Data >= 1 && request.Data <= 6) {
        if (host && host->IsMicConnected()) {
          host->RequestNosepiece(request.Data);
          answer.RspId = 1;
        } else {
          answer.RspId = 32;
        }
      }
      break;
    // Only the answer is set here; ReceiveSocket() does the quitting once it has been sent.
    case -1:  // 65535: end
      answer.RspId = 1;
      break;
    default:
      break;
  }
}

void LocalServer::SendResponse(const CameraUnitMessage& answer) {
  QString why;
  if (!SendToCameraUnit(answer.encodeAnswer(), answerEndpoint_, &why)) return;
  QString line = QStringLiteral("[[Qm88-Server]] Send To Qm88. From[%1], ReqId[%2], RspId[%3]")
                     .arg(answer.From)
                     .arg(answer.ReqId)
                     .arg(answer.RspId);
  // Request 6 is the only one whose answer carries a value list.
  if (answer.ReqId == 6) line += QStringLiteral(", MicData[true]");
  Log(line);
}
