// Our shipped scenario file: well-formed, read whole, one guide per method
// with the blocks the guide screens expect, every text id with an English
// text, every hint a frame asks for present, and every frame's rule known to
// the engine and evaluable on each body model.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "CAutoDomParser.h"
#include "AccessoryTable.h"
#include "CAutoMode.h"
#include "FakeBody.h"
#include "NeedsTools.h"
#include "ScenarioModel.h"

namespace {

const QString kScenario = QStringLiteral(KA7_RESOURCES_DIR "/AssistGuide/XML/WizardMode.xml");
const QString kEnglish = QStringLiteral(KA7_RESOURCES_DIR "/Language/English.lang");

ScenarioModel Shipped() {
  ScenarioModel model;
  QFile file(kScenario);
  EXPECT_TRUE(CAutoDomParser::ReadXML(model, file));
  return model;
}

QSet<QString> EnglishKeys() {
  QSet<QString> keys;
  QFile f(kEnglish);
  if (!f.open(QIODevice::ReadOnly)) return keys;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq > 0 && !line.startsWith(QLatin1Char(';'))) keys.insert(line.left(eq));
  }
  return keys;
}

template <typename F>
void ForEachFrame(const ScenarioModel& m, F f) {
  for (const ScenarioRoot& root : m.Scenarios)
    for (const WizardGroup& g : root.Groups)
      for (const WizardFrame& fr : g.Frames) f(fr);
  for (const WizardGroup& g : m.SubRoutes)
    for (const WizardFrame& fr : g.Frames) f(fr);
  for (const WizardGroup& g : m.HintRoutes)
    for (const WizardFrame& fr : g.Frames) f(fr);
}

TEST(ShippedGuides, WellFormed) {
  const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
  if (xmllint.isEmpty()) KA7_SKIP_FOR_WANT_OF(true, "no xmllint (libxml2-utils) to check the file");
  EXPECT_EQ(QProcess::execute(xmllint, {QStringLiteral("--noout"), kScenario}), 0);
}

// A page that asks a hand to move a slider or a lens shows the hand at the
// unit and, from its stand area, the unit's badge, in every guide alike.
TEST(ShippedGuides, EachPageForAUnitMovedByHandShowsTheHandAndTheStand) {
  const ScenarioModel m = Shipped();
  const int handRules[] = {1034, 1035, 1038, 1059, 1078};
  int pages = 0;
  for (int slot = 0; slot < m.ObservationNames.size(); ++slot) {
    const ScenarioRoot& root = m.Scenarios[slot];
    for (int g = 0; g < root.Groups.size(); ++g)
      for (int f = 0; f < root.Groups[g].Frames.size(); ++f) {
        const WizardFrame& frame = root.Groups[g].Frames[f];
        if (std::find(std::begin(handRules), std::end(handRules), frame.HW_Rule1) == std::end(handRules)) continue;
        ++pages;
        const std::string where = m.ObservationNames[slot].Key.toStdString() + " group " + std::to_string(g + 1) +
                                  " frame " + std::to_string(f + 1) + " (" + frame.Message.toStdString() + ")";
        EXPECT_TRUE(frame.Image.startsWith(QLatin1String("Hand_"))) << where;
        EXPECT_NE(frame.AccessoryArea, 0) << where;
      }
  }
  EXPECT_GE(pages, 20);
}

TEST(ShippedGuides, OneGuidePerMethodWithItsBlocks) {
  const ScenarioModel m = Shipped();
  const struct { int slot; const char* key; int blocks; } methods[] = {
      {0, "BrightField", 4}, {1, "PH", 5}, {2, "DIC", 5}, {3, "FL", 4}, {4, "Vrex", 5}, {5, "IMSI", 5},
      {6, "Partial_BF_KohlerIllumination", 2}, {7, "Partial_Ph_RingAdj", 2},
      {8, "Partial_DIC_OrientationAdj", 2}, {9, "Partial_Vrex_VrexAdj", 2},
  };
  ASSERT_EQ(m.ObservationNames.size(), 10);
  ASSERT_EQ(m.Scenarios.size(), ScenarioModel::kSlots);
  for (const auto& method : methods) {
    const ObservationNameEntry& e = m.ObservationNames[method.slot];
    EXPECT_EQ(e.Key, method.key);
    EXPECT_EQ(e.enumValue, method.slot);
    EXPECT_EQ(e.FixedItem, 1);
    const ScenarioRoot& root = m.Scenarios[method.slot];
    EXPECT_EQ(root.BlockLangIds.size(), method.blocks) << method.key;
    ASSERT_EQ(root.Groups.size(), method.blocks) << method.key;
    // A guide starts with its condition settings and ends on an end frame.
    EXPECT_EQ(root.Groups.first().Frames.first().ObservationStart, 1) << method.key;
    EXPECT_EQ(root.Groups.last().Frames.last().End, 1) << method.key;
    EXPECT_EQ(root.Groups.last().Frames.last().ObservationEnd, 1) << method.key;
    for (const WizardGroup& g : root.Groups) EXPECT_FALSE(g.Frames.isEmpty()) << method.key;
  }
  EXPECT_EQ(m.FirstUserObservation, -1);
}

