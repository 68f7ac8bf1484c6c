// The TIRF family: the shared alignment database (its index chain, its point files,
// two processes at once), the optics tables and fits, each TIRF command against a
// scripted body, and the family end to end against the simulated body.
#include "FileOps.h"
#include "Folders.h"
#include "Ka7_Mic_Driver.h"
#include "Profile.h"
#include "ChainTestSupport.h"
#include "RandomAccessFile.h"
#include "SharedMemory.h"
#include "TirfAlignDatabase.h"
#include "TirfCommands.h"
#include "TirfOptics.h"
#include "TextLayerSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <sys/mman.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include "TempFolders.h"

using namespace ka7::driver;
using namespace ka7::driver::testkit;
using ka7::testing::LinkTest;
namespace platform = ka7::platform;

namespace {

// Carries the database folder from the two-process test to its child. When the variable is absent
// the child's test skips itself, so an ordinary run of the whole binary does not store the child's
// share.
constexpr char kChildEnv[] = "KA7_TIRF_CHILD_FOLDER";
// Both processes of the two-process test construct their database with this name; with different
// names they would not share one lock. The fixtures unlink it in TearDown so that a later test
// does not inherit the segment.
constexpr char kTestMutex[] = "tirf_test_db";

// Fills in just the four fields these tests use as a key. A test that needs values outside the key
// sets them on the returned record, and a lookup can pass it as it is.
TirfAlignRecord Key(const std::u16string& name, int16_t number, const std::u16string& objective, double wavelength) {
  TirfAlignRecord r;
  r.SetName(name);
  r.SetNumber(number);
  r.SetObjective(objective);
  r.SetDouble(tirfrec::kWavelength, wavelength);
  return r;
}

// The assertion returns from this helper alone. A failed write marks the test as failed, but the
// calling test goes on to its next line.
void WriteText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(platform::WriteFileAtomic(path, text.data(), text.size()));
}

// The chain of used entries, walked from entry 0.
std::vector<uint32_t> Chain(const TirfAlignDatabase& db) {
  // Slot numbers below 2 are not records: 0 means no link and 1 is the end mark, so either one
  // stops the walk. The limit of 1000 entries keeps a chain that loops from hanging the test; the
  // largest chain built here has 200.
  std::vector<uint32_t> out;
  for (uint32_t n = db.Entry(0).next; n >= 2 && out.size() < 1000; n = db.Entry(static_cast<int>(n)).next)
    out.push_back(n);
  return out;
}

// Gives each test one database object over its own folder, not yet opened. Tests open and close it
// themselves, because much of what they check is what survives a close and what the next open
// reads back.
class TirfDatabase : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    folder_ = dir_ + "/db/";
    db_ = std::make_unique<TirfAlignDatabase>(folder_, kTestMutex);
  }
  void TearDown() override {
    // The database goes before the name of its shared segment is unlinked, and both go before the
    // base class tears down.
    db_.reset();
    platform::SharedSegment::Unlink(kTestMutex);
    LinkTest::TearDown();
  }
  std::string folder_;
  std::unique_ptr<TirfAlignDatabase> db_;
};

}  // namespace

TEST(TirfHash, Fnv1AndTheKeyHash) {
  struct Case {
    const char* text;
    uint32_t hash;
  };
  // The text "a" tells FNV-1, which multiplies before it mixes in the byte, from FNV-1a, which
  // does the two steps the other way round and gives another value for the same text.
  for (const Case& c : {Case{"", 0x811C9DC5u}, Case{"a", 0x050C5D7Eu}, Case{"foobar", 0x31F0B262u}})
    EXPECT_EQ(Fnv1Hash32(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.hash) << c.text;

  const TirfAlignRecord r = Key(u"Cell A", 3, u"OB100X01", 488.0);
  const uint64_t h = TirfAlignKeyHash(r);
  // The 64-bit hash is two 32-bit hashes side by side: bytes 0 to 257 make the high half and bytes
  // 264 to 295 the low half. Bytes 258 to 263 and everything from 296 on are left out.
  EXPECT_EQ(h >> 32, Fnv1Hash32(r.bytes.data(), 258));
  EXPECT_EQ(h & 0xFFFFFFFFu, Fnv1Hash32(r.bytes.data() + 264, 32));
  // Bytes outside the key do not count.
  TirfAlignRecord other = r;
  // Byte 260 lies in the gap between the two hashed ranges, and the magnification lies outside
  // them too, so neither change may alter the hash or the key comparison.
  other.bytes[260] = 7;
  other.SetDouble(tirfrec::kMagnification, 100);
  EXPECT_EQ(TirfAlignKeyHash(other), h);
  EXPECT_TRUE(SameTirfKey(other, r));
  // The number belongs to the key, so changing it from 3 to 4 has to give another hash.
  other.SetNumber(4);
  EXPECT_NE(TirfAlignKeyHash(other), h);
}

TEST_F(TirfDatabase, EmptyDatabaseStoresAtSlotTwoAndTheSameKeyOverwrites) {
  ASSERT_TRUE(db_->Open());
  EXPECT_FALSE(db_->Open()) << "a second open of the same holder";
  const TirfAlignRecord a = Key(u"A", 1, u"OB100X01", 488);
  // A miss is told by both links being 0. The entry still carries the hash that was computed for
  // the key.
  TirfIndexEntry none = db_->Find(a);
  EXPECT_EQ(none.previous, 0u);
  EXPECT_EQ(none.next, 0u);
  EXPECT_EQ(none.hash, TirfAlignKeyHash(a));

  // Slots 0 and 1 are the two ends of the chain, so the first record gets slot 2. Entry 0 points
  // forward to the first record, entry 1 points back to the last one, and the last record's next
  // is 1.
  EXPECT_EQ(db_->Store(a), 2);
  EXPECT_TRUE(db_->dirty());
  EXPECT_EQ(db_->Entry(0).next, 2u);
  EXPECT_EQ(db_->Entry(1).previous, 2u);
  EXPECT_EQ(db_->Entry(2).slot, 2u);
  EXPECT_EQ(db_->Entry(2).next, 1u);
  const TirfAlignRecord b = Key(u"B", 1, u"OB100X01", 488);
  EXPECT_EQ(db_->Store(b), 3);
  // The second store appends: the old last entry now leads to 3 instead of the end mark, and entry
  // 3 leads back to 2.
  EXPECT_EQ(db_->Entry(2).next, 3u);
  EXPECT_EQ(db_->Entry(3).previous, 2u);
  db_->Close();
  // The index takes the first 10000 units of 960 bytes and the record of slot n follows at unit
  // 10000 + n. With slot 3 as the last one stored, the file is 10004 * 960 = 9603840 bytes long.
  EXPECT_EQ(platform::RegularFileSize(folder_ + "Ka7TIRData.bin"), int64_t{(10000 + 3 + 1) * 960});

  // Same key, different values outside it (bytes 258-263 and from 296 on): same slot, index untouched.
  ASSERT_TRUE(db_->Open());
  TirfAlignRecord a2 = a;
  a2.bytes[259] = 9;
  a2.SetDouble(tirfrec::kRadius, 1234.5);
  EXPECT_EQ(db_->Store(a2), 2);
  // The reopened index was not changed, since an overwrite writes the record and leaves the links
  // alone. A dirty flag here would mean the index had been touched without need.
  EXPECT_FALSE(db_->dirty());
  // This copy still has the radius of the first record, so finding 1234.5 in it afterwards proves
  // that Load filled it from the file. The null second argument asks for the record without its
  // points.
  TirfAlignRecord loaded = a;
  EXPECT_TRUE(db_->Load(&loaded, nullptr));
  EXPECT_EQ(loaded.Double(tirfrec::kRadius), 1234.5);
  EXPECT_EQ(Chain(*db_), (std::vector<uint32_t>{2, 3}));
  db_->Close();

  // Without an open database nothing is loaded or stored.
  EXPECT_FALSE(db_->Load(&loaded, nullptr));
  EXPECT_EQ(db_->Store(a), -1);
}

// Every host's device object has a database: it takes no memory for its index
// (9.6 MB) and reads nothing before the first open, and the index is read whole then.
TEST_F(TirfDatabase, TheIndexImageIsMadeAtTheFirstOpen) {
  // The image is looked at before the open on purpose, since Open is what allocates it.
  EXPECT_EQ(db_->IndexImageBytes(), 0u);
  EXPECT_EQ(db_->Entry(2).slot, 0u) << "an entry before any open reads as empty";
  ASSERT_TRUE(db_->Open());
  EXPECT_EQ(db_->IndexImageBytes(), kTirfIndexBytes);
  ASSERT_EQ(db_->Store(Key(u"A", 1, u"OB100X01", 488)), 2);
  db_->Close();
  // A second object over the same folder has no image of its own yet, so what it shows after Open
  // can only have come from the file that the first one closed.
  auto again = std::make_unique<TirfAlignDatabase>(folder_, kTestMutex);
  EXPECT_EQ(again->IndexImageBytes(), 0u);
  ASSERT_TRUE(again->Open());
  EXPECT_EQ(again->Entry(0).next, 2u);
  EXPECT_EQ(again->Entry(2).slot, 2u);
  again->Close();
}

// Follows one chain of three through removal in the middle, at the end and down to nothing,
// checking both link directions, because a store relies on the last entry as much as a lookup
// relies on the first.
TEST_F(TirfDatabase, RemovalRelinksTheChainAndFreesTheSlot) {
  ASSERT_TRUE(db_->Open());
  std::vector<TirfAlignRecord> keys;
  for (int i = 0; i < 3; ++i) keys.push_back(Key(u"K", static_cast<int16_t>(i), u"OB60X01", 561));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(db_->Store(keys[i]), 2 + i);
  // Points are written by slot number, not by key, and the slot appears in the file name padded to
  // seven digits. Slot 3 holds the middle record, whose removal must take this file with it.
  ASSERT_TRUE(db_->WritePoints(3, {{1, 2}, {3, 4}}));
  ASSERT_TRUE(platform::FileExists(folder_ + "Ka7TIRPt0000003.bin"));

  EXPECT_TRUE(db_->Remove(keys[1]));  // the middle one
  // Unlinking slot 3 joins 2 directly to 4. The entry's own slot number becomes 0, which marks it
  // as free.
  EXPECT_EQ(Chain(*db_), (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(db_->Entry(3).slot, 0u);
  EXPECT_FALSE(platform::FileExists(folder_ + "Ka7TIRPt0000003.bin"));
  EXPECT_FALSE(db_->Remove(keys[1]));

  EXPECT_TRUE(db_->Remove(keys[2]));  // the last one: the slot after the new last is free again
  EXPECT_EQ(db_->Entry(1).previous, 2u);
  // After both removals the chain is just slot 2, so the key that used to sit in slot 4 now gets
  // slot 3.
  EXPECT_EQ(db_->Store(keys[2]), 3);
  EXPECT_EQ(Chain(*db_), (std::vector<uint32_t>{2, 3}));

  EXPECT_TRUE(db_->Remove(keys[0]));
  EXPECT_TRUE(db_->Remove(keys[2]));
  // A chain that has been emptied has 1 in entry 0, while a new index has 0 there. Both mean
  // empty, and the lookup and the store below have to cope with the first form.
  EXPECT_EQ(db_->Entry(0).next, 1u) << "the end mark";
  EXPECT_EQ(db_->Entry(1).previous, 0u);
  EXPECT_EQ(db_->Find(keys[0]).next, 0u);
  EXPECT_EQ(db_->Store(keys[1]), 2);
  EXPECT_EQ(db_->Entry(0).next, 2u);
  // The first record has 0 as its previous link, just as in a database that was never used.
  EXPECT_EQ(db_->Entry(2).previous, 0u);
  db_->Close();

  ASSERT_TRUE(db_->Open());  // the index went to the file
  EXPECT_EQ(Chain(*db_), (std::vector<uint32_t>{2}));
  db_->Close();
}

TEST_F(TirfDatabase, PointFilesAreReadNoFurtherThanTheyReach) {
  ASSERT_TRUE(db_->Open());
  TirfAlignRecord a = Key(u"P", 0, u"OB100X01", 640);
  const int slot = db_->Store(a);
  ASSERT_EQ(slot, 2);
  std::vector<TirfPoint> points;
  // Load succeeds when the record is there; a missing point file only leaves the list empty. The
  // result must therefore not be read as a sign that points exist.
  EXPECT_TRUE(db_->Load(&a, &points));
  EXPECT_TRUE(points.empty()) << "no point file yet";

  ASSERT_TRUE(db_->WritePoints(slot, {{10, 20}, {30, 40}, {-5, 6.5}}));
  EXPECT_TRUE(db_->Load(&a, &points));
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[2].y, 6.5);

  // A count larger than the pairs that follow it.
  std::string bytes(4 + 16, '\0');
  // A point file is a 4-byte count followed by pairs of doubles, 16 bytes each. This one claims a
  // million points but holds one pair, so a reader that trusted the count would ask for 16 MB that
  // is not there.
  const int32_t claimed = 1000000;
  std::memcpy(bytes.data(), &claimed, 4);
  const double pair[2] = {7, 8};
  std::memcpy(bytes.data() + 4, pair, 16);
  WriteText(db_->PointFile(slot), bytes);
  EXPECT_TRUE(db_->Load(&a, &points));
  // One point and not four: Load replaces what the vector held from the previous call, and it
  // stops at the end of the file.
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].x, 7);
  db_->Close();
}

