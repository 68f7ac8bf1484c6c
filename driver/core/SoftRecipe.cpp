/*
 * Runs prepared data sets one after another on a background thread. Start_RcpSeq starts that
 * thread when the engine is stopped, stores a stamped record in the ring and signals it. Thread
 * takes the record out and waits in WaitSignal for its triggers; RunRecord then sleeps the trigger
 * delay, calls run_ and reports with events 20 and 21. lock_ guards the positions, slots, hooks
 * and file name, while stop, status, edges and delays are atomics. Waits are cut into slices with
 * stopped_ looked at between them, so Stop_RcpSeq can end the thread before it joins it.
 */
#include "SoftRecipe.h"

#include "FileOps.h"
#include "Logger.h"
#include "OrvelDevice.h"
#include "ThreadPolicy.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <cstdio>

namespace ka7::driver {
namespace {

constexpr int kStopped = MIC_RESULT_ABORTED;
constexpr int kQueueFull = MIC_RESULT_DEVICE_ERROR;
// Trigger waits look again at least this often, so a stop is never missed.
constexpr int kWaitSliceMs = 50;
// A trigger wait rereads the pulse counters at least this often.
constexpr int kIoSliceMs = 10;

// Item names of the standby dump, by usage bit (arrays show their first element).
struct StandbyItem {
  int bit;
  const char* name;
  int32_t MIC_DATA::*member;
  // Exactly one of `member` and `array` is set in a table row; StandbyLines takes the array when
  // `member` is null.
  const int32_t (MIC_DATA::*array)[4];
};
// Usage bits without a row here, such as 18 or 20, get no line in the dump even when a record
// requests them.
const StandbyItem kStandbyItems[] = {
    {0, "iZPOSITION", &MIC_DATA::iZPOSITION, nullptr},
    {1, "iXPOSITION", &MIC_DATA::iXPOSITION, nullptr},
    {2, "iYPOSITION", &MIC_DATA::iYPOSITION, nullptr},
    {3, "iNOSEPIECE", &MIC_DATA::iNOSEPIECE, nullptr},
    {4, "iTURRET1POS", &MIC_DATA::iTURRET1POS, nullptr},
    {5, "iTURRET1SHUTTER", &MIC_DATA::iTURRET1SHUTTER, nullptr},
    {6, "iTURRET2POS", &MIC_DATA::iTURRET2POS, nullptr},
    {7, "iTURRET2SHUTTER", &MIC_DATA::iTURRET2SHUTTER, nullptr},
    {8, "iCONDENSER", &MIC_DATA::iCONDENSER, nullptr},
    {9, "iLIGHTPATH", &MIC_DATA::iLIGHTPATH, nullptr},
    {10, "iSHUTTER_EPI", &MIC_DATA::iSHUTTER_EPI, nullptr},
    {11, "iSHUTTER_DIA", &MIC_DATA::iSHUTTER_DIA, nullptr},
    {12, "iSHUTTER_AUX", &MIC_DATA::iSHUTTER_AUX, nullptr},
    {13, "iFERVOLUX_POS", &MIC_DATA::iFERVOLUX_POS, nullptr},
    {14, "iFERVOLUX_SHUTTER", &MIC_DATA::iFERVOLUX_SHUTTER, nullptr},
    {15, "iFERVOLUX_SWITCH", &MIC_DATA::iFERVOLUX_SWITCH, nullptr},
    {16, "iZLK_SWITCH", &MIC_DATA::iZLK_SWITCH, nullptr},
    {17, "iZLK_OFFSET", &MIC_DATA::iZLK_OFFSET, nullptr},
    {19, "iZLK_DM", &MIC_DATA::iZLK_DM, nullptr},
    {22, "iZEscape", &MIC_DATA::iZEscape, nullptr},
    {24, "iFILTERWHEEL_BARRIER1", &MIC_DATA::iFILTERWHEEL_BARRIER1, nullptr},
    {25, "iFILTERWHEEL_BARRIER2", &MIC_DATA::iFILTERWHEEL_BARRIER2, nullptr},
    {26, "iDIA_LAMP_Switch", &MIC_DATA::iDIA_LAMP_Switch, nullptr},
    {27, "iDIA_LAMP_Pos", &MIC_DATA::iDIA_LAMP_Pos, nullptr},
    {28, "iEYEPIECE_TUBEBASECamPort", &MIC_DATA::iEYEPIECE_TUBEBASECamPort, nullptr},
    {29, "iEYEPIECE_TUBEBASETurret", &MIC_DATA::iEYEPIECE_TUBEBASETurret, nullptr},
    {30, "iCORRECTION_COLLAR", &MIC_DATA::iCORRECTION_COLLAR, nullptr},
    {31, "iMOSA_MAINBranch1", &MIC_DATA::iMOSA_MAINBranch1, nullptr},
    {32, "iMOSA_MAINBranch2", &MIC_DATA::iMOSA_MAINBranch2, nullptr},
    {33, "iMOSA_SUBBranch", &MIC_DATA::iMOSA_SUBBranch, nullptr},
    {37, "iANALYZER_POS", &MIC_DATA::iANALYZER_POS, nullptr},
    {38, "iEPI_LEDUnit", &MIC_DATA::iEPI_LEDUnit, nullptr},
    {39, "iEPI_LEDPos[4]", nullptr, &MIC_DATA::iEPI_LEDPos},
    {40, "iEPI_LEDSwitch[4]", nullptr, &MIC_DATA::iEPI_LEDSwitch},
    {41, "iBertrandLens", &MIC_DATA::iBertrandLens, nullptr},
    {48, "iCamera", &MIC_DATA::iCamera, nullptr},
    {56, "iPWSS_Switch", &MIC_DATA::iPWSS_Switch, nullptr},
    {58, "iPWSA_Switch", &MIC_DATA::iPWSA_Switch, nullptr},
};

unsigned long long Ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// Speeds and tolerances start at -1 and the rest at 0. RunRecord hands such a record to run_ to
// fill in, and Stop_RcpSeq sends one unfilled with event 22.
MIC_DATA OutputRecord() {
  MIC_DATA d{};
  d.iZSpeed = d.iZTolerance = d.iXSpeed = d.iXTolerance = d.iYSpeed = d.iYTolerance = -1;
  return d;
}

void StampUtc(uint16_t out[8]) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Taken from the same clock reading as the calendar fields, so the milliseconds belong to the
  // second stored beside them.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const int v[8] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_wday, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                    static_cast<int>(ms)};
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint16_t>(v[i]);
}

}  // namespace

