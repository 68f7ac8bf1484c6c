#pragma once
// The network search for bodies: one "ping" per host address of a subnet, so
// that every device that answers enters the neighbour table, then a read of
// that table, reporting each entry whose hardware address carries the maker's
// prefix. Runs on the GUI thread; the sweep processes events while it runs.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class QSocketNotifier;
namespace ka7::platform {
class Process;
}

// One device found by the search.
class NetworkDeviceInfo {
 public:
  NetworkDeviceInfo() = default;
  // An empty model with a 17-character MAC address takes the model from the
  // MAC's fifth octet: "80" and above Ka7-E, below Ka7-A.
  NetworkDeviceInfo(const QString& address, const QString& macAddress, const QString& model);

  QString displayText() const;  // "192.168.0.10(Ka7-E)"

  QString strAddress;
  QString strMacAddress;
  QString strModel;
  int bModelGiven = 1;  // 0 when the model was derived from the MAC address
  int bNameRead = 0;    // set when the body's system name was read
};

// A ping started through the platform layer; `finished` when it has ended.
class PingProcess : public QObject {
  Q_OBJECT

 public:
  PingProcess(const QString& program, const QStringList& args, QObject* parent);
  ~PingProcess() override;
  bool started() const;
  // Waits up to `ms` for the end; a ping still running then is killed.
  void Dispose(int ms);

 signals:
  void finished(int result);

 private:
  void OnEnded();
  std::unique_ptr<ka7::platform::Process> m_process;
  QSocketNotifier* m_notifier = nullptr;
  bool m_reported = false;
};

class JobARP : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPingsInFlight = 60;
  static constexpr int kPingsInFlightCameraUnit = 4;
  static constexpr int kArpEveryPings = 30;
  static constexpr int kWaitMs = 30000;

  explicit JobARP(QObject* parent = nullptr);
  ~JobARP() override;

  // Only while idle (iMode -1). Returns once every ping has been started.
  void start(const QString& address, const QString& mask, bool pinpoint);
  void abort();

  // The maker's prefix of a normalised MAC address.
  static QString MakerPrefix() { return QStringLiteral("00.4D.E2.61"); }
  // ":" and "-" become ".", letters capitals.
  static QString NormaliseMac(const QString& mac);
  // The argument vector of one ping (never a command line for a shell).
  static QStringList PingArguments(const QString& address);
  // Where the ping program and the neighbour table are; tests point them at
  // stand-ins. Absolute paths only.
  static void SetPingProgram(const QString& path);
  static void SetNeighbourTablePath(const QString& path);

  uint32_t iTotal = 0;
  uint32_t iStarted = 0;
  uint32_t iFinished = 0;
  int32_t iMode = -1;
  bool bAbort = false;

 signals:
  void findAddress(QString strAddress, QString strMacAddress, double dProgress);
  void jobStarted(int iCode);
  void jobCompleted(int iCode, double dProgress);
  void jobProcessing(int iComplete, int iTotal);

 public slots:
  void pingFinished(int iResult);
  void arpFinished(int iResult);

 private:
  void startPing(const QString& address, const QString& mask);
  void execPing(const QString& address);
  void execArp(int code);
  void clearPingProcesses();
  double Progress() const;
  // Processes events for `ms` without sleeping the thread.
  static void Pause(int ms);

  QList<PingProcess*> lPingProcesses;
  bool m_bArpPending = false;
  bool m_bPinpoint = false;
};