TEST_F(TirfDatabase, AnEntryWhoseRecordLiesBeyondTheFileMatchesNothing) {
  ASSERT_TRUE(db_->Open());
  const TirfAlignRecord a = Key(u"X", 0, u"OB100X01", 405);
  ASSERT_EQ(db_->Store(a), 2);
  db_->Close();
  // Cut the file just after the index: the record of slot 2 is gone.
  {
    std::string bytes;
    // The size limit makes the read return the index part alone, and writing that back drops each
    // record behind it while the index still names slot 2 as used.
    ASSERT_TRUE(platform::ReadFileBytes(db_->dataFile(), &bytes, int64_t(kTirfIndexBytes)));
    WriteText(db_->dataFile(), bytes);
  }
  ASSERT_TRUE(db_->Open());
  TirfAlignRecord stored;
  // The hash in the index still matches, but a match also needs the stored record for comparison.
  // As that record cannot be read, Find answers as for an unknown key.
  const TirfIndexEntry e = db_->Find(a, &stored);
  EXPECT_EQ(e.next, 0u);
  EXPECT_EQ(e.previous, 0u);
  db_->Close();
}

TEST_F(TirfDatabase, ANewDataFolderStartsEmptyAndShortFilesLeaveNoEntriesBehind) {
  ASSERT_TRUE(db_->Open());
  const TirfAlignRecord a = Key(u"A", 1, u"OB100X01", 488);
  ASSERT_EQ(db_->Store(a), 2);
  ASSERT_EQ(db_->Store(Key(u"B", 1, u"OB100X01", 488)), 3);
  db_->Close();

  // A folder without a data file gets a new one of the index's size, with an empty index.
  ASSERT_TRUE(db_->SetDataFolder(dir_ + "/other"));
  EXPECT_EQ(db_->folder(), dir_ + "/other/Ka7TIRF/");
  EXPECT_EQ(platform::RegularFileSize(db_->dataFile()), int64_t(kTirfIndexBytes));
  ASSERT_TRUE(db_->Open());
  EXPECT_EQ(db_->Entry(0).next, 0u);
  // The old folder had slots 2 and 3 in use. Getting slot 2 here shows that the image in memory
  // was not carried over.
  EXPECT_EQ(db_->Store(Key(u"C", 1, u"OB100X01", 488)), 2);
  db_->Close();

  // A folder whose data file is shorter than the index: nothing of the earlier file survives.
  const std::string third = dir_ + "/third";
  ASSERT_TRUE(platform::MakeDirs(third + "/Ka7TIRF"));
  // A file of 64 bytes covers only the very start of the index. The rest of the image has to be
  // cleared on open, or entries of the folder used before would still be visible in it.
  WriteText(third + "/Ka7TIRF/Ka7TIRData.bin", std::string(64, '\0'));
  ASSERT_TRUE(db_->SetDataFolder(third + "/"));
  ASSERT_TRUE(db_->Open());
  EXPECT_EQ(db_->Entry(0).next, 0u);
  EXPECT_EQ(db_->Entry(1).previous, 0u);
  EXPECT_EQ(db_->Store(a), 2);
  db_->Close();

  // A folder that cannot be made keeps the database where it was.
  WriteText(dir_ + "/plainfile", "x");
  // A plain file stands where a directory is needed, so the subfolder cannot be created. The old
  // folder must stay in force, because a caller that gets false goes on using the same object.
  EXPECT_FALSE(db_->SetDataFolder(dir_ + "/plainfile"));
  EXPECT_EQ(db_->folder(), third + "/Ka7TIRF/");
}

