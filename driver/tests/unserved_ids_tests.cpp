// Every id of the dedicated-command table reaches a family of its own: the walk
// counts the ids the dispatcher still answers "Not supported in this version."
// (a family's own -5 is a different answer and does not count).
#include "DedicatedCommandTable.h"
#include "MicDedicatedCmd.h"
#include "OrvelDevice.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace ka7::driver;

namespace {

// A body that is there and available but was never connected: every command text the
// families send fails at once (the dedicated-command object is given no link), so each
// id runs its family's checks without touching a real body.
class IdleDevice : public CMicDeviceIf {
 public:
  COrvelDevice* GetDevice() override { return &device_; }
  uint64_t GetAccessoryMask() override { return 0; }
  double GetVersion() override { return 0; }
  int IsClosed() override { return 0; }
  int Request_USBStatus(int, int) override { return -9; }
  void CopyDeviceArea(uint8_t snapshot[kDeviceAreaSize], uint8_t page4Record[kPage4RecordSize]) override {
    for (int i = 0; i < kDeviceAreaSize; ++i) snapshot[i] = 0;
    if (page4Record)
      for (int i = 0; i < kPage4RecordSize; ++i) page4Record[i] = 0;
  }
  bool IsBodyAvailable() override { return true; }
  void _Fire_MetaDataCallback(uint64_t) override {}
  void _Fire_GeneralCallback(uint32_t, uint64_t*) override {}
  void _Fire_DedicatedCallback(uint32_t, int32_t*) override {}
  int GetStatusWordFromArea() override { return 0; }
  int GetStatusWord() override { return 0; }
  int SystemType() override { return 11; }
  int DatasetVerify() override { return 0; }
  void SetDatasetVerify(int) override {}