TEST(ShippedGuides, EveryTextIdHasAnEnglishText) {
  const ScenarioModel m = Shipped();
  const QSet<QString> english = EnglishKeys();
  ASSERT_FALSE(english.isEmpty());
  QStringList missing;
  auto need = [&](const QString& id) {
    if (!id.isEmpty() && !english.contains(id)) missing << id;
  };
  for (const ObservationNameEntry& e : m.ObservationNames) need(e.LangID);
  need(m.ObservationTitle);
  for (const ScenarioRoot& root : m.Scenarios)
    for (const QString& id : root.BlockLangIds) need(id);
  ForEachFrame(m, [&](const WizardFrame& f) {
    need(f.Message);
    need(f.Title);
    need(f.ErrorMessage);
    EXPECT_FALSE(f.Message.isEmpty());
  });
  for (const auto* list : {&m.ButtonStrings, &m.ExButtonStrings})
    for (const ButtonStringType& t : *list)
      for (const QString& id : t.Strings) need(id);
  for (const CustomAccessory& a : m.CustomAccessoryRules) {
    need(a.LangNameID);
    for (const AccessoryRule& r : a.Rules) need(r.LangTitleID);
  }
  EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char(' ')).toStdString();
}

TEST(ShippedGuides, HintsAndLabelsTheScreensNeedArePresent) {
  const ScenarioModel m = Shipped();
  QSet<QString> hints;
  for (const WizardGroup& g : m.HintRoutes) hints.insert(g.Name);
  ForEachFrame(m, [&](const WizardFrame& f) {
    if (f.Hint != 0) {
      EXPECT_TRUE(hints.contains(QStringLiteral("Hint%1").arg(f.Hint))) << f.Hint;
    }
  });
  for (const char* type : {"Type26", "Type27", "Type28", "Type30", "Type33"})
    EXPECT_GT(m.GetBtnTypeStringCount(QString::fromLatin1(type)), 0) << type;
  EXPECT_EQ(m.GetBtnTypeString(QStringLiteral("Type27"), 1), "XBT0029");  // "Start"
  EXPECT_EQ(m.GetBtnTypeIconCount(QStringLiteral("Type26")), 2);
  EXPECT_EQ(m.GetBtnTypeStringCount(QStringLiteral("Type33")), 6);
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(m.GetButtonString(QStringLiteral("Type%1").arg(i), 0).isEmpty());
  EXPECT_EQ(m.CustomAccessoryRules.size(), 6);
}

// The fluorescence guide asks for the dye first: the light source and the
// filter cube are chosen to match it.
TEST(ShippedGuides, FluorescenceAsksForTheDyeBeforeWhatMustMatchIt) {
  const ScenarioModel m = Shipped();
  const QList<WizardFrame>& frames = m.Scenarios[3].Groups.first().Frames;
  auto place = [&](int rule) {
    for (int i = 0; i < frames.size(); ++i)
      if (frames[i].HW_Rule1 == rule) return i;
    return -1;
  };
  const int dye = place(1049), light = place(1048), cube = place(1050);
  ASSERT_GE(dye, 0);
  EXPECT_LT(dye, light) << "the light source that excites the dye";
  EXPECT_LT(dye, cube) << "the filter cube that matches the dye";
}

