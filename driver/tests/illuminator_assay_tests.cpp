// The LED illuminator and assay-mode commands against a recording body, the
// assay Z ceiling table, and the simulator state patch against a scripted link.
#include "AssayModeCommands.h"
#include "AssayModeZLimits.h"
#include "BrisaCommands.h"
#include "CommandTextLayer.h"
#include "FileOps.h"
#include "MetadataReader.h"
#include "SimulatorStatePatch.h"
#include "TextLayerSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>
#include "TempFolders.h"

using namespace ka7::driver;
using namespace ka7::driver::testkit;

namespace {

using Texts = std::vector<std::string>;

// Notes the commands in the order they arrive and answers from maps the test fills in, so a test
// can check both what was sent and how a refusal is handled. Keys of both maps are the command
// codes without parameters.
class Body : public SteadyBody<> {
 public:
  std::map<std::string, int32_t> answers;
  std::map<std::string, int> failures;
  Texts sent;
  int events = 1;
  int32_t objectivesLimit = 1000000;
  uint64_t accessories = 0;
  int32_t z = 0;
  int moveResult = 0, serverResult = 0;
  std::vector<int32_t> moves;
  std::vector<std::pair<int, int32_t>> serverCalls;
  // No test sends -1 as a mode, so finding it here afterwards shows that SetAssayModeState was not
  // called.
  int storedMode = -1;

  int GetValues(const char* code, int count, int32_t* values) override {
    sent.push_back(std::string("?") + code);
    // The buffer is cleared before the failure is looked up, so a failed read still overwrites
    // whatever it was given. A command that handed the host's own pointer down here would turn the
    // host's value into 0.
    for (int i = 0; i < count; ++i) values[i] = 0;
    if (auto f = failures.find(code); f != failures.end()) return f->second;
    // A code without an entry gets one holding 0, so an unscripted read succeeds with 0.
    values[0] = answers[code];
    return 0;
  }
  int SetValues(const char* code, int count, const int32_t* values) override {
    const std::string text = SetText(code, count, values);
    // Recorded ahead of the failure lookup: a refused set still shows in the list.
    sent.push_back(text);
    if (auto f = failures.find(code); f != failures.end()) return f->second;
    return 0;
  }
  int SendText(const char* text) override { return sent.push_back(text), 0; }
  int GetText(const char*, std::u16string*) override { return 0; }
  int BrisaEventsEnable() override { return events; }
  void SetBrisaEventsEnable(int v) override { events = v; }
  int32_t AssayZLimitOfObjectives() override { return objectivesLimit; }
  uint64_t AccessoryMaskOfBody() override { return accessories; }
  int ReadZPosition(int32_t* out) override { return *out = z, 0; }
  int MoveZ(int32_t target) override {
    // The target is noted even when the move is then refused, and z stays as the test set it.
    moves.push_back(target);
    return moveResult;
  }
  int ServerSetAssayMode(int mode, int32_t limit) override {
    serverCalls.emplace_back(mode, limit);
    return serverResult;
  }
  void SetAssayModeState(int mode, int32_t) override { storedMode = mode; }
};

// The 64-bit type is needed: shifting a plain int by 36 would be undefined.
constexpr uint64_t kDispenser = uint64_t{1} << 36;

}  // namespace

TEST(MicFamilyBrisa, SettingsPassValuesAndReadOneValue) {
  struct Case {
    int id;
    int32_t value;
    std::string text;
  } sets[] = {{333, 1, "1238,1"}, {335, 0, "123C,0"}, {337, -7, "032C,-7"}, {333, 123456, "1238,123456"}};
  // A new body for each case keeps the list down to the one text compared. The value follows the
  // code after a comma, in decimal and with its sign, as in "032C,-7".
  for (const Case& c : sets) {
    Body body;
    EXPECT_EQ(RunBrisaCommand(body, c.id, &c.value, nullptr, nullptr), 0) << c.id;
    EXPECT_EQ(body.sent, Texts{c.text});  // no range check: the body judges
  }
  struct Get {
    int id;
    const char* code;
  } gets[] = {{334, "1A38"}, {336, "1A3C"}, {338, "0B2C"}};
  for (const Get& g : gets) {
    Body body;
    body.answers[g.code] = 3;
    int32_t out = -1;
    EXPECT_EQ(RunBrisaCommand(body, g.id, nullptr, nullptr, &out), 0);
    EXPECT_EQ(out, 3);
    body.failures[g.code] = -1;
    // 77 is neither the scripted answer 3 nor the 0 that the body writes on a failed read, so
    // either one leaking out would be seen.
    out = 77;
    EXPECT_EQ(RunBrisaCommand(body, g.id, nullptr, nullptr, &out), -1);
    EXPECT_EQ(out, 77);  // a failed read leaves the host's value
  }
}

