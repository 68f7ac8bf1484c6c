#include "SoftRecipe.h"

#include "FileOps.h"
#include "Logger.h"
#include "OrvelDevice.h"

#include <chrono>
#include <cstring>
#include <ctime>

namespace ka7::driver {
namespace {

constexpr int kStopped = -8;
// Trigger waits look again at least this often, so a stop is never missed.
constexpr int kWaitSliceMs = 50;

unsigned long long U(uint64_t v) { return static_cast<unsigned long long>(v); }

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
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const int v[8] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_wday, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                    static_cast<int>(ms)};
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint16_t>(v[i]);
}

}  // namespace

CMicSoftRecipe::CMicSoftRecipe(RunFn run, FireFn fire, CountersFn counters)
    : run_(std::move(run)), fire_(std::move(fire)), counters_(std::move(counters)) {
  queued_.CreateLocal(platform::Event::Kind::AutoReset);
  wake_.CreateLocal(platform::Event::Kind::AutoReset);
}

CMicSoftRecipe::~CMicSoftRecipe() {
  Stop_RcpSeq(false);
  if (thread_.joinable()) thread_.join();
}

int CMicSoftRecipe::WritePosition() {
  std::lock_guard<std::mutex> l(lock_);
  return write_;
}

void CMicSoftRecipe::SetDevice(COrvelDevice* device) {
  std::lock_guard<std::mutex> l(lock_);
  device_ = device;
  if (!device) iopt_ = nullptr;
}

bool CMicSoftRecipe::SetLink(const void* link, const std::string& recipeFile) {
  std::lock_guard<std::mutex> l(lock_);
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
  platform::Event* e = nullptr;
  if (device_) e = device_->prc().GetIoptEvent(device_->clientRow);
  iopt_ = e;
}

void CMicSoftRecipe::ClearSteps() {
  std::lock_guard<std::mutex> l(lock_);
  slots_.assign(kRecipeSlots, RecipeRecord{});
  write_ = read_ = 0;
}

bool CMicSoftRecipe::WriteRecipeFile() {
  std::vector<uint8_t> bytes;
  std::string path;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (file_.empty()) return false;
    path = file_;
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
  if (trigger & kHardwareTriggerLines) {
    log::Logger().Printf(-1, "CMicSoftRecipe::Start_RcpSeq: I/O lines are not served in this version.(%llX)",
                         U(trigger & kHardwareTriggerLines));
    return -5;
  }
  {
    log::TraceScope scope(" DataSetPrepare", "( Mask=%llX, Trigger=%llX, Count=%lld, Index=%d )",
                          U(record.uiDataUsageMask), U(trigger), static_cast<long long>(count), WritePosition());
  }
  if (stopped_ != 0) {
    log::TraceScope scope("CMicSoftRecipe::Start_RcpSeq");
    // The recipe thread cannot wait for its own end.
    if (thread_.get_id() == std::this_thread::get_id()) return -10;
    if (thread_.joinable()) thread_.join();
    {
      std::lock_guard<std::mutex> l(lock_);
      if (slots_.empty()) slots_.resize(kRecipeSlots);
    }
    OpenIoptEvent();
    WriteRecipeFile();
    stopped_ = 0;
    thread_ = std::thread([this] { Thread(); });
  }
  std::lock_guard<std::mutex> l(lock_);
  RecipeRecord& r = slots_[static_cast<size_t>(write_)];
  r = RecipeRecord{};
  r.index = write_;
  r.count = count;
  r.trigger = trigger & kSoftwareTriggerBit;
  StampUtc(r.prepared);
  r.data = record;
  std::memcpy(reinterpret_cast<uint8_t*>(&r.data) + 8, &count, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(&r.data) + 16, &trigger, 8);
  write_ = (write_ + 1) % kRecipeSlots;
  queued_.Set();
  return 0;
}

void CMicSoftRecipe::Stop_RcpSeq(bool notify) {
  if (stopped_.exchange(1) != 0) return;
  log::TraceScope scope("CMicSoftRecipe::Stop_RcpSeq");
  wake_.Set();
  queued_.Set();
  WriteRecipeFile();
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
  while (stopped_ == 0) {
    queued_.Wait(kWaitSliceMs);
    if (stopped_ != 0) break;
    RecipeRecord r;
    {
      std::lock_guard<std::mutex> l(lock_);
      if (read_ == write_) continue;
      r = slots_[static_cast<size_t>(read_)];
      read_ = (read_ + 1) % kRecipeSlots;
      if (read_ != write_) queued_.Set();
    }
    log::Logger().Printf(5, " <<Standby data (Mask=%llX, Trigger=%llX, Count=%lld, Index=%d )>>",
                         U(r.data.uiDataUsageMask), U(r.trigger), static_cast<long long>(r.count), r.index);
    if (WaitSignal(r) != 0) continue;
    if (stopped_ != 0) break;
    if (const int res = RunRecord(r); res != 0) lastResult_ = res;
  }
}

int CMicSoftRecipe::WaitSignal(const RecipeRecord& r) {
  if (r.trigger == 0 || r.count == 0) return 0;
  log::TraceScope scope(" Wait_IOSignal", "( Trigger=%llX, Count=%lld, Index=%d )", U(r.trigger),
                        static_cast<long long>(r.count), r.index);
  int32_t start[24], now[24], startTotal = 0, total = 0;
  counters_(start, &startTotal);
  while (stopped_ == 0) {
    wake_.Wait(kWaitSliceMs);
    if (stopped_ != 0) break;
    counters_(now, &total);
    if (static_cast<uint64_t>(static_cast<int64_t>(total) - startTotal) >= (r.count & 0xFFFFFFFF)) {
      scope.Print(" Wait_IOSignal --> software trigger");
      return 0;
    }
  }
  return kStopped;
}

int CMicSoftRecipe::RunRecord(const RecipeRecord& r) {
  if (stopped_ != 0) return kStopped;
  log::TraceScope scope(" Run_DataSet", "( Mask=%llX, Trigger=%llX, Count=%lld, Index=%d )",
                        U(r.data.uiDataUsageMask), U(r.trigger), static_cast<long long>(r.count), r.index);
  MIC_DATA host = r.data;
  // The words the queue used for its own bookkeeping are reserved in a host record.
  std::memset(reinterpret_cast<uint8_t*>(&host) + 8, 0, 16);
  MIC_DATA out = OutputRecord();
  const int res = run_(host, &out, r.index == 0);
  std::memcpy(reinterpret_cast<uint8_t*>(&out) + 8, &r.count, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(&out) + 16, &r.trigger, 8);
  fire_(20, &out);
  if (QueueEmpty()) {
    MIC_DATA last = out;
    fire_(21, &last);
  }
  return res;
}

}  // namespace ka7::driver
