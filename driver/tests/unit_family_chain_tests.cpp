// The system, initialisation, I/O and TTL, and unit families end to end: a host
// loads the driver library by absolute path, the library starts the server, and
// the server's simulated body (the real simulator library) answers.
#include "Ka7_Mic_Driver.h"
#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <string>
#include <thread>
#include <vector>

using ka7::testing::SimulatedBodyTest;

namespace {

class UnitFamiliesChain : public SimulatedBodyTest {
 protected:
  void Open() { ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody(&accessories_)); }

  uint64_t accessories_ = 0;
};

}  // namespace

TEST_F(UnitFamiliesChain, EachFamilyReachesTheSimulatedBody) {
  ASSERT_NO_FATAL_FAILURE(Open());

  // System: the body's version text, a switch setting written and read back, the
  // incubator record, the cached masks.
  const int32_t versionQuery[2] = {0, 0};
  char16_t text[20] = {};
  EXPECT_EQ(Command(MIC_CMD_GET_VERSION, versionQuery, text), 0);
  EXPECT_NE(text[0], 0);
  const int32_t programQuery[2] = {9, 0};
  EXPECT_EQ(Command(MIC_CMD_GET_PROGRAMNAME, programQuery, text), 0);
  EXPECT_EQ(std::u16string(text), u"OrvelKa7S.exe");
  int32_t value = -1;
  const int32_t off = 0, on = 1;
  EXPECT_EQ(Command(MIC_CMD_SET_JOY_SWITCH_ENABLE, &off, nullptr), 0);
  EXPECT_EQ(Command(MIC_CMD_GET_JOY_SWITCH_ENABLE, nullptr, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(Command(MIC_CMD_SET_JOY_SWITCH_ENABLE, &on, nullptr), 0);
  EXPECT_EQ(Command(MIC_CMD_GET_JOY_SWITCH_ENABLE, nullptr, &value), 0);
  EXPECT_EQ(value, 1);
  const int32_t incubator = 3;
  EXPECT_EQ(Command(MIC_CMD_SET_INCUBATOR_MOUNT, &incubator, nullptr), 0);
  EXPECT_EQ(Command(MIC_CMD_GET_INCUBATOR_MOUNT, nullptr, &value), 0);
  EXPECT_EQ(value, 3);
  uint64_t mask = 0;
  EXPECT_EQ(Command(MIC_CMD_GET_ACCESSORYMASK, nullptr, &mask), 0);
  EXPECT_EQ(mask, accessories_);
  // The objectives table of the server's optics files, handed over in driver memory.
  int32_t objectives = -1;
  EXPECT_EQ(Command(MIC_CMD_GET_OBJECTIVES_LIST_SIZE, nullptr, &objectives), 0);
  EXPECT_GE(objectives, 0);
  EXPECT_LE(objectives, 500);
  uint64_t listAddress = 0;
  EXPECT_EQ(Command(MIC_CMD_GET_OBJECTIVES_LIST, nullptr, &listAddress), 0);
  ASSERT_NE(listAddress, 0u);
  if (objectives > 0) {
    const auto* first = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(listAddress));
    EXPECT_NE(first[0], 0);  // the first record's code
  }
  const char16_t userCommand[] = u"0A04";
  char16_t reply[64] = {};
  EXPECT_EQ(Command(MIC_CMD_GET_USER_COMMAND, userCommand, reply), 0);
  EXPECT_NE(reply[0], 0);
  const char16_t badCommand[] = u"0204,1\n0108,0";
  EXPECT_EQ(Command(MIC_CMD_SET_USER_COMMAND, badCommand, nullptr), MIC_RESULT_OUT_OF_RANGE);

  // Initialisation of the Z drive and the data-set preparation delays.
  const uint64_t zDrive = 0x1;
  EXPECT_EQ(Command(MIC_CMD_RUN_INITIALIZE_UNIT, &zDrive, nullptr), 0);
  const uint64_t delay[2] = {0, 90000};
  EXPECT_EQ(Command(MIC_CMD_SET_DATASETPREPARE_DELAYTIME, delay, nullptr), 0);
  uint64_t delays[25] = {};
  EXPECT_EQ(Command(MIC_CMD_GET_DATASETPREPARE_DELAYTIME, nullptr, delays), 0);
  EXPECT_EQ(delays[0], 60000u);
  EXPECT_EQ(delays[24], 60000u);

  // I/O: the extension box word in four nibbles and back; a channel out of range.
  const int32_t box = 0x4321;
  EXPECT_EQ(Command(MIC_CMD_SET_IO_EXTENSION_BOX, &box, nullptr), 0);
  EXPECT_EQ(Command(MIC_CMD_GET_IO_EXTENSION_BOX, nullptr, &value), 0);
  EXPECT_EQ(value, 0x4321);
  const int32_t channel9 = 9;
  int32_t wave[3] = {};
  EXPECT_EQ(Command(MIC_CMD_GET_IO_CONTROL_BOX_WAVEFORM, &channel9, wave), MIC_RESULT_OUT_OF_RANGE);
  const int32_t trigger = 0x30201;
  EXPECT_EQ(Command(MIC_CMD_SET_SOFTWARE_TRIGGER, &trigger, nullptr), 0);

  // TTL: the X first values kept by the library behind the body's own.
  const int32_t first[3] = {1, 2, 3};
  EXPECT_EQ(Command(MIC_CMD_SET_XDRIVE_TTL_FIRST, first, nullptr), 0);
  int32_t firstBack[3] = {};
  EXPECT_EQ(Command(MIC_CMD_GET_XDRIVE_TTL_FIRST, nullptr, firstBack), 0);
  EXPECT_EQ(firstBack[0], 1);
  EXPECT_EQ(firstBack[1], 2);
  EXPECT_EQ(firstBack[2], 3);

  // Units: the Z memory written, read back and cleared; a refused function.
  const int32_t memory[2] = {1, 12345};
  EXPECT_EQ(Command(MIC_CMD_SET_Z_MEMORY, memory, nullptr), 0);
  int32_t memories[4] = {};
  EXPECT_EQ(Command(MIC_CMD_GET_Z_MEMORY, nullptr, memories), 0);
  const int32_t function[2] = {245, 1};
  EXPECT_EQ(Command(MIC_CMD_RUN_PROGRAMMABLE_FUNCTION, function, nullptr), MIC_RESULT_OUT_OF_RANGE);
  const int32_t softLimits[2] = {1, 0};
  EXPECT_EQ(Command(MIC_CMD_SET_XY_SOFTLIMIT_ENABLE, softLimits, nullptr), 0);
  int32_t softBack[2] = {-1, -1};
  EXPECT_EQ(Command(MIC_CMD_GET_XY_SOFTLIMIT_ENABLE, nullptr, softBack), 0);
  EXPECT_EQ(softBack[0], 1);
  EXPECT_EQ(softBack[1], 0);
  EXPECT_EQ(Command(MIC_CMD_SET_SENSOR, &on, nullptr), 0);
  EXPECT_EQ(Command(MIC_CMD_GET_SENSOR, nullptr, &value), 0);
  EXPECT_EQ(value, 1);

  // A host pointer that cannot be touched is a missing one, never a crash.
  void* noAccess = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(noAccess, MAP_FAILED);
  EXPECT_EQ(Command(MIC_CMD_GET_JOY_SWITCH_ENABLE, nullptr, noAccess), MIC_RESULT_MISSING_PARAM);
  EXPECT_EQ(Command(MIC_CMD_SET_IO_EXTENSION_BOX, noAccess, nullptr), MIC_RESULT_MISSING_PARAM);
  EXPECT_EQ(Command(MIC_CMD_SET_USER_COMMAND, noAccess, nullptr), MIC_RESULT_MISSING_PARAM);
  EXPECT_EQ(Command(MIC_CMD_GET_VERSION, versionQuery, noAccess), MIC_RESULT_MISSING_PARAM);
  ::munmap(noAccess, 4096);

  EXPECT_EQ(lib_.close(), 0);
  opened_ = false;
}

TEST_F(UnitFamiliesChain, TheSimulatedBodyAnswersEveryQueryOfTheFamilies) {
  ASSERT_NO_FATAL_FAILURE(Open());
  struct Case {
    const char16_t* name;
    std::vector<int32_t> input;  // empty: none
  } cases[] = {
      {MIC_CMD_GET_FILTERSHUTTER_INITIALIZE_POS, {}}, {MIC_CMD_GET_LIGHTPATH_INITIALIZE_POS, {}},
      {MIC_CMD_GET_MOSA1MAIN_INITIALIZE_POS, {}},     {MIC_CMD_GET_MOSA2MAIN_INITIALIZE_POS, {}},
      {MIC_CMD_GET_MOSASUB_INITIALIZE_POS, {}},       {MIC_CMD_GET_LR_SHUTTLE_SWITCH, {1}},
      {MIC_CMD_GET_PROGRAMMABLE_SWITCH, {1}},         {MIC_CMD_GET_PROGRAMMABLE_SWITCH_ENABLE, {}},
      {MIC_CMD_GET_JOY_SWITCH_ENABLE, {}},            {MIC_CMD_GET_BODY_SWITCH_ENABLE, {1}},
      {MIC_CMD_GET_JOY_DISPLAY_MODE, {}},             {MIC_CMD_GET_CHECKSUM, {0, 0}},
      {MIC_CMD_GET_PROGRAMNAME, {0, 0}},              {MIC_CMD_GET_NOSEPIECE_TYPE, {}},
      {MIC_CMD_GET_ZLK_TYPE, {}},                     {MIC_CMD_GET_STAGE_TYPE, {}},
      {MIC_CMD_GET_NUM_OF_CAMERAS, {}},               {MIC_CMD_GET_OBJECTIVES_LIST_SIZE, {}},
      {MIC_CMD_GET_IO_CONTROL_BOX, {}},               {MIC_CMD_GET_IO_CONTROL_BOX_WAVEFORM, {1}},
      {MIC_CMD_GET_IO_EXTENSION_BOX_WAVEFORM, {16}},  {MIC_CMD_GET_IO_CONTROLBOX_WIRE_CONNECTION, {1}},
      {MIC_CMD_GET_IO_EXTENSIONBOX_WIRE_CONNECTION, {1}}, {MIC_CMD_GET_IO_CONTROLBOX_FUNCTION_BUTTON, {1}},
      {MIC_CMD_GET_IO_EXTENSIONBOX_FUNCTION_BUTTON, {1}}, {MIC_CMD_GET_IO_CONTROLBOX_TRIGGER_EDGE, {}},
      {MIC_CMD_GET_IO_EXTENSIONBOX_TRIGGER_EDGE, {}}, {MIC_CMD_GET_IO_CONTROLBOX_OUT_TYPE, {1}},
      {MIC_CMD_GET_IO_EXTENSIONBOX_OUT_TYPE, {1}},    {MIC_CMD_GET_IO_SIGNAL, {}},
      {MIC_CMD_GET_IO_OUT_SIGNAL, {}},                {MIC_CMD_GET_IO_OUT_PULSE, {}},
      {MIC_CMD_GET_XDRIVE_TTL, {}},                   {MIC_CMD_GET_YDRIVE_TTL, {}},
      {MIC_CMD_GET_ZDRIVE_TTL, {}},                   {MIC_CMD_GET_ZDRIVE_TTL_COUNT, {}},
      {MIC_CMD_GET_XDRIVE_TTL_COUNT, {}},             {MIC_CMD_GET_YDRIVE_TTL_COUNT, {}},
      {MIC_CMD_GET_YDRIVE_TTL_FIRST, {}},             {MIC_CMD_GET_ZDRIVE_TTL_FIRST, {}},
      {MIC_CMD_GET_FILTERTURRET1_MOUNTED_POS, {}},
      {MIC_CMD_GET_MOSAMAINBRANCH2_MOUNTED_POS, {}},  {MIC_CMD_GET_HALOGEN_MOUNTED, {}},
      {MIC_CMD_GET_SHUTTER1_PORT, {}},                {MIC_CMD_GET_SHUTTER2_PORT, {}},
      {MIC_CMD_GET_Z_SOFTLIMIT_ENABLE, {}},           {MIC_CMD_GET_XY_MEMORY, {}},
      {MIC_CMD_GET_NOSEPIECE_LIMITED, {}},            {MIC_CMD_GET_NOSEPIECE_ROTATION, {}},
      {MIC_CMD_GET_NOSEPIECE_TOGGLE_POS, {1}},        {MIC_CMD_GET_NOSEPIECE_TOGGLE_ENABLE, {}},
      {MIC_CMD_GET_ZDRIVE_FB_MODE, {}},               {MIC_CMD_GET_NOSEPIECE_SKIP, {}},
      {MIC_CMD_GET_CONDENSER_SKIP, {}},               {MIC_CMD_GET_TURRET1_SKIP, {}},
      {MIC_CMD_GET_TURRET2_SKIP, {}},                 {MIC_CMD_GET_DIA_LAMP_VOL, {}},
      {MIC_CMD_GET_TURRET1_TORQUE, {}},               {MIC_CMD_GET_TURRET2_TORQUE, {}},
      {MIC_CMD_GET_FRONTPANEL_LED_SWITCH, {}},        {MIC_CMD_GET_DIC_LED_MODE, {}},
      {MIC_CMD_GET_DATASETPREPARE_STATUS, {}},        {MIC_CMD_GET_DIALAMP_SWITCH_DELAYTIME, {}},
  };
  for (const Case& c : cases) {
    uint8_t out[256] = {};
    EXPECT_EQ(Command(c.name, c.input.empty() ? nullptr : c.input.data(), out), 0)
        << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
  }
  // The simulated body has no Z TTL mode: the body's refusal reaches the host.
  int32_t mode = 0;
  EXPECT_EQ(Command(MIC_CMD_GET_ZDRIVE_TTL_MODE, nullptr, &mode), MIC_RESULT_NOT_FOUND);
}

// A host that closes and opens again in one process, after the server it used
// has gone (it ends after its last client): the second open finds or starts a
// new server and talks to that one, not to the shared memory of the old one.
TEST_F(UnitFamiliesChain, OpensAgainAfterCloseWhenTheServerWasReplaced) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const int32_t versionQuery[2] = {0, 0};
  char16_t text[20] = {};
  ASSERT_EQ(Command(MIC_CMD_GET_VERSION, versionQuery, text), 0);
  ASSERT_EQ(lib_.close(), 0);
  opened_ = false;
  const uint32_t first = static_cast<uint32_t>(server_.pid());
  server_.Signal(SIGKILL);
  ASSERT_TRUE(server_.WaitEnded(10000));
  server_.Close();

  int32_t count = -1;
  uint32_t* types = nullptr;
  ASSERT_EQ(lib_.deviceList(&count, &types), 0);
  uint64_t accessories = 0;
  char16_t message[64] = {};
  ASSERT_EQ(lib_.simulatorOpen(0, &accessories, 64, message), 0) << "the second open in this process";
  opened_ = true;
  const uint32_t second = WaitForServer(10000, first);
  ASSERT_NE(second, 0u);
  ASSERT_NE(second, first);
  ASSERT_EQ(server_.Open(static_cast<pid_t>(second)), 0);
  std::memset(text, 0, sizeof text);
  EXPECT_EQ(Command(MIC_CMD_GET_VERSION, versionQuery, text), 0);
  EXPECT_NE(text[0], 0) << "the new server's body answers";
  uint64_t mask = 0;
  EXPECT_EQ(Command(MIC_CMD_GET_ACCESSORYMASK, nullptr, &mask), 0);
  EXPECT_EQ(mask, accessories);

  // And once more with the same server still running.
  ASSERT_EQ(lib_.close(), 0);
  opened_ = false;
  ASSERT_EQ(lib_.simulatorOpen(0, &accessories, 64, message), 0) << "the third open in this process";
  opened_ = true;
  std::memset(text, 0, sizeof text);
  EXPECT_EQ(Command(MIC_CMD_GET_VERSION, versionQuery, text), 0);
  EXPECT_NE(text[0], 0);
}