TEST(MicFamilyBrisa, EventsSwitchAndMissingPointers) {
  Body body;
  int32_t answer = 0;
  // Before any set the reports are on.
  EXPECT_EQ(RunBrisaCommand(body, 340, nullptr, &answer, nullptr), 0);
  EXPECT_EQ(answer, 1);
  // 5 is neither 0 nor 1: it must come back as 5, which shows that the switch is stored as given
  // and not reduced to on or off.
  const int32_t off = 0, other = 5;
  EXPECT_EQ(RunBrisaCommand(body, 339, &off, nullptr, nullptr), 0);
  EXPECT_EQ(body.events, 0);
  EXPECT_EQ(RunBrisaCommand(body, 339, &other, nullptr, nullptr), 0);
  EXPECT_EQ(RunBrisaCommand(body, 340, nullptr, &answer, nullptr), 0);
  EXPECT_EQ(answer, 5);
  // The answer goes through the parameter, never OutParam.
  int32_t out = 0;
  EXPECT_EQ(RunBrisaCommand(body, 340, nullptr, nullptr, &out), -6);
  for (int id : {333, 335, 337, 339}) EXPECT_EQ(RunBrisaCommand(body, id, nullptr, nullptr, &out), -6) << id;
  for (int id : {334, 336, 338}) EXPECT_EQ(RunBrisaCommand(body, id, &other, nullptr, nullptr), -6) << id;
  // Covers every call above: the events switch is handled without a command to the body, and a
  // missing pointer is refused with -6 before anything is sent. It has to stay behind those calls.
  EXPECT_TRUE(body.sent.empty());
  EXPECT_TRUE(IsBrisaCommand(333) && IsBrisaCommand(340));
  EXPECT_FALSE(IsBrisaCommand(332) || IsBrisaCommand(341));
}

TEST(MicFamilyAssayMode, CeilingDispenserAndZMove) {
  // The dispenser raises the table's limit by 250000, up to 1000000 at most: 726400 gives 976400,
  // while 800000 would give 1050000 and is capped. A Z at or above the limit is moved to 10 below
  // it, 726390, and a Z already there stays. Switching off sends 1000000 and moves nothing,
  // whatever the table, dispenser and Z say.
  struct Case {
    const char* what;
    int32_t mode, tableLimit;
    uint64_t accessories;
    int32_t z;
    int32_t limit;
    std::vector<int32_t> moves;
  } cases[] = {
      {"no table objective", 1, 1000000, 0, 500000, 1000000, {}},
      {"100x with dispenser", 1, 726400, kDispenser, 0, 976400, {}},
      {"dispenser capped", 1, 800000, kDispenser, 0, 1000000, {}},
      {"Z above the ceiling", 1, 726400, 0, 900000, 726400, {726390}},
      {"Z at the ceiling", 1, 726400, 0, 726400, 726400, {726390}},
      {"Z just below the margin", 1, 726400, 0, 726390, 726400, {}},
      {"off", 0, 726400, kDispenser, 900000, 1000000, {}},
  };
  for (const Case& c : cases) {
    Body body;
    body.objectivesLimit = c.tableLimit;
    body.accessories = c.accessories;
    body.z = c.z;
    EXPECT_EQ(RunAssayModeCommand(body, kCmdSetAssayModeId, &c.mode), 0) << c.what;
    // Fatal on a mismatch, because the next check reads element 0.
    ASSERT_EQ(body.serverCalls.size(), 1u) << c.what;
    EXPECT_EQ(body.serverCalls[0], std::make_pair(static_cast<int>(c.mode), c.limit)) << c.what;
    EXPECT_EQ(body.moves, c.moves) << c.what;
    EXPECT_EQ(body.storedMode, c.mode) << c.what;
  }
}

