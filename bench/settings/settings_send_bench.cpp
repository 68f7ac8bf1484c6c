// The settings form's Send as a user meets it: the program (in this process,
// offscreen, its logs at their default level, in private folders and shared-
// object names) connected through the driver library and OrvelKa7S to the
// simulated body. Timed is the wait from the Yes to "Send to microscope?" to
// the "Sent." box, for two Sends:
//   movement   one Movement row (the ZLK dish, Glass and Plastic in turn)
//   objective  one objective (the first position, two catalogue objectives in turn)
// Each Send runs once untimed, then `runs` times; printed are every run's
// milliseconds and, per Send, the median, the least and the most.
//   settings_send_bench [runs, default 15]
// bench/settings/compare.sh runs the bench of two builds in turns and gives
// the ratio of their medians. With KA7_BENCH_TRACE=1 the link's log lines of
// every timed Send are printed with their milliseconds since the Yes.
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <mutex>

#include "AnsweringModalRunner.h"
#include "LinkEnv.h"
#include "SettingsOnBody.h"

namespace {

const QString kQuestion = QStringLiteral("Send to microscope?");
const QString kSent = QStringLiteral("Sent.");

// Answers every box with Yes or Ok as a finger does, and notes when the
// question is answered and when "Sent." shows.
class TimingRunner : public AnsweringModalRunner {
 public:
  TimingRunner() {
    reading = [this](DialogMsgBox&, const QString& text) {
      if (text == kSent && yesAt >= 0 && sentAt < 0) sentAt = clock.nsecsElapsed();
      // The Yes is pressed now: the wait starts with it.
      if (text == kQuestion) yesAt = clock.nsecsElapsed();
    };
  }
  void Arm() {
    texts.clear();
    yesAt = sentAt = -1;
    clock.start();
    std::lock_guard<std::mutex> lock(traceMutex);
    trace.clear();
  }
  // The link's lines since the Yes (any thread).
  void Note(const QString& text) {
    const qint64 at = clock.nsecsElapsed();
    std::lock_guard<std::mutex> lock(traceMutex);
    if (yesAt >= 0 && sentAt < 0) trace << QStringLiteral("%1 %2").arg(double(at - yesAt) / 1e6, 8, 'f', 1).arg(text.left(100));
  }
  QStringList trace;
  std::mutex traceMutex;
  double Ms() const { return yesAt >= 0 && sentAt >= 0 ? double(sentAt - yesAt) / 1e6 : -1.0; }
  QElapsedTimer clock;
  qint64 yesAt = -1;
  qint64 sentAt = -1;
};

int CatalogueIndexOf(const char* code) {
  const QList<QmcObjective>& catalogue = g_sMetaData.sCatalogue.sObjectives;
  for (int i = 0; i < catalogue.size(); ++i)
    if (catalogue.at(i).sPartCode == QLatin1String(code)) return i;
  return -1;
}

struct Series {
  const char* name;
  std::vector<double> ms;
};

void Print(const Series& s) {
  std::vector<double> v = s.ms;
  std::sort(v.begin(), v.end());
  const double median = v.empty() ? 0.0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
  std::printf("%-10s median %8.1f ms  least %8.1f  most %8.1f  runs %zu\n", s.name, median, v.empty() ? 0.0 : v.front(),
              v.empty() ? 0.0 : v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf(
        "Usage: settings_send_bench [runs, default 15]\n"
        "Times \"Send to microscope?\" Yes to the \"Sent.\" box on the settings form of the program on the\n"
        "simulated body: one Movement row and one objective, each `runs` times after an untimed first.\n");
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  qputenv("HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  int status = 0;
  {
    TimingRunner runner;
    ProgramOnSimulatedBody program("k7sendbench", {}, ProgramStart().Unlimited());
    if (!program.connected()) {
      std::fprintf(stderr, "the program did not connect\n");
      return 3;
    }
    MainWindow& window = program.window();
    const bool traced = qEnvironmentVariableIntValue("KA7_BENCH_TRACE") == 1;
    if (traced) SetLinkLogWatcher([&runner](const QString& text, int) { runner.Note(text); });
    window.Transition(4000, window.CurrentFormId());
    FormSettings* form = window.Settings();
    if (!form || !WaitFor(3000, [&] { return form->isVisible(); })) {
      std::fprintf(stderr, "no settings form\n");
      return 3;
    }
    const int objectives[2] = {CatalogueIndexOf("PFL11000"), CatalogueIndexOf("PFL12000")};
    Series movement{"movement", {}}, objective{"objective", {}};
    for (int round = 0; round <= runs && status == 0; ++round) {
      for (Series* s : {&movement, &objective}) {
        const bool isMovement = s == &movement;
        OpenTab(*form, isMovement ? 4010 : 4008);
        const bool picked = isMovement ? bool(Choose(*form, 4273, round % 2 == 0 ? 1 : 0))
                                       : bool(ChooseObjective(*form, 4104, objectives[round % 2]));
        if (!picked || objectives[0] < 0 || objectives[1] < 0) {
          std::fprintf(stderr, "%s: the pick was not taken\n", s->name);
          status = 4;
          break;
        }
        if (!WaitForLinkSettled(window)) {
          status = 5;
          break;
        }
        runner.Arm();
        TapSkin(*form, QStringLiteral("SendButton"));
        const double ms = runner.Ms();
        if (ms < 0) {
          std::fprintf(stderr, "%s: no \"Sent.\"; boxes: %s\n", s->name, qPrintable(runner.texts.join(" | ")));
          status = 6;
          break;
        }
        if (!WaitForLinkSettled(window)) {
          status = 5;
          break;
        }
        if (round == 0) continue;  // the first of each is not counted
        s->ms.push_back(ms);
        std::printf("run %2d %-10s %8.1f ms\n", round, s->name, ms);
        if (traced) {
          std::lock_guard<std::mutex> lock(runner.traceMutex);
          for (const QString& line : runner.trace) std::printf("    %s\n", qPrintable(line));
        }
        std::fflush(stdout);
      }
    }
    Print(movement);
    Print(objective);
    if (traced) SetLinkLogWatcher(nullptr);
  }
  return status;
}
