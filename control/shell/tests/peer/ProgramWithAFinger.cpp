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
//
//   ka7_program_with_a_finger guide:SLOT:RULE[:LABEL,...] STOP_AT [switches...]
//
// taps the home pad's "Assist Guide" instead, the guide SLOT of the list, and
// goes through the guide's pages as a user does (the choices labelled LABEL
// where its first pages offer them, else the page's own way on), up to the
// page of the hardware rule RULE, whose Auto it taps; then as above.
//
//   ka7_program_with_a_finger move:DISTANCE TRAVEL [switches...]
//
// moves the stage as a user does once connected: XYZ, Memory, Tablet, the
// tablet position T1 (stored DISTANCE stage units from the stage in X, toward
// the middle of its travel), Yes on the prompt; says "under way FROM TO" once
// the stage has travelled TRAVEL units of it. From then on it says "offer"
// when the window offers to connect again; a line "yes" on the standard input
// taps the offer's Yes (saying "yes" as it does), after which it says
// "connecting" once the splash tells of the connection's start.
//
//   ka7_program_with_a_finger connect 0 [switches...]
//
// says "connected" once connected with the home pad shown and nothing under
// way, then "at X" with the stage's X each time it changes.
//
// In each, a line "close" on the standard input closes the window, as its
// close button does.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QScrollArea>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "../AnsweringModalRunner.h"
#include "../MessageBoxTap.h"
#include "../WizardWalk.h"
#include "AppConfig.h"
#include "DialogModeList.h"
#include "DialogSplash.h"
#include "FormXYZ.h"
#include "QmcRecords.h"
#include "StoredPositions.h"
#include <QSocketNotifier>
#include <unistd.h>
#include "CAutoMode.h"
#include "FormAssistGuide.h"
#include "FormAssistWizard.h"
#include "GuideState.h"
#include "SimLayout.h"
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
// A guide's Auto instead: its slot (-1 none), the rule of its page and the
// labels of the choices still to take.
int g_guideSlot = -1;
int g_guideRule = 0;
QStringList g_guideChoices;
int g_stopAt = 0;
bool g_tapped = false;  // the GUI thread's, as the lines it counts
// A stored position's move instead (its distance, 0 none), or the connection alone.
int32_t g_moveDistance = 0;
bool g_connectOnly = false;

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

void TapSkin(QWidget* owner, const QWidget* widget) {
  QTest::mouseClick(owner, Qt::LeftButton, {}, widget->mapTo(owner, widget->rect().center()));
}

// The shown choice of the page whose label begins with `label`.
WalkTap ChoiceLabelled(FormAssistWizard* wizard, const FrameView& v, const QString& label) {
  for (int i = 0; i < std::min(v.frameCount, FrameView::kFrameSlots); ++i) {
    const ButtonSlot& b = v.frameButtons[i];
    if (b.code >= 0 && b.shown && b.label.startsWith(label))
      if (DesignBase* w = ShownWidget(wizard, {"ConditionButton", "BodyButton", "DioramaButton"}, i)) return {w, b.code};
  }
  return {};
}