// The excitation light reaches the specimen before the epi field diaphragm
// is closed and centred (without it there is no image to centre): the chosen
// LED lit, then the epi shutter opened, each with its automatic operation.
// Nothing after them turns them off, and the last page judges them again
// (neither is left out of the search for an unfinished page).
TEST(ShippedGuides, FluorescenceBringsTheLightBeforeTheEpiFieldDiaphragmAndKeepsIt) {
  const ScenarioModel m = Shipped();
  const ScenarioRoot& fl = m.Scenarios[3];
  QList<WizardFrame> frames;
  for (const WizardGroup& g : fl.Groups) frames += g.Frames;
  auto place = [&](auto is) {
    for (int i = 0; i < frames.size(); ++i)
      if (is(frames[i])) return i;
    return -1;
  };
  const int led = place([](const WizardFrame& f) { return f.HW_Rule1 == kRuleEpiLedLit; });
  const int shutter = place([](const WizardFrame& f) { return f.HW_Rule1 == kRuleEpiShutter; });
  const int field = place([](const WizardFrame& f) { return f.Message == QLatin1String("XGM0046"); });
  ASSERT_GE(led, 0);
  ASSERT_GE(shutter, 0);
  ASSERT_GE(field, 0) << "\"Close the epi field diaphragm and centre its image...\"";
  EXPECT_LT(led, shutter);
  EXPECT_LT(shutter, field);
  EXPECT_EQ(frames[led].AfterSeq, kRuleEpiLedLit);
  EXPECT_EQ(frames[led].H_ID, 161) << "only for an LED illuminator";
  EXPECT_EQ(frames[shutter].AfterSeq, kRuleEpiShutter);
  EXPECT_EQ(frames[shutter].Status, 1);
  for (int i : {led, shutter}) {
    EXPECT_EQ(frames[i].FrameSkip, 0) << frames[i].Message.toStdString();
    EXPECT_EQ(frames[i].OneTime, 0) << frames[i].Message.toStdString();
    EXPECT_EQ(frames[i].End, 0) << frames[i].Message.toStdString();
  }
  for (int i = shutter + 1; i < frames.size(); ++i) {
    EXPECT_NE(frames[i].HW_Rule1, kRuleEpiLedLit) << i;
    EXPECT_NE(frames[i].HW_Rule1, kRuleEpiShutter) << i;
  }
  EXPECT_EQ(frames.last().Message, QStringLiteral("XGM0051"));  // "Fluorescence observation is ready."
}

// A lamp switched on may stand at 0 %: every page that turns the
// transmitted-light lamp on is followed by the one that asks for its light.
TEST(ShippedGuides, TheLampTurnedOnThenGivesLight) {
  const ScenarioModel m = Shipped();
  int lampPages = 0;
  for (int s = 0; s < m.Scenarios.size(); ++s)
    for (int g = 0; g < m.Scenarios[s].Groups.size(); ++g) {
      const QList<WizardFrame>& frames = m.Scenarios[s].Groups[g].Frames;
      for (int f = 0; f < frames.size(); ++f) {
        if (frames[f].HW_Rule1 != 1033 || frames[f].Status != 1) continue;
        ++lampPages;
        ASSERT_LT(f + 1, frames.size()) << "guide " << s << " group " << g + 1;
        EXPECT_EQ(frames[f + 1].HW_Rule1, kRuleDiaLampLit) << "guide " << s << " group " << g + 1;
        EXPECT_EQ(frames[f + 1].AfterSeq, kRuleDiaLampLit) << "guide " << s << " group " << g + 1;
      }
    }
  EXPECT_GT(lampPages, 0);
}

TEST(ShippedGuides, EveryRuleIsKnownAndEvaluatesOnEachBody) {
  const ScenarioModel m = Shipped();
  static const QSet<int> kKnown = {0,    1002, 1006, 1007, 1008, 1009, 1016, 1020, 1021, 1022, 1023, 1025, 1026,
                                   1033, 1034, 1035, 1038, 1039, 1040, 1041, 1043, 1044, 1047, 1048, 1049, 1050,
                                   1052, 1059, 1060, 1062, 1064, 1065, 1066, 1067, 1068, 1072, 1073, 1075, 1077,
                                   1079, 1080, 1081, 1083, 1001, 1091, 1092, 1093, 1094, 1095, 1096, 1097, 1098,
                                   1036, 1037, 1070, kRuleWorkWithBertrandLens, kRuleSideBarriersOpen, kRuleEpiLightOff};
  for (int body : {0, 1, 2}) {
    FakeBody fake;
    fake.body = body;
    fake.modes[ACC_NOSEPIECE] = body == 2 ? 2 : 1;
    fake.modes[ACC_CONDENSER] = body == 2 ? 2 : 0;
    CAutoMode engine;
    engine.SetEquipment(&fake);
    QmcMetaData meta;
    meta.sObjective[1].dMagnification = 10;
    engine.TakeEquipmentSnapshot(0x7, meta, QmcData());
    ForEachFrame(m, [&](const WizardFrame& f) {
      EXPECT_TRUE(kKnown.contains(f.HW_Rule1)) << f.HW_Rule1;
      EXPECT_TRUE(CAutoMode::IsKnownRule(f.HW_Rule1)) << f.HW_Rule1;
      EXPECT_TRUE(CAutoMode::IsKnownAutoOperation(f.AfterSeq)) << f.AfterSeq;
      EXPECT_TRUE(f.AfterSeq == 0 || f.AfterSeq == f.HW_Rule1) << f.AfterSeq;
      uint8_t mismatch = 0;
      int control = -1;
      engine.EvalHwRule(f, 0, mismatch, control);
      engine.EvalHwRule(f, 1, mismatch, control);
      engine.CheckAccessoryByHid(f, 0);
    });
  }
}

