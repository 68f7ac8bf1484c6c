// Which frames apply to the mounted equipment by the unit their H_ID names,
// which custom-guide selections are still missing, and the field-stop variant
// of the chosen attachment.
#include <gtest/gtest.h>

#include <functional>

#include "AccessoryMask.h"
#include "CAutoMode.h"
#include "FakeBody.h"

namespace {

// The mode keeps pointers to the body and the model beside it, so build an Engine in place: a
// copy's pointers would still lead to the first one's members. No snapshot is taken, so the mode
// knows only what a case sets.
struct Engine {
  FakeBody body;
  CAutoMode mode;
  ScenarioModel model;
  Engine() {
    mode.SetEquipment(&body);
    mode.Model = &model;
    // The model is a plain member of this struct, so the mode must not free it.
    mode.ModelBorrowed = 1;
    mode.Snapshot.ScenarioIndex = 0;
  }
  // Mode 0 and mode 1 answers.
  std::pair<bool, bool> Ask(int hid) {
    // The frame carries nothing but its H_ID and is handed over directly, so the model can stay
    // empty. Mode 0 is asked first, on the same engine, so anything that call changes is already
    // in force for mode 1.
    WizardFrame f;
    f.H_ID = hid;
    return {mode.CheckAccessoryByHid(f, 0), mode.CheckAccessoryByHid(f, 1)};
  }
};

// In mode 0 true means the frame applies; in mode 1 true means it is to be skipped. The two are
// usually opposites, but the cases expecting (true, true) show that one answer cannot be derived
// from the other.
const std::pair<bool, bool> kApplies{true, false};
const std::pair<bool, bool> kAbsent{false, true};

TEST(UnitByHid, KindsThatAskAboutSingleItems) {
  struct Case {
    const char* what;
    int hid;
    std::function<void(Engine&)> setUp;
    std::pair<bool, bool> expected;
  };
  const Case cases[] = {
      {"DIA lamp of type 1", 109, [](Engine& e) { e.body.modes[ACC_DIA_LAMP] = 1;
                                                  // The lamp is mounted, yet the type 1 answer alone
                                                  // drops the frame. The next two cases leave that
                                                  // answer at 0 and differ only in the leading digits
                                                  // of the H_ID: 101109 drops out and 104109 applies
                                                  // on the default body 1.
                                                  e.body.answers[{GuideQuery::DiaLampType1, 0}] = 1; }, kAbsent},
      {"other DIA lamp, Ka7-E variant on the Ka7-A", 101109, [](Engine& e) { e.body.modes[ACC_DIA_LAMP] = 1; }, kAbsent},
      {"other DIA lamp, Ka7-A variant", 104109, [](Engine& e) { e.body.modes[ACC_DIA_LAMP] = 1; }, kApplies},
      {"no DIA lamp", 140, [](Engine&) {}, kAbsent},
      {"sextuple nosepiece", 158120, [](Engine& e) { e.body.answers[{GuideQuery::SextupleNosepiece, 0}] = 1; }, kAbsent},
      {"plain nosepiece", 158120, [](Engine& e) { e.body.answers[{GuideQuery::PlainNosepiece, 0}] = 1; }, kApplies},
      {"DIC prism", 120, [](Engine& e) { e.body.modes[ACC_DIC_PRISM] = 2; }, kApplies},
      {"motorized condenser turret", 106129, [](Engine& e) { e.body.modes[ACC_CONDENSER] = 1;
                                                             e.body.answers[{GuideQuery::CondenserKind, 0}] = 1; }, kApplies},
      {"long-distance condenser asked as turret", 129, [](Engine& e) { e.body.modes[ACC_CONDENSER] = 1;
                                                                       // Kind 2 fails the turret question although the
                                                                       // condenser is mounted; kind 1 passes it in the case
                                                                       // above.
                                                                       e.body.answers[{GuideQuery::CondenserKind, 0}] = 2; }, kAbsent},
      {"camera port with the camera open", 137, [](Engine& e) { e.body.status[23] = 3;
                                                               // Status byte 23 is 3 in this case and the next, so
                                                               // the open camera alone makes the difference.
                                                               e.body.answers[{GuideQuery::AssistCameraOpen, 0}] = 1; }, kAbsent},
      {"camera port, camera closed", 137, [](Engine& e) { e.body.status[23] = 3; }, kApplies},
      {"no attachment chosen", 161, [](Engine&) {}, kApplies},
      {"epi LED on attachment 2", 161, [](Engine& e) { e.mode.AttachmentChoice = 1;
                                                      // Choices count from 0 but the illuminator queries
                                                      // from 1: choice 1 asks about attachment 2. In the
                                                      // next case choice 2 asks about attachment 3, which
                                                      // has no answer, so the frame drops out.
                                                      e.body.answers[{GuideQuery::IlluminatorEpiLed, 2}] = 1; }, kApplies},
      {"epi LED elsewhere", 161, [](Engine& e) { e.mode.AttachmentChoice = 2;
                                                 e.body.answers[{GuideQuery::IlluminatorEpiLed, 2}] = 1; }, kAbsent},
      {"fibre source not in the mask", 162, [](Engine& e) { e.mode.AttachmentChoice = 0;
                                                            // Choice 0 does ask about attachment 1, and the
                                                            // answer is yes; the frame still drops out because
                                                            // the source is missing from the mask.
                                                            e.body.answers[{GuideQuery::IlluminatorFervolux, 1}] = 1; }, kAbsent},
      {"light shield", 165, [](Engine& e) { e.body.answers[{GuideQuery::LightShield, 0}] = 1; }, kAbsent},
      {"modulation-contrast polarizer", 184, [](Engine& e) { e.body.modes[ACC_DIC_POLARIZER] = 1;
                                                             e.body.answers[{GuideQuery::VrexPolarizer, 0}] = 1; }, kApplies},
      {"high-NA oil lens", 186, [](Engine& e) { e.body.answers[{GuideQuery::CondenserLensKind, 0}] = 1; }, kApplies},
      {"long-distance lens", 191, [](Engine& e) { e.body.answers[{GuideQuery::CondenserLensKind, 0}] = 2; }, kAbsent},
      {"no objective chosen", 194, [](Engine&) {}, std::pair(true, true)},
      {"long-distance modulation objective", 195, [](Engine& e) { e.mode.ObjectiveChoice = 2;
                                                                  // Objective queries take the choice unshifted,
                                                                  // unlike the illuminator ones: choice 2 asks about
                                                                  // objective 2.
                                                                  e.body.answers[{GuideQuery::ElwdVrexObjective, 2}] = 1; }, kApplies},
      {"square field stop on the lower tier", 197, [](Engine& e) { e.mode.AttachmentChoice = 4;
                                                                   // The field-stop query takes a tier: choice 4 lies
                                                                   // on the lower one, number 1. Choice 1 in the next
                                                                   // case lies on tier 0, where no kind is stored, so
                                                                   // the same answer does not help it.
                                                                   e.body.answers[{GuideQuery::FieldStopKind, 1}] = 2; }, kApplies},
      {"square field stop asked on the upper tier", 197, [](Engine& e) { e.mode.AttachmentChoice = 1;
                                                                         e.body.answers[{GuideQuery::FieldStopKind, 1}] = 2; }, kAbsent},
      {"field diaphragm with two filter devices", 187, [](Engine& e) { e.body.answers[{GuideQuery::TwoFilterDevices, 0}] = 1; }, kAbsent},
      {"upper field diaphragm", 188, [](Engine& e) { e.body.answers[{GuideQuery::TwoFilterDevices, 0}] = 1;
                                                     e.body.answers[{GuideQuery::FieldStopKind, 0}] = 1; }, kApplies},
      {"lower field diaphragm, upper attachment", 189, [](Engine& e) { e.mode.AttachmentChoice = 1;
                                                                       e.body.answers[{GuideQuery::TwoFilterDevices, 0}] = 1;
                                                                       // The lower stop has the right kind, but choice 1
                                                                       // belongs to the upper tier, so the frame drops out.
                                                                       e.body.answers[{GuideQuery::FieldStopKind, 1}] = 1; }, kAbsent},
      {"negated field-stop test", 211, [](Engine& e) { e.mode.AttachmentChoice = 4;
                                                       e.body.answers[{GuideQuery::FieldStopKind, 1}] = 3; }, kAbsent},
      {"not a Brisa system", 215, [](Engine& e) { e.mode.AttachmentChoice = 0; }, kAbsent},
      {"Brisa system set up", 215, [](Engine& e) { e.mode.AttachmentChoice = 0;
                                                   e.body.answers[{GuideQuery::IlluminatorBrisa, 1}] = 1;
                                                   // Both answers are needed: the illuminator query for
                                                   // attachment 1 and the field set, whose argument is
                                                   // 0 whatever the attachment.
                                                   e.body.answers[{GuideQuery::BrisaFieldSet, 0}] = 1; }, kApplies},
      {"a kind beyond the table", 250, [](Engine&) {}, kApplies},
  };
  // A fresh engine for each case, since the set-ups only add answers and would otherwise leak into
  // the next one.
  for (const Case& c : cases) {
    Engine e;
    c.setUp(e);
    EXPECT_EQ(e.Ask(c.hid), c.expected) << c.what;
  }
}

// The check is not a pure query: finding the system without its field set also resets a choice.
// Choice 3 asks about attachment 4, which is a Brisa system, while BrisaFieldSet stays at 0.
TEST(UnitByHid, ABrisaSystemNotSetUpDropsItsLedChoice) {
  Engine e;
  e.mode.AttachmentChoice = 3;
  e.mode.EpiPath2Choice = 5;
  e.body.answers[{GuideQuery::IlluminatorBrisa, 4}] = 1;
  EXPECT_EQ(e.Ask(215), kAbsent);
  EXPECT_EQ(e.mode.EpiPath2Choice, 0);
}

// Mode 0 stays true throughout; only mode 1 changes, and it asks to skip just when an objective is
// chosen that has no collar.
TEST(UnitByHid, CorrectionCollarAsksOnlyWhetherToSkip) {
  Engine e;
  EXPECT_EQ(e.Ask(166), std::pair(true, false)) << "no objective chosen";
  e.mode.ObjectiveChoice = 1;
  EXPECT_EQ(e.Ask(166), std::pair(true, true));
  e.body.answers[{GuideQuery::ObjectiveCollar, 1}] = 1;
  EXPECT_EQ(e.Ask(166), std::pair(true, false));
}

TEST(RequiredSelection, MissingChoicesAreListedOneTextALine) {
  struct Case {
    const char* what;
    int kind;
    std::function<void(CAutoMode&)> choose;
    bool complete;
    QString text;
  };
  // The kind selects which choices a frame needs. An index of 0 is a valid choice and -1 a missing
  // one, so {-1, 3} lacks only the first objective. Texts are not merged: two missing choices
  // sharing a message give it twice, as "m1\nm1" does.
  const Case cases[] = {
      {"both objectives and a port", 1, [](CAutoMode& m) { m.ObjectiveChoices = {1, 3}; m.PortChoices = {0}; }, true, ""},
      {"port missing", 1, [](CAutoMode& m) { m.ObjectiveChoices = {1, 3}; }, false, "m2"},
      {"first objective missing", 1, [](CAutoMode& m) { m.ObjectiveChoices = {-1, 3}; m.PortChoices = {0}; }, false, "m0"},
      {"one objective only", 1, [](CAutoMode& m) { m.ObjectiveChoices = {2}; m.PortChoices = {0}; }, false, "m1"},
      {"nothing chosen", 1, [](CAutoMode&) {}, false, "m0\nm1\nm2"},
      {"BA filter at index 0", 3, [](CAutoMode& m) { m.FilterCubeChoice = 2; m.FilterCube2Choice = 1; m.BaFilterChoice = 0; },
       true, ""},
      {"epi: both LED selections", 2, [](CAutoMode& m) { m.AttachmentChoice = 0; m.DyeChosen = 1; }, false, "m1\nm1"},
      {"kind 5", 5, [](CAutoMode& m) { m.BaFilterChoice = 1; m.Choice1056 = 0; m.Choice1057 = 0; }, false, "m0\nm0"},
  };
  for (const Case& c : cases) {
    Engine e;
    WizardFrame f;
    f.HW_Rule1 = c.kind;
    f.NoSetMessage = {"m0", "m1", "m2", "m3", "m4"};
    // The frame sits at group 0, frame 0 of scenario 0, matching the ScenarioIndex set by Engine
    // and the position below.
    e.model.Scenarios = {ScenarioRoot{{"A"}, {1}, {1}, {WizardGroup{0, {}, {f}}}}};
    c.choose(e.mode);
    FramePosition p;
    p[0] = 0;
    p[1] = 0;
    // Filled beforehand so that the complete cases, which expect an empty text, prove that the
    // call clears it.
    QString text = "stale";
    EXPECT_EQ(e.mode.CheckRequiredSelection(p, text), c.complete) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
  }
  Engine e;
  QString text;
  FramePosition nowhere;
  nowhere[0] = 4;
  nowhere[1] = 9;
  EXPECT_TRUE(e.mode.CheckRequiredSelection(nowhere, text)) << "a frame without messages needs nothing";
  // Without a model the answer turns to false, whereas a position that leads to no frame counts as
  // complete.
  e.mode.Model = nullptr;
  EXPECT_FALSE(e.mode.CheckRequiredSelection(nowhere, text));
}

TEST(AccessoryVariant, FieldStopOfTheChosenAttachmentsTier) {
  Engine e;
  // The two tiers get different kinds, so a mix-up of tiers would show: choice 2 is the last of
  // the upper tier and gives 3, choice 3 the first of the lower and gives 1.
  e.body.answers[{GuideQuery::FieldStopKind, 0}] = 3;
  e.body.answers[{GuideQuery::FieldStopKind, 1}] = 1;
  EXPECT_EQ(e.mode.GetAccessoryVariant(), 0) << "no attachment chosen";
  e.mode.AttachmentChoice = 2;
  EXPECT_EQ(e.mode.GetAccessoryVariant(), 3);
  e.mode.AttachmentChoice = 3;
  EXPECT_EQ(e.mode.GetAccessoryVariant(), 1);
  // A kind outside the known ones falls back to 0, the same result as with no attachment.
  e.body.answers[{GuideQuery::FieldStopKind, 1}] = 7;
  EXPECT_EQ(e.mode.GetAccessoryVariant(), 0);
}

}  // namespace
