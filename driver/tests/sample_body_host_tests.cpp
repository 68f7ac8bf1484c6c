// A host of our own on the library, the server it starts and the simulated
// sample body (a Ka7-E, written on the first run in a fresh data folder): names
// set through MIC_MetadataSet, and what MIC_DataSet leaves out, as the host and
// the driver's log see them; the epi LED channel as other hosts' opens leave it.
#include "ChainTestSupport.h"
#include "Event.h"
#include "Ka7_Mic_Driver.h"
#include "NamedMutex.h"
#include "Profile.h"
#include "ServerStartLock.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

using SampleBodyHost = ka7::testing::SimulatedBodyTest;

// The name blocks the table uses, by metadata bit: offset in the record and positions.
struct NameBlock {
  int bit;
  size_t offset;
  int positions;
};
constexpr NameBlock kNameBlocks[] = {{3, 1544, 7}, {5, 3464, 7}, {6, 4104, 7}};

char16_t* NameSlot(MIC_METADATA& m, const NameBlock& b, int position) {
  return reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(&m) + b.offset + (position - 1) * 80);
}

std::u16string Units(const char16_t* text, size_t n) {
  std::u16string out;
  for (size_t i = 0; i < n && text[i]; ++i) out += text[i];
  return out;
}

// A text's units in hexadecimal, so that a failure shows control characters.
std::string Hex(const std::u16string& s) {
  std::string out;
  char unit[8];
  for (char16_t c : s) {
    std::snprintf(unit, sizeof unit, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

// The position names of filter turret 2, where the sample bodies keep their analyzer cube.
constexpr size_t kTurret2Names = 2824;
constexpr int kTurretPositions = 8;

char16_t* TurretName(MIC_METADATA& m, int position) {
  return reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(&m) + kTurret2Names + (position - 1) * 80);
}

MIC_METADATA NameBlocks(ka7::testing::MicLib& lib) {
  MIC_METADATA m{};
  for (const NameBlock& b : kNameBlocks) m.uiMetaDataUsageMask |= KA7_USAGE_MASK(b.bit);
  EXPECT_EQ(lib.metadataGet(&m), 0);
  return m;
}

}  // namespace

// A name or code is cut of trailing blanks and characters with codes 0-15 (line
// breaks, tab, bell) and taken; what is left must hold no control character, no
// comma and no "\e", else the position is refused with -4 and keeps its name.
// The host's own MIC_MetadataGet and a read of the body after a reopen agree.
TEST_F(SampleBodyHost, ANameIsCutOfItsTrailingControlCharactersOrRefused) {
  struct Case {
    const char* what;
    std::u16string name, code;
    int result;
    std::u16string keptName, keptCode;  // when taken
  } cases[] = {
      {"a trailing carriage return", u"Cr\r", u"T01", 0, u"Cr", u"T01"},
      {"a trailing line feed", u"Lf\n", u"T02", 0, u"Lf", u"T02"},
      {"a trailing tab", u"Tab\t", u"T03", 0, u"Tab", u"T03"},
      {"a trailing bell", u"Bell\a", u"T04", 0, u"Bell", u"T04"},
      {"several trailing, blanks among them", u"Many \r\n\t\a ", u"T05", 0, u"Many", u"T05"},
      {"a trailing U+000F, the last code cut", u"Si\x0F", u"T06", 0, u"Si", u"T06"},
      {"a trailing line break in the code", u"Code", u"T07\r\n", 0, u"Code", u"T07"},
      {"nothing but line breaks", u"\r\n", u"T08", 0, u"", u"T08"},
      {"a line break inside", u"In\r\nside", u"T09", -4, u"", u""},
      {"a tab inside", u"In\tside", u"T10", -4, u"", u""},
      {"a leading carriage return", u"\rLead", u"T11", -4, u"", u""},
      {"a trailing U+0010, not cut", u"Dle\x10", u"T12", -4, u"", u""},
      {"a trailing escape", u"Esc\x1B", u"T13", -4, u"", u""},
      {"DEL at the end", u"Del\x7F", u"T14", -4, u"", u""},
      {"a bell after DEL", u"Del\x7F\a", u"T15", -4, u"", u""},
      {"a C1 control at the end", u"Nel\x85", u"T16", -4, u"", u""},
      {"the line separator at the end", u"Ls\u2028", u"T17", -4, u"", u""},
      {"a comma", u"Com,ma", u"T18", -4, u"", u""},
      {"the body's field marker", u"Mark\\er", u"T19", -4, u"", u""},
      {"the marker before a trailing line break", u"Mark\\e\r\n", u"T20", -4, u"", u""},
      {"DEL in the code before a trailing bell", u"Code", u"T21\x7F\a", -4, u"", u""},
  };
  static_assert(std::size(cases) <= 21, "one position of the three blocks per case");
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());
  const MIC_METADATA before = NameBlocks(lib_);

  auto where = [](size_t i) { return std::make_pair(&kNameBlocks[i / 7], static_cast<int>(i % 7 + 1)); };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const auto [block, position] = where(i);
    MIC_METADATA m{};
    m.uiMetaDataUsageMask = KA7_USAGE_MASK(block->bit);
    ASSERT_EQ(lib_.metadataGet(&m), 0);
    char16_t* slot = NameSlot(m, *block, position);
    std::memset(slot, 0, 80);
    c.name.copy(slot, c.name.size());
    c.code.copy(slot + 30, c.code.size());
    EXPECT_EQ(lib_.metadataSet(&m), c.result);
  }

  auto check = [&](MIC_METADATA m, const char* read) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(std::string(c.what) + ", " + read);
      const auto [block, position] = where(i);
      const char16_t* now = NameSlot(m, *block, position);
      const char16_t* was = NameSlot(const_cast<MIC_METADATA&>(before), *block, position);
      const std::u16string name = c.result == 0 ? c.keptName : Units(was, 30);
      const std::u16string code = c.result == 0 ? c.keptCode : Units(was + 30, 10);
      EXPECT_EQ(Hex(Units(now, 30)), Hex(name));
      EXPECT_EQ(Hex(Units(now + 30, 10)), Hex(code));
    }
  };
  check(NameBlocks(lib_), "this host's read");
  // What the body keeps: read again after a reopen.
  ASSERT_EQ(lib_.close(), 0);
  opened_ = false;
  uint64_t accessories = 0;
  char16_t message[64] = {};
  ASSERT_EQ(lib_.simulatorOpen(0, &accessories, 64, message), 0);
  opened_ = true;
  check(NameBlocks(lib_), "after a reopen");
}

