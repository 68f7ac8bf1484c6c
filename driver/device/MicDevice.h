#pragma once
// The driver library's one device object: the server link, the open body, the
// worker threads that turn status changes into host callbacks, the status
// snapshots and their decoding, and the host callbacks. Every export forwards here.
#include "AccessoryWaits.h"
#include "AnalyzerLocator.h"
#include "CameraDiscovery.h"
#include "DataSetRunner.h"
#include "EquipmentRecords.h"
#include "Event.h"
#include "Ka7_Mic_Driver.h"
#include "MaskBit.h"
#include "MicDedicatedCmd.h"
#include "MicDeviceBase.h"
#include "MicDeviceIf.h"
#include "NamedMutex.h"
#include "MetadataReader.h"
#include "OpticsTables.h"
#include "StageSettingTime.h"
#include "SoftRecipe.h"
#include "OrvelDevices.h"

#include <array>
#include <string_view>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace ka7::driver {

inline constexpr int kDeviceTypeEntries = 101;
inline constexpr int kWorkerStopMs = 1000;
inline constexpr int kWorkerCount = 5;
// How long an open waits for workers of an earlier open still in a host callback.
inline constexpr int kLingeringWorkerWaitMs = 5000;
// How long an open waits for the body's first status pages in the shared area
// (the server asks for them as it connects the body, and waits up to 6 s for each).
inline constexpr int kFirstPagesWaitMs = 10000;
// How long an open waits for a server that began its end during the open to end.
inline constexpr int kEndingServerOpenWaitMs = 10000;
// The open's message to a host the server refused: it serves eight host
// processes (link::kProcessSlots), and that many have it open.
inline constexpr char16_t kRefusedHostMessage[] = u"Failure to connect: 8 host processes are open already.";
// The open's message when the server it started refused to run for another
// one of the same names (the server's own words).
inline constexpr char16_t kAnotherServerMessage[] = u"Another server is running.";
// The open's message while a stopped server holds the link's names.
inline constexpr char16_t kStoppedServerMessage[] = u"The server holds the microscope and does not answer.";
// The open's message in a forked child of a process that had the body open as it forked.
inline constexpr char16_t kForkedChildMessage[] = u"The parent process had it open when it forked this one.";

// Control modes of the units, in the order of the metadata record's block.
enum ControlUnit : int {
  kCtlNosepiece, kCtlCondenser, kCtlTurret1, kCtlTurret1Shutter, kCtlTurret2, kCtlTurret2Shutter, kCtlAnalyzerSlot,
  kCtlMosaMain1, kCtlMosaMain2, kCtlMosaSub, kCtlPolarizer, kCtlStage, kCtlEyepieceCameraPort, kCtlUnit1, kCtlUnit2,
  kCtlUnit3, kCtlCount
};

class CMicDevice : public CMicDeviceIf, public CMicDeviceBase, public COrvelMsgEvent {
 public:
  CMicDevice();
  ~CMicDevice() override;
  CMicDevice(const CMicDevice&) = delete;
  CMicDevice& operator=(const CMicDevice&) = delete;

  // The exports.
  int MIC_GetDeviceList(int32_t* count, uint32_t** types);
  int MIC_Open(int32_t index, uint64_t* accessoryMask, uint32_t messageLength, char16_t* message, bool simulator);
  int MIC_Close();
  int MIC_DedicatedCommand(const DedicatedCommandParam* in, void* out);
  int MIC_DataSet(MIC_DATA* data, MIC_DATA* result, bool callbackRequired);
  int MIC_DataSetPrepare(MIC_DATA* data, uint64_t ioTrigger, uint64_t counter);
  int MIC_DataGet(MIC_DATA* data);
  int MIC_MetadataSet(MIC_METADATA* data);
  int MIC_MetadataGet(MIC_METADATA* data);
  int MIC_MetaDataCallbackSet(MIC_MetaDataCallback cb);
  int MIC_DedicatedCallbackSet(MIC_DedicatedCallback cb);
  int MIC_GeneralCallbackSet(MIC_GeneralCallback cb);
  int MIC_Convert_GetParams(uint64_t mask, double* factor, uint32_t unitLength, char16_t* unit);
  int MIC_Convert_Dev2Phys(uint64_t mask, int32_t deviceValue, double* physical);
  int MIC_Convert_Phys2Dev(uint64_t mask, double physical, int32_t* deviceValue);

