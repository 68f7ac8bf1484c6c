#pragma once
// Files from one installation to another over TCP: the sending side connects
// to the receiving side and writes one message with every file; the
// receiving side asks its user whether to take files from that PC, stores
// each file in a private folder of its own, checks it and reports when the
// last one is in. The settings form decides what is sent and copies what was
// received on to its folders.
//
// The receiving side listens only while a receive is open, only on the
// address it shows, and serves one sender at a time; a message with a name
// that is not a bare name of the expected kind, or with more or larger files
// than a settings or log transfer ever holds, is refused whole.
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "DialogBase.h"
#include "FileTransferMessage.h"

class DesignButton;
class QTcpServer;
class QTcpSocket;

// One received file: its name as stored (after the log rename) and the full
// path of the stored copy.
struct TransferFile {
  QString name;
  QString path;
  qint32 size = 0;
};

// A received file that was not kept, and why, as the user reads it.
struct RefusedTransferFile {
  QString name;
  QString reason;
};

class DialogFileTransfer : public DialogScroll {
  Q_OBJECT
 public:
  explicit DialogFileTransfer(QWidget* parent = nullptr);
  ~DialogFileTransfer() override;

  Q_INVOKABLE void SetFiles(const QStringList& paths) { sendList_ = paths; }
  Q_INVOKABLE void SetFile(const QString& path) { sendList_ = QStringList{path}; }
  // Code 0 receive log files, 1 send a log file, 2 receive settings files,
  // 3 send settings files.
  void Layout(int code) override;
  Q_INVOKABLE void StartReceive();
  Q_INVOKABLE bool StartSend();
  Q_INVOKABLE void Stop();
  void ShowReceiverEdit(bool open);
  // The list of this PC's addresses to receive on (while it has several).
  void ShowListenList(bool open);
  // Closes what the dialog opened over itself (the address entry).
  Q_INVOKABLE bool closeNestedPopup();

  // The files of the last complete receive that were stored and passed their
  // check, in arrival order. Read after completed(1).
  QList<TransferFile> ReceivedFiles() const { return received_; }
  Q_INVOKABLE QStringList ReceivedPaths() const;
  // The stored names (after the log rename), in the order of ReceivedPaths.
  Q_INVOKABLE QStringList ReceivedNames() const;

  bool SendMode() const { return sendMode_; }
  bool Sending() const { return sending_; }
  bool ReceiveMode() const { return receiveMode_; }
  bool Listening() const;
  QString ReceiverAddress() const { return receiverAddress_; }
  void SetReceiverAddress(const QString& text) { receiverAddress_ = text; }
  // The address this PC listens on and shows.
  QString ListenAddress() const { return listenAddress_; }
  QString StatusText() const { return statusText_; }
  // Bytes read from the sender of the running receive.
  qint64 ReceivedBytes() const { return receivedBytes_; }

  // Tests: another port for both sides (0 lets the receiver pick one; it is
  // then read back with ListeningPort), the listen address, the parent of the
  // private receive folders, and the bound of the send.
  void SetPort(quint16 port) { port_ = port; }
  quint16 ListeningPort() const;
  void SetListenAddress(const QString& address) { listenAddress_ = address; }
  void SetTemporaryParent(const QString& folder) { temporaryParent_ = folder; }
  void SetSendTimeout(int ms) { sendTimeoutMs_ = ms; }
  // The window over which a receive's rate is measured.
  void SetReceiveTimeout(int ms) { receiveTimeoutMs_ = ms; }
  // Once a whole window has passed, the bytes of the last window must come
  // at this rate at least, or the sender is dropped: one sender is served at
  // a time, and a slow one (or one that slowed down after a fast start)
  // would hold the receiver for as long as it likes. A silent sender is so
  // dropped after one window.
  static constexpr qint64 kMinReceiveBytesPerSecond = 64 * 1024;
  // Milliseconds of a steady clock; tests give their own.
  using Clock = std::function<qint64()>;
  void SetClock(Clock clock);

 signals:
  // 0 after a finished send, 1 after the last file of a receive (receive mode
  // only), -1 after a failed send.
  void completed(int code);
  void subDialogOpened(bool bOpened, int code);

 public slots:
  void buttonClicked(int code);
  void editDialogClicked(int index);
  void listenListClicked(int index);
  void clientConnected();
  void clientDisconnected();
  void clientError();
  void serverConnection();
  void serverRead();

 private:
  void SetStatusText(const QString& text);
  QFont StatusFont() const;
  // A line of the status that names a file: `key` holds %1 for the name and,
  // where given, %2 for the reason. The name is shortened in the middle so
  // that it and the text up to the reason fit one line; the reason stays whole.
  QString FileLine(const char* key, const char* english, const QString& name, const QString& reason = QString()) const;
  // The lines that say why a message was refused.
  QStringList RefusalLines(const QString& peer, const transfer::RefusalDetail& detail) const;
  QString WaitingText() const;
  void SendFiles();
  void SendWritten();
  // The receiver's side of the connection ended, or it sent something.
  void ReceiverSideChanged();
  void FinishSend(bool ok, const QStringList& messageLines);
  void SenderGone();
  void DropIncoming(const QString& logText, bool graceful = false);
  void DiscardReceive();
  bool StoreFile(const transfer::ReceivedFile& file);
  // Reads what has arrived; false once the receive has ended.
  bool ReadAvailable();
  // Drops the sender when its last window is below the least rate; true when it did.
  bool CheckRate();
  qint64 NowMs() const;
  void FailReceive(const QString& logText, const QString& status);
  void FinishReceive();
  QString PeerText(const QTcpSocket* socket) const;
  QString PeerIPv4(const QTcpSocket* socket) const;

  bool sendMode_ = false;
  bool sending_ = false;
  // The whole message went to the connection: the receiver's orderly close
  // from then on says that it has taken all of it.
  bool written_ = false;
  bool receiveMode_ = false;
  int layoutCode_ = 0;
  QTcpSocket* client_ = nullptr;
  QTcpServer* server_ = nullptr;
  QPointer<QTcpSocket> incoming_;
  QString incomingPeer_;  // the address the current sender came from
  bool asking_ = false;
  bool listenListOpen_ = false;
  QStringList sendList_;
  QByteArray message_;
  std::unique_ptr<transfer::TransferReader> reader_;
  QList<TransferFile> stored_;
  QList<TransferFile> received_;
  QList<RefusedTransferFile> refused_;
  QString receiveFolder_;
  QString receiverAddress_;
  QString listenAddress_;
  QString statusText_;
  int statusHeight_ = 0;  // the status label's height at the least
  QString temporaryParent_;
  quint16 port_ = transfer::kTransferPort;
  int sendTimeoutMs_ = 30000;
  QTimer sendTimer_;
  int receiveTimeoutMs_ = 20000;
  QTimer rateTimer_;
  Clock clock_;
  transfer::RecentBytes recentBytes_{20000};
  qint64 lastBytesMs_ = 0;  // when the running receive last read bytes
  qint64 receivedBytes_ = 0;
};