// On the sample body the units whose state the record only reports (the DIC
// prism and polarizer, the analyzer slot, the Bertrand lens) are moved by hand,
// and, once its analyzer cube is renamed, no filter turret position is named as
// the analyzer: a data set of them returns 0, moves nothing, and the log names
// each item left out, with why.
TEST_F(SampleBodyHost, ADataSetLogsEachItemItLeavesOutByName) {
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());
  {
    MIC_METADATA m{};
    m.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_META_BIT_TURRET2_NAMES);
    ASSERT_EQ(lib_.metadataGet(&m), 0);
    for (int p = 1; p <= kTurretPositions; ++p) {
      char16_t* name = TurretName(m, p);
      if (Units(name, 30) != u"ANALY") continue;
      std::memset(name, 0, 60);
      std::u16string(u"POL").copy(name, 3);
    }
    ASSERT_EQ(lib_.metadataSet(&m), 0);
  }
  constexpr uint64_t kLeftOut = MIC_DATA_MASK_ANALYZER_POS | MIC_DATA_MASK_NOSEPIECE_FLAG |
                                MIC_DATA_MASK_CONDENSER_FLAG | MIC_DATA_MASK_PORT_FLAG | MIC_DATA_MASK_BERTRAND_LENS |
                                MIC_DATA_MASK_MAG_CHANGER | MIC_DATA_MASK_ZLK_STATUS | MIC_DATA_MASK_ZMOVE_STATE;
  MIC_DATA now{};
  now.uiDataUsageMask = kLeftOut;
  ASSERT_EQ(lib_.dataGet(&now), 0);
  ASSERT_EQ(now.uiDataUsageMask, kLeftOut) << "the sample body reports every one of these items";
  MIC_DATA want = now;
  want.iANALYZER_POS = now.iANALYZER_POS ? 0 : 1;
  want.iNosepieceFlag = now.iNosepieceFlag ? 0 : 1;
  want.iCondenserFlag = now.iCondenserFlag ? 0 : 1;
  want.iPortFlag = now.iPortFlag ? 0 : 1;
  want.iBertrandLens = now.iBertrandLens ? 0 : 1;
  want.iZSpeed = want.iZTolerance = want.iXSpeed = want.iXTolerance = want.iYSpeed = want.iYTolerance = -1;
  MIC_DATA result{};
  ASSERT_EQ(lib_.dataSet(&want, &result, false), 0);
  EXPECT_EQ(result.iANALYZER_POS, now.iANALYZER_POS);
  EXPECT_EQ(result.iBertrandLens, now.iBertrandLens);
  EXPECT_EQ(result.iPortFlag, now.iPortFlag);

  // The driver's lines about what it left out; none gives a bare mask.
  std::vector<std::string> lines;
  ASSERT_TRUE(WaitFor(
      [&] {
        lines.clear();
        const std::string log = DriverLog();
        for (size_t at = log.find(" MIC_DataSet: not carried out, "); at != std::string::npos;
             at = log.find(" MIC_DataSet: not carried out, ", at + 1))
          lines.push_back(log.substr(at, log.find_first_of("\r\n", at) - at));
        return lines.size() >= 3;
      },
      10000))
      << DriverLog();
  std::string byHand, readOnly, noAnalyzer;
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("Mask="), std::string::npos) << l;
    if (l.rfind(" MIC_DataSet: not carried out, moved by hand on this body: ", 0) == 0) byHand = l;
    if (l.rfind(" MIC_DataSet: not carried out, read-only items: ", 0) == 0) readOnly = l;
    if (l.rfind(" MIC_DataSet: not carried out, no filter turret position is known as the analyzer: ", 0) == 0)
      noAnalyzer = l;
  }
  struct Named {
    const char* name;
    const std::string& line;
  } named[] = {
      {"MIC_DATA_MASK_ANALYZER_POS", noAnalyzer},
      {"MIC_DATA_MASK_NOSEPIECE_FLAG", byHand},
      {"MIC_DATA_MASK_CONDENSER_FLAG", byHand},
      {"MIC_DATA_MASK_PORT_FLAG", byHand},
      {"MIC_DATA_MASK_BERTRAND_LENS", byHand},
      {"MIC_DATA_MASK_MAG_CHANGER", readOnly},
      {"MIC_DATA_MASK_ZLK_STATUS", readOnly},
      {"MIC_DATA_MASK_ZMOVE_STATE", readOnly},
  };
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  for (const Named& n : named) EXPECT_NE(n.line.find(n.name), std::string::npos) << n.name << " in\n" << all;
}