  // CMicDeviceIf
  COrvelDevice* GetDevice() override { return current_.load(); }
  uint64_t GetAccessoryMask() override { return accessoryMask_; }
  double ObjectiveMagnification(const char16_t* code) override;
  void FillTirfSpeeds(int32_t speeds[6]) override;
  double GetVersion() override { return version_; }
  int IsClosed() override { return closed_; }
  int Request_USBStatus(int type, int wait) override;
  void CopyDeviceArea(uint8_t snapshot[kDeviceAreaSize], uint8_t page4Record[kPage4RecordSize]) override;
  bool IsBodyAvailable() override;
  void _Fire_MetaDataCallback(uint64_t value) override;
  void _Fire_GeneralCallback(uint32_t eventCode, uint64_t* record) override;
  void _Fire_DedicatedCallback(uint32_t eventCode, int32_t* param) override;
  int GetStatusWordFromArea() override;
  int GetStatusWord() override;
  int SystemType() override;
  int DatasetVerify() override { return datasetVerify_; }
  void SetDatasetVerify(int value) override { datasetVerify_ = value; }
  // The long procedures' view of the body.
  int ProcedureDataSet(const MIC_DATA& request) override;
  bool ProcedureMetadata(MIC_METADATA* out) override;
  void ProcedurePumpSpeeds(int* supply, int* absorb) override;
  // Focus holding, stage and Z (MicDeviceMotion.cpp).
  void GetMovingFlags(int* x, int* y, int* z, bool refresh) override;
  int WaitForZLK(int waitMs, int32_t* status, int32_t* offset, int32_t* z, int32_t* zlkSwitch) override;
  int MIC_DataSet_Sub(const MIC_DATA& request) override;
  int ReadFromStatus(uint64_t mask, MIC_DATA* out) override;
  int EscapedFromZ() override { return keptPosition_; }
  // For the system, initialisation, I/O and unit families (MicDeviceUnits.cpp).
  int GetDiaLampLayout() override;
  char* GetUnitText(int index) override;
  void SignalDataSetDone() override;
  uint64_t GetErrorMask() override;
  int GetBodyVariantWord() override;
  int GetShutterPort(int shutter) override;
  int GetMountingValue(int unit) override;
  int GetDiaLampKind() override;
  int GetIOSignalWord() override;
  int CopyMetadataCache(MIC_METADATA* out) override;
  int WriteLogicalRange(const MIC_METADATA& record) override;
  int GetObjectiveCount() override;
  int CopyObjectives(uint8_t* out, int most) override;
  int CountCameras() override;
  int ServerVersionText(char* text, int size) override;

  // LED illuminator reports, assay mode and software triggers.
  int BrisaEventsEnable() override { return ioEventSwitch_; }
  void SetBrisaEventsEnable(int value) override { ioEventSwitch_ = value; }
  int32_t ApplyAssayModeZLimit() override;
  int ReadZPosition(int32_t* z) override;
  int MoveZ(int32_t z) override;
  void SetAssayModeState(int mode, int32_t limit) override;
  int RaiseSoftwareTrigger(int32_t packed) override;
  CMicSoftRecipe* SoftRecipe() override { return recipe_.get(); }
  // The assay mode the server took (0 off) and its Z ceiling (0x7FFFFFFF none).
  int AssayMode() const { return assayMode_; }
  int32_t AssayZLimit() const { return assayZLimit_; }

  // Whether an open made a connection that no close has ended yet. Read
  // without the locks: in a forked child, of the parent's object as the fork left it.
  bool HoldsAConnection() const;

