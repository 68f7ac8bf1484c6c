// The connection sequence of the USB link as the control program runs it, and
// where its time goes, without the main window: the link connects to the
// simulated body through the driver library, the server and the simulator
// (private names and folders, every log at its default), and per run prints
//   pairs     the command frames handed to the library and answered
//   sequence  from the first frame to "connected"
//   library   time inside the library's calls (each frame's send and answer fetch),
//             and of that the answers the body took over 5 ms for (the body's
//             own time, e.g. an epi LED setting)
//   pages     waits for a status page the sequence asks for (after "0200,1" and
//             "0200,2", and an epi LED channel shown selected)
//   rest      the remainder: the answer's way back to the link's thread, the
//             link's own work, its log
//   trips     as many plain round trips through the library in the same run,
//             and the sequence over them
// and last the median of the runs. Run 1 starts the server and the simulated
// body (its open is left out of the sequence); the later runs find it.
//   link_connect_bench [runs, default 5]
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "AppConfig.h"
#include "LogWriter.h"
#include "MicLinkHost.h"
#include "ProcessFlags.h"
#include "ToolUsage.h"
#include "WidgetMicroscopeUSB.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kConnectLimitMs = 60000;
constexpr int kSlowAnswerMs = 5;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

class Host : public MicLinkHost {
 public:
  void MicConnected() override { connected = true; }
  void MicDisconnected(int reason) override { disconnected = reason; }
  void MicGetAccessoryMask() override {}
  void MicGetData() override {}
  void MicGetMetaData() override {}
  void MicGetDedicated() override {}
  void MicGetMode() override {}
  void MicSendResponse(bool, const uint8_t*, int) override {}
  void ShowPasswordDialog() override {}
  bool connected = false;
  int disconnected = -1;
};

struct Figures {
  int pairs = 0;
  double sequenceMs = 0, libraryMs = 0, slowAnswersMs = 0, pagesMs = 0, tripsMs = 0;
  double RestMs() const { return sequenceMs - libraryMs - pagesMs; }
};

// The USB link, timed at its frames, answers and status pages.
class TimedLink : public WidgetMicroscopeUSB {
 public:
  int Send(const uint8_t* frame, int length) override {
    const auto t0 = Clock::now();
    if (f.pairs == 0) first = t0;
    const int r = WidgetMicroscopeUSB::Send(frame, length);
    const double ms = MsSince(t0);
    ++f.pairs;
    f.libraryMs += ms;
    if (ms > kSlowAnswerMs) f.slowAnswersMs += ms;
    return r;
  }
  void CommandSockRead() override {
    WidgetMicroscopeUSB::CommandSockRead();
    NoteWaiting();
  }
  void StatusSockRead() override {
    // The wait ends as the page is read (what it sets off is not the wait).
    const auto now = Clock::now();
    const bool waited = waitingSince.has_value();
    WidgetMicroscopeUSB::StatusSockRead();
    if (waited && !WaitsForAPage()) {
      f.pagesMs += std::chrono::duration<double, std::milli>(now - *waitingSince).count();
      waitingSince.reset();
    }
    NoteWaiting();
  }
  Figures f;
  Clock::time_point first;

 private:
  // The sequence stands until a status page comes (the answer came already).
  bool WaitsForAPage() const {
    const bool halfSeen = (m_state == ebmWaitAccessoryMask || m_state == ebmWaitDataState) && m_bAckSeen && !m_bStatusSeen;
    return halfSeen || (m_state == ebmWaitDataResponse && m_statusWait.bActive && FramesAnswered() == m_iBurstEnd);
  }
  void NoteWaiting() {
    if (!waitingSince && WaitsForAPage()) waitingSince = Clock::now();
  }
  std::optional<Clock::time_point> waitingSince;
};

bool WaitUntil(QApplication& app, const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    app.processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// As many plain round trips (the body's busy flag, 0A24) through the link's
// own channel as the sequence had pairs.
double PlainTrips(MICUsbDevice* channel, int count) {
  uint8_t query[64] = {1, 0, 0x0A, 0x24};
  uint8_t sent[64] = {}, answer[64] = {};
  const auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (channel->DedicatedCommand(u"SEND_BINARY_DATA_TO_MIC", reinterpret_cast<uintptr_t>(query), sent) != 0 ||
        channel->DedicatedCommand(u"RECIVE_BINARY_DATA_FROM_MIC", reinterpret_cast<uintptr_t>(sent), answer) != 0)
      return -1;
  }
  return MsSince(t0);
}