// The sample body's analyzer cube, "ANALY" in filter turret 2, is the analyzer to
// the driver as to the control program (which takes a position whose name holds
// "ANALY" for it): a data set moves it in and out by turning the turret, and
// MIC_DataGet reports it in exactly while the turret stands at that position, also
// when a host turned the turret itself.
TEST_F(SampleBodyHost, TheAnalyzerCubeMovesInAndOutAndIsReportedWhereTheBodyHasIt) {
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());
  MIC_METADATA names{};
  names.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_META_BIT_TURRET2_NAMES);
  ASSERT_EQ(lib_.metadataGet(&names), 0);
  auto name = [&](int position) {
    return position >= 1 && position <= kTurretPositions ? Units(TurretName(names, position), 30) : u"";
  };
  auto programSeesIt = [&](int position) { return name(position).find(u"ANALY") != std::u16string::npos; };
  int cube = 0;
  for (int p = 1; p <= kTurretPositions && !cube; ++p)
    if (name(p) == u"ANALY") cube = p;
  ASSERT_NE(cube, 0) << "the sample body keeps an \"ANALY\" cube in filter turret 2";

  auto now = [&] {
    MIC_DATA d{};
    d.uiDataUsageMask = MIC_DATA_MASK_ANALYZER_POS | MIC_DATA_MASK_TURRET2POS;
    EXPECT_EQ(lib_.dataGet(&d), 0);
    return d;
  };
  // The driver's report and the program's reading of the same turret position agree.
  auto agreed = [&](int analyzer, int turret) {
    return WaitFor(
        [&] {
          const MIC_DATA d = now();
          return d.iANALYZER_POS == analyzer && d.iTURRET2POS == turret && programSeesIt(turret) == (analyzer == 1);
        },
        10000);
  };
  const MIC_DATA start = now();
  ASSERT_NE(start.iTURRET2POS, cube) << "the sample body starts with the analyzer out";
  EXPECT_TRUE(agreed(0, start.iTURRET2POS));

  struct Step {
    const char* what;
    uint64_t mask;
    int analyzer, turret;  // asked for
    int wantAnalyzer, wantTurret;
  } steps[] = {
      {"the analyzer in", MIC_DATA_MASK_ANALYZER_POS, 1, 0, 1, cube},
      {"the analyzer out: back where the turret stood", MIC_DATA_MASK_ANALYZER_POS, 0, 0, 0, start.iTURRET2POS},
      {"the turret turned to the cube by the host", MIC_DATA_MASK_TURRET2POS, 0, cube, 1, cube},
      {"the turret turned away by the host", MIC_DATA_MASK_TURRET2POS, 0, start.iTURRET2POS, 0, start.iTURRET2POS},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    MIC_DATA want{};
    want.uiDataUsageMask = s.mask;
    want.iANALYZER_POS = s.analyzer;
    want.iTURRET2POS = s.turret;
    MIC_DATA result{};
    ASSERT_EQ(lib_.dataSet(&want, &result, false), 0);
    if (s.mask & MIC_DATA_MASK_ANALYZER_POS) {
      EXPECT_EQ(result.iANALYZER_POS, s.wantAnalyzer);
    }
    const MIC_DATA d = now();
    EXPECT_TRUE(agreed(s.wantAnalyzer, s.wantTurret))
        << "analyzer " << d.iANALYZER_POS << ", turret 2 at " << d.iTURRET2POS;
  }
  EXPECT_EQ(DriverLog().find("no filter turret position is known as the analyzer"), std::string::npos);
}

// The sample body's six objectives as a host gets them (MIC_MetadataGet),
// field by field where the record's layout puts them: the library's table does
// not list their codes, so each is read from the body's own records; the ZLK
// status (2: usable with the focus-holding unit), the lens feature (none)
// before the immersion, as the library and the control program both write
// them, and the external phase ring of the control program's catalogue.
TEST_F(SampleBodyHost, TheSampleObjectivesReadAsTheRecordsLayoutSays) {
  struct Objective {
    const char16_t* code;
    double magnification, aperture;
    int zlk;
    const char16_t *series, *wd, *feature, *immersion;
    int count, collar, flags;
    const char16_t *phase, *exPhase, *dic, *prism, *dic2, *prism2;
  };
  const Objective expected[6] = {
      {u"PFL10400", 4, 0.13, 1, u"PlanFluor", u"17.0", u"", u"Dry", 1, 0, 0xF, u"Ph1", u"", u"N1", u"DP4", u"", u""},
      {u"PFL11000", 10, 0.30, 2, u"PlanFluor", u"16.0", u"", u"Dry", 1, 0, 0xF, u"Ph1", u"10x", u"N1", u"DP10", u"", u""},
      {u"PFL12000", 20, 0.50, 2, u"PlanFluor", u"2.10", u"", u"Dry", 1, 0, 0xF, u"Ph1", u"20x", u"N2", u"DP20", u"NR",
       u"DP20HR"},
      {u"PFL14000", 40, 0.75, 2, u"PlanFluor", u"0.66", u"", u"Dry", 1, 0, 0xF, u"Ph2", u"40x", u"N2", u"DP40", u"NR",
       u"DP40HR"},
      {u"PFO16000", 60, 1.40, 2, u"PlanFluor", u"0.30", u"", u"Oil", 1, 0, 0xB, u"", u"", u"NR", u"DP60", u"NR",
       u"DP60HR"},
      {u"PFO20000", 100, 1.45, 2, u"PlanFluor", u"0.20", u"", u"Oil", 1, 0, 0xB, u"", u"", u"NR", u"DP100", u"", u""},
  };
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());
  MIC_METADATA m{};
  m.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES);
  ASSERT_EQ(lib_.metadataGet(&m), 0);
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    const Objective& e = expected[n - 1];
    const uint8_t* o = reinterpret_cast<const uint8_t*>(&m) + 8 + 192 * (n - 1);
    auto text = [&](size_t at, size_t units) { return Units(reinterpret_cast<const char16_t*>(o + at), units); };
    auto number = [&](size_t at, auto v) {
      std::memcpy(&v, o + at, sizeof v);
      return v;
    };
    EXPECT_EQ(text(0, 8), e.code);
    EXPECT_DOUBLE_EQ(number(16, 0.0), e.magnification);
    EXPECT_DOUBLE_EQ(number(24, 0.0), e.aperture);
    EXPECT_EQ(number(32, int32_t{}), e.zlk);
    EXPECT_EQ(text(36, 14), e.series);
    EXPECT_EQ(text(64, 4), e.wd);
    EXPECT_EQ(Hex(text(72, 4)), Hex(e.feature)) << "lens feature";
    EXPECT_EQ(Hex(text(80, 4)), Hex(e.immersion)) << "immersion";
    EXPECT_EQ(number(100, int32_t{}), e.count);
    EXPECT_EQ(number(104, int32_t{}), e.collar);
    EXPECT_EQ(number(108, int32_t{}), e.flags);
    EXPECT_EQ(text(112, 7), e.phase);
    EXPECT_EQ(text(126, 4), e.exPhase);
    EXPECT_EQ(text(134, 2), e.dic);
    EXPECT_EQ(text(138, 8), e.prism);
    EXPECT_EQ(text(154, 2), e.dic2);
    EXPECT_EQ(text(158, 10), e.prism2);
    EXPECT_EQ(number(180, int32_t{}), 0);
    EXPECT_EQ(text(184, 3), u"");
  }
}