CMicSoftRecipe::CMicSoftRecipe(RunFn run, FireFn fire, CountersFn counters)
    : run_(std::move(run)), fire_(std::move(fire)), counters_(std::move(counters)) {
  // The auto-reset events let one wait through per signal. enabled_ is manual-reset and starts
  // set, matching status_ 1, so it stays open for wait after wait until the status changes.
  queued_.CreateLocal(platform::Event::Kind::AutoReset);
  wake_.CreateLocal(platform::Event::Kind::AutoReset);
  enabled_.CreateLocal(platform::Event::Kind::ManualReset, true);
}

void CMicSoftRecipe::SetHooks(RecipeHooks hooks) {
  std::lock_guard<std::mutex> l(lock_);
  hooks_ = std::move(hooks);
}

void CMicSoftRecipe::SleepMs(int ms) {
  if (ms <= 0) return;
  std::function<void(int)> sleep;
  {
    // The hook is copied out and called without lock_; a sleep under the lock would block
    // Start_RcpSeq and the position readers for its whole length.
    std::lock_guard<std::mutex> l(lock_);
    sleep = hooks_.sleep;
  }
  if (sleep) sleep(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int CMicSoftRecipe::ReadPosition() {
  std::lock_guard<std::mutex> l(lock_);
  return read_;
}

void CMicSoftRecipe::SetRecipeStatus(int value) {
  log::TraceScope scope(" Set_DataSetPrepare_Status", "( Val=%d )", value);
  status_ = value;
  if (value == 1) enabled_.Set();
  else enabled_.Reset();
  // Cuts a running trigger wait short so that WaitSignal sees the new status. status_ is stored
  // before the events are touched, so a woken thread reads the new value.
  if (stopped_ == 0) wake_.Set();
}

void CMicSoftRecipe::SetTriggerDelays(int64_t mask, uint64_t delayMs) {
  auto& L = log::Logger();
  // Capped while still 64 bits wide: narrowed first, a delay of 4294967301 would turn into 5 ms
  // instead of 60000.
  const uint32_t delay = static_cast<uint32_t>(std::min<uint64_t>(delayMs, kRecipeMaxDelayMs));
  if (mask <= 0) delays_[kRecipeLines] = delay;
  L.Printf(5, " DataSetPrepare_Delay-Soft[%dms]", static_cast<int>(delays_[kRecipeLines].load()));
  const uint64_t bits = static_cast<uint64_t>(mask);
  for (int i = 0; i < 8; ++i) {
    if (mask == 0 || (bits & (uint64_t{1} << i))) delays_[i] = delay;
    L.Printf(5, " DataSetPrepare_Delay-Ctrl_%d[%dms]", i, static_cast<int>(delays_[i].load()));
  }
  for (int i = 0; i < 16; ++i) {
    if (mask == 0 || (bits & (uint64_t{1} << (8 + i)))) delays_[8 + i] = delay;
    L.Printf(5, " DataSetPrepare_Delay-Ext_%d[%dms]", i, static_cast<int>(delays_[8 + i].load()));
  }
}

void CMicSoftRecipe::TriggerDelays(uint32_t out[kRecipeLines + 1]) {
  for (int i = 0; i <= kRecipeLines; ++i) out[i] = delays_[i];
}

int CMicSoftRecipe::GetTriggerDelay(uint64_t trigger) {
  if (trigger == 0) return 0;
  uint32_t delay = (trigger & kSoftwareTriggerBit) ? delays_[kRecipeLines].load() : 0;
  for (int i = 0; i < kRecipeLines; ++i)
    if (trigger & (uint64_t{1} << i)) delay = std::max(delay, delays_[i].load());
  return static_cast<int>(delay);
}

void CMicSoftRecipe::EdgesFromRegisters(uint32_t control, uint32_t extension, int32_t edges[kRecipeLines]) {
  auto edge = [](uint32_t word, int one, int two) {
    if (word & (1u << two)) return 2;
    return (word & (1u << one)) ? 1 : 0;
  };
  for (int k = 0; k < 8; ++k) {
    edges[k] = edge(control, k, 8 + k);
    edges[8 + k] = edge(extension, k, 16 + k);
    edges[16 + k] = edge(extension, 8 + k, 24 + k);
  }
}

void CMicSoftRecipe::OnIoEdge() {
  std::function<int(const char*, int32_t*)> read;
  {
    std::lock_guard<std::mutex> l(lock_);
    read = hooks_.readRegister;
  }
  int32_t control = 0, extension = 0;
  if (read) {
    // A failed read counts as 0, which gives the lines of that register edge setting 0; WaitSignal
    // then goes by their hardware pulse counters.
    if (read("3C10", &control) != 0) control = 0;
    if (read("3C14", &extension) != 0) extension = 0;
  }
  int32_t edges[kRecipeLines];
  EdgesFromRegisters(static_cast<uint32_t>(control), static_cast<uint32_t>(extension), edges);
  for (int i = 0; i < kRecipeLines; ++i) edges_[i] = edges[i];
  log::Logger().Printf(5, " Recipe I/O Edge.[Ctl:0x%X, Ex:0x%X]", static_cast<unsigned>(control),
                       static_cast<unsigned>(extension));
}

int CMicSoftRecipe::EdgeSetting(int line) { return line >= 0 && line < kRecipeLines ? edges_[line].load() : 0; }

std::vector<std::string> CMicSoftRecipe::StandbyLines(const MIC_DATA& record, uint64_t trigger, uint64_t count,
                                                      int index) {
  std::vector<std::string> lines;
  char text[160];
  std::snprintf(text, sizeof text, " <<Standby data (Mask=%llX, Trigger=%llX, Count=%lld, Index=%d )>>",
                Ull(record.uiDataUsageMask), Ull(trigger), static_cast<long long>(count), index);
  lines.emplace_back(text);
  // Mask 0x5 adds the lines for iZPOSITION and iYPOSITION below the heading, in table order.
  for (const StandbyItem& it : kStandbyItems) {
    if (!(record.uiDataUsageMask & (uint64_t{1} << it.bit))) continue;
    const int32_t v = it.member ? record.*it.member : (record.*it.array)[0];
    std::snprintf(text, sizeof text, "  ==>[%s:%d]", it.name, v);
    lines.emplace_back(text);
  }
  return lines;
}

CMicSoftRecipe::~CMicSoftRecipe() {
  Stop_RcpSeq(false);
  // Still needed after the stop: Stop_RcpSeq returns early when the engine is already stopped, and
  // it does not join when the recipe thread itself made the call. Destroying a joinable
  // std::thread would terminate the process.
  if (thread_.joinable()) thread_.join();
}

int CMicSoftRecipe::WritePosition() {
  std::lock_guard<std::mutex> l(lock_);
  return write_;
}

void CMicSoftRecipe::SetDevice(COrvelDevice* device) {
  std::lock_guard<std::mutex> l(lock_);
  device_ = device;
  // Without the event, WaitWakeOrIo falls back to wake_. A new device does not bring its event by
  // itself; OpenIoptEvent has to follow.
  if (!device) iopt_ = nullptr;
}

bool CMicSoftRecipe::SetLink(const void* link, const std::string& recipeFile) {
  std::lock_guard<std::mutex> l(lock_);
  // The pointer serves as an identity and is not dereferenced. With the same link again, the file
  // name recorded first stays.
  if (link == link_) return false;
  link_ = link;
  file_ = recipeFile;
  return true;
}

std::string CMicSoftRecipe::recipeFile() {
  std::lock_guard<std::mutex> l(lock_);
  return file_;
}

void CMicSoftRecipe::OpenIoptEvent() {
  std::lock_guard<std::mutex> l(lock_);
  write_ = read_ = 0;
  queued_.Reset();
  wake_.Reset();
  // Follows status_ instead of simply opening, so a pause set while the engine was stopped still
  // holds when the thread starts.
  if (status_ == 1) enabled_.Set();
  else enabled_.Reset();
  platform::Event* e = nullptr;
  if (device_) e = device_->prc().GetIoptEvent(device_->clientRow);
  iopt_ = e;
}

void CMicSoftRecipe::ClearSteps() {
  std::lock_guard<std::mutex> l(lock_);
  // An empty ring reads as zeroed slots (the file writes zeros for it); the
  // 13.5 MB of slots are made when a record is first prepared, not at every open.
  slots_.clear();
  // clear() alone keeps the capacity, which is what SlotBytes reports.
  slots_.shrink_to_fit();
  write_ = read_ = 0;
  for (auto& e : edges_) e = 0;
  for (auto& d : delays_) d = 0;
}

size_t CMicSoftRecipe::SlotBytes() {
  std::lock_guard<std::mutex> l(lock_);
  return slots_.capacity() * sizeof(RecipeRecord);
}

bool CMicSoftRecipe::WriteRecipeFile() {
  std::vector<uint8_t> bytes;
  std::string path;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (file_.empty()) return false;
    path = file_;
    // The size is the same whether or not slots exist: 8 bytes of positions, then 9999 * 1352
    // bytes that stay zero for an empty ring. The image is built under lock_ and written after its
    // release, so a slow disk does not hold up the queue.
    bytes.assign(kRecipeFileSize, 0);
    const int32_t positions[2] = {write_, read_};
    std::memcpy(bytes.data(), positions, sizeof positions);
    if (!slots_.empty()) std::memcpy(bytes.data() + 8, slots_.data(), slots_.size() * sizeof(RecipeRecord));
  }
  if (platform::WriteFileAtomic(path, bytes.data(), bytes.size())) return true;
  log::Logger().Printf(-1, "CMicSoftRecipe::WriteRecipeFile: cannot write %s", path.c_str());
  return false;
}

int CMicSoftRecipe::Start_RcpSeq(const MIC_DATA& record, uint64_t trigger, uint64_t count) {
  {
    log::TraceScope scope(" DataSetPrepare", "( Mask=%llX, Trigger=%llX, Count=%lld, Index=%d )",
                          Ull(record.uiDataUsageMask), Ull(trigger), static_cast<long long>(count), WritePosition());
  }
  // A stopped engine is restarted here: the old thread is joined, the slots exist and the
  // positions are back at 0 before the new thread can look at them. Records left over from before
  // the stop are therefore dropped.
  if (stopped_ != 0) {
    log::TraceScope scope("CMicSoftRecipe::Start_RcpSeq");
    // The recipe thread cannot wait for its own end.
    if (thread_.get_id() == std::this_thread::get_id()) return MIC_RESULT_DEVICE_ERROR;
    if (thread_.joinable()) thread_.join();
    {
      std::lock_guard<std::mutex> l(lock_);
      if (slots_.empty()) slots_.resize(kRecipeSlots);
    }
    OpenIoptEvent();
    WriteRecipeFile();
    // Cleared before the thread starts, because Thread leaves its loop as soon as it sees a
    // nonzero value. A failed start sets it back, so the next call tries again.
    stopped_ = 0;
    if (const int err = platform::TryStartThread(thread_, [this] { Thread(); }); err != 0) {
      stopped_ = 1;
      log::Logger().Printf(-1, "CMicSoftRecipe::Start_RcpSeq: the recipe thread cannot be started.[Err.%d]", err);
      return MIC_RESULT_DEVICE_ERROR;
    }
  }
  std::function<void(uint32_t*, uint32_t*)> masksOf;
  {
    std::lock_guard<std::mutex> l(lock_);
    masksOf = hooks_.triggerMasks;
  }
  uint32_t control = 0, extension = 0;
  // With control 0x01 and extension 0x0002, bits 0 and 9 are masked out: trigger 0x203 is stored
  // as 0x2. Bits 24 to 62 are dropped as well. If nothing remains, WaitSignal lets the record run
  // at once.
  if (masksOf) masksOf(&control, &extension);
  // Lines the body holds as its own triggers are not waited for here.
  const uint64_t kept = kSoftwareTriggerBit | (~uint64_t{control} & 0xFF) | ((~uint64_t{extension} & 0xFFFF) << 8);
  std::lock_guard<std::mutex> l(lock_);
  // One slot stays free: a full ring would look empty and its records would never run.
  if ((write_ + 1) % kRecipeSlots == read_) {
    log::Logger().Printf(-1, "CMicSoftRecipe::Start_RcpSeq: the queue is full (%d records). [Err.%d]",
                         kRecipeSlots - 1, kQueueFull);
    return kQueueFull;
  }
  // ClearSteps may have released the slots while the engine was running, and the index below needs
  // them.
  if (slots_.empty()) slots_.resize(kRecipeSlots);
  RecipeRecord& r = slots_[static_cast<size_t>(write_)];
  r = RecipeRecord{};
  r.index = write_;
  r.count = count;
  r.trigger = trigger & kept;
  StampUtc(r.prepared);
  r.data = record;
  // The count and the full trigger travel in the record's reserved words at offsets 8 and 16, slot
  // bytes 48 and 56. RunRecord zeroes them again before the data set runs.
  std::memcpy(reinterpret_cast<uint8_t*>(&r.data) + 8, &count, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(&r.data) + 16, &trigger, 8);
  write_ = (write_ + 1) % kRecipeSlots;
  queued_.Set();
  return 0;
}

void CMicSoftRecipe::Stop_RcpSeq(bool notify) {
  // The exchange lets one caller through; a second stop does nothing and fires no event 22. The
  // flag is raised before the events are set, so a woken thread finds it.
  if (stopped_.exchange(1) != 0) return;
  log::TraceScope scope("CMicSoftRecipe::Stop_RcpSeq");
  wake_.Set();
  enabled_.Set();
  queued_.Set();
  WriteRecipeFile();
  // On the recipe thread, for example in a host callback, joining would wait for itself. The
  // thread is then joined by the next Start_RcpSeq or by the destructor.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  if (notify) {
    MIC_DATA d = OutputRecord();
    fire_(22, &d);
  }
}