 private:
  COrvelDevice device_;
};

// Ids that no family of this build serves yet, each with its name and the family
// that will serve it. The lead shrinks this list as those families land; an id
// that is served but still listed, or unserved and not listed, fails the test.
struct Unserved {
  int id;
  const char* why;
};
const Unserved kExpectedUnserved[] = {
    {56, "GET_ZLK_OFFSET_DIAL: focus-holding unit settings and signal recording"},
    {57, "SET_ZLK_OFFSET_DIAL: focus-holding unit settings and signal recording"},
    {58, "GET_ZLK_LED: focus-holding unit settings and signal recording"},
    {59, "SET_ZLK_LED: focus-holding unit settings and signal recording"},
    {60, "GET_ZLK_LED_SWITCH: focus-holding unit settings and signal recording"},
    {61, "SET_ZLK_LED_SWITCH: focus-holding unit settings and signal recording"},
    {62, "GET_ZLK_SENSOR_SSUB: focus-holding unit settings and signal recording"},
    {63, "GET_ZLK_CONTROL: focus-holding unit settings and signal recording"},
    {64, "SET_ZLK_CONTROL: focus-holding unit settings and signal recording"},
    {65, "GET_ZLK_DISH: focus-holding unit settings and signal recording"},
    {66, "SET_ZLK_DISH: focus-holding unit settings and signal recording"},
    {67, "GET_ZLK_PIEZO_Z_WAIT: focus-holding unit settings and signal recording"},
    {68, "SET_ZLK_PIEZO_Z_WAIT: focus-holding unit settings and signal recording"},
    {69, "START_ZLK_DATA: focus-holding unit settings and signal recording"},
    {70, "GET_ZLK_DATA_COUNT: focus-holding unit settings and signal recording"},
    {71, "GET_ZLK_DATA: focus-holding unit settings and signal recording"},
    {72, "RUN_ZLK_SIGNAL_SEQ: focus-holding unit settings and signal recording"},
    {74, "RUN_AF: auto-focus and AF z-print"},
    {75, "STOP_AF: auto-focus and AF z-print"},
    {76, "MOVE_AF_ZPRINT_POS: auto-focus and AF z-print"},
    {77, "RUN_AF_ZPRINT: auto-focus and AF z-print"},
    {78, "STOP_AF_ZPRIN: auto-focus and AF z-print"},
    {79, "GET_AF_ZPRINT: auto-focus and AF z-print"},
    {80, "GET_AF_ZPOSITION: auto-focus and AF z-print"},
    {81, "RESET_AF_TIMESTAMP: auto-focus and AF z-print"},
    {82, "RUN_RELATIVE_NOSEPIECE: relative runs and vectorial moves"},
    {83, "RUN_RELATIVE_CONDENSER: relative runs and vectorial moves"},
    {84, "RUN_RELATIVE_TURRET1POS: relative runs and vectorial moves"},
    {85, "RUN_RELATIVE_TURRET2POS: relative runs and vectorial moves"},
    {86, "RUN_RELATIVE_FILTERWHEEL_BARRIER1: relative runs and vectorial moves"},
    {87, "RUN_RELATIVE_FILTERWHEEL_BARRIER2: relative runs and vectorial moves"},
    {88, "RUN_RELATIVE_LIGHTPATH: relative runs and vectorial moves"},
    {89, "RUN_RELATIVE_EYEPIECE_TUBEBASE: relative runs and vectorial moves"},
    {90, "RUN_RELATIVE_DIA_LAMP_INTENSITY: relative runs and vectorial moves"},
    {91, "RUN_RELATIVE_CORRECTION_COLLAR: relative runs and vectorial moves"},
    {92, "RUN_RELATIVE_ZPOSITION: relative runs and vectorial moves"},
    {93, "RUN_RELATIVE_XPOSITION: relative runs and vectorial moves"},
    {94, "RUN_RELATIVE_YPOSITION: relative runs and vectorial moves"},
    {95, "RUN_RELATIVE_ZLK_OFFSET: relative runs and vectorial moves"},
    {96, "RUN_RELATIVE_ZLK_LED: relative runs and vectorial moves"},
    {97, "RUN_RELATIVE_ZLK_DM: relative runs and vectorial moves"},
    {98, "RUN_XY_VECTORIAL_TRANSFER: relative runs and vectorial moves"},
    {99, "RUN_Z_VECTORIAL_TRANSFER: relative runs and vectorial moves"},
    {100, "RUN_XY_ASYNCMOVE: asynchronous XY moves and stage speed calibration"},
    {101, "STOP_XY_ASYNCMOVE: asynchronous XY moves and stage speed calibration"},
    {102, "CALIBRATION_XY_ASYNCMOVE: asynchronous XY moves and stage speed calibration"},
    {103, "WaitForZLK: focus-holding wait (focus-holding and auto-focus family)"},
    {104, "WaitForDevice: wait for the body (relative runs and moves family)"},
    {105, "GET_ZDRIVE_KEEP_POS: Z keeping and Z escape (relative runs and moves family)"},
    {106, "SET_ZDRIVE_KEEP_POS: Z keeping and Z escape (relative runs and moves family)"},
    {107, "CANCEL_ZDRIVE_ESCAPE: Z keeping and Z escape (relative runs and moves family)"},
    {108, "REFOCUS_ZDRIVE: Z keeping and Z escape (relative runs and moves family)"},
    {146, "GET_ZESCAPE_SETTING: stage settings, custom speeds and XYZ correction"},
    {147, "SET_ZESCAPE_SETTING: stage settings, custom speeds and XYZ correction"},
    {148, "GET_ZESCAPE_POS: stage settings, custom speeds and XYZ correction"},
    {149, "SET_ZESCAPE_POS: stage settings, custom speeds and XYZ correction"},
    {150, "GET_CONDENSER_SHUTTER_POS: stage settings, custom speeds and XYZ correction"},
    {151, "SET_CONDENSER_SHUTTER_POS: stage settings, custom speeds and XYZ correction"},
    {162, "GET_X_CUSTOM_SPEED: stage settings, custom speeds and XYZ correction"},
    {163, "SET_X_CUSTOM_SPEED: stage settings, custom speeds and XYZ correction"},
    {164, "GET_Y_CUSTOM_SPEED: stage settings, custom speeds and XYZ correction"},
    {165, "SET_Y_CUSTOM_SPEED: stage settings, custom speeds and XYZ correction"},
    {166, "GET_Z_CUSTOM_SPEED: stage settings, custom speeds and XYZ correction"},
    {167, "SET_Z_CUSTOM_SPEED: stage settings, custom speeds and XYZ correction"},
    {168, "GET_CORRECTION_COLLAR_CUSTOM_SPEED: stage settings, custom speeds and XYZ correction"},
    {169, "SET_CORRECTION_COLLAR_CUSTOM_SPEED: stage settings, custom speeds and XYZ correction"},
    {170, "GET_COAXIAL_CORRECTION_ENABLE: stage settings, custom speeds and XYZ correction"},
    {171, "SET_COAXIAL_CORRECTION_ENABLE: stage settings, custom speeds and XYZ correction"},
    {172, "GET_COAXIAL_CORRECTION_POS: stage settings, custom speeds and XYZ correction"},
    {173, "SET_COAXIAL_CORRECTION_POS: stage settings, custom speeds and XYZ correction"},
    {174, "GET_COAXIAL_CORRECTION_XPOSITION: stage settings, custom speeds and XYZ correction"},
    {175, "GET_COAXIAL_CORRECTION_YPOSITION: stage settings, custom speeds and XYZ correction"},
    {176, "SET_COAXIAL_CORRECTION_XYPOSITION: stage settings, custom speeds and XYZ correction"},
    {177, "GET_FOCUS_CORRECTION_ENABLE: stage settings, custom speeds and XYZ correction"},
    {178, "SET_FOCUS_CORRECTION_ENABLE: stage settings, custom speeds and XYZ correction"},
    {179, "GET_FOCUS_CORRECTION_ZPOSITION: stage settings, custom speeds and XYZ correction"},
    {180, "SET_FOCUS_CORRECTION_ZPOSITION: stage settings, custom speeds and XYZ correction"},
    {181, "GET_FOCUS_CORRECTION: stage settings, custom speeds and XYZ correction"},
    {182, "SET_FOCUS_CORRECTION: stage settings, custom speeds and XYZ correction"},
};

}  // namespace

