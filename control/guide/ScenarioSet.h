#pragma once
// The guides as the rest of the program reaches them: the working scenario
// model, one step engine per observation slot reading it, automatic operation,
// the snapshot refresh, whether a method can be guided, and the custom-guide
// editing of the observation list, groups and blocks.
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

#include "CAutoMode.h"
#include "ScenarioCheck.h"

class GuideEquipment;

struct ObservationListEntry {
  int32_t enumValue = -1;
  QString Key;
  QString Spare;
  QString LangID;
  uint8_t shown = 0;
  uint8_t present = 0;
};

struct ConditionChoice {
  QString value;
  QString caption;
};

struct ConditionRuleText {
  QString title;
  QList<ConditionChoice> choices;
};

struct ConditionAccessoryText {
  QString name;
  QList<ConditionRuleText> rules;
};

class ScenarioSet {
 public:
  static constexpr int kSlots = 16;

  ScenarioSet() = default;
  ~ScenarioSet();
  ScenarioSet(const ScenarioSet&) = delete;
  ScenarioSet& operator=(const ScenarioSet&) = delete;

  // Tests stand in for the body; given to every engine made afterwards.
  void SetEquipment(const GuideEquipment* equipment) { equipment_ = equipment; }

  // A file that does not read leaves an empty model (the error is logged).
  bool ReloadModel(int autoOperation, const QString& fileName);
  // What the last reload found wrong with its file (every problem is logged).
  bool Readable() const { return readable_; }
  const QList<ScenarioProblem>& Problems() const { return problems_; }
  // The words for the user about the last reload: an unreadable file, or the
  // file's problems (the first kReportedProblems of them). Empty when all is
  // well, and when the same words were taken before (unless `again`).
  static constexpr int kReportedProblems = 8;
  QString TakeLoadReport(bool again = false);
  // Writes the model whole; only a write that succeeded clears Modified().
  bool WriteXml(const QString& fileName, const QString& comment);
  // The same with the scenario's own comment.
  bool WriteXml(const QString& fileName);
  // Custom-guide edits since the last reload or successful write.
  bool Modified() const { return modified_; }
  void SetAutoOperation(int on);
  void ForEachSlot(uint64_t accessoryMask, const QmcMetaData& meta, const QmcData& data);
  CAutoMode* Slot(int slot) const;
  int SlotFrameNames(int slot, QStringList& list) const;
  bool ReadCustomRules(std::array<ObservationListEntry, kSlots>& out) const;
  int AddUserFrame(int operation, const std::array<ObservationListEntry, kSlots>& list, int index);
  int EditFrame(int operation, int slot, int group, int destSlot, int destPosition, const QString& textId);
  void SetName(QString& text) const;
  bool FindFrameByName(const QStringList& files, QStringList& comments) const;
  bool CheckObservationAvailable(int slot, QString& reason) const;
  int BuildConditionText(QList<ConditionAccessoryText>& out) const;

  ScenarioModel* Model() const { return model_; }
  uint8_t ModelBorrowed = 0;

 private:
  const GuideEquipment& Equipment() const;
  bool Write(const QString& fileName, const QString* comment);
  void BuildRuleChoices(const AccessoryRule& rule, ConditionRuleText& out) const;

  ScenarioModel* model_ = nullptr;
  struct SlotEntry {
    CAutoMode* engine = nullptr;
    uint8_t borrowed = 0;
  };
  std::array<SlotEntry, kSlots> slots_{};
  const GuideEquipment* equipment_ = nullptr;
  bool modified_ = false;
  QString fileName_;
  bool readable_ = false;
  QList<ScenarioProblem> problems_;
  QString toldReport_;
};