bool CMicSoftRecipe::QueueEmpty() {
  std::lock_guard<std::mutex> l(lock_);
  return read_ == write_;
}

void CMicSoftRecipe::Thread() {
  log::TraceScope scope("CMicSoftRecipe::_RcpSeqThreadPrc");
  OnIoEdge();
  while (stopped_ == 0) {
    // The result is ignored because the positions decide whether there is work; a lost signal
    // costs one slice at most.
    queued_.Wait(kWaitSliceMs);
    if (stopped_ != 0) break;
    if (!enabled_.Wait(kWaitSliceMs)) {
      ++pausedLooks_;
      queued_.Set();  // look again once enabled
      continue;
    }
    if (stopped_ != 0) break;
    RecipeRecord r;
    {
      std::lock_guard<std::mutex> l(lock_);
      if (read_ == write_) continue;
      // Copied under the lock, since advancing read_ frees the slot for Start_RcpSeq to overwrite
      // while this record is still waiting or running.
      r = slots_[static_cast<size_t>(read_)];
      read_ = (read_ + 1) % kRecipeSlots;
      // Several signals set before one wait merge into one in an auto-reset event, so the thread
      // signals itself for the records that remain.
      if (read_ != write_) queued_.Set();
    }
    for (const std::string& line : StandbyLines(r.data, r.trigger, r.count, r.index))
      log::Logger().Printf(5, "%s", line.c_str());
    if (WaitSignal(r) != 0) continue;
    // The status may have changed during the trigger wait. The record is held here until it is 1
    // again, not dropped.
    if (status_ != 1) {
      log::TraceScope paused("   <<Wait for recipe status to change to enable>> ");
      while (stopped_ == 0 && !enabled_.Wait(kWaitSliceMs)) ++pausedLooks_;
    }
    if (stopped_ != 0) break;
    // Keeps the latest failure; a later record that succeeds does not clear it.
    if (const int res = RunRecord(r); res != 0) lastResult_ = res;
  }
}

