// The optics catalogue read from the server's optics files, and how the metadata
// reader and writer use it: known objectives, the optics database's codes, the
// epi LED units in the filter turrets and the condenser shutter.
#include "EquipmentRecords.h"
#include "Ka7OpticsDatabase.h"
#include "Ka7UsageBits.h"
#include "Logger.h"
#include "MetadataReader.h"
#include "MicDevice.h"
#include "OpticsTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>
#include "TempFolders.h"

using namespace ka7::driver;

namespace {

class OpticsTempFolder {
 public:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

 private:
  const ka7test::TempFolder folder_{"ka7optics"};
};

template <size_t N>
std::u16string OpticsText(const char16_t (&t)[N]) {
  std::u16string s;
  for (size_t i = 0; i < N && t[i]; ++i) s += t[i];
  return s;
}

template <size_t N>
void Put(char16_t (&t)[N], const std::u16string& s) {
  for (size_t i = 0; i < N; ++i) t[i] = i < s.size() ? s[i] : 0;
}

// A line of ObjectiveNames.txt with the given code, ZLK status and second prism code.
std::string ObjectiveLine(const std::string& code, int zlk, const std::string& prism2 = "") {
  return code + ",PLANAPO,OIL,APO,xx,Display text,60,1.4,0.13," + std::to_string(zlk) + ",1,1A,Ph3,PhL,N,N2x3,E," +
         prism2 + ",7,MC,4\n";
}

// A line of the optics database whose code field holds `code` as the file keeps it.
std::string DatabaseLine(const std::string& id, const std::string& code) {
  std::string line = id;
  for (int i = 1; i < 30; ++i) line += ",0";
  return line + "," + ka7::optics::ScramblePdbText(code) + "\n";
}

struct OpticsScriptedBody {
  std::map<std::string, std::string> answers;
  std::map<std::string, int> refused;
  std::vector<std::string> asked, commands;
  MetadataReader Reader(const OpticsTables* tables) {
    MetadataReader r(
        [this](const std::string& text, std::string* answer) {
          asked.push_back(text);
          if (auto it = refused.find(text); it != refused.end()) return it->second;
          auto it = answers.find(text);
          *answer = it == answers.end() ? std::string() : it->second;
          return 0;
        },
        [this](const std::string& text) {
          commands.push_back(text);
          auto it = refused.find(text);
          return it == refused.end() ? 0 : it->second;
        });
    r.SetTables(tables);
    return r;
  }
};

ObjectiveRecord ObjectiveAt(const MIC_METADATA& m, int n) {
  ObjectiveRecord o;
  std::memcpy(&o, reinterpret_cast<const uint8_t*>(&m) + 8 + (n - 1) * sizeof o, sizeof o);
  return o;
}

void PutObjective(MIC_METADATA& m, int n, const ObjectiveRecord& o) {
  std::memcpy(reinterpret_cast<uint8_t*>(&m) + 8 + (n - 1) * sizeof o, &o, sizeof o);
}

OpticsNameRecord* NameSlot(MIC_METADATA& m, size_t offset, int n) {
  return reinterpret_cast<OpticsNameRecord*>(reinterpret_cast<uint8_t*>(&m) + offset + (n - 1) * 80);
}

std::string OpticsPad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

}  // namespace

TEST(MicOpticsCatalogue, RecordLayoutOfTheMetadata) {
  struct Case {
    const char* what;
    size_t offset, expected;
  } cases[] = {
      {"objective record", sizeof(ObjectiveRecord), 192},
      {"name record", sizeof(OpticsNameRecord), 80},
      {"equipment entry", sizeof(EquipmentEntry), 18},
      {"metadata record", sizeof(MIC_METADATA), 11312},
      {"objectives", FindOpticsBlock(0)->offset, 8},
      {"condenser", FindOpticsBlock(3)->offset, 1544},
      {"camera port", FindOpticsBlock(13)->offset, 8584},
      {"epi LED wavelengths", FindOpticsBlock(14)->offset, 9224},
      {"physical ranges", kPhysicalRanges, 9240},
      {"X logical limits", kXRangeLog, 9552},
      {"Z logical limits", kZRangeLog, 9568},
      {"control usage mask", offsetof(MIC_METADATA, uiEquipmentControlMask), 9576},
      {"equipment usage mask", offsetof(MIC_METADATA, uiEquipmentUsageMask), 9648},
      {"equipment entries", kEquipmentEntries, 9656},
  };
  for (const Case& c : cases) EXPECT_EQ(c.offset, c.expected) << c.what;
}