  // COrvelMsgEvent: one INFO event of the server for this client.
  void OnServerInfo() override;
  // COrvelMsgEvent: the server has ended. The host is told that the body is
  // lost, as when the server reports it (event 15 with 0, the all-zero packet).
  void OnServerEnded(bool stopped) override;
  // Status updates the server announced so far, and a wait of at most `ms` for
  // one past `seen` (a pause without a device).
  uint64_t StatusCount();
  bool WaitStatusAfter(uint64_t seen, int ms);

  // Status snapshots and their decoding.
  int Status_UpdateBuffer(uint8_t snapshot[kDeviceAreaSize], uint8_t page4Record[kPage4RecordSize],
                          int* availabilityChanged);
  int MIC_DataGet_FromStatus(uint64_t mask, uint64_t subMask, MIC_DATA* out, const uint8_t* snapshot,
                             const uint8_t* page4Record);
  uint64_t FilterSubMask(uint64_t subMask);
  static uint64_t FilterByAccessory(uint64_t mask, uint64_t accessoryMask);
  uint64_t MakeEnabledDataMask(uint64_t mask);
  // Says in the log which items of a data set the body does not carry out, and
  // why (moved by hand, not mounted, not driven on this model, read-only).
  void ReportDroppedDataItems(uint64_t requested, uint64_t enabled);
  // The control mode of the filter turret that holds the analyzer, or
  // kNoAnalyzerTurret when none does (it stands in its slot).
  static constexpr int kNoAnalyzerTurret = -1000;
  int AnalyzerTurretControlMode();
  int64_t Get_Enabled_METADATAMask(uint64_t metadataMask);
  int ReadAllStatus();
  // Optics metadata: re-read from the body into a record (the cache when null), and
  // written where the record differs from the cache.
  int MetaData_ReadFromDevice(uint64_t mask, MIC_METADATA* record);
  int MetaData_WriteOptics(const MIC_METADATA& record);
  // Physical ranges, soft-limit enables and logical limits, read at open.
  int MetaData_GetPhysicalRangeFirst();
  // Soft-limit enables (X, Y, Z) of the range bits 28 and 30, read again.
  int MetaData_GetSoftLimitEnable(uint64_t rangeMask, int32_t enables[3]);
  // Logical limits of bits 28-30 from the body into the record (the cache when null).
  int MetaData_ReadLogicalRange(uint64_t rangeMask, MIC_METADATA* record);
  int MetaData_SetLogicalRange(const MIC_METADATA& record);
  // Cached blocks into a host's record: physical ranges (bit 31), logical limits, optics.
  int MetaData_CopyRangesFromCache(uint64_t mask, MIC_METADATA* record);
  int GetLogicalRange(uint64_t mask, MIC_METADATA* record);
  int MetaData_CopyFromCache(uint64_t mask, MIC_METADATA* record);
  // Equipment records (usage bit 20): read from the body, re-read with the items
  // that changed, copied to a host, written back.
  int MetaData_GetMicEquipments(uint64_t mask, MIC_METADATA* record);
  int MetaData_RefreshEquipments(uint64_t mask, uint64_t* changed);
  int MetaData_GetMicEquipments_FromBuffer(uint64_t mask, uint64_t equipmentMask, MIC_METADATA* record);
  // The steps of a metadata set, in their order; virtual so that the order can be watched.
  virtual int CheckLogicalRanges(const MIC_METADATA& record);
  virtual int MetaData_SetXYZCorrection(const MIC_METADATA& record);
  virtual int MetaData_SetMicEquipments(const MIC_METADATA& record);
  virtual int MetaData_SetMicEquipmentControl(const MIC_METADATA& record);
  // The condenser-shutter code: the code of the second line of the server's condenser file.
  int ReadCondenserShutterName();
  // The optics files of the server: objectives, the optics database, the condenser
  // shutter, the filter blocks and the paths of the other lists. Always 0.
  int LoadOpticsFiles();
  // The focus-holding status of the known objectives from the optics database;
  // MIC_RESULT_UNAVAILABLE without a body, without the file or on a Ka7-A.
  int MetaData_GetSysZlk(const std::string& path);
  // A copy of the optics catalogue, as the last load left it.
  OpticsTables OpticsTablesCopy();
  std::u16string CondenserShutterCode();
  // The analyzer locator over the cached turret records.
  void MatchCurrentObjective();
  int AnalyzerInPath(int turret1Position, int turret2Position);
  AnalyzerLocator& analyzer() { return analyzer_; }
  CStageSettingTime& settingTime() { return settingTime_; }
  MIC_METADATA MetadataCacheCopy();
  int GetCacheParam();