namespace {

// A host that closes and opens the body again: its close as the last host
// ends the server, and the next open starts a new one, which loads the body's
// settings files anew.
class SampleBodyReopened : public SampleBodyHost {
 protected:
  // This host's open after a close: the server may be a new one.
  void OpenAgain() {
    int32_t count = -1;
    uint32_t* types = nullptr;
    ASSERT_EQ(lib_.deviceList(&count, &types), 0);
    uint64_t accessories = 0;
    char16_t message[64] = {};
    ASSERT_EQ(lib_.simulatorOpen(0, &accessories, 64, message), 0);
    opened_ = true;
    const uint32_t serverPid = WaitForServer(10000);
    ASSERT_NE(serverPid, 0u);
    ASSERT_EQ(server_.Open(static_cast<pid_t>(serverPid)), 0);
  }
  // This host closes, and the server (no host left) ends: the next open connects the body anew.
  void CloseAndLetTheServerEnd() {
    ASSERT_EQ(lib_.close(), 0);
    opened_ = false;
    ASSERT_TRUE(server_.WaitEnded(30000)) << "the server did not end after its last host";
  }
  // Every file the server logged into in this test's data folder.
  std::string ServerLog() const { return LogsNamed("DebugKa7_"); }
  // The simulated body's settings file in this test's data folder.
  static std::string SimulatorIni() {
    const char* data = std::getenv("XDG_DATA_HOME");
    return std::string(data ? data : "") + "/Orvel/Shared/Data/Ka7/Sim/Ka7Simulator.ini";
  }
  static size_t Count(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }
};

// Objective n's lens feature and external phase ring as a host reads them.
std::pair<std::u16string, std::u16string> FeatureAndRing(const MIC_METADATA& m, int n) {
  const uint8_t* o = reinterpret_cast<const uint8_t*>(&m) + 8 + 192 * (n - 1);
  return {Units(reinterpret_cast<const char16_t*>(o + 72), 4), Units(reinterpret_cast<const char16_t*>(o + 126), 4)};
}

}  // namespace

// A body stored by the earlier build (its settings file names no version) is
// brought up once, said in the server's log: the earlier sample's objective
// gets the catalogue's records. A host that then stores those same earlier
// records on purpose gets 0, reads them back, and reads them again after the
// server's next start: the body is never changed behind its back.
TEST_F(SampleBodyReopened, AnEarlierBuildsBodyIsBroughtUpOnceAndAHostsRecordsStay) {
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());
  ASSERT_NO_FATAL_FAILURE(CloseAndLetTheServerEnd());
  // The sample body as the earlier build stored it.
  const std::string ini = SimulatorIni();
  ASSERT_TRUE(ka7::platform::FileExists(ini)) << ini;
  ASSERT_TRUE(ka7::platform::DeleteProfileKey(ini, "---SYSTEM---", "SettingsFileVersion"));
  ASSERT_TRUE(ka7::platform::WriteProfileString(ini, "---OPTICAL_NAMES---", "ObjectiveNames_002",
                                                "\"PFL11000,10,0.3,2,PlanFluor,16.0,FL,Dry,1\""));
  ASSERT_TRUE(
      ka7::platform::WriteProfileString(ini, "---OPTICAL_NAMES---", "ObjectiveNames2_002", "\"0,15,Ph1,,N1,DP10,,,0,\""));

  const std::string said = "was written by the earlier build: 1 sample objective record(s) brought up";
  auto objectives = [&] {
    MIC_METADATA m{};
    m.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES);
    EXPECT_EQ(lib_.metadataGet(&m), 0);
    return m;
  };
  ASSERT_NO_FATAL_FAILURE(OpenAgain());
  MIC_METADATA m = objectives();
  EXPECT_EQ(Hex(FeatureAndRing(m, 2).first), Hex(u"")) << "brought up: the catalogue's lens feature";
  EXPECT_EQ(Hex(FeatureAndRing(m, 2).second), Hex(u"10x")) << "and its external phase ring";
  EXPECT_TRUE(WaitFor([&] { return Count(ServerLog(), said) == 1; }, 20000)) << ServerLog();

  // The host stores the earlier records on purpose.
  uint8_t* o = reinterpret_cast<uint8_t*>(&m) + 8 + 192;
  std::memset(o + 72, 0, 8);
  std::memcpy(o + 72, u"FL", 4);
  std::memset(o + 126, 0, 8);
  ASSERT_EQ(lib_.metadataSet(&m), 0);
  const auto stored = std::make_pair(std::u16string(u"FL"), std::u16string());
  EXPECT_EQ(FeatureAndRing(objectives(), 2), stored) << "read back";
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    ASSERT_NO_FATAL_FAILURE(CloseAndLetTheServerEnd());
    ASSERT_NO_FATAL_FAILURE(OpenAgain());
    EXPECT_EQ(FeatureAndRing(objectives(), 2), stored) << "after the server's next start";
  }
  ASSERT_NO_FATAL_FAILURE(CloseAndLetTheServerEnd());
  EXPECT_EQ(Count(ServerLog(), said), 1u) << "brought up once";
}

namespace {

// Host processes of their own beside this test's host, on the sample body: the
// server learned the epi LED channels when it connected the body, so an open
// selects none and waits for no host; this test's host, open all along (unless
// a case says otherwise), sets the channel before a round and reads it after.
class EpiLedOpens : public SampleBodyReopened {
 protected:
  static constexpr uint64_t kEpiLedMounted = uint64_t{1} << 31;
  // Well under the 30 s another host once held an open or a data set, well over
  // what a busy machine takes.
  static constexpr int kNotHeldMs = 15000;

  void SetUp() override {
    SampleBodyReopened::SetUp();
    const uint32_t seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    random_.seed(seed);
  }

  int Channel() {
    MIC_DATA now{};
    now.uiDataUsageMask = MIC_DATA_MASK_EPILED_UNIT;
    EXPECT_EQ(lib_.dataGet(&now), 0);
    return now.iEPI_LEDUnit;
  }
  void Select(int channel) {
    MIC_DATA want{};
    want.uiDataUsageMask = MIC_DATA_MASK_EPILED_UNIT;
    want.iEPI_LEDUnit = channel;
    MIC_DATA result{};
    ASSERT_EQ(lib_.dataSet(&want, &result, false), 0);
    ASSERT_EQ(Channel(), channel);
  }
  // A selection of this host, and how long it took.
  std::chrono::milliseconds TimedSelect(int channel) {
    const auto start = std::chrono::steady_clock::now();
    Select(channel);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }


  // Starts `count` hosts with the library loaded, waiting for the round's go.
  std::vector<ka7::platform::Process*> StartOpeners(int round, int count) {
    std::vector<ka7::platform::Process*> hosts;
    for (int i = 0; i < count; ++i) {
      const std::string loaded = "loaded_" + std::to_string(round) + "_" + std::to_string(i);
      hosts.push_back(&Start(BinDir() + "/server_chain_host",
                             {"open", BinDir() + "/libKa7_Mic_Driver.so", loaded, Go(round)}));
      ka7::platform::Event e;
      EXPECT_EQ(e.Open(loaded, ka7::platform::Event::Kind::ManualReset, true), 0);
      EXPECT_TRUE(e.Wait(60000)) << "host " << i << " of round " << round << " did not load";
    }
    return hosts;
  }
  static std::string Go(int round) { return "go_" + std::to_string(round); }
  static void SetGo(int round) {
    ka7::platform::Event go;
    ASSERT_EQ(go.Open(Go(round), ka7::platform::Event::Kind::ManualReset, true), 0);
    go.Set();
  }
  // Every host of the round ended within `ms`, and how (-1: not ended).
  static std::vector<int> Ended(const std::vector<ka7::platform::Process*>& hosts, int ms = 90000) {
    std::vector<int> codes;
    for (ka7::platform::Process* p : hosts) {
      EXPECT_TRUE(p->WaitEnded(ms)) << "a host did not end within " << ms << " ms";
      codes.push_back(p->HasEnded() ? ExitCode(*p) : -1);
    }
    return codes;
  }
  // Waits for a named event another process sets.
  static bool Signalled(const std::string& name, int ms = 60000) {
    ka7::platform::Event e;
    return e.Open(name, ka7::platform::Event::Kind::ManualReset, true) == 0 && e.Wait(ms);
  }
  void Stop(ka7::platform::Process& p) {
    ASSERT_TRUE(p.Signal(SIGSTOP));
    ASSERT_TRUE(WaitFor([&] { return ProcessStopped(p.pid()); }, 10000));
  }
  // The driver's lines of the hosts that selected without the hold.
  std::string WithoutTheHold() const {
    std::string lines;
    const std::string log = DriverLog();
    for (size_t at = log.find(" Epi LED channel: "); at != std::string::npos;
         at = log.find(" Epi LED channel: ", at + 1)) {
      const std::string line = log.substr(at, log.find_first_of("\r\n", at) - at);
      if (line.find("without") != std::string::npos) lines += line + "\n";
    }
    return lines;
  }
  std::mt19937 random_;
};

}  // namespace

// Seven hosts open at once, round after round, beside this one (eight host
// processes, all the server serves): after each round the channel is the one set
// before it, whichever host came last.
TEST_F(EpiLedOpens, OpensAtTheSameMomentLeaveTheChannelAsTheyFoundIt) {
  uint64_t accessories = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody(&accessories));
  ASSERT_TRUE(accessories & kEpiLedMounted) << "the sample body has the epi LED illuminator";
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int channel = round % 4 + 1;
    ASSERT_NO_FATAL_FAILURE(Select(channel));
    const auto hosts = StartOpeners(round, 7);
    SetGo(round);
    for (int code : Ended(hosts)) EXPECT_EQ(code, 0);
    EXPECT_EQ(Channel(), channel);
  }
  EXPECT_EQ(WithoutTheHold(), "");
}

// A host killed while it holds the channel for a data set holds nobody back: the
// next data set takes the hold at once. Hosts killed at random instants of their
// opens (the first of them while the server connects the body) leave the channel
// as it was set before. (An open once walked the channels and, killed on its
// way, left the channel where it stepped it.)
TEST_F(EpiLedOpens, AHostKilledAtAnyInstantLeavesTheChannelAsItWas) {
  uint64_t accessories = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody(&accessories));
  ASSERT_TRUE(accessories & kEpiLedMounted);
  ASSERT_NO_FATAL_FAILURE(Select(3));

  // Killed while it holds it, for certain.
  auto& holder = Start(BinDir() + "/server_chain_host",
                       {"lock", BinDir() + "/libKa7_Mic_Driver.so", ka7::link::kEpiLedChannelLock, "locked"});
  ASSERT_TRUE(Signalled("locked"));
  ASSERT_TRUE(holder.Signal(SIGKILL));
  ASSERT_TRUE(holder.WaitEnded(10000));
  EXPECT_LT(TimedSelect(2).count(), kNotHeldMs);
  // The log's writer puts lines in the file within a moment.
  EXPECT_TRUE(WaitFor(
      [&] {
        return DriverLog().find(" Epi LED channel: the host that held it ended while holding it.") != std::string::npos;
      },
      10000));
  ASSERT_NO_FATAL_FAILURE(Select(3));

  std::uniform_int_distribution<int> instant(0, 1500);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // In the last round no host has the body open: the first open connects it,
    // and that host is killed while the channels are walked.
    const bool connects = round == 3;
    if (connects) {
      ASSERT_NO_FATAL_FAILURE(CloseAndLetTheServerEnd());
      auto& first =
          Start(BinDir() + "/server_chain_host", {"stopped-open", BinDir() + "/libKa7_Mic_Driver.so", "killed"});
      ASSERT_TRUE(first.WaitEnded(60000));
      const int status = first.WaitStatus();
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
          << "it did not end itself in the walk over the channels: " << ExitCode(first);
    }
    auto hosts = StartOpeners(round, 5);
    SetGo(round);
    std::this_thread::sleep_for(std::chrono::milliseconds(instant(random_)));
    ASSERT_TRUE(hosts[0]->Signal(SIGKILL));
    std::this_thread::sleep_for(std::chrono::milliseconds(instant(random_)));
    ASSERT_TRUE(hosts[1]->Signal(SIGKILL));
    const std::vector<int> codes = Ended(hosts);
    for (size_t i = 2; i < codes.size(); ++i) EXPECT_EQ(codes[i], 0) << "host " << i;
    if (connects) {
      ASSERT_NO_FATAL_FAILURE(OpenAgain());
    }
    EXPECT_EQ(Channel(), 3);
  }
  EXPECT_EQ(WithoutTheHold(), "");
}

