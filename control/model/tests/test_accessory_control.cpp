// How each unit is controlled, from the accessory mask, the body model, the
// metadata's control modes and the recorded part codes; the accessory names.
#include "AccessoryTable.h"
#include "BodyStateFixture.h"
#include "PartCodes.h"
#include "StatusPartCodes.h"

namespace {

// Each test sets up the mounted equipment through the link's mask, g_iBodyModel, the iControlMode
// fields and the part codes, then asks GetControlByAccessory for a single bit. The answer is a
// control mode, 0 for intelligent, 1 for motorized and 2 for manual, or -1 when the unit counts as
// not there. BodyState puts the globals back between tests, but within a test the steps build on
// each other, so their order matters.
class ControlByAccessory : public BodyState {};

TEST_F(ControlByAccessory, EpiLedOnTheMotorizedBodyFollowsTheMask) {
  // The mask is written as a number so that the test doesn't lean on the constant it checks at the
  // end. A sign-extended constant would read 0xFFFFFFFF80000000 and also match the bits above 31.
  link_.mask = 0x80000000ull;
  EXPECT_EQ(GetControlByAccessory(ACC_EPI_LED), emmsMotorized);
  link_.mask = 0;
  EXPECT_EQ(GetControlByAccessory(ACC_EPI_LED), -1);
  // The bit is bit 31 alone, never sign-extended.
  EXPECT_EQ(ACC_EPI_LED, 0x80000000ull);
}

// The table runs before any part code is recorded. A unit that needs a code therefore gives -1
// even with its mask bit set, as the polarizer and the Epi LED do. The light path and the
// nosepiece give manual without a mask bit.
TEST_F(ControlByAccessory, ManualBodyRaisesEveryMountedUnitToManual) {
  g_iBodyModel = 2;
  link_.mask = ACC_ZSTAGE | ACC_SHUTTER_AUX | ACC_OPTZOOM | ACC_BERTRAND_LENS | ACC_DIC_POLARIZER | ACC_EPI_LED;
  const struct {
    uint64_t bit;
    int mode;
  } table[] = {
      {ACC_ZSTAGE, emmsManual},         // 1 raised to 2
      {ACC_SHUTTER_AUX, -1},            // never raised
      {ACC_LIGHTPATH, emmsManual},      // direct
      {ACC_OPTZOOM, emmsManual},
      {ACC_BERTRAND_LENS, emmsManual},
      {ACC_DIC_POLARIZER, -1},          // no polarizer recorded
      {ACC_EPI_LED, -1},                // no illuminator recorded
      {ACC_DIA_LAMP, -1},
      {ACC_NOSEPIECE, emmsManual},      // the metadata's reset value 1, raised
      {ACC_JOY, -1},
  };
  for (const auto& row : table) EXPECT_EQ(GetControlByAccessory(row.bit), row.mode) << std::hex << row.bit;

  // For the polarizer and the dia lamp any text that isn't blank will do, while the Epi LED needs
  // the exact code of its role. The lamp turns manual on its code alone, since its bit isn't in
  // the mask. Item 58 is the last of the lower illuminator slots.
  Part(1) = QStringLiteral("PLZ-any");
  Part(0) = QStringLiteral("LHD-any");
  Part(56 + 2) = PartCodeOf(PartRole::EpiLedIlluminator);
  EXPECT_EQ(GetControlByAccessory(ACC_DIC_POLARIZER), emmsManual);
  EXPECT_EQ(GetControlByAccessory(ACC_DIA_LAMP), emmsManual);
  EXPECT_EQ(GetControlByAccessory(ACC_EPI_LED), emmsManual);
}

// The mask bit decides whether there is a Z stage, and the body model then decides how it is
// driven. The last step changes just the model, from 2 to 0, and the same mask gives motorized.
TEST_F(ControlByAccessory, ManualBodyZStageStaysManualWhateverTheMode) {
  g_iBodyModel = 2;
  link_.mask = 0;
  EXPECT_EQ(GetControlByAccessory(ACC_ZSTAGE), -1);
  link_.mask = ACC_ZSTAGE;
  EXPECT_EQ(GetControlByAccessory(ACC_ZSTAGE), emmsManual);
  g_iBodyModel = 0;
  EXPECT_EQ(GetControlByAccessory(ACC_ZSTAGE), emmsMotorized);
}

// On body 0 the set bits give motorized. On body 1 the same bits give -1, and a shutter is then
// found through recorded part codes instead.
TEST_F(ControlByAccessory, BodyModelRules) {
  link_.mask = ACC_BARRIER1 | ACC_BARRIER2 | ACC_SHUTTER_EPI | ACC_SHUTTER_DIA;
  const struct {
    int body;
    uint64_t bit;
    int mode;
  } table[] = {
      {0, ACC_BARRIER1, emmsMotorized}, {1, ACC_BARRIER1, -1}, {0, ACC_BARRIER2, emmsMotorized},
      {1, ACC_BARRIER2, -1},            {0, ACC_SHUTTER_EPI, emmsMotorized}, {1, ACC_SHUTTER_EPI, -1},
      {0, ACC_SHUTTER_DIA, emmsMotorized}, {1, ACC_SHUTTER_DIA, -1},
  };
  for (const auto& row : table) {
    g_iBodyModel = row.body;
    EXPECT_EQ(GetControlByAccessory(row.bit), row.mode) << row.body << " " << std::hex << row.bit;
  }
  // With body 1 the lamphouse code in item 0 is what makes the dia shutter manual, although its
  // mask bit is set as before.
  g_iBodyModel = 1;
  Part(0) = StatusPartCode(StatusRole::PrecenteredLamphouse);
  EXPECT_EQ(GetControlByAccessory(ACC_SHUTTER_DIA), emmsManual);
  // The simple attachment in the upper layer counts only on a raised stage.
  Part(40) = PartCodeOf(PartRole::SimpleEpiAttachment);
  EXPECT_EQ(GetControlByAccessory(ACC_SHUTTER_EPI), -1);
  Part(19) = QStringLiteral("Stage Up");
  EXPECT_EQ(GetControlByAccessory(ACC_SHUTTER_EPI), emmsManual);
  // The raised stage and the upper code both go first, so the manual result below can come just
  // from item 50, the lower layer's slot, which needs no raised stage.
  Part(19).clear();
  Part(40).clear();
  Part(50) = PartCodeOf(PartRole::SimpleEpiAttachment);
  EXPECT_EQ(GetControlByAccessory(ACC_SHUTTER_EPI), emmsManual);
}

// Modes 0 and 1 are returned as recorded, whatever the part code. With -1 or 2 the unit's item
// decides: blank or "Unmount" gives -1, another text gives manual. A recorded 2 is thus not enough
// by itself. The tube base and the light path share item 21.
TEST_F(ControlByAccessory, ControlModeFallsBackOnTheRecordedPartCode) {
  int32_t* cm = g_sMetaData.iControlMode;
  const struct {
    uint64_t bit;
    int index;
    int item;
  } table[] = {
      {ACC_XYSTAGE, kCtlXYStage, 10},   {ACC_NOSEPIECE, kCtlNosepiece, 11},
      {ACC_CONDENSER, kCtlCondenser, 2}, {ACC_EYEPIECE_TUBEBASE, kCtlTubeBase, 21},
      {ACC_LIGHTPATH, kCtlLightPath, 21},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.index);
    for (int mode : {0, 1}) {
      cm[row.index] = mode;
      EXPECT_EQ(GetControlByAccessory(row.bit), mode);
    }
    for (int mode : {-1, 2}) {
      cm[row.index] = mode;
      Part(row.item) = QStringLiteral("-- --");  // blank
      EXPECT_EQ(GetControlByAccessory(row.bit), -1);
      Part(row.item) = QStringLiteral("Unmount");
      EXPECT_EQ(GetControlByAccessory(row.bit), -1);
      Part(row.item) = QStringLiteral("XYZ12345");
      EXPECT_EQ(GetControlByAccessory(row.bit), emmsManual);
      Part(row.item).clear();
    }
  }
}

