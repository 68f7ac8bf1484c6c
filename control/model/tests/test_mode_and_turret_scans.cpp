// The two queries that also ask the control-mode and mode rules: open turret
// positions and the text of a mode entry.
#include "Ka7UsageBits.h"
#include "ModelFixture.h"
#include "PositionPredicates.h"
#include "SystemRequests.h"

namespace {
class ScanTest : public ModelTest {};
}  // namespace

TEST_F(ScanTest, OpenTurretPositionWhileNamesOrTurretAreMissing) {
  g_sMetaData.iControlMode[2] = 1;  // turret 1 motorized
  SetNames(kNameTurret1, kRangeTurret1, {"GFP", "DAPI"}, false);
  EXPECT_TRUE(HasOpenTurret1Position());  // names not valid
  SetNames(kNameTurret1, kRangeTurret1, {"GFP", "DAPI"});
  EXPECT_FALSE(HasOpenTurret1Position());
  SetNames(kNameTurret1, kRangeTurret1, {"GFP", "Empty"});
  EXPECT_TRUE(HasOpenTurret1Position());
  SetNames(kNameTurret1, kRangeTurret1, {"GFP", "-----"});
  EXPECT_FALSE(HasOpenTurret1Position());  // blank is not open in the scans
  // A turret that is not mounted has nothing to close off.
  g_sMetaData.iControlMode[2] = -1;
  g_sMetaData.iControlMode[12] = 1;
  SetCode(12, QString());
  EXPECT_TRUE(HasOpenTurret1Position());
}

TEST_F(ScanTest, ModeEntryTextOrUnset) {
  QmcModeEntry e;
  InitQmcModeEntry(e);
  e.sName = QStringLiteral("GFP 40x");
  EXPECT_EQ(GetTextOrUnset(e), QStringLiteral("(Unset)"));
  e.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE);
  e.iNosepiece = 2;
  EXPECT_EQ(GetTextOrUnset(e), QStringLiteral("GFP 40x"));
}
