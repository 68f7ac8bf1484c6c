#pragma once
// What a link knows of its body: the records, their update and re-query
// copies, the send and answer frames, the last status pages, the firmware
// flags, the change tables and the deferred follow-ups; and the builders that
// turn requests into numbered command frames. Each link owns one by value.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "AccessoryTable.h"
#include "Ka7StatusPages.h"
#include "QmcFrame.h"
#include "QmcRecords.h"

enum class QmcFirmware : uint8_t;
struct QmcDedicatedSetting;

class MicProtocol {
 public:
  MicProtocol();

  // At every connection start: status pages and change tables zeroed, the
  // first change table taken without comparing, no deferred follow-up.
  void ResetStatusCopies();

  // Usage masks that an accessory mask implies for this body.
  uint64_t MakeDataUsageMask(uint64_t accessoryMask) const;
  uint64_t MakeMetaDataUsageMask(uint64_t accessoryMask) const;
  uint64_t MakeDedicatedUsageMask(uint64_t accessoryMask) const;
  uint64_t MakeDedicatedUsageMask2(uint64_t accessoryMask) const;

  bool IsAcknowledged() const;
  bool AnswerMatchesCommand() const;
  void LoadSendFrame(const uint8_t* source);
  void LoadAnswerFrame(const uint8_t* source);

  // One command text into one slot. 0 (nothing written) when the text is
  // refused: 512 bytes of UTF-8 or more, or arguments that do not fit.
  int MakeTextCommandFrame(const QString& text, uint8_t* slot);

  static QString EpiModuleName(const QString& partCode);
  // Kind 0 fluorescence modules, 1 TIRF-type modules.
  static bool IsEpiModuleOfKind(const QString& partCode, int kind);

  // Pre-fills sMetaData from the metadata master file; never fails.
  void ReadMicDataIni(const QString& path);

  // Connection and query lists. Every builder writes its whole list into
  // consecutive slots from dest.first, or nothing (with a log line) when the
  // list does not fit into dest.room; it returns the number of frames written.
  int MakeRegistrationQuery(FrameSlots dest);
  int MakeAuthenticationQuery(FrameSlots dest);
  int MakeDeviceConfigurationRequest(FrameSlots dest);
  int MakeVersionQuery(FrameSlots dest);
  int MakeDataStateRequest(FrameSlots dest);
  // `walkAt`, when given: where the list holds the epi LED walk (see
  // MakeEpiLedReloadCommands), -1 when it holds none or nothing was written.
  // Without `epiLedWalk` the list holds no walk: the link has the channels'
  // states already (TakeEpiLedChannels).
  int MakeDataStateQueries(FrameSlots dest, int* walkAt = nullptr, bool epiLedWalk = true);
  int MakeSystemNameQuery(FrameSlots dest);
  int MakeCameraAddressQuery(FrameSlots dest);
  int MakeChangeTableQueries(FrameSlots dest);
  // The walk: "23F4,n" then "0200,2" for n = 1..4, and after it the pair that
  // selects again the channel the last status page 2 shows (the channel the
  // link puts in as the walk begins, see WidgetMicroscopeBase::SendData).
  static constexpr int kEpiLedWalkFrames = 10;
  static constexpr int kEpiLedWalkBackAt = 8;  // the frame that selects the channel again
  int MakeEpiLedReloadCommands(FrameSlots dest);
  int MakeFollowUpCommands(FrameSlots dest);
  int MakeCameraPowerCommand(int32_t value, FrameSlots dest);

  // Where a list holds a walk over the epi LED channels that leaves the body
  // on the channel it had: the walk's first frame and the frame of its last
  // selection, whose channel the link puts in as the walk begins (see
  // WidgetMicroscopeBase::SendData); -1 when the list holds none.
  struct EpiLedWalkAt {
    int first = -1;
    int back = -1;
  };

  // Change records into set lists, and the query lists that read back.
  // `walk`, when given: where the data-set list holds such a walk.
  int MakeDataSetCommands(const QmcData& change, FrameSlots dest, EpiLedWalkAt* walk = nullptr);
  int MakeMetaDataSetCommands(QmcMetaData& change, FrameSlots dest);
  int MakeMetaDataQueries(FrameSlots dest);
  int MakeDedicatedSetCommands(QmcDedicated& change, FrameSlots dest);
  int MakeDedicatedQueries(FrameSlots dest);
  int MakeModeSetCommands(const QmcModeData& modes, FrameSlots dest, bool followUpNow);
  int MakeModeQueries(const QmcModeData& modes, FrameSlots dest);
  int MakeAllModeQueries(FrameSlots dest);