TEST_F(TirfDatabase, AGarbledIndexIsWalkedWithinBoundsAndNeverCrashes) {
  // Random index bytes, chains that loop and links far outside the index.
  std::string bytes(kTirfIndexBytes, '\0');
  // A fixed seed gives the same bytes on each run, so a failure can be repeated. The top byte is
  // taken because the low bits of such a generator repeat after short periods.
  uint32_t seed = 12345;
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  const uint32_t loop[8] = {0, 0, 0, 0, 0, 2, 5, 5};  // entry 0 -> 5 -> 5 -> ...
  // Only the start of the index is given fixed values, so that the walk is sure to leave entry 0
  // for a slot inside the table; the bytes after it stay pseudo-random.
  std::memcpy(bytes.data(), loop, sizeof loop);
  ASSERT_TRUE(platform::MakeDirs(folder_));
  WriteText(folder_ + "Ka7TIRData.bin", bytes);
  ASSERT_TRUE(db_->Open());
  const TirfAlignRecord a = Key(u"G", 1, u"OB100X01", 488);
  EXPECT_EQ(db_->Find(a).next, 0u);
  const int slot = db_->Store(a);
  // Either outcome is allowed: the store may give up with -1 or find a usable slot. What is not
  // allowed is a slot number outside 2 to kTirfLastSlot, which would address an end entry or lie
  // beyond the table.
  EXPECT_TRUE(slot == -1 || (slot >= 2 && slot <= kTirfLastSlot)) << slot;
  TirfAlignRecord back = a;
  std::vector<TirfPoint> points;
  // Load must agree with what Store reported: found if a slot was given, not found if the store
  // was refused.
  EXPECT_EQ(db_->Load(&back, &points), slot >= 2);
  // The result is left unchecked, since removal may or may not find the key; the call only has to
  // return.
  db_->Remove(a);
  db_->Close();
}

// A damaged chain must not swallow what is stored next: a store linked after an
// entry that the walk from entry 0 never reaches was reported as stored and then
// never found again. The sound part of the chain before the damage stays.
TEST_F(TirfDatabase, AStoreIntoADamagedChainIsFoundAgain) {
  const TirfAlignRecord a = Key(u"A", 1, u"OB100X01", 488);
  const TirfAlignRecord b = Key(u"B", 1, u"OB100X01", 488);
  const TirfAlignRecord c = Key(u"C", 1, u"OB100X01", 561);
  const struct {
    const char* what;
    // An entry is a row of 4-byte words. Each case overwrites a single word of a chain in which a
    // is slot 2 and b is slot 3, so entry 0 leads to 2, 2 to 3, and 3 to the end mark.
    int entry, word;  // word 5 slot, 6 previous, 7 next
    uint32_t value;
    // Whether the old records can still be found after the next store. For example, a zero in the
    // next link of entry 2 cuts the chain behind a, so a stays and b is lost; a link from 3 back
    // to 2 comes after both, so both stay.
    bool aFound, bFound;
  } cases[] = {
      {"first link leaves the table", 0, 7, 0x15151515u, false, false},
      {"last names an entry off the chain", 1, 6, 7, true, true},
      {"chain cut short", 2, 7, 0, true, false},
      {"an entry names another slot", 3, 5, 9, true, false},
      {"an entry points back", 3, 7, 2, true, true},
  };
  for (const auto& k : cases) {
    // Each case needs an undamaged database to begin with. The object is dropped before its folder
    // is deleted, so that it holds nothing there while the files go.
    db_.reset();
    std::filesystem::remove_all(folder_);
    db_ = std::make_unique<TirfAlignDatabase>(folder_, kTestMutex);
    ASSERT_TRUE(db_->Open()) << k.what;
    ASSERT_EQ(db_->Store(a), 2) << k.what;
    ASSERT_EQ(db_->Store(b), 3) << k.what;
    db_->Close();
    {
      platform::RandomAccessFile f;
      ASSERT_EQ(f.Open(db_->dataFile(), false), 0);
      // The word is changed in the file while the database is closed, so the next Open reads it as
      // damage already on disk. For entry 3, word 5, the offset is three entry sizes plus 20
      // bytes.
      ASSERT_TRUE(f.WriteAt(uint64_t(k.entry) * kTirfIndexEntrySize + 4 * k.word, &k.value, 4)) << k.what;
    }
    ASSERT_TRUE(db_->Open()) << k.what;
    // This store has to notice the damage and link c behind the last sound entry, not behind
    // whatever entry 1 names.
    const int slot = db_->Store(c);
    ASSERT_GE(slot, 2) << k.what;
    db_->Close();
    // Closing and opening again makes the checks below depend on the index as written to the file,
    // not on the image that the store changed in memory.
    ASSERT_TRUE(db_->Open()) << k.what;
    EXPECT_EQ(db_->Store(c), slot) << k.what;  // the same key finds its slot
    TirfAlignRecord back = c.Key();
    EXPECT_TRUE(db_->Load(&back, nullptr)) << k.what;
    back = a.Key();
    EXPECT_EQ(db_->Load(&back, nullptr), k.aFound) << k.what;
    back = b.Key();
    EXPECT_EQ(db_->Load(&back, nullptr), k.bFound) << k.what;
    // The chain as written back ends where entry 1 says it does.
    const std::vector<uint32_t> chain = Chain(*db_);
    ASSERT_FALSE(chain.empty()) << k.what;
    // Two independent ways to the last entry have to agree: walking forward from entry 0 and
    // reading the back link of entry 1. If they differed, the next store would be appended where
    // no walk comes by.
    EXPECT_EQ(chain.back(), uint32_t(slot)) << k.what;
    EXPECT_EQ(db_->Entry(1).previous, uint32_t(slot)) << k.what;
    db_->Close();
  }
}

// Stores its share of records when started by the two-process test.
TEST(TirfDatabaseChild, StoresItsShare) {
  const char* folder = std::getenv(kChildEnv);
  if (!folder) GTEST_SKIP() << "run only by the two-process test";
  TirfAlignDatabase db(folder, kTestMutex);
  // Opening and closing for each batch of 20 lets the two processes take turns. Each must then
  // read the other's latest index on open, or it would hand out slots that are already taken.
  for (int batch = 0; batch < 5; ++batch) {
    ASSERT_TRUE(db.Open());
    for (int i = 0; i < 20; ++i)
      ASSERT_GE(db.Store(Key(u"child", static_cast<int16_t>(batch * 20 + i), u"OB60X01", 488)), 2);
    db.Close();
  }
}

TEST_F(TirfDatabase, TwoProcessesShareTheDatabase) {
  ::setenv(kChildEnv, folder_.c_str(), 1);
  // Starts this same test binary again, limited to the child's test. The folder variable is set
  // before the start so that the child inherits it, and removed afterwards so that it does not
  // linger in this process.
  auto& child = Start("/proc/self/exe", {"--gtest_filter=TirfDatabaseChild.StoresItsShare"});
  ::unsetenv(kChildEnv);
  for (int batch = 0; batch < 5; ++batch) {
    ASSERT_TRUE(db_->Open());
    for (int i = 0; i < 20; ++i)
      ASSERT_GE(db_->Store(Key(u"parent", static_cast<int16_t>(batch * 20 + i), u"OB60X01", 488)), 2);
    db_->Close();
  }
  ASSERT_TRUE(child.WaitEnded(120000));
  // The child's assertions run in another process, and the exit code is the only way they reach
  // this one: a failed test makes it nonzero. A skipped child would also end with 0, but then the
  // count below would be 100.
  EXPECT_EQ(ExitCode(child), 0);

  ASSERT_TRUE(db_->Open());
  const std::vector<uint32_t> chain = Chain(*db_);
  // Two processes times 5 batches of 20 make 200 records. A smaller number would mean that one
  // process wrote an index back over the other's entries.
  EXPECT_EQ(chain.size(), 200u);
  // The set drops duplicates, so the same size again means that no slot occurs twice in the chain.
  EXPECT_EQ(std::set<uint32_t>(chain.begin(), chain.end()).size(), 200u);
  for (const char16_t* who : {u"parent", u"child"})
    for (int i = 0; i < 100; ++i) {
      TirfAlignRecord r = Key(who, static_cast<int16_t>(i), u"OB60X01", 488);
      EXPECT_TRUE(db_->Load(&r, nullptr)) << i;
    }
  db_->Close();
}

// ---------------------------------------------------------------------------------------------
// Optics tables and fits

