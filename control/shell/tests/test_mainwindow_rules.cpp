// The main window's decisions without a window.
#include <gtest/gtest.h>

#include "MainWindowRules.h"
#include "QmcMetaData.h"

using namespace mainwindow;

// The lookup is exact. 2 is not taken for the neighbouring 1, and 7000, one step past the last
// thousand, gives "Unknown", as does -1.
TEST(MainWindowForms, LogWordOfEveryFormAndUnknownOtherwise) {
  const std::pair<int, const char*> table[] = {
      {0, "Home"},          {1, "Home-Custom"},  {1000, "XYZ"},      {1001, "XYZ-Custom"},
      {2000, "AssistGuide"}, {3000, "AssistWizard"}, {4000, "Settings"}, {5000, "Equipment"},
      {6000, "AssistCamera"}, {-1, "Unknown"},   {2, "Unknown"},      {7000, "Unknown"},
  };
  for (const auto& [id, name] : table) EXPECT_EQ(FormName(id), QLatin1String(name)) << id;
}

// A request of -1 means back and swaps current and previous. The pair runs 1000/-1, 4000/1000,
// 1000/4000, 4000/1000, so a second back returns to the form just left instead of going further.
TEST(MainWindowForms, BackIsOneStepNotAHistory) {
  // XYZ, then settings, then back twice: XYZ, settings.
  Transition t = PlanTransition(1000, -1, -1, -1, 0, 1, false, false);
  // The planner is handed its state on each call, so the current and previous of one result must
  // be passed into the next. The second argument is the form on screen, which comes back as the
  // outgoing one.
  t = PlanTransition(4000, 1000, t.current, t.previous, 0, 1, false, false);
  EXPECT_EQ(t.current, 4000);
  t = PlanTransition(-1, 4000, t.current, t.previous, 0, 1, false, false);
  EXPECT_EQ(t.current, 1000);
  EXPECT_EQ(t.outgoing, 4000);
  t = PlanTransition(-1, 1000, t.current, t.previous, 0, 1, false, false);
  EXPECT_EQ(t.current, 4000);
  EXPECT_EQ(t.previous, 1000);
}

// Form 0 depends on the job mode: it boots the link with mode 0 but not with 7, while 1000 still
// boots with mode 3. The -1 row asks for back with no previous form, and that boots nothing.
TEST(MainWindowForms, BootOnTheWayToTheFormsThatNeedABody) {
  struct Case {
    int form;
    int jobArpMode;
    bool boot;
  } cases[] = {{0, 0, true},    {1000, 3, true},  {2000, 0, true}, {5000, 0, true}, {6000, 0, true},
               {4000, 0, false}, {3000, 0, false}, {1, 0, false},   {0, 7, false},   {-1, 0, false}};
  for (const Case& c : cases)
    EXPECT_EQ(PlanTransition(c.form, -1, 4000, -1, c.jobArpMode, 1, false, false).bootLink, c.boot) << c.form;
}