  // The texts of the lists above, without encoding, for the frame tool and
  // for tests; side effects on the object are the same as the builder's.
  QStringList DataSetTexts(const QmcData& change, EpiLedWalkAt* walk = nullptr);
  QStringList MetaDataSetTexts(QmcMetaData& change);
  QStringList MetaDataQueryTexts();
  QStringList DedicatedSetTexts(QmcDedicated& change);
  QStringList DedicatedQueryTexts();
  QStringList ModeSetTexts(const QmcModeData& modes, bool followUpNow);
  QStringList ModeQueryTexts(const QmcModeData& modes);
  QStringList AllModeQueryTexts();
  QStringList DataStateQueryTexts(int* walkAt = nullptr, bool epiLedWalk = true);
  QStringList FollowUpTexts();

  // Status pages: 64 bytes each, page number in the high nibble of byte 1.
  // Each compares the page with the stored copy and decodes what changed.
  // True when the accessory mask or the control modes changed.
  bool ParseDeviceConfiguration(const uint8_t* page);
  // Page 1 change bits; true when anything is to be queried again.
  bool ParseChangeFlags(const uint8_t* page);
  // Page 2; true when the page differs from the stored one.
  bool ParseState(const uint8_t* page);
  // Page 3; true when it differs and something is to be queried again.
  bool ParseStatusPage3(const uint8_t* page);
  // Page 4; true when the page differs from the stored one.
  bool ParseStatusPage4(const uint8_t* page);
  // The epi LED channel 1..4 the last status page 2 showed; 0 when none.
  int32_t ShownEpiLedChannel() const;
  // Channel 1..4: its recorded switch becomes -1 (unknown).
  void InvalidateEpiLedSwitch(int channel);
  // The four channels' steps and switches as read elsewhere than from a page
  // (the driver library's table), for the channels the last page 2 does not
  // show; false, and nothing taken, when a value is out of its range.
  bool TakeEpiLedChannels(const int32_t (&steps)[4], const int32_t (&switches)[4]);
  // Control modes recomputed after a part code was recorded for the item.
  void ApplyControlStateForItem(int item);

  // Decodes AnswerFrame into the records; unknown codes change nothing.
  void ParseResponse();
  // Table 1 or 2, 40 bytes: re-query masks from the bytes that changed.
  void CompareChangeTable(int table, const uint8_t* bytes40);

  uint64_t AccessoryMask = 0;
  QmcMetaData sMetaData;
  QmcMetaData sMetaDataUpdate;
  QmcMetaData sMetaDataRequery;
  QmcData sData;
  QmcData sDataUpdate;
  QmcDedicated sDedicated;
  QmcDedicated sDedicatedUpdate;
  QmcDedicated sDedicatedRequery;
  QmcModeData sMode;
  QmcModeData sModeRequery;
  uint8_t bModeUpdated = 0;
  QmcFrame SendFrame;
  QmcFrame AnswerFrame;
  uint8_t StatusPage[ka7::status::kPageCount][ka7::status::kPageSize] = {};
  uint32_t iVersionAnswerIndex = 0;
  uint8_t bHigherV110 = 0;
  uint8_t bHigherV120 = 0;
  uint8_t bHigherV121 = 0;
  uint8_t bHigherV150 = 0;
  uint8_t bHigherV180 = 0;
  uint8_t bHigherV210 = 0;
  uint8_t bHigherV220 = 0;
  uint8_t ChangeTable[2][40] = {};
  uint8_t bFirstChangeTable = 1;
  uint8_t bRequery0104[16] = {};

  // The values this body's firmware keeps as 0 (it takes no other and answers
  // 0), held so in the record.
  void HoldFirmwareZeros(QmcDedicated& r) const;

 private:
  // The whole list into dest, or nothing when it does not fit or a text is
  // refused; returns the frames written.
  int WriteList(const QStringList& texts, FrameSlots dest, const char* what);
  void AppendDedicatedQueries(QStringList& out);
  void ParseDedicatedAnswer(const QmcDedicatedSetting& row);
  void ParseRegisterAnswer();
  // Whether the body's firmware is the given one or newer.
  bool FirmwareFrom(QmcFirmware firmware) const;
};

// The dia lamp type of the connected body (1 halogen, 0 LED), process-wide.
extern int32_t g_iDIALampType;

// Percent of a raw lamp value (0..2100), truncated and limited to 0..100.
int32_t LampPercent(int64_t raw);

// The password register holds at most this many bytes; both sides of a
// compare are cut to it.
inline constexpr int kPasswordBytes = 8;
bool SamePassword(const QString& a, const QString& b);

// The metadata control-mode fields (kCtlNosepiece ...) are the state model's
// (AccessoryTable.h).