// A unit the body only reports, moved by a user's hand as the simulator's
// own window moves it: the body's live state copied out (FFFF 1), the unit's
// field changed in the copy, the copy taken back (FFFF 0).
bool MoveByHand(WidgetMicroscopeBase& link, int liveOffset, int32_t value) {
  const QString path = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Ka7Simulator.bin");
  QFile::remove(path);
  if (link.SendCommandText(QStringLiteral("FFFF,1"), false) == 0) return false;
  QElapsedTimer since;
  since.start();
  while (QFileInfo(path).size() != qint64(ka7::sim::kTempStateSize)) {
    if (since.elapsed() > 5000) return false;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  QByteArray state = file.readAll();
  if (state.size() < liveOffset + 4) return false;
  std::memcpy(state.data() + liveOffset, &value, sizeof value);
  if (!file.seek(0) || file.write(state) != state.size()) return false;
  file.close();
  return link.SendCommandText(QStringLiteral("FFFF,0"), false) != 0;
}

// The pages that wait for a unit a user moves by hand: their rule and the unit's field.
int HandUnitOf(int rule) {
  namespace st = ka7::sim::lv::st;
  switch (rule) {
    case 1035:
    case kRuleWorkWithBertrandLens: return st::BertrandLens;
    case 1059: return st::Analyzer_Slot;
    case 1034: return st::DicPolarizer;
    case 1038: return st::nDicPrism;
    default: return -1;
  }
}

// One tap on the way to the guide's Auto, when the program is ready for one;
// true once the Auto is tapped.
bool GuideTap() {
  MainWindow* window = g_pMainWindow;
  if (!window || !Settled(*window)) return false;
  if (window->CurrentFormId() != 2000 && window->CurrentFormId() != 3000) {
    auto* pad = window->findChild<FormRemocon*>(QStringLiteral("rcWidget"));
    DesignBase* open = pad && pad->isVisible() ? pad->manage.find(QStringLiteral("AssistGuideButton")) : nullptr;
    if (!open || !open->isVisible() || !open->isEnabled()) return false;
    SetGuideAutoShotLevel(0);  // a user's walk
    TapSkin(pad, open);
    return false;
  }
  if (window->CurrentFormId() == 2000) {
    auto* guide = qobject_cast<FormAssistGuide*>(window->FormWidget(2000));
    DesignBase* button = guide ? guide->Manage().find(QStringLiteral("Observation%1").arg(g_guideSlot + 1)) : nullptr;
    if (!button || !button->isVisible() || !button->isEnabled()) return false;
    if (auto* list = guide->findChild<QScrollArea*>()) list->ensureWidgetVisible(button);
    TapSkin(guide, button);
    return false;
  }
  auto* wizard = qobject_cast<FormAssistWizard*>(window->FormWidget(3000));
  ScenarioSet* set = GuideScenarios();
  if (!wizard || wizard->WaitStateValue() != FormAssistWizard::kWaitIdle || !g_pAutoMode || !set || !set->Model())
    return false;
  const FrameView view = g_sWizardView;
  WizardFrame frame;
  const bool framed = set->Model()->GetFrame(g_guideSlot, view.position[1], view.position[0], frame);
  if (framed && OnMain(view.position) && frame.HW_Rule1 == g_guideRule && view.extendCode == 3) {
    DesignBase* autoButton = wizard->Manage().find(QStringLiteral("ExtendButton"));
    if (!autoButton || !autoButton->isVisible() || !autoButton->isEnabled()) return false;
    g_tapped = true;
    TapSkin(wizard, autoButton);
    Say("tapped");
    return true;
  }
  WalkTap tap;
  for (int i = 0; i < g_guideChoices.size() && !tap.widget; ++i)
    if ((tap = ChoiceLabelled(wizard, view, g_guideChoices[i])).widget) g_guideChoices.removeAt(i);
  if (!tap.widget) tap = NextTap(wizard, view);
  if (!tap.widget) {
    // The page checks the body again once the hand has moved the unit.
    if (const int unit = framed ? HandUnitOf(frame.HW_Rule1) : -1; unit >= 0 && OnMain(view.position)) {
      std::printf("guide: rule %d: moved by hand\n", frame.HW_Rule1);
      std::fflush(stdout);
      MoveByHand(*window->ActiveLink(), unit, frame.Status);
    }
    return false;
  }
  // Said for a test that finds the walk stuck.
  QStringList labels;
  for (int i = 0; i < std::min(view.frameCount, FrameView::kFrameSlots); ++i)
    if (view.frameButtons[i].code >= 0 && view.frameButtons[i].shown) labels << view.frameButtons[i].label;
  std::printf("guide: rule %d, %s (%s): code %d\n", framed ? frame.HW_Rule1 : -1,
              qPrintable(QStringLiteral("group %1 frame %2").arg(view.position[1] + 1).arg(view.position[0] + 1)),
              qPrintable(labels.join(QLatin1Char('|'))), tap.code);
  std::fflush(stdout);
  TapSkin(wizard, tap.widget);
  return false;
}

void TapSkinAndDeliver(QWidget* owner, const QWidget* widget) {
  TapSkin(owner, widget);
  QCoreApplication::processEvents();
}

// One step toward the stored position's move, when the program is ready for
// it; true once the stage has travelled g_stopAt units of the move.
bool MoveTap() {
  static int step = 0;
  static int32_t fromX = 0, toX = 0;
  MainWindow* window = g_pMainWindow;
  if (!window) return false;
  auto* pad = window->findChild<FormRemocon*>(QStringLiteral("rcWidget"));
  auto* page = window->findChild<FormXYZ*>(QStringLiteral("xyzWidget"));
  auto* memory = window->findChild<DialogXYZList*>(QStringLiteral("dialog1011"));
  switch (step) {
    case 0: {
      DesignBase* xyz = pad && pad->isVisible() ? pad->manage.find(QStringLiteral("XYZButton")) : nullptr;
      if (!xyz || !Settled(*window)) return false;
      TapSkinAndDeliver(pad, xyz);
      step = 1;
      return false;
    }
    case 1: {
      if (!page || !page->isVisible() || !Settled(*window)) return false;
      fromX = g_sData.iXPos;
      toX = fromX > 0 ? fromX - g_moveDistance : fromX + g_moveDistance;
      g_listMemoryXYZ = {MemoryXYZ{1, kUnsetCoordinate, toX, g_sData.iYPos}};
      TapSkinAndDeliver(page, page->manage.find(QStringLiteral("MemoryButton")));
      step = 2;
      return false;
    }
    case 2:
      if (!memory || !memory->isVisible()) return false;
      TapSkinAndDeliver(memory, memory->design.find(QStringLiteral("TabTablet")));
      step = 3;
      return false;
    case 3:
      if (!memory || memory->RowCount() != 1) return false;
      // The prompt's Yes is tapped by the answerer while the box is shown.
      step = 4;
      TapSkinAndDeliver(memory, memory->design.find(QStringLiteral("ListItem0")));
      return false;
    default:
      if (std::abs(g_sData.iXPos - fromX) < g_stopAt || g_sData.iXPos == toX || !window->IsLinkBusy()) return false;
      std::printf("under way %d %d\n", fromX, toX);
      std::fflush(stdout);
      return true;
  }
}

// Connected with nothing under way, then the stage's X as it changes.
bool ConnectedLook() {
  static bool said = false;
  static int32_t x = 0;
  MainWindow* window = g_pMainWindow;
  if (!said) {
    auto* pad = window ? window->findChild<FormRemocon*>(QStringLiteral("rcWidget")) : nullptr;
    if (!pad || !pad->isVisible() || !Settled(*window)) return false;
    said = true;
    Say("connected");
  } else if (g_sData.iXPos == x) {
    return false;
  }
  x = g_sData.iXPos;
  std::printf("at %d\n", x);
  std::fflush(stdout);
  return false;
}

bool g_yesTapped = false;

// After the move is under way: the offer to connect again, and after its Yes
// the connection's start on the splash, each said once.
void LookAtTheConnection() {
  static bool offerSaid = false;
  static bool connectingSaid = false;
  MainWindow* window = g_pMainWindow;
  if (!window) return;
  auto* box = window->findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  if (!offerSaid && box && box->isVisible() &&
      box->ShownLines().join(QLatin1Char(' ')).contains(QStringLiteral("Connect to the microscope again?"))) {
    offerSaid = true;
    Say("offer");
  }
  auto* splash = window->findChild<DialogSplash*>(QStringLiteral("dialogSplash"));
  if (g_yesTapped && !connectingSaid && splash && splash->isVisible() &&
      splash->Message().startsWith(QStringLiteral("Start the connection sequence"))) {
    connectingSaid = true;
    Say("connecting");
  }
}

// "close" on the standard input closes the window as its close button does;
// "yes" taps Yes on the window's box.
void WatchForClose() {
  auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
    char text[64] = {};
    const ssize_t n = ::read(STDIN_FILENO, text, sizeof text - 1);
    if (n <= 0) {
      notifier->setEnabled(false);
      return;
    }
    if (std::strstr(text, "close") && g_pMainWindow) g_pMainWindow->close();
    if (std::strstr(text, "yes") && g_pMainWindow) {
      // Said as the finger comes down: what the tap begins may hold the window.
      Say("yes");
      g_yesTapped = TapMessageBoxButton(*g_pMainWindow, kMsgYes);
    }
  });
}