void CMicSoftRecipe::WaitWakeOrIo() {
  if (platform::Event* io = iopt_.load()) {
    // The I/O event has the slice to itself; only after a timeout is wake_ polled, which also
    // consumes it. WaitSignal rereads the counters either way, so a wake is noticed at most one
    // slice late.
    if (!io->Wait(kIoSliceMs)) wake_.Wait(0);
    return;
  }
  wake_.Wait(kIoSliceMs);
}

int CMicSoftRecipe::WaitSignal(const RecipeRecord& r) {
  // Start_RcpSeq leaves just bit 63 and bits 0-23 in the stored trigger, so a nonzero one has at
  // least one condition to test below.
  if (r.trigger == 0 || r.count == 0) return 0;
  log::TraceScope scope(" Wait_IOSignal", "( Trigger=%llX, Count=%lld, Index=%d )", Ull(r.trigger),
                        static_cast<long long>(r.count), r.index);
  RecipeHooks hooks;
  {
    std::lock_guard<std::mutex> l(lock_);
    hooks = hooks_;
  }
  const int64_t need = static_cast<int64_t>(r.count & 0xFFFFFFFF);
  int32_t start[kRecipeLines] = {}, now[kRecipeLines] = {}, startTotal = 0, total = 0;
  int32_t pulsesStart[kRecipeLines] = {}, pulsesNow[kRecipeLines] = {};
  // The baselines are read before setIoSignalInfo, so pulses the simulated body makes in answer
  // count, while triggers from before this wait do not.
  counters_(start, &startTotal);
  if (hooks.hardwarePulses) hooks.hardwarePulses(pulsesStart);
  if (hooks.setIoSignalInfo)
    hooks.setIoSignalInfo(static_cast<int>(static_cast<uint32_t>(r.trigger)), static_cast<int>(need));
  const uint64_t lines = r.trigger & kHardwareTriggerLines;
  // Counters only grow and wrap at 32 bits.
  auto grew = [](int32_t a, int32_t b) { return static_cast<int64_t>(static_cast<uint32_t>(a - b)); };
  int64_t lastSoftware = -1;
  while (stopped_ == 0) {
    WaitWakeOrIo();
    if (stopped_ != 0 || status_ != 1) break;
    counters_(now, &total);
    if (hooks.hardwarePulses) hooks.hardwarePulses(pulsesNow);
    if (lines) {
      bool all = true;
      for (int k = 0; k < kRecipeLines && all; ++k) {
        if (!(lines & (uint64_t{1} << k))) continue;
        // A line the body counts on its own edge setting shows no pulses here.
        const int64_t pulses = edges_[k] != 0 ? 0 : grew(pulsesNow[k], pulsesStart[k]);
        all = pulses >= need;
      }
      if (all) return 0;
    }
    bool soft = true;
    // The difference holds across the wrap: a counter going from -2 to 1 has grown by 3. The
    // software bit is tested on the total, the lines on their own software counters.
    if (r.trigger & kSoftwareTriggerBit) soft = grew(total, startTotal) >= need;
    for (int k = 0; k < kRecipeLines && soft; ++k)
      if (lines & (uint64_t{1} << k)) soft = grew(now[k], start[k]) >= need;
    if (soft) {
      scope.Print(" Wait_IOSignal --> software trigger");
      return 0;
    }
    // The first look, and each software trigger the record goes on waiting after.
    if (const int64_t software = grew(total, startTotal); software != lastSoftware) {
      lastSoftware = software;
      scope.Print(" Wait_IOSignal --> software trigger %lld, waiting on", static_cast<long long>(software));
    }
  }
  // A wait ended by the status runs its record once the status is 1 again.
  return stopped_ != 0 ? kStopped : 0;
}