TEST(TirfOptics, PairFilesSkipTheHeaderAndLinesWithoutBothValues) {
  const ka7test::TempFolder folder("k7tirf");
  ASSERT_TRUE(folder.valid());
  const std::string& dir = folder.path();
  struct Case {
    const char* what;
    std::string text;
    std::vector<TirfPair> pairs;
  };
  // The first line that is not blank counts as the header, wherever it stands. An empty field
  // drops its line, while a field with text that is not a number is kept as 0.
  const std::vector<Case> cases = {
      {"header and blanks", "\n  Wavelength,Index \r\n\n405,1.5\r\n 436 , 1.53 \t\r\n", {{405, 1.5}, {436, 1.53}}},
      {"a third field is ignored", "h\n405,1.5,9\n", {{405, 1.5}}},
      {"no comma: never the previous line's text", "h\n405,1.5\n488\n", {{405, 1.5}}},
      {"empty first field", "h\n,1.5\n546,1.52\n", {{546, 1.52}}},
      {"empty second field", "h\n405,1.5\n546,\n", {{405, 1.5}}},
      {"not a number reads 0", "h\nabc,1.5\n", {{0, 1.5}}},
      {"only a header", "Wavelength,Index\n", {}},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/t.txt";
    WriteText(path, c.text);
    // The same path is rewritten for each case, so pairs left from an earlier read would show up
    // here as extra entries.
    EXPECT_EQ(ReadTirfPairFile(path), c.pairs) << c.what;
  }
  EXPECT_TRUE(ReadTirfPairFile(dir + "/missing.txt").empty());
}

TEST(TirfOptics, WavelengthsResolveExactlyOrThroughTheFittedQuadratic) {
  TirfWavelengthTable t;
  // A table whose file is missing falls back to its built-in pairs.
  t.Load("/nonexistent/TirfWavelength.txt");
  ASSERT_EQ(t.pairs().size(), 6u);
  // A wavelength in the table returns its pair unchanged. The curve alone would not do: at 546 it
  // gives about 1.52654, while the pair says 1.5267.
  EXPECT_EQ(t.IndexFor(546), 1.5267);
  EXPECT_EQ(t.IndexFor(405), 1.54091);
  // The least-squares parabola through the six pairs, solved exactly in rational arithmetic
  // elsewhere: a = 2.1926838e-7, b = -3.0805324e-4, c = 1.6293745; at 488 nm 1.53126195.
  EXPECT_NEAR(t.a(), 2.192683824374684e-07, 1e-15);
  EXPECT_NEAR(t.b(), -0.00030805323921475876, 1e-12);
  EXPECT_NEAR(t.c(), 1.6293744789293776, 1e-9);
  EXPECT_NEAR(t.IndexFor(488), 1.5312619478597638, 1e-9);
  for (const TirfPair& p : t.pairs())
    EXPECT_NEAR(t.a() * p.first * p.first + t.b() * p.first + t.c(), p.second, 4e-4) << p.first;

  // An empty table keeps the coefficients it had (0 in a new table): index 0.
  TirfWavelengthTable empty;
  EXPECT_EQ(empty.IndexFor(488), 0);
}

TEST(TirfOptics, CircleFitOfBeamPositions) {
  // Each of the three points lies 1000 from (500, -200), along one axis, so the expected circle
  // can be read off without solving anything.
  const TirfPoint three[] = {{1500, -200}, {500, 800}, {-500, -200}};
  const CircleFit c = FitCircle(three, 3);
  EXPECT_NEAR(c.centreX, 500, 1e-6);
  EXPECT_NEAR(c.centreY, -200, 1e-6);
  EXPECT_NEAR(c.radius, 1000, 1e-6);

  std::vector<TirfPoint> ring;
  for (int k = 0; k < 36; ++k)
    ring.push_back({-300 + 2500 * std::cos(k * M_PI / 18), 700 + 2500 * std::sin(k * M_PI / 18)});
  const CircleFit r = FitCircle(ring.data(), static_cast<int>(ring.size()));
  EXPECT_NEAR(r.centreX, -300, 1e-6);
  EXPECT_NEAR(r.centreY, 700, 1e-6);
  EXPECT_NEAR(r.radius, 2500, 1e-6);

  const TirfPoint line[] = {{0, 0}, {1, 0}, {2, 0}};
  struct Case {
    const char* what;
    const TirfPoint* p;
    int n;
  };
  // Fewer than three points, or points on one line, do not determine a circle. The fit then
  // returns zeros in all three fields, which callers can test for, instead of dividing by a
  // vanishing determinant.
  for (const Case& k : {Case{"two points", three, 2}, Case{"none", nullptr, 0}, Case{"on a line", line, 3}}) {
    const CircleFit z = FitCircle(k.p, k.n);
    EXPECT_EQ(z.centreX, 0) << k.what;
    EXPECT_EQ(z.centreY, 0) << k.what;
    EXPECT_EQ(z.radius, 0) << k.what;
  }
}

TEST(TirfOptics, EvaluationGivesSampleIndexAndCriticalAngle) {
  std::vector<TirfPoint> ring;
  for (int k = 0; k < 8; ++k) ring.push_back({6400 * std::cos(k * M_PI / 4), 6400 * std::sin(k * M_PI / 4)});
  const TirfAlignResult r = EvaluateTirfAlignment(u"OB100X01", 100, 1.52, ring.data(), 8, u"2026/12/13 01:02");
  EXPECT_NEAR(r.circle.radius, 6400, 1e-6);
  // 6400 steps * 0.3125 / 1000 give a radius of 2 mm; times magnification 100 / 100 and 0.5 that
  // is a sample index of 1.0.
  EXPECT_NEAR(r.sampleIndex, 1.0, 1e-9);  // radius 2 mm
  EXPECT_NEAR(r.criticalAngle, 41.14, 0.005);
  // The critical angle is the arcsine of sample index over glass index, in degrees: asin(1.0 /
  // 1.52) is about 41.14.
  EXPECT_NEAR(r.criticalAngle, std::asin(1.0 / 1.52) * 180 / M_PI, 1e-9);
  EXPECT_EQ(r.date, u"2026/12/13 01:02");

  // With magnification 0 there is no sample index to compute, and without one no angle either, so
  // both come back as 0 although the points themselves are good.
  const TirfAlignResult unknown = EvaluateTirfAlignment(u"NOPE", 0, 1.52, ring.data(), 8, u"");
  EXPECT_EQ(unknown.sampleIndex, 0);
  EXPECT_EQ(unknown.criticalAngle, 0);

  EXPECT_EQ(TirfRadiusSteps(0, 1.52, 60), 0) << "no magnification, no division";
  // The reverse of the calculation above: 100 / 100 * 1.0 * 2 * sin(30) is 1 mm, and 1 * 1000 /
  // 0.3125 makes 3200 steps.
  EXPECT_NEAR(TirfRadiusSteps(100, 1.0, 30), 3200, 1e-9);
  EXPECT_EQ(TirfDateText(2026, 1, 2, 3, 4), u"2026/01/02 03:04");
}

TEST(TirfOptics, MovementTimes) {
  TirfMoveTimeTable t;
  t.Load("/nonexistent/TirfMoveTime.txt");
  ASSERT_EQ(t.pairs().size(), 30u);
  struct Case {
    double distance, time;
  };
  for (const Case& c : {Case{0, 0}, Case{15, 24.5}, Case{200, 68}, Case{250, 74}, Case{20000, 1364}, Case{0.5, 10}})
    EXPECT_NEAR(t.TimeFor(c.distance), c.time, 1e-9) << c.distance;

  TirfMoveTimeTable none;
  // An empty table answers 0, and a table with one pair answers that pair's time for a distance
  // far from its own, since there is no second point to draw a line through.
  EXPECT_EQ(none.TimeFor(100), 0);
  TirfMoveTimeTable one;
  one.SetPairs({{10, 40}});
  EXPECT_EQ(one.TimeFor(100), 40);
  TirfMoveTimeTable unsorted;
  unsorted.SetPairs({{100, 50}, {0, 10}});
  // The pairs are put in order of distance before use. Between (0, 10) and (100, 50) the distance
  // 50 lies halfway, so the time is 10 + 40 / 2 = 30.
  EXPECT_EQ(unsorted.TimeFor(50), 30);
}

TEST(TirfOptics, ObjectiveListAndModulePositions) {
  const ka7test::TempFolder folder("k7tirf");
  ASSERT_TRUE(folder.valid());
  const std::string& dir = folder.path();
  TirfObjectiveList list;
  list.Load(dir + "/missing.txt");
  EXPECT_EQ(list.codes().size(), 10u);
  EXPECT_TRUE(list.Contains(u"OB100X01"));
  WriteText(dir + "/o.txt", "Code\nOB60X99\r\n\nOB100X98 \n");
  list.Load(dir + "/o.txt");
  // The list comes back sorted as text, so OB100X98 precedes OB60X99 although the file has them
  // the other way round. The header and the trailing space are gone, and the built-in codes are
  // replaced, not added to.
  EXPECT_EQ(list.codes(), (std::vector<std::u16string>{u"OB100X98", u"OB60X99"}));
  EXPECT_FALSE(list.Contains(u"OB100X01"));

  const std::string ini = dir + "/Ka7SdkSettings.ini";
  ASSERT_TRUE(WriteTirfModulePositions(ini, {1, 2, 0, 0, 3, 2}));
  // Bits 41, 42 and 43 of the accessory mask stand for units 1, 2 and 3.
  const uint64_t all = uint64_t{7} << 41;
  EXPECT_EQ(ReadTirfModulePositions(ini, all), (TirfModulePositions{1, 2, 0, 0, 3, 2}));
  // The array index is a mounting place and the value is the unit in it. Without bit 42, unit 2 is
  // absent, so both places that name it read 0 while units 1 and 3 keep theirs.
  EXPECT_EQ(ReadTirfModulePositions(ini, all & ~(uint64_t{1} << 42)), (TirfModulePositions{1, 0, 0, 0, 3, 0}));
  EXPECT_EQ(ReadTirfModulePositions(dir + "/none.ini", all), (TirfModulePositions{}));
}