TEST(MicFamilyAssayMode, FailuresLeaveTheModeAsItWas) {
  Body body;
  // Above the 800000 ceiling, so the command has to move Z first. The steps run in the order move,
  // server, stored mode, and a failure at one of them keeps the later ones from running.
  body.z = 950000;
  body.objectivesLimit = 800000;
  body.moveResult = -10;
  const int32_t on = 1;
  EXPECT_EQ(RunAssayModeCommand(body, kCmdSetAssayModeId, &on), -10);
  EXPECT_TRUE(body.serverCalls.empty());  // the server never hears of it
  EXPECT_EQ(body.storedMode, -1);
  body.moveResult = 0;
  // Now the move succeeds and the server refuses: its code is returned and the mode is still not
  // stored.
  body.serverResult = -1;
  EXPECT_EQ(RunAssayModeCommand(body, kCmdSetAssayModeId, &on), -1);
  EXPECT_EQ(body.storedMode, -1);
  EXPECT_EQ(RunAssayModeCommand(body, kCmdSetAssayModeId, nullptr), -6);
  EXPECT_EQ(RunAssayModeCommand(body, 345, &on), 0);
  // The single call is the one the server refused. Neither the null parameter nor id 345, which
  // answers 0, adds another.
  EXPECT_EQ(body.serverCalls.size(), 1u);
}

TEST(MicAssayTable, CatalogueAndObjectiveSlots) {
  const AssayZLimitEntry* t = AssayModeZLimitTable();
  int full = 0;
  for (int i = 0; i < kAssayZLimitEntries; ++i) {
    EXPECT_GE(t[i].zLimit, 726400) << i;
    EXPECT_LE(t[i].zLimit, 1000000) << i;
    EXPECT_LE(std::char_traits<char16_t>::length(t[i].code), 8u) << i;
    // The comparison adds 1 for each entry with the full range.
    full += t[i].zLimit == 1000000;
    // Compared as strings, since comparing the pointers would not find two entries with equal
    // text.
    for (int j = 0; j < i; ++j) EXPECT_NE(std::u16string(t[i].code), std::u16string(t[j].code));
  }
  EXPECT_EQ(full, 8);

  // All slots are empty here, and with no known code the limit is the full range.
  MIC_METADATA m{};
  EXPECT_EQ(AssayZLimitOfObjectives(m), 1000000);
  // Writes a record straight into the metadata's bytes, with the slots lying back to back from
  // byte 8. The rest of a short code stays zero, and an 8-unit code has no terminator in the
  // record.
  auto put = [&](int slot, const char16_t* code) {
    ObjectiveRecord r{};
    for (int i = 0; code[i] && i < 8; ++i) r.code[i] = code[i];
    std::memcpy(reinterpret_cast<uint8_t*>(&m) + 8 + slot * sizeof r, &r, sizeof r);
  };
  put(0, u"OB60X01");   // 800000
  put(5, u"OB40X02");   // 842000
  put(3, u"OB40X9");    // not in the table
  EXPECT_EQ(AssayZLimitOfObjectives(m), 800000);  // the smaller, whichever is in the path
  put(7, u"OB100X01");  // the 8-unit code fills its field
  EXPECT_EQ(AssayZLimitOfObjectives(m), 726400);
  // A trailing blank does not hinder the match.
  EXPECT_EQ(FindAssayZLimit(u"OB60X01 ", 8), 800000);
  // Case counts, and -1 means not found. The eighth unit read here is the literal's terminator.
  EXPECT_EQ(FindAssayZLimit(u"ob60x01", 8), -1);
}

