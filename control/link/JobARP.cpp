/*
 * Sweeps a subnet with one ping process per address, then looks for the maker's devices in the
 * neighbour table. start() leads to startPing, which launches pings through execPing and runs
 * events in between; each end comes back to pingFinished, which calls execArp, whose timer runs
 * arpFinished. The counters iStarted, iFinished and iTotal limit the pings in flight and show when
 * the last has ended. iMode is -1 at rest and until a plain sweep's first table read, 0 from an
 * interim read, 1 for the final read and 99 for a pinpoint ping.
 */
#include "JobARP.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>

#include "AddressText.h"
#include "LinkEnv.h"
#include "NeighbourTable.h"
#include "Process.h"
#include "Settings.h"

namespace {

QString& PingProgram() {
  static QString path = QStringLiteral("/bin/ping");
  return path;
}

QString& NeighbourTablePath() {
  static QString path = QStringLiteral("/proc/net/arp");
  return path;
}

// Dotted text into four octets by the program's one address reader; false,
// and the log says why, when it refuses the text.
bool Octets(const QString& what, const QString& text, int out[4]) {
  const AddressReading r = ReadAddress(text, AddressKinds::kIPv4);
  if (!r.taken()) {
    LinkLog(QStringLiteral("JobARP: %1 \"%2\" is no IPv4 address: %3").arg(what, PrintableText(text), r.why));
    return false;
  }
  for (int i = 0; i < 4; ++i) out[i] = r.bytes[size_t(i)];
  return true;
}

}  // namespace

// ---- NetworkDeviceInfo ----

NetworkDeviceInfo::NetworkDeviceInfo(const QString& address, const QString& macAddress, const QString& model)
    : strAddress(address), strMacAddress(macAddress), strModel(model) {
  // "00.4D.E2.61.9C.05" has "9C" at position 12 and gives Ka7-E; "7F" there gives Ka7-A. Comparing
  // as text works because digits sort before letters.
  if (strModel.isEmpty() && strMacAddress.size() == 17) {
    strModel = strMacAddress.mid(12, 2) >= QStringLiteral("80") ? QStringLiteral("Ka7-E") : QStringLiteral("Ka7-A");
    bModelGiven = 0;
  }
}

QString NetworkDeviceInfo::displayText() const {
  return strAddress + QLatin1Char('(') + strModel + QLatin1Char(')');
}

// ---- PingProcess ----

PingProcess::PingProcess(const QString& program, const QStringList& args, QObject* parent)
    : QObject(parent), m_process(std::make_unique<ka7::platform::Process>()) {
  std::vector<std::string> argv;
  for (const QString& a : args) argv.push_back(a.toStdString());
  if (ka7::platform::Process::SpawnSilent(program.toStdString(), argv, m_process.get()) != 0) {
    // Treated like a ping that ended: reported from the event loop.
    QTimer::singleShot(0, this, &PingProcess::OnEnded);
    return;
  }
  m_notifier = new QSocketNotifier(qintptr(m_process->fd()), QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &PingProcess::OnEnded);
}

PingProcess::~PingProcess() { Dispose(0); }

bool PingProcess::started() const { return m_process && m_process->valid(); }

void PingProcess::OnEnded() {
  // The descriptor may stay readable after the end, so the notifier is switched off first;
  // m_reported then keeps one ping from being counted twice.
  if (m_notifier) m_notifier->setEnabled(false);
  if (m_reported) return;
  m_reported = true;
  if (m_process && m_process->valid()) m_process->WaitEnded(0);
  emit finished(m_process ? m_process->WaitStatus() : -1);
}

// Blocks the caller for up to `ms`, plus up to a second after a kill. The destructor passes 0, so
// a ping still running there is killed at once.
void PingProcess::Dispose(int ms) {
  if (m_notifier) m_notifier->setEnabled(false);
  if (!m_process || !m_process->valid()) return;
  if (!m_process->WaitEnded(ms)) {
    m_process->Signal(SIGKILL);
    m_process->WaitEnded(1000);
  }
  m_process->Close();
}

// ---- JobARP ----

JobARP::JobARP(QObject* parent) : QObject(parent) {}

JobARP::~JobARP() {
  m_bArpPending = false;
  bAbort = true;
  for (PingProcess* p : lPingProcesses) {
    p->disconnect(this);
    p->Dispose(kWaitMs);
    delete p;
  }
  lPingProcesses.clear();
}