// The placement field says which layer turret 1 is in, and turret 2 takes the other one. The upper
// layer reads item 12 and the lower one item 13, so changing the field swaps the items that both
// turrets fall back on.
TEST_F(ControlByAccessory, TurretsByLayer) {
  int32_t* cm = g_sMetaData.iControlMode;
  cm[kCtlTurret1] = 2;
  cm[kCtlTurretPlacement] = 2;  // turret 1 in the lower layer
  // The barrier wheel occupies the lower slot without being a turret, so turret 1 and its shutter
  // both give -1 although mode 2 is recorded.
  Part(13) = PartCodeOf(PartRole::StageUpBarrierWheel);
  EXPECT_EQ(GetControlByAccessory(ACC_TURRET1), -1);
  EXPECT_EQ(GetControlByAccessory(ACC_TURRET_SHUTTER1), -1);
  Part(13) = QStringLiteral("FTM-lower");
  EXPECT_EQ(GetControlByAccessory(ACC_TURRET1), emmsManual);

  // Turret 2 then sits in the upper layer.
  cm[kCtlTurret2] = -1;
  EXPECT_EQ(GetControlByAccessory(ACC_TURRET2), -1);
  Part(12) = QStringLiteral("FTM-upper");
  EXPECT_EQ(GetControlByAccessory(ACC_TURRET2), emmsManual);
  cm[kCtlTurretPlacement] = 1;  // now turret 2 is the lower one
  Part(13) = PartCodeOf(PartRole::StageUpBarrierWheel);
  EXPECT_EQ(GetControlByAccessory(ACC_TURRET_SHUTTER2), -1);
  EXPECT_EQ(GetControlByAccessory(ACC_TURRET1), emmsManual);  // upper item
  // Mode 0 is returned without a look at the item, which still holds a code that would give
  // manual.
  cm[kCtlTurret1] = 0;
  EXPECT_EQ(GetControlByAccessory(ACC_TURRET1), emmsIntelligent);
}