// ---------------------------------------------------------------------------------------------
// The commands against a scripted body

namespace {

// Answers queries from a table, records every text, fails codes on request and can
// hold a sender at a gate until the test opens it (bounded).
class TirfScriptedBody : public SteadyBody<> {
 public:
  // Both maps are read without the mutex, so a test may change them only while no move thread is
  // sending. They are keyed by the bare four-character code.
  std::map<std::string, std::vector<int32_t>> answers;
  std::map<std::string, int> failures;

  int GetValues(const char* code, int count, int32_t* values) override {
    // A query is recorded with a leading question mark, which lets one list show queries and sends
    // in the order in which they came.
    Record(std::string("?") + code);
    for (int i = 0; i < count; ++i) values[i] = 0;
    if (auto f = failures.find(code); f != failures.end()) return f->second;
    // The index operator adds an empty list for a code that has no answer, so an unexpected query
    // still succeeds and shows up in the record rather than as an error.
    CopyAnswer(answers[code], count, values);
    return 0;
  }
  int SetValues(const char* code, int count, const int32_t* values) override {
    const std::string text = SetText(code, count, values);
    Record(text);
    if (auto f = failures.find(code); f != failures.end()) return f->second;
    return 0;
  }
  int SendText(const char* text) override {
    // The text is recorded before the gate, so a sender that is being held already counts as
    // having sent it. Tests that count texts while the gate is closed depend on this.
    Record(text);
    {
      std::unique_lock<std::mutex> lock(m_);
      ++arrived_;
      cv_.notify_all();
      // The wait ends after ten seconds even with the gate closed; the send then goes through, so
      // a failed test cannot block the move thread for good.
      cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !gated_; });
    }
    if (auto f = failures.find(std::string(text).substr(0, 4)); f != failures.end()) return f->second;
    return 0;
  }
  int GetText(const char*, std::u16string*) override { return -5; }

  std::vector<std::string> Sent() {
    std::lock_guard<std::mutex> lock(m_);
    return sent_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_);
    sent_.clear();
  }
  void Gate(bool closed) {
    std::lock_guard<std::mutex> lock(m_);
    gated_ = closed;
    cv_.notify_all();
  }
  // Counts all texts since the body was made, as Clear empties the record but not this counter.
  // False means the sender did not come within ten seconds.
  bool WaitArrived(int n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= n; });
  }

 private:
  void Record(const std::string& s) {
    std::lock_guard<std::mutex> lock(m_);
    sent_.push_back(s);
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> sent_;
  bool gated_ = false;
  int arrived_ = 0;
};

class FakeTirfDevice : public ITirfDevice {
 public:
  uint64_t accessories = uint64_t{7} << 41;
  // Atomic because the test sets it while the move thread may be reading it through IsClosing.
  std::atomic<bool> closing{false};
  std::map<std::u16string, double> magnifications = {{u"OB100X01", 100}, {u"OB60X01", 60}};
  uint64_t AccessoryMask() override { return accessories; }
  bool IsClosing() override { return closing.load(); }
  double ObjectiveMagnification(const std::u16string& code) override {
    // Only the first eight characters of the code are looked up, and a code that is not listed has
    // magnification 0, which the commands must treat as unknown.
    auto it = magnifications.find(code.substr(0, 8));
    return it == magnifications.end() ? 0 : it->second;
  }
  void FillTirfSpeeds(int32_t speeds[6]) override {
    // Six different speeds, 1 to 6, so that a speed sent with the wrong axis shows in the recorded
    // text.
    for (int k = 0; k < 6; ++k) speeds[k] = k + 1;
  }
  std::u16string DateText() override { return u"2026/12/13 01:30"; }
};

TirfAlignUserData AlignRecord(const std::u16string& name, int number, const std::u16string& objective, double wl) {
  // The record starts zeroed and the loops copy at most 63 and 33 units, so what follows a shorter
  // text stays zero and ends it.
  TirfAlignUserData d{};
  for (size_t i = 0; i < name.size() && i < 63; ++i) d.szName[i] = name[i];
  for (size_t i = 0; i < objective.size() && i < 33; ++i) d.szObjective[i] = objective[i];
  d.iNumber = number;
  d.dWavelength = wl;
  return d;
}

// Points on a circle of `radius` around (cx, cy).
void Ring(TirfAlignUserData& d, int count, double cx, double cy, double radius) {
  d.iCount = count;
  for (int k = 0; k < count; ++k) {
    // The record holds whole steps, so the points lie slightly off the true circle. Fits of these
    // rings are therefore compared with wider tolerances than fits of exact points.
    d.iX[k] = static_cast<int32_t>(std::lround(cx + radius * std::cos(2 * M_PI * k / count)));
    d.iY[k] = static_cast<int32_t>(std::lround(cy + radius * std::sin(2 * M_PI * k / count)));
  }
}

// Runs the command family without a library or server around it: the body is scripted, the device
// is a fake, and all folders lie inside the test's own. The body and the device are declared
// before the family, so they outlive it.
class TirfFamily : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    folders_.database = dir_ + "/db/Ka7TIRF/";
    folders_.tables = dir_ + "/tables/Ka7TIRF/";
    folders_.settingsFile = dir_ + "/Ka7SdkSettings.ini";
    folders_.mutexName = kTestMutex;
    family_ = std::make_unique<TirfCommandFamily>(body_, device_, folders_);
    family_->LoadTables(device_.accessories);
  }
  void TearDown() override {
    // The gate is opened first, because a move thread still held in SendText would keep the family
    // from being taken down until the ten-second limit.
    body_.Gate(false);
    family_.reset();
    platform::SharedSegment::Unlink(kTestMutex);
    LinkTest::TearDown();
  }
  // Leaves out the text argument, which is null here. Command 315 takes its folder through that
  // argument, so tests call the family directly for it.
  int Run(int id, void* in, void* out = nullptr) { return family_->Run(id, in, nullptr, out); }

  TirfScriptedBody body_;
  FakeTirfDevice device_;
  TirfFolders folders_;
  std::unique_ptr<TirfCommandFamily> family_;
};

}  // namespace

TEST_F(TirfFamily, AlignmentsAreStoredEvaluatedReadAndRemoved) {
  TirfAlignUserData set = AlignRecord(u"Cell", 7, u"OB100X01", 488);
  Ring(set, 24, 500, -200, 6400);
  set.dRefractiveIndex = 0;  // asks for the sample index
  ASSERT_EQ(Run(318, &set), 0);
  EXPECT_EQ(set.iCenterX, 500);
  EXPECT_EQ(set.iCenterY, -200);
  // The ring of 6400 steps stands for a 2 mm radius, which at magnification 100 is an index of
  // 1.0. It is filled in because the host passed 0.
  EXPECT_NEAR(set.dRefractiveIndex, 1.0, 1e-4);
  // 488 is not in the default table, so the glass index comes from the fitted curve, about
  // 1.53126, which puts the critical angle near 40.8 degrees.
  const double n488 = family_->wavelengths().IndexFor(488);
  EXPECT_NEAR(set.dCriticalAngle, std::asin(1.0 / n488) * 180 / M_PI, 0.01);
  EXPECT_EQ(std::u16string(set.szDate), u"2026/12/13 01:30");
  EXPECT_TRUE(platform::FileExists(folders_.database + "Ka7TIRPt0000002.bin"));

  // A new record with nothing but the key, so that all values compared below must have come from
  // the database.
  TirfAlignUserData get = AlignRecord(u"Cell", 7, u"OB100X01", 488);
  ASSERT_EQ(Run(317, &get), 0);
  EXPECT_EQ(get.iCount, 24);
  EXPECT_EQ(get.iX[5], set.iX[5]);
  EXPECT_EQ(get.iY[23], set.iY[23]);
  EXPECT_EQ(get.iCenterX, 500);
  EXPECT_EQ(get.dRefractiveIndex, set.dRefractiveIndex);
  EXPECT_EQ(get.dCriticalAngle, set.dCriticalAngle);
  EXPECT_EQ(std::u16string(get.szDate), u"2026/12/13 01:30");

  // The same key again: the record and the point file of the same slot are replaced.
  TirfAlignUserData again = AlignRecord(u"Cell", 7, u"OB100X01", 488);
  Ring(again, 3, 0, 0, 1000);
  again.dRefractiveIndex = 1.33;  // the host's own index is kept
  ASSERT_EQ(Run(318, &again), 0);
  EXPECT_EQ(again.dRefractiveIndex, 1.33);
  get = AlignRecord(u"Cell", 7, u"OB100X01", 488);
  ASSERT_EQ(Run(317, &get), 0);
  EXPECT_EQ(get.iCount, 3);
  EXPECT_EQ(get.dRefractiveIndex, 1.33);
  EXPECT_FALSE(platform::FileExists(folders_.database + "Ka7TIRPt0000003.bin"));

  // Another number is another alignment.
  get = AlignRecord(u"Cell", 8, u"OB100X01", 488);
  // A key that is not stored is no error: the command returns 0 and clears the count. The 99 shows
  // that the count is really written and not just left alone.
  get.iCount = 99;
  ASSERT_EQ(Run(317, &get), 0);
  EXPECT_EQ(get.iCount, 0);

  TirfAlignUserData key = AlignRecord(u"Cell", 7, u"OB100X01", 488);
  ASSERT_EQ(Run(316, &key), 0);
  get = AlignRecord(u"Cell", 7, u"OB100X01", 488);
  ASSERT_EQ(Run(317, &get), 0);
  EXPECT_EQ(get.iCount, 0);
  EXPECT_EQ(get.iCenterX, 0);
  EXPECT_TRUE(body_.Sent().empty()) << "alignments never talk to the body";
}

