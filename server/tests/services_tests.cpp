// The body's services that keep files: the busy lock with the body status file,
// the optics files by number and the optics database against a Ka7-E body, and the
// Z-keep correction pass.
#include "BodyStatus.h"
#include "DevicePacket.h"
#include "FileOps.h"
#include "Folders.h"
#include "JMicDevice.h"
#include "Ka7OpticsDatabase.h"
#include "MainObject.h"
#include "OpticsFiles.h"
#include "ProcessInfo.h"
#include "ScriptedTransport.h"
#include "ServerTestSupport.h"
#include "Event.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>
#include <fstream>
#include <sstream>

using namespace ka7;
using ka7::testing::BodyScript;
using ka7::testing::FakeClock;
using ka7::testing::LinkTest;
using ka7::testing::Packet;

namespace {

using Sent = std::vector<std::pair<uint16_t, int32_t>>;

std::string StatusFile() { return server::BodyStatusFolder() + "/" + server::kBodyStatusFileName; }

std::string ReadAll(const std::string& path) {
  std::string s;
  platform::ReadFileBytes(path, &s);
  return s;
}

void WriteAll(const std::string& path, const std::string& text) {
  ASSERT_TRUE(platform::WriteFileAtomic(path, text.data(), text.size()));
}

std::array<uint8_t, 64> Reply(uint16_t code, std::initializer_list<int32_t> values) {
  std::array<uint8_t, 64> r{};
  r[0] = 1;
  r[1] = 0xA0;
  link::PutBE16(r.data() + 2, code);
  int at = 6;
  for (int32_t v : values) {
    link::PutBE32(r.data() + at, static_cast<uint32_t>(v));
    at += 4;
  }
  return r;
}

class ServerServices : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    sim_ = std::make_shared<BodyScript>();
    clock_ = std::make_shared<FakeClock>();
  }
  void Start(int controllerType = 11) {
    sim_->controllerType = controllerType;
    main_ = std::make_unique<server::CSDKMainObject>(ka7::testing::ScriptedAccess(sim_, clock_));
    ASSERT_TRUE(main_->OpenLink());
    body_ = main_->devices().Slot(0);
    ASSERT_NE(body_, nullptr);
    std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
    ASSERT_EQ(body_->Connect(), 0);
  }
  void TearDown() override {
    main_.reset();
    LinkTest::TearDown();
  }
  void ClearSent() {
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->sent.clear();
  }
  // Code and first parameter of every packet sent since the last ClearSent.
  Sent SentSoFar() {
    Sent out;
    std::lock_guard<std::mutex> l(sim_->m);
    for (const Packet& p : sim_->sent) out.push_back({link::PacketCode(p.data()), link::GetBE32(p.data() + 6)});
    return out;
  }
  Packet LastSent(uint16_t code) {
    std::lock_guard<std::mutex> l(sim_->m);
    for (auto it = sim_->sent.rbegin(); it != sim_->sent.rend(); ++it)
      if (link::PacketCode(it->data()) == code) return *it;
    return Packet{};
  }
  int Busy(int client, int type, int check) {
    std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
    return body_->SendKa7Busy(client, type, check);
  }

  std::shared_ptr<BodyScript> sim_;
  std::shared_ptr<FakeClock> clock_;
  std::unique_ptr<server::CSDKMainObject> main_;
  server::CJMicDevice* body_ = nullptr;
};

// What a release sends without a usable file: the fixed unlocked values.
const Sent kUnlockedSequence = {{0x0304, 1}, {0x0304, 2}, {0x0304, 3}, {0x0304, 4}, {0x0308, 0}, {0x020C, 1},
                                {0x0A10, 0}, {0x0210, 3}, {0x0A18, 0}, {0x0218, 1}, {0x0A1C, 0}, {0x021C, 1},
                                {0x0224, 0}};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The status file's text

TEST(BodyStatusText, ChecksumFollowsTheWorkedExample) {
  // "PC Nam": P C blank N a add 80, 68, 34, 81, 101; m adds 109 to the first sum again.
  EXPECT_EQ(server::BodyStatusChecksum("PC Nam"), (std::array<uint8_t, 5>{189, 68, 34, 81, 101}));
  // Sums wrap at 256, characters above 127 count as negative, the line feed as 10.
  EXPECT_EQ(server::BodyStatusChecksum(std::string(1, '\xFF')), (std::array<uint8_t, 5>{255, 0, 0, 0, 0}));
  EXPECT_EQ(server::BodyStatusChecksum("\n\n"), (std::array<uint8_t, 5>{10, 11, 0, 0, 0}));
  EXPECT_EQ(server::BodyStatusChecksum(std::string(26, 'z'))[0], static_cast<uint8_t>(6 * 'z'));
}

