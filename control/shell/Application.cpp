#include "Application.h"

#include "CameraUnitLink.h"
#include "InstanceLock.h"
#include "LogWriter.h"
#include "MainWindow.h"
#include "MicroscopePicture.h"
#include "Startup.h"
#include "TerminationSignal.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

void SetApplicationNames() {
  QCoreApplication::setOrganizationName(QStringLiteral("Orvel"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("orvel.example"));
  QCoreApplication::setApplicationName(QStringLiteral("Ka7 Control"));
  QCoreApplication::setApplicationVersion(QStringLiteral("3.0.2.117"));
}

// The version option is answered before any window system is opened, so that
// it works without a display; it prints and ends the process.
void ShowVersionIfAsked(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.addVersionOption();
  parser.parse(arguments);
  if (!parser.isSet(QStringLiteral("version"))) return;
  SetApplicationNames();
  parser.showVersion();
}

}  // namespace

int RunKa7Control(int argc, char** argv) {
  ShowVersionIfAsked(argc, argv);
  // One instance per user. The kernel drops the lock with its owner, so a
  // killed instance never blocks the next start.
  ka7::platform::InstanceLock guard("OrvelKa7Control");
  switch (guard.acquire()) {
    case ka7::platform::InstanceLock::Result::HeldByOther:
      return 0;
    case ka7::platform::InstanceLock::Result::Error:
      std::fprintf(stderr, "Ka7Control: single-instance lock unavailable at %s; starting anyway\n",
                   guard.path().c_str());
      break;
    case ka7::platform::InstanceLock::Result::Acquired:
      break;
  }

  // Installed before anything else so that an early SIGTERM waits in the pipe
  // for the event loop instead of killing the process mid-start.
  const int sigFd = ka7::platform::TerminationSignalFd();

  auto app = std::make_unique<QApplication>(argc, argv);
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

    // SIGTERM and kin end the event loop so that the shutdown steps still run.
    std::unique_ptr<QSocketNotifier> sigNotifier;
    if (sigFd >= 0) {
      sigNotifier = std::make_unique<QSocketNotifier>(sigFd, QSocketNotifier::Read);
      QObject::connect(sigNotifier.get(), &QSocketNotifier::activated, [] {
        const int sig = ka7::platform::DrainTerminationSignal();
        g_LogWriter.writeLine(QStringLiteral("Signal %1: closing").arg(sig), 1);
        QCoreApplication::quit();
      });
    }

    exitCode = app->exec();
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
  return exitCode;
}
