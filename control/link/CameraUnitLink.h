#pragma once
// The local-socket link with the maker's camera control unit (start mode 6):
// one message per connection, both ways. The control program listens on
// "Ka7Server" and sends to the unit's "Qm88Server"; both listeners are
// sockets in the user's private runtime folder, and each end takes messages
// only from a process of the same user.
#include <QByteArray>
#include <QLocalServer>
#include <QString>
#include <QVariantList>

class QDataStream;
class QLocalSocket;

inline constexpr const char* kKa7ServerName = "Ka7Server";
inline constexpr const char* kQm88ServerName = "Qm88Server";
// QDataStream::Qt_5_2, the unit's stream version.
inline constexpr int kCameraUnitStreamVersion = 15;
// Larger messages are no message of the unit's: refused unread.
inline constexpr qint64 kCameraUnitMaxMessage = 1 << 20;

// The socket path of a listener name (the runtime folder, the suite's prefix).
QString CameraUnitEndpoint(const char* name);

struct CameraUnitMessage {
  qint16 From = 0;  // 1 request, 2 answer
  qint16 ReqId = 0;
  qint16 RspId = 0;  // answers: 1 done, 16 refused, 32 not possible now
  qint16 Data = 0;
  QVariantList MicData;

  // Reads one message as the unit writes it; `logLine` receives the line to
  // log, empty when the message ended before its fields were all there.
  void read(QDataStream& in, QString* logLine);
  // The bytes of a request of ours (Data only when not 0, the list only when
  // not empty) or of an answer of ours (the list only for request 6).
  QByteArray encodeRequest() const;
  QByteArray encodeAnswer() const;
};

// Whether `bytes` begin with a value list of the kinds the unit sends (numbers,
// texts, nested lists up to 16 deep) whose counts its bytes can hold.
bool CameraUnitListFits(const QByteArray& bytes);

// Sends one message's bytes to a listener and closes the connection; false
// when the listener cannot be reached, is not this user's, or the bytes were
// not written within 10 s.
bool SendToCameraUnit(const QByteArray& bytes, const QString& endpoint, QString* why = nullptr);

// What the service needs of the main window.
class CameraUnitHost {
 public:
  virtual ~CameraUnitHost() = default;
  // Request 2: the window shown full screen for the unit.
  virtual void ShowForUnit() = 0;
  // Request 3: "English", "Japanese" or "Chinese".
  virtual void ApplyLanguage(const QString& language) = 0;
  // Request 8 with 5: the splash closed as by the user.
  virtual void CloseSplashForUnit() = 0;
  virtual bool IsMicConnected() const = 0;
  // Request 9: the nosepiece to a position, reported when the command is done.
  virtual void RequestNosepiece(int position) = 0;
  // Request 65535: the program ends once the answer is out.
  virtual void QuitForUnit() = 0;
  // The unit's OK to our request 2: the window goes out of the way.
  virtual void HideForUnit() = 0;
  // The unit's OK to our request 11.
  virtual void ClearCaptureSaved() = 0;
};
void SetCameraUnitHost(CameraUnitHost* host);
CameraUnitHost* GetCameraUnitHost();

class LocalServer : public QLocalServer {
  Q_OBJECT
 public:
  explicit LocalServer(QObject* parent = nullptr);
  // Tests: a listener of another name, and where the answers go.
  LocalServer(const QString& endpoint, const QString& answerEndpoint, QObject* parent = nullptr);
  ~LocalServer() override;

  void HandleRequest(const CameraUnitMessage& request, CameraUnitMessage& answer);
  void SendResponse(const CameraUnitMessage& answer);

 public slots:
  void ReceiveSocket();

 private:
  void Listen(const QString& endpoint);
  void Handle(QLocalSocket* socket);
  QString answerEndpoint_;
};