// A unit the check of a guide's method marks, set wrong on a body, and
// set right (the bit is the one the check marks, the unit's usage bit).
struct CheckedUnit {
  const char* what;
  int families;  // the guides that ask for it (kBright ... below)
  std::function<void(FakeBody&, QmcMetaData&, QmcData&)> wrong;
  std::function<void(QmcData&)> right;
  int bit;
  bool byHand;
};

// The guides by the method their check judges them as.
constexpr int kBright = 1, kPhase = 2, kDicLike = 4, kVrex = 8, kFluorescence = 16;
int FamilyOfSlot(int slot) {
  switch (slot) {
    case 0: case 6: return kBright;
    case 1: case 7: return kPhase;
    case 2: case 5: case 8: return kDicLike;
    case 4: case 9: return kVrex;
    default: return kFluorescence;
  }
}

void TwoTurrets(FakeBody& b, QmcMetaData& m) {
  b.modes[ACC_TURRET1] = b.modes[ACC_TURRET2] = 1;
  m.iControlMode[kCtlTurretPlacement] = 1;  // turret 1 on the upper tier
  const char* one[] = {"DAPI-S", "GFP-S", "OPEN"};
  const char* two[] = {"CFP-S", "Empty", "YFP-S"};
  for (int i = 0; i < 3; ++i) {
    m.sPositionName[kNameTurret1][i].sName = QString::fromLatin1(one[i]);
    m.sPositionName[kNameTurret2][i].sName = QString::fromLatin1(two[i]);
  }
}

void BarrierNames(QmcMetaData& m, int list, std::initializer_list<const char*> names) {
  int i = 0;
  for (const char* n : names) m.sPositionName[list][i++].sName = QString::fromLatin1(n);
}

// The usage bits the check marks for the units these guides drive.
int32_t QmcData::*FieldOfBit(int bit) {
  switch (bit) {
    case 4: return &QmcData::iTurret1Pos;
    case 5: return &QmcData::iTurret1Shutter;
    case 6: return &QmcData::iTurret2Pos;
    case 7: return &QmcData::iTurret2Shutter;
    case 24: return &QmcData::iBarrier1;
    case 25: return &QmcData::iBarrier2;
    case 26: return &QmcData::iDIALampSwitch;
    default: return nullptr;
  }
}