TEST(MicOpticsCatalogue, ObjectiveFileAndOpticsDatabase) {
  OpticsTempFolder folder;
  const std::string objectives = folder.Write(
      "ObjectiveNames.txt", "\n,skipped line without a code\n" "Code,Series,Immersion\n" +
                                ObjectiveLine("OBJ20X03", 1, "20x3-A") + ObjectiveLine("OBJ100X8", 3, "100x8-A") +
                                ObjectiveLine("OBJ40X02", 2) + ObjectiveLine("OBJ10X01", 1) + ObjectiveLine("OBJ60X09", 3));
  OpticsTables t;
  ASSERT_EQ(t.ReadObjectiveNamesFile(objectives), 0);
  ASSERT_EQ(t.objectiveCount(), 5);
  const ObjectiveRecord& o = t.objectives()[0];
  EXPECT_EQ(OpticsText(o.code), u"OBJ20X03");
  EXPECT_EQ(OpticsText(o.series), u"PLANAPO");
  EXPECT_EQ(OpticsText(o.immersion), u"OIL");
  EXPECT_EQ(OpticsText(o.lensFeature), u"APO");
  EXPECT_EQ(OpticsText(o.further), u"xx");
  EXPECT_DOUBLE_EQ(o.magnification, 60);
  EXPECT_DOUBLE_EQ(o.aperture, 1.4);
  EXPECT_EQ(OpticsText(o.workingDistance), u"0.13");
  EXPECT_EQ(o.collarFlag, 1);
  EXPECT_EQ(o.conditionFlags, 0x1A);  // hexadecimal in the file
  EXPECT_EQ(OpticsText(o.prismCode), u"N2xIII");
  EXPECT_EQ(OpticsText(o.prismCode2), u"20xIII-A");
  EXPECT_EQ(OpticsText(t.objectives()[1].prismCode2), u"100xVIII-A");  // all ten characters of the field
  EXPECT_EQ(o.value180, 7);
  EXPECT_EQ(OpticsText(o.modulationText), u"MC");
  EXPECT_EQ(o.count, 4);
  EXPECT_EQ(t.FindObjective(u"OBJ40X02"), &t.objectives()[2]);
  EXPECT_EQ(t.FindObjective(u"OBJ40X0"), nullptr);

  const std::string database = folder.Write(
      "Ka7_PDB.txt", DatabaseLine("ID00", "OBJ10X01") + DatabaseLine("XX01", "OBJ10X01") +
                         DatabaseLine("id01", "OBJ20X03") + DatabaseLine("ID02", "OBJ100X8") + DatabaseLine("ID03", "NOTKNOWN"));
  ASSERT_EQ(t.ReadDatabaseCodes(database), 0);
  struct Case {
    int index, zlk;
    const char* why;
  } cases[] = {{0, 2, "listed: usable with the focus-holding unit"},
               {1, 3, "listed with 3: kept"},
               {2, 1, "not listed: back to 1"},
               {3, 1, "only on an ID00 line and a line not starting with ID"},
               {4, 1, "status 3 but not listed"}};
  for (const Case& c : cases) EXPECT_EQ(t.objectives()[c.index].zlkStatus, c.zlk) << c.why;
  EXPECT_EQ(t.databaseCodes(), (std::vector<std::u16string>{u"OBJ20X03", u"OBJ100X8", u"NOTKNOWN"}));
  EXPECT_TRUE(t.InDatabase(u"obj20x03"));
  EXPECT_FALSE(t.InDatabase(u"OBJ20X0"));  // exactly eight characters

  // Missing files leave the tables as they are.
  EXPECT_EQ(t.ReadObjectiveNamesFile(objectives + ".none"), -9);
  EXPECT_EQ(t.ReadDatabaseCodes(database + ".none"), -9);
  EXPECT_EQ(t.objectiveCount(), 5);
  EXPECT_EQ(t.objectives()[0].zlkStatus, 2);
}

