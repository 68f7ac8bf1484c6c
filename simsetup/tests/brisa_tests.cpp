#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "BrisaSimStore.h"
#include "FileOps.h"
#include "Process.h"
#include "SimTestEnv.h"
#include "SimUtil.h"

using namespace ka7::simsetup;
using ka7::platform::Process;

namespace {

class SimBrisaStore : public ::testing::Test {
 protected:
  ka7::simtest::ScopedTestEnv env_;

  std::string FilePath() const { return env_.data() + "/Orvel/Shared/Data/" + kBrisaFileName; }

  // Writes a unit file of three records; record u has intensity u*10+1 on channel 1.
  std::string WriteUnitFile(size_t size = kBrisaBlockSize) {
    std::filesystem::create_directories(env_.data() + "/Orvel/Shared/Data");
    std::string bytes(kBrisaBlockSize, '\0');
    for (int u = 0; u < kBrisaUnits; ++u) {
      BrisaUnitRecord r = DefaultBrisaUnit();
      r.channelIntensity[0] = u * 10 + 1;
      r.chgChannels = 7;
      r.chgSettings = 8;
      r.chgIdentity = 9;
      std::memcpy(bytes.data() + u * sizeof r, &r, sizeof r);
    }
    bytes.resize(size, '\0');
    EXPECT_TRUE(ka7::platform::WriteFileAtomic(FilePath(), bytes.data(), bytes.size()));
    return bytes;
  }

