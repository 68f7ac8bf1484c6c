#pragma once
// The observation guides in memory: per observation method a scenario of
// button blocks, each block a group of frames (the guide steps), the routes the
// frames branch into, the button label tables, the list of methods, the
// accessory rules of custom guides and the editor's templates. Texts are kept
// as language-table ids, pictures as file names.
#include <QList>
#include <QString>
#include <cstdint>

struct PositionInfoEntry {
  QString Name;  // "Position1", "Position2" ...
  int32_t x = 0, y = 0, w = 0, h = 0;
  int32_t StartX = 0, StartY = 0, EndX = 0, EndY = 0;
  int32_t DioramaOut = 0;
  bool operator==(const PositionInfoEntry&) const = default;
};

struct WizardFrame {
  // A frame draws at most this many positions on its diorama.
  static constexpr int kMaxPositions = 8;

  uint8_t Live = 0;
  uint8_t InSubRoute = 0;
  uint8_t InHintRoute = 0;
  int32_t ApplicableNo = 0;
  QString Image;
  QString SubImage;
  QString FloatImage;
  QString Message;
  QString Message2;
  int32_t HW_Rule1 = 0;
  int32_t BtnType = 0;
  int32_t BtnType2nd = 0;
  int32_t H_ID = 0;
  int32_t Status = 0;
  int32_t AfterSeq = 0;
  int32_t Hint = 0;
  int32_t ConvInfo = 0;
  uint8_t OneTime = 0;
  uint8_t End = 0;
  uint8_t ObservationStart = 0;
  uint8_t ObservationEnd = 0;
  int32_t BtnArrangement = 0;
  QList<int32_t> Func;
  QList<int32_t> JumpData;
  QString SubRoot;
  QString ErrorMessage;
  int32_t FrameSkip = 0;
  int32_t CustomLevel = 0;
  uint8_t ManualMessage = 0;
  int32_t ComboAccessory = 0;
  int32_t ComboRule = 0;
  int32_t ComboValue = 0;
  QString ComboValueString;
  uint8_t IsModification = 0;
  QList<WizardFrame> SubFrame;
  int32_t IsElectricOnly = 0;
  QString Title;
  int32_t CustomEditType = 0;
  int32_t KeyFrame = 0;
  int32_t NextStep = 1;
  int32_t PrevStep = 1;
  int32_t NextStep2nd = 1;
  int32_t PrevStep2nd = 1;
  int32_t InnerGroup = 0;
  QList<QString> NoSetMessage;
  uint8_t HintToSub = 0;
  int32_t BtnExtendCode = 0;
  QList<PositionInfoEntry> PositionInfo;
  QString DioramaImage;
  uint8_t HideProgress = 0;
  int32_t LiveEffect = 0;
  int32_t AccessoryArea = 0;
  int32_t DioramaType = 0;

  // Written out: a frame holds frames, which a defaulted comparison cannot see through.
  bool operator==(const WizardFrame& other) const;
};

struct WizardGroup {
  int32_t ApplicableCount = 0;
  QString Name;
  QList<WizardFrame> Frames;
  bool operator==(const WizardGroup&) const = default;
};

struct ScenarioRoot {
  QList<QString> BlockLangIds;
  QList<int32_t> BlockObjectKeys;
  QList<int32_t> BlockLightPathKeys;
  QList<WizardGroup> Groups;
  bool operator==(const ScenarioRoot&) const = default;
};

struct ButtonStringType {
  QString Name;  // "Type" + number
  QList<QString> Strings;
  QList<QString> Icons;
  int32_t Column = 1;
  bool operator==(const ButtonStringType&) const = default;
};

struct ObservationNameEntry {
  QString Key;
  int32_t enumValue = 0;  // `enum`: the scenario slot, 0..15
  QString LangID;
  int32_t ShowWindow = 0;
  int32_t FixedItem = 0;
  // A method the guide list could not place when its file was read is
  // neither offered nor edited: its Name element and its scenario element
  // are kept as the file held them (empty when it had none) and written
  // back so, whatever happens to the methods around it. Both empty for
  // every other method.
  QString KeptName{};
  QString KeptScenario{};
  bool Kept() const { return !KeptName.isEmpty(); }
  bool operator==(const ObservationNameEntry&) const = default;
};

struct AccessoryRule {
  int32_t Type = 0;
  QString LangTitleID;
  QString LangMsgID;
  bool operator==(const AccessoryRule&) const = default;
};

struct CustomAccessory {
  QString LangNameID;
  QList<AccessoryRule> Rules;
  bool operator==(const CustomAccessory&) const = default;
};

struct CameraConnectFlags {
  uint8_t LEFT = 0, RIGHT = 0, SIDE = 0, AUX = 0;
  bool operator==(const CameraConnectFlags&) const = default;
};

class ScenarioModel {
 public:
  static constexpr int kSlots = 16;
  static constexpr int kMaxObservations = 16;

  ScenarioModel() = default;

  bool SetFrameApplicableNo(int slot, int group, int frame, int number);

