#pragma once
// For the tests that run the real program on the simulated body: a private home
// (folders, shared-object prefix, a settings file that lets the program start the
// simulator) and a wait that keeps the event loop turning.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>

#include "FormRemocon.h"
#include "LanguageTable.h"
#include "MainWindow.h"
#include "ProcessFlags.h"
#include "ProgramHome.h"
#include "ServersOfAPrefix.h"
#include "Startup.h"
#include "WaitFor.h"
#include "WidgetMicroscopeBase.h"

// The private home's folders and names, the language table's data folder
// that start-up pointed into it and the start mode are given back afterwards,
// so that the tests after this one do not look into a folder that is gone.
class SavedEnvironment {
 public:
  SavedEnvironment() : languageFolder_(LanguageTable::instance().DataFolder()), execType_(ExecType), hide_(g_bHide) {
    for (const char* name : kNames) saved_ << qgetenv(name);
  }
  ~SavedEnvironment() {
    // The start's switches are the process's: the next test starts from its own.
    ExecType = execType_;
    g_bHide = hide_;
    LanguageTable::instance().SetDataFolder(languageFolder_);
    for (int i = 0; i < int(std::size(kNames)); ++i) {
      if (saved_[i].isNull()) qunsetenv(kNames[i]);
      else qputenv(kNames[i], saved_[i]);
    }
  }

  // Ends the servers of the name prefix that a private home set since this
  // was made (none while the prefix is the one it found) and removes what the
  // prefix left: for a test's end, before its home goes, so that no server
  // writes into the removed home or leaves its objects when the run's end
  // kills it.
  void EndServersOfTheHome() const {
    const QByteArray prefix = qgetenv("KA7_IPC_PREFIX");
    if (!prefix.isEmpty() && prefix != saved_[kPrefix]) ka7test::EndServersOfPrefix(prefix.toStdString());
  }

 private:
  static constexpr const char* kNames[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR",
                                           "KA7_IPC_PREFIX"};
  static constexpr int kPrefix = 4;
  QString languageFolder_;
  int32_t execType_;
  bool hide_;
  QList<QByteArray> saved_;
};

// Declared right after a test's home: as the test ends, passed or not, ends
// the servers of the home's names before the home is removed, since a server
// that outlives the test saves its body into the home once it is gone.
class ServersOfTheHomeEnd {
 public:
  explicit ServersOfTheHomeEnd(const SavedEnvironment& environment) : environment_(environment) {}
  ~ServersOfTheHomeEnd() { environment_.EndServersOfTheHome(); }
  ServersOfTheHomeEnd(const ServersOfTheHomeEnd&) = delete;
  ServersOfTheHomeEnd& operator=(const ServersOfTheHomeEnd&) = delete;

 private:
  const SavedEnvironment& environment_;
};

// After a shut-down: what the program posted on its way out (deferred deletes,
// queued slots) runs now, not in the next test's start.
inline void DeliverLeftoverEvents() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// `tag` keeps this test's shared objects apart from another's in the same process.
inline ::testing::AssertionResult PrepareSimulatedBodyHome(const QTemporaryDir& home, const char* tag) {
  if (home.isValid()) qputenv("HOME", home.path().toUtf8());
  QString why;
  if (!ka7test::PrepareProgramHome(home, tag,
                                   "[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=99999\r\nSUPPORT_SIMULATOR=true\r\n",
                                   &why))
    return ::testing::AssertionFailure() << why.toStdString();
  return ::testing::AssertionSuccess();
}