TEST_F(TirfFamily, AStoredPointFileLargerThanTheHostRecordIsCut) {
  TirfAlignUserData set = AlignRecord(u"Big", 1, u"OB100X01", 488);
  Ring(set, 10, 0, 0, 1000);
  ASSERT_EQ(Run(318, &set), 0);
  std::vector<TirfPoint> many(4000, TirfPoint{3, 4});
  // Written straight into slot 2, past the command that limits the count, to get a file with more
  // points than a host record can take.
  ASSERT_TRUE(family_->database().WritePoints(2, many));
  auto get = std::make_unique<TirfAlignUserData>(AlignRecord(u"Big", 1, u"OB100X01", 488));
  ASSERT_EQ(Run(317, get.get()), 0);
  // The record has room for 3600 points, so the last 400 in the file are dropped; copying all 4000
  // would run over the end of the host's memory.
  EXPECT_EQ(get->iCount, 3600);
  EXPECT_EQ(get->iY[3599], 4);
}

TEST_F(TirfFamily, BadAlignmentInputIsRefusedBeforeTheDatabase) {
  struct Case {
    const char* what;
    std::u16string objective;
    int count;
    int result;
  };
  const Case cases[] = {
      {"objective not in the TIRF list", u"OB10X01", 5, -4},
      {"no points", u"OB100X01", 0, -4},
      {"negative count", u"OB100X01", -3, -4},
      {"more points than the record holds", u"OB100X01", 3601, -4},
  };
  for (const Case& c : cases) {
    TirfAlignUserData d = AlignRecord(u"Bad", 1, c.objective, 488);
    Ring(d, 5, 0, 0, 100);
    // The ring supplies five good points first and the count is changed afterwards, so the count
    // or the objective is the only thing wrong in each case.
    d.iCount = c.count;
    EXPECT_EQ(Run(318, &d), c.result) << c.what;
  }
  // The data file would exist if any of these calls had got as far as opening the database.
  EXPECT_FALSE(platform::FileExists(folders_.database + "Ka7TIRData.bin"));
  for (int id : {316, 317, 318, 319, 320, 321, 323, 325, 326}) EXPECT_EQ(Run(id, nullptr), -6) << id;
  for (int id : {322, 324}) EXPECT_EQ(Run(id, nullptr, nullptr), -6) << id;
  EXPECT_EQ(family_->Run(315, nullptr, nullptr, nullptr), -6);
  const std::u16string empty;
  EXPECT_EQ(family_->Run(315, nullptr, &empty, nullptr), -4);
}

TEST_F(TirfFamily, AnAlignmentThatCannotBeStoredIsReportedAsAFailure) {
  // A folder where the data file should be: the database cannot open.
  ASSERT_TRUE(platform::MakeDirs(folders_.database + "Ka7TIRData.bin"));
  TirfAlignUserData d = AlignRecord(u"Cell", 1, u"OB100X01", 488);
  Ring(d, 8, 0, 0, 1000);
  // The evaluation itself would succeed, so -9 comes from the database. Read and position commands
  // give the same code when it cannot be opened.
  EXPECT_EQ(Run(318, &d), -9);
  EXPECT_EQ(Run(317, &d), -9);
  TirfXYPositionRequest q{};
  // The first 208 bytes of both structures have the same layout and hold the key, so copying them
  // addresses the stored alignment.
  std::memcpy(&q, &d, 208);
  EXPECT_EQ(Run(319, &q), -9);
}

TEST_F(TirfFamily, IncidenceAnglesBecomeBeamPositions) {
  TirfAlignUserData set = AlignRecord(u"Beam", 1, u"OB100X01", 546);
  Ring(set, 12, 1000, 2000, 6400);
  ASSERT_EQ(Run(318, &set), 0);

  struct Case {
    double theta, phi;
    int32_t x, y;
  };
  // 100 / 100 * 1.5267 * 2 * sin(theta) * 1000 / 0.3125 steps from the centre.
  const double r30 = 1.5267 * 2 * 0.5 * 1000 / 0.3125;  // 4885.44
  const Case cases[] = {
      {0, 0, 1000, 2000},
      {30, 0, static_cast<int32_t>(std::lround(1000 + r30)), 2000},
      {30, 90, 1000, static_cast<int32_t>(std::lround(2000 + r30))},
      {30, 180, static_cast<int32_t>(std::lround(1000 - r30)), 2000},
  };
  for (const Case& c : cases)
    for (int id : {319, 320}) {
      TirfXYPositionRequest q{};
      std::memcpy(&q, &set, 208);
      q.dTheta = c.theta;
      q.dPhi = c.phi;
      ASSERT_EQ(Run(id, &q), 0) << id;
      EXPECT_EQ(q.iX, c.x) << id << " theta " << c.theta << " phi " << c.phi;
      EXPECT_EQ(q.iY, c.y) << id << " theta " << c.theta << " phi " << c.phi;
    }
  EXPECT_TRUE(body_.Sent().empty()) << "MOVE_TIRF_XYROUND moves nothing";

  TirfXYPositionRequest missing{};
  std::memcpy(&missing, &set, 208);
  // Number 2 was not stored. Unlike the read command, which returns 0 for an unknown key, this one
  // must refuse, since there is no centre to start from.
  missing.iNumber = 2;
  EXPECT_EQ(Run(319, &missing), -9);

  // An objective the objectives table does not know has no magnification: refused, no division.
  device_.magnifications.erase(u"OB100X01");
  TirfXYPositionRequest q{};
  std::memcpy(&q, &set, 208);
  q.dTheta = 30;
  // Marker values: a refused request must leave the host's fields as they were, which the check
  // for 77 below confirms.
  q.iX = q.iY = 77;
  EXPECT_EQ(Run(319, &q), -4);
  EXPECT_EQ(q.iX, 77);
}