  // --- queries; a frame or group out of range gives false (or 0)
  bool GetFrame(int slot, int group, int frame, WizardFrame& out) const;
  int GetFrameCount(int slot, int group) const;
  int GetFrameApplicableNo(int slot, int group, int frame) const;
  bool GetGroup(int slot, int group, WizardGroup& out, QString& textId, int& objectKey, int& lightPathKey) const;
  int GetGroupApplicableCount(int slot, int group) const;
  // kind 1: the block's objective key, else its light-path key; 1 when the block has none.
  int GetBlockKey(int slot, int block, int kind) const;
  int GetSubRouteCount() const { return static_cast<int>(SubRoutes.size()); }
  int FindSubRoute(const QString& name) const;
  QString GetSubRouteName(int route) const;
  // A frame index past the end reads the route's last frame.
  bool GetSubRouteFrame(int route, int frame, WizardFrame& out) const;
  int GetSubRouteFrameCount(int route) const;
  int GetSubRouteFrameApplicableNo(int route, int frame) const;
  int GetSubRouteApplicableCount(int route) const;
  int GetHintRouteCount() const { return static_cast<int>(HintRoutes.size()); }
  QString GetHintRouteName(int index) const;
  // Hint routes are named "Hint" + number; index: place in HintRoutes.
  int FindHintRoute(int number) const;
  int FindHintRouteByName(const QString& name) const;
  int GetHintFrameCount(int number) const;
  int GetHintFrameCountAt(int index) const;
  bool GetHintFrame(int number, int frame, WizardFrame& out) const;
  bool GetHintFrameByName(const QString& name, int frame, WizardFrame& out) const;
  bool GetHintFrameAt(int index, int frame, WizardFrame& out) const;
  int GetCustomAccessoryCount() const { return static_cast<int>(CustomAccessoryRules.size()); }
  int GetCustomAccessory(int index, CustomAccessory& out) const;
  // An entry out of range comes back with enumValue -1.
  void GetObservationEntry(int index, ObservationNameEntry& out) const;
  // The guide list shows the method at place i on slot i: a method is placed
  // when the slot it names is its place, one of the sixteen, and it was not
  // kept aside as unplaced when its file was read.
  bool IsPlaced(int place) const;
  // The method whose scenario slot s holds: the method placed on it, else
  // the first with a key naming it; -1 for none.
  int SlotSource(int slot) const;

  // --- edits; false when refused
  bool InsertFrame(int slot, int group, int frame, const WizardFrame& f);
  bool InsertSubRouteFrame(int route, int frame, const WizardFrame& f);
  bool InsertHintFrame(int number, int frame, const WizardFrame& f);
  bool InsertHintFrameByName(const QString& name, int frame, const WizardFrame& f);
  bool SetFrame(int slot, int group, int frame, const WizardFrame& f);
  bool SetSubRouteFrame(int route, int frame, const WizardFrame& f);
  bool SetHintFrame(int number, int frame, const WizardFrame& f);
  bool SetHintFrameByName(const QString& name, int frame, const WizardFrame& f);
  // The End frame of a group stays.
  bool RemoveFrame(int slot, int group, int frame);
  bool RemoveSubRouteFrame(int route, int frame);
  bool RemoveHintFrame(int number, int frame);
  bool InsertGroup(int slot, int group, const WizardGroup& g, const QString& textId, int objectKey, int lightPathKey);
  bool AddGroup(int slot);
  bool RemoveGroup(int slot, int group);
  bool SetBlock(int slot, int group, const QString& textId, int objectKey, int lightPathKey);
  bool MarkObservationRange(int slot);
  // A kept method is neither replaced nor removed, nor renumbered when one
  // before it goes.
  bool SetObservationEntry(int index, const ObservationNameEntry& entry);
  bool AddUserObservation(const ObservationNameEntry& entry);
  bool AddUserObservationCopy(int slot, const ObservationNameEntry& entry);
  bool RemoveObservation(int index);
  void Clear();

  // Block buttons of a scenario; 0 blocks and an empty id outside the lists.
  int GetBlockCount(int slot) const;
  QString GetBlockLangId(int slot, int block) const;
  // Button label tables by type name ("Type26"); empty or 0 when missing.
  QString GetBtnTypeString(const QString& type, int i) const;
  int GetBtnTypeStringCount(const QString& type) const;
  QString GetBtnTypeIcon(const QString& type, int i) const;
  int GetBtnTypeIconCount(const QString& type) const;
  // Texts of the extra buttons by type name.
  QString GetButtonString(const QString& type, int i) const;
  bool SetGroupApplicableCount(int slot, int group, int count);
  bool SetSubRouteFrameApplicableNo(int route, int frame, int number);
  bool SetSubRouteApplicableCount(int route, int count);

  QString SaveComment;
  int32_t Ver = 1;
  int32_t FirstUserObservation = -1;
  QList<ScenarioRoot> Scenarios;
  QList<WizardGroup> SubRoutes;
  QList<ButtonStringType> ButtonStrings;
  QList<WizardGroup> HintRoutes;
  QList<ButtonStringType> ExButtonStrings;
  QList<ObservationNameEntry> ObservationNames;
  QString ObservationTitle;
  QList<CustomAccessory> CustomAccessoryRules;
  WizardGroup NewGroup;
  WizardFrame NewFrame;
  WizardFrame NewDivergeFrame;
  int32_t SubRootNameIndex = 0;
  CameraConnectFlags CameraConnect;

  bool operator==(const ScenarioModel&) const = default;
};