// Each shipped guide asks for every unit the check of its method marks
// (Köhler as bright field, the ring adjustment as phase contrast, the DIC
// orientation and IMSI as DIC, the Vrex adjustment as Vrex): on a body with
// that unit wrong a page applies and does not hold, the last page that asks
// for it is judged again up to the last page, it holds once the unit is
// right, and, where the unit is motorized, its Auto sets it right.
TEST(ShippedGuides, EachGuideAsksForWhatTheCheckOfItsMethodAsks) {
  constexpr int kTransmitted = kBright | kPhase | kVrex, kAll = kTransmitted | kDicLike | kFluorescence;
  const CheckedUnit units[] = {
      {"the upper turret at a cube", kTransmitted | kDicLike,
       [](FakeBody& b, QmcMetaData& m, QmcData& d) { TwoTurrets(b, m); d.iTurret1Pos = 1; d.iTurret2Pos = 2; },
       [](QmcData& d) { d.iTurret1Pos = 3; }, 4, false},
      {"the lower turret at a cube", kTransmitted | kDicLike,
       [](FakeBody& b, QmcMetaData& m, QmcData& d) { TwoTurrets(b, m); d.iTurret1Pos = 3; d.iTurret2Pos = 1; },
       [](QmcData& d) { d.iTurret2Pos = 2; }, 6, false},
      {"the lower turret at a cube, turret 2 above", kTransmitted | kDicLike,
       [](FakeBody& b, QmcMetaData& m, QmcData& d) { TwoTurrets(b, m); m.iControlMode[kCtlTurretPlacement] = 2; d.iTurret1Pos = 1; d.iTurret2Pos = 2; },
       [](QmcData& d) { d.iTurret1Pos = 3; }, 4, false},
      {"the only turret at a cube", kTransmitted | kDicLike,
       [](FakeBody& b, QmcMetaData& m, QmcData& d) { TwoTurrets(b, m); b.modes.erase(ACC_TURRET1); d.iTurret2Pos = 3; },
       [](QmcData& d) { d.iTurret2Pos = 2; }, 6, false},
      {"the upper turret's shutter open", kTransmitted | kDicLike,
       [](FakeBody& b, QmcMetaData& m, QmcData& d) {
         TwoTurrets(b, m);
         b.modes[ACC_TURRET_SHUTTER1] = b.modes[ACC_TURRET_SHUTTER2] = 1;
         d.iTurret1Pos = 3; d.iTurret2Pos = 2; d.iTurret1Shutter = 1;
       },
       [](QmcData& d) { d.iTurret1Shutter = 0; }, 5, false},
      {"the lower turret's shutter open", kTransmitted | kDicLike,
       [](FakeBody& b, QmcMetaData& m, QmcData& d) {
         TwoTurrets(b, m);
         b.modes[ACC_TURRET_SHUTTER1] = b.modes[ACC_TURRET_SHUTTER2] = 1;
         d.iTurret1Pos = 3; d.iTurret2Pos = 2; d.iTurret2Shutter = 1;
       },
       [](QmcData& d) { d.iTurret2Shutter = 0; }, 7, false},
      {"the only turret shutter open", kTransmitted | kDicLike,
       [](FakeBody& b, QmcMetaData& m, QmcData& d) {
         TwoTurrets(b, m);
         b.modes.erase(ACC_TURRET1);
         b.modes[ACC_TURRET_SHUTTER2] = 1;
         d.iTurret2Pos = 2; d.iTurret2Shutter = 1;
       },
       [](QmcData& d) { d.iTurret2Shutter = 0; }, 7, false},
      {"the shutter of the tier not chosen open", kFluorescence,
       [](FakeBody& b, QmcMetaData& m, QmcData& d) {
         TwoTurrets(b, m);
         b.modes[ACC_TURRET_SHUTTER1] = b.modes[ACC_TURRET_SHUTTER2] = 1;
         d.iTurret1Pos = 2; d.iTurret2Pos = 2; d.iTurret1Shutter = 1; d.iTurret2Shutter = 1;
       },
       [](QmcData& d) { d.iTurret2Shutter = 0; }, 7, false},
      {"the top barrier wheel at a filter", kAll,
       [](FakeBody& b, QmcMetaData& m, QmcData& d) {
         b.barrierType[1] = 3;
         b.modes[ACC_BARRIER1] = 1;
         BarrierNames(m, kNameBarrier1, {"EM420-460", "OPEN", "EM460/25"});
         d.iBarrier1 = 3;
       },
       [](QmcData& d) { d.iBarrier1 = 2; }, 24, false},
      {"the right barrier wheel at a filter, the light at the eyepieces", kAll,
       [](FakeBody& b, QmcMetaData& m, QmcData& d) {
         b.barrierType[1] = 1;
         b.barrierType[2] = 2;
         b.modes[ACC_BARRIER1] = b.modes[ACC_BARRIER2] = 1;
         BarrierNames(m, kNameBarrier1, {"OPEN", "BA420"});
         BarrierNames(m, kNameBarrier2, {"OPEN", "BA450"});
         d.iBarrier1 = 1;
         d.iBarrier2 = 2;
       },
       [](QmcData& d) { d.iBarrier2 = 1; }, 25, false},
      {"the DIC slider in", kTransmitted | kFluorescence,
       [](FakeBody& b, QmcMetaData&, QmcData& d) { b.modes[ACC_DIC_PRISM] = 0; d.iDICPrism = 1; },
       [](QmcData& d) { d.iDICPrism = 0; }, 34, true},
      {"the DIC slider out", kDicLike,
       [](FakeBody& b, QmcMetaData&, QmcData& d) { b.modes[ACC_DIC_PRISM] = 0; d.iDICPrism = 0; },
       [](QmcData& d) { d.iDICPrism = 1; }, 34, true},
      {"the polarizer in", kBright | kPhase,
       [](FakeBody& b, QmcMetaData&, QmcData& d) { b.modes[ACC_DIC_POLARIZER] = 0; d.iDICPolarizer = 1; },
       [](QmcData& d) { d.iDICPolarizer = 0; }, 35, true},
      {"the polarizer out", kDicLike,
       [](FakeBody& b, QmcMetaData&, QmcData& d) { b.modes[ACC_DIC_POLARIZER] = 0; d.iDICPolarizer = 0; },
       [](QmcData& d) { d.iDICPolarizer = 1; }, 35, true},
      {"the analyzer in", kTransmitted | kFluorescence,
       [](FakeBody& b, QmcMetaData&, QmcData& d) { b.modes[ACC_ANALYZER_SLOT] = 0; d.iAnalyzer = 1; },
       [](QmcData& d) { d.iAnalyzer = 0; }, 36, true},
      {"the analyzer out", kDicLike,
       [](FakeBody& b, QmcMetaData&, QmcData& d) { b.modes[ACC_ANALYZER_SLOT] = 0; d.iAnalyzer = 0; },
       [](QmcData& d) { d.iAnalyzer = 1; }, 36, true},
      {"the Bertrand lens in", kAll,
       [](FakeBody& b, QmcMetaData&, QmcData& d) { b.modes[ACC_BERTRAND_LENS] = 0; d.iBertrandLens = 1; },
       [](QmcData& d) { d.iBertrandLens = 0; }, 41, true},
      {"an epi LED on", kTransmitted | kDicLike,
       [](FakeBody& b, QmcMetaData&, QmcData& d) { b.modes[ACC_EPI_LED] = 1; d.iEpiLedSwitch[2] = 1; },
       [](QmcData& d) { d.iEpiLedSwitch[2] = 0; }, 40, false},
      {"the transmitted-light lamp on", kFluorescence,
       [](FakeBody& b, QmcMetaData&, QmcData& d) { b.modes[ACC_DIA_LAMP] = 1; d.iDIALampSwitch = 1; },
       [](QmcData& d) { d.iDIALampSwitch = 0; }, 26, false},
  };
  ScenarioModel model = Shipped();
  for (int slot = 0; slot < 10; ++slot) {
    for (const CheckedUnit& u : units) {
      if (!(u.families & FamilyOfSlot(slot))) continue;
      SCOPED_TRACE(std::string(model.ObservationNames[slot].Key.toStdString()) + ": " + u.what);
      FakeBody body;
      body.body = 0;
      body.modes[ACC_NOSEPIECE] = 1;
      QmcMetaData meta;
      meta.sObjective[1].dMagnification = 10;
      QmcData wrong;
      wrong.iNosepiece = 2;
      u.wrong(body, meta, wrong);
      QmcData right = wrong;
      u.right(right);
      CAutoMode engine;
      engine.SetEquipment(&body);
      engine.Model = &model;
      engine.ModelBorrowed = true;
      engine.PortChoices = {0};
      engine.PortChoice = 0;
      engine.ObjectiveChoices = {1};
      engine.ObjectiveChoice = 1;
      // Fluorescence on the upper tier's first module.
      engine.AttachmentChoice = 0;
      engine.FilterCubeChoice = 1;
      auto judge = [&](const QmcData& data) {
        engine.TakeEquipmentSnapshot(0x7, meta, data);
        engine.Snapshot.ScenarioIndex = slot;
      };
      auto holds = [&](const WizardFrame& f) {
        uint8_t mismatch = 0;
        int control = -1;
        return engine.EvalHwRule(f, 1, mismatch, control) || engine.CheckAccessoryByHid(f, 1);
      };
      int pages = 0;
      const WizardFrame* last = nullptr;
      std::string lastPage;
      const QList<WizardGroup>& groups = model.Scenarios[slot].Groups;
      for (int g = 0; g < groups.size(); ++g)
        for (int i = 0; i < groups[g].Frames.size(); ++i) {
          const WizardFrame& f = groups[g].Frames[i];
          judge(wrong);
          uint8_t mismatch = 0;
          int control = -1;
          if (!engine.EvalHwRule(f, 0, mismatch, control) || !engine.CheckAccessoryByHid(f, 0) ||
              engine.CheckFrameSkipCode(f) || holds(f))
            continue;
          judge(right);
          if (!holds(f)) continue;
          // This page asks for the unit.
          ++pages;
          last = &f;
          const std::string page = "group " + std::to_string(g + 1) + " page " + std::to_string(i + 1);
          lastPage = page;
          if (u.byHand) {
            EXPECT_EQ(f.AfterSeq, 0) << page << ": set by hand, the body only reports it";
            continue;
          }
          judge(wrong);
          FramePosition at;
          at[0] = i;
          at[1] = g;
          QmcData request;
          ASSERT_NE(f.AfterSeq, 0) << page << ": its Auto";
          ASSERT_TRUE(engine.BuildAutoOperation(at, true, true, request)) << page << ": its Auto";
          EXPECT_NE(request.uiDataUsageMask & (uint64_t{1} << u.bit), 0u) << page;
          if (int32_t QmcData::*field = FieldOfBit(u.bit)) {
            EXPECT_EQ(request.*field, right.*field) << page;
          }
        }
      EXPECT_GE(pages, 1) << "a page asks for it";
      // The last page that asks for it is judged up to the guide's end.
      if (last) {
        EXPECT_EQ(last->OneTime, 0) << lastPage;
        EXPECT_EQ(last->End, 0) << lastPage;
        for (int limited : {999, 998, 980, 970}) EXPECT_NE(last->FrameSkip, limited) << lastPage;
      }
      // Bright field and Köhler ask for each of these once.
      if (FamilyOfSlot(slot) == kBright) {
        EXPECT_EQ(pages, 1) << "one page asks for it";
      }
    }
  }
}