// A host stopped (a debugger's breakpoint, Ctrl-Z) wherever it is holds no other
// host back: other hosts' opens end as usual, a data set of this host that
// selects a channel goes on within a moment, and the channel stays as it was
// set. (A host stopped in its open held the channel's lock, and every other
// open and data set waited 30 s for it.)
TEST_F(EpiLedOpens, AStoppedHostHoldsNoOtherHostBack) {
  enum class Point {
    InTheBodyConnection,
    BeforeItsOpen,
    InItsOpen,
    HoldingTheStartLock,
    HoldingTheChannel,
    QueuedForTheChannel
  };
  struct Case {
    const char* what;
    Point point;
    int found;
  } const cases[] = {
      {"in the body's connection, its open the first", Point::InTheBodyConnection, 3},
      {"before its open reaches the server", Point::BeforeItsOpen, 2},
      {"at a random instant of its open or after", Point::InItsOpen, 4},
      {"at a random instant of its open or after, again", Point::InItsOpen, 1},
      {"holding the lock of the server's start, as in its list or open", Point::HoldingTheStartLock, 4},
      {"holding the channel for a data set", Point::HoldingTheChannel, 2},
      {"queued for the channel, its turn come", Point::QueuedForTheChannel, 3},
  };
  const std::string lib = BinDir() + "/libKa7_Mic_Driver.so";
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());
  std::uniform_int_distribution<int> instant(0, 1500);
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++round;
    const std::string tag = std::to_string(round);
    ASSERT_NO_FATAL_FAILURE(Select(c.found));
    ka7::platform::Process* victim = nullptr;
    std::thread queueHolder;
    switch (c.point) {
      case Point::InTheBodyConnection:
        ASSERT_NO_FATAL_FAILURE(CloseAndLetTheServerEnd());
        // It stops itself as soon as the server's walk over the channels shows.
        victim = &Start(BinDir() + "/server_chain_host", {"stopped-open", lib});
        ASSERT_TRUE(WaitFor([&] { return ProcessStopped(victim->pid()) || victim->HasEnded(); }, 60000));
        ASSERT_FALSE(victim->HasEnded()) << "it did not stop in the connection: " << ExitCode(*victim);
        break;
      case Point::BeforeItsOpen:
        victim = &Start(BinDir() + "/server_chain_host", {"open", lib, "vloaded" + tag, "vgo" + tag});
        ASSERT_TRUE(Signalled("vloaded" + tag));
        ASSERT_NO_FATAL_FAILURE(Stop(*victim));
        {
          ka7::platform::Event go;
          ASSERT_EQ(go.Open("vgo" + tag, ka7::platform::Event::Kind::ManualReset, true), 0);
          go.Set();
        }
        break;
      case Point::InItsOpen:
        // From its start: loading the library, the list, the open or the calls after it.
        victim = &Start(BinDir() + "/server_chain_host", {"victim", lib, std::to_string(random_())});
        std::this_thread::sleep_for(std::chrono::milliseconds(instant(random_)));
        ASSERT_NO_FATAL_FAILURE(Stop(*victim));
        break;
      case Point::HoldingTheStartLock:
      case Point::HoldingTheChannel:
        victim = &Start(BinDir() + "/server_chain_host",
                        {"lock", lib,
                         c.point == Point::HoldingTheChannel ? ka7::link::kEpiLedChannelLock : ka7::link::kServerStartLock,
                         "vlocked" + tag});
        ASSERT_TRUE(Signalled("vlocked" + tag));
        ASSERT_NO_FATAL_FAILURE(Stop(*victim));
        break;
      case Point::QueuedForTheChannel: {
        // A holder of this process lets go once the victim, queued behind it, is stopped.
        ka7::platform::Event release;
        release.CreateLocal(ka7::platform::Event::Kind::ManualReset);
        std::atomic<bool> held{false};
        queueHolder = std::thread([&held, &release] {
          ka7::platform::NamedMutex lock;
          if (lock.Open(ka7::link::kEpiLedChannelLock, true, ka7::platform::NamedMutex::Order::Arrival) != 0 ||
              lock.Lock(10000) != ka7::platform::NamedMutex::Status::Acquired)
            return;
          held = true;
          release.Wait(60000);
          lock.Unlock();
        });
        ASSERT_TRUE(WaitFor([&] { return held.load(); }, 10000));
        victim = &Start(BinDir() + "/server_chain_host",
                        {"lock", lib, ka7::link::kEpiLedChannelLock, "vlocked" + tag, "vqueued" + tag});
        ASSERT_TRUE(Signalled("vqueued" + tag));
        // Asleep in the lock's queue, and then stopped there.
        const std::string stat = "/proc/" + std::to_string(victim->pid()) + "/stat";
        ASSERT_TRUE(WaitFor(
            [&] {
              std::string text;
              ka7::platform::ReadFileBytes(stat, &text);
              const size_t close = text.rfind(')');
              return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
            },
            10000));
        ASSERT_NO_FATAL_FAILURE(Stop(*victim));
        release.Set();
        queueHolder.join();
        break;
      }
    }
    if (!opened_) {
      ASSERT_NO_FATAL_FAILURE(OpenAgain());
    }
    auto hosts = StartOpeners(100 + round, 3);
    SetGo(100 + round);
    for (int code : Ended(hosts, kNotHeldMs)) EXPECT_EQ(code, 0);
    EXPECT_EQ(Channel(), c.found);
    const int other = c.found % 4 + 1;
    EXPECT_LT(TimedSelect(other).count(), kNotHeldMs);
    EXPECT_LT(TimedSelect(c.found).count(), kNotHeldMs);
    EXPECT_TRUE(ProcessStopped(victim->pid())) << "stopped all along";
    // Continued, the victim goes on: its open ends, or it gets the lock.
    ASSERT_TRUE(victim->Signal(SIGCONT));
    if (c.point != Point::InTheBodyConnection && c.point != Point::BeforeItsOpen) {
      if (c.point == Point::QueuedForTheChannel) {
        EXPECT_TRUE(Signalled("vlocked" + tag, 30000));
      }
      ASSERT_TRUE(victim->Signal(SIGKILL));
      ASSERT_TRUE(victim->WaitEnded(10000));
    } else {
      ASSERT_TRUE(victim->WaitEnded(60000));
      EXPECT_EQ(ExitCode(*victim), 0);
    }
    EXPECT_EQ(Channel(), c.found);
  }
  EXPECT_TRUE(WaitFor([&] { return WithoutTheHold().find("is stopped; selecting without the hold.") != std::string::npos; },
                      10000))
      << WithoutTheHold();
}