int CMicSoftRecipe::RunRecord(const RecipeRecord& r) {
  if (stopped_ != 0) return kStopped;
  log::TraceScope scope(" Run_DataSet", "( Mask=%llX, Trigger=%llX, Count=%lld, Index=%d )",
                        Ull(r.data.uiDataUsageMask), Ull(r.trigger), static_cast<long long>(r.count), r.index);
  const int delay = GetTriggerDelay(r.trigger);
  if (delay != 0 && r.count != 0) {
    log::TraceScope wait(" Wait_DataSet", "( Time=%d ms )", delay);
    // Sliced so that a stop is noticed within about a second: 2500 ms is slept as 1000, 1000 and
    // 500.
    for (int left = delay; left > 0 && stopped_ == 0; left -= 1000) SleepMs(std::min(left, 1000));
  }
  if (stopped_ != 0) return kStopped;
  MIC_DATA host = r.data;
  // The words the queue used for its own bookkeeping are reserved in a host record.
  std::memset(reinterpret_cast<uint8_t*>(&host) + 8, 0, 16);
  MIC_DATA out = OutputRecord();
  // The index is a ring position, so `first` is true again when the ring wraps round to slot 0.
  const int res = run_(host, &out, r.index == 0);
  std::memcpy(reinterpret_cast<uint8_t*>(&out) + 8, &r.count, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(&out) + 16, &r.trigger, 8);
  fire_(20, &out);
  // read_ moved on before this run, so an empty queue means nothing waits behind this record. A
  // host that prepares slowly can get event 21 after several records. A failed run is reported by
  // the same events.
  if (QueueEmpty()) {
    MIC_DATA last = out;
    fire_(21, &last);
  }
  return res;
}

}  // namespace ka7::driver