TEST(BodyStatusText, ComposedTextReadsBackAndAnyChangeBreaksTheSum) {
  const std::vector<std::array<uint8_t, 64>> replies = {Reply(0x0B04, {1, 1}), Reply(0x0A10, {2, 7, 8, 9})};
  const std::string text = server::ComposeBodyStatusText("labpc", 11, replies);
  EXPECT_EQ(text.rfind("Check sum:", 0), 0u);
  EXPECT_NE(text.find("\nPC Name:labpc\nController type:11\n"), std::string::npos);
  // Read as written, and with the CR LF line ends the file has on disk.
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& t : {text, crlf}) {
    const server::BodyStatusContent c = server::ParseBodyStatusText(t);
    EXPECT_TRUE(c.ChecksumMatches());
    EXPECT_EQ(c.pcName, "labpc");
    EXPECT_EQ(c.controllerType, 11);
    ASSERT_EQ(c.lines.size(), 2u);
    EXPECT_EQ(c.lines[1], std::vector<uint8_t>(replies[1].begin(), replies[1].end()));
  }
  // One hex digit, the name or the type changed: the sum no longer matches.
  struct Case {
    const char* what;
    std::string from, to;
  } cases[] = {{"a data digit", "0B04", "0B05"}, {"the name", "labpc", "labpd"}, {"the type", "type:11", "type:13"}};
  for (const auto& c : cases) {
    std::string changed = text;
    changed.replace(changed.find(c.from), c.from.size(), c.to);
    EXPECT_FALSE(server::ParseBodyStatusText(changed).ChecksumMatches()) << c.what;
  }
  // A file without its check sum line's values is never trusted.
  std::string noSums = text;
  noSums.replace(0, noSums.find('\n'), "Check sum:");
  EXPECT_FALSE(server::ParseBodyStatusText(noSums).ChecksumMatches());
}

