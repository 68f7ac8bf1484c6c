#pragma once
// The copies between a scenario frame and the view the guide screens draw:
// the frame's fields into the view (texts in the guide language), and the
// editable fields of an edited view back into the frame.
#include "FrameView.h"
#include "ScenarioModel.h"

// `model` may be null: the button-type text then keeps its value.
void ItemFromAccessoryRecord(FrameView& view, const WizardFrame& frame, const ScenarioModel* model);
// Message and Title go back as the texts the view shows; BtnArrangement,
// HW_Rule1, PositionInfo and the button-type text are not written back.
void AccessoryRecordFromItem(WizardFrame& frame, const FrameView& view);
