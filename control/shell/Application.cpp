#include "Application.h"

#include "AppVersion.h"
#include "CameraUnitLink.h"
#include "DataFolders.h"
#include "DisplayCheck.h"
#include "InstanceLock.h"
#include "LogWriter.h"
#include "MainWindow.h"
#include "MicroscopePicture.h"
#include "Startup.h"
#include "TerminationSignal.h"
#include "WidgetMicroscopeUSB.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void SetApplicationNames() {
  QCoreApplication::setOrganizationName(QStringLiteral("Orvel"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("orvel.example"));
  QCoreApplication::setApplicationName(QStringLiteral("Ka7 Control"));
  QCoreApplication::setApplicationVersion(GetProductVersion());
}

// The start-mode switches, one a line.
const char kUsage[] =
    "Usage: Ka7Control [switch...]\n"
    "\n"
    "Start modes (the last one given counts):\n"
    "  (none)                   the settings form with Connect; pad layouts and tablet modes\n"
    "                           are not kept past the end\n"
    "  /Unlimited               the home pad; stored positions, pad layouts and tablet modes\n"
    "                           are kept\n"
    "  /AssistCamera            the assist-camera form\n"
    "  /AssistCamera=MAC        the assist-camera form on the GigE Vision camera of this MAC\n"
    "                           address (e.g. /AssistCamera=00.11.1C.AB.CD.EF)\n"
    "  /AssistCamera=Simulator  the assist-camera form on the simulated camera\n"
    "  /GetCamXml               reads the description file of the one connected camera, then ends\n"
    "  /AssistGuide             the home pad in guide mode\n"
    "  /FullSize                the home pad in a maximised window\n"
    "  /Qm88                    serves the camera control unit, full screen, at 1.5 times the size\n"
    "  /HIDE                    with /Qm88: the window stays hidden until the unit asks for it\n"
    "\n"
    "Languages:\n"
    "  /ENG                     English\n"
    "  /JPN                     Japanese\n"
    "  /CHI                     Chinese\n"
    "  /FRA /GER /ITA /POR /SPA English (no such language file ships)\n"
    "\n"
    "Options:\n"
    "  --help, -h               this text\n"
    "  --version, -v            the version\n";

// The help and version options are answered before any window system is
// opened, so that they work without a display; each prints and ends the process.
void AnswerOptionsIfAsked(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.addVersionOption();
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  parser.addOption(help);
  parser.parse(arguments);
  if (parser.isSet(help)) {
    std::fputs(kUsage, stdout);
    std::fflush(stdout);
    std::exit(0);
  }
  if (!parser.isSet(QStringLiteral("version"))) return;
  SetApplicationNames();
  parser.showVersion();
}

// How long a start waits for the program before it that is ending (asked to
// end, or its window closed, it saves its settings and lets go).
constexpr int kEndingHolderWaitMs = 5000;

// " (process N)" of the lock's holder, or nothing when it cannot be read.
QString HolderText(const ka7::platform::InstanceLock& lock) {
  const pid_t holder = lock.holder();
  return holder ? QStringLiteral(" (process %1)").arg(holder) : QString();
}

// The wait for the program before, said once for both of its locks.
struct HandOver {
  QDeadlineTimer until;
  bool said = false;
};

// Takes `lock`, waiting until the hand-over's bound for a holder that is
// ending; one that runs on is not waited for. `where` names what the holder
// holds, for the words on the standard error, which say the wait and a
// holder still ending at the bound (stopped, or hanging in its save).
ka7::platform::InstanceLock::Wait TakeAfterAnEndingHolder(ka7::platform::InstanceLock& lock, HandOver& handOver,
                                                          const QString& where) {
  using Wait = ka7::platform::InstanceLock::Wait;
  const Wait wait = lock.acquireOnceHolderEnds(int(std::max<qint64>(0, handOver.until.remainingTime())), [&] {
    if (handOver.said) return;
    handOver.said = true;
    std::fprintf(stderr, "Ka7Control: the Ka7Control%s %s is ending; this one waits for it\n",
                 qPrintable(HolderText(lock)), qPrintable(where));
  });
  if (wait == Wait::HolderStillEnding)
    std::fprintf(stderr, "Ka7Control: the Ka7Control%s %s has not ended within %d s; this one ends\n",
                 qPrintable(HolderText(lock)), qPrintable(where), kEndingHolderWaitMs / 1000);
  return wait;
}