TEST(MicOpticsCatalogue, TablesStopAtTheirSizes) {
  OpticsTempFolder folder;
  std::string objectives = "Code\n", database, blocks = "Code,Name\n";
  for (int i = 0; i < 620; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "OB%06d", i);
    objectives += ObjectiveLine(code, 1);
    database += DatabaseLine("ID01", code);
    blocks += std::string(code) + ",Block " + std::to_string(i) + "\n";
  }
  OpticsTables t;
  ASSERT_EQ(t.ReadObjectiveNamesFile(folder.Write("o.txt", objectives)), 0);
  ASSERT_EQ(t.ReadDatabaseCodes(folder.Write("d.txt", database)), 0);
  ASSERT_EQ(t.ReadFilterBlockNamesFile(folder.Write("f.txt", blocks)), 0);
  EXPECT_EQ(t.objectiveCount(), 500);
  EXPECT_EQ(t.databaseCodes().size(), 200u);
  EXPECT_EQ(t.filterBlocks().size(), 99u);
  EXPECT_EQ(t.objectives()[499].zlkStatus, 2);  // every code of the file counts, kept or not

  // A shorter file later does not shrink the objective count.
  ASSERT_EQ(t.ReadObjectiveNamesFile(folder.Write("o2.txt", "Code\n" + ObjectiveLine("NEWONE01", 1))), 0);
  EXPECT_EQ(t.objectiveCount(), 500);
  EXPECT_EQ(OpticsText(t.objectives()[0].code), u"NEWONE01");
}

// A file far larger than any table (here one line of objectives, then 5 MiB of
// empty lines) is not read into the host's memory: every reader refuses it and
// keeps what it had.
TEST(MicOpticsCatalogue, FilesFarBeyondAnyTableAreRefused) {
  OpticsTempFolder folder;
  OpticsTables t;
  ASSERT_EQ(t.ReadObjectiveNamesFile(folder.Write("o.txt", "Code\n" + ObjectiveLine("KEPT0001", 2))), 0);
  ASSERT_EQ(t.ReadFilterBlockNamesFile(folder.Write("f.txt", "Code,Name\nFB488,GFP\n")), 0);
  const std::string huge = folder.Write("huge.txt", "Code\n" + ObjectiveLine("HUGE0001", 1) +
                                                        DatabaseLine("ID01", "KEPT0001") + std::string(5 << 20, '\n'));
  EXPECT_EQ(t.ReadObjectiveNamesFile(huge), -9);
  EXPECT_EQ(t.ReadFilterBlockNamesFile(huge), -9);
  EXPECT_EQ(t.ReadDatabaseCodes(huge), -9);
  ASSERT_EQ(t.objectiveCount(), 1);
  EXPECT_EQ(OpticsText(t.objectives()[0].code), u"KEPT0001");
  EXPECT_EQ(t.objectives()[0].zlkStatus, 2);
  ASSERT_EQ(t.filterBlocks().size(), 1u);
  EXPECT_EQ(CountTextFileLines(huge), 0);
  OpticsNameRecord record{};
  EXPECT_EQ(ReadTextFileRecord(huge, 0, &record), -9);
  // Just under the bound is still read.
  const std::string big = folder.Write("big.txt", "Code,Name\nFB555,RFP\n" + std::string((4 << 20) - 64, ' '));
  EXPECT_EQ(t.ReadFilterBlockNamesFile(big), 0);
  EXPECT_EQ(CountTextFileLines(big), 2);
}

TEST(MicOpticsCatalogue, FilterBlockFileInEitherColumnOrder) {
  OpticsTempFolder folder;
  struct Case {
    const char* text;
    std::u16string code, name;
  } cases[] = {
      {"Name,Code\nEmpty,FB000\nGFP, FB488 \n", u"FB488", u"GFP"},
      {"FB000,Empty\nFB488,GFP\n", u"FB488", u"GFP"},
      {"Code,Name\n,no code\nFB000,Empty\nFB488,GFP\n", u"FB488", u"GFP"},
  };
  for (const Case& c : cases) {
    OpticsTables t;
    ASSERT_EQ(t.ReadFilterBlockNamesFile(folder.Write("f.txt", c.text)), 0);
    ASSERT_EQ(t.filterBlocks().size(), 2u) << c.text;
    EXPECT_EQ(OpticsText(t.filterBlocks()[1].code), c.code) << c.text;
    EXPECT_EQ(OpticsText(t.filterBlocks()[1].name), c.name) << c.text;
  }
}