// The main branches read item 40 for the upper layer and item 50 for the lower. Placement 1 puts
// branch 1 in the upper layer and placement 2 puts branch 2 there, so the one code in item 40
// serves first one branch, then the other.
TEST_F(ControlByAccessory, BranchUnitsByLayerAndHost) {
  int32_t* cm = g_sMetaData.iControlMode;
  cm[kCtlMosa1] = cm[kCtlMosa2] = cm[kCtlMosaSub] = -1;
  cm[kCtlBranchPlacement] = 1;
  Part(40) = QStringLiteral("EMB-upper");
  EXPECT_EQ(GetControlByAccessory(ACC_MOSA_MAIN_BRANCH1), emmsManual);
  EXPECT_EQ(GetControlByAccessory(ACC_MOSA_MAIN_BRANCH2), -1);  // the lower item is empty
  cm[kCtlBranchPlacement] = 2;
  EXPECT_EQ(GetControlByAccessory(ACC_MOSA_MAIN_BRANCH1), -1);
  EXPECT_EQ(GetControlByAccessory(ACC_MOSA_MAIN_BRANCH2), emmsManual);
  cm[kCtlBranchPlacement] = 0;  // no layer known: the field stays
  EXPECT_EQ(GetControlByAccessory(ACC_MOSA_MAIN_BRANCH1), -1);

  // Sub branch on main branch 2 while main branch 1 is upper: the lower item.
  cm[kCtlBranchPlacement] = 1;
  // The sub branch takes the layer of its host. Host 2 is the lower branch here, so item 51 counts
  // and the code in item 41 is passed over.
  cm[kCtlSubBranchHost] = 2;
  Part(41) = QStringLiteral("EMB-upper-sub");
  EXPECT_EQ(GetControlByAccessory(ACC_MOSA_SUB_BRANCH), -1);
  Part(51) = QStringLiteral("EMB-lower-sub");
  EXPECT_EQ(GetControlByAccessory(ACC_MOSA_SUB_BRANCH), emmsManual);
  // Host 1 is the upper branch, which moves the look-up to item 41. That item is cleared, and the
  // code left in item 51 must not be picked up.
  cm[kCtlSubBranchHost] = 1;
  Part(41).clear();
  EXPECT_EQ(GetControlByAccessory(ACC_MOSA_SUB_BRANCH), -1);
  cm[kCtlBranchPlacement] = 3;  // neither layer: the field stays
  EXPECT_EQ(GetControlByAccessory(ACC_MOSA_SUB_BRANCH), -1);
  // A recorded mode of 1 needs no layer, so the unknown placement no longer matters.
  cm[kCtlMosaSub] = 1;
  EXPECT_EQ(GetControlByAccessory(ACC_MOSA_SUB_BRANCH), emmsMotorized);
}