  // Accessories, waits and programmable buttons.
  int Update_Accessory(const uint8_t* page1, uint64_t* mask);
  // Update_Accessory, keeping the result as the body's accessory mask; returns it.
  uint64_t RefreshAccessory(const uint8_t* page1);
  uint64_t GetAccessoryControl(const uint8_t* page1);
  void IsAvailable(int* moving1, int* moving2, int* flag, bool request);
  void WaitForMovingOf_Accessory();
  // After a nosepiece move: re-applies the focus-holding offset of the new position.
  int WaitForMovingOf_ZLKOffset(int position);
  // After an auto-focus run: the Z values the run went through, then the accessory wait.
  void RecordZTrace();
  // The correction collar's range value, read from the body.
  int CheckCollarRange(int32_t* out);
  int ReadProgrammableButtons();
  void ApplyProgrammableMask(uint32_t changed);
  void AssistCameraAddress();
  static void ComputeMovingStatus(const uint8_t* snapshot, const uint8_t* page4Record, uint64_t accessoryMask,
                                  uint64_t* word, uint64_t* count);

  // Switches of the callback thread that the I/O command family sets: bit 0 of the
  // mask lets event 81 through, bit 1 event 82; the I/O-event switch gates events
  // 100 to 102 and the I/O sub-mask of the position thread.
  void SetEventEnable8182(uint32_t mask) { eventEnable8182_ = mask & 3u; }
  uint32_t EventEnable8182() const { return eventEnable8182_; }
  void SetIoEventSwitch(int on) { ioEventSwitch_ = on; }
  int IoEventSwitch() const { return ioEventSwitch_; }
  // The kept Z position of a Z escape: pending lets event 39 report it when the
  // escape ends; pending with resend sends it again to the body when the next escape starts.
  void SetKeptPositionFlags(int pending, int resend) {
    keptResend_ = resend != 0 ? 1 : 0;
    keptPending_ = pending != 0 ? 1 : 0;
  }

  // Test and inspection hooks.
  uint32_t* DeviceTypeList() { return types_; }
  int simulatorFlag() const { return simulator_; }
  CMicDedicatedCmd& dedicated() { return dedicated_; }
  COrvelDevices& devices() { return devices_; }
  int controlMode(int unit) const { return controls_[unit]; }
  CMicSoftRecipe& recipe() { return *recipe_; }
  uint64_t GetVerifyErrorMask() const { return dsMemory_.verifyErrorMask; }
  // The metadata record the conversions read (filled by the metadata reads).
  void SetMetadataCache(const MIC_METADATA& m);
  // The optics catalogue as a load at open would leave it.
  void SetOpticsTables(const OpticsTables& tables);
  // The millisecond clock of the switch hold; tests replace it.
  void SetTickSource(std::function<int64_t()> tick) { tick_ = std::move(tick); }
  // The short sleeps of the accessory waits and the camera probe; tests replace them.
  void SetSleepFunction(std::function<void(int ms)> sleep) { sleep_ = std::move(sleep); }
  // Where the camera probe looks (interfaces, ports); tests keep it on loopback.
  void SetCameraDiscovery(DiscoveryOptions options) { discovery_ = std::move(options); }
  // Where the body's own camera MAC address comes from (by default the body's "5828").
  void SetCameraMacSource(std::function<bool(MacAddress*)> source) { cameraMac_ = std::move(source); }
  const ZTraceTable& zTrace() const { return zTrace_; }
  void SetAccessoryMask(uint64_t mask) { accessoryMask_ = mask; }
  // The firmware version read at open; tests stand in for other bodies.
  void SetFirmwareVersion(double version) { version_ = version; }
  struct AccessoryKinds {
    int turret[2], branch[3], shutter[2], lamp, eyepiece, collar;
  };
  AccessoryKinds accessoryKinds();
  int accessoryWaitErrors() const { return accessoryWaitErrors_; }
  // Runs once per thread pass kind; tests drive them without threads.
  void CallBackWork();
  void CallBackExWork();
  void StatusMUTWork(bool sleepFirst);
  void StatusPosWork();
  void StatusIOWork();