namespace {

// The simulator side of the patch: dumps its state to the file on "FFFF,01" and
// takes it back on "FFFF,00".
class ScriptedSimulator : public SimulatorStateIo {
 public:
  explicit ScriptedSimulator(std::string path) : path_(std::move(path)) {
    // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a value written a
    // few bytes off changes the comparison.
    for (size_t i = 0; i < state.size(); ++i) state[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  std::vector<uint8_t> state = std::vector<uint8_t>(kSimStateSize);
  Texts sent;
  // With writes off, the dump command still answers 0 but no file appears.
  bool link = true, writes = true;
  int refuseLoad = 0;
  int sleeps = 0;

  bool HasLink() override { return link; }
  int SendText(const char* text) override {
    sent.push_back(text);
    const std::string t = text;
    if (t == "FFFF,01" && writes) ka7::platform::WriteFileAtomic(path_, state.data(), state.size());
    if (t == "FFFF,00") {
      // Returns before the file is read, so a refused load leaves the state untouched.
      if (refuseLoad) return refuseLoad;
      std::string bytes;
      // Takes over the file's length as well: a file of the wrong size would make the state differ
      // from the expected one.
      if (ka7::platform::ReadFileBytes(path_, &bytes)) state.assign(bytes.begin(), bytes.end());
    }
    return 0;
  }
  // Only adds up the requested time, so the tests do not really wait.
  void Sleep(int ms) override { sleeps += ms; }
  std::string StatePath() override { return path_; }

 private:
  std::string path_;
};

class SimulatorPatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.valid());
    dir_ = folder_.path();
    path_ = dir_ + "/Ka7Simulator.bin";
  }
  const ka7test::TempFolder folder_{"ka7-simpatch-"};
  std::string dir_, path_;
};

}  // namespace

TEST_F(SimulatorPatch, OnlyTheChosenFieldsChange) {
  // A field is written only when its bit is set in both masks. In the second case the data mask 3
  // offers X and Z but config 1 lets only Z through, so -600000 must not show up anywhere. The
  // third case is the reverse: Z is offered but not configured.
  struct Case {
    const char* what;
    uint64_t config, dataMask;
    std::vector<std::pair<size_t, int32_t>> changed;  // block-2 offsets
  } cases[] = {
      {"Z alone", 1, 1, {{60, 12345}}},
      {"Z configured, X and Z set", 1, 3, {{60, 12345}}},
      {"nosepiece and collar", (1ull << 3) | (1ull << 30), (1ull << 3) | (1ull << 30) | 1, {{4, 4}, {124, 77}}},
      {"LED positions", 1ull << 39, 1ull << 39, {{148, 1}, {156, 2}, {164, 3}, {172, 4}}},
      {"LED switches and unit", (1ull << 40) | (1ull << 38), (1ull << 40) | (1ull << 38),
       {{144, 2}, {152, 1}, {160, 0}, {168, 1}, {176, 0}}},
      {"bit 55", 1ull << 55, 1ull << 55, {{256, 9}}},
  };
  MIC_DATA d{};
  d.iZPOSITION = 12345;
  d.iXPOSITION = -600000;
  d.iNOSEPIECE = 4;
  d.iCORRECTION_COLLAR = 77;
  // Position k lies at 148 + 8k and switch k at 152 + 8k, so the two alternate, with the unit
  // ahead of them at 144. Distinct positions, and switches on only at 0 and 2, make a mixed-up
  // index visible.
  for (int k = 0; k < 4; ++k) d.iEPI_LEDPos[k] = k + 1;
  d.iEPI_LEDSwitch[0] = d.iEPI_LEDSwitch[2] = 1;
  d.iEPI_LEDUnit = 2;
  d.iUnitState55 = 9;
  for (const Case& c : cases) {
    ScriptedSimulator sim(path_);
    const std::vector<uint8_t> before = sim.state;
    d.uiDataUsageMask = c.dataMask;
    EXPECT_EQ(UpdateSimulatorConfig(sim, &d, 1, c.config), 0) << c.what;
    EXPECT_EQ(sim.sent, (Texts{"FFFF,01", "FFFF,00"})) << c.what;
    std::vector<uint8_t> expected = before;
    for (const auto& [offset, value] : c.changed)
      std::memcpy(expected.data() + kSimStateBlock1 + offset, &value, sizeof value);
    // Compares the whole state, so a change outside the listed fields fails too.
    EXPECT_EQ(sim.state, expected) << c.what;
    EXPECT_FALSE(ka7::platform::FileExists(path_)) << c.what;  // the file does not remain
    EXPECT_EQ(sim.sleeps, 30);
  }
}

