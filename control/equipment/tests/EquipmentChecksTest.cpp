// The consistency rules in their order, the message box text, the choice
// filter by the body's reported units, and what a send makes of the choices.
#include "EquipmentFixture.h"
#include "EquipmentRules.h"
#include "Ka7UsageBits.h"
#include "PartCodes.h"
#include "StatusPartCodes.h"

namespace {

using Choices = QList<QPair<int, const char*>>;

TEST_F(EquipmentTest, RuleMessagesInTheirOrder) {
  const struct {
    const char* what;
    int area;
    bool stageUp;
    Choices choices;
    QStringList keys;
  } cases[] = {
      {"lens without condenser", 0, false, {{2, "--------"}, {3, "ENA0302"}}, {"EER0002"}},
      {"dark-field lens without condenser", 0, false, {{2, "--------"}, {3, "ENA0307"}}, {}},
      {"HNA slider with the CLWD lens", 0, false, {{2, "ENA0201"}, {3, "ENA0306"}}, {"EER0013"}},
      {"ELWD-S condenser, lens and standard shield", 0, false,
       {{2, "ENA0202"}, {3, "ENA0301"}, {4, "ENA0402"}}, {"EER0020", "EER0060", "EER0071"}},
      {"ELWD lens with the standard shield", 0, false, {{3, "ENA0303"}, {4, "ENA0402"}, {2, "ENA0203"}}, {"EER0080"}},
      {"pillar rules only in the pillar", 1, false, {{2, "--------"}, {3, "ENA0302"}}, {}},
      {"lower tier without main branch", 5, false,
       {{50, "--------"}, {51, "ENA5102"}, {52, "ENA5201"}, {53, "ENA5202"}}, {"EER0100", "EER0101"}},
      {"illuminator 2 without module 2, Brisa without its module", 5, false,
       {{50, "ENA5002"}, {51, "ENA5102"}, {52, "ENA5407"}, {57, "ENA5406"}}, {"EER0121", "EER0181"}},
      {"Brisa on its own module", 5, false,
       {{50, "ENA5002"}, {51, "ENA5102"}, {53, "ENA5407"}, {57, "ENA5406"}}, {}},
      {"illuminator 3 on the simple attachment", 5, false, {{50, "ENA5004"}, {58, "ENA5401"}}, {}},
      {"upper area without stage-up passes", 4, false, {{40, "--------"}, {41, "ENA5102"}}, {}},
      {"upper area with stage-up", 4, true, {{40, "--------"}, {41, "ENA5102"}}, {"EER0100"}},
      {"upper turret over an empty lower one", 1, true, {{12, "ENA1201"}, {13, "--------"}}, {"EER0095"}},
      {"core rules need stage-up", 1, false, {{12, "ENA1201"}, {13, "--------"}}, {}},
      {"tube without base", 2, false, {{20, "ENA2001"}, {21, "Unmount"}}, {"EER0097"}},
      {"lower branch without lower turret, full check", -1, false, {{13, "Unmount"}, {50, "ENA5002"}},
       {"EER0150"}},
      {"two Pelvar tiers", -1, true,
       {{12, "ENA1201"}, {13, "ENA1201"}, {40, "ENA5002"}, {41, "ENA5102"}, {42, "ENA5208"},
        {50, "ENA5002"}, {51, "ENA5102"}, {53, "ENA5208"}},
       {"EER0153"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoadShipped(0);
    for (const auto& choice : c.choices) Choose(choice.first, choice.second);
    EquipmentCheckContext context;
    context.stageUp = c.stageUp;
    EXPECT_EQ(CheckEquipmentArea(d, c.area, context), c.keys);
  }
}

TEST_F(EquipmentTest, HighColourLampNeedsNewFirmwareUnlessOffline) {
  LoadShipped(0);
  Choose(0, "ENA0003");
  for (bool offline : {false, true})
    for (bool v210 : {false, true}) {
      EquipmentCheckContext c;
      c.offline = offline;
      c.firmwareV210 = v210;
      EXPECT_EQ(CheckEquipmentArea(d, 0, c).contains(QStringLiteral("EER0190")), !offline && !v210);
    }
}

TEST_F(EquipmentTest, TwelveMessagesShowTenLinesAndThreeMarks) {
  QStringList twelve;
  for (int i = 1; i <= 12; ++i) twelve << QStringLiteral("m%1").arg(i);
  EXPECT_EQ(JoinEquipmentMessages(twelve),
            QStringLiteral("m1\nm2\nm3\nm4\nm5\nm6\nm7\nm8\nm9\nm10\n    :\n    :\n    :"));
  EXPECT_EQ(JoinEquipmentMessages(twelve.mid(0, 10)), twelve.mid(0, 10).join(QLatin1Char('\n')));
  // Twelve real rules broken at once: both tiers of a stage-up body.
  LoadShipped(0);
  for (int b : {40, 50}) {
    Choose(b, "ENA5004");
    Choose(b + 1, "ENA5101");
    Choose(b + 2, "ENA5209");
    Choose(b + 6, "ENA5401");
    Choose(b + 7, "ENA5402");
    Choose(b + 8, "ENA5406");
  }
  EquipmentCheckContext c;
  c.stageUp = true;
  const QStringList keys = CheckEquipmentArea(d, -1, c);
  ASSERT_EQ(keys.size(), 12);
  EXPECT_EQ(keys.first(), QStringLiteral("EER0102"));
  EXPECT_EQ(JoinEquipmentMessages(keys).count(QLatin1Char('\n')), 9 + 3);
}

// Status page 1 of a body reporting units: 0x40 type, then byte and value.
void Report(uint8_t (&page)[64], std::initializer_list<std::pair<int, uint8_t>> bytes) {
  std::memset(page, 0, sizeof page);
  page[0] = 0x40;
  for (const auto& b : bytes) page[b.first] = b.second;
}

TEST_F(EquipmentTest, ChoiceFilterByControlModeAndKind) {
  LoadShipped(0);
  // The stage slot (10): kinds 2 (motorized) and 1 (by hand); "Unmount" has none.
  const EquipmentPart& stage = *d.FindItem(10);
  auto offered = [&](const EquipmentPart& part, const char* textId) {
    const QString code = QString::fromLatin1(textId).startsWith(QLatin1String("ENA")) ? CatalogueCode(textId)
                                                                                    : QString::fromLatin1(textId);
    for (int i = 0; i < part.OfferedCount(); ++i)
      if (part.entries[i].code == code) return IsEntryAllowedByStatus(part, i);
    ADD_FAILURE() << textId;
    return false;
  };
  const struct {
    const char* what;
    bool valid;
    std::initializer_list<std::pair<int, uint8_t>> bytes;
    bool motorized, manual, unmount;
  } stageCases[] = {
      {"no valid status: manual", false, {}, false, true, true},
      {"nothing reported: manual", true, {}, false, true, true},
      {"motorized stage reported", true, {{17, 1}}, true, false, false},
  };
  for (const auto& c : stageCases) {
    SCOPED_TRACE(c.what);
    Report(link_.pages[0], c.bytes);
    if (!c.valid) link_.pages[0][0] = 0;
    EXPECT_EQ(offered(stage, "ENA1001"), c.motorized);
    EXPECT_EQ(offered(stage, "ENA1003"), c.manual);
    EXPECT_EQ(offered(stage, "Unmount"), c.unmount);
  }
  // Kind 4 in a manual polarizer slot is refused, elsewhere offered.
  Report(link_.pages[0], {});
  EXPECT_FALSE(offered(*d.FindItem(1), "ENA0102"));
  EXPECT_TRUE(offered(*d.FindItem(14), "ENA1301"));
  // An intelligent polarizer reported: only kind 4.
  Report(link_.pages[0], {{6, 1}});
  EXPECT_TRUE(offered(*d.FindItem(1), "ENA0102"));
  EXPECT_FALSE(offered(*d.FindItem(1), "ENA0101"));
  // The analyzer's "Unmount" always; Brisa always.
  EXPECT_TRUE(offered(*d.FindItem(14), "Unmount"));
  EXPECT_TRUE(offered(*d.FindItem(56), "ENA5406"));
  // Two filter turrets reported: never the stage-up wheel.
  Report(link_.pages[0], {{7, 1}, {8, 1}, {10, 2}, {11, 0}});
  EXPECT_FALSE(offered(*d.FindItem(13), "ENA1204"));
  EXPECT_TRUE(offered(*d.FindItem(13), "ENA1201"));  // mixed: every turret
  EXPECT_TRUE(offered(*d.FindItem(12), "ENA1202"));
}

TEST_F(EquipmentTest, TurretExchangeTable) {
  const struct {
    const char* what;
    std::initializer_list<std::pair<int, uint8_t>> bytes;
    const char* upperCode;
    const char* lowerCode;
    bool stageUp;
    bool exchange;
  } cases[] = {
      {"two mixed, upper motorized holding the intelligent one", {{7, 1}, {8, 1}, {10, 2}, {11, 0}}, "ENA1201",
       "ENA1202", true, true},
      {"two mixed, as reported", {{7, 1}, {8, 1}, {10, 2}, {11, 0}}, "ENA1202", "ENA1201", true, false},
      {"two of one kind", {{7, 1}, {8, 1}, {10, 2}, {11, 1}}, "ENA1201", "ENA1202", true, false},
      {"one upper, slot unmounted", {{7, 1}, {8, 1}}, "Unmount", "ENA1201", false, true},
      {"one lower holding the wheel", {{10, 2}, {11, 1}}, "ENA1201", "ENA1204", true, true},
      {"one upper on a standard body, a turret recorded below", {{7, 1}, {8, 1}}, "ENA1201", "ENA1202", false,
       true},
      {"one upper on a stage-up body", {{7, 1}, {8, 1}}, "ENA1201", "ENA1202", true, false},
      {"none reported", {}, "Unmount", "Unmount", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Report(link_.pages[0], c.bytes);
    QmcDedicated r;
    auto code = [](const char* id) {
      return QString::fromLatin1(id).startsWith(QLatin1String("ENA")) ? CatalogueCode(id) : QString::fromLatin1(id);
    };
    r.sPartCodeTable[12].sPartCode = code(c.upperCode);
    r.sPartCodeTable[13].sPartCode = code(c.lowerCode);
    SetStageUpText(r, c.stageUp);
    EXPECT_EQ(TurretsNeedExchange(r), c.exchange);
  }
}

TEST_F(EquipmentTest, SendPlanCodesLampTypeAndMetadataBits) {
  LoadShipped(0);
  Choose(0, "ENA0001");
  Choose(2, "ENA0202");
  Choose(12, "ENA1201");  // standard body: sent blank
  Choose(40, "ENA5002");
  QmcDedicated copy;
  SetStageUpText(copy, false);
  QmcDedicated mirror;
  mirror.iDIALampType = 1;
  mirror.sPartCodeTable[0].sPartCode = CatalogueCode("ENA0002");
  // One main branch reported on the lower tier, its slot unmounted: bit 53.
  Report(link_.pages[0], {{26, 2}, {27, 1}});
  Choose(50, "Unmount");
  const EquipmentSendPlan plan = PlanEquipmentSend(d, copy, mirror);
  EXPECT_EQ(plan.copy.uiDedicatedUsageMask, 0x40000u | 0x80000u);
  EXPECT_EQ(plan.copy.iDIALampType, 0);
  EXPECT_EQ(plan.lampLog, QStringLiteral("[[E]] FormEquipment::SendToMic  DIA dest=0 src=1"));
  EXPECT_EQ(plan.copy.sPartCodeTable[0].sPartCode, CatalogueCode("ENA0001"));
  EXPECT_EQ(plan.copy.sPartCodeTable[12].sPartCode, QString());
  EXPECT_EQ(plan.copy.sPartCodeTable[40].sPartCode, QString());
  EXPECT_EQ(plan.copy.sPartCodeTable[11].sPartCode, QStringLiteral("--------"));
  EXPECT_EQ(plan.copy.sPartCodeTable[50].sPartCode, QStringLiteral("Unmount"));
  EXPECT_TRUE(plan.sendMeta);
  EXPECT_EQ(plan.meta.uiMetaDataUsageMask,
            KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES) | KA7_USAGE_MASK(KA7_QMC_META_BIT_MAIN_BRANCH_LAYER));
  QStringList names;
  for (int i = 0; i < 8; ++i) names << plan.meta.sPositionName[kNameCondenser][i].sName;
  EXPECT_EQ(names, (QStringList{"PhL", "Ph1", "Ph2", "OPEN", "C", "-----", "-----", ""}));
  EXPECT_EQ(plan.meta.sPositionName[kNameCondenser][4].sDescription, QStringLiteral("C"));
}

TEST_F(EquipmentTest, LampTypeBitBetweenTheLedLampAndAnother) {
  const struct {
    const char* from;
    const char* to;
    bool bit;
    const char* log;
  } cases[] = {
      {"ENA0003", "ENA0001", true, "[[E]] FormEquipment::SendToMic (LED lamp house LHD10600)  DIA dest=0 src=0"},
      {"ENA0001", "ENA0003", true, "[[E]] FormEquipment::SendToMic (LED lamp house LHD10600)  DIA dest=0 src=0"},
      {"ENA0001", "Unmount", false, ""},
      {"ENA0002", "ENA0002", false, ""},
      {"ENA0001", "ENA0002", true, "[[E]] FormEquipment::SendToMic  DIA dest=1 src=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "->" + c.to);
    LoadShipped(0);
    Choose(0, c.to);
    QmcDedicated mirror;
    mirror.sPartCodeTable[0].sPartCode = CatalogueCode(c.from);
    mirror.iDIALampType = QString::fromLatin1(c.from) == QLatin1String("ENA0002") ? 1 : 0;
    const EquipmentSendPlan plan = PlanEquipmentSend(d, QmcDedicated{}, mirror);
    EXPECT_EQ(bool(plan.copy.uiDedicatedUsageMask & 0x80000u), c.bit);
    EXPECT_EQ(plan.lampLog, QString::fromLatin1(c.log));
  }
}

TEST(EquipmentCatalogue, AgreesWithTheStateModelsRoles) {
  EXPECT_EQ(CatalogueCode("ENA0003"), PartCodeOf(PartRole::LedDiaLamphouse));
  EXPECT_EQ(CatalogueCode("ENA0002"), StatusPartCode(StatusRole::PrecenteredLamphouse));
  EXPECT_EQ(CatalogueCode("ENA0202"), PartCodeOf(PartRole::ElwdSCondenser));
  EXPECT_EQ(CatalogueCode("ENA0201"), PartCodeOf(PartRole::HnaCondenserSlider));
  EXPECT_EQ(CatalogueCode("ENA0306"), PartCodeOf(PartRole::ClwdLens));
  EXPECT_EQ(CatalogueCode("ENA1204"), PartCodeOf(PartRole::StageUpBarrierWheel));
  EXPECT_EQ(CatalogueCode("ENA1201"), StatusPartCode(StatusRole::IntelligentFilterTurret));
  EXPECT_EQ(CatalogueCode("ENA1103"), StatusPartCode(StatusRole::IntelligentDICNosepiece));
  EXPECT_EQ(CatalogueCode("ENA2104"), StatusPartCode(StatusRole::AssistTubeBase));
  EXPECT_EQ(CatalogueCode("ENA5001"), StatusPartCode(StatusRole::MotorizedMainBranch));
  EXPECT_EQ(CatalogueCode("ENA5002"), StatusPartCode(StatusRole::MainBranch));
  EXPECT_EQ(CatalogueCode("ENA5101"), StatusPartCode(StatusRole::MotorizedSubBranch));
  EXPECT_EQ(CatalogueCode("ENA5004"), PartCodeOf(PartRole::SimpleEpiAttachment));
  EXPECT_EQ(CatalogueCode("ENA5208"), PartCodeOf(PartRole::MotorizedTirfModule));
  EXPECT_EQ(CatalogueCode("ENA5406"), PartCodeOf(PartRole::BrisaLedSystem));
  EXPECT_EQ(CatalogueCode("ENA5403"), PartCodeOf(PartRole::EpiLedIlluminator));
  EXPECT_EQ(CatalogueCode("ENA9999"), QString());
}

}  // namespace