// A host that steps and switches a channel other than the selected one (its
// data set puts the selection back) is seen so by every other host's MIC_DataGet:
// by this one, and by one that was stopped meanwhile and saw none of the pages
// that showed the channel. (Each host reported the channels as its own open, or
// its own reading of the pages, had learned them.)
TEST_F(EpiLedOpens, AChannelAnotherHostChangedIsReportedAsItChanged) {
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());
  ASSERT_NO_FATAL_FAILURE(Select(1));
  MIC_DATA before{};
  before.uiDataUsageMask = MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_EPILED_SWITCH;
  ASSERT_EQ(lib_.dataGet(&before), 0);
  const std::string lib = BinDir() + "/libKa7_Mic_Driver.so";
  for (int channel : {3, 2}) {
    SCOPED_TRACE("channel " + std::to_string(channel));
    const int step = before.iEPI_LEDPos[channel - 1] >= 4 ? 2 : 5;
    const int on = before.iEPI_LEDSwitch[channel - 1] == 1 ? 0 : 1;
    const std::string tag = std::to_string(channel);
    auto& observer = Start(BinDir() + "/server_chain_host", {"report", lib, "oready" + tag, "ogo" + tag, tag,
                                                             std::to_string(step), std::to_string(on)});
    ASSERT_TRUE(Signalled("oready" + tag));
    ASSERT_NO_FATAL_FAILURE(Stop(observer));
    auto& host = Start(BinDir() + "/server_chain_host", {"step", lib, tag, std::to_string(step), std::to_string(on)});
    ASSERT_TRUE(host.WaitEnded(60000));
    ASSERT_EQ(ExitCode(host), 0);
    ASSERT_TRUE(observer.Signal(SIGCONT));
    {
      ka7::platform::Event go;
      ASSERT_EQ(go.Open("ogo" + tag, ka7::platform::Event::Kind::ManualReset, true), 0);
      go.Set();
    }
    ASSERT_TRUE(observer.WaitEnded(60000));
    EXPECT_EQ(ExitCode(observer), 0) << "8: the stopped host did not report the channel as the other host left it";
    MIC_DATA now{};
    EXPECT_TRUE(WaitFor(
        [&] {
          now = MIC_DATA{};
          now.uiDataUsageMask = before.uiDataUsageMask;
          return lib_.dataGet(&now) == 0 && now.iEPI_LEDPos[channel - 1] == step &&
                 now.iEPI_LEDSwitch[channel - 1] == on;
        },
        10000))
        << "channel " << channel << " reported at step " << now.iEPI_LEDPos[channel - 1] << ", switch "
        << now.iEPI_LEDSwitch[channel - 1];
    EXPECT_EQ(now.iEPI_LEDUnit, 1);
    before.iEPI_LEDPos[channel - 1] = step;
    before.iEPI_LEDSwitch[channel - 1] = on;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(now.iEPI_LEDPos[k], before.iEPI_LEDPos[k]) << "channel " << k + 1;
      EXPECT_EQ(now.iEPI_LEDSwitch[k], before.iEPI_LEDSwitch[k]) << "channel " << k + 1;
    }
  }
}

// A host that ends in the middle of a data set that walks the channels (it
// steps every one and then selects the one it found) leaves the channel as the
// walk found it: the server, told of the walk, selects it again. The walking
// host is killed while the walk shows one channel or another, stopped first
// where a case says so, or at a random instant. While it is stopped another
// host's walk is held back no longer than a moment, and it ends on the channel
// the first walk found, not on the one the stopped walk left selected. (The
// body stayed on the channel the killed host had selected, for good, and every
// later walk put that one back.)
TEST_F(EpiLedOpens, AHostThatEndsInTheMiddleOfAWalkLeavesTheChannelTheWalkFound) {
  struct Case {
    const char* what;
    int shown;        // the channel the walk shows when its host ends; 0 a random instant
    bool stopped;     // stopped there first (and seen so), then killed
    int otherWalk;    // meanwhile this host steps that channel, 0 none
  } const cases[] = {
      {"killed while it steps channel 1", 1, true, 0},
      {"killed while it steps channel 2", 2, true, 0},
      {"stopped while it steps channel 4, another host walks, then killed", 4, true, 2},
      {"killed at a random instant of its walks", 0, false, 0},
  };
  uint64_t accessories = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody(&accessories));
  ASSERT_TRUE(accessories & kEpiLedMounted);
  const std::string lib = BinDir() + "/libKa7_Mic_Driver.so";
  const std::string ended = "ended with its host.";
  std::uniform_int_distribution<int> instant(0, 2000);
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = "walker" + std::to_string(++round);
    ASSERT_NO_FATAL_FAILURE(Select(3));
    const size_t endedBefore = Count(ServerLog(), ended);
    auto& walker = Start(BinDir() + "/server_chain_host", {"walk", lib, tag});
    ASSERT_TRUE(Signalled(tag));
    if (c.shown == 0) {
      ASSERT_TRUE(WaitFor([&] { return Channel() != 3; }, 30000)) << "no walk showed";
      std::this_thread::sleep_for(std::chrono::milliseconds(instant(random_)));
    } else {
      // Caught where the case wants it: stopped while the page shows that channel.
      bool caught = false;
      for (int tries = 0; tries < 20 && !caught; ++tries) {
        ASSERT_TRUE(WaitFor([&] { return Channel() == c.shown; }, 30000)) << "the walk never showed " << c.shown;
        ASSERT_NO_FATAL_FAILURE(Stop(walker));
        caught = Channel() == c.shown;
        if (!caught) {
          ASSERT_TRUE(walker.Signal(SIGCONT));
        }
      }
      ASSERT_TRUE(caught) << "never stopped while channel " << c.shown << " showed";
    }
    if (c.otherWalk != 0) {
      MIC_DATA want{};
      want.uiDataUsageMask = MIC_DATA_MASK_EPILED_POS;
      want.iEPI_LEDUnit = c.otherWalk;
      want.iEPI_LEDPos[c.otherWalk - 1] = 4;
      MIC_DATA result{};
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(lib_.dataSet(&want, &result, false), 0);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kNotHeldMs));
      EXPECT_EQ(Channel(), 3) << "this host's walk did not end on the channel the stopped walk found";
      EXPECT_TRUE(ProcessStopped(walker.pid())) << "stopped all along";
    }
    ASSERT_TRUE(walker.Signal(SIGKILL));
    ASSERT_TRUE(walker.WaitEnded(10000));
    // A walk puts channel 3 back before it ends: with its host gone, another
    // channel shown means a walk was under way. Killed at a random instant the
    // host may have been between two walks, with nothing left to put back.
    const int left = Channel();
    if (c.shown != 0 || left != 3) {
      // The server has seen the walk end with its host.
      EXPECT_TRUE(WaitFor([&] { return Count(ServerLog(), ended) > endedBefore; }, 20000))
          << "the server did not see the walk end (the body showed channel " << left << ")";
    }
    EXPECT_TRUE(WaitFor([&] { return Channel() == 3; }, 10000)) << "left on channel " << Channel();
  }
}