// The error flag alone does not redirect: it is set in every row, yet codes 1, 2 and 6 still reach
// form 0. The closing check is the reverse, code 0 redirecting only when the flag is set.
TEST(MainWindowForms, LinkErrorTurnsTheHomePadIntoTheSettingsForm) {
  struct Case {
    int exec;
    bool usb;
    bool redirected;
    // Milliseconds. The redirected row with USB expects 1, the other redirected rows 3000, and a
    // row without redirection 0.
    int hide;
  } cases[] = {{0, false, true, 3000}, {4, true, true, 1}, {5, false, true, 3000}, {1, false, false, 0},
               {2, false, false, 0},   {6, true, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    const Transition t = PlanTransition(0, 1000, 1000, -1, 0, c.exec, true, c.usb);
    EXPECT_EQ(t.redirected, c.redirected);
    EXPECT_EQ(t.current, c.redirected ? 4000 : 0);
    // On a redirect no form is reported as outgoing, although 1000 was on screen.
    EXPECT_EQ(t.outgoing, c.redirected ? -1 : 1000);
    EXPECT_EQ(t.splashHideMs, c.hide);
    EXPECT_EQ(t.splashText, c.redirected ? QStringLiteral("Connection failure.") : QString());
  }
  // Without the error the home pad is shown.
  EXPECT_EQ(PlanTransition(0, 1000, 1000, -1, 0, 0, false, false).current, 0);
}

// The selector decides first: 99999 gives USB, and 0 and the negative values give simulation, even
// with both search flags set. With 50000 a search needs both flags, and a 16-bit mask then turns
// it into a warning unless the expanded search is on.
TEST(MainWindowBoot, RoadBySettingAndFirstBoot) {
  struct Case {
    const char* what;
    // In row order: selector, first boot, search wanted, expanded search, mask length, 1 or 0 for
    // an IPv4 address present, and the pinpoint address, empty for a subnet search.
    BootInputs in;
    BootRoad road;
  } cases[] = {
      {"USB", {99999, true, true, false, 24, 1, {}}, BootRoad::Usb},
      {"fixed address, no search", {50000, true, false, false, 24, 1, {}}, BootRoad::Fixed},
      {"later boot never searches", {50000, false, true, false, 24, 1, {}}, BootRoad::Fixed},
      {"subnet search", {50000, true, true, false, 24, 1, {}}, BootRoad::SearchSubnet},
      {"pinpoint search", {50000, true, true, false, 24, 1, QStringLiteral("10.0.0.9")}, BootRoad::SearchPinpoint},
      {"16-bit mask: warning", {50000, true, true, false, 16, 1, {}}, BootRoad::MaskWarningFixed},
      {"16-bit mask, expanded search", {50000, true, true, true, 16, 1, {}}, BootRoad::SearchSubnet},
      {"no IPv4 address", {50000, true, true, false, 0, 0, {}}, BootRoad::Fixed},
      {"0", {0, true, true, false, 24, 1, {}}, BootRoad::Simulation},
      {"-1", {-1, true, true, false, 24, 1, {}}, BootRoad::Simulation},
      {"-2", {-2, true, true, false, 24, 1, {}}, BootRoad::Simulation},
      {"-7", {-7, true, true, false, 24, 1, {}}, BootRoad::Simulation},
  };
  for (const Case& c : cases) EXPECT_EQ(PlanBoot(c.in), c.road) << c.what;
}

// Only -1 and -2 select their own offline bodies. -5 and -7 give the same result as 0.
TEST(MainWindowBoot, SimulatedBodies) {
  struct Case {
    int selector, model;
    bool offline;
    int control;
  } cases[] = {{0, 2, false, 2}, {-1, 0, true, 1}, {-2, 1, true, 0}, {-5, 2, false, 2}, {-7, 2, false, 2}};
  for (const Case& c : cases) {
    const SimulatedBody b = SimulatedBodyOf(c.selector);
    EXPECT_EQ(b.bodyModel, c.model) << c.selector;
    EXPECT_EQ(b.offline, c.offline) << c.selector;
    EXPECT_EQ(b.controlMode, c.control) << c.selector;
  }
}

TEST(MainWindowMessageBox, TwoThirdsOfTheWindowWithAFloor) {
  EXPECT_EQ(MessageBoxSize({900, 600}, 1.0f), QSize(600, 400));
  // Two thirds would be 456 by 258, so both sides rise to the floor of 540 by 320.
  EXPECT_EQ(MessageBoxSize({684, 388}, 1.0f), QSize(540, 320));
  // The floor grows with the scale: 540 and 320 times 1.5 are 810 and 480, above the two thirds of
  // 682 and 463.
  EXPECT_EQ(MessageBoxSize({1024, 695}, 1.5f), QSize(810, 480));
  // The fraction is cut, not rounded: 666.67 becomes 666.
  EXPECT_EQ(MessageBoxSize({1000, 1000}, 1.0f), QSize(666, 666));
}

TEST(MainWindowSplash, SearchShareOfTheBar) {
  EXPECT_DOUBLE_EQ(SplashProgress(0.5, 1.0, 6), 0.5);
  // The same two shares give 0.5 with a third argument of 6 and 0.55 with 4. The comparison
  // tolerates rounding, since 0.55 has no exact binary form.
  EXPECT_DOUBLE_EQ(SplashProgress(0.5, 1.0, 4), 0.55);
  EXPECT_DOUBLE_EQ(SplashProgress(0.0, 0.0, 0), 0.0);
}

// Bounds are inclusive: X and Y need a lower limit of at most -10000 and an upper of at least
// 10000, so -9999 is refused. For Z only the upper limit counts, from 100000; a lower limit of
// 999999 passes.
TEST(MainWindowSend, SoftLimitGuard) {
  struct Case {
    const char* what;
    int bit;
    int lower, upper;
    bool refused;
  } cases[] = {
      {"X at the floor", 28, -10000, 10000, false}, {"X lower too high", 28, -9999, 20000, true},
      {"X upper too low", 28, -20000, 9999, true},  {"Y at the floor", 29, -10000, 10000, false},
      {"Y lower too high", 29, 0, 20000, true},     {"Z upper 1 mm", 30, 999999, 100000, false},
      {"Z upper too low", 30, -5, 99999, true},     {"limits not asked for", 31, 0, 0, false},
  };
  for (const Case& c : cases) {
    QmcMetaData m;
    InitQmcMetaData(m);
    // The one must be 64 bits wide, or bit 31 would be a sign bit and could spread into the upper
    // half when widened.
    m.uiMetaDataUsageMask = uint64_t(1) << c.bit;
    // Bit 31 falls through to the Z limits. Its zeros would be refused under bit 30, so that row
    // shows that limits are judged only when their own bit is set.
    int32_t* limits = c.bit == 28 ? m.iXSoftLimit : c.bit == 29 ? m.iYSoftLimit : m.iZSoftLimit;
    limits[0] = c.lower;
    limits[1] = c.upper;
    EXPECT_EQ(SoftLimitsRefused(m), c.refused) << c.what;
  }
}

// The default age bound is 10000 ms, inclusive. A nonzero third argument keeps the request even at
// age 0, and so do zeros in the first two.
TEST(MainWindowSend, BusyRequestsDroppedOnlyWhileTheQueueIsYoung) {
  EXPECT_TRUE(DropBusyRequest(3, 2, 0, 10000));
  EXPECT_FALSE(DropBusyRequest(3, 2, 0, 10001));
  EXPECT_FALSE(DropBusyRequest(3, 2, 1, 0));
  EXPECT_FALSE(DropBusyRequest(0, 0, 0, 0));
  // The link's bound for a queue whose body works on a frame.
  EXPECT_TRUE(DropBusyRequest(3, 2, 0, 10001, linkbounds::kBodyAnswerMs));
  // A fifth argument replaces the default bound and is inclusive too. The check before it holds
  // only while this bound is at least 10001.
  EXPECT_FALSE(DropBusyRequest(3, 2, 0, linkbounds::kBodyAnswerMs + 1, linkbounds::kBodyAnswerMs));
}

// List equality covers order and length, so codes must come in the planner's order, such as 27,
// 29, 28, and without repeats. The placement picks the code for bit 33: 1 gives 25, 2 gives 26, 0
// none.
TEST(MainWindowDispatch, DataBitsToItemCodes) {
  struct Case {
    const char* what;
    uint64_t mask;
    int placement;
    QList<int> codes;
  } cases[] = {
      {"stage only", 0x7, 0, {}},
      {"nosepiece", 1ull << 3, 0, {5, 27}},
      {"turret 1 position", 1ull << 4, 0, {7, 8}},
      {"turret 1 shutter", 1ull << 5, 0, {8}},
      {"turret 2 both", (1ull << 6) | (1ull << 7), 0, {9, 10}},
      {"barriers and lamp", (1ull << 24) | (1ull << 25) | (1ull << 26) | (1ull << 27), 0, {11, 12, 17, 18}},
      {"sub branch on main 1", 1ull << 33, 1, {25}},
      {"sub branch on main 2", 1ull << 33, 2, {26}},
      {"sub branch placed nowhere", 1ull << 33, 0, {}},
      {"DIC, polarizer, analyzer", (1ull << 34) | (1ull << 35) | (1ull << 36), 0, {27, 29, 28}},
      {"epi LED", 1ull << 40, 0, {21, 22}},
      {"Brisa", 1ull << 42, 0, {71, 72}},
      {"Bertrand lens", 1ull << 41, 0, {32}},
      {"Z escape", 1ull << 22, 0, {19}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlanDataDispatch(c.mask, c.placement, false).codes, c.codes) << c.what;
}

// Some data bits yield no item code and act through flags alone, so an empty code list does not
// mean there is nothing to refresh.
TEST(MainWindowDispatch, DataStepsBesideTheCodes) {
  const DataDispatch stage = PlanDataDispatch(0x2, 0, false);
  EXPECT_TRUE(stage.xyzInfoBody);
  EXPECT_FALSE(stage.xyzInfoArea);
  EXPECT_FALSE(stage.recheckMode);
  EXPECT_FALSE(stage.elementsPanels);
  const DataDispatch nose = PlanDataDispatch(1ull << 3, 0, true);
  EXPECT_TRUE(nose.recheckMode && nose.settingsCorrections && nose.xyzInfoArea && nose.elementsPanels);
  EXPECT_FALSE(nose.xyzInfoBody);
  const DataDispatch zlk = PlanDataDispatch((1ull << 16) | (1ull << 19), 0, false);
  EXPECT_TRUE(zlk.xyzButton1025 && zlk.elementsCode126 && zlk.elementsCode127);
  EXPECT_TRUE(zlk.codes.isEmpty());
  EXPECT_TRUE(PlanDataDispatch(1ull << 50, 0, false).xyzInfoBody);
  EXPECT_TRUE(PlanDataDispatch(1ull << 3, 0, false).assistGuide);
  EXPECT_FALSE(PlanDataDispatch(0x7, 0, false).assistGuide);
}

// These bits are numbered separately from the data bits: objectives are bit 0 here, while the
// nosepiece is bit 3 there, and both lead to code 5.
TEST(MainWindowDispatch, MetaDataBitsToItemCodes) {
  const MetaDataDispatch objectives = PlanMetaDataDispatch(1);
  EXPECT_TRUE(objectives.resetCheckMode);
  EXPECT_EQ(objectives.codes, QList<int>{5});
  // The outer parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(PlanMetaDataDispatch((1ull << 1) | (1ull << 2) | (1ull << 3)).codes, (QList<int>{6, 7, 9}));
  EXPECT_EQ(PlanMetaDataDispatch((1ull << 11) | (1ull << 12) | (1ull << 14)).codes, (QList<int>{27, 31, 22}));
  EXPECT_TRUE(PlanMetaDataDispatch(1ull << 13).microscopePicture);
  EXPECT_TRUE(PlanMetaDataDispatch(1ull << 29).softLimits);
  EXPECT_FALSE(PlanMetaDataDispatch(1ull << 27).softLimits);
}

TEST(MainWindowFirmware, VersionsCompareByNumber) {
  struct Case {
    const char* version;
    bool below;
  } cases[] = {{"V1.01", true}, {"V1.02", false}, {"V1.10", false}, {"V0.99", true},
               {"V10.00", false}, {"V2.1", false}, {"", false}, {"unknown", false}};
  for (const Case& c : cases)
    EXPECT_EQ(FirmwareBelow(QLatin1String(c.version), QStringLiteral("V1.02")), c.below) << c.version;
}
