// Ka7Control as a process, on the simulated body over the USB link, ended in
// the middle of a walk over the epi LED channels that a user's tap began (the
// epi LED's popup reads the channels, selecting each in turn): killed, as a
// crash ends it, or with SIGTERM, as a logout does. A host of the tests' own
// selected channel 3 before, and reads channel 3 afterwards: the program told
// the server of its walk, and the server selects the channel found again once
// the killed program has gone; ended in order, the program does it itself.
#include <gtest/gtest.h>

#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "BodyThroughTheDriver.h"
#include "ProgramWithAFingerProcess.h"
#include "SimulatedBodyHome.h"

namespace {

constexpr int kBoundMs = 60000;  // a bound for a fault, not a speed
// The server puts the channel back within about a second of the program's end.
constexpr int kPutBackBoundMs = 20000;
constexpr int kEpiLedItem = 22;  // the pad's item that opens the epi LED's popup

class ProgramEndedInItsWalk : public ::testing::TestWithParam<int> {};

TEST_P(ProgramEndedInItsWalk, LeavesTheBodyOnTheChannelTheWalkFound) {
  const int signal = GetParam();
  SavedEnvironment environment;
  QTemporaryDir home;
  const ServersOfTheHomeEnd serversEnd(environment);
  ASSERT_TRUE(PrepareSimulatedBodyHome(home, signal == SIGTERM ? "k7walkterm" : "k7walkkill"));
  std::optional<BodyKeptOn> body;  // on across the program's starts, as a microscope stays on
  std::string why;
  ASSERT_TRUE(KeepTheBodyOnChannel(body, 3, why)) << why;

  // Ended where the body has answered the walk's first selection, or its fourth
  // (the last before the one that selects the channel found again).
  for (const int selections : {1, 4}) {
    SCOPED_TRACE(testing::Message() << "ended at selection " << selections);
    int channel = 0;
    ASSERT_TRUE(BodyEpiLedChannel(&channel, 3));
    ASSERT_EQ(channel, 3);
    QProcess program;
    pid_t pid = 0;
    ASSERT_NO_FATAL_FAILURE(
        StartStoppedInItsWalk(program, {QString::number(kEpiLedItem), QString::number(selections)}, kBoundMs, &pid));
    const bool ended = EndTheStoppedProgram(program, pid, signal, kBoundMs);
    ASSERT_TRUE(ended) << ProgramLogsOfTheHome().right(3000).toStdString();
    // The server puts the channel back once it has seen the program go: a read
    // before that may find the walk's channel.
    const bool back = WaitFor(kPutBackBoundMs, [&] { return BodyEpiLedChannel(&channel) && channel == 3; });
    EXPECT_TRUE(back) << "the body is left on channel " << channel;
  }
  EXPECT_TRUE(body->Release());
}

// The program stopped in the epi LED popup's walk over the channels (as at a
// debugger's breakpoint), another host of the tests' own selects the channel
// the body shows, then the program is asked to end (SIGTERM) and runs on:
// that host's choice, made since the walk began, stands. The program's own
// put-back at its end selects it, not the channel the walk found (3).
TEST(ProgramEndedInItsWalkAfterAnotherHostsChoice, LeavesTheBodyOnThatChoice) {
  SavedEnvironment environment;
  QTemporaryDir home;
  const ServersOfTheHomeEnd serversEnd(environment);
  ASSERT_TRUE(PrepareSimulatedBodyHome(home, "k7walkchoice"));
  std::optional<BodyKeptOn> body;
  std::string why;
  ASSERT_TRUE(KeepTheBodyOnChannel(body, 3, why)) << why;
  QProcess program;
  pid_t pid = 0;
  // Stopped as it selects the second channel: the body has the first already.
  ASSERT_NO_FATAL_FAILURE(
      StartStoppedInItsWalk(program, {QString::number(kEpiLedItem), QStringLiteral("2")}, kBoundMs, &pid));
  int shown = 0;
  ASSERT_TRUE(BodyEpiLedChannel(&shown));
  ASSERT_NE(shown, 3) << "the walk has not left the channel it found";
  int read = 0;
  ASSERT_TRUE(BodyEpiLedChannel(&read, shown));
  const int chosen = shown;
  const bool ended = EndTheStoppedProgram(program, pid, SIGTERM, kBoundMs);
  ASSERT_TRUE(ended) << ProgramLogsOfTheHome().right(3000).toStdString();
  int channel = 0;
  const bool kept = WaitFor(kPutBackBoundMs, [&] { return BodyEpiLedChannel(&channel) && channel == chosen; });
  EXPECT_TRUE(kept) << "the other host chose channel " << chosen << ", the body is left on " << channel << "\n"
                    << ProgramLogsOfTheHome().right(3000).toStdString();
  EXPECT_TRUE(body->Release());
}

// The body's epi LED channels as a host of the tests' own reads them through
// the driver: the selected channel, then the switches of channels 1 to 4.
::testing::AssertionResult BodyEpiLeds(std::vector<int>* leds) {
  QMap<QString, BodyAnswer> answers;
  if (auto r = AskTheBody({QStringLiteral("LEDS")}, &answers); !r) return r;
  const BodyAnswer& a = answers[QStringLiteral("LEDS")];
  if (!a.Acknowledged()) return ::testing::AssertionFailure() << "MIC_DataGet: " << a.values.at(0);
  leds->assign(a.values.begin() + 1, a.values.begin() + 6);
  return ::testing::AssertionSuccess();
}

std::string LedsText(const std::vector<int>& leds) {
  std::string t = "channel " + std::to_string(leds.at(0)) + ", switches";
  for (size_t i = 1; i < leds.size(); ++i) t += " " + std::to_string(leds[i]);
  return t;
}

// As a host switches them, channel by channel: `lit` on, the others off,
// then channel `selected` selected.
::testing::AssertionResult SwitchLedsAtTheBody(const std::vector<int>& lit, int selected) {
  QStringList commands;
  for (int c = 1; c <= 4; ++c) commands << QStringLiteral("LED:%1,%2").arg(c).arg(lit[size_t(c - 1)] ? 1 : 0);
  commands << QStringLiteral("EPI:%1").arg(selected);
  QMap<QString, BodyAnswer> answers;
  if (auto r = AskTheBody(commands, &answers); !r) return r;
  for (const QString& c : commands)
    if (!answers[c].Acknowledged()) return ::testing::AssertionFailure() << c.toStdString() << " refused";
  return ::testing::AssertionSuccess();
}

// The program killed (SIGKILL, as a crash ends it) in the middle of a walk
// over the epi LED channels that ends on a channel it was asked for, LED2
// alone on: the pad's EPI LED switch tapped from on to off and back on, with
// LED2 alone remembered, or the fluorescence guide's Auto "Switch on LED2"
// with every LED off. Each walks every channel and ends on channel 2.
// Wherever the walk is cut off, the body is left on the channel it found, 3
// (the server, told of the walk, selects it again), with the LEDs as far as
// the walk had set them, or, once the walk's last selection is answered, on
// channel 2 with every LED set; never on a channel between, as it was when
// these walks were not told (on 1, 2 or 4, wherever the walk was).
struct AskedWalk {
  const char* name;
  const char* taps;  // the finger's taps (ka7_program_with_a_finger)
  std::vector<int> lit;
  // The walk's page waits the program is killed at: after channels 1, 2 and
  // 4, or after the selection of channel 2 that ends it, whose answer ends
  // the walk with every LED set.
  int selections;
  const char* left;  // what a host reads once the server has seen the program go
};
void PrintTo(const AskedWalk& w, std::ostream* out) { *out << w.name; }

class ProgramKilledInAWalkToAChannelAsked : public ::testing::TestWithParam<AskedWalk> {};

TEST_P(ProgramKilledInAWalkToAChannelAsked, LeavesTheBodyOnTheChannelFoundOrTheOneAskedFullySet) {
  const AskedWalk& w = GetParam();
  SavedEnvironment environment;
  QTemporaryDir home;
  const ServersOfTheHomeEnd serversEnd(environment);
  ASSERT_TRUE(PrepareSimulatedBodyHome(home, "k7walkasked"));
  std::optional<BodyKeptOn> body;  // on across the program's end, as a microscope stays on
  std::string why;
  ASSERT_TRUE(KeepTheBodyOnChannel(body, 3, why)) << why;
  ASSERT_TRUE(SwitchLedsAtTheBody(w.lit, 3));
  std::vector<int> leds;
  ASSERT_TRUE(BodyEpiLeds(&leds));
  ASSERT_EQ(leds.at(0), 3);
  QProcess program;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(
      StartStoppedInItsWalk(program, {QString::fromLatin1(w.taps), QString::number(w.selections)}, kBoundMs, &pid));
  const bool ended = EndTheStoppedProgram(program, pid, SIGKILL, kBoundMs);
  ASSERT_TRUE(ended);
  // The server puts the channel back once it has seen the program go: a read
  // before that may find the walk's channel.
  const bool there = WaitFor(kPutBackBoundMs, [&] { return BodyEpiLeds(&leds) && LedsText(leds) == w.left; });
  EXPECT_TRUE(there) << "the body is left on " << LedsText(leds);
  EXPECT_TRUE(body->Release());
}

// The pad's EPI LED switch; the fluorescence guide, its LED2 chosen, up to the
// page of rule 1070 (its LED lit alone).
constexpr char kSwitchTaps[] = "21,21";
constexpr char kGuideTaps[] = "guide:3:1070:FL,LED2,GFP-S,40x,10x,EYE";
INSTANTIATE_TEST_SUITE_P(
    Walks, ProgramKilledInAWalkToAChannelAsked,
    ::testing::Values(AskedWalk{"TheEpiLedSwitchAtSelection1", kSwitchTaps, {0, 1, 0, 0}, 1, "channel 3, switches 0 0 0 0"},
                      AskedWalk{"TheEpiLedSwitchAtSelection2", kSwitchTaps, {0, 1, 0, 0}, 2, "channel 3, switches 0 1 0 0"},
                      AskedWalk{"TheEpiLedSwitchAtSelection4", kSwitchTaps, {0, 1, 0, 0}, 4, "channel 3, switches 0 1 0 0"},
                      AskedWalk{"TheEpiLedSwitchAtItsEnd", kSwitchTaps, {0, 1, 0, 0}, 5, "channel 2, switches 0 1 0 0"},
                      AskedWalk{"TheGuidesAutoAtSelection1", kGuideTaps, {0, 0, 0, 0}, 1, "channel 3, switches 0 0 0 0"},
                      AskedWalk{"TheGuidesAutoAtSelection2", kGuideTaps, {0, 0, 0, 0}, 2, "channel 3, switches 0 1 0 0"},
                      AskedWalk{"TheGuidesAutoAtSelection4", kGuideTaps, {0, 0, 0, 0}, 4, "channel 3, switches 0 1 0 0"},
                      AskedWalk{"TheGuidesAutoAtItsEnd", kGuideTaps, {0, 0, 0, 0}, 5, "channel 2, switches 0 1 0 0"}),
    [](const ::testing::TestParamInfo<AskedWalk>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Signals, ProgramEndedInItsWalk, ::testing::Values(SIGKILL, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGKILL");
                         });

}  // namespace
