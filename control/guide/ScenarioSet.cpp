/*
 * Holds one loaded scenario model and an engine per slot, with the engines sharing that model.
 * ReloadModel builds both and has to come first: without a model, the calls that read or edit it
 * report failure or leave their output alone. AddUserFrame and EditFrame turn an operation number
 * into model calls and set modified_ on success; a successful write clears it. The rest turns the
 * model's text ids, together with the equipment state, into texts and choices for display.
 */
#include "ScenarioSet.h"

#include <QFile>
#include <cmath>
#include <new>

#include "CAutoDomParser.h"
#include "GuideEquipment.h"
#include "LogWriter.h"
#include "ScenarioCheck.h"

// The engines hold a pointer to the model, so they are deleted before it. Whatever is marked as
// borrowed is left alone.
ScenarioSet::~ScenarioSet() {
  for (SlotEntry& s : slots_)
    if (s.borrowed != 1) delete s.engine;
  if (!ModelBorrowed) delete model_;
}

const GuideEquipment& ScenarioSet::Equipment() const { return equipment_ ? *equipment_ : LiveGuideEquipment(); }

bool ScenarioSet::ReloadModel(int autoOperation, const QString& fileName) {
  // Allocated before the old model is deleted, so a failure here leaves the set as it was.
  auto* fresh = new (std::nothrow) ScenarioModel;
  if (!fresh) return false;
  if (!ModelBorrowed) delete model_;
  model_ = fresh;
  modified_ = false;
  QFile file(fileName);
  QString why;
  fileName_ = fileName;
  // An unreadable file does not make the call fail: readable_ and fileName_ keep the result for
  // TakeLoadReport, the problem list is emptied and the engines are still built. A return of false
  // stands for a failed allocation.
  readable_ = CAutoDomParser::ReadXML(*model_, file, &why);
  problems_ = readable_ ? CheckScenario(*model_) : QList<ScenarioProblem>();
  if (!readable_)
    g_LogWriter.writeLine(
        QStringLiteral("ScenarioSet::ReloadModel: \"%1\" is no scenario file (%2); no guides loaded").arg(fileName, why),
        1);
  for (const ScenarioProblem& p : problems_)
    g_LogWriter.writeLine(QStringLiteral("ScenarioSet::ReloadModel: \"%1\": ").arg(fileName) + DescribeProblem(p), 1);
  for (int i = 0; i < kSlots; ++i) {
    auto* engine = new (std::nothrow) CAutoMode;
    if (!engine) return false;
    if (slots_[i].borrowed != 1) delete slots_[i].engine;
    slots_[i].engine = engine;
    engine->SetEquipment(equipment_);
    engine->Model = model_;
    engine->ModelBorrowed = 1;
    engine->Snapshot.ScenarioIndex = i;
    engine->Snapshot.SlotReserved = 0;
    engine->Snapshot.AutoOperation = static_cast<uint8_t>(autoOperation);
    engine->Snapshot.AutoOperationMode = autoOperation * 2;
  }
  return true;
}

QString ScenarioSet::TakeLoadReport(bool again) {
  QString report;
  if (model_ && !readable_)
    report = GuideText(QStringLiteral("AGF_MSG_0015")).replace(QStringLiteral("%1"), fileName_);
  else if (model_ && !problems_.isEmpty())
    report = GuideText(QStringLiteral("AGF_MSG_0008")) + QLatin1Char('\n') +
             DescribeProblems(problems_, kReportedProblems);
  // The same faults of a file reloaded are not told again unless asked for.
  if (report == toldReport_ && !again) return QString();
  // Stored even when empty: a reload without faults blanks the memory, so the same faults turning
  // up again later are told again.
  toldReport_ = report;
  return report;
}

bool ScenarioSet::WriteXml(const QString& fileName, const QString& comment) { return Write(fileName, &comment); }

bool ScenarioSet::WriteXml(const QString& fileName) { return Write(fileName, nullptr); }

