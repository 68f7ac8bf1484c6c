// The copies between a scenario frame and its view: what goes into the view,
// what an edit writes back, and what neither direction touches.
#include <gtest/gtest.h>

#include "CAutoMode.h"
#include "FrameViewCopy.h"
#include "ScenarioModel.h"

namespace {

// Both tests start from this frame. Its ten positions exceed the view's eight slots, so a copy
// must stop early on the way in and must not shorten the list on the way back.
WizardFrame Frame() {
  WizardFrame f;
  f.Live = 1;
  f.Image = "BF_Kohler.png";
  f.SubImage = "BF_Sub.png";
  f.FloatImage = "Float.png";
  f.Message = "XBF0101";
  f.Title = "XBF0100";
  f.BtnArrangement = 1;
  f.BtnType = 45;
  f.BtnExtendCode = 3;
  f.KeyFrame = 2;
  f.LiveEffect = 12;
  f.HW_Rule1 = 1043;
  f.CustomLevel = 3;
  f.ComboRule = 4;
  f.SubRoot = "EyeAdjustment";
  // Entry i gets the rectangle (i, 2i, 30, 40), so slot 7 must come out as (7, 14, 30, 40).
  for (int i = 0; i < 10; ++i) f.PositionInfo.append({QStringLiteral("Position%1").arg(i + 1), i, 2 * i, 30, 40, 1, 2, 3, 4, 5});
  return f;
}

TEST(FrameViewCopy, FrameIntoView) {
  SetGuideTextSource(nullptr);  // ids shown as they are
  ScenarioModel model;
  ButtonStringType type3;
  type3.Name = "Type3";
  type3.Strings = {"XEX0003"};
  model.ExButtonStrings = {type3};
  model.ButtonStrings = {type3};
  FrameView v;
  // A marker set before the copy: only a copy that leaves the field alone keeps it.
  v.extendText = "kept";
  ItemFromAccessoryRecord(v, Frame(), nullptr);
  EXPECT_EQ(v.extendText, "kept") << "no model: the button-type text stays";
  EXPECT_EQ(v.live, 1);
  EXPECT_EQ(v.image, "BF_Kohler.png");
  EXPECT_EQ(v.subImage, "BF_Sub.png");
  EXPECT_EQ(v.message, "XBF0101");
  EXPECT_EQ(v.arrangement, 1);
  EXPECT_EQ(v.selectionKind, 2) << "HW_Rule1 1043";
  EXPECT_EQ(v.position[6], 2);
  EXPECT_EQ(v.liveEffect, 12);
  EXPECT_EQ(v.hasSubRoute, 1);
  EXPECT_EQ(v.subRouteName, "EyeAdjustment");
  EXPECT_EQ(v.frameButtons[7].rect, QRect(7, 14, 30, 40)) << "eight slots, no more";
  EXPECT_EQ(v.frameButtons[0].DioramaOut, 5);
  // The same view again, now with a model: BtnExtendCode 3 leads to the Type3 entry, whose text
  // replaces the marker.
  ItemFromAccessoryRecord(v, Frame(), &model);
  EXPECT_EQ(v.extendText, model.GetButtonString("Type3", 0));
  WizardFrame other = Frame();
  other.HW_Rule1 = 1002;
  // The view still holds the route from the earlier copies, which the check below relies on; a
  // fresh view would have none.
  other.SubRoot.clear();
  ItemFromAccessoryRecord(v, other, nullptr);
  EXPECT_EQ(v.selectionKind, 0);
  EXPECT_EQ(v.subRouteName, "EyeAdjustment") << "an empty SubRoot leaves the view's route";
}

TEST(FrameViewCopy, EditedViewBackIntoTheFrame) {
  // Only the message id has a text here, so the title id passes through unchanged.
  SetGuideTextSource([](const QString& id) { return id == "XBF0101" ? QStringLiteral("Close the field stop.") : id; });
  const WizardFrame original = Frame();
  FrameView v;
  ItemFromAccessoryRecord(v, original, nullptr);
  v.title = "Koehler, step 2";
  v.liveEffect = 16;
  v.comboValueText = "10x";
  v.hasSubRoute = 0;
  // Differs from the frame's route, so a write that ignored the flag would show.
  v.subRouteName = "Other";
  v.arrangement = 0;
  // Starts as a full copy because the write-back fills only some fields; the others must survive
  // it.
  WizardFrame back = original;
  AccessoryRecordFromItem(back, v);
  EXPECT_EQ(back.Message, "Close the field stop.") << "the shown text goes back";
  EXPECT_EQ(back.Title, "Koehler, step 2");
  EXPECT_EQ(back.LiveEffect, 16);
  EXPECT_EQ(back.ComboValueString, "10x");
  EXPECT_EQ(back.SubRoot, "EyeAdjustment") << "sub-route flag 0: the frame's route stays";
  EXPECT_EQ(back.BtnArrangement, 1) << "not written back";
  EXPECT_EQ(back.HW_Rule1, 1043);
  EXPECT_EQ(back.PositionInfo.size(), 10);
  // Shown again, the written-back text reads the same (a text without an entry comes back unchanged).
  FrameView again;
  ItemFromAccessoryRecord(again, back, nullptr);
  EXPECT_EQ(again.message, "Close the field stop.");
  // The text source outlives the test, so it is cleared for those that follow.
  SetGuideTextSource(nullptr);
}

}  // namespace