TEST(BodyStatusText, OnlyTheSixLockableSettingsAreRestored) {
  struct Case {
    std::array<uint8_t, 64> line;
    uint16_t set;
  } cases[] = {
      {Reply(0x0B04, {1, 1}), 0x0304}, {Reply(0x0B04, {4, 0}), 0x0304}, {Reply(0x0B04, {5, 0}), 0},
      {Reply(0x0B04, {0, 0}), 0},      {Reply(0x0B08, {1}), 0x0308},    {Reply(0x0A0C, {0}), 0x020C},
      {Reply(0x0A10, {0, 1}), 0x0210}, {Reply(0x0A18, {0}), 0x0218},    {Reply(0x0A1C, {0}), 0x021C},
      {Reply(0x1B04, {9000}), 0},      {Reply(0x0224, {1}), 0},         {Reply(0x0104, {10}), 0},
      {Reply(0xE030, {0}), 0},         {Reply(0x0328, {1, 0}), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server::RestorableSetCode(std::vector<uint8_t>(c.line.begin(), c.line.end())), c.set)
        << std::hex << link::GetBE16(c.line.data() + 2);
  const auto shortLine = Reply(0x0B08, {1});
  EXPECT_EQ(server::RestorableSetCode(std::vector<uint8_t>(shortLine.begin(), shortLine.begin() + 40)), 0);
}

// ---------------------------------------------------------------------------------------------
// The busy lock against a body

TEST_F(ServerServices, LockThenReleaseRestoresTheSavedSettingsAndDeletesTheFile) {
  Start();
  ClearSent();
  EXPECT_EQ(Busy(3, 1, 1), 0);
  const Sent locked = {{0x0B04, 1}, {0x0B04, 2}, {0x0B04, 3}, {0x0B04, 4}, {0x0B08, 0}, {0x0A0C, 0}, {0x0A10, 0},
                       {0x0A18, 0}, {0x0A1C, 0}, {0x0224, 1}, {0x0304, 1}, {0x0304, 2}, {0x0304, 3}, {0x0304, 4},
                       {0x0308, 1}, {0x020C, 0}, {0x0A10, 0}, {0x0210, 0}, {0x0A18, 0}, {0x0218, 0}, {0x0A1C, 0},
                       {0x021C, 0}};
  EXPECT_EQ(SentSoFar(), locked);
  EXPECT_EQ(link::GetBE32(LastSent(0x0304).data() + 10), 1);  // locked: value 1
  EXPECT_EQ(main_->messageController().IsBusy(-1), 1);
  // The file: the sum, this PC, the type and nine lines of 128 hex digits; CR LF, this user only.
  const std::string file = ReadAll(StatusFile());
  const server::BodyStatusContent content = server::ParseBodyStatusText(file);
  EXPECT_TRUE(content.ChecksumMatches());
  EXPECT_EQ(content.pcName, platform::HostName());
  EXPECT_EQ(content.controllerType, 11);
  EXPECT_EQ(content.lines.size(), 9u);
  EXPECT_NE(file.find("\r\n"), std::string::npos);
  EXPECT_EQ(platform::RegularFileSize(StatusFile()), static_cast<int64_t>(file.size()));

  // A second lock while busy, with the check on: nothing at all.
  ClearSent();
  EXPECT_EQ(Busy(3, 1, 1), 0);
  EXPECT_TRUE(SentSoFar().empty());

  // The release sends the nine saved settings back as set commands, then the flag.
  EXPECT_EQ(Busy(3, 0, 1), 0);
  const Sent restored = {{0x0304, 1}, {0x0304, 2}, {0x0304, 3}, {0x0304, 4}, {0x0308, 0},
                         {0x020C, 0}, {0x0210, 0}, {0x0218, 0}, {0x021C, 0}, {0x0224, 0}};
  EXPECT_EQ(SentSoFar(), restored);
  EXPECT_FALSE(platform::FileExists(StatusFile()));
  EXPECT_EQ(main_->messageController().IsBusy(-1), 0);
  // None of the lock's commands counts as a change to save.
  for (int g = 0; g < 32; ++g) EXPECT_FALSE(body_->UnsavedGroup(g)) << g;
}

TEST_F(ServerServices, ABadFileIsRefusedDeletedAndTheUnlockedValuesSent) {
  Start();
  const std::vector<std::array<uint8_t, 64>> lines = {Reply(0x0B04, {1, 1}), Reply(0x0A0C, {0})};
  const std::string good = server::ComposeBodyStatusText(platform::HostName(), 11, lines);
  std::string tampered = good;
  tampered[tampered.rfind("0A0C") + 3] = 'D';
  // A line for another setting (here the Z limit) with a sum made to match: never sent.
  const std::string foreignCode =
      server::ComposeBodyStatusText(platform::HostName(), 11, {Reply(0x1B04, {123}), Reply(0x0B08, {0})});
  struct Case {
    const char* what;
    std::string text;
    Sent expected;
  } cases[] = {
      {"another PC", server::ComposeBodyStatusText("elsewhere", 11, lines), kUnlockedSequence},
      {"an A body's file", server::ComposeBodyStatusText(platform::HostName(), 13, lines), kUnlockedSequence},
      {"a changed digit", tampered, kUnlockedSequence},
      {"a setting not saved by a lock", foreignCode, {{0x0308, 0}, {0x0224, 0}}},
  };
  for (const auto& c : cases) {
    WriteAll(StatusFile(), c.text);
    ClearSent();
    EXPECT_EQ(Busy(-1, 0, 0), 0) << c.what;
    EXPECT_EQ(SentSoFar(), c.expected) << c.what;
    EXPECT_FALSE(platform::FileExists(StatusFile())) << c.what;
  }
  // No file at all: the unlocked values.
  ClearSent();
  EXPECT_EQ(Busy(-1, 0, 0), 0);
  EXPECT_EQ(SentSoFar(), kUnlockedSequence);
}

TEST_F(ServerServices, FlagOnlyRestoresALeftoverFileFirst) {
  Start();
  ASSERT_EQ(Busy(2, 1, 1), 0);
  ClearSent();
  EXPECT_EQ(Busy(2, 2, 0), 0);
  const Sent expected = {{0x0304, 1}, {0x0304, 2}, {0x0304, 3}, {0x0304, 4}, {0x0308, 0},
                         {0x020C, 0}, {0x0210, 0}, {0x0218, 0}, {0x021C, 0}, {0x0224, 1}};
  EXPECT_EQ(SentSoFar(), expected);
  EXPECT_FALSE(platform::FileExists(StatusFile()));
  // Without a file: the flag alone.
  ClearSent();
  EXPECT_EQ(Busy(2, 2, 0), 0);
  EXPECT_EQ(SentSoFar(), (Sent{{0x0224, 1}}));
}

TEST_F(ServerServices, OtherBodiesAndBadTypesSendNothing) {
  Start(13);
  ClearSent();
  EXPECT_EQ(Busy(0, 1, 1), 0);
  EXPECT_EQ(Busy(0, 0, 0), 0);
  EXPECT_EQ(Busy(0, 7, 0), -11);
  EXPECT_EQ(Busy(0, -1, 0), -11);
  EXPECT_TRUE(SentSoFar().empty());
  EXPECT_FALSE(platform::FileExists(StatusFile()));
}

TEST_F(ServerServices, ALockFailsBeforeSendingWhenTheFileCannotBeWritten) {
  Start();
  // A folder where the file should be: it cannot be written.
  ASSERT_TRUE(platform::MakeDirs(StatusFile()));
  ClearSent();
  EXPECT_EQ(Busy(0, 1, 1), -1);
  for (const auto& s : SentSoFar()) EXPECT_NE(s.first, 0x0224);
  EXPECT_EQ(main_->messageController().IsBusy(-1), 0);
}

TEST_F(ServerServices, DisconnectReleasesALockedBody) {
  Start();
  ASSERT_EQ(Busy(4, 1, 1), 0);
  ClearSent();
  {
    std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
    EXPECT_EQ(body_->Disconnect(), 0);
  }
  const Sent sent = SentSoFar();
  const auto flag = std::find(sent.begin(), sent.end(), std::make_pair<uint16_t, int32_t>(0x0224, 0));
  EXPECT_NE(flag, sent.end());
  EXPECT_NE(std::find(sent.begin(), flag, std::make_pair<uint16_t, int32_t>(0x021C, 0)), flag);
  EXPECT_FALSE(platform::FileExists(StatusFile()));
}

// ---------------------------------------------------------------------------------------------
// Optics files

TEST(OpticsDatabase, VersionsAndTheirValues) {
  struct Case {
    const char* text;
    double value;
    bool safe;
  } cases[] = {
      {"PDBV1.00", 1.0, true}, {"PDBV2.05", 2.05, true}, {"PDBV", 0, true},   {"", 0, false},
      {"../x", 0, false},      {"..", 0, false},         {"a/b", 0, false}, {"PDB V1.0", 0, false},
      {"PDBV12345", 12345, false},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(server::PdbVersionValue(c.text), c.value) << c.text;
    EXPECT_EQ(server::IsSafePdbVersion(c.text), c.safe) << c.text;
  }
  EXPECT_EQ(optics::UnscramblePdbText(optics::ScramblePdbText("OB20X-1.")), "OB20X-1.");
  const std::string shifted = optics::ScramblePdbText("AZaz09-./_");
  EXPECT_EQ(shifted.find_first_of(",\r\n"), std::string::npos);
}

namespace {

std::string PdbText(const std::string& version, int records, const std::string& code = "OB20X01") {
  std::ostringstream o;
  for (int r = 0; r < records; ++r) {
    char head[16];
    std::snprintf(head, sizeof head, "ID%02d", r);
    o << head;
    for (int k = 1; k < 30; ++k) o << "," << (r * 100 + k);
    o << "," << (r == 0 ? version : optics::ScramblePdbText(code)) << "\r\n";
  }
  return o.str();
}

}  // namespace

TEST_F(LinkTest, OpticsDatabaseFilesAreReadByColumns) {
  const std::string path = dir_ + "/pdb.txt";
  std::string version;
  EXPECT_FALSE(server::ReadPdbVersion(dir_ + "/none.txt", &version));
  EXPECT_FALSE(server::CountPdbRecords(dir_ + "/none.txt"));
  struct Case {
    const char* what;
    std::string text;
    const char* version;
    bool complete;
  } cases[] = {
      {"96 records", PdbText("PDBV1.20", 96), "PDBV1.20", true},
      {"95 records", PdbText("PDBV1.20", 95), "PDBV1.20", false},
      {"lower-case id and blanks", "junk line\n  id00,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,  PDBV3.1  \n",
       "PDBV3.1", false},
      {"no column 30", "ID00,1,2,3\n", "", false},
      {"long version cut", "ID00,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,PDBV1.000001\n", "PDBV1.00", false},
  };
  for (const auto& c : cases) {
    WriteAll(path, c.text);
    EXPECT_TRUE(server::ReadPdbVersion(path, &version)) << c.what;
    EXPECT_EQ(version, c.version) << c.what;
    EXPECT_EQ(server::CountPdbRecords(path), c.complete) << c.what;
  }
}

namespace {

class ServerOptics : public ServerServices {
 protected:
  void SetUp() override {
    ServerServices::SetUp();
    shipped_ = dir_ + "/shipped";
    ASSERT_TRUE(platform::MakeDirs(shipped_));
  }
  void Ship(const std::string& name, const std::string& text) { WriteAll(shipped_ + "/" + name, text); }
  std::string Shared() const { return dir_ + "/data/Orvel/Shared/Data/Ka7"; }
  int Run(const std::string& text, std::string* answer = nullptr) {
    link::RequestRecord r{};
    r.messageIndex = main_->messageController().buffer().buffer()->record.messageIndex;
    r.request.type = link::kRequestString;
    r.request.clientRow = 0;
    std::snprintf(reinterpret_cast<char*>(r.request.payload), link::kPayloadSize, "%s", text.c_str());
    main_->DispatchRequest(r);
    if (answer) *answer = reinterpret_cast<const char*>(r.response.payload);
    return r.response.result;
  }
  // A body whose database version (E830 record 0) is `version`; other items echo.
  void BodyVersion(const std::string& version) {
    // The scripted body echoes: bytes 6-9 are the record number, so E830 of record 0
    // reads as an empty text unless the reply is scripted.
    std::lock_guard<std::mutex> l(sim_->m);
    sim_->autoReply = true;
    bodyVersion_ = version;
  }
  void StartServer(int type = 11) {
    sim_->controllerType = type;
    main_ = std::make_unique<server::CSDKMainObject>(ka7::testing::ScriptedAccess(sim_, clock_));
    main_->SetProgramDataFolder(shipped_);
    ASSERT_TRUE(main_->OpenLink());
    body_ = main_->devices().Slot(0);
  }

  std::string shipped_, bodyVersion_;
};

}  // namespace

TEST_F(ServerOptics, FilesAreCopiedToTheSharedFolderAndCached) {
  Ship("ObjectiveNames.txt", "Code,Series\nOB10X01,PLANAPO\n");
  Ship("Ka7_PDB.txt", PdbText("PDBV1.10", 96));
  StartServer();
  std::string answer;
  EXPECT_EQ(Run("GetOpticalFilePath(0)", &answer), 0);
  EXPECT_EQ(answer, Shared() + "/ObjectiveNames.txt");
  EXPECT_EQ(ReadAll(answer), "Code,Series\nOB10X01,PLANAPO\n");
  EXPECT_EQ(Run("GetOpticalFilePath(6)", &answer), 0);
  EXPECT_EQ(answer, Shared() + "/PDBV1.10.txt");  // the database under its version's name
  EXPECT_EQ(Run("GetOpticalFilePath(1)", &answer), -1);  // not shipped, no older copy
  EXPECT_EQ(answer, "");
  EXPECT_EQ(Run("GetOpticalFilePath(7)", &answer), -11);
  // Later requests answer from the cache, even when the shipped file changed.
  Ship("ObjectiveNames.txt", "changed\n");
  EXPECT_EQ(Run("GetOpticalFilePath(0)", &answer), 0);
  EXPECT_EQ(ReadAll(answer), "Code,Series\nOB10X01,PLANAPO\n");
}

TEST_F(ServerOptics, AShippedVersionThatIsNoPlainNameIsNotUsed) {
  for (const char* version : {"../../x", "..", ""}) {
    Ship("Ka7_PDB.txt", PdbText(version, 2));
    StartServer();
    std::string answer;
    EXPECT_EQ(Run("GetOpticalFilePath(6)", &answer), -1) << version;
    EXPECT_EQ(answer, "");
    main_.reset();
  }
  EXPECT_FALSE(platform::FileExists(dir_ + "/data/Orvel/Shared/x.txt"));
}

namespace {

// The body's database as the scripted body answers it: version text for E830 of
// record 0, "OBJ<r>" for the code of record r, r * 1000 + item for the others; every
// write is kept.
struct BodyDatabase {
  std::string version;
  std::vector<Packet> writes;
  void Install(BodyScript& s) {
    s.shape = [this](const uint8_t* p, Packet& reply) {
      const uint16_t code = link::PacketCode(p);
      const int32_t record = link::GetBE32(p + 6);
      if ((code >> 8) == 0xE0) {
        Packet w;
        std::memcpy(w.data(), p, 64);
        writes.push_back(w);
        return;
      }
      if ((code >> 8) != 0xE8) return;
      std::memset(reply.data() + 6, 0, 46);
      if ((code & 0xFF) == 0x30) {
        const std::string text = record == 0 ? version : "OBJ" + std::to_string(record);
        std::memcpy(reply.data() + 6, text.data(), std::min<size_t>(text.size(), 10));
      } else {
        link::PutBE32(reply.data() + 6, static_cast<uint32_t>(record * 1000 + (code & 0xFF)));
      }
    };
  }
};

}  // namespace

TEST_F(ServerOptics, TheFirstConnectionBringsDatabaseAndBodyInStep) {
  Ship("Ka7_PDB.txt", PdbText("PDBV1.10", 96, "OB60X01"));
  struct Case {
    const char* what;
    int type;
    std::string bodyVersion;
    const char* published;  // file name clients get for number 6
    int e8Reads, e0Writes;
  } cases[] = {
      {"same version", 11, "PDBV1.10", "PDBV1.10.txt", 0, 0},
      {"older body: the shipped file is written", 11, "PDBV1.02", "PDBV1.10.txt", 0, 95 * 30 + 1},
      {"newer body: its database is read", 11, "PDBV2.00", "PDBV2.00.txt", 96 * 30, 0},
      // Its own file is not there: clients get the shipped copy, never a missing file.
      {"a body below 1.0 is left alone", 11, "PDBV0.50", "PDBV1.10.txt", 0, 0},
      {"a version that is no plain name", 11, "../../ev", "PDBV1.10.txt", 0, 0},
      {"an A body is never asked", 13, "PDBV2.00", "PDBV1.10.txt", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::RemoveFile(Shared() + "/PDBV2.00.txt");
    BodyDatabase db;
    db.version = c.bodyVersion;
    db.Install(*sim_);
    StartServer(c.type);
    ClearSent();
    ASSERT_EQ(Run("Connect(0)"), 0);
    int e8 = 0;
    for (const auto& s : SentSoFar()) e8 += (s.first >> 8) == 0xE8;
    // An E body is asked for its version (E830 of record 0) once, then as the case says.
    EXPECT_EQ(e8, c.e8Reads + (c.type == 11 ? 1 : 0));
    std::string answer;
    EXPECT_EQ(Run("GetOpticalFilePath(6)", &answer), 0);
    EXPECT_EQ(answer, Shared() + "/" + c.published);
    {
      std::lock_guard<std::mutex> l(sim_->m);
      EXPECT_EQ(static_cast<int>(db.writes.size()), c.e0Writes);
      sim_->shape = nullptr;
    }
    main_.reset();
  }
}

TEST_F(ServerOptics, AnUpdateWritesTheShippedValuesUnscrambledThenVersionAndSave) {
  Ship("Ka7_PDB.txt", "ID00" + std::string(29, ',') + ",PDBV1.10\nid07,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,"
                      "22,23,24,25,26,27,28,29,30,31,32,33," + optics::ScramblePdbText("OB60X01") + "\n");
  BodyDatabase db;
  db.version = "PDBV1.00";
  db.Install(*sim_);
  StartServer();
  ClearSent();
  ASSERT_EQ(Run("Connect(0)"), 0);
  std::lock_guard<std::mutex> l(sim_->m);
  ASSERT_EQ(db.writes.size(), 31u);
  for (int k = 0; k < 29; ++k) {
    EXPECT_EQ(link::PacketCode(db.writes[k].data()), 0xE000 | server::kPdbItemTable[k].code);
    EXPECT_EQ(link::GetBE32(db.writes[k].data() + 6), 7);        // record ID07, read in lower case
    EXPECT_EQ(link::GetBE32(db.writes[k].data() + 10), 5 + k);   // its column's value
  }
  EXPECT_EQ(link::PacketCode(db.writes[29].data()), 0xE030);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.writes[29].data() + 10), 7), "OB60X01");
  EXPECT_EQ(link::PacketCode(db.writes[30].data()), 0xE030);  // the version, record 0
  EXPECT_EQ(link::GetBE32(db.writes[30].data() + 6), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.writes[30].data() + 10), 8), "PDBV1.10");
  const Packet save = [&] {
    for (auto it = sim_->sent.rbegin(); it != sim_->sent.rend(); ++it)
      if (link::PacketCode(it->data()) == 0x0104) return *it;
    return Packet{};
  }();
  EXPECT_EQ(link::GetBE32(save.data() + 6), 10);
}

