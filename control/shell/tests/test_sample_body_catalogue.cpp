// One catalogue: every objective the simulated sample body holds (the Ka7-E of
// the simulator's first run, the Ka7-A of the set-up program's "Reset sim
// data", read back from the settings files they write) is held as the
// program's catalogue holds its code, field by field, so that a Send of the
// same code leaves the body as it was and a read of the body shows the
// catalogue's objective. A code that the optics catalogue of the driver and
// the simulator window (ObjectiveNames.txt) also lists is listed alike, since
// the driver writes its own entry of such a code.
#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QTemporaryDir>

#include "MicProtocol.h"
#include "Profile.h"
#include "ObjectiveQueries.h"
#include "PositionPredicates.h"
#include "QmcData.h"
#include "QmcFrame.h"
#include "SimulatedBodyHome.h"
#include "SimulatedBodySetup.h"

// Its own namespace: the tests' sources are compiled in batches.
namespace samplecatalogue {
namespace {

using ka7::sim::CKa7SimData;
namespace img = ka7::sim::img;

// A field of a stored record as the body's query answers it: after the k-th
// comma, leading blanks skipped, trailing blanks and control characters
// dropped; empty when the comma is missing.
QStringList RecordFields(const std::string& text, int count) {
  QStringList fields;
  const QStringList parts = QString::fromLatin1(text.c_str()).split(QLatin1Char(','));
  for (int k = 0; k < count; ++k) {
    QString f = parts.value(k);
    while (f.startsWith(QLatin1Char(' '))) f.remove(0, 1);
    while (!f.isEmpty() && (f.back() == QLatin1Char(' ') || f.back().unicode() < 0x10)) f.chop(1);
    fields << f;
  }
  return fields;
}

// A decimal text times 10^digits, cut toward zero, as exactly as its digits
// say (1.45 gives 1450, which a binary product would not).
qint64 Scaled(const QString& text, int digits) {
  const qsizetype dot = text.indexOf(QLatin1Char('.'));
  const QString whole = dot < 0 ? text : text.left(dot);
  QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
  fraction = fraction.leftJustified(digits, QLatin1Char('0'), true);
  qint64 scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  return whole.toLongLong() * scale + fraction.toLongLong();
}

// The two records of a catalogue objective as the body takes them from a
// Send: the program's set commands, each field cut to its wire width.
bool AsSent(const QmcObjective& o, ObjectiveRecord* record, ObjectiveExtra* extra) {
  uint8_t area[qmc::kArgAreaSize];
  QmcFrame frame;
  const QByteArray first = (QStringLiteral("1100,1,") + BuildObjectiveCommandText(o)).toUtf8();
  if (!QmcFrame::EncodeArgumentArea(first.constData(), area)) return false;
  frame.SetArguments(area);
  if (!frame.GetObjectiveRecord(4, *record)) return false;
  const QByteArray second = (QStringLiteral("1138,1,") + BuildObjectiveCommandText2(o)).toUtf8();
  if (!QmcFrame::EncodeArgumentArea(second.constData(), area)) return false;
  frame.SetArguments(area);
  return frame.GetObjectiveExtra(4, *extra);
}

QString Wire(const char* text) { return QString::fromUtf8(text).trimmed(); }

// One field of a body's objective, what the body holds and what a Send of the
// catalogue's entry of its code leaves there.
struct Field {
  const char* name;
  QString held, sent;
};

// The nineteen fields the body keeps of an objective: its data record
// (`first`, nine fields) and its optics record (`second`, ten fields), with
// the number the focus-holding part reads beside them; magnification and
// aperture in the tenths and thousandths they travel in.
QList<Field> Fields(const std::string& first, const std::string& second, int zlkNumber, const QmcObjective& entry,
                    bool* encoded) {
  ObjectiveRecord r{};
  ObjectiveExtra x{};
  *encoded = AsSent(entry, &r, &x);
  const QStringList a = RecordFields(first, 9);
  const QStringList b = RecordFields(second, 10);
  const auto number = [](qint64 v) { return QString::number(v); };
  return {
      {"order number", a[0], Wire(r.sPartCode)},
      {"magnification (tenths)", number(Scaled(a[1], 1)), number(r.uiMagnification10)},
      {"numerical aperture (thousandths)", number(Scaled(a[2], 3)), number(r.uiNA1000)},
      {"ZLK status", a[3], number(r.uiZlkStatus)},
      {"ZLK number of the focus-holding part", number(zlkNumber), number(r.uiZlkStatus)},
      {"series", a[4], Wire(r.sSeries)},
      {"working distance", a[5], Wire(r.sWD)},
      {"lens feature", a[6], Wire(r.sType)},
      {"immersion", a[7], Wire(r.sImmersion)},
      {"closing number", a[8], number(r.uiKind)},
      {"correction collar", b[0], number(x.bCollar)},
      {"observation mask", b[1], number(x.uiFlags)},
      {"phase ring", b[2], Wire(x.sPhaseRing)},
      {"external phase ring", b[3], Wire(x.sExPhase)},
      {"DIC module", b[4], Wire(x.sDICType)},
      {"DIC slider", b[5], Wire(x.sDICPrism)},
      {"DIC module HR", b[6], Wire(x.sDICType2)},
      {"DIC slider HR", b[7], Wire(x.sDICPrism2)},
      {"dark-field module", b[8], number(x.bClass)},
      {"Vrex module", b[9], Wire(x.sVrex)},
  };
}

// The program's catalogue as it ships, read as the program reads it.
QmcMetaData ShippedCatalogue() {
  QTemporaryDir dir;
  MicProtocol protocol;
  const QString path = dir.filePath(QStringLiteral("MicData.ini"));
  EXPECT_TRUE(QFile::copy(QStringLiteral(":/Microscope/MicData.ini"), path));
  protocol.ReadMicDataIni(path);
  return protocol.sMetaData;
}

const QmcObjective* CatalogueEntry(const QmcMetaData& meta, const QString& code) {
  for (const QmcObjective& o : meta.sCatalogue.sObjectives)
    if (!code.isEmpty() && o.sPartCode == code) return &o;
  return nullptr;
}

struct SampleCase {
  const char* name;
  int controllerType;
  bool storedByTheEarlierBuild = false;
};

// The optics keys of a body stored by the earlier build, written over the
// settings file (which the load reads over the image).
::testing::AssertionResult StoreTheEarlierBuildsOptics(const std::string& iniPath) {
  namespace platform = ka7::platform;
  const std::string fixture = KA7_SOURCE_DIR "/control/shell/tests/fixtures/earlier_build/Ka7Simulator-optics.ini";
  int keys = 0;
  for (const std::string& section : platform::GetProfileSectionNames(fixture))
    for (const std::string& key : platform::GetProfileKeys(fixture, section)) {
      const std::string value = platform::GetProfileString(fixture, section, key, "");
      if (!platform::WriteProfileString(iniPath, section, key, "\"" + value + "\""))
        return ::testing::AssertionFailure() << "not written: " << key;
      ++keys;
    }
  if (keys != 16) return ::testing::AssertionFailure() << keys << " keys in the fixture";
  // The earlier build wrote no file version: without it the load brings the
  // records up to this build's.
  if (!platform::GetProfileString(iniPath, "---SYSTEM---", "SettingsFileVersion", "").empty() &&
      !platform::DeleteProfileKey(iniPath, "---SYSTEM---", "SettingsFileVersion"))
    return ::testing::AssertionFailure() << "the file version not removed";
  return ::testing::AssertionSuccess();
}
void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.name; }

class SampleBodyCatalogue : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleBodyCatalogue, EveryObjectiveIsHeldAsTheCatalogueHoldsItsCode) {
  const QmcMetaData meta = ShippedCatalogue();
  ASSERT_GT(meta.sCatalogue.sObjectives.size(), 1);
  SavedEnvironment environment;
  QTemporaryDir home;
  const ServersOfTheHomeEnd serversEnd(environment);
  ASSERT_TRUE(PrepareSimulatedBodyHome(home, "k7cat"));
  ASSERT_TRUE(WriteSampleBodySettings(GetParam().controllerType));
  // The body as the simulator starts it from those files.
  CKa7SimData body;
  body.SetDefaults();
  body.ControllerType = GetParam().controllerType;
  if (GetParam().storedByTheEarlierBuild) {
    ASSERT_TRUE(StoreTheEarlierBuildsOptics(body.IniPath()));
    ASSERT_EQ(ka7::platform::GetProfileString(body.IniPath(), "---OPTICAL_NAMES---", "ObjectiveNames_002", ""),
              "PFL11000,10,0.3,2,PlanFluor,16.0,FL,Dry,1")
        << "the stored file holds the earlier records";
  }
  body.LoadSettings();