// The prism has no mode of its own here. A nosepiece in mode 0 or 1 makes it intelligent; in mode
// 2 a recorded nosepiece code makes it manual, and no code gives -1.
TEST_F(ControlByAccessory, DicPrismFromTheNosepiece) {
  int32_t* cm = g_sMetaData.iControlMode;
  cm[kCtlNosepiece] = 1;
  EXPECT_EQ(GetControlByAccessory(ACC_DIC_PRISM), emmsIntelligent);
  cm[kCtlNosepiece] = 0;
  EXPECT_EQ(GetControlByAccessory(ACC_DIC_PRISM), emmsIntelligent);
  cm[kCtlNosepiece] = 2;
  EXPECT_EQ(GetControlByAccessory(ACC_DIC_PRISM), -1);
  Part(11) = QStringLiteral("NSP-other");
  EXPECT_EQ(GetControlByAccessory(ACC_DIC_PRISM), emmsManual);
  // The sextuple nosepiece rules the prism out in each mode, even 0 and 1, which gave intelligent
  // above.
  for (int mode : {-1, 0, 1, 2}) {
    cm[kCtlNosepiece] = mode;
    Part(11) = PartCodeOf(PartRole::SextupleNosepiece);
    EXPECT_EQ(GetControlByAccessory(ACC_DIC_PRISM), -1) << mode;
  }
}

TEST_F(ControlByAccessory, FervoluxAndEpiLedIlluminatorSearch) {
  link_.mask = 0;
  Part(56) = PartCodeOf(PartRole::FervoluxIlluminator);
  EXPECT_EQ(GetControlByAccessory(ACC_FERVOLUX), emmsManual);  // Ka7-E, bit clear, lower slot
  Part(56).clear();
  Part(47) = PartCodeOf(PartRole::FervoluxFibreIlluminator);
  EXPECT_EQ(GetControlByAccessory(ACC_FERVOLUX), -1);  // upper slots only on a raised stage
  Part(19) = QStringLiteral("Stage Up");
  EXPECT_EQ(GetControlByAccessory(ACC_FERVOLUX), emmsManual);
  // Item 47 still holds its code, so this shows that the mask bit outranks the slot search, which
  // would give manual.
  link_.mask = ACC_FERVOLUX;
  EXPECT_EQ(GetControlByAccessory(ACC_FERVOLUX), emmsMotorized);
  // A code that only resembles the illuminator's does not count.
  Part(47) = PartCodeOf(PartRole::FervoluxIlluminator).toLower();
  link_.mask = 0;
  EXPECT_EQ(GetControlByAccessory(ACC_FERVOLUX), -1);
}