TEST_F(TirfFamily, InversionAndMountingOfTheUnits) {
  struct InvertCase {
    int32_t in[3];
    int result;
    std::vector<std::string> sent;
  };
  // The first number picks the unit and with it the code; the other two are passed on unchanged,
  // even 5 and 6. Only units 1 to 3 are accepted, and a refusal sends nothing.
  const InvertCase inverts[] = {
      {{1, 0, 1}, 0, {"1418,0,1"}},
      {{2, 5, 6}, 0, {"141C,5,6"}},
      {{3, 1, 0}, 0, {"1420,1,0"}},
      {{0, 0, 0}, -4, {}},
      {{4, 0, 0}, -4, {}},
  };
  for (const InvertCase& c : inverts) {
    body_.Clear();
    EXPECT_EQ(Run(321, const_cast<int32_t*>(c.in)), c.result) << c.in[0];
    EXPECT_EQ(body_.Sent(), c.sent) << c.in[0];
  }

  body_.answers = {{"1C18", {0, 0}}, {"1C1C", {0, 1}}, {"1C20", {1, 1}}};
  int32_t pairs[6];
  std::fill(pairs, pairs + 6, 9);
  EXPECT_EQ(Run(322, nullptr, pairs), 0);
  EXPECT_EQ(std::vector<int32_t>(pairs, pairs + 6), (std::vector<int32_t>{0, 0, 0, 1, 1, 1}));
  // The failure is put on the second of three queries, so the record shows that the command stops
  // there and does not ask for the third pair.
  body_.failures["1C1C"] = -8;
  body_.Clear();
  EXPECT_EQ(Run(322, nullptr, pairs), -8);
  EXPECT_EQ(body_.Sent(), (std::vector<std::string>{"?1C18", "?1C1C"}));
  body_.failures.clear();

  struct MountCase {
    int32_t in[6];
    int result;
    std::vector<std::string> sent;
  };
  // Six places, three for each of two modules, hold unit numbers. A unit in the third place of a
  // module is sent as 0,1; one in the first place, or one not mounted, as 0,0. Naming a unit
  // twice, or a number outside 0 to 3, is refused before anything is sent.
  const MountCase mounts[] = {
      {{1, 0, 2, 0, 0, 3}, 0, {"1418,0,0", "141C,0,1", "1420,0,1"}},
      {{0, 0, 1, 0, 0, 0}, 0, {"1418,0,1", "141C,0,0", "1420,0,0"}},
      {{1, 1, 0, 0, 0, 0}, -4, {}},
      {{0, 0, 0, 0, 4, 0}, -4, {}},
      {{0, -1, 0, 0, 0, 0}, -4, {}},
  };
  for (const MountCase& c : mounts) {
    body_.Clear();
    EXPECT_EQ(Run(323, const_cast<int32_t*>(c.in)), c.result);
    EXPECT_EQ(body_.Sent(), c.sent);
  }
  int32_t now[6];
  EXPECT_EQ(Run(324, nullptr, now), 0);
  EXPECT_EQ(std::vector<int32_t>(now, now + 6), (std::vector<int32_t>{0, 0, 1, 0, 0, 0}));
  // Index 2 of the array is module 1, place 3, and the value stored under that key is the unit
  // number.
  EXPECT_EQ(platform::GetProfileInt(folders_.settingsFile, "TIRF", "Module1Pos3", -1), 1);

  // The body refuses the second unit: neither the kept positions nor the file change.
  body_.failures["141C"] = -1;
  const int32_t refused[6] = {2, 0, 0, 0, 0, 1};
  EXPECT_EQ(Run(323, const_cast<int32_t*>(refused)), -1);
  EXPECT_EQ(Run(324, nullptr, now), 0);
  EXPECT_EQ(std::vector<int32_t>(now, now + 6), (std::vector<int32_t>{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(platform::GetProfileInt(folders_.settingsFile, "TIRF", "Module1Pos1", -1), 0);
  EXPECT_EQ(platform::GetProfileInt(folders_.settingsFile, "TIRF", "Module2Pos3", -1), 0);

  // The next open reads them back for the units the body has.
  family_->LoadTables(uint64_t{1} << 41);
  EXPECT_EQ(family_->modulePositions(), (TirfModulePositions{0, 0, 1, 0, 0, 0}));
  family_->LoadTables(0);
  EXPECT_EQ(family_->modulePositions(), (TirfModulePositions{}));
}

TEST_F(TirfFamily, MovementTimeIsTheLongerAxis) {
  struct Case {
    int32_t sx, sy, ex, ey;
    double time;
  };
  // The axes move together, so the longer distance decides: 15 by 200 takes the time for 200,
  // which is 68. The direction does not matter, as the case from 100 to 85 takes the time for 15.
  for (const Case& c : {Case{0, 0, 15, 200, 68}, Case{100, 100, 85, 100, 24.5}, Case{0, 0, 0, -20000, 1364},
                        Case{5, 5, 5, 5, 0}}) {
    TirfMoveTimeRequest q{};
    q.iStartX = c.sx;
    q.iStartY = c.sy;
    q.iEndX = c.ex;
    q.iEndY = c.ey;
    ASSERT_EQ(Run(325, &q), 0);
    EXPECT_NEAR(q.dTime, c.time, 1e-9);
  }
  // A table file of its own replaces the defaults at the next open.
  WriteText(folders_.tables + "TirfMoveTime.txt", "Distance,Time\n0,0\n100,10\n");
  family_->LoadTables(device_.accessories);
  TirfMoveTimeRequest q{};
  q.iEndX = 50;
  // Halfway between (0, 0) and (100, 10) the time is 5, which the default table would not give.
  ASSERT_EQ(Run(325, &q), 0);
  EXPECT_EQ(q.dTime, 5);
}

TEST_F(TirfFamily, PointListsDriveTheMountedAxes) {
  TirfMovePointList list{};
  list.iWait = 1;
  // The mask has two bits for each unit. All six are asked for, but the device has only unit 1, so
  // only its axes D8 and D9 may appear in the texts.
  list.uiTirfSubMask = 0x3F;
  list.iCount = 2;
  list.iX[0] = 100;
  list.iY[0] = -50;
  list.iX[1] = 200;
  list.iY[1] = 60;
  device_.accessories = uint64_t{1} << 41;  // only unit 1
  ASSERT_EQ(Run(326, &list), 0);
  // Each point makes two texts: first the speeds, 1 and 2 from the fake device, then the target
  // positions. The speeds are sent again for the second point.
  EXPECT_EQ(body_.Sent(), (std::vector<std::string>{"17FF,D8,1,0,D9,2,0,", "21FF,D8,100,D9,-50",
                                                    "17FF,D8,1,0,D9,2,0,", "21FF,D8,200,D9,60"}));

  // Units that are not mounted: nothing moves.
  body_.Clear();
  // These two bits belong to unit 3, which is not mounted. A list with nothing left to move is a
  // success, not an error.
  list.uiTirfSubMask = 0x30;
  EXPECT_EQ(Run(326, &list), 0);
  EXPECT_TRUE(body_.Sent().empty());

  // A failing send does not stop the list; its code is the result.
  list.uiTirfSubMask = 0x3;
  // Only the position texts fail. All four texts of the two points are still sent, and the failure
  // is reported at the end.
  body_.failures["21FF"] = -8;
  body_.Clear();
  EXPECT_EQ(Run(326, &list), -8);
  EXPECT_EQ(body_.Sent().size(), 4u);
  body_.failures.clear();

  // A list has room for 360 points, so 361 is refused like a negative count.
  for (int32_t count : {-1, 361}) {
    list.iCount = count;
    EXPECT_EQ(Run(326, &list), -4) << count;
  }
}

TEST_F(TirfFamily, OneListRunsOnTheMoveThreadAtATime) {
  TirfMovePointList list{};
  list.iWait = 0;
  list.uiTirfSubMask = 0x3;
  list.iCount = 3;
  body_.Gate(true);
  ASSERT_EQ(Run(326, &list), 0);
  // Waits until the move thread is really held inside a send. Without this the second call could
  // come before the first list had begun its work.
  ASSERT_TRUE(body_.WaitArrived(1));
  EXPECT_TRUE(family_->MoveThreadRunning());
  EXPECT_EQ(Run(326, &list), -10);

  // The device closes: the list ends after the point it is on.
  device_.closing = true;
  body_.Gate(false);
  family_->OnClosing();
  EXPECT_FALSE(family_->MoveThreadRunning());
  // One point is two texts, speeds and positions. The text held at the gate belongs to the first
  // point, which is finished before the list ends.
  EXPECT_EQ(body_.Sent().size(), 2u) << "only the first point";

  // A new list may start once the old one ended.
  device_.closing = false;
  body_.Clear();
  ASSERT_EQ(Run(326, &list), 0);
  family_->JoinMoveThread();
  // Three points with two texts each, so this list ran to its end.
  EXPECT_EQ(body_.Sent().size(), 6u);

  // Closing while the list runs synchronously on the move lock gives -8.
  device_.closing = true;
  list.iWait = 1;
  // The list is run on this thread by calling the procedure directly, so its result can be
  // checked; a list on the move thread has no caller to return it to.
  EXPECT_EQ(family_->MoveProc(list), -8);
}

TEST_F(TirfFamily, TheDataPathMovesTheDatabaseOnly) {
  TirfAlignUserData set = AlignRecord(u"Here", 1, u"OB60X01", 561);
  Ring(set, 6, 0, 0, 500);
  ASSERT_EQ(Run(318, &set), 0);
  std::u16string folder;
  // Widens the path one character at a time, which is right for plain ASCII paths like the ones
  // used here.
  for (char c : dir_ + "/elsewhere/") folder += static_cast<char16_t>(c);
  ASSERT_EQ(family_->Run(315, nullptr, &folder, nullptr), 0);
  EXPECT_EQ(family_->database().folder(), dir_ + "/elsewhere/Ka7TIRF/");
  TirfAlignUserData get = AlignRecord(u"Here", 1, u"OB60X01", 561);
  ASSERT_EQ(Run(317, &get), 0);
  EXPECT_EQ(get.iCount, 0) << "the new folder starts empty";
  // Stored in the new folder, the alignment starts at slot 2 again, and its point file appears
  // there.
  ASSERT_EQ(Run(318, &set), 0);
  EXPECT_TRUE(platform::FileExists(dir_ + "/elsewhere/Ka7TIRF/Ka7TIRPt0000002.bin"));

  // One unit more than the longest folder text the command takes.
  const std::u16string tooLong(kTirfFolderMostUnits + 1, u'a');
  EXPECT_EQ(family_->Run(315, nullptr, &tooLong, nullptr), -4);
}

// ---------------------------------------------------------------------------------------------
// End to end: a host on the library, the server it starts and the simulated body

namespace {

// Has no members of its own; it gives these tests a name apart from other users of the base
// fixture, which supplies the library, the commands and the body.
class TirfOnTheSimulatedBody : public ka7::testing::SimulatedBodyTest {};

}  // namespace

TEST_F(TirfOnTheSimulatedBody, AlignMountAndMove) {
  // A fatal failure inside the helper returns only from the helper, so this wrapper is needed to
  // stop the test before it sends commands to a library that did not open.
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());

  // Alignments live in the library's own folder.
  TirfAlignUserData set = AlignRecord(u"Chain", 1, u"OB100X01", 561);
  Ring(set, 16, -400, 300, 5000);
  ASSERT_EQ(Command(MIC_CMD_SET_TIRF_ALIGN_USER, &set, nullptr), 0);
  EXPECT_EQ(set.iCenterX, -400);
  EXPECT_EQ(set.iCenterY, 300);
  EXPECT_TRUE(platform::FileExists(dir_ + "/data/Orvel/Shared/Data/Ka7/Ka7TIRF/Ka7TIRData.bin"));
  TirfAlignUserData get = AlignRecord(u"Chain", 1, u"OB100X01", 561);
  ASSERT_EQ(Command(MIC_CMD_GET_TIRF_ALIGN_USER, &get, nullptr), 0);
  EXPECT_EQ(get.iCount, 16);
  EXPECT_EQ(get.iX[3], set.iX[3]);

  // An objective the simulated body does not carry: its magnification (60) comes from the
  // optics catalogue the library read at open, so the fit has a sample index and the
  // alignment gives beam positions.
  TirfAlignUserData listed = AlignRecord(u"Catalogue", 1, u"OB60X01", 561);
  Ring(listed, 16, 0, 0, 5000);
  ASSERT_EQ(Command(MIC_CMD_SET_TIRF_ALIGN_USER, &listed, nullptr), 0);
  // 5000 steps are 1.5625 mm; times 60 / 100 and 0.5 that is 0.46875. A magnification of 0 would
  // leave the index at 0.
  EXPECT_NEAR(listed.dRefractiveIndex, 5000.0 / 1000 * 0.3125 * 60 / 100 * 0.5, 1e-3);
  TirfXYPositionRequest beam{};
  std::memcpy(&beam, &listed, 208);
  beam.dTheta = 30;
  beam.dPhi = 0;
  ASSERT_EQ(Command(MIC_CMD_GET_TIRF_XYPOSITION, &beam, nullptr), 0);
  // Only the direction is checked here. The ring is centred on the origin, so at phi 0 the beam
  // moves along x and y stays 0.
  EXPECT_GT(beam.iX, 0);
  EXPECT_EQ(beam.iY, 0);

  TirfMoveTimeRequest time{};
  time.iEndX = 15;
  time.iEndY = 200;
  ASSERT_EQ(Command(MIC_CMD_GET_TIRF_TIMEFORMOVEMENT, &time, nullptr), 0);
  EXPECT_EQ(time.dTime, 68);

  // Mounting sets the inversion of each unit on the body, which reads it back.
  const int32_t mounted[6] = {1, 0, 2, 0, 0, 3};
  ASSERT_EQ(Command(MIC_CMD_SET_TIRF_MOUNTED_POS, mounted, nullptr), 0);
  int32_t back[6] = {};
  ASSERT_EQ(Command(MIC_CMD_GET_TIRF_MOUNTED_POS, nullptr, back), 0);
  EXPECT_EQ(std::vector<int32_t>(back, back + 6), std::vector<int32_t>(mounted, mounted + 6));
  int32_t inverted[6] = {};
  ASSERT_EQ(Command(MIC_CMD_GET_TIRF_INVERTPOSITION, nullptr, inverted), 0);
  // Unit 1 sits in the first place of its module and reads 0,0; units 2 and 3 each sit in a third
  // place and read 0,1.
  EXPECT_EQ(std::vector<int32_t>(inverted, inverted + 6), (std::vector<int32_t>{0, 0, 0, 1, 0, 1}));
  const int32_t invert[3] = {1, 1, 0};
  ASSERT_EQ(Command(MIC_CMD_SET_TIRF_INVERTPOSITION, invert, nullptr), 0);
  ASSERT_EQ(Command(MIC_CMD_GET_TIRF_INVERTPOSITION, nullptr, inverted), 0);
  EXPECT_EQ(inverted[0], 1);
  EXPECT_EQ(inverted[1], 0);

  // A list of points through the first unit's axes, waited for.
  TirfMovePointList list{};
  list.iWait = 1;
  list.uiTirfSubMask = MIC_DATA_SUBMASK_TIRF1_XPOSITION | MIC_DATA_SUBMASK_TIRF1_YPOSITION;
  list.iCount = 2;
  list.iX[0] = 120;
  list.iY[0] = -80;
  list.iX[1] = 240;
  list.iY[1] = 160;
  EXPECT_EQ(Command(MIC_CMD_MOVE_TIRF_XYPOSITIONS, &list, nullptr), 0);
  // The position is polled from the host's side until both axes show the last point, since the
  // reported values may lag behind the command. Ten seconds is the limit.
  const bool arrived = WaitFor(
      [&] {
        MIC_DATA now{};
        now.uiDataUsageMask = MIC_DATA_MASK_TIRF;
        now.uiTirfSubMask = list.uiTirfSubMask;
        return lib_.dataGet(&now) == 0 && now.iTirf1XPOSITION == 240 && now.iTirf1YPOSITION == 160;
      },
      10000);
  EXPECT_TRUE(arrived) << "the first unit did not reach the last point";
  // And one on the move thread; the close waits for it.
  list.iWait = 0;
  EXPECT_EQ(Command(MIC_CMD_MOVE_TIRF_XYPOSITIONS, &list, nullptr), 0);

  TirfAlignUserData key = AlignRecord(u"Chain", 1, u"OB100X01", 561);
  ASSERT_EQ(Command(MIC_CMD_REMOVE_TIRF_ALIGN_DATA, &key, nullptr), 0);
  TirfXYPositionRequest q{};
  std::memcpy(&q, &key, 208);
  // The removal read the key and left it usable for this request, which now fails because the
  // alignment is gone.
  EXPECT_EQ(Command(MIC_CMD_GET_TIRF_XYPOSITION, &q, nullptr), -9);
  EXPECT_EQ(Command(MIC_CMD_GET_TIRF_MOUNTED_POS, nullptr, nullptr), -6);

  // A record the library may read but not write back into is refused.
  void* page = ::mmap(nullptr, sizeof(TirfAlignUserData), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  std::memcpy(page, &key, sizeof key);
  ASSERT_EQ(::mprotect(page, sizeof(TirfAlignUserData), PROT_READ), 0);
  // The result has to be written back into the caller's record. The command must find out that it
  // cannot, and return -6 instead of crashing the host.
  EXPECT_EQ(Command(MIC_CMD_GET_TIRF_ALIGN_USER, page, nullptr), -6);
  EXPECT_EQ(Command(MIC_CMD_REMOVE_TIRF_ALIGN_DATA, page, nullptr), 0) << "removal only reads the key";
  ::munmap(page, sizeof(TirfAlignUserData));

  // The host moves the database; the folder text comes through the dispatcher.
  const std::string moved = dir_ + "/hostdata";
  std::u16string folder(moved.begin(), moved.end());
  ASSERT_EQ(Command(MIC_CMD_SET_TIRF_ALIGN_DATAPATH, folder.c_str(), nullptr), 0);
  // The data file is there as soon as the path is set, before any alignment is stored in it.
  EXPECT_TRUE(platform::FileExists(moved + "/Ka7TIRF/Ka7TIRData.bin"));
  EXPECT_EQ(Command(MIC_CMD_SET_TIRF_ALIGN_DATAPATH, nullptr, nullptr), -6);

  EXPECT_EQ(lib_.close(), 0);
  // Records that this test has already closed the library itself.
  opened_ = false;
}