TEST(MicOpticsCatalogue, ObjectivesReadFromTheBody) {
  OpticsTempFolder folder;
  OpticsTables t;
  ASSERT_EQ(t.ReadObjectiveNamesFile(folder.Write("o.txt", "Code\n" + ObjectiveLine("KNOWN001", 2))), 0);
  OpticsScriptedBody body;
  body.answers["1900,1"] = "1,KNOWN001,100,1450,1,Other,0.1,X,Y,0";
  body.answers["1900,2"] = "2,UNKNOWN1,400,950,0,Series,0.2,F,Dry,3";
  body.answers["1938,2"] = "2,0,0,,,,,,,0,";
  body.answers["1900,3"] = "3,UNKNOWN2,400,950,2,Series,0.2,F,Dry,0";
  body.answers["1938,3"] = "4,0,0,,,,,,100x8-A,0,";  // answered for another position
  MIC_METADATA m{};
  EXPECT_EQ(body.Reader(&t).Read(KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES), &m), -9);
  // A known objective comes from the catalogue, and the body is not asked the rest.
  EXPECT_EQ(std::memcmp(&t.objectives()[0], reinterpret_cast<const uint8_t*>(&m) + 8, 192), 0);
  EXPECT_EQ(std::count(body.asked.begin(), body.asked.end(), "1938,1"), 0);
  // The body's count (field 9) is kept: a count of 1 in its place would be sent back as 1.
  EXPECT_EQ(ObjectiveAt(m, 2).count, 3);
  EXPECT_EQ(ObjectiveAt(m, 2).zlkStatus, 1);  // 0 raised to 1
  EXPECT_EQ(ObjectiveAt(m, 3).count, 1);      // 0 raised to 1
  EXPECT_EQ(OpticsText(ObjectiveAt(m, 3).prismCode2), u"100xVIII-A");
}

TEST(MicOpticsCatalogue, ObjectivesWrittenToTheBody) {
  OpticsTempFolder folder;
  OpticsTables t;
  ASSERT_EQ(t.ReadObjectiveNamesFile(folder.Write("o.txt", "Code\n" + ObjectiveLine("KNOWN001", 2))), 0);
  ASSERT_EQ(t.ReadDatabaseCodes(folder.Write("d.txt", DatabaseLine("ID01", "INPDB001") + DatabaseLine("ID02", "99999999") +
                                                           DatabaseLine("ID03", "KNOWN001"))),
            0);
  auto objective = [](const std::u16string& code, int zlk, int count) {
    ObjectiveRecord o{};
    Put(o.code, code);
    o.magnification = 40, o.aperture = 0.95, o.zlkStatus = zlk, o.count = count;
    return o;
  };
  struct Case {
    const char* what;
    ObjectiveRecord record;
    std::string first;  // the "1100" command
  } cases[] = {
      {"a known code is written with the catalogue's values", objective(u"KNOWN001", 1, 1),
       "1100,1,KNOWN001,600,1400,2,PLANAPO,0.13,APO,OIL,4"},
      {"a database code gets status 2", objective(u"INPDB001", 1, 1), "1100,1,INPDB001,400,950,2,,,,,1"},
      {"status 3 is kept", objective(u"INPDB001", 3, 1), "1100,1,INPDB001,400,950,3,,,,,1"},
      {"99999999 is never looked up", objective(u"99999999", 0, 0), "1100,1,99999999,400,950,1,,,,,1"},
      {"the count read from the body goes back", objective(u"OTHER001", 1, 3), "1100,1,OTHER001,400,950,1,,,,,3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MIC_METADATA record{}, cache{};
    PutObjective(record, 1, c.record);
    OpticsScriptedBody body;
    EXPECT_EQ(body.Reader(&t).Write(KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES), record, &cache), 0);
    ASSERT_EQ(body.commands.size(), 3u);
    EXPECT_EQ(body.commands[0], c.first);
    EXPECT_EQ(body.commands[2], "1220,9");
    // Sent once: the same record again sends nothing.
    OpticsScriptedBody again;
    EXPECT_EQ(again.Reader(&t).Write(KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES), record, &cache), 0);
    EXPECT_TRUE(again.commands.empty());
  }
}