bool ScenarioSet::Write(const QString& fileName, const QString* comment) {
  if (!model_) return false;
  const bool written = CAutoDomParser::WriteXML(*model_, fileName, comment);
  // A failed write leaves the edits unsaved, so the user is still asked to keep them.
  if (written) modified_ = false;
  return written;
}

void ScenarioSet::SetAutoOperation(int on) {
  for (SlotEntry& s : slots_) {
    if (!s.engine) continue;
    s.engine->Snapshot.AutoOperation = static_cast<uint8_t>(on);
    s.engine->Snapshot.AutoOperationMode = on == 1 ? 2 : 0;
  }
}

void ScenarioSet::ForEachSlot(uint64_t mask, const QmcMetaData& meta, const QmcData& data) {
  for (SlotEntry& s : slots_)
    if (s.engine) s.engine->TakeEquipmentSnapshot(mask, meta, data);
}

CAutoMode* ScenarioSet::Slot(int slot) const { return slot >= 0 && slot < kSlots ? slots_[slot].engine : nullptr; }

int ScenarioSet::SlotFrameNames(int slot, QStringList& list) const {
  const CAutoMode* e = Slot(slot);
  if (!e || !model_) return 0;
  // Blocks are looked up under the engine's ScenarioIndex, not under the slot number. The ids are
  // appended to whatever the list already holds.
  const int n = model_->GetBlockCount(e->Snapshot.ScenarioIndex);
  for (int b = 0; b < n; ++b) list.append(model_->GetBlockLangId(e->Snapshot.ScenarioIndex, b));
  return n;
}

bool ScenarioSet::ReadCustomRules(std::array<ObservationListEntry, kSlots>& out) const {
  if (!model_) return false;
  for (int i = 0; i < kSlots; ++i) {
    ObservationNameEntry e;
    model_->GetObservationEntry(i, e);
    ObservationListEntry& o = out[i];
    // Reset before the test, so a skipped place comes back as a default entry and not with what
    // the caller's array held.
    o = ObservationListEntry{};
    // A method the list cannot place would open another method's guide.
    if (e.enumValue == -1 || !IsMethodPlaced(*model_, i)) continue;
    o.enumValue = e.enumValue;
    o.Key = e.Key;
    o.LangID = e.LangID;
    o.shown = e.ShowWindow == 1 ? 1 : 0;
    o.present = 1;
  }
  return true;
}

// Operation 1 appends a user method, 2 removes the one at index, 3 appends a copy of it and 4
// rewrites its entry. For 1 and 3 the Key and enumValue taken from the list do not survive: the
// model numbers the method by the place it gets.
int ScenarioSet::AddUserFrame(int operation, const std::array<ObservationListEntry, kSlots>& list, int index) {
  if (!model_ || index < 0 || index >= kSlots) return 0;
  const ObservationListEntry& l = list[index];
  ObservationNameEntry e;
  e.Key = l.Key;
  e.LangID = l.LangID;
  e.enumValue = l.enumValue;
  e.ShowWindow = l.shown;
  e.FixedItem = 0;
  bool done = false;
  switch (operation) {
    case 1: done = model_->AddUserObservation(e); break;
    case 2: done = model_->RemoveObservation(index); break;
    case 3:
      e.ShowWindow = 1;
      done = model_->AddUserObservationCopy(index, e);
      break;
    case 4:
      // The six methods and their four adjustments are fixed; user methods stay editable.
      if (e.enumValue < 10 || e.enumValue > 15) e.FixedItem = 1;
      done = model_->SetObservationEntry(index, e);
      break;
    default: return 0;
  }
  if (done) modified_ = true;
  return done ? 1 : 0;
}