TEST_F(ServerOptics, ADownloadedDatabaseHasEveryRecordAndIsKeptForTheNextConnection) {
  Ship("Ka7_PDB.txt", PdbText("PDBV1.10", 96));
  BodyDatabase db;
  db.version = "PDBV2.00";
  db.Install(*sim_);
  StartServer();
  ASSERT_EQ(Run("Connect(0)"), 0);
  const std::string path = Shared() + "/PDBV2.00.txt";
  EXPECT_TRUE(server::CountPdbRecords(path));
  std::string version;
  EXPECT_TRUE(server::ReadPdbVersion(path, &version));
  EXPECT_EQ(version, "PDBV2.00");
  const std::string text = ReadAll(path);
  // Record 5: its items in table order, its code shifted as the readers expect.
  std::string line5 = "ID05";
  for (int k = 0; k < 29; ++k) line5 += "," + std::to_string(5000 + server::kPdbItemTable[k].code);
  line5 += "," + optics::ScramblePdbText("OBJ5") + "\n";
  EXPECT_NE(text.find(line5), std::string::npos);
  // No temporary file stays behind, neither beside the database nor in the runtime folder.
  for (const std::string& folder : {Shared(), platform::RuntimeDir()})
    EXPECT_FALSE(platform::FileExists(folder + "/PDB_Temporary.txt"));
  {
    std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
    body_->Disconnect();
  }
  main_.reset();
  // The next first connection finds the complete copy: nothing more to read.
  StartServer();
  ClearSent();
  ASSERT_EQ(Run("Connect(0)"), 0);
  for (const auto& s : SentSoFar()) EXPECT_TRUE((s.first >> 8) != 0xE8 || s.first == 0xE830) << std::hex << s.first;
  std::string answer;
  EXPECT_EQ(Run("GetOpticalFilePath(6)", &answer), 0);
  EXPECT_EQ(answer, path);
}