 private:
  class DataSetIoImpl;
  class AccessoryIoImpl;
  MetadataReader Reader();
  // The data set itself, under the API and data-set locks and the device in use.
  int RunDataSetLocked(const MIC_DATA& host, MIC_DATA* out, bool callbackRequired);
  void InstallRecipeHooks();
  std::u16string CondenserShutterCodeLocked() const;
  // Epi LED channel 1..4 selected as a data set selects it (waiting until the status shows it).
  int SelectEpiLedUnit(int unit);
  // MIC_CMD_SET_EPI_LED_WALK: a host's own walk over the epi LED channels told
  // to the server (a named command beside the table; the header says more).
  static constexpr std::u16string_view kEpiLedWalkCommand = MIC_CMD_SET_EPI_LED_WALK;
  int EpiLedWalkCommand(uint64_t value, void* out);
  // The hold of the body's epi LED channel against the other hosts (DataSetIo).
  bool HoldEpiLedChannel(int ms);
  void ReleaseEpiLedChannel();

  enum Worker { kCallBack, kCallBackEx, kStatusMUT, kStatusPos, kStatusIO };
  struct WorkerRecord {
    std::thread thread;
    std::atomic<bool> running{false};
    platform::Event ended;
  };

  // The API lock as an export takes it (not owned when given up; see there).
  std::unique_lock<std::recursive_mutex> LockApi();
  int StartServerLink();
  int MIC_OpenSub(int index, uint64_t* accessoryMask, uint32_t messageLength, char16_t* message);
  // MIC_OpenSub, whose success stands only when the server still serves at its
  // end; one made while the server began its end is let go and, once that
  // server has ended (kEndingServerOpenWaitMs at most), made once more.
  int OpenOnAServingServer(int index, uint64_t* accessoryMask, uint32_t messageLength, char16_t* message);
  int CloseSub();
  // False (and logged) when a worker cannot be started; those started are stopped again.
  bool StartWorkers();
  // True when every worker ended within its time.
  bool StopWorkers();
  // Waits for workers that outlived an earlier close; true when none is left.
  bool WaitWorkersEnded(int timeoutMs);
  // Whether the body's status pages (1, 2 and, on a Ka7-E, 3) are in the area:
  // a page the server has never written there is all zero.
  static bool FirstPagesIn(const uint8_t* area, int controllerType);
  // Until they are there, kFirstPagesWaitMs at most: false when they are not.
  bool WaitFirstPages(COrvelDevice& d);
  void WorkerLoop(Worker which);
  platform::Event& WakeEventOf(Worker which);
  void Snapshot(uint8_t area[kDeviceAreaSize], uint8_t record[kPage4RecordSize]);
  // `unknownEpiLed` (may be null) receives bit k for each epi LED channel k+1
  // whose step and switch were asked for and are not known: not selected on
  // the page, and not in the server's table (not learned yet, or a server of
  // an older build that keeps no table). They decode as 0.
  void DecodeItems(uint64_t enabled, MIC_DATA* out, const uint8_t* area, const uint8_t* record,
                   const EpiLedTable& epiLed, unsigned* unknownEpiLed = nullptr);
  // What a host's read finds beside the items: pages the server has not
  // written yet (nothing is decoded then), channels it does not know.
  struct HostRead {
    bool pagesMissing = false;
    unsigned unknownEpiLed = 0;
  };
  int ReadFromStatus(uint64_t mask, uint64_t subMask, MIC_DATA* out, const uint8_t* snapshot,
                     const uint8_t* page4Record, HostRead* host);
  void StatusPosPass();
  int64_t Tick() const;
  void SleepMs(int ms);
  bool Closing() const { return closed_ != 0; }
  void SetDeviceEvent(int n) { devEvents_[n - 1].Set(); }
  void SetWaitEvent(int n) { waitEvents_[n].Set(); }

