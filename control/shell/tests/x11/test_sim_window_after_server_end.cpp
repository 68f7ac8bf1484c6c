// The simulated body's own window (scripts/run-control --sim-window) follows
// its body: the server under the program ends (killed, or stopped and then
// killed), the window goes with it, the user answers Yes to the offer to
// connect again, and once the program is on a new server the window is on the
// screen again, under the program as before. The program's open started that
// server; the window's host started none. A Yes while the server is stopped
// finds no body, says so and offers again; the Yes to that offer, once the
// server is gone, connects. (That second Yes did nothing: the answer to the
// first box dropped the handler of the offer it had shown.)

#include <algorithm>
#include <csignal>
#include <vector>
#include <unistd.h>

#include "MessageBoxTap.h"
#include "ServersOfAPrefix.h"
#include "SimWindowOnScreen.h"

// Named: the sources of this test program may be built as one.
namespace sim_window_follows {

using xtest::StackPlace;
using xtest::XView;

constexpr int kStateWaitMs = 60000;  // a bound for a fault, not a speed

// Answers each modal box (the program's "Communication error has occurred.")
// with Ok, pressed where it lies.
class OkTapper : public ModalRunner {
 public:
  OkTapper() { SetModalRunner(this); }
  ~OkTapper() override { SetModalRunner(nullptr); }
  OkTapper(const OkTapper&) = delete;
  OkTapper& operator=(const OkTapper&) = delete;
  int taps() const { return taps_; }
  const QString& said() const { return said_; }
  void Run(QDialog* dialog) override {
    ++taps_;
    if (auto* box = qobject_cast<DialogMsgBox*>(dialog)) said_ += box->ShownLines().join(QLatin1Char(' ')) + QLatin1Char('\n');
    const bool tapped = TapMessageBoxButton(qobject_cast<DialogMsgBox*>(dialog), kMsgOk);
    EXPECT_TRUE(tapped) << "a modal box without Ok";
    if (!tapped)
      if (auto* popup = qobject_cast<DialogBase*>(dialog)) popup->SetPressedPopupButton(0);
  }

 private:
  int taps_ = 0;
  QString said_;
};

uint64_t SimulatorWindow(XView& view) {
  for (uint64_t id : view.MappedStack())
    if (view.Name(id).contains(QStringLiteral("Device simulator"))) return id;
  return 0;
}

bool OfferShown(MainWindow& window) {
  auto* box = window.findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  return box && box->isVisible() &&
         box->ShownLines().join(QLatin1Char(' ')).contains(QStringLiteral("Connect to the microscope again?"));
}

TEST(SimulatorWindowAfterItsServerEnds, ItIsOnTheScreenAgainOnceTheProgramIsOnANewServer) {
  KA7_SKIP_WITHOUT_X_SERVER();
  const struct {
    const char* name;
    const char* tag;
    bool stoppedFirst;
    bool yesWhileStopped;
  } cases[] = {{"killed", "k7xsimkill", false, false},
               {"stopped, then killed", "k7xsimstop", true, false},
               {"stopped, Yes refused, then killed", "k7xsimyes", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OkTapper tapper;
    xtest::ProgramBesideSimWindow screen(c.tag);
    ASSERT_TRUE(screen.Shown());
    MainWindow& window = screen.window();
    XView& view = screen.view;
    const uint64_t first = screen.shown.sim();
    const std::vector<pid_t> servers = ka7test::ServersStartedBy(::getpid());
    ASSERT_EQ(servers.size(), 1u) << "the program's server";
    const pid_t server = servers.front();

    if (c.stoppedFirst) {
      ASSERT_EQ(::kill(server, SIGSTOP), 0);
      ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return ka7::platform::ProcessStopped(server); }));
    }
    if (c.yesWhileStopped) {
      // Told as lost while it stays stopped; the Yes finds no body (the
      // tapper answers "Could not connect to microscope." with Ok) and the
      // offer comes again.
      ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return OfferShown(window); })) << "the stop was not told";
      const int before = tapper.taps();
      ASSERT_TRUE(TapMessageBoxButton(window, kMsgYes));
      ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return tapper.taps() > before && OfferShown(window); }))
          << "no notice and no offer after a Yes that found no body";
      EXPECT_TRUE(tapper.said().contains(QStringLiteral("Could not connect to microscope."))) << tapper.said().toStdString();
      EXPECT_TRUE(ka7::platform::ProcessStopped(server)) << "stopped all along";
    }
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    EXPECT_TRUE(WaitFor(kStateWaitMs, [&] { return StackPlace(view, first) < 0; }))
        << "the window outlived its server: " << xtest::StackText(view).toStdString();
    ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return OfferShown(window); })) << "no offer to connect again";
    ASSERT_TRUE(TapMessageBoxButton(window, kMsgYes));
    ASSERT_NE(WaitForConnectedHomePad(window), nullptr) << "Yes did not reach the body again";

    uint64_t again = 0;
    ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return (again = SimulatorWindow(view)) != 0; }))
        << "the simulator window is not on the screen again: " << xtest::StackText(view).toStdString();
    EXPECT_NE(again, first);
    const uint64_t main = window.internalWinId();
    EXPECT_TRUE(WaitFor(kStateWaitMs, [&] { return StackPlace(view, again) >= 0 && StackPlace(view, again) < StackPlace(view, main); }))
        << "not under the program: " << xtest::StackText(view).toStdString();
    const std::vector<pid_t> next = ka7test::ServersStartedBy(::getpid());
    EXPECT_EQ(next.size(), 1u) << "the program's open started the new server";
    EXPECT_EQ(std::count(next.begin(), next.end(), server), 0);
    EXPECT_TRUE(ka7test::ServersStartedBy(static_cast<pid_t>(screen.shown.pid())).empty())
        << "the window's host started a server";
  }
}

}  // namespace sim_window_follows