// A host stopped (a debugger's breakpoint, Ctrl-Z) in its walk over the
// channels yields to what is chosen meanwhile: this host, which keeps the body
// on channel 3, selects channel 2 while the stopped walk shows channel 4; a
// third host's walk then ends on channel 2, the channel it found, and when the
// stopped host is killed the body stays on channel 2. (The server selected the
// stopped walk's channel 3 again over the choice, and told the third walk to
// end on it.)
TEST_F(EpiLedOpens, AStoppedHostsWalkYieldsToTheChannelChosenSince) {
  uint64_t accessories = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody(&accessories));
  ASSERT_TRUE(accessories & kEpiLedMounted);
  const std::string lib = BinDir() + "/libKa7_Mic_Driver.so";
  const std::string ended = "ended with its host.";
  const std::string putBack = "selected again.";
  ASSERT_NO_FATAL_FAILURE(Select(3));
  auto& walker = Start(BinDir() + "/server_chain_host", {"walk", lib, "yielder"});
  ASSERT_TRUE(Signalled("yielder"));
  bool caught = false;
  for (int tries = 0; tries < 20 && !caught; ++tries) {
    ASSERT_TRUE(WaitFor([&] { return Channel() == 4; }, 30000)) << "the walk never showed 4";
    ASSERT_NO_FATAL_FAILURE(Stop(walker));
    caught = Channel() == 4;
    if (!caught) {
      ASSERT_TRUE(walker.Signal(SIGCONT));
    }
  }
  ASSERT_TRUE(caught) << "never stopped while channel 4 showed";

  // The choice: every host reads it.
  ASSERT_NO_FATAL_FAILURE(Select(2));
  // Another host's walk (a step of channel 1) found channel 2 and ends on it.
  auto& stepper = Start(BinDir() + "/server_chain_host", {"step", lib, "1", "4", "1"});
  ASSERT_TRUE(stepper.WaitEnded(60000));
  ASSERT_EQ(ExitCode(stepper), 0);
  EXPECT_EQ(Channel(), 2) << "the walk after the choice did not end on the channel it found";
  EXPECT_TRUE(ProcessStopped(walker.pid())) << "stopped all along";

  const std::string before = ServerLog();
  const size_t endedBefore = Count(before, ended), putBackBefore = Count(before, putBack);
  ASSERT_TRUE(walker.Signal(SIGKILL));
  ASSERT_TRUE(walker.WaitEnded(10000));
  ASSERT_TRUE(WaitFor([&] { return Count(ServerLog(), ended) > endedBefore; }, 20000))
      << "the server did not see the walk end";
  // Whatever the server selects as the walk ends with its host is on a page once it has said so.
  WaitFor([&] { return Count(ServerLog(), putBack) > putBackBefore; }, 10000);
  EXPECT_EQ(Channel(), 2) << "the stopped walk's channel was put back over the choice";
}

// A host walks the channels from channel 3 and is stopped while the body shows
// channel 2; this host selects channel 2, the channel the body already shows,
// so no frame goes, and it is a choice all the same. The stopped host is then
// killed, or terminated and continued, with no other walk after it: the body stays on the
// channel chosen. (The server heard nothing of the choice and selected the
// stopped walk's channel 3 again.)
TEST_F(EpiLedOpens, AChoiceOfTheChannelAStoppedWalkShowsOutlastsTheWalk) {
  uint64_t accessories = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody(&accessories));
  ASSERT_TRUE(accessories & kEpiLedMounted);
  const std::string lib = BinDir() + "/libKa7_Mic_Driver.so";
  const std::string ended = "ended with its host.";
  const std::string putBack = "selected again.";
  const struct {
    const char* what;
    int signal;
  } ends[] = {{"killed", SIGKILL}, {"terminated while stopped, then continued", SIGTERM}};
  for (const auto& e : ends) {
    SCOPED_TRACE(e.what);
    ASSERT_NO_FATAL_FAILURE(Select(3));
    const std::string ready = std::string("chosen_") + std::to_string(e.signal);
    auto& walker = Start(BinDir() + "/server_chain_host", {"walk", lib, ready});
    ASSERT_TRUE(Signalled(ready));
    bool caught = false;
    for (int tries = 0; tries < 20 && !caught; ++tries) {
      ASSERT_TRUE(WaitFor([&] { return Channel() == 2; }, 30000)) << "the walk never showed 2";
      ASSERT_NO_FATAL_FAILURE(Stop(walker));
      caught = Channel() == 2;
      if (!caught) {
        ASSERT_TRUE(walker.Signal(SIGCONT));
      }
    }
    ASSERT_TRUE(caught) << "never stopped while channel 2 showed";

    // The choice of the channel shown: answered 0, and every host reads it.
    ASSERT_NO_FATAL_FAILURE(Select(2));
    EXPECT_TRUE(ProcessStopped(walker.pid())) << "stopped all along";

    const std::string before = ServerLog();
    const size_t endedBefore = Count(before, ended), putBackBefore = Count(before, putBack);
    ASSERT_TRUE(walker.Signal(e.signal));
    // The driver's logger takes SIGTERM (to write what it holds, then end):
    // its handler runs once the host goes on, before any step of the walk.
    if (e.signal != SIGKILL) {
      ASSERT_TRUE(walker.Signal(SIGCONT));
    }
    ASSERT_TRUE(walker.WaitEnded(10000)) << "a stopped host ends on " << e.what;
    EXPECT_TRUE(WIFSIGNALED(walker.WaitStatus()) && WTERMSIG(walker.WaitStatus()) == e.signal);
    ASSERT_TRUE(WaitFor([&] { return Count(ServerLog(), ended) > endedBefore; }, 20000))
        << "the server did not see the walk end";
    // Whatever the server selects as the walk ends with its host is on a page once it has said so.
    WaitFor([&] { return Count(ServerLog(), putBack) > putBackBefore; }, 10000);
    EXPECT_EQ(Channel(), 2) << "the stopped walk's channel was put back over the choice";
  }
}