// Works on group g of slot s: operation 1 appends the template group, 2 removes, 3 copies to place
// p of slot d, 4 changes the text id and 5 moves. Returns 1 when done, 0 when refused or unknown.
int ScenarioSet::EditFrame(int operation, int s, int g, int d, int p, const QString& textId) {
  if (!model_) return 0;
  WizardGroup group;
  QString id;
  int objectKey = 1, lightPathKey = 1;
  bool done = false;
  switch (operation) {
    case 1:
      done = model_->AddGroup(s);
      if (done) model_->MarkObservationRange(s);
      break;
    case 2:
      done = model_->RemoveGroup(s, g);
      if (done) model_->MarkObservationRange(s);
      break;
    case 3:
      done = model_->GetGroup(s, g, group, id, objectKey, lightPathKey) &&
             model_->InsertGroup(d, p, group, id, objectKey, lightPathKey);
      break;
    case 4:
      // SetBlock writes the text id and both keys, so the current keys are read first and handed
      // back unchanged.
      done = model_->GetGroup(s, g, group, id, objectKey, lightPathKey) &&
             model_->SetBlock(s, g, textId, objectKey, lightPathKey);
      if (done) model_->MarkObservationRange(s);
      break;
    case 5:
      // The group is copied out before it is removed, and p counts in the list as it stands after
      // the removal: moving the first of A, B, C to p = 1 in the same slot gives B, A, C.
      done = model_->GetGroup(s, g, group, id, objectKey, lightPathKey) && model_->RemoveGroup(s, g);
      if (done) {
        done = model_->InsertGroup(d, p, group, id, objectKey, lightPathKey);
        if (!done) model_->InsertGroup(s, g, group, id, objectKey, lightPathKey);  // put it back
      }
      if (done) {
        model_->MarkObservationRange(s);
        model_->MarkObservationRange(d);
      }
      break;
    default: return 0;
  }
  if (done) modified_ = true;
  return done ? 1 : 0;
}

void ScenarioSet::SetName(QString& text) const {
  if (model_) text = GuideText(model_->ObservationTitle);
}

bool ScenarioSet::FindFrameByName(const QStringList& files, QStringList& comments) const {
  if (!model_) return false;
  for (const QString& name : files) {
    QFile file(name);
    QString comment;
    // One entry is appended per file, whatever the read gave, so the new comments stay in the
    // order of the files.
    CAutoDomParser::ReadSaveComment(file, comment);
    comments.append(comment);
  }
  return true;
}

bool ScenarioSet::CheckObservationAvailable(int n, QString& reason) const {
  const GuideEquipment& e = Equipment();
  if (GuideAutoShotLevel() != 0 || e.BodyModel() == 2) return true;
  if (n < 0) {
    reason = GuideText(QStringLiteral("ASS0006"));
    return false;
  }
  GuideQuery check;
  int type = 0;
  // Selects the check to ask for and the label table that explains its error: 7 uses CheckPh and
  // "Type38". Numbers above 9 have no check and count as available.
  switch (n) {
    case 0: case 6: check = GuideQuery::CheckBF; type = 39; break;
    case 1: case 7: check = GuideQuery::CheckPh; type = 38; break;
    case 2: case 8: check = GuideQuery::CheckDIC; type = 40; break;
    case 3: check = GuideQuery::CheckEpiFL; type = 41; break;
    case 4: case 9: check = GuideQuery::CheckVrex; type = 42; break;
    case 5: check = GuideQuery::CheckIMSI; type = 43; break;
    default: return true;
  }
  int error = -1;
  const int result = e.CheckMode(check, error);
  // The error starts at -1, so a refusal that sets no error code leaves the reason unchanged.
  if (result == 0 && error >= 0 && model_)
    reason = GuideText(model_->GetBtnTypeString(QStringLiteral("Type%1").arg(type), error));
  return result != 0;
}