// The fluorescence guide's turret pages say where each turret goes, for
// whichever tier the user chose: the chosen tier's turret to the cube, the
// other one to OPEN.
TEST(ShippedGuides, TheFluorescenceTurretPagesNameWhereEachTurretGoes) {
  std::map<QString, QString> english;
  QFile f(kEnglish);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq > 0) english[line.left(eq)] = line.mid(eq + 1);
  }
  SetGuideTextSource([&](const QString& id) { return english.count(id) ? english[id] : id; });
  ScenarioModel model = Shipped();
  FakeBody body;
  body.body = 0;
  QmcMetaData meta;
  TwoTurrets(body, meta);
  meta.iPosRange[kRangeTurret1][0] = meta.iPosRange[kRangeTurret2][0] = 1;
  meta.iPosRange[kRangeTurret1][1] = meta.iPosRange[kRangeTurret2][1] = 3;
  CAutoMode engine;
  engine.SetEquipment(&body);
  engine.Model = &model;
  engine.ModelBorrowed = true;
  engine.TakeEquipmentSnapshot(0x7, meta, QmcData());
  engine.Snapshot.ScenarioIndex = 3;
  engine.FilterCubeChoice = 1;
  auto message = [&](int rule) {
    for (const WizardFrame& frame : model.Scenarios[3].Groups[2].Frames)
      if (frame.HW_Rule1 == rule) {
        FrameView v;
        engine.BuildFrameView(v, frame);
        return v.message.toStdString();
      }
    return std::string();
  };
  engine.AttachmentChoice = 0;  // the upper tier: turret 1
  EXPECT_EQ(message(1026), "Turn the upper filter turret to GFP-S (address 2).");
  EXPECT_EQ(message(1025), "Turn the lower filter turret to OPEN (address 2).");
  engine.AttachmentChoice = 3;  // the lower tier: turret 2
  engine.FilterCubeChoice = 2;
  EXPECT_EQ(message(1026), "Turn the upper filter turret to OPEN (address 3).");
  EXPECT_EQ(message(1025), "Turn the lower filter turret to YFP-S (address 3).");
  SetGuideTextSource(nullptr);
}

}  // namespace