// One program per data folder, whatever session or runtime folder it runs
// in: the lock lives beside the settings file and the logs it guards. False
// when another program holds it: this one ends. A folder that cannot be
// locked is said, and the program runs without the lock; `note` then holds
// the line for the log.
bool TakeDataFolder(ka7::platform::InstanceLock& lock, HandOver& handOver, QString* note) {
  using Wait = ka7::platform::InstanceLock::Wait;
  switch (TakeAfterAnEndingHolder(lock, handOver, QStringLiteral("on the data folder %1").arg(GetDataFolder()))) {
    case Wait::Acquired:
      return true;
    case Wait::HolderRunsOn:
      std::fprintf(stderr, "Ka7Control: another Ka7Control%s works on the data folder %s; this one ends\n",
                   qPrintable(HolderText(lock)), qPrintable(GetDataFolder()));
      return false;
    case Wait::HolderStillEnding:
      return false;
    case Wait::Error:
      break;
  }
  *note = QStringLiteral("Data folder lock unavailable at %1 (%2); starting anyway: another program may use the "
                         "folder too")
              .arg(QString::fromStdString(lock.path()), QString::fromLocal8Bit(std::strerror(lock.error())));
  std::fprintf(stderr, "Ka7Control: %s\n", qPrintable(*note));
  // Its log files must then never be another's.
  g_LogWriter.setFolderShared(true);
  return true;
}

}  // namespace

