// The state model's body as the pad layouts read it.
#include <gtest/gtest.h>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "PadBody.h"
#include "PadLayouts.h"
#include "QmcRecords.h"

namespace {

// Stands in for a connected link: the tests set the mask and one status byte through public
// fields, and the firmware stays V1.20.
class Link : public ActiveLinkView {
 public:
  uint64_t mask = 0;
  uint8_t byte23 = 0;
  uint64_t AccessoryMask() const override { return mask; }
  // Versions compare as text, so a tag of V1.20 passes and V1.21 fails.
  bool FirmwareAtLeast(const QString& tag) const override { return QStringLiteral("V1.20") >= tag; }
  uint8_t StatusByte(int page, int index) const override { return page == 1 && index == 23 ? byte23 : 0; }
};

class PadBody : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDedicated_ = g_sDedicated;
    savedModel_ = g_iBodyModel;
    SetActiveLinkView(&link_);
  }
  // The tests may leave a pad view installed and the link view points at link_, so both are
  // removed before the fixture's members go.
  void TearDown() override {
    SetPadBodyView(nullptr);
    SetActiveLinkView(nullptr);
    g_sDedicated = savedDedicated_;
    g_iBodyModel = savedModel_;
  }
  Link link_;

 private:
  QmcDedicated savedDedicated_;
  int32_t savedModel_ = 0;
};

TEST_F(PadBody, ViewReadsTheLinkInUseTheBodyModelAndItsProgramFunctions) {
  link_.mask = ACC_NOSEPIECE | ACC_ZSTAGE;
  link_.byte23 = 0x03;
  g_iBodyModel = 1;
  g_sDedicated.iSet0310[2] = 17;
  const PadBodyView& view = ModelPadBodyView();
  EXPECT_EQ(view.AccessoryMask(), ACC_NOSEPIECE | ACC_ZSTAGE);
  EXPECT_EQ(view.BodyModel(), 1);
  EXPECT_EQ(view.StatusByte(1, 23), 0x03);
  EXPECT_TRUE(view.FirmwareAtLeast(QStringLiteral("V1.20")));
  EXPECT_FALSE(view.FirmwareAtLeast(QStringLiteral("V1.21")));
  EXPECT_EQ(view.ProgramFunction(2), 17);
  // Numbers outside the table, here -1 and 8, read as 0 instead of reaching past the array.
  EXPECT_EQ(view.ProgramFunction(-1), 0);
  EXPECT_EQ(view.ProgramFunction(8), 0);
}

TEST_F(PadBody, InstalledViewDecidesTheDefaultLayouts) {
  link_.mask = ACC_NOSEPIECE;
  g_iBodyModel = 0;
  QList<int> before;
  DefaultRemoconButtons(before, true, true);
  // Nothing is placed until the pads see the body.
  EXPECT_EQ(before.count(0), before.size());

  InstallPadBodyView();
  QList<int> after;
  DefaultRemoconButtons(after, true, true);
  // The list starts with button 5, so the index is the button number less 5.
  EXPECT_NE(after[5 - 5], 0);     // the nosepiece
  EXPECT_EQ(after[6 - 5], 0);     // no condenser on this body
  EXPECT_EQ(GetRemoconButtonList(-1), after);

  // A Ka7-A loses the buttons it has no units for, whatever is stored.
  g_iBodyModel = 1;
  // The barrier bit is reported, yet entry 11 - 5 = 6 must still read 0 on body model 1.
  link_.mask = ACC_NOSEPIECE | ACC_BARRIER1;
  EXPECT_EQ(GetRemoconButtonList(-1)[11 - 5], 0);
}

}  // namespace