  int held = 0;
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    const std::string first = body.ImgText(img::ObjectiveNames + img::NameSlot * (n - 1), img::NameSlot);
    const std::string second = body.ImgText(img::ObjectiveNames2 + img::NameSlot * (n - 1), img::NameSlot);
    const QString code = RecordFields(first, 1).value(0);
    if (code.isEmpty()) continue;
    ++held;
    const QmcObjective* entry = CatalogueEntry(meta, code);
    ASSERT_NE(entry, nullptr) << code.toStdString() << " is not in the catalogue";
    bool encoded = false;
    const QList<Field> fields = Fields(first, second, body.Img(img::ObjectiveExtraValue + 4 * (n - 1)), *entry, &encoded);
    ASSERT_TRUE(encoded) << code.toStdString() << ": the catalogue's entry does not make its set commands";
    for (const Field& f : fields)
      EXPECT_EQ(f.held.toStdString(), f.sent.toStdString())
          << code.toStdString() << ", " << f.name << ": the body holds \"" << f.held.toStdString()
          << "\", a Send of the catalogue's entry leaves \"" << f.sent.toStdString() << "\"";
  }
  EXPECT_EQ(held, 6) << "objectives the sample body holds";
}

INSTANTIATE_TEST_SUITE_P(Bodies, SampleBodyCatalogue,
                         ::testing::Values(SampleCase{"Ka7E_FirstRun", ka7::sim::kBodyE},
                                           SampleCase{"Ka7A_SetupReset", ka7::sim::kBodyA},
                                           SampleCase{"Ka7E_StoredByTheEarlierBuild", ka7::sim::kBodyE, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The driver writes the entry of its own optics catalogue for a code it
// lists there, whatever the program sent: a code both catalogues list must be
// listed alike (columns as the driver reads them, the flags in hexadecimal).
TEST(DriversOpticsCatalogue, ACodeTheProgramsCatalogueAlsoListsIsListedAlike) {
  const QmcMetaData meta = ShippedCatalogue();
  QFile file(QStringLiteral(KA7_SOURCE_DIR "/server/data/Ka7/ObjectiveNames.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  bool header = true;
  int lines = 0;
  while (!file.atEnd()) {
    const QStringList c = QString::fromLatin1(file.readLine()).trimmed().split(QLatin1Char(','));
    const QString code = c.value(0).trimmed();
    if (code.isEmpty()) continue;
    if (header) {
      header = false;
      continue;
    }
    ++lines;
    const QmcObjective* entry = CatalogueEntry(meta, code);
    if (!entry) continue;
    ObjectiveRecord r{};
    ObjectiveExtra x{};
    ASSERT_TRUE(AsSent(*entry, &r, &x)) << code.toStdString();
    auto col = [&](int k) { return c.value(k).trimmed(); };
    const QList<Field> fields = {
        {"magnification (tenths)", QString::number(Scaled(col(6), 1)), QString::number(r.uiMagnification10)},
        {"numerical aperture (thousandths)", QString::number(Scaled(col(7), 3)), QString::number(r.uiNA1000)},
        {"ZLK status", col(9), QString::number(r.uiZlkStatus)},
        {"lens feature", col(3), Wire(r.sType)},
        {"immersion", col(2), Wire(r.sImmersion)},
        {"observation mask", QString::number(col(11).toUInt(nullptr, 16)), QString::number(x.uiFlags)},
        {"external phase ring", col(13), Wire(x.sExPhase)},
        {"dark-field module", col(18), QString::number(x.bClass)},
    };
    for (const Field& f : fields)
      EXPECT_EQ(f.held.toStdString(), f.sent.toStdString()) << code.toStdString() << ", " << f.name;
  }
  EXPECT_GT(lines, 0) << "objectives in the driver's optics catalogue";
}


// An objective for external phase contrast names its ring ("40x"), and the
// program pairs it with the tube base turret's position whose name holds that
// text: every ring an objective of the catalogue names is a ring the catalogue
// offers, and on the sample body the 10x and 40x objectives find theirs.
class ExternalPhasePairs : public ::testing::Test {
 protected:
  void SetUp() override {
    savedMeta_ = g_sMetaData;
    savedData_ = g_sData;
    InitQmcMetaData(g_sMetaData);
    g_sMetaData.uiMetaDataUsageMask = ~uint64_t(0);
  }
  void TearDown() override {
    g_sMetaData = savedMeta_;
    g_sData = savedData_;
  }
  // The predicate's answer with `objective` in the path and the turret at a
  // position named `ring`.
  static bool Pairs(const QmcObjective& objective, const QString& ring) {
    g_sMetaData.sObjective[0] = objective;
    g_sMetaData.sPositionName[kNameExPhase][1].sName = ring;
    g_sData.iNosepiece = 1;
    g_sData.iTubeBaseTurret = 2;
    QString wanted;
    return IsExphMatchingObjective(wanted) && wanted == objective.sExPhase;
  }

 private:
  QmcMetaData savedMeta_;
  QmcData savedData_;
};

TEST_F(ExternalPhasePairs, EveryRingAnObjectiveOfTheCatalogueNamesIsARingTheCatalogueOffers) {
  const QmcMetaData meta = ShippedCatalogue();
  QStringList rings;
  for (const QmcPositionName& n : meta.sCatalogue.sNames[QmcCatalogue::kExPhaseRings]) rings << n.sName;
  ASSERT_FALSE(rings.isEmpty());
  int named = 0;
  for (const QmcObjective& o : meta.sCatalogue.sObjectives) {
    if (o.sExPhase.trimmed().isEmpty()) continue;
    ++named;
    const bool found = std::any_of(rings.cbegin(), rings.cend(), [&](const QString& r) { return Pairs(o, r); });
    EXPECT_TRUE(found) << o.sPartCode.toStdString() << " names the ring \"" << o.sExPhase.toStdString()
                       << "\", which no ring of the catalogue is named for";
  }
  EXPECT_GT(named, 0) << "objectives of the catalogue that name an external phase ring";
}

class ExternalPhasePairsOnBodies : public ExternalPhasePairs, public ::testing::WithParamInterface<bool> {};

// The sample body as this build stores it, and as the earlier build did (the
// rings named "ExPh10", "ExPh40", "ExPh100", the objectives without a ring).
TEST_P(ExternalPhasePairsOnBodies, TheSampleBodysObjectivesFindTheRingsOfTheirMagnification) {
  const QmcMetaData meta = ShippedCatalogue();
  SavedEnvironment environment;
  QTemporaryDir home;
  const ServersOfTheHomeEnd serversEnd(environment);
  ASSERT_TRUE(PrepareSimulatedBodyHome(home, "k7exph"));
  ASSERT_TRUE(WriteSampleBodySettings(ka7::sim::kBodyE));
  CKa7SimData body;
  body.SetDefaults();
  body.ControllerType = ka7::sim::kBodyE;
  if (GetParam()) {
    ASSERT_TRUE(StoreTheEarlierBuildsOptics(body.IniPath()));
  }
  body.LoadSettings();
  if (GetParam()) {
    ASSERT_EQ(RecordFields(body.ImgText(img::ExternalPH_Ring + img::NameSlot, img::NameSlot), 1).value(0),
              QStringLiteral("ExPh10\\e"));
  }
  auto ringAt = [&](int position) {
    // Without the end mark "\\e" of the stored text, as the body answers it.
    QString name =
        RecordFields(body.ImgText(img::ExternalPH_Ring + img::NameSlot * (position - 1), img::NameSlot), 1).value(0);
    if (name.endsWith(QLatin1String("\\e"))) name.chop(2);
    return name;
  };
  struct Expected {
    const char* code;
    int nosepiece, ringPosition;
  };
  for (const Expected& e : {Expected{"PFL11000", 2, 2}, Expected{"PFL14000", 4, 3}}) {
    SCOPED_TRACE(e.code);
    const QmcObjective* entry = CatalogueEntry(meta, QString::fromLatin1(e.code));
    ASSERT_NE(entry, nullptr);
    // The ring the body holds for the objective at its position.
    const int slot = img::NameSlot * (e.nosepiece - 1);
    ASSERT_EQ(RecordFields(body.ImgText(img::ObjectiveNames + slot, img::NameSlot), 1).value(0), e.code);
    QmcObjective held = *entry;
    held.sExPhase = RecordFields(body.ImgText(img::ObjectiveNames2 + slot, img::NameSlot), 4).value(3);
    EXPECT_EQ(held.sExPhase, entry->sExPhase) << "the body holds the catalogue's ring";
    const QmcObjective* o = &held;
    EXPECT_TRUE(Pairs(*o, ringAt(e.ringPosition))) << "ring \"" << ringAt(e.ringPosition).toStdString() << "\"";
    // The open position and the other rings are not its ring.
    for (int p = 1; p <= 4; ++p) {
      if (p != e.ringPosition) {
        EXPECT_FALSE(Pairs(*o, ringAt(p))) << "ring \"" << ringAt(p).toStdString() << "\"";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stored, ExternalPhasePairsOnBodies, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "ByTheEarlierBuild" : "ByThisBuild");
});

}  // namespace
}  // namespace samplecatalogue