int ScenarioSet::BuildConditionText(QList<ConditionAccessoryText>& out) const {
  if (!model_) return -1;
  for (int i = 0; i < model_->GetCustomAccessoryCount(); ++i) {
    CustomAccessory accessory;
    model_->GetCustomAccessory(i, accessory);
    ConditionAccessoryText a;
    a.name = GuideText(accessory.LangNameID);
    for (const AccessoryRule& rule : accessory.Rules) {
      ConditionRuleText r;
      BuildRuleChoices(rule, r);
      a.rules.append(r);
    }
    out.append(a);
  }
  return 1;
}

namespace {

// Magnification of an objective-table entry as the choices show it; -1 none.
int MagValue(double m) { return m < 0 ? -1 : static_cast<int>(std::trunc((m * 10 + 0.5) / 10)); }

}  // namespace

void ScenarioSet::BuildRuleChoices(const AccessoryRule& rule, ConditionRuleText& r) const {
  r.title = GuideText(rule.LangTitleID);
  const QString caption = GuideText(rule.LangMsgID);
  auto add = [&r](const QString& value, const QString& text) { r.choices.append({value, text}); };
  // A caption with "%1" names each choice by its value; without, every row
  // would read the same.
  auto plain = [&](const QString& value) {
    add(value, caption.contains(QLatin1String("%1")) ? caption.arg(value) : caption);
  };
  auto numbers = [&](int from, int to) {
    for (int k = from; k <= to; ++k) plain(QString::number(k));
  };
  const CAutoMode* e0 = Slot(0);
  static const EquipmentSnapshot kEmpty;
  const EquipmentSnapshot& s = e0 ? e0->Snapshot : kEmpty;

  switch (rule.Type) {
    case 1: case 5: case 8: case 11: case 14: case 16: plain(QStringLiteral("N/A")); break;
    case 2:
    case 4:
      // Both types walk the same seven positions and skip those whose magnification is missing or
      // below 1. With 4, none and 10 in the first three, type 2 offers the values 4 and 10, type 4
      // the positions 1 and 3.
      for (int k = 0; k < 7; ++k) {
        const int m = MagValue(s.ObjectiveMags[k]);
        if (m >= 1) plain(QString::number(rule.Type == 2 ? m : k + 1));
      }
      break;
    case 3:
      // The outer loop fixes the order of the choices, and the break offers an immersion once
      // however many objectives use it. A position with a negative magnification reads as "----",
      // which matches no name, so an immersion text left there is ignored.
      for (const char* name : {"Dry", "Oil", "MImm", "WI", "W"}) {
        for (int k = 0; k < 7; ++k) {
          const QString immersion = s.ObjectiveMags[k] < 0 ? QStringLiteral("----") : s.ObjectiveImmersions[k];
          if (immersion == QLatin1String(name)) {
            plain(QString::fromLatin1(name));
            break;
          }
        }
      }
      break;
    case 6:
      for (const QString& name : s.CondenserNames) plain(name);
      break;
    case 7: {
      int count = 8;
      // The upper bound comes from the equipment's range data, held within 0 to 8; at 0 no choice
      // is added. Without an engine in slot 0 all eight are offered.
      if (e0) count = std::clamp(s.MetaData.iPosRange[kRangeCondenser][1], 0, 8);
      numbers(1, count);
      break;
    }
    case 9: case 12: numbers(0, 5); break;
    case 10:
      for (int k = 0; k < 6; ++k) plain(s.TurretNames.names[k]);
      break;
    case 13:
      for (int k = 0; k < 6; ++k) plain(s.TurretNames.names[6 + k]);
      break;
    case 15: case 17: numbers(1, 6); break;
    case 18:
      for (int k = 0; k < 6; ++k) plain(s.BandBarrierBands.names[k]);
      break;
    case 19: case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 30:
      // These choices bring their own text ids, so they go through add directly and the rule's
      // caption is not used.
      for (const SensorStatusChoice& c : SensorStatusChoices(rule.Type))
        add(QString::fromLatin1(c.value), GuideText(QString::fromLatin1(c.textId)));
      break;
    default: break;
  }
}