// What the program, its driver library and the server logged in the private
// home: printed when a start does not connect, since the home and its logs go
// with the test. Of a long file its start and its end.
inline void PrintProgramLogs(const char* why) {
  constexpr qint64 kHead = 128 * 1024, kTail = 256 * 1024;
  const QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
  std::fprintf(stderr, "---- %s: the logs of the program, the driver and the server (%s) ----\n", why,
               qUtf8Printable(data));
  if (data.isEmpty()) return;
  struct Folder {
    QString path;
    QStringList names;
  } folders[] = {{data + QStringLiteral("/Orvel/Ka7 Control"), {QStringLiteral("ka7control*.log")}},
                 {data + QStringLiteral("/Orvel/Shared/Data/Ka7/Log"), {QStringLiteral("Debug*")}}};
  for (const Folder& folder : folders) {
    const QDir dir(folder.path);
    for (const QString& name : dir.entryList(folder.names, QDir::Files, QDir::Name)) {
      QFile file(dir.filePath(name));
      if (!file.open(QIODevice::ReadOnly)) continue;
      std::fprintf(stderr, "---- %s ----\n", qUtf8Printable(file.fileName()));
      const bool cut = file.size() > kHead + kTail;
      QByteArray text = file.read(cut ? kHead : file.size());
      if (cut) {
        text += QByteArray("\n[... ") + QByteArray::number(file.size() - kHead - kTail) + " bytes left out ...]\n";
        file.seek(file.size() - kTail);
        text += file.readAll();
      }
      std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
      std::fprintf(stderr, "\n");
    }
  }
  std::fprintf(stderr, "---- end of the logs ----\n");
  std::fflush(stderr);
}

// Started without a switch the program stays on its settings form once
// connected (the set-up start); the tests of the pads go on to the home pad as a
// start with "/Unlimited" shows it.
inline void LeaveSettingsForm(MainWindow& window) {
  if (window.CurrentFormId() == 4000) window.Transition(0, 4000);
}

// The window's link is connected and has nothing under way: every queued frame
// answered, no burst waiting for a status page or for its pause, no settings
// read about to start.
inline bool LinkSettled(MainWindow& window) {
  WidgetMicroscopeBase* link = window.ActiveLink();
  return link && link->m_state == ebmConnected && !window.IsLinkBusy() && !link->m_timerWaitStatus.isActive() &&
         !link->m_timerResumeSend.isActive() && !link->m_timerChangeSettings.isActive();
}

inline bool WaitForLinkSettled(MainWindow& window, int ms = 20000) {
  return WaitFor(ms, [&] { return LinkSettled(window); });
}

// Waits until the window's link is connected and its home pad shows, then until
// the link has nothing under way; the pad, or null when any does not come in time.
// The logs are printed when it does not.
inline FormRemocon* WaitForConnectedHomePad(MainWindow& window) {
  WidgetMicroscopeBase* link = window.ActiveLink();
  if (!WaitFor(60000, [&] { return link && link->m_state == ebmConnected; })) {
    PrintProgramLogs("the program did not connect");
    return nullptr;
  }
  LeaveSettingsForm(window);
  auto* pad = window.findChild<FormRemocon*>(QStringLiteral("rcWidget"));
  if (!pad || !WaitFor(5000, [&] { return pad->isVisible(); })) return nullptr;
  if (!WaitForLinkSettled(window)) {
    PrintProgramLogs("the connected link did not settle");
    return nullptr;
  }
  return pad;
}

// Waits until the window's link is connected and has nothing under way; false
// when either does not come in time, and the logs are printed.
inline bool WaitForConnection(MainWindow& window) {
  WidgetMicroscopeBase* link = window.ActiveLink();
  if (!WaitFor(60000, [&] { return link && link->m_state == ebmConnected; })) {
    PrintProgramLogs("the program did not connect");
    return false;
  }
  if (!WaitForLinkSettled(window)) {
    PrintProgramLogs("the connected link did not settle");
    return false;
  }
  return true;
}