TEST(MicOpticsCatalogue, LedUnitsAndTheCondenserShutter) {
  OpticsTables t;
  t.condenserShutterCode = u"CSH01";
  const LedFilterBlock& led = LedFilterBlocks()[1];
  const std::string ledCode = ka7::log::Narrow(led.ledCode), blockCode = ka7::log::Narrow(led.blockCode);

  // Read: the LED's code in a turret becomes its filter block's code.
  OpticsScriptedBody reader;
  reader.answers["1908,2"] = "2," + OpticsPad("LED", 30) + "," + OpticsPad(ledCode, 10);
  MIC_METADATA m{};
  reader.Reader(&t).Read(KA7_USAGE_MASK(KA7_META_BIT_TURRET1_NAMES), &m);
  EXPECT_EQ(OpticsText(NameSlot(m, 2184, 2)->code), std::u16string(led.blockCode));

  // Write: the block's code goes to the body as the LED's code and name; the condenser
  // position holding the shutter moves the condenser shutter there.
  MIC_METADATA record{}, cache{};
  Put(NameSlot(record, 2824, 3)->code, std::u16string(led.blockCode));
  Put(NameSlot(record, 2824, 3)->name, u"whatever");
  Put(NameSlot(record, 1544, 5)->code, u"csh01");
  Put(NameSlot(record, 1544, 5)->name, u"Shutter");
  Put(NameSlot(record, 1544, 6)->code, u"CD052");
  OpticsScriptedBody writer;
  EXPECT_EQ(
      writer.Reader(&t).Write(KA7_USAGE_MASK(KA7_META_BIT_TURRET2_NAMES) | KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES),
                              record, &cache),
      0);
  EXPECT_EQ(writer.commands,
            (std::vector<std::string>{"1104,5," + OpticsPad("Shutter", 30) + "," + OpticsPad("csh01", 10), "1318,5",
                                      "1104,6," + OpticsPad("", 30) + "," + OpticsPad("CD052", 10),
                                      "110C,3," + OpticsPad(ka7::log::Narrow(led.ledName), 30) + "," + OpticsPad(ledCode, 10)}));
  // The cache keeps what a read of the body gives: the LED's name with the block's code.
  EXPECT_EQ(OpticsText(NameSlot(cache, 2824, 3)->code), std::u16string(led.blockCode));
  EXPECT_EQ(OpticsText(NameSlot(cache, 2824, 3)->name), std::u16string(led.ledName));
}

TEST(MicOpticsCatalogue, TextsThatWouldSplitACommandAreRefused) {
  MIC_METADATA record{}, cache{};
  Put(NameSlot(record, 1544, 1)->name, u"Dry, NA0.52");
  Put(NameSlot(record, 1544, 2)->name, u"Ri\x01ng");
  Put(NameSlot(record, 1544, 3)->name, u"Fine name");
  ObjectiveRecord o{};
  Put(o.code, u"OBJ,1");
  o.magnification = 10;
  PutObjective(record, 2, o);
  OpticsScriptedBody body;
  EXPECT_EQ(body.Reader(nullptr).Write(
                KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES) | KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES), record, &cache),
            -4);
  // Only the sound position went out; the refused ones keep their cached values.
  EXPECT_EQ(body.commands, (std::vector<std::string>{"1104,3," + OpticsPad("Fine name", 30) + "," + OpticsPad("", 10)}));
  EXPECT_EQ(OpticsText(NameSlot(cache, 1544, 1)->name), u"");
  EXPECT_EQ(OpticsText(ObjectiveAt(cache, 2).code), u"");
}