void JobARP::SetPingProgram(const QString& path) {
  if (path.startsWith(QLatin1Char('/'))) PingProgram() = path;
}

void JobARP::SetNeighbourTablePath(const QString& path) {
  if (path.startsWith(QLatin1Char('/'))) NeighbourTablePath() = path;
}

// "00-4d-e2-61-8a-10" becomes "00.4D.E2.61.8A.10", the form MakerPrefix() is compared with.
QString JobARP::NormaliseMac(const QString& mac) {
  QString m = mac;
  m.replace(QLatin1Char(':'), QLatin1Char('.')).replace(QLatin1Char('-'), QLatin1Char('.'));
  return m.toUpper();
}

QStringList JobARP::PingArguments(const QString& address) {
  // One echo, numeric output, a reply wait of 10 ms (1 s towards a broadcast-looking address).
  const QString wait = address.endsWith(QStringLiteral("255")) ? QStringLiteral("1") : QStringLiteral("0.01");
  return {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), wait, address};
}

// 127 of 254 pings give 0.5; a sweep of one address or none gives 0, which also avoids dividing by
// zero.
double JobARP::Progress() const { return iTotal > 1 ? double(iFinished) / double(iTotal) : 0.0; }

void JobARP::Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void JobARP::start(const QString& address, const QString& mask, bool pinpoint) {
  // A sweep still starting its pings (it runs nested) is not restarted either.
  const bool sweepRunning = !bAbort && iStarted < iTotal;
  // iMode alone would not show a plain sweep whose first table read is still to come; the counters
  // do.
  if (iMode != -1 || sweepRunning) return;
  m_bPinpoint = pinpoint;
  if (pinpoint) iMode = 99;
  // abort() leaves its pings in the list. They are disconnected here, before the counters restart,
  // so that a late end is not counted in the new sweep.
  clearPingProcesses();
  startPing(address, mask);
}

// Only sets flags: a sweep on the stack stops at its next check of bAbort, and a table read still
// waiting is dropped.
void JobARP::abort() {
  bAbort = true;
  iMode = -1;
  m_bArpPending = false;
}

void JobARP::startPing(const QString& address, const QString& mask) {
  LinkLog(QStringLiteral("JobARP::startPing IN. IP:") + address + QStringLiteral(", MASK:") + mask);
  bAbort = false;
  iTotal = 1;
  iStarted = 0;
  iFinished = 0;
  int a[4], m[4];
  if (!Octets(QStringLiteral("address"), address, a) || !Octets(QStringLiteral("mask"), mask, m)) {
    // Nothing to sweep: the job ends as one whose pings all finished.
    LinkLog(QStringLiteral("JobARP::startPing: not an address and mask; nothing is searched."));
    // With iTotal left at 1 and nothing started, start() would take this job for a running sweep
    // and refuse the next one.
    iTotal = 0;
    QTimer::singleShot(0, this, [this] {
      if (bAbort) return;
      if (iMode == 99) {
        iMode = -1;
        emit jobCompleted(99, 1.0);
      } else {
        execArp(1);
      }
    });
    LinkLog(QStringLiteral("JobARP::startPing OUT[bAbort:0]"));
    return;
  }
  int base[4], range[4];
  for (int i = 0; i < 4; ++i) {
    base[i] = a[i] & m[i];
    // The complement of an int has its high bits set, so it is cut to one octet: a mask octet of
    // 255 gives 0, 240 gives 15.
    range[i] = ~m[i] & 0xFF;
  }
  const bool skipEnds = range[3] > 1;
  const int lastFirst = skipEnds ? base[3] + 1 : base[3];
  const int lastEnd = skipEnds ? base[3] + range[3] - 1 : base[3];
  iTotal = uint32_t(range[0] + 1) * uint32_t(range[1] + 1) * uint32_t(range[2] + 1) *
           uint32_t(skipEnds ? range[3] - 1 : 1);
  LinkLog(QString::asprintf("JobARP::startPing Address:%d.%d.%d.%d, Count=%u", base[0], base[1], base[2], lastFirst,
                            iTotal));
  const uint32_t limit = LinkExecType() == kExecCameraUnitMode ? kPingsInFlightCameraUnit : kPingsInFlight;
  for (int o1 = base[0]; o1 <= base[0] + range[0] && !bAbort; ++o1)
    for (int o2 = base[1]; o2 <= base[1] + range[1] && !bAbort; ++o2)
      for (int o3 = base[2]; o3 <= base[2] + range[2] && !bAbort; ++o3)
        for (int o4 = lastFirst; o4 <= lastEnd && !bAbort; ++o4) {
          while (iStarted - iFinished >= limit && !bAbort) Pause(10);
          if (bAbort) break;
          execPing(QString::asprintf("%d.%d.%d.%d", o1, o2, o3, o4));
          QCoreApplication::processEvents();
        }
  LinkLog(QStringLiteral("JobARP::startPing OUT[bAbort:%1]").arg(bAbort ? 1 : 0));
}