bool RunOnce(QApplication& app, Figures* out, std::string* why) {
  Host host;
  auto link = std::make_unique<TimedLink>();
  link->SetHost(&host);
  link->SetHostAddress(QStringLiteral("127.0.0.1"));
  link->SetMetaDataPath(QStringLiteral(KA7_MIC_DATA_INI));
  link->LoadMetaData();
  link->Connect();
  const bool ended = WaitUntil(app, [&] { return host.connected || host.disconnected >= 0 || link->m_state == ebmIdle; },
                               kConnectLimitMs);
  if (!ended || !host.connected) {
    *why = ended ? "the connection failed (reason " + std::to_string(host.disconnected) + ")" : "no connection in time";
    return false;
  }
  link->f.sequenceMs = MsSince(link->first);
  link->f.tripsMs = PlainTrips(link->CommandChannel(), link->f.pairs);
  *out = link->f;
  link.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return out->tripsMs > 0;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t half = v.size() / 2;
  return v.size() % 2 ? v[half] : (v[half - 1] + v[half]) / 2;
}

void Print(const char* what, const Figures& f) {
  std::printf("%-18s pairs %4d  sequence %7.1f ms  library %7.1f ms (body over %d ms: %6.1f)  pages %6.1f ms  "
              "rest %6.1f ms  trips %6.1f ms  sequence/trips %5.1fx  without the body's and pages' waits %5.1fx\n",
              what, f.pairs, f.sequenceMs, f.libraryMs, kSlowAnswerMs, f.slowAnswersMs, f.pagesMs, f.RestMs(),
              f.tripsMs, f.sequenceMs / f.tripsMs, (f.sequenceMs - f.slowAnswersMs - f.pagesMs) / f.tripsMs);
}

}  // namespace

constexpr char kUsage[] =
    "Usage: link_connect_bench [RUNS]\n"
    "The control program's USB link connection sequence against the simulated body, RUNS times (1 to\n"
    "50, default 5), in private folders and names: per run the frames answered, the sequence, the time\n"
    "inside the driver library, the waits for status pages and the rest, beside as many plain round\n"
    "trips; last the median of the runs.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  const int runs = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 50) : 5;
  char tmpl[] = "/tmp/k7linkbenchXXXXXX";
  const char* made = ::mkdtemp(tmpl);
  if (!made) return 2;
  const std::string dir = made;
  ::setenv("KA7_IPC_PREFIX", ("k7l" + std::to_string(::getpid()) + "_").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::filesystem::create_directories(dir + "/data/Orvel/Shared/Data/Ka7");
  std::filesystem::create_directories(dir + "/log");
  QApplication app(argc, argv);
  // The link's debug lines are not the benchmark's output.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
  });

  // What the program has after its defaults (the network scan left out): the
  // USB link with the simulated body allowed, its log at level 1, written at once.
  g_appConfig.port = 99999;
  g_appConfig.supportSimulator = true;
  g_appConfig.clientId = 0x0A000001;
  g_appConfig.micPollingInterval = 60;
  g_appConfig.testStatusFlagReaction = 500;
  g_appConfig.epiLedIntervalKa7E = 100;
  g_appConfig.epiLedIntervalKa7A = 100;
  g_appConfig.intensiIntervalKa7E = 600;
  g_appConfig.intensiIntervalKa7A = 300;
  g_appConfig.logLevel = 1;
  g_appConfig.logDirect = true;
  g_appConfig.logRemakeSizeMega = 1;
  g_appConfig.logBackupDays = 5;
  g_appConfig.logCommandRuler = 60;
  ExecType = kExecDefault;
  g_LogWriter.setFolder(QString::fromStdString(dir + "/log"));
  g_LogWriter.init();

  std::printf("the USB link's connection sequence on the simulated body, %d runs (ms; library: its calls; pages: "
              "waits for status pages the sequence asks for; trips: as many plain round trips through the library)\n",
              runs);
  std::vector<Figures> done;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    Figures f;
    std::string why;
    const std::string what = "run " + std::to_string(i + 1) + (i == 0 ? " (server start)" : "");
    if (!RunOnce(app, &f, &why)) {
      std::printf("%-18s failed: %s\n", what.c_str(), why.c_str());
      ++failed;
      continue;
    }
    Print(what.c_str(), f);
    std::fflush(stdout);
    if (i > 0) done.push_back(f);
  }
  if (!done.empty()) {
    Figures m;
    const auto median = [&](double Figures::*field) {
      std::vector<double> v;
      for (const Figures& f : done) v.push_back(f.*field);
      return Median(v);
    };
    m.pairs = done.front().pairs;
    m.sequenceMs = median(&Figures::sequenceMs);
    m.libraryMs = median(&Figures::libraryMs);
    m.slowAnswersMs = median(&Figures::slowAnswersMs);
    m.pagesMs = median(&Figures::pagesMs);
    m.tripsMs = median(&Figures::tripsMs);
    Print("median of runs 2..", m);
  }
  // The server saves the simulated body as it ends: let it go before the folder does.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return failed ? 1 : 0;
}
