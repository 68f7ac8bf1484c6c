// The five worker threads of the open body. Each wakes on its event, compares a
// fresh snapshot with its own previous one and fires host callbacks for what changed.
#include "DevicePacket.h"
#include "Logger.h"
#include "MicDevice.h"
#include "OrvelDevice.h"
#include "ThreadPolicy.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

namespace ka7::driver {

using link::GetBE32;

// Watches the state a microscope body reports and turns differences into host callbacks, on
// threads that live between an open and a close. StartWorkers launches one WorkerLoop per Worker
// value; each loop waits on the event WakeEventOf gives it and runs its own pass. Every pass keeps
// a private previous copy, so the passes do not consume each other's changes. CallBackWork and
// StatusPosWork also share a turret flag, and CallBackWork reads the accessory mask that
// StatusMUTWork stores. A loop leaves only when Closing() holds or the session number has moved
// on, so one of these must be true before StopWorkers is called.
void MarkLibraryThread();

namespace {

// Indexed by Worker, as is the table below; the order must match the enum, because StartWorkers
// casts a plain index to Worker.
constexpr const char* kWorkerNames[kWorkerCount] = {
    "CMicDevice::_MicCallBackThreadPrc", "CMicDevice::_MicCallBackExThreadPrc", "CMicDevice::_StatusMUTThreadPrc",
    "CMicDevice::_StatusPosThreadPrc", "CMicDevice::_StatusIOThreadPrc"};
// As tools show the threads (15 characters at most).
constexpr const char* kThreadNames[kWorkerCount] = {"mic callback", "mic callback ex", "mic status mut",
                                                    "mic status pos", "mic status io"};

// A record for the general callback with only the given items.
MIC_DATA Record(uint64_t mask) {
  // Zeroed first, so an item left out of the mask reads as 0; the host has to go by the mask to
  // tell this from a real zero.
  MIC_DATA d{};
  d.uiDataUsageMask = mask;
  return d;
}

}  // namespace

// The waiting loop and StopWorkers both get their event here, so the two cannot drift apart when
// an event is moved. The default branch serves kStatusIO.
platform::Event& CMicDevice::WakeEventOf(Worker which) {
  switch (which) {
    case kCallBack: return devEvents_[8];
    case kCallBackEx: return devEvents_[9];
    case kStatusMUT: return waitEvents_[0];
    case kStatusPos: return waitEvents_[1];
    default: return waitEvents_[2];
  }
}

// Starts every worker that is not running. On a failed start it returns false at once and leaves
// the workers already started running, so the caller still has to stop them.
bool CMicDevice::StartWorkers() {
  bool anyLeft = false;
  for (const auto& w : workers_) anyLeft = anyLeft || w.running;
  // The bodies of earlier closes are let go once no worker can still be using them.
  if (!anyLeft) lingering_.clear();
  for (int i = 0; i < kWorkerCount; ++i) {
    WorkerRecord& w = workers_[i];
    if (w.running) continue;  // a thread that outlived its stop is left alone
    // A thread that has ended but was not joined still occupies its std::thread object, which must
    // be joined before it can be given a new thread.
    if (w.thread.joinable()) w.thread.join();
    // Set before the thread exists: a thread that ended at once would otherwise have its own false
    // overwritten by a late true.
    w.running = true;
    w.ended.Reset();
    if (const int err = platform::TryStartThread(w.thread, [this, i] { WorkerLoop(static_cast<Worker>(i)); });
        err != 0) {
      // Undoes the two settings above, so that nobody waits for a thread that never began.
      w.running = false;
      w.ended.Set();
      log::Logger().Printf(-1, "%s: the thread cannot be started.[Err.%d]", kWorkerNames[i], err);
      return false;
    }
  }
  return true;
}

// Waits without waking or stopping anyone. The timeout applies to each worker in turn, so five
// slow workers can take up to five times timeoutMs. Threads are joined only after every wait has
// succeeded; on false none has been joined here.
bool CMicDevice::WaitWorkersEnded(int timeoutMs) {
  for (auto& w : workers_) {
    if (!w.running) continue;
    if (!w.ended.Wait(timeoutMs)) return false;
  }
  for (auto& w : workers_)
    if (!w.running && w.thread.joinable()) w.thread.join();
  return true;
}

bool CMicDevice::StopWorkers() {
  bool all = true;
  for (int i = 0; i < kWorkerCount; ++i) {
    WorkerRecord& w = workers_[i];
    // Wakes the loop so that it sees the close now and not at the end of its bounded wait.
    WakeEventOf(static_cast<Worker>(i)).Set();
    if (!w.thread.joinable()) continue;
    if (w.ended.Wait(kWorkerStopMs)) {
      w.thread.join();
    } else {
      // The thread stays joinable and its running flag stays set, which is how StartWorkers and
      // WaitWorkersEnded recognise it later.
      all = false;
      log::Logger().Printf(-1, "%s: did not end within %d ms.", kWorkerNames[i], kWorkerStopMs);
    }
  }
  return all;
}

// Body of every worker thread. The inner block ends the trace scope before the end is announced,
// so the trace is complete by the time a stopper joins.
void CMicDevice::WorkerLoop(Worker which) {
  platform::NameThisThread(kThreadNames[which]);
  MarkLibraryThread();
  {
    log::TraceScope scope(kWorkerNames[which]);
    platform::Event& wake = WakeEventOf(which);
    // A thread held up past its close ends when it gets back, even when the body
    // has been opened again meanwhile: that open has workers of its own.
    const uint32_t session = session_.load();
    for (;;) {
      // Bounded, so that a lost wake-up cannot keep the thread past a close.
      const bool woken = wake.Wait(kWorkerStopMs);
      // Tested before any work, since the wake may have come from StopWorkers and not from a
      // change.
      if (Closing() || session_.load() != session) break;
      // A timeout only serves to repeat the test above; no pass runs without a wake.
      if (!woken) continue;
      switch (which) {
        case kCallBack: CallBackWork(); break;
        case kCallBackEx: CallBackExWork(); break;
        case kStatusMUT: StatusMUTWork(true); break;
        case kStatusPos: StatusPosPass(); break;
        case kStatusIO: StatusIOWork(); break;
      }
    }
  }
  // Cleared before the event is set: WaitWorkersEnded joins only workers whose flag is already
  // false once their wait returns.
  workers_[which].running = false;
  workers_[which].ended.Set();
}

// Sets the device events for stage and ZLK changes first, then fires the general callbacks, so a
// thread waiting on an event is not held up by the host's callback code.
void CMicDevice::CallBackExWork() {
  uint8_t area[kDeviceAreaSize];
  Snapshot(area, nullptr);
  if (std::memcmp(area, cbxArea_, sizeof area) == 0) return;
  const uint8_t *p2 = area + kAreaPage2, *p3 = area + kAreaPage3;
  const uint8_t *o2 = cbxArea_ + kAreaPage2, *o3 = cbxArea_ + kAreaPage3;
  if (std::memcmp(p3 + page3::ZLK_Status, o3 + page3::ZLK_Status, 2) != 0) SetDeviceEvent(4);
  if (std::memcmp(p2 + page2::XStage_Pos, o2 + page2::XStage_Pos, 4) != 0) SetDeviceEvent(1);
  if (std::memcmp(p2 + page2::YStage_Pos, o2 + page2::YStage_Pos, 4) != 0) SetDeviceEvent(2);
  if (std::memcmp(p2 + page2::ZStage_Pos, o2 + page2::ZStage_Pos, 4) != 0) SetDeviceEvent(3);
  // The status is two bytes, high byte first: 0x01 and 0x02 give 1 * 256 + 2 = 258.
  if (p3[page3::ZLK_Status] * 256 + p3[page3::ZLK_Status + 1] !=
      o3[page3::ZLK_Status] * 256 + o3[page3::ZLK_Status + 1]) {
    MIC_DATA d = Record(Bit(KA7_MIC_BIT_ZLK_STATUS));
    d.iZLK_STATUS = p3[page3::ZLK_Status] * 256 + p3[page3::ZLK_Status + 1];
    _Fire_GeneralCallback(5, &d.uiDataUsageMask);
  }
  // Only a change to a nonzero value is reported, so a return to 0 stays silent. The low pair has
  // precedence over bits 4 and 5: from 0x00 to 0x11 only this branch fires, while from 0x01 to
  // 0x11 the low pair is unchanged and the second branch fires.
  if ((p2[page2::XYStage_State] & 3) != (o2[page2::XYStage_State] & 3) && (p2[page2::XYStage_State] & 3) != 0) {
    MIC_DATA d{};
    MIC_DataGet_FromStatus(0x20000000000002ull, 0, &d, area, nullptr);
    _Fire_GeneralCallback(3, &d.uiDataUsageMask);
  } else if ((p2[page2::XYStage_State] & 0x30) != (o2[page2::XYStage_State] & 0x30) &&
             (p2[page2::XYStage_State] & 0x30) != 0) {
    MIC_DATA d{};
    MIC_DataGet_FromStatus(0x40000000000002ull, 0, &d, area, nullptr);
    _Fire_GeneralCallback(3, &d.uiDataUsageMask);
  }
  if ((p2[page2::ZStage_State] & 3) != (o2[page2::ZStage_State] & 3) && (p2[page2::ZStage_State] & 3) != 0) {
    MIC_DATA d{};
    MIC_DataGet_FromStatus(0x10000000000001ull, 0, &d, area, nullptr);
    _Fire_GeneralCallback(4, &d.uiDataUsageMask);
  }
  // Saves the snapshot that was compared, not a newer one, so whatever changed during the
  // callbacks still shows as a difference on the next pass.
  std::memcpy(cbxArea_, area, sizeof area);
}

// Compares field by field and fires one dedicated callback code per kind of change. Several codes
// can fire in one pass, in the order of the tests below. Both previous copies are replaced only at
// the end, because the tests read the old values through o1 to o4.
void CMicDevice::CallBackWork() {
  uint8_t area[kDeviceAreaSize], record[kPage4RecordSize];
  Snapshot(area, record);
  if (std::memcmp(area, cbArea_, sizeof area) == 0 && std::memcmp(record, cbRecord_, sizeof record) == 0) return;
  const uint8_t *p1 = area + kAreaPage1, *p2 = area + kAreaPage2, *p3 = area + kAreaPage3, *p4 = record + kRecordPage4;
  const uint8_t *o1 = cbArea_ + kAreaPage1, *o2 = cbArea_ + kAreaPage2, *o3 = cbArea_ + kAreaPage3,
                *o4 = cbRecord_ + kRecordPage4;
  // The callback receives the address of the lambda's own parameter, so the value is good only
  // during the call.
  auto fire = [this](uint32_t code, int32_t value) { _Fire_DedicatedCallback(code, &value); };
  COrvelDevice* d = current_.load();

  if ((p1[page1::Turret1] & 3) != (o1[page1::Turret1] & 3) || (p1[page1::Turret2] & 3) != (o1[page1::Turret2] & 3)) {
    int32_t kinds[2] = {p1[page1::Turret1] & 3, p1[page1::Turret2] & 3};
    {
      // The lock covers just the two stores; it is released before the objective is matched and
      // the host is called, so a host that calls back in does not meet it held.
      std::lock_guard<std::recursive_mutex> lock(deviceLock_);
      turretKind_[0] = kinds[0];
      turretKind_[1] = kinds[1];
    }
    MatchCurrentObjective();
    // Raised before the event is set, so the woken position pass finds it. StatusPosWork then
    // reports the analyzer item even if its decoded value is the same as before.
    turretKindChanged_ = 1;
    SetWaitEvent(1);
    _Fire_DedicatedCallback(14, kinds);
  }
  if ((p1[page1::MOSA_MainBranch1] & 3) != (o1[page1::MOSA_MainBranch1] & 3) ||
      (p1[page1::MOSA_MainBranch2] & 3) != (o1[page1::MOSA_MainBranch2] & 3)) {
    int32_t kinds[3] = {p1[page1::MOSA_MainBranch1] & 3, p1[page1::MOSA_MainBranch2] & 3,
                        p1[page1::MOSA_SubBranch1] & 3};
    {
      std::lock_guard<std::recursive_mutex> lock(deviceLock_);
      for (int k = 0; k < 3; ++k) branchKind_[k] = kinds[k];
    }
    _Fire_DedicatedCallback(20, kinds);
  }
  if ((p1[page1::Shutter1] & 3) != (o1[page1::Shutter1] & 3) ||
      (p1[page1::Shutter2] & 3) != (o1[page1::Shutter2] & 3)) {
    // The two low bits pick one of four table entries. The payload is two 64-bit values behind an
    // int32_t pointer, so the receiver must read it as 64-bit.
    uint64_t bits[2] = {kShutterKindBits[p1[page1::Shutter1] & 3], kShutterKindBits[p1[page1::Shutter2] & 3]};
    _Fire_DedicatedCallback(8, reinterpret_cast<int32_t*>(bits));
  }
  if ((p3[page3::RecipeAuxFlag] & 1) != (o3[page3::RecipeAuxFlag] & 1)) fire(21, p3[page3::RecipeAuxFlag] & 1);
  if (AreaInt(area, 656) != AreaInt(cbArea_, 656)) fire(22, AreaInt(area, 656));
  if (p3[page3::Ka7Busy] != o3[page3::Ka7Busy]) fire(25, p3[page3::Ka7Busy]);
  // The top two bits of the byte alone count here: 0x80 gives 2, and a change in the lower six
  // bits fires nothing.
  if ((p2[page2::Nosepiece_Rotation] >> 6) != (o2[page2::Nosepiece_Rotation] >> 6))
    fire(35, p2[page2::Nosepiece_Rotation] >> 6);
  if ((p3[page3::Observation_Enable] & 1) != (o3[page3::Observation_Enable] & 1))
    fire(51, p3[page3::Observation_Enable] & 1);
  if ((p3[page3::ObservationTurretShutter_Enable] & 1) != (o3[page3::ObservationTurretShutter_Enable] & 1))
    fire(52, p3[page3::ObservationTurretShutter_Enable] & 1);
  if ((p3[page3::Observation_Enable] & 2) != (o3[page3::Observation_Enable] & 2))
    fire(53, (p3[page3::Observation_Enable] >> 1) & 1);
  {
    // Collects the eight integers from offset 428 into one mask and applies them together. A
    // change at offset 436 is k = 2 and sets the value 4.
    uint32_t changed = 0;
    for (int k = 0; k < 8; ++k)
      if (AreaInt(area, 428 + 4 * k) != AreaInt(cbArea_, 428 + 4 * k)) changed |= 1u << k;
    if (changed) ApplyProgrammableMask(changed);
  }
  // Read once, so codes 82 and 81 are decided on the same setting even if it is changed during a
  // callback. Bit 1 enables 82 and bit 0 enables 81.
  const uint32_t enable = eventEnable8182_;
  if ((p3[page3::StartStopSwitch] >> 4) != (o3[page3::StartStopSwitch] >> 4)) {
    // With both switch bits off, a new high nibble is ignored unless a nonzero one was accepted
    // earlier. That lets the release through: with nibble82_ at 1, a change to 0 is still reported
    // after the switches go off. The nibble is kept up to date even while code 82 is disabled.
    if ((p2[page2::PWS_Switches] & 3) != 0 || nibble82_ != 0) {
      nibble82_ = p3[page3::StartStopSwitch] >> 4;
      if (enable & 2) fire(82, nibble82_);
    } else {
      nibble82_ = 0;
    }
  }
  if ((p3[page3::StartStopSwitch] & 15) != (o3[page3::StartStopSwitch] & 15) && (enable & 1))
    fire(81, p3[page3::StartStopSwitch] & 15);
  // Acts on the main switch going from off to on, not on its level, so the mask is applied once
  // per switch-on.
  if (d && d->controllerType == 13 && (p2[page2::MainSwitch] & 1) && !(o2[page2::MainSwitch] & 1))
    ApplyProgrammableMask(1);
  // The integer at 104 is only the trigger; the value sent comes from the command, and stays 0 if
  // the command does not fill it.
  if (AreaInt(area, 104) != AreaInt(cbArea_, 104)) {
    int32_t v = 0;
    GetCommandValues("0B00", 1, &v);
    fire(31, v);
  }
  if (AreaInt(area, 84) != AreaInt(cbArea_, 84)) {
    // Saved before the callback, so the save has been done by the time the host reacts to code 36.
    if (d) d->SaveMetaDatas();
    fire(36, 0);
  }
  if (AreaInt(area, 88) != AreaInt(cbArea_, 88)) {
    if (d) d->SaveMetaDatas();
    fire(36, 1);
  }
  // Changes seen while the switch is off are dropped and not held back, since the copies at the
  // end take them in all the same.
  if (ioEventSwitch_ != 0) {
    if ((p4[page4::LED_Panel] & 1) != (o4[page4::LED_Panel] & 1)) fire(102, p4[page4::LED_Panel] & 1);
    if ((p4[page4::LED_SyncMode] & 3) != (o4[page4::LED_SyncMode] & 3)) fire(100, p4[page4::LED_SyncMode] & 3);
    if ((p4[page4::LED_Panel] & 4) != (o4[page4::LED_Panel] & 4)) fire(101, (p4[page4::LED_Panel] >> 2) & 1);
  }
  {
    uint64_t word = 0, count = 0;
    ComputeMovingStatus(area, record, accessoryMask_, &word, &count);
    // The derived word and count are compared, not their source bytes, so a byte change that
    // leaves both as they were fires nothing.
    if (word != movingWord_ || count != movingCount_) {
      movingWord_ = word;
      movingCount_ = count;
      log::Logger().Printf(10, "DedicatedCallback MovingStatus_Changed: (%llX,%llX)",
                           static_cast<unsigned long long>(word), static_cast<unsigned long long>(count));
      uint64_t payload[2] = {word, count};
      _Fire_DedicatedCallback(38, reinterpret_cast<int32_t*>(payload));
    }
  }
  const int escapeNow = (p2[page2::ZStage_State] >> 4) & 1, escapeBefore = (o2[page2::ZStage_State] >> 4) & 1;
  // Bit 4 of the Z state has just cleared. The kept position is announced only if one exists,
  // 0x7FFFFFFF meaning none, and it is still pending.
  if (escapeBefore && !escapeNow && keptPosition_ != 0x7FFFFFFF && keptPending_ == 1) fire(39, keptPosition_);
  if (!escapeBefore && escapeNow) {
    // Bit 4 has just been set. A position marked for resending is sent out again; otherwise the Z
    // position is taken from the previous snapshot, the last one before the bit appeared. Either
    // way nothing is pending afterwards.
    if (keptPending_ && keptResend_) {
      if (version_ >= 2.2) SetCommandInt("1312", keptPosition_);
      keptResend_ = 0;
    } else {
      keptPosition_ = GetBE32(o2 + page2::ZStage_Pos);
    }
    keptPending_ = 0;
  }
  std::memcpy(cbArea_, area, sizeof area);
  std::memcpy(cbRecord_, record, sizeof record);
}

// Handles page 1 and the counters: accessories, names, programmable buttons and soft limits. Other
// changes in the area return early. Passing false skips the half-second settling wait.
void CMicDevice::StatusMUTWork(bool sleepFirst) {
  if (sleepFirst) {
    // The body settles its page 1 in bursts; one pass takes them all.
    for (int i = 0; i < 10 && !Closing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (Closing()) return;
  }
  uint8_t area[kDeviceAreaSize];
  Snapshot(area, nullptr);
  if (std::memcmp(area + kAreaPage1, mutArea_ + kAreaPage1, kStatusPageSize) == 0 &&
      std::memcmp(area + kAreaCounters, mutArea_ + kAreaCounters, kCountersSize) == 0)
    return;
  // No library lock is held over this pass: it fires host callbacks, which may
  // call back in. The helpers take the device lock for their own state.
  uint64_t mask = 0;
  // The new mask is stored before the callback, so a host that calls back in meets the current
  // one. A nonzero result leaves the old mask in place.
  if (Update_Accessory(area + kAreaPage1, &mask) == 0 && mask != accessoryMask_) {
    accessoryMask_ = mask;
    _Fire_DedicatedCallback(10, reinterpret_cast<int32_t*>(&mask));
  }
  // Each row pairs a byte offset in the area with the metadata bit to raise when the integer there
  // differs. A change at offset 16 raises the condenser names bit.
  static const int kChangeBits[15][2] = {{12, KA7_META_BIT_OBJECTIVES},
                                         {16, KA7_META_BIT_CONDENSER_NAMES},
                                         {20, KA7_META_BIT_TURRET1_NAMES},
                                         {24, KA7_META_BIT_TURRET2_NAMES},
                                         {28, KA7_META_BIT_BARRIER1_NAMES},
                                         {32, KA7_META_BIT_BARRIER2_NAMES},
                                         {36, KA7_META_BIT_LIGHTPATH_NAMES},
                                         {40, KA7_META_BIT_TUBEBASE_NAMES},
                                         {44, KA7_META_BIT_MOSA1_NAMES},
                                         {48, KA7_META_BIT_MOSA2_NAMES},
                                         {52, KA7_META_BIT_DIC_PRISM_NAMES},
                                         {56, KA7_META_BIT_ZOOM_NAMES},
                                         {60, KA7_META_BIT_CAMERA_PORT_NAMES},
                                         {64, KA7_META_BIT_LED_WAVELENGTHS},
                                         {68, KA7_MIC_META_BIT_EQUIPMENT_CONTROL}};
  uint64_t changeMask = 0;
  for (const auto& c : kChangeBits)
    if (AreaInt(area, c[0]) != AreaInt(mutArea_, c[0])) changeMask |= Bit(c[1]);
  if (AreaInt(area, 92) != AreaInt(mutArea_, 92)) {
    int32_t r = ReadProgrammableButtons();
    _Fire_DedicatedCallback(32, &r);
    // Taken again because reading the buttons and the callback take time; the range tests below
    // and the saved copy use this newer state.
    Snapshot(area, nullptr);
  }
  uint64_t rangeMask = 0;
  if (AreaInt(area, 128) != AreaInt(mutArea_, 128)) rangeMask |= Bit(KA7_META_BIT_Z_SOFT_LIMIT);
  if (AreaInt(area, 132) != AreaInt(mutArea_, 132)) rangeMask |= Bit(KA7_META_BIT_X_SOFT_LIMIT);
  if (AreaInt(area, 136) != AreaInt(mutArea_, 136)) rangeMask |= Bit(KA7_META_BIT_Y_SOFT_LIMIT);
  if (changeMask != 0 || rangeMask != 0) {
    int32_t before[3], after[3];
    {
      std::lock_guard<std::mutex> meta(metadataLock_);
      // Copied before the limits are read again, so that the loop below has the old values to
      // compare with. Indexes 0 to 2 are reported as codes 40 to 42.
      std::memcpy(before, softLimitEnable_, sizeof before);
    }
    MetaData_GetSoftLimitEnable(rangeMask, after);
    for (int k = 0; k < 3; ++k)
      if (after[k] != before[k]) _Fire_DedicatedCallback(40 + static_cast<uint32_t>(k), &after[k]);
    MetaData_ReadLogicalRange(rangeMask, nullptr);
    // What the body reports changed is read again before the host hears of it.
    const int64_t enabled = Get_Enabled_METADATAMask(changeMask);
    if (enabled > 0 && (enabled & static_cast<int64_t>(kOpticsBlockBits)))
      MetaData_ReadFromDevice(static_cast<uint64_t>(enabled), nullptr);
    uint64_t equipmentChanged = 0;
    MetaData_RefreshEquipments(changeMask, &equipmentChanged);
    const uint64_t controlChanged = GetAccessoryControl(area + kAreaPage1);
    // An accessory control or equipment change takes the place of the enabled name bits; the range
    // bits are added in either case.
    uint64_t mask = controlChanged != 0 || equipmentChanged != 0 ? MIC_METADATA_MASK_EQUIPMENT_CONTROL
                    : enabled > 0                                ? static_cast<uint64_t>(enabled)
                                                                 : 0;
    mask |= rangeMask;
    if (mask != 0) {
      // The host gets the record as it now stands, with what changed in its masks.
      MIC_METADATA record = MetadataCacheCopy();
      record.uiMetaDataUsageMask = mask;
      record.uiEquipmentControlMask = controlChanged;
      record.uiEquipmentUsageMask = equipmentChanged;
      // The host receives the address of a local record as a 64-bit number. It is valid only
      // during the call, so the host must copy what it wants to keep.
      _Fire_MetaDataCallback(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&record)));
    }
  }
  std::memcpy(mutArea_, area, sizeof area);
}