  // Locks, in the order they nest.
  std::recursive_mutex apiLock_;
  std::shared_mutex deviceUse_;  // shared while a host thread uses the body; unique to swap it
  std::mutex statusCopyLock_;
  std::recursive_mutex deviceLock_;  // accessory and programmable-button state
  std::mutex metadataLock_;
  std::recursive_mutex dataSetLock_;

  COrvelDevices devices_;
  std::atomic<COrvelDevice*> current_{nullptr};
  // The open body's object, kept alive while this object or one of its workers
  // may still use it; bodies of closes that a worker outlived wait in lingering_
  // until every worker has ended.
  std::shared_ptr<COrvelDevice> held_;
  std::vector<std::shared_ptr<COrvelDevice>> lingering_;
  std::atomic<int> closed_{1};
  // The open body was lost with its server; cleared by the next open.
  std::atomic<bool> bodyLost_{false};
  std::atomic<uint32_t> session_{0};  // one more at every close: a worker of an earlier open ends
  std::atomic<int> simulator_{0};
  uint32_t types_[kDeviceTypeEntries] = {};
  bool firstStart_ = true;
  uint64_t registeredObject_ = 0;
  // The last start of the server link found no thread left to watch the
  // server: nothing is listed or opened (the host would never learn of its end).
  bool unwatched_ = false;

  std::atomic<double> version_{0};
  int unit8Flag_ = 0;
  std::atomic<uint64_t> accessoryMask_{0};
  std::atomic<int> datasetVerify_{1};  // data sets verify unless told otherwise
  std::atomic<int> dataSetsRunning_{0}, dataSetsWithCallback_{0};
  std::atomic<int> decodeWhileDataSet_{0};

  // The setters take no callback lock, so a firing thread may read while one is replaced.
  std::atomic<MIC_MetaDataCallback> metaCallback_{nullptr};
  std::atomic<MIC_GeneralCallback> generalCallback_{nullptr};
  std::atomic<MIC_DedicatedCallback> dedicatedCallback_{nullptr};

  // Status: the INFO thread's current and previous snapshot.
  uint8_t area_[kDeviceAreaSize] = {};
  uint8_t record_[kPage4RecordSize] = {};
  EpiLedTable epiLed_{};  // read with area_
  // Decoder caches.
  std::atomic<int> epiLedUnit_{0};
  std::atomic<int> pwssSwitch_{0}, pwsaSwitch_{0};
  std::atomic<unsigned> unknownEpiLedLogged_{0};  // the epi LED channels MIC_DataGet last said it did not know
  std::atomic<int64_t> pwssTick_{0}, pwsaTick_{0};
  std::atomic<int> pwssSpeed_{2}, pwsaSpeed_{20};  // written by data sets, read by every decoder
  int pwssSpeedDefault_ = 2, pwsaSpeedDefault_ = 20;
  // Speeds and tolerances the data sets keep.
  DataSetMemory dsMemory_;
  std::function<int64_t()> tick_;