void StartTheFinger() {
  WatchForClose();
  if (g_moveDistance != 0 || g_connectOnly) {
    // Every box answered as a finger does: Yes, else Ok.
    static AnsweringModalRunner answers;
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [] {
      static bool underWay = false;
      if (underWay)
        LookAtTheConnection();
      else if (!g_connectOnly)
        underWay = MoveTap();
      else
        ConnectedLook();
    });
    timer->start(kLookEveryMs);
    return;
  }
  StopAtTheSelection();
  auto* timer = new QTimer(QCoreApplication::instance());
  auto since = std::make_shared<QElapsedTimer>();
  since->start();
  QObject::connect(timer, &QTimer::timeout, timer, [timer, since] {
    if (g_guideSlot >= 0 ? GuideTap() : Tap()) {
      timer->stop();
    } else if (since->elapsed() > kGivesUpMs) {
      timer->stop();
      Say(g_guideSlot >= 0 ? "no Auto to tap" : "no home pad to tap");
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
    "       ka7_program_with_a_finger guide:SLOT:RULE[:LABEL,...] STOP_AT [switches...]\n"
    "The control program with a user's finger on its home pad, on the data folders of its\n"
    "environment: once connected with nothing under way, it taps the pad item CODE (placed on\n"
    "the pad where it is not), each further CODE once nothing is under way again, and prints\n"
    "\"tapped\" after the last; then, once the body has answered STOP_AT\n"
    "epi LED channel selections (0 never), it stops itself with SIGSTOP and prints \"stopped\"\n"
    "when it runs again.\n"
    "With guide:SLOT:RULE it taps the pad's Assist Guide, the guide SLOT of the list and the\n"
    "guide's own way on (the choices labelled LABEL where its first pages offer them) up to\n"
    "the page of the hardware rule RULE, and taps its Auto instead.\n"
    "       ka7_program_with_a_finger move:DISTANCE TRAVEL [switches...]\n"
    "moves the stage to a tablet position DISTANCE stage units off in X (XYZ, Memory, Tablet,\n"
    "T1, Yes) and prints \"under way FROM TO\" once it has travelled TRAVEL units; then \"offer\"\n"
    "when the window offers to connect again; a line \"yes\" on the standard input taps its Yes\n"
    "(printing \"yes\" as it does), and \"connecting\" follows when the splash tells of the\n"
    "connection's start.\n"
    "       ka7_program_with_a_finger connect 0 [switches...]\n"
    "prints \"connected\" once connected with nothing under way, then \"at X\" as the\n"
    "stage's X changes.\n"
    "A line \"close\" on the standard input closes the window.\n";

}  // namespace

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  char* end = nullptr;
  if (argc < 3) return Ka7Usage(kUsage, stderr, 2);
  if (QByteArray(argv[1]) == "connect") {
    g_connectOnly = true;
  } else if (QByteArray(argv[1]).startsWith("move:")) {
    bool ok = false;
    g_moveDistance = QByteArray(argv[1]).mid(5).toInt(&ok);
    if (!ok || g_moveDistance <= 0) return Ka7Usage(kUsage, stderr, 2);
  } else if (const QList<QByteArray> guide = QByteArray(argv[1]).split(':'); guide.size() >= 3 && guide[0] == "guide") {
    bool slotOk = false, ruleOk = false;
    g_guideSlot = guide[1].toInt(&slotOk);
    g_guideRule = guide[2].toInt(&ruleOk);
    if (!slotOk || !ruleOk || g_guideSlot < 0) return Ka7Usage(kUsage, stderr, 2);
    if (guide.size() >= 4)
      for (const QByteArray& label : guide[3].split(',')) g_guideChoices << QString::fromUtf8(label);
  } else {
    for (const QByteArray& word : QByteArray(argv[1]).split(',')) {
      bool ok = false;
      const int code = word.toInt(&ok);
      if (!ok || code <= 0) return Ka7Usage(kUsage, stderr, 2);
      g_codes << code;
    }
  }
  if ((g_stopAt = int(std::strtol(argv[2], &end, 10))) < 0 || *end != 0) return Ka7Usage(kUsage, stderr, 2);
  std::vector<char*> args{argv[0]};
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  return RunKa7Control(int(args.size()) - 1, args.data());
}