void CMicDevice::StatusPosPass() {
  // Exchange takes the posted position and clears it in one step, so each post is delivered once.
  // The extras are read afterwards, so a poster has to fill them before it stores the position.
  const int posted = postedZ_.exchange(0x7FFFFFFF);
  if (posted != 0x7FFFFFFF) {
    MIC_DATA d = Record(1);
    d.iZPOSITION = posted;
    d.iZSpeed = postedZExtra_[0];
    d.iZTolerance = postedZExtra_[1];
    d.iXSpeed = -1;
    d.iYSpeed = -1;
    _Fire_GeneralCallback(1, &d.uiDataUsageMask);
  }
  // While a data set runs, decoding is skipped unless it is asked for. The previous record then
  // stays as it was, and the next decoding pass reports the whole difference at once.
  if (dataSetsRunning_ == 0 || decodeWhileDataSet_ != 0) StatusPosWork();
}

// Decodes the full status into a MIC_DATA, compares it with the last one by byte offset and fires
// a single general callback whose mask names the changed items.
void CMicDevice::StatusPosWork() {
  MIC_DATA now{};
  uint8_t area[kDeviceAreaSize], record[kPage4RecordSize];
  Snapshot(area, record);
  MIC_DataGet_FromStatus(~uint64_t{0}, 0x3FFF, &now, area, record);
  const bool kindChanged = turretKindChanged_.exchange(0) != 0;
  if (!kindChanged && std::memcmp(&now, &posPrevious_, sizeof now) == 0) return;
  const auto* a = reinterpret_cast<const uint8_t*>(&now);
  const auto* b = reinterpret_cast<const uint8_t*>(&posPrevious_);
  auto diff = [&](int offset) { return std::memcmp(a + offset, b + offset, 4) != 0; };
  struct Row {
    int bit;
    int offsets[4];
  };
  // Each row gives a usage bit and the byte offsets of its fields in MIC_DATA, so a change to that
  // layout must be carried over here. A row with fewer than four offsets needs the -1: entries
  // left out are 0 and would compare the start of the record.
  static const Row kRows[] = {
      {0, {24, 28, 32, -1}}, {1, {36, -1}},  {2, {48, -1}},  {3, {60, -1}},   {4, {64, -1}},   {5, {68, -1}},
      {6, {72, -1}},         {7, {76, -1}},  {8, {80, -1}},  {24, {84, -1}},  {25, {88, -1}},  {9, {92, -1}},
      {10, {96, -1}},        {11, {100, -1}}, {12, {104, -1}}, {13, {116, -1}}, {14, {120, -1}}, {15, {124, -1}},
      {26, {108, -1}},       {27, {112, -1}}, {16, {164, -1}}, {17, {168, -1}}, {19, {172, -1}}, {18, {176, -1}},
      {28, {180, -1}},       {29, {184, -1}}, {31, {188, -1}}, {32, {192, -1}}, {33, {196, -1}}, {30, {200, -1}},
      {34, {204, -1}},       {35, {208, -1}}, {21, {212, -1}}, {22, {216, -1}}, {36, {220, -1}}, {37, {224, -1}},
      {41, {228, -1}},       {48, {232, -1}}, {55, {236, -1}}, {52, {240, -1}}, {53, {244, -1}}, {54, {248, -1}},
      {49, {256, -1}},       {50, {260, -1}}, {51, {264, -1}}, {56, {268, -1}}, {58, {276, -1}}, {38, {144, -1}},
      {39, {128, 132, 136, 140}}, {40, {148, 152, 156, 160}},
  };
  uint64_t mask = 0;
  for (const Row& r : kRows) {
    bool changed = false;
    for (int o : r.offsets) {
      if (o < 0) break;
      changed = changed || diff(o);
    }
    if (r.bit == KA7_MIC_BIT_ANALYZER_POS && kindChanged) changed = true;
    if (changed) mask |= Bit(r.bit);
  }
  // Six entries lie 8 bytes apart from offset 300, and the first four bytes of each are compared.
  // A change at 316 is k = 2 and sets sub-mask value 4.
  uint64_t tirf = 0;
  for (int k = 0; k < 6; ++k)
    if (diff(300 + 8 * k)) tirf |= uint64_t{1} << k;
  // The sub-masks go into a copy, because posPrevious_ must keep the plain decode; with them in
  // it, the next whole-record comparison would differ for no real change.
  MIC_DATA fired = now;
  if (tirf) {
    mask |= Bit(KA7_MIC_BIT_TIRF);
    fired.uiTirfSubMask = tirf;
  }
  if (ioEventSwitch_ != 0) {
    uint64_t io = 0;
    // These eight integers use sub-mask bits 6 to 13: a change at offset 488 is k = 2 and sets bit
    // 8.
    for (int k = 0; k < 8; ++k)
      if (diff(480 + 4 * k)) io |= uint64_t{1} << (6 + k);
    if (io) {
      mask |= Bit(KA7_MIC_BIT_BRISA);
      fired.uiBrisaSubMask = io;
    }
  }
  posPrevious_ = now;
  if (mask != 0) {
    fired.uiDataUsageMask = mask;
    // Code 1 is used when no data set is running and code 0 during one.
    _Fire_GeneralCallback(dataSetsRunning_ == 0 ? 1 : 0, &fired.uiDataUsageMask);
  }
}