  // Accessories and control modes from page 1.
  // Written by the status threads, read by the others: each value on its own is what counts.
  std::atomic<int> turretKind_[2]{}, branchKind_[3]{}, shutterKind_[2]{};
  std::atomic<int> lampKind_{-1}, eyepieceKind_{0}, collarFlag_{0};
  // Written under the device lock, read without it (data-set masks, host queries).
  std::atomic<int> controls_[kCtlCount] = {};
  int accessoryWaitErrors_ = 0;
  std::mutex zTraceLock_;
  ZTraceTable zTrace_{};
  std::function<void(int)> sleep_;
  DiscoveryOptions discovery_;
  std::function<bool(MacAddress*)> cameraMac_;
  bool BodyCameraMac(MacAddress* mac);
  // Programmable buttons.
  ProgrammableButtons buttons_;
  uint32_t allowed2_ = 3, allowed8_ = 0x3F;
  int buttonOverride_ = 0, buttonSkip_ = 0;

  // Worker-thread state and their previous snapshots.
  WorkerRecord workers_[kWorkerCount];
  platform::Event devEvents_[10];
  platform::Event waitEvents_[4];
  uint8_t cbArea_[kDeviceAreaSize] = {}, cbRecord_[kPage4RecordSize] = {};
  uint8_t cbxArea_[kDeviceAreaSize] = {};
  uint8_t mutArea_[kDeviceAreaSize] = {};
  uint8_t ioArea_[kDeviceAreaSize] = {};
  MIC_DATA posPrevious_{};
  uint64_t movingWord_ = 0, movingCount_ = 0;
  std::atomic<int> keptPosition_{0x7FFFFFFF};
  std::atomic<int> keptPending_{0}, keptResend_{0};  // set from host threads
  std::atomic<int> postedZ_{0x7FFFFFFF};
  int postedZExtra_[2] = {};
  std::atomic<int> turretKindChanged_{0};
  int nibble82_ = 0;
  std::atomic<uint32_t> eventEnable8182_{0};
  std::atomic<int> ioEventSwitch_{1};
  std::atomic<int> assayMode_{0};
  std::atomic<int32_t> assayZLimit_{0x7FFFFFFF};

  MIC_METADATA metaCache_{};
  int32_t softLimitEnable_[3] = {};  // X, Y, Z
  char16_t condenserShutterCode_[10] = {};
  OpticsTables optics_;  // under the metadata lock
  CStageSettingTime settingTime_;
  AnalyzerLocator analyzer_;
  // Shared by every host process; opened at the first hold.
  platform::NamedMutex epiLedChannel_;
  std::mutex epiLedChannelOpen_;

  // Seven text records of the units (GetUnitText).
  char unitTexts_[7][260] = {};

  CMicDedicatedCmd dedicated_{this};
  // Last: its thread runs data sets through this object, so it goes first.
  std::unique_ptr<CMicSoftRecipe> recipe_;
};

// A native 32-bit word of a status area at a byte offset.
inline int32_t AreaInt(const uint8_t* area, int offset) {
  int32_t v;
  std::memcpy(&v, area + offset, sizeof v);
  return v;
}

// The status bits of the shutter kinds 1-3 (0: none).
inline constexpr uint64_t kShutterKindBits[4] = {0, 0x400, 0x800, 0x1000};

// Marks the calling thread as one of the library's own (set on the worker, INFO and watch threads).
void MarkLibraryThread();

// The process's device object (built on first use, destroyed at unload).
CMicDevice& TheMicDevice();
void DestroyMicDevice();
// Every export asks first. True in a forked child of a process that had the
// body open in the device object as it forked: that connection, its locks and
// threads are not the child's to use or close, and the exports refuse
// (RefuseInForkedChild) without touching the object. A child of a process
// without one leaves that process's object as it is and makes its own (false).
bool ForkedFromItsOwner();
// Logs the refusal of export `name`, puts kForkedChildMessage in an open's
// message buffer (when one is given) and returns `result`.
int RefuseInForkedChild(const char* name, int result, uint32_t messageLength = 0, char16_t* message = nullptr);

}  // namespace ka7::driver