TEST_F(ControlByAccessory, UnitsWithoutARuleAndOtherValues) {
  // With every bit set, a -1 below can't come from a missing mask bit. It means that the value has
  // no rule: 0x3 joins two bits, and bits 13 and 40 belong to no unit with one.
  link_.mask = ~0ull;
  for (uint64_t bit : {ACC_SHUTTER_AUX, ACC_ZLK, ACC_CORRECTION_COLLAR, ACC_EXTENSION_BOX, ACC_BRISA,
                       uint64_t(0), uint64_t(0x3), uint64_t(1) << 13, uint64_t(1) << 40})
    EXPECT_EQ(GetControlByAccessory(bit), -1) << std::hex << bit;
  EXPECT_EQ(GetControlByAccessory(ACC_OPTZOOM), emmsIntelligent);
  EXPECT_EQ(GetControlByAccessory(ACC_EYEPIECE_CAMERAPORT), emmsIntelligent);
  EXPECT_EQ(GetControlByAccessory(ACC_JOY), emmsMotorized);
  // Once the bit is clear, the camera port falls back on the code in item 21 and turns from
  // intelligent to manual. The analyzer slot gives intelligent from the code in item 14 alone.
  link_.mask = 0;
  EXPECT_EQ(GetControlByAccessory(ACC_EYEPIECE_CAMERAPORT), -1);
  Part(21) = QStringLiteral("TBP-any");
  EXPECT_EQ(GetControlByAccessory(ACC_EYEPIECE_CAMERAPORT), emmsManual);
  Part(14) = QStringLiteral("ANL-any");
  EXPECT_EQ(GetControlByAccessory(ACC_ANALYZER_SLOT), emmsIntelligent);
}

// Fields 12 to 14 say where turrets and branches sit, not how they are controlled. Overwriting
// them would make the look-ups read other items, so the setter must stop after field 11.
TEST_F(ControlByAccessory, SetAllControlModesLeavesThePlacementFields) {
  int32_t* cm = g_sMetaData.iControlMode;
  cm[12] = 2;
  cm[13] = 1;
  cm[14] = 2;
  SetAllControlModes(emmsManual);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(cm[i], emmsManual) << i;
  EXPECT_EQ(cm[12], 2);
  EXPECT_EQ(cm[13], 1);
  EXPECT_EQ(cm[14], 2);
}

TEST(AccessoryNames, TableRowsAndCaptions) {
  InitAccessoryTable();
  const AccessoryRow* rows = AccessoryTable();
  EXPECT_EQ(rows[0].bit, ACC_ZSTAGE);
  EXPECT_EQ(rows[8].key, QStringLiteral("ACC_BARRIER1"));
  EXPECT_EQ(rows[12].bit, ACC_EPI_LED);
  EXPECT_EQ(rows[31].key, QStringLiteral("ACC_BRISA"));
  // Holds the bits of the rows seen so far, so each row is compared with the rows before it.
  uint64_t all = 0;
  for (int i = 0; i < kAccessoryTableRows; ++i) {
    EXPECT_EQ(all & rows[i].bit, 0u) << i;  // one row per bit
    all |= rows[i].bit;
  }
  EXPECT_EQ(GetAccessoryName(0x3), QString());
  EXPECT_EQ(GetAccessoryName(uint64_t(1) << 13), QString());
  EXPECT_EQ(GetAccessoryName(ACC_BRISA), QStringLiteral("Brisa"));
  EXPECT_EQ(GetAccessoryName(ACC_EPI_LED), QStringLiteral("X-PRONO"));
  EXPECT_EQ(GetAccessoryName(ACC_OPTZOOM), QStringLiteral("Inter Mag."));

  // The interface language's caption under the same key.
  SetAccessoryTextSource([](const QString& key) { return QStringLiteral("<%1>").arg(key); });
  EXPECT_EQ(GetAccessoryName(ACC_BRISA), QStringLiteral("<ACC_BRISA>"));
  // A value without a row stays empty even with a text source set; the source would have returned
  // at least "<>".
  EXPECT_EQ(GetAccessoryName(0x3), QString());
  // The source is shared by the whole process and no fixture resets it, so later tests would
  // otherwise get the bracketed keys.
  SetAccessoryTextSource(nullptr);
}

}  // namespace