// An objective's texts go to the body cut of trailing blanks and characters
// 0-15 and checked, and the cache keeps them as the body keeps them: what a
// read of the body gives back.
TEST(MicOpticsCatalogue, AnObjectiveIsRefusedOrKeptAsTheBodyKeepsIt) {
  auto objective = [] {
    ObjectiveRecord o{};
    Put(o.code, u"OBJX0001");
    o.magnification = 40, o.aperture = 0.95, o.zlkStatus = 1, o.count = 1;
    return o;
  };
  struct Refused {
    const char* what;
    void (*spoil)(ObjectiveRecord&);
  } refused[] = {
      {"a carriage return inside", [](ObjectiveRecord& o) { Put(o.immersion, u"O\rIL"); }},
      {"DEL before a trailing bell", [](ObjectiveRecord& o) { Put(o.lensFeature, u"FL\u007F\a"); }},
      {"DEL", [](ObjectiveRecord& o) { Put(o.phaseRing, u"Ph\u007F"); }},
      {"a C1 control", [](ObjectiveRecord& o) { Put(o.series, u"PLAN\u0085"); }},
      {"the line separator", [](ObjectiveRecord& o) { Put(o.modulationText, u"M\u2028"); }},
      {"a comma in a prism code", [](ObjectiveRecord& o) { Put(o.prismCode2, u"40x,A"); }},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    MIC_METADATA record{}, cache{};
    ObjectiveRecord o = objective();
    c.spoil(o);
    PutObjective(record, 1, o);
    OpticsScriptedBody body;
    EXPECT_EQ(body.Reader(nullptr).Write(KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES), record, &cache), -4);
    EXPECT_TRUE(body.commands.empty()) << body.commands.front();
    EXPECT_EQ(OpticsText(ObjectiveAt(cache, 1).code), u"");
  }

  MIC_METADATA record{}, cache{};
  ObjectiveRecord o = objective();
  Put(o.code, u" OBJX001");
  Put(o.series, u"  PLAN APO ");
  Put(o.workingDistance, u"A\xD800");
  Put(o.further, u"xyz");
  Put(o.prismCode, u"20xIII-A");     // Arabic "20x3-A", of which the body keeps 5 bytes
  Put(o.prismCode2, u"40xIII-ABC");  // "40x3-ABC", of which it keeps 7
  Put(o.immersion, u"OIL\r\n");      // trailing line breaks and bells are cut
  Put(o.modulationText, u"MC\a");
  PutObjective(record, 1, o);
  OpticsScriptedBody body;
  EXPECT_EQ(body.Reader(nullptr).Write(KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES), record, &cache), 0);
  ASSERT_EQ(body.commands.size(), 3u);
  EXPECT_EQ(body.commands[0], "1100,1,OBJX001,400,950,1,PLAN APO,A?,,OIL,1");
  EXPECT_EQ(body.commands[1], "1138,1,0,0,,,,20x3-,,40x3-AB,0,MC");
  const ObjectiveRecord kept = ObjectiveAt(cache, 1);
  EXPECT_EQ(OpticsText(kept.code), u"OBJX001");
  EXPECT_EQ(OpticsText(kept.series), u"PLAN APO");
  EXPECT_EQ(OpticsText(kept.workingDistance), u"A?");
  EXPECT_EQ(OpticsText(kept.immersion), u"OIL");
  EXPECT_EQ(OpticsText(kept.modulationText), u"MC");
  EXPECT_EQ(OpticsText(kept.further), u"");
  EXPECT_EQ(OpticsText(kept.prismCode), u"20xIII-");
  EXPECT_EQ(OpticsText(kept.prismCode2), u"40xIII-AB");
  // The same record again: nothing differs from what the body keeps.
  OpticsScriptedBody again;
  EXPECT_EQ(again.Reader(nullptr).Write(KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES), record, &cache), 0);
  EXPECT_TRUE(again.commands.empty()) << again.commands.front();

  // The magnification in tenths and the NA in thousandths, cut as the body keeps
  // them: sent so, and kept so, as a read of the body gives them back.
  const struct {
    double magnification, aperture;
    const char* sent;
    double keptMagnification, keptAperture;
  } numbers[] = {{40.25, 0.9567, "402,956", 40.2, 0.956},
                 {10, 1.001, "100,1001", 10, 1.001},
                 {1.1, 1.15, "11,1150", 1.1, 1.15}};
  for (const auto& k : numbers) {
    SCOPED_TRACE(k.aperture);
    MIC_METADATA numbered{}, numberedCache{};
    ObjectiveRecord plain = objective();
    plain.magnification = k.magnification, plain.aperture = k.aperture;
    PutObjective(numbered, 1, plain);
    OpticsScriptedBody first;
    EXPECT_EQ(first.Reader(nullptr).Write(KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES), numbered, &numberedCache), 0);
    ASSERT_FALSE(first.commands.empty());
    EXPECT_EQ(first.commands[0].substr(0, std::string("1100,1,OBJX0001,").size() + std::strlen(k.sent) + 1),
              std::string("1100,1,OBJX0001,") + k.sent + ",");
    EXPECT_EQ(ObjectiveAt(numberedCache, 1).magnification, k.keptMagnification);
    EXPECT_EQ(ObjectiveAt(numberedCache, 1).aperture, k.keptAperture);
    // The host's own figures again: the body holds them already.
    OpticsScriptedBody second;
    EXPECT_EQ(second.Reader(nullptr).Write(KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES), numbered, &numberedCache), 0);
    EXPECT_TRUE(second.commands.empty()) << second.commands.front();
  }
}