TEST(MicDedicatedIds, EveryIdReachesAFamily) {
  IdleDevice device;
  CMicDedicatedCmd cmd(&device);
  std::map<int, std::string> expected;
  for (const Unserved& u : kExpectedUnserved) {
    EXPECT_TRUE(expected.emplace(u.id, u.why).second) << "listed twice: " << u.id;
    // Each row starts with the name of its id, so that a wrong number shows.
    const char16_t* name = DedicatedCommandName(u.id);
    ASSERT_NE(name, nullptr) << u.id;
    std::string narrow;
    for (int i = 0; name[i]; ++i) narrow += static_cast<char>(name[i]);
    EXPECT_EQ(std::string(u.why).rfind(narrow + ":", 0), 0u) << u.id << " is " << narrow;
  }

  std::set<int> unserved;
  for (int id = 0; id < kDedicatedCommandCount; ++id) {
    const DedicatedCommandRow& row = DedicatedCommandTable()[id];
    DedicatedCommandParam in{};
    for (int i = 0; i < 255 && row.name[i]; ++i) in.command[i] = row.name[i];
    const int before = cmd.NotSupportedCount();
    cmd.MIC_DedicatedCommand(id, &in, nullptr, 1);
    if (cmd.NotSupportedCount() != before) {
      EXPECT_EQ(cmd.LastNotSupportedId(), id);
      unserved.insert(id);
    }
  }
  for (int id : unserved)
    if (!expected.count(id)) ADD_FAILURE() << "id " << id << " still answers \"Not supported in this version.\"";
  for (const auto& [id, why] : expected)
    if (!unserved.count(id)) ADD_FAILURE() << "id " << id << " is served now (" << why << "): take it off the list";
}

TEST(MicDedicatedIds, TheWalkTellsTheDispatchersOwnRefusalFromAFamilys) {
  IdleDevice device;
  CMicDedicatedCmd cmd(&device);
  DedicatedCommandParam in{};
  // An id outside the table is refused before any family: -5, and not a "not supported".
  EXPECT_EQ(cmd.MIC_DedicatedCommand(-1, &in, nullptr, 1), -5);
  EXPECT_EQ(cmd.MIC_DedicatedCommand(kDedicatedCommandCount, &in, nullptr, 1), -5);
  EXPECT_EQ(cmd.NotSupportedCount(), 0);
  EXPECT_EQ(cmd.LastNotSupportedId(), -1);
}