// Turns rising counts into events. Two groups of 24 counts are compared with the previous copy,
// and the callback is repeated until every rise has been reported.
void CMicDevice::StatusIOWork() {
  uint8_t area[kDeviceAreaSize];
  Snapshot(area, nullptr);
  if (std::memcmp(area + kAreaPage3, ioArea_ + kAreaPage3, kStatusPageSize) == 0) return;
  // Byte offsets of the two groups. They adjoin: 236 + 24 * 4 = 332.
  constexpr int kFirst = 236, kSecond = 332, kCounts = 24;
  int64_t left[2][kCounts];
  int64_t passes = 0;
  for (int g = 0; g < 2; ++g) {
    for (int k = 0; k < kCounts; ++k) {
      const int off = (g == 0 ? kFirst : kSecond) + 4 * k;
      // A count that went down (the server restarted its counts) raised nothing.
      left[g][k] = std::max<int64_t>(0, int64_t{AreaInt(area, off)} - AreaInt(ioArea_, off));
      passes = std::max(passes, left[g][k]);
    }
  }
  // Each round takes one from every count that still has some left. If count 0 rose by 2 and count
  // 3 by 1 in the first group, its masks are 9 and then 1. A close ends the rounds early.
  for (int64_t p = 0; p < passes && !Closing(); ++p) {
    int32_t masks[2] = {0, 0};
    for (int g = 0; g < 2; ++g)
      for (int k = 0; k < kCounts; ++k)
        if (left[g][k] > 0) {
          masks[g] |= 1 << k;
          --left[g][k];
        }
    _Fire_DedicatedCallback(30, masks);
  }
  std::memcpy(ioArea_, area, sizeof area);
}

}  // namespace ka7::driver