TEST_F(SimulatorPatch, NothingHappensWithoutSharedBitsOrSimulator) {
  MIC_DATA d{};
  d.uiDataUsageMask = 2;
  struct Case {
    const char* what;
    int flag;
    uint64_t config;
    const MIC_DATA* record;
  } cases[] = {{"mask 0", 1, 0, &d}, {"no shared bit", 1, 1, &d}, {"real body", 0, 2, &d}, {"no record", 1, 2, nullptr}};
  for (const Case& c : cases) {
    ScriptedSimulator sim(path_);
    EXPECT_EQ(UpdateSimulatorConfig(sim, c.record, c.flag, c.config), 0) << c.what;
    EXPECT_TRUE(sim.sent.empty()) << c.what;
    EXPECT_FALSE(ka7::platform::FileExists(path_)) << c.what;
  }
}

TEST_F(SimulatorPatch, FailuresAreReportedAndLoadNothingMadeUp) {
  MIC_DATA d{};
  d.uiDataUsageMask = 1;
  d.iZPOSITION = 5;
  {
    // No dump: a zeroed state would move every simulated unit, so nothing is loaded.
    ScriptedSimulator sim(path_);
    sim.writes = false;
    const std::vector<uint8_t> before = sim.state;
    EXPECT_NE(UpdateSimulatorConfig(sim, &d, 1, 1), 0);
    EXPECT_EQ(sim.sent, Texts{"FFFF,01"});
    EXPECT_EQ(sim.state, before);
  }
  {
    // A stale file of an earlier run is not taken for this run's dump.
    const std::string stale(kSimStateSize, '\x55');
    // The stale file has exactly the right size, so a check of the size alone would accept it.
    ASSERT_TRUE(ka7::platform::WriteFileAtomic(path_, stale.data(), stale.size()));
    ScriptedSimulator sim(path_);
    sim.writes = false;
    EXPECT_NE(UpdateSimulatorConfig(sim, &d, 1, 1), 0);
    EXPECT_EQ(sim.sent, Texts{"FFFF,01"});
  }
  {
    ScriptedSimulator sim(path_);
    sim.refuseLoad = -1;
    // The simulator's own code is passed on, and the file is removed on this path as well.
    EXPECT_EQ(UpdateSimulatorConfig(sim, &d, 1, 1), -1);
    EXPECT_FALSE(ka7::platform::FileExists(path_));
  }
  {
    ScriptedSimulator sim(path_);
    sim.link = false;
    EXPECT_EQ(UpdateSimulatorConfig(sim, &d, 1, 1), -9);
    EXPECT_TRUE(sim.sent.empty());
  }
  {
    // Without a private runtime folder nothing is written anywhere.
    class NoFolder : public ScriptedSimulator {
     public:
      using ScriptedSimulator::ScriptedSimulator;
      std::string StatePath() override { return {}; }
    } sim(path_);
    // Fails before the dump command is sent, as there would be no place to read the dump from.
    EXPECT_NE(UpdateSimulatorConfig(sim, &d, 1, 1), 0);
    EXPECT_TRUE(sim.sent.empty());
  }
}

TEST_F(SimulatorPatch, APlantedLinkIsReplacedNotFollowed) {
  const std::string target = dir_ + "/victim";
  const std::string original = "keep me";
  ASSERT_TRUE(ka7::platform::WriteFileAtomic(target, original.data(), original.size()));
  // Writing through this link would replace the target's text with the simulator state.
  ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
  ScriptedSimulator sim(path_);
  MIC_DATA d{};
  d.uiDataUsageMask = 1;
  EXPECT_EQ(UpdateSimulatorConfig(sim, &d, 1, 1), 0);
  std::string after;
  ASSERT_TRUE(ka7::platform::ReadFileBytes(target, &after));
  EXPECT_EQ(after, original);
  ka7::platform::RemoveFile(target);
}

TEST(SimulatorPatchPath, PrivateRuntimeFolderOnly) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards the pointer only
  // tells whether the variable was set at all.
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  // Not a fatal check, so the variable is restored below even when it fails.
  EXPECT_EQ(SimulatorStateFilePath(), "/run/user/4242/Ka7Simulator.bin");
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}
