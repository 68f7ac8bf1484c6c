/*
 * Routes the toolkit's keyboard requests to one current service, the onboard keyboard unless
 * another has been set. Showing asks the session bus first: a registered keyboard gets a D-Bus
 * message, and a process is spawned only when the name is free and no child of this object still
 * runs. Hiding goes over the bus alone and leaves the process running. The child is ended by the
 * destructor or an explicit stop.
 */
#include "TouchKeyboard.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include "LanguageTable.h"
#include "ModelLog.h"
#include "Process.h"

namespace {

const QString kService = QStringLiteral("org.onboard.Onboard");
const QString kPath = QStringLiteral("/org/onboard/Onboard/Keyboard");
const QString kInterface = QStringLiteral("org.onboard.Onboard.Keyboard");

// Not owned: whoever sets a service keeps it alive until it is replaced. Null selects the default.
TouchKeyboardService* g_service = nullptr;

TouchKeyboardService& DefaultService() {
  static OnboardKeyboard keyboard;
  return keyboard;
}

}  // namespace

struct OnboardKeyboard::ProcessHolder {
  ka7::platform::Process process;
};

TouchKeyboardService& CurrentTouchKeyboard() { return g_service ? *g_service : DefaultService(); }
void SetTouchKeyboardService(TouchKeyboardService* service) { g_service = service; }

void ShowTouchKeyboard() { CurrentTouchKeyboard().Show(); }
void HideTouchKeyboard() { CurrentTouchKeyboard().Hide(); }

// The match is exact and case-sensitive, so "japanese" or an empty name gives 00000409.
QString KeyboardLayoutForLanguage(const QString& name) {
  if (name == QLatin1String("Japanese")) return QStringLiteral("00000411");
  if (name == QLatin1String("Chinese")) return QStringLiteral("00000804");
  return QStringLiteral("00000409");
}

void SetKeyboardLayoutForLanguage() {
  CurrentTouchKeyboard().ActivateLayout(KeyboardLayoutForLanguage(LanguageTable::instance().LanguageName()));
}

OnboardKeyboard::OnboardKeyboard(const QString& program) : program_(program) {}

OnboardKeyboard::~OnboardKeyboard() { StopOwnProcess(); }

bool OnboardKeyboard::OwnsRunningProcess() const {
  return process_ && process_->process.valid() && !process_->process.HasEnded();
}

void OnboardKeyboard::StopOwnProcess(int timeoutMs) {
  if (!OwnsRunningProcess()) {
    // A child that ended by itself still has its holder, which is dropped here.
    process_.reset();
    return;
  }
  ka7::platform::Process& p = process_->process;
  p.Signal(SIGTERM);
  // The limit applies to each wait separately, so a process that ignores SIGTERM meets a second
  // one after SIGKILL.
  if (!p.WaitEnded(timeoutMs)) {
    p.Signal(SIGKILL);
    p.WaitEnded(timeoutMs);
  }
  process_.reset();
}

bool OnboardKeyboard::ServiceRunning() const {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
  if (!names) return false;
  names->setTimeout(500);  // the bus answers at once or not at all
  // A failed or timed-out query yields false, the same as an unregistered name.
  return names->isServiceRegistered(kService).value();
}

void OnboardKeyboard::Call(const char* method) const {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Sent without waiting for the keyboard's answer.
  bus.send(QDBusMessage::createMethodCall(kService, kPath, kInterface, QString::fromLatin1(method)));
}

void OnboardKeyboard::Show() {
  const QFileInfo info(program_);
  if (!info.isFile() || !info.isExecutable()) {
    if (!missingLogged_) {
      ModelLog(QStringLiteral("[KBD] on-screen keyboard not installed (") + program_ + QStringLiteral("): none shown"), 1);
      missingLogged_ = true;
    }
    return;
  }
  if (ServiceRunning()) {
    Call("Show");
    return;
  }
  if (OwnsRunningProcess()) return;  // started and still coming up: it shows itself
  // Kept local until the spawn succeeds, so a failed start never leaves a holder in process_.
  auto holder = std::make_unique<ProcessHolder>();
  const int rc = ka7::platform::Process::Spawn(QFile::encodeName(program_).toStdString(), {}, &holder->process);
  if (rc != 0) {
    ModelLog(QStringLiteral("[KBD] on-screen keyboard could not be started, error %1").arg(rc), 1);
    return;
  }
  process_ = std::move(holder);
}

void OnboardKeyboard::Hide() {
  // A message to an unowned name can make the bus start that service; the check keeps a hide from
  // doing so.
  if (ServiceRunning()) Call("Hide");
}

void OnboardKeyboard::ActivateLayout(const QString& layoutId) {
  // The layout is the whole desktop's: the program leaves it to the user.
  if (!layoutLogged_) {
    ModelLog(QStringLiteral("[KBD] keyboard layout ") + layoutId + QStringLiteral(" not switched (desktop setting)"), 2);
    layoutLogged_ = true;
  }
}