// How ProgramOnSimulatedBody starts the program: ProgramStart().Unlimited().
struct ProgramStart {
  // As "Ka7Control /Unlimited" (the README's command), the start mode that
  // keeps stored positions and pad layouts; else without a switch.
  ProgramStart& Unlimited() {
    unlimited = true;
    return *this;
  }
  // Only the connection is waited for: the window stays on the form the start
  // shows (the settings form without a switch).
  ProgramStart& ConnectionOnly() {
    connectionOnly = true;
    return *this;
  }
  // Nothing is waited for: the test answers what the start asks (a password).
  ProgramStart& NoWait() {
    noWait = true;
    return *this;
  }
  // The window's size, when not the program's own.
  ProgramStart& WindowSize(QSize size) {
    windowSize = size;
    return *this;
  }
  // As "Ka7Control /AssistCamera=Simulator": the assist-camera form on the
  // simulated camera; only the connection is waited for.
  ProgramStart& AssistCameraOnTheSimulatedCamera() {
    switches << QStringLiteral("/AssistCamera=Simulator");
    connectionOnly = true;
    return *this;
  }
  QStringList Switches() const { return unlimited ? QStringList{QStringLiteral("/Unlimited")} + switches : switches; }
  bool unlimited = false;
  QStringList switches;
  bool connectionOnly = false;
  bool noWait = false;
  QSize windowSize;
};

// The program on the simulated body as its window shows it: started in a
// private home (`tag` as for PrepareSimulatedBodyHome), the window shown and
// the home pad waited for; the end shuts it down as the program does, ends the
// servers of its names (the program's, a killed one's successor, another
// host's) and removes what they left, and gives the environment back.
class ProgramOnSimulatedBody {
 public:
  // `prepare` may change the private home (the simulator's settings) before the start.
  explicit ProgramOnSimulatedBody(const char* tag, const std::function<bool(const QTemporaryDir&)>& prepare = {},
                                  const ProgramStart& how = ProgramStart())
      : how_(how) {
    const ::testing::AssertionResult ready = PrepareSimulatedBodyHome(home_, tag);
    if (!ready) ADD_FAILURE() << ready.message();
    if (ready && (!prepare || prepare(home_))) Start();
  }
  ~ProgramOnSimulatedBody() {
    Stop();
    environment_.EndServersOfTheHome();
  }
  ProgramOnSimulatedBody(const ProgramOnSimulatedBody&) = delete;
  ProgramOnSimulatedBody& operator=(const ProgramOnSimulatedBody&) = delete;

  // Starts the program (again, after Stop(): a restart in the same home);
  // true once connected, and with the home pad shown unless only the
  // connection is waited for; with NoWait true once the window shows.
  bool Start() {
    started_ = ka7test::InitProgram(how_.Switches());
    if (!started_) return false;
    window_ = std::make_unique<MainWindow>(LoadStyleSheet());
    g_pMainWindow = window_.get();
    if (how_.windowSize.isValid()) window_->resize(how_.windowSize);
    window_->show();
    if (how_.noWait) return true;
    if (how_.connectionOnly) {
      connected_ = WaitForConnection(*window_);
    } else {
      pad_ = WaitForConnectedHomePad(*window_);
      connected_ = pad_ != nullptr;
    }
    return connected_;
  }
  // Shuts the program down as it does at its end.
  void Stop() {
    if (!window_) return;
    window_->close();
    ApplicationShutdown();
    g_pMainWindow = nullptr;
    window_.reset();
    started_ = connected_ = false;
    pad_ = nullptr;
    DeliverLeftoverEvents();
  }

  MainWindow& window() { return *window_; }
  const QTemporaryDir& home() const { return home_; }
  bool connected() const { return connected_; }
  // The home pad once connected; null when the start or the connection failed
  // or only the connection was waited for.
  FormRemocon* pad() const { return started_ ? pad_ : nullptr; }

 private:
  SavedEnvironment environment_;
  ProgramStart how_;
  // A short name: the program's sockets lie below it, in a socket path's 107 characters.
  QTemporaryDir home_{QDir::tempPath() + QStringLiteral("/k7h-XXXXXX")};
  bool started_ = false;
  bool connected_ = false;
  std::unique_ptr<MainWindow> window_;
  FormRemocon* pad_ = nullptr;
};