namespace {

// Everything the server's logger wrote so far, waited for until `needle` shows (bounded).
std::string ServerLogWith(const std::string& dataHome, const std::string& needle) {
  const std::string folder = dataHome + "/Orvel/Shared/Data/Ka7/Log";
  std::string text;
  for (int i = 0; i < 500; ++i) {
    text.clear();
    if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(folder + "/" + e->d_name);
        std::stringstream ss;
        ss << f.rdbuf();
        text += ss.str();
      }
      ::closedir(d);
    }
    if (text.find(needle) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text;
}

}  // namespace

// SHOW_SIMULATION_WINDOW as the driver really sends it ("ShowWindow(0,1)"): the
// server takes the text, its main thread shows the simulator's window, and the
// host hears 0; hiding also answers 0.
TEST_F(UnitFamiliesChain, TheSimulationWindowIsShownThroughTheServer) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const int32_t show[2] = {0, 1}, hide[2] = {0, 0};
  EXPECT_EQ(Command(MIC_CMD_SHOW_SIMULATION_WINDOW, show, nullptr), 0);
  const std::string line = "Received a message of 'KA7_DEVICE_MSG_SHOW_SIMGUI'.[Parent:0 , bShow:1]";
  const std::string log = ServerLogWith(dir_ + "/data", line);
  EXPECT_NE(log.find(line), std::string::npos);
  EXPECT_EQ(log.find("is error."), std::string::npos);
  EXPECT_EQ(Command(MIC_CMD_SHOW_SIMULATION_WINDOW, hide, nullptr), 0);
  const int32_t two[2] = {0, 2};
  EXPECT_EQ(Command(MIC_CMD_SHOW_SIMULATION_WINDOW, two, nullptr), MIC_RESULT_OUT_OF_RANGE);
}

// A server without a display cannot show the window: the host gets an error, not 0.
TEST_F(UnitFamiliesChain, AWindowThatCannotBeShownIsAnError) {
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
    ::unsetenv(name);
  }
  Open();
  for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
  ASSERT_TRUE(opened_);
  const int32_t show[2] = {0, 1};
  EXPECT_EQ(Command(MIC_CMD_SHOW_SIMULATION_WINDOW, show, nullptr), MIC_RESULT_DEVICE_ERROR);
}