namespace {

struct ToolRun {
  int code;
  QString out;
};

ToolRun Ka7Guide(const QStringList& args, QString* errors = nullptr) {
  QProcess p;
  p.start(QStringLiteral(KA7GUIDE_BIN), args);
  if (!p.waitForFinished(30000)) return {-1, QString()};
  if (errors) *errors = QString::fromUtf8(p.readAllStandardError());
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

TEST(Ka7GuideTool, CountsTheShippedFileAndChecksABody) {
  const ScenarioModel m = Shipped();
  int frames = 0;
  for (const ScenarioRoot& root : m.Scenarios)
    for (const WizardGroup& g : root.Groups) frames += static_cast<int>(g.Frames.size());
  ToolRun r = Ka7Guide({kScenario});
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.contains(QStringLiteral("observation methods: %1\n").arg(m.ObservationNames.size())));
  EXPECT_TRUE(r.out.contains(QStringLiteral("main frames: %1\n").arg(frames))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("hint routes: %1 ").arg(m.HintRoutes.size())));
  EXPECT_FALSE(r.out.contains(QStringLiteral("cannot carry out")));

  // The manual body cannot confirm a motorized step; every report names its frame.
  r = Ka7Guide({kScenario, QStringLiteral("--body"), QStringLiteral("U")});
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.contains(QStringLiteral("BrightField group 2 frame 1: rule 1020: the unit is set by hand")))
      << r.out.toStdString();
  EXPECT_FALSE(r.out.contains(QStringLiteral("is not known")));
}

// On the sample body the tool says which body it assumes, what it cannot
// carry out at all (Vrex and IMSI want a polarizer it lacks) and which
// frames it leaves out: with two filter turrets and two turret shutters, the
// frames for a body with only one.
TEST(Ka7GuideTool, SaysWhatTheSampleBodyCannotCarryOut) {
  const ToolRun r = Ka7Guide({kScenario, QStringLiteral("--body"), QStringLiteral("E")});
  ASSERT_EQ(r.code, 0);
  for (const char* line : {"body: Ka7-E, the simulated body's first-run sample\n", "  Filter Turret 2 (motorized)\n",
                           "  Analyzer Slot (intelligent)\n", "methods that Ka7-E cannot carry out: 3\n",
                           "  4 Vrex: No polarizer for Vrex is mounted.\n",
                           "  5 IMSI: No polarizer for IMSI is mounted.\n",
                           "  9 Partial_Vrex_VrexAdj: No polarizer for Vrex is mounted.\n",
                           "  FL group 2 frame 6: rule 1022 does not apply (unit not mounted); H_ID 20 names a unit this "
                           "body lacks\n",
                           "  FL group 3 frame 10: rule 1040 does not apply (unit not mounted); H_ID 19 names a unit this "
                           "body lacks\n"})
    EXPECT_TRUE(r.out.contains(QString::fromUtf8(line))) << line << r.out.toStdString();
  // The upper and lower turret's frames are the sample's own.
  EXPECT_FALSE(r.out.contains(QStringLiteral("FL group 3 frame 2:"))) << r.out.toStdString();
  EXPECT_FALSE(r.out.contains(QStringLiteral("FL group 3 frame 3:"))) << r.out.toStdString();
}

