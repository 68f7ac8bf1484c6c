// The look at the display before a program's window system connects: on an X
// server with no other client it must leave the server a client until the
// program's own connection stands; a server that never answers is given up
// after the bound, and one that works on a loaded machine is waited for; a
// wait that lasts is said while it goes on, and what was found is said as it is.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include "BareXServer.h"
#include "DisplayCheck.h"
#include "NeedsTools.h"
#include "Process.h"
#include "StandInXServer.h"

namespace {

using ka7::platform::DisplayLook;
using ka7::platform::DisplayState;
using ka7::testing::BareXServer;
using ka7::testing::StandInXServer;

// Sets the window-system variables for one test and puts them back.
class DisplayEnvironment {
 public:
  DisplayEnvironment(const char* display, const char* platform) {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    Put("DISPLAY", display);
    Put("QT_QPA_PLATFORM", platform);
    Put("WAYLAND_DISPLAY", nullptr);
  }
  ~DisplayEnvironment() {
    for (size_t i = 0; i < saved_.size(); ++i) Put(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }

 private:
  static void Put(const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  static constexpr const char* kNames[] = {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
  std::vector<std::optional<std::string>> saved_;
};

// A connection as the program's window system makes it, and one request
// answered on it. The server numbers its clients from the lowest free slot, and
// the slot shows in the base of the identifiers it gives the connection: 0 when
// the server dropped it.
uint32_t ServedConnection(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  uint32_t base = 0;
  if (!xcb_connection_has_error(c)) {
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (reply) base = xcb_get_setup(c)->resource_id_base;
    std::free(reply);
  }
  xcb_disconnect(c);
  return base;
}

// A display number whose socket nobody serves, from `first` on.
int FreeDisplayNumber(int first) {
  for (int n = first; n < 9900; ++n)
    if (::access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0 &&
        ::access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) != 0)
      return n;
  return 0;
}

TEST(DisplayLook, AServerWithNoOtherClientServesTheProgramsConnectionEveryTime) {
  const int first = 2000 + int(::getpid() % 1000);
  // A client alone on a server takes its first slot.
  uint32_t alone = 0;
  {
    BareXServer server(BareXServer::Reset::WhenLastLeaves, first);
    if (!server.running()) KA7_SKIP_FOR_WANT_OF(true, "no X server: " + server.why());
    alone = ServedConnection(server.display());
    ASSERT_NE(alone, 0u);
  }
  // Each round is a program's start on a server that has had no client yet,
  // as under xvfb-run or on a kiosk: the look, then the program's own
  // connection, then the look's end. Had the look let its connection go
  // first, the server would have reset: the program's connection would be
  // alone, or dropped when it came during the reset.
  constexpr int kRounds = 8;
  int dropped = 0, alongside = 0;
  for (int round = 0; round < kRounds; ++round) {
    BareXServer server(BareXServer::Reset::WhenLastLeaves, first);
    ASSERT_TRUE(server.running()) << server.why();
    DisplayEnvironment env(server.display().c_str(), nullptr);
    DisplayLook look;
    ASSERT_EQ(look.state(), DisplayState::Usable) << "round " << round;
    const uint32_t base = ServedConnection(server.display());
    if (base == 0) ++dropped;
    if (base != 0 && base != alone) ++alongside;
    look.Release();
  }
  EXPECT_EQ(dropped, 0) << "connections dropped by a reset of the server";
  EXPECT_EQ(alongside, kRounds - dropped) << "the server had no other client when the program connected";
}

TEST(DisplayLook, SaysWhatItFoundWithoutADisplayAndBoundsItsWait) {
  // A server that takes the connection and never answers: a socket that
  // listens where the X library looks first for display N (abstract, so
  // nothing on disk), on the first number free for it.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  int number = 0;
  for (int n = FreeDisplayNumber(7000 + int(::getpid() % 1000)); n != 0 && number == 0; n = FreeDisplayNumber(n + 1)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0)
      number = n;
  }
  ASSERT_NE(number, 0);
  const std::string mute = ":" + std::to_string(number);
  ASSERT_EQ(::listen(listener, 8), 0);
  const int nobody = FreeDisplayNumber(number + 1);
  ASSERT_NE(nobody, 0);
  const std::string absent = ":" + std::to_string(nobody);
  // A server that takes the connection and ends it at once, as one that
  // refuses this user does.
  StandInXServer refusing(StandInXServer::Meanwhile::Sleeps, 0, std::string(), nobody + 1);
  ASSERT_TRUE(refusing.running());
  // A display of another host (the loopback's address, which nothing serves).
  const std::string away = "127.0.0.1:" + std::to_string(nobody);

  constexpr int kAnswerMs = 1000;
  const struct {
    const char* name;
    const char* display;   // null: unset
    const char* platform;  // null: unset
    DisplayState state;
    std::string said;      // what the program says of it
  } cases[] = {
      {"nothing names a display", nullptr, nullptr, DisplayState::None,
       "look: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n"},
      {"a display nobody serves", absent.c_str(), nullptr, DisplayState::Absent,
       "look: no X server at DISPLAY=" + absent + ": nothing there takes a connection.\n"},
      {"a server that ends the connection", refusing.display().c_str(), nullptr, DisplayState::Refused,
       "look: the X server at DISPLAY=" + refusing.display() + " refused the connection"},
      {"another host's display that nothing serves", away.c_str(), nullptr, DisplayState::Silent,
       "look: no connection to the X server that DISPLAY=" + away + " names could be made.\n"},
      {"a server that never answers", mute.c_str(), nullptr, DisplayState::NoAnswer,
       "look: the X server that DISPLAY=" + mute + " names takes the connection but does not answer"},
      {"X11 asked for, the server never answers", mute.c_str(), "xcb", DisplayState::NoAnswer,
       "look: the X server that DISPLAY=" + mute + " names takes the connection but does not answer"},
      {"a platform that needs no display", nullptr, "offscreen", DisplayState::Usable, ""},
      {"X11 first, then one without a display", mute.c_str(), "xcb;offscreen", DisplayState::Usable, ""},
      {"Wayland asked for without one", mute.c_str(), "wayland", DisplayState::None,
       "look: no display to show the window on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayEnvironment env(c.display, c.platform);
    const auto start = std::chrono::steady_clock::now();
    DisplayLook look(nullptr, kAnswerMs);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(look.state(), c.state);
    // The bound and the time to end the look's own process, with room for a busy machine.
    EXPECT_LT(took, kAnswerMs + 2000);
    ::testing::internal::CaptureStderr();
    const bool saidSo = ka7::platform::SayWhenNoDisplay(look, "look", "remedy\n");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(saidSo, !c.said.empty());
    if (!c.said.empty()) {
      EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
      EXPECT_NE(said.find("remedy\n"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
  }
  ::close(listener);
}

// A server that is slow to answer because it works (a loaded machine) is no
// server that never answers: the look waits for it up to the larger bound;
// one that sleeps without answering is given up at the answer bound, without
// being taken for one at work, and one stopped for a while (as a user stops
// it) is waited for while it is within the answer bound. Every wait that
// lasts is said while it goes on.
TEST(DisplayLook, WaitsForAServerAtWorkAndGivesUpOneThatSleeps) {
  BareXServer real(BareXServer::Reset::Never, 2500 + int(::getpid() % 1000));
  if (!real.running()) KA7_SKIP_FOR_WANT_OF(true, "no X server: " + real.why());
  constexpr int kAnswerMs = 1000;
  constexpr int kSayAfterMs = 500;
  const struct {
    const char* name;
    StandInXServer::Meanwhile meanwhile;
    int answerAfterMs;  // < 0: never
    int answerBoundMs;
    int busyMs;
    DisplayState state;
    int serverWorked;  // -1: either (a server asleep until it answers works as it answers)
  } cases[] = {
      {"at work, answers after three answer bounds", StandInXServer::Meanwhile::Spins, 3 * kAnswerMs, kAnswerMs,
       60000, DisplayState::Usable, true},
      {"asleep, never answers", StandInXServer::Meanwhile::Sleeps, -1, kAnswerMs, 60000, DisplayState::NoAnswer,
       false},
      {"at work, never answers: the larger bound", StandInXServer::Meanwhile::Spins, -1, kAnswerMs, 3 * kAnswerMs,
       DisplayState::NoAnswer, true},
      {"stopped, answers within the answer bound", StandInXServer::Meanwhile::Sleeps, 4 * kSayAfterMs,
       4 * kAnswerMs, 60000, DisplayState::Usable, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInXServer server(c.meanwhile, c.answerAfterMs, real.display(), 7000 + int(::getpid() % 1000));
    ASSERT_TRUE(server.running());
    DisplayEnvironment env(server.display().c_str(), nullptr);
    ::testing::internal::CaptureStderr();
    DisplayLook look("look", c.answerBoundMs, c.busyMs, kSayAfterMs);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(look.state(), c.state);
    if (c.serverWorked >= 0) {
      EXPECT_EQ(look.serverWorked(), c.serverWorked != 0);
    }
    EXPECT_NE(said.find("look: the X server that DISPLAY=" + server.display() + " names has not answered yet"),
              std::string::npos)
        << said;
    look.Release();
  }
}

// A look kept from the processor past its answer bound, as a loaded machine
// keeps it, has not seen what the server did meanwhile: it looks at the server
// before it gives up, and waits on for one at work. The look runs in a process
// the test stops once it waits, for longer than the bound, and lets go on.
TEST(DisplayLook, KeptFromTheProcessorItStillWaitsForAServerAtWork) {
  BareXServer real(BareXServer::Reset::Never, 2700 + int(::getpid() % 1000));
  if (!real.running()) KA7_SKIP_FOR_WANT_OF(true, "no X server: " + real.why());
  constexpr int kAnswerMs = 1000;
  StandInXServer busy(StandInXServer::Meanwhile::Spins, 3 * kAnswerMs, real.display(), 7400 + int(::getpid() % 1000));
  ASSERT_TRUE(busy.running());
  int told[2];
  ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
  const pid_t looking = ::fork();
  ASSERT_GE(looking, 0);
  if (looking == 0) {
    ::close(told[0]);
    DisplayEnvironment env(busy.display().c_str(), nullptr);
    DisplayLook look(nullptr, kAnswerMs, 60000);
    const char state = char('0' + int(look.state()));
    (void)!::write(told[1], &state, 1);
    look.Release();
    ::_exit(0);
  }
  ::close(told[1]);
  // Waiting: its child makes the connection.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ka7::testing::ChildrenOf(looking).empty() && std::chrono::steady_clock::now() < bound)
    ::usleep(1000);
  ::kill(looking, SIGSTOP);
  // Kept from the processor for longer than its bound.
  const auto stopped = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - stopped < std::chrono::milliseconds(2 * kAnswerMs)) ::usleep(20 * 1000);
  ::kill(looking, SIGCONT);
  char state = 0;
  pollfd p{told[0], POLLIN, 0};
  const bool answered = ::poll(&p, 1, 90000) > 0 && ::read(told[0], &state, 1) == 1;
  ::close(told[0]);
  if (!answered) ::kill(looking, SIGKILL);
  ::waitpid(looking, nullptr, 0);
  ASSERT_TRUE(answered) << "the look did not end";
  EXPECT_EQ(state, char('0' + int(DisplayState::Usable)));
}

// The tests' X server ends with the test that started it, also with one
// killed outright (a time-out's SIGKILL): no Xvfb is left running for nobody.
TEST(BareXServer, EndsWithATestKilledOutright) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) KA7_SKIP_FOR_WANT_OF(true, "no Xvfb");
  int told[2];
  ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
  const pid_t test = ::fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // The test: its server, then a word to the parent, then it waits to be killed.
    ::close(told[0]);
    BareXServer server(BareXServer::Reset::Never, 2600 + int(::getpid() % 1000));
    const char byte = server.running() ? 'y' : 'n';
    (void)!::write(told[1], &byte, 1);
    for (;;) ::pause();
  }
  ::close(told[1]);
  char byte = 0;
  pollfd p{told[0], POLLIN, 0};
  const bool running = ::poll(&p, 1, 30000) > 0 && ::read(told[0], &byte, 1) == 1 && byte == 'y';
  ::close(told[0]);
  std::vector<std::unique_ptr<ka7::platform::Process>> servers;
  for (const pid_t child : ka7::testing::ChildrenOf(test)) {
    servers.push_back(std::make_unique<ka7::platform::Process>());
    if (servers.back()->Open(child) != 0) servers.pop_back();
  }
  ::kill(test, SIGKILL);
  ::waitpid(test, nullptr, 0);
  ASSERT_TRUE(running) << "Xvfb did not come up";
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_TRUE(servers[0]->WaitEnded(15000)) << "Xvfb " << servers[0]->pid() << " outlived its test";
  if (!servers[0]->HasEnded()) servers[0]->Signal(SIGTERM);
}

}  // namespace