void JobARP::execPing(const QString& address) {
  LinkLog(QStringLiteral("ttt JobARP::execPing  strAddress=") + address, 2);
  auto* p = new PingProcess(PingProgram(), PingArguments(address), this);
  p->setObjectName(address);
  lPingProcesses.append(p);
  connect(p, &PingProcess::finished, this, &JobARP::pingFinished, Qt::DirectConnection);
  // A ping that could not be spawned reports from the event loop, so it is connected and counted
  // as started before it counts as finished.
  ++iStarted;
}

// The result is ignored: a ping without an answer must count too, or iFinished would never reach
// iTotal.
void JobARP::pingFinished(int) {
  if (bAbort) return;
  ++iFinished;
  emit jobProcessing(int(iFinished), int(iTotal));
  if (iFinished >= iTotal) {
    LinkLog(QStringLiteral("JobARP::pingFinished all finished."));
    clearPingProcesses();
    if (m_bPinpoint) {
      iMode = -1;
      emit jobCompleted(99, 1.0);
    } else {
      execArp(1);
    }
  } else if (!m_bPinpoint && iFinished % kArpEveryPings == 0) {
    // For 254 addresses this reads the table after 30, 60 and so on up to 240 pings, so devices
    // are reported while the sweep still runs.
    execArp(0);
  }
}

void JobARP::execArp(int code) {
  iMode = code;
  emit jobStarted(code);
  // The table is read from the event loop, as a finished program would report.
  m_bArpPending = true;
  QTimer::singleShot(0, this, [this] {
    // Two reads may be requested before the event loop gets here. The first timer serves both,
    // with the latest iMode, and the second finds the flag cleared.
    if (!m_bArpPending) return;
    m_bArpPending = false;
    arpFinished(0);
  });
}

void JobARP::arpFinished(int) {
  const double progress = Progress();
  const auto table = ka7::platform::ReadNeighbourTable(NeighbourTablePath().toStdString());
  for (const auto& entry : table) {
    const QString mac = NormaliseMac(QString::fromStdString(entry.hwAddress));
    // Six octets and five separators make 17 characters. Each read walks the whole table, so a
    // device can be reported again by later reads.
    if (mac.size() != 17 || !mac.startsWith(MakerPrefix())) continue;
    // The table's address is read as every other: a body is reported at the
    // address the reader takes, or not at all.
    const QString text = QString::fromStdString(entry.address);
    const AddressReading address = ReadAddress(text, AddressKinds::kIPv4);
    if (!address.taken()) {
      LinkLog(QStringLiteral("JobARP::arpFinished: %1 at \"%2\" skipped, no IPv4 address: %3")
                  .arg(mac, PrintableText(text), address.why));
      continue;
    }
    emit findAddress(address.text, mac, progress);
  }
  const int mode = iMode;
  if (mode == 1) {
    // Reset before jobCompleted is emitted, so that a slot may call start() again; `mode` keeps
    // the code for the signal. An interim read leaves iMode at 0.
    iMode = -1;
    clearPingProcesses();
  }
  emit jobCompleted(mode, progress);
}

void JobARP::clearPingProcesses() {
  for (PingProcess* p : lPingProcesses) {
    // Disconnected first, so that no end seen from here on reaches pingFinished and changes the
    // counters.
    p->disconnect(this);
    p->Dispose(kWaitMs);
    // A process may be the one whose signal is running now.
    p->deleteLater();
  }
  lPingProcesses.clear();
}