// What is wrong with a file is said without a body, in the program's words.
TEST(Ka7GuideTool, SaysWhatIsWrongWithTheFile) {
  ScenarioModel m = Shipped();
  m.Scenarios[0].Groups[1].Frames[0].HW_Rule1 = 4242;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("broken.xml"));
  ASSERT_TRUE(CAutoDomParser::WriteXML(m, path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  bytes.replace("<Name enum=\"3\">", "<Name>");
  file.resize(0);
  file.write(bytes);
  file.close();
  const ToolRun r = Ka7Guide({path});
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.contains(QStringLiteral("problems: 2\n"
                                            "  Fluorescence(Epi-FL) (FL) has no slot number (enum) and is not offered.\n"
                                            "  Bright field(BF) (BrightField) group 2 page 1: rule 4242 is not known; "
                                            "the page only shows its message.\n")))
      << r.out.toStdString();
}

// Page pictures the program would not show are said with the file's other
// faults; a file that is no XML is refused with where it stops parsing.
TEST(Ka7GuideTool, SaysWhichPicturesAPageCannotShowAndWhereAFileStopsParsing) {
  ScenarioModel m = Shipped();
  m.Scenarios[0].Groups[1].Frames[0].Image = QStringLiteral("../../etc/passwd");
  m.Scenarios[0].Groups[1].Frames[1].SubImage = QStringLiteral("NoSuch.png");
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("pictures.xml"));
  ASSERT_TRUE(CAutoDomParser::WriteXML(m, path));
  ToolRun r = Ka7Guide({path});
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.contains(QStringLiteral(
      "problems: 2\n"
      "  Bright field(BF) (BrightField) group 2 page 1: the picture ../../etc/passwd lies outside the picture folders "
      "and is not opened; the page is shown without it.\n"
      "  Bright field(BF) (BrightField) group 2 page 2: the picture NoSuch.png is not there; the page is shown "
      "without it.\n")))
      << r.out.toStdString();

  const QString text = dir.filePath(QStringLiteral("note.xml"));
  QFile note(text);
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.write("<WizardMode>\n<ObservationName>\n</WizardMode>\n");
  note.close();
  QString errors;
  EXPECT_EQ(Ka7Guide({text}, &errors).code, 1);
  EXPECT_TRUE(errors.contains(QStringLiteral("does not parse as XML (line 3, column"))) << errors.toStdString();
  EXPECT_FALSE(errors.contains(QStringLiteral("can not open"))) << errors.toStdString();
}

TEST(Ka7GuideTool, RefusesBadArguments) {
  EXPECT_EQ(Ka7Guide({}).code, 2);
  EXPECT_EQ(Ka7Guide({kScenario, QStringLiteral("--body"), QStringLiteral("Q")}).code, 2);
  EXPECT_EQ(Ka7Guide({kScenario, QStringLiteral("--body")}).code, 2);
  EXPECT_EQ(Ka7Guide({QStringLiteral("/nonexistent/WizardMode.xml")}).code, 1);
}

// Asking for help prints the usage and reads no file of that name.
TEST(Ka7GuideTool, HelpPrintsTheUsage) {
  for (const char* ask : {"--help", "-h"}) {
    const ToolRun r = Ka7Guide({QString::fromLatin1(ask)});
    EXPECT_EQ(r.code, 0) << ask;
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: ka7guide FILE"))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("cannot read"))) << ask;
  }
}

// A scenario file far beyond any real one is refused at once, and the tool says why.
TEST(Ka7GuideTool, RefusesAFileFarBeyondAnyRealOneWithTheReason) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("huge.xml"));
  QFile huge(path);
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  huge.write("<WizardMode>");
  ASSERT_TRUE(huge.resize(CAutoDomParser::kMaxFileBytes + 1));  // sparse: no disk taken
  huge.close();
  QString errors;
  EXPECT_EQ(Ka7Guide({path}, &errors).code, 1);
  const QString said = QStringLiteral("ka7guide: cannot read the scenario file %1: the file holds %2 bytes, more than "
                                     "the 32 MiB a scenario file may have\n")
                          .arg(path)
                          .arg(CAutoDomParser::kMaxFileBytes + 1);
  EXPECT_TRUE(errors.endsWith(said)) << errors.toStdString();
}

}  // namespace