// ---------------------------------------------------------------------------------------------
// One Z-keep pass at a time, driven here with the fake clock

namespace {

class ServerZKeep : public ServerServices {
 protected:
  // A page 2 with Z at `z` (and byte 50 as given) in the body's page cache.
  void PageTwo(int32_t z, uint8_t byte50 = 0) {
    Packet p = sim_->MakePage(2);
    link::PutBE32(p.data() + 10, static_cast<uint32_t>(z));
    p[50] = byte50;
    p[63] = static_cast<uint8_t>(++pageMark_);  // every page differs from the one before
    sim_->PushPage(p);
    ASSERT_TRUE(WaitFor([&] {
      uint8_t pages[256];
      body_->StatusPages(pages);
      return link::GetBE32(pages + 64 + 10) == z && pages[64 + 50] == byte50 && pages[64 + 63] == p[63];
    }, 5000));
  }
  int State(int* target = nullptr) {
    int state = 0, tol = 0, time = 0, t = 0;
    main_->messageController().GetKeepZDriveStatus(-1, &state, &tol, &time, &t);
    if (target) *target = t;
    return state;
  }
  // The Z sub-records of the 17FF and 21FF packets sent since the last ClearSent.
  std::vector<std::array<int32_t, 4>> ZPackets() {
    std::vector<std::array<int32_t, 4>> out;
    std::lock_guard<std::mutex> l(sim_->m);
    for (const Packet& p : sim_->sent) {
      const uint16_t code = link::PacketCode(p.data());
      if (code == 0x17FF)
        out.push_back({code, p[6], link::GetBE32(p.data() + 7), link::GetBE32(p.data() + 11)});
      else if (code == 0x21FF)
        out.push_back({code, p[6], link::GetBE32(p.data() + 7), 0});
    }
    return out;
  }
  int pageMark_ = 0;
};

}  // namespace

