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
  void GetMovingFlags(int* x, int* y, int* z, bool) override {
    if (x) *x = 0;
    if (y) *y = 0;
    if (z) *z = 0;
  }
  int WaitForZLK(int, int32_t*, int32_t*, int32_t*, int32_t*) override { return -9; }
  int MIC_DataSet_Sub(const MIC_DATA&) override { return -9; }
  int ReadFromStatus(uint64_t, MIC_DATA*) override { return -9; }
  int EscapedFromZ() override { return 0; }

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
    {-1, "(none: every family is in this build)"},
};

}  // namespace

TEST(MicDedicatedIds, EveryIdReachesAFamily) {
  IdleDevice device;
  CMicDedicatedCmd cmd(&device);
  std::map<int, std::string> expected;
  for (const Unserved& u : kExpectedUnserved) {
    if (u.id < 0) continue;  // the empty list's placeholder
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