TEST(MicOpticsCatalogue, TirfMagnificationIsTheCataloguesBeforeTheBodys) {
  OpticsTempFolder folder;
  // A catalogue line with its own magnification (field 6).
  auto line = [](const std::string& code, const std::string& magnification) {
    return code + ",APO TIRF,OIL,APO,xx,Display," + magnification + ",1.49,0.12,2,1,1A,,,N,,E,,7,MC,4\n";
  };
  OpticsTables tables;
  ASSERT_EQ(tables.ReadObjectiveNamesFile(folder.Write(
                "ObjectiveNames.txt", "Code,Series\n" + line("OB100X11", "100") + line("OB60X01", "60") +
                                          line("OBZERO01", "0"))),
            0);
  // What the body reports as mounted: the TIRF objective with another value, and one
  // the catalogue does not list.
  MIC_METADATA meta{};
  auto mount = [&](int position, const std::u16string& code, double magnification) {
    ObjectiveRecord o{};
    Put(o.code, code);
    o.magnification = magnification;
    std::memcpy(reinterpret_cast<uint8_t*>(&meta) + FindOpticsBlock(0)->offset + (position - 1) * sizeof o, &o, sizeof o);
  };
  mount(1, u"OB100X11", 40);
  mount(2, u"OBJBODY1", 20);
  mount(3, u"OBZERO01", 25);

  CMicDevice dev;
  dev.SetMetadataCache(meta);
  dev.SetOpticsTables(tables);
  struct Case {
    const char16_t* code;
    double expected;
    const char* why;
  } cases[] = {
      {u"OB100X11", 100, "listed and mounted: the catalogue's value"},
      {u"OB60X01", 60, "listed, not mounted"},
      {u"OBJBODY1", 20, "mounted only: the body's value"},
      {u"OBZERO01", 25, "listed without a magnification: the body's value"},
      {u"OB100X11 with a longer name", 100, "the first eight characters are the code"},
      {u"NOTKNOWN", 0, "neither"},
      {u"", 0, "no code"},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(dev.ObjectiveMagnification(c.code), c.expected) << c.why;
  EXPECT_DOUBLE_EQ(dev.ObjectiveMagnification(nullptr), 0);

  // An open starts from an empty catalogue: with no optics files to read (no server
  // here), the last one's objectives are gone and the mounted records answer.
  dev.LoadOpticsFiles();
  EXPECT_EQ(dev.OpticsTablesCopy().objectiveCount(), 0);
  EXPECT_DOUBLE_EQ(dev.ObjectiveMagnification(u"OB100X11"), 40);
  EXPECT_DOUBLE_EQ(dev.ObjectiveMagnification(u"OB60X01"), 0);
}