TEST_F(ServerZKeep, ADriftIsCorrectedAfterItsTimeWithTheClientsZSpeedRestored) {
  struct Case {
    const char* what;
    bool clientSpeed;  // a client set the Z speed 5, tolerance 2 before
    int32_t speed, tolerance;
  } cases[] = {{"no client speed: 1, 0", false, 1, 0}, {"the client's 5, 2", true, 5, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    if (c.clientSpeed) {
      uint8_t p[64];
      server::BuildBodyPacket(p, 0x17FF, {}, 11);
      p[6] = 0xA0;
      link::PutBE32(p + 7, 5);
      link::PutBE32(p + 11, 2);
      std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
      ASSERT_EQ(body_->SendToDevice(p, 1, 1), 0);
    }
    main_->messageController().SetKeepZDriveStatus(-1, 1, 10, 0, 1000);
    ClearSent();
    // 40 units off with tolerance 10: in place (the tolerance is at least 50).
    PageTwo(1040);
    body_->KeepZDrive();
    EXPECT_EQ(State(), 1);
    // 60 units off: first seen, then waiting while less than 1000 ms passed.
    PageTwo(1060);
    body_->KeepZDrive();
    EXPECT_EQ(State(), 2);
    clock_->Advance(999);
    body_->KeepZDrive();
    EXPECT_EQ(State(), 3);
    EXPECT_TRUE(ZPackets().empty());
    clock_->Advance(1);
    body_->KeepZDrive();
    int target = 0;
    EXPECT_EQ(State(&target), 1);
    EXPECT_EQ(target, 1000);
    const std::vector<std::array<int32_t, 4>> expected = {
        {0x17FF, 0xA0, 0, 0}, {0x21FF, 0xA0, 1000, 0}, {0x17FF, 0xA0, c.speed, c.tolerance}};
    EXPECT_EQ(ZPackets(), expected);
    // Still off at the next page: corrected again at once.
    ClearSent();
    body_->KeepZDrive();
    EXPECT_EQ(ZPackets().size(), 3u);
    main_.reset();
  }
}

TEST_F(ServerZKeep, AHoldStopsCorrectionsAndTheSettledPositionBecomesTheTarget) {
  Start();
  main_->messageController().SetKeepZDriveStatus(-1, 1, 10, 2000, 1000);
  ClearSent();
  PageTwo(5000, 0x10);  // held: no correction however far off and however long
  for (int i = 0; i < 3; ++i) {
    body_->KeepZDrive();
    clock_->Advance(5000);
  }
  EXPECT_TRUE(ZPackets().empty());
  PageTwo(5000, 0);
  body_->KeepZDrive();  // the hold ended: settling
  clock_->Advance(1999);
  body_->KeepZDrive();
  int target = 0;
  State(&target);
  EXPECT_EQ(target, 1000);
  clock_->Advance(1);
  body_->KeepZDrive();  // settled: the position is the new target
  State(&target);
  EXPECT_EQ(target, 5000);
  body_->KeepZDrive();
  EXPECT_EQ(State(), 1);
  EXPECT_TRUE(ZPackets().empty());
}

TEST_F(ServerZKeep, ACorrectionNeverWaitsForAClientsRequestSequence) {
  Start();
  main_->messageController().SetKeepZDriveStatus(-1, 1, 10, 0, 1000);
  PageTwo(2000);
  body_->KeepZDrive();
  clock_->Advance(1000);
  ClearSent();
  // Another thread holds the command lock: the pass publishes 4 and ends.
  std::atomic<bool> held{false}, release{false};
  std::thread client([&] {
    std::lock_guard<std::recursive_timed_mutex> lock(main_->GetCommandLock());
    held = true;
    while (!release) std::this_thread::yield();
  });
  ASSERT_TRUE(WaitFor([&] { return held.load(); }, 5000));
  body_->KeepZDrive();
  EXPECT_EQ(State(), 4);
  EXPECT_TRUE(ZPackets().empty());
  release = true;
  client.join();
  body_->KeepZDrive();  // the next page corrects
  EXPECT_EQ(ZPackets().size(), 3u);
  EXPECT_EQ(State(), 1);
}

// ---------------------------------------------------------------------------------------------
// Two client processes of one server over the simulated body

TEST_F(LinkTest, AClientsBusyLockIsSeenByAnotherProcessAndEndsWithIt) {
  const std::string client = BinDir() + "/server_busy_client";
  auto waitReady = [](const std::string& name) {
    platform::Event e;
    return e.Open(name, platform::Event::Kind::ManualReset, true) == 0 && e.Wait(30000);
  };
  // One client keeps the server alive throughout; another locks the body.
  Start(client, {"stay", "ready_stay"});
  ASSERT_TRUE(waitReady("ready_stay"));
  auto& locker = Start(client, {"lock", "ready_lock"});
  ASSERT_TRUE(waitReady("ready_lock"));
  const std::string file = dir_ + "/data/Orvel/Shared/Data/Ka7/" + server::kBodyStatusFileName;
  EXPECT_TRUE(platform::FileExists(file));
  const server::BodyStatusContent saved = server::ParseBodyStatusText(ReadAll(file));
  EXPECT_TRUE(saved.ChecksumMatches());
  EXPECT_EQ(saved.lines.size(), 9u);

  auto& first = Start(client, {"check"});
  ASSERT_TRUE(first.WaitEnded(30000));
  EXPECT_EQ(ExitCode(first), 10);  // held by the other client

  // The locking client ends without a word: the server gives the body back.
  locker.Signal(SIGKILL);
  ASSERT_TRUE(locker.WaitEnded(10000));
  EXPECT_TRUE(WaitFor([&] { return !platform::FileExists(file); }, 15000));
  auto& second = Start(client, {"check"});
  ASSERT_TRUE(second.WaitEnded(30000));
  EXPECT_EQ(ExitCode(second), 11);  // free again
}

TEST_F(ServerOptics, AnIncompleteUpdateDoesNotStampTheNewVersion) {
  Ship("Ka7_PDB.txt", PdbText("PDBV1.10", 3));
  BodyDatabase db;
  db.version = "PDBV1.00";
  db.Install(*sim_);
  sim_->refuse = {0xE019};  // the body refuses one item
  StartServer();
  ClearSent();
  ASSERT_EQ(Run("Connect(0)"), 0);
  const Sent sent = SentSoFar();
  int e0 = 0, refused = 0;
  for (const auto& s : sent) {
    e0 += (s.first >> 8) == 0xE0 && s.first != 0xE030;
    refused += s.first == 0xE019;
  }
  EXPECT_EQ(refused, 2);  // records 1 and 2
  EXPECT_EQ(e0, 2 * 29);
  // Codes written (E030 of records 1 and 2), never the version of record 0; the save still runs.
  for (const auto& s : sent) EXPECT_FALSE(s.first == 0xE030 && s.second == 0);
  EXPECT_NE(std::find(sent.begin(), sent.end(), std::make_pair<uint16_t, int32_t>(0x0104, 10)), sent.end());
}