int RunKa7Control(int argc, char** argv) {
  AnswerOptionsIfAsked(argc, argv);
  // Without a display Qt would end the process with an abort: the user gets a word instead.
  ka7::platform::DisplayLook display("Ka7Control");
  if (ka7::platform::SayWhenNoDisplay(
          display, "Ka7Control", "Set DISPLAY to a running X server, or start the program with scripts/run-control, which runs it\n"
                        "under a virtual X server when there is no display.\n"))
    return 1;
  // One instance per user's session (its runtime folder). The kernel drops
  // the lock with its owner, so a killed instance never blocks the next start.
  // A start right after the previous program was asked to end waits for it,
  // for both locks together no longer than the bound.
  HandOver handOver{QDeadlineTimer(kEndingHolderWaitMs)};
  ka7::platform::InstanceLock guard("OrvelKa7Control");
  switch (TakeAfterAnEndingHolder(guard, handOver, QStringLiteral("of this session"))) {
    case ka7::platform::InstanceLock::Wait::HolderRunsOn:
    case ka7::platform::InstanceLock::Wait::HolderStillEnding:
      return 0;
    case ka7::platform::InstanceLock::Wait::Error:
      std::fprintf(stderr, "Ka7Control: single-instance lock unavailable at %s; starting anyway\n",
                   guard.path().c_str());
      break;
    case ka7::platform::InstanceLock::Wait::Acquired:
      break;
  }

  // Held until this function returns, past the last save of the settings
  // file and the window's end: the next program on the folder starts after.
  ForgetDataFolders();
  ka7::platform::InstanceLock dataGuard(QFile::encodeName(GetDataFolder()).toStdString(),
                                        kDataFolderLockName);
  QString dataGuardNote;
  if (!TakeDataFolder(dataGuard, handOver, &dataGuardNote)) return 0;

  // Installed before anything else so that an early SIGTERM waits in the pipe
  // for the event loop instead of killing the process mid-start.
  const int sigFd = ka7::platform::TerminationSignalFd();
  // From the signal on, a start meanwhile finds this program ending, and waits.
  guard.markEndingOnTerminationSignal();
  dataGuard.markEndingOnTerminationSignal();

  auto app = std::make_unique<QApplication>(argc, argv);
  // Qt holds its own connection now: the look's may go without the server
  // being left alone for a moment.
  display.Release();
  SetApplicationNames();

  auto parser = std::make_unique<QCommandLineParser>();
  parser->addVersionOption();
  // parse() instead of process(): an unknown option is logged, not fatal.
  const bool parsed = parser->parse(QCoreApplication::arguments());
  const QString parseError = parsed ? QString() : parser->errorText();

  std::unique_ptr<LocalServer> cameraUnitService;
  pads::PictureAhead pictureAhead;  // joined once the window has gone
  std::unique_ptr<MainWindow> window;
  int exitCode = 0;
  if (ApplicationInit(argc, argv) == 0) {
    if (!parseError.isEmpty())
      g_LogWriter.writeLine(QStringLiteral("Command line: %1").arg(parseError), 1);
    if (!dataGuardNote.isEmpty()) g_LogWriter.writeLine(dataGuardNote, 1);

    // SIGTERM and kin end the event loop so that the shutdown steps still run.
    // Watched from before the window is built: the description export asks
    // its questions and opens the camera while it is built, in loops of their
    // own before the event loop runs, which quitting does not end.
    std::unique_ptr<QSocketNotifier> sigNotifier;
    if (sigFd >= 0) {
      sigNotifier = std::make_unique<QSocketNotifier>(sigFd, QSocketNotifier::Read);
      QObject::connect(sigNotifier.get(), &QSocketNotifier::activated, [] {
        const int sig = ka7::platform::DrainTerminationSignal();
        g_LogWriter.writeLine(QStringLiteral("Signal %1: closing").arg(sig), 1);
        MainWindow::AskToEnd();
        QCoreApplication::quit();
      });
    }

    // The camera control unit's requests come in from before the window exists.
    if (ExecType == kExecQm88) cameraUnitService = std::make_unique<LocalServer>();
    window = std::make_unique<MainWindow>(LoadStyleSheet());
    // The home pad's picture is wanted as soon as the body has answered the
    // connection's queries: its parts are decoded while they are asked (begun
    // with the window, this work held the window's building back).
    if (ExecType != kExecAssistCamera && ExecType != kExecGetCamXml) {
      pictureAhead.Start(pads::kFrontCanvas, pads::kSideCanvas);
      pads::SetPictureAhead(&pictureAhead);
    }
    g_pMainWindow = window.get();
    if (ExecType == kExecFullSize)
      window->showMaximized();
    else if (ExecType == kExecQm88) {
      if (!g_bHide) window->showFullScreen();
    } else
      window->show();

    // Asked to end while the window was built: the event loop ends at its first turn.
    if (MainWindow::EndAsked()) QMetaObject::invokeMethod(app.get(), &QCoreApplication::quit, Qt::QueuedConnection);

    exitCode = app->exec();
    // Its window closed: on its way out, whatever ended the event loop.
    guard.markEnding();
    dataGuard.markEnding();
    sigNotifier.reset();
    window->EndPadCheckMode();
    ApplicationShutdown();
    cameraUnitService.reset();
  }
  guard.release();

  window.reset();
  // Joined while the application object still stands (the thread reads resources).
  pads::SetPictureAhead(nullptr);
  pictureAhead.Take();
  parser.reset();
  app.reset();
  // A thread still waits in the driver library on the body (a long move's
  // answer): the library's unload at the exit would close the device behind
  // that wait, for as long as the body works. The process ends here instead,
  // its settings saved and its log written; the server lets the body go.
  // quick_exit, not _Exit: the driver's log is put in its file whole first.
  if (UsbCallsLeftInLibrary() > 0) {
    std::fflush(nullptr);
    std::quick_exit(exitCode);
  }
  return exitCode;
}
