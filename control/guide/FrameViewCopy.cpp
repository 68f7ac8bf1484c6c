/*
 * Carries a guide step between its scenario frame and the view drawn from it, one field at a time.
 * Neither direction resets its target first, so whatever a condition skips keeps the value it had.
 * The way back covers fewer fields, since some are reduced on the way in.
 */
#include "FrameViewCopy.h"

#include <algorithm>

#include "CAutoMode.h"

void ItemFromAccessoryRecord(FrameView& v, const WizardFrame& f, const ScenarioModel* model) {
  v.live = f.Live;
  v.subImage = f.SubImage;
  v.image = f.Image;
  v.floatImage = f.FloatImage;
  v.message = GuideText(f.Message);
  // Values other than 1 collapse to 0: a frame holding 2 shows as 0, so the view can't give the
  // frame's value back.
  v.arrangement = f.BtnArrangement == 1 ? 1 : 0;
  v.customLevel = f.CustomLevel;
  v.customEditType = f.CustomEditType;
  v.manualMessage = f.ManualMessage;
  v.comboAccessory = f.ComboAccessory;
  v.comboRule = f.ComboRule;
  v.comboValue = f.ComboValue;
  v.comboValueText = f.ComboValueString;
  v.extendCode = f.BtnExtendCode;
  if (model) v.extendText = GuideText(model->GetButtonString(QStringLiteral("Type%1").arg(f.BtnExtendCode), 0));
  if (!f.SubRoot.isEmpty()) {
    v.hasSubRoute = 1;
    v.subRouteName = f.SubRoot;
  }
  // A frame places at most eight buttons; further entries have no slot.
  const int positions = std::min<int>(static_cast<int>(f.PositionInfo.size()), FrameView::kFrameSlots);
  // With three entries, slots 3 to 7 keep their rectangles; with ten, the last two are dropped.
  for (int i = 0; i < positions; ++i) {
    const PositionInfoEntry& p = f.PositionInfo[i];
    ButtonSlot& b = v.frameButtons[i];
    b.rect = QRect(p.x, p.y, p.w, p.h);
    b.StartX = p.StartX;
    b.StartY = p.StartY;
    b.EndX = p.EndX;
    b.EndY = p.EndY;
    b.DioramaOut = p.DioramaOut;
  }
  v.title = GuideText(f.Title);
  v.buttonType = f.BtnType;
  v.position[6] = f.KeyFrame;
  v.liveEffect = f.LiveEffect;
  v.selectionKind = f.HW_Rule1 == 1001 ? 1 : f.HW_Rule1 == 1043 ? 2 : 0;
}

void AccessoryRecordFromItem(WizardFrame& f, const FrameView& v) {
  f.Live = v.live;
  f.Image = v.image;
  f.SubImage = v.subImage;
  f.FloatImage = v.floatImage;
  f.Message = v.message;
  f.CustomLevel = v.customLevel;
  f.CustomEditType = v.customEditType;
  f.ManualMessage = v.manualMessage;
  f.ComboAccessory = v.comboAccessory;
  f.ComboRule = v.comboRule;
  f.ComboValue = v.comboValue;
  f.ComboValueString = v.comboValueText;
  f.BtnExtendCode = v.extendCode;
  // With the flag unset the frame keeps its own SubRoot.
  if (v.hasSubRoute == 1) f.SubRoot = v.subRouteName;
  f.Title = v.title;
  f.BtnType = v.buttonType;
  f.KeyFrame = v.position[6];
  f.LiveEffect = v.liveEffect;
}
