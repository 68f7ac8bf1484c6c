// The control program as it ships (its own entry, RunKa7Control) with a
// user's finger on its home pad, for the tests that end the program in the
// middle of what a tap began:
//
//   ka7_program_with_a_finger CODE[,CODE...] STOP_AT [switches of the program...]
//
// Once the program is connected, its home pad shows and the link has nothing
// under way, the finger taps the pad item CODE (placed on the pad and scrolled
// into view where it is not, as a user places an item), each of several
// CODEs once the link has nothing under way again, and says "tapped" on the
// standard output after the last. From then on, once the body has answered STOP_AT epi
// LED channel selections (the link waits for the page that shows the
// channel), the program stops itself with SIGSTOP where it is, as at a
// debugger's breakpoint, and says "stopped" when it runs again; 0 never. The
// finger gives up after two minutes without a home pad.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "AppConfig.h"
#include "Application.h"
#include "DesignCustom.h"
#include "FormRemocon.h"
#include "LinkEnv.h"
#include "MainWindow.h"
#include "PadItems.h"
#include "PadLayouts.h"
#include "Startup.h"
#include "ToolUsage.h"
#include "WidgetMicroscopeBase.h"

namespace {

constexpr int kGivesUpMs = 120000;
constexpr int kLookEveryMs = 50;

QList<int> g_codes;  // the items still to tap, in order
int g_stopAt = 0;
bool g_tapped = false;  // the GUI thread's, as the lines it counts

void Say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

// Connected, with nothing under way on the link (no frame unanswered, no
// status wait, no pause, no settings read about to start).
bool Settled(MainWindow& window) {
  WidgetMicroscopeBase* link = window.ActiveLink();
  return link && link->m_state == ebmConnected && !window.IsLinkBusy() && !link->m_timerWaitStatus.isActive() &&
         !link->m_timerResumeSend.isActive() && !link->m_timerChangeSettings.isActive();
}

// The link's walk waits for each channel's page once the body has answered
// the selection: the count of those waits after the tap is the count of
// answered selections. Installed before the link is made, so that no thread
// logs while it is set; the lines counted are the GUI thread's.
void StopAtTheSelection() {
  if (g_stopAt <= 0) return;
  SetLinkLogWatcher([seen = 0](const QString& text, int) mutable {
    if (!text.contains(QStringLiteral("Status wait target Command[23F4,")) || !g_tapped || ++seen != g_stopAt) return;
    std::raise(SIGSTOP);
    Say("stopped");
  });
}

bool Tap() {
  auto* pad = g_pMainWindow ? g_pMainWindow->findChild<FormRemocon*>(QStringLiteral("rcWidget")) : nullptr;
  if (!pad || !pad->isVisible() || !Settled(*g_pMainWindow)) return false;
  if (g_codes.isEmpty()) return true;
  const int code = g_codes.first();
  QList<int>& layout = g_appConfig.remoconButton;
  const int i = code - pads::kFirstItem;
  if (i < 0 || i >= layout.size()) return false;
  if (layout[i] == 0) {
    layout[i] = NextFreeRemoconGridIndex(layout);
    pad->RebuildButtons();
  }
  DesignCustom* button = pad->PadButton(code);
  if (!button || !button->isEnabled()) return false;
  pad->ButtonScrollArea()->ensureWidgetVisible(button);
  if (!button->isVisible()) return false;
  g_codes.removeFirst();
  g_tapped = g_codes.isEmpty();
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
  if (!g_tapped) return false;
  Say("tapped");
  return true;
}

void StartTheFinger() {
  StopAtTheSelection();
  auto* timer = new QTimer(QCoreApplication::instance());
  auto since = std::make_shared<QElapsedTimer>();
  since->start();
  QObject::connect(timer, &QTimer::timeout, timer, [timer, since] {
    if (Tap()) {
      timer->stop();
    } else if (since->elapsed() > kGivesUpMs) {
      timer->stop();
      Say("no home pad to tap");
    }
  });
  timer->start(kLookEveryMs);
}

}  // namespace

// Run as the program's application object is made.
Q_COREAPP_STARTUP_FUNCTION(StartTheFinger)

namespace {

constexpr char kUsage[] =
    "Usage: ka7_program_with_a_finger CODE[,CODE...] STOP_AT [switches of the program...]\n"
    "The control program with a user's finger on its home pad, on the data folders of its\n"
    "environment: once connected with nothing under way, it taps the pad item CODE (placed on\n"
    "the pad where it is not), each further CODE once nothing is under way again, and prints\n"
    "\"tapped\" after the last; then, once the body has answered STOP_AT\n"
    "epi LED channel selections (0 never), it stops itself with SIGSTOP and prints \"stopped\"\n"
    "when it runs again.\n";

}  // namespace

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  char* end = nullptr;
  if (argc < 3) return Ka7Usage(kUsage, stderr, 2);
  for (const QByteArray& word : QByteArray(argv[1]).split(',')) {
    bool ok = false;
    const int code = word.toInt(&ok);
    if (!ok || code <= 0) return Ka7Usage(kUsage, stderr, 2);
    g_codes << code;
  }
  if ((g_stopAt = int(std::strtol(argv[2], &end, 10))) < 0 || *end != 0) return Ka7Usage(kUsage, stderr, 2);
  std::vector<char*> args{argv[0]};
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  return RunKa7Control(int(args.size()) - 1, args.data());
}