  int RunHelper(const std::vector<std::string>& args) {
    Process p;
    EXPECT_EQ(Process::Spawn(KA7_BRISA_HELPER, args, &p), 0);
    EXPECT_TRUE(p.WaitEnded(20000));
    const int st = p.WaitStatus();
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  // Starts a helper that stays alive and waits (bounded) until it is ready.
  Process StartWaitingHelper(const std::string& cmd) {
    const std::string marker = env_.root() + "/marker-" + cmd;
    Process p;
    EXPECT_EQ(Process::Spawn(KA7_BRISA_HELPER, {cmd, marker}, &p), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ka7::platform::FileExists(marker) && std::chrono::steady_clock::now() < until && !p.HasEnded())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ka7::platform::FileExists(marker));
    return p;
  }
};

TEST_F(SimBrisaStore, FreshBlockIsFilledFromTheFileAndCounted) {
  WriteUnitFile();
  CBrisaSimStore s;
  EXPECT_EQ(s.FilePath(), FilePath());
  ASSERT_EQ(s.OpenSharedMemory(), 1);
  for (int u = 0; u < kBrisaUnits; ++u) {
    BrisaUnitRecord r;
    ASSERT_TRUE(s.GetUnit(u, &r));
    EXPECT_EQ(r.channelIntensity[0], u * 10 + 1);
    EXPECT_EQ(ChangeWord(r), 8u | 9u << 16 | 10u << 24);  // every counter one higher
  }
  CBrisaSimStore second;
  EXPECT_EQ(second.OpenSharedMemory(), 0);
  EXPECT_EQ(second.GetIntensity(2, 1), 21);
}

TEST_F(SimBrisaStore, BadFileLeavesTheStartValues) {
  for (size_t size : {kBrisaBlockSize + 1, size_t{0}}) {
    WriteUnitFile(size);
    CBrisaSimStore s;
    ASSERT_EQ(s.OpenSharedMemory(), 1);
    BrisaUnitRecord r;
    ASSERT_TRUE(s.GetUnit(0, &r));
    EXPECT_EQ(r.intensityMax, 100);
    EXPECT_EQ(r.multiRef[0], -1);
    EXPECT_EQ(r.channelIntensity[0], 0);
    EXPECT_EQ(FromU16(r.cpuVersion, 7), "V2.10");
    s.CloseSharedMemory();  // last holder: the next open makes a new block
  }
  std::filesystem::remove(FilePath());
  CBrisaSimStore none;
  EXPECT_EQ(none.OpenSharedMemory(), 1);
  EXPECT_EQ(none.GetIntensity(1, 1), 0);
}

TEST_F(SimBrisaStore, SaveOneUnitReplacesOnlyItsBytes) {
  const std::string before = WriteUnitFile();
  CBrisaSimStore s;
  BrisaUnitRecord r = DefaultBrisaUnit();
  r.channelIntensity[3] = 77;
  ASSERT_TRUE(s.SetOwnUnit(1, r));
  s.SaveFile(1);
  std::string after;
  ASSERT_TRUE(ka7::platform::ReadFileBytes(FilePath(), &after));
  ASSERT_EQ(after.size(), kBrisaBlockSize);
  EXPECT_EQ(after.substr(0, 1745), before.substr(0, 1745));
  EXPECT_EQ(after.substr(3490), before.substr(3490));
  EXPECT_NE(after.substr(1745, 1745), before.substr(1745, 1745));

  std::filesystem::remove(FilePath());
  s.SaveFile(1);  // no valid file: all three own records
  ASSERT_TRUE(ka7::platform::ReadFileBytes(FilePath(), &after));
  EXPECT_EQ(after.size(), kBrisaBlockSize);
  EXPECT_FALSE(s.SetOwnUnit(3, r));
}

TEST_F(SimBrisaStore, FieldOperations) {
  CBrisaSimStore s;
  ASSERT_EQ(s.OpenSharedMemory(), 1);
  const struct { int32_t value, expect; } clamps[] = {{-5, 0}, {150, 100}, {42, 42}};
  for (const auto& c : clamps) {
    s.SetIntensity(0, 1, c.value);
    EXPECT_EQ(s.GetIntensity(0, 1), c.expect);
  }
  s.SetIntensity(0, 2, 95);
  s.AddIntensity(0, 2, 20);
  EXPECT_EQ(s.GetIntensity(0, 2), 100);
  s.SetAllIntensities(0, 150);
  for (int ch = 1; ch <= 4; ++ch) EXPECT_EQ(s.GetIntensity(0, ch), 150);

  s.SetAllIntensities(0, 0);
  const int32_t levels[] = {10, 20, 30, 40};
  for (int ch = 1; ch <= 4; ++ch) {
    s.SetIntensity(0, ch, levels[ch - 1]);
    s.SetSwitch(0, ch, ch % 2);
  }
  s.SetMultiSelect(0, true);
  BrisaUnitRecord r;
  ASSERT_TRUE(s.GetUnit(0, &r));
  EXPECT_EQ(r.multiRef[0], 10);
  EXPECT_EQ(r.multiRef[1], -1);
  EXPECT_EQ(r.multiRef[2], 30);
  EXPECT_EQ(r.multiRef[3], -1);
  EXPECT_EQ(s.IsMultiSelect(0), 1);
  s.SetTriggerEnable(0, 1);  // clears the references
  EXPECT_EQ(s.IsMultiSelect(0), 0);

  s.SetRemoconText(0, u"A text longer than fifteen");
  char16_t text[16];
  s.GetRemoconText(0, text);
  EXPECT_EQ(std::u16string(text), u"A text longer t");
  s.SetCpuVersion(0, u"V9.99.9");
  char16_t ver[7];
  s.GetCpuVersion(0, ver);
  EXPECT_EQ(std::u16string(ver), u"V9.99.");
}

// The records are packed, 1745 bytes each: the text fields of the second unit
// start at odd places (the sanitizer stopped on reaching them through a char16_t
// reference). Each unit's texts are its own, and a text the file left without its
// end is cut to the field.
TEST_F(SimBrisaStore, TextFieldsOfEveryUnit) {
  std::string bytes = WriteUnitFile();
  char16_t full[16];
  for (char16_t& c : full) c = u'Z';
  std::memcpy(bytes.data() + sizeof(BrisaUnitRecord) + offsetof(BrisaUnitRecord, remoconText), full, sizeof full);
  ASSERT_TRUE(ka7::platform::WriteFileAtomic(FilePath(), bytes.data(), bytes.size()));
  CBrisaSimStore s;
  ASSERT_EQ(s.OpenSharedMemory(), 1);
  char16_t text[17] = {};
  s.GetRemoconText(1, text);
  EXPECT_EQ(std::u16string(text), std::u16string(15, u'Z'));
  const std::u16string texts[kBrisaUnits] = {u"first", u"second unit", u"third"};
  for (int u = 0; u < kBrisaUnits; ++u) {
    s.SetRemoconText(u, texts[u].c_str());
    s.SetCpuProgram(u, (u"P" + texts[u]).c_str());
    s.SetCpuVersion(u, u"V1.0");
  }
  for (int u = 0; u < kBrisaUnits; ++u) {
    s.GetRemoconText(u, text);
    EXPECT_EQ(std::u16string(text), texts[u]) << u;
    char16_t program[9];
    s.GetCpuProgram(u, program);
    EXPECT_EQ(std::u16string(program), (u"P" + texts[u]).substr(0, 8)) << u;
    char16_t version[7];
    s.GetCpuVersion(u, version);
    EXPECT_EQ(std::u16string(version), u"V1.0") << u;
  }
  BrisaUnitRecord second;
  ASSERT_TRUE(s.GetUnit(1, &second));
  char16_t stored[16];
  std::memcpy(stored, reinterpret_cast<const uint8_t*>(&second) + offsetof(BrisaUnitRecord, remoconText), sizeof stored);
  EXPECT_EQ(std::u16string(stored), u"second unit");
}

TEST_F(SimBrisaStore, CountersWrapInTheirOwnWidthAndReportChanges) {
  CBrisaSimStore s;
  ASSERT_EQ(s.OpenSharedMemory(), 1);
  BrisaUnitRecord r;
  ASSERT_TRUE(s.GetUnit(0, &r));
  r.chgSettings = 255;
  r.chgChannels = 65534;  // SetUnit counts once more
  ASSERT_TRUE(s.SetUnit(0, r));
  uint32_t word = 0;
  s.CheckUnitChanged(0, 0, &word);
  EXPECT_EQ(word & 0xFFFF, 65535u);
  EXPECT_EQ((word >> 16) & 0xFF, 0u);  // 255 + 1 wrapped, the identity counter untouched by the carry
  const uint32_t identity = word >> 24;
  s.SetSwitch(0, 1, 1);
  uint32_t now = 0;
  EXPECT_EQ(s.CheckUnitChanged(0, word, &now), 0x0000FFFFu);
  EXPECT_EQ(now & 0xFFFF, 0u);
  EXPECT_EQ(now >> 24, identity);

  word = now;
  s.SetBuzzer(0, 0);
  EXPECT_EQ(s.CheckUnitChanged(0, word, &now), 0x00FF0000u);
  word = now;
  ASSERT_TRUE(s.GetUnit(0, &r));
  ASSERT_TRUE(s.SetUnit(0, r));
  EXPECT_EQ(s.CheckUnitChanged(0, word, &now), 0xFFFFFFFFu);
  word = now;
  s.SetBuzzer(1, 0);
  EXPECT_EQ(s.CheckUnitChanged(0, word, &now), 0u);
  uint32_t untouched = 1234;
  EXPECT_EQ(s.CheckUnitChanged(3, word, &untouched), 0u);
  EXPECT_EQ(untouched, 1234u);
}

TEST_F(SimBrisaStore, OpenOnlyNeverCreates) {
  CBrisaSimStore s;
  EXPECT_EQ(s.OpenSharedMemory(true), -1);
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(s.GetIntensity(0, 1), 0);  // no block: reads give nothing
}

TEST_F(SimBrisaStore, TwoProcessesSeeTheSameUnits) {
  WriteUnitFile();
  CBrisaSimStore s;
  ASSERT_EQ(s.OpenSharedMemory(), 1);
  // The helper opens the existing block (result 0) and changes a unit.
  EXPECT_EQ(RunHelper({"set-intensity", "1", "3", "55"}), 10);
  EXPECT_EQ(s.GetIntensity(1, 3), 55);
  s.SetIntensity(2, 4, 66);
  EXPECT_EQ(RunHelper({"get-intensity", "2", "4"}), 66);
}

TEST_F(SimBrisaStore, HolderKilledInsideTheMutexDoesNotBlock) {
  CBrisaSimStore s;
  ASSERT_EQ(s.OpenSharedMemory(), 1);
  Process holder = StartWaitingHelper("lock-and-wait");
  ASSERT_TRUE(holder.Signal(SIGKILL));
  ASSERT_TRUE(holder.WaitEnded(20000));
  uint32_t before = 0;
  s.CheckUnitChanged(0, 0, &before);  // must not hang: the dead owner's lock is taken over
  s.SetIntensity(0, 1, 33);
  EXPECT_EQ(s.GetIntensity(0, 1), 33);
  // The take-over moved every counter on, so pollers read the units again.
  BrisaUnitRecord r;
  ASSERT_TRUE(s.GetUnit(1, &r));
  EXPECT_EQ(r.chgIdentity, 2);  // one for the fill, one for the repair
}

TEST_F(SimBrisaStore, BlockLeftByADeadProcessIsRefilledFromTheFile) {
  WriteUnitFile();
  Process holder = StartWaitingHelper("hold");
  ASSERT_TRUE(holder.Signal(SIGKILL));
  ASSERT_TRUE(holder.WaitEnded(20000));
  {
    // While nobody holds it the block is stale: an open-only open finds nothing.
    CBrisaSimStore probe;
    EXPECT_EQ(probe.OpenSharedMemory(true), -1);
  }
  // Change the file: a refilled block must show the new contents.
  BrisaUnitRecord r = DefaultBrisaUnit();
  r.channelIntensity[0] = 99;
  CBrisaSimStore writer;
  writer.SetOwnUnit(0, r);
  writer.SaveFile(0);
  CBrisaSimStore s;
  EXPECT_EQ(s.OpenSharedMemory(), 1);
  EXPECT_EQ(s.GetIntensity(0, 1), 99);
}

// A holder that has ended holds nothing, also before its parent collects it
// (its id still names it then, with its start time).
TEST_F(SimBrisaStore, AHolderEndedButNotYetCollectedHoldsNothing) {
  WriteUnitFile();
  Process holder = StartWaitingHelper("hold");
  ASSERT_TRUE(holder.Signal(SIGKILL));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ka7::platform::ProcessEnded(holder.pid()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(ka7::platform::ProcessEnded(holder.pid()));
  {
    CBrisaSimStore probe;
    EXPECT_EQ(probe.OpenSharedMemory(true), -1);
  }
  CBrisaSimStore s;
  EXPECT_EQ(s.OpenSharedMemory(), 1);
  EXPECT_EQ(s.GetIntensity(1, 1), 11);
  EXPECT_TRUE(holder.WaitEnded(20000));
}

TEST_F(SimBrisaStore, LastCloseRemovesTheBlock) {
  {
    CBrisaSimStore a;
    ASSERT_EQ(a.OpenSharedMemory(), 1);
    a.SetIntensity(0, 1, 12);
    CBrisaSimStore b;
    ASSERT_EQ(b.OpenSharedMemory(), 0);
    a.CloseSharedMemory();
    EXPECT_EQ(b.GetIntensity(0, 1), 12);  // b still holds it
  }
  CBrisaSimStore c;
  EXPECT_EQ(c.OpenSharedMemory(), 1);  // a new block, filled from the (missing) file
  EXPECT_EQ(c.GetIntensity(0, 1), 0);
}

// The last one out takes the whole store with it, its mutex included; a user in
// another process keeps it until that one goes too.
TEST_F(SimBrisaStore, TheLastCloseLeavesNoObjectBehind) {
  const std::string prefix = std::getenv("KA7_IPC_PREFIX");
  auto objects = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm"))
      n += e.path().filename().string().rfind(prefix, 0) == 0;
    return n;
  };
  {
    CBrisaSimStore a;
    ASSERT_EQ(a.OpenSharedMemory(), 1);
    EXPECT_EQ(objects(), 2);  // the mapping and its mutex
    Process other = StartWaitingHelper("hold");
    a.CloseSharedMemory();
    EXPECT_EQ(objects(), 2) << "the other process still uses them";
    ASSERT_TRUE(other.Signal(SIGKILL));
    ASSERT_TRUE(other.WaitEnded(20000));
    CBrisaSimStore b;
    ASSERT_EQ(b.OpenSharedMemory(), 1);  // the dead holder's block is refilled
  }
  EXPECT_EQ(objects(), 0);
}

}  // namespace
