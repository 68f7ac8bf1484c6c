/*
 * Reads a camera's image stream from a packet ring on a thread of its own, copies each accepted
 * payload into one reused frame buffer and counts whole and lacking frames. Start opens the ring,
 * zeroes the counters and starts Run, which drains the ring into the Reader, then waits for more
 * or for Stop's signal. The counters are atomics, so Snapshot may be called while the thread
 * counts.
 */
#include "RingFloor.h"

#include <sched.h>
#include <time.h>

#include <cstring>

namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

constexpr size_t kGvspHeader = 8;
constexpr uint8_t kLeader = 1, kTrailer = 2, kPayload = 3;
constexpr int kWaitMs = 500;

}  // namespace

// Runs on the floor's thread only.
class RingFloor::Reader final : public PacketRing::Taker {
 public:
  explicit Reader(RingFloor& floor) : floor_(floor) {}

  bool Take(const uint8_t* d, size_t size) override {
    if (size <= kGvspHeader) return true;
    const uint16_t block = Be16(d + 2);
    switch (d[4]) {
      case kLeader:
        if (inFrame_) floor_.lacked_.fetch_add(1, std::memory_order_relaxed);
        // Block ids run 1 .. 65535; a jump leaves frames never seen.
        if (haveBlock_) {
          // From block 65534 to 2 the difference is -65532, and 3 once 65535 is added: two frames,
          // 65535 and 1, were never seen.
          int gap = int(block) - int(lastBlock_);
          if (gap <= 0) gap += 65535;
          if (gap > 1) floor_.lacked_.fetch_add(uint64_t(gap - 1), std::memory_order_relaxed);
        }
        haveBlock_ = true;
        lastBlock_ = block;
        inFrame_ = true;
        bytes_ = 0;
        break;
      case kPayload: {
        if (!inFrame_ || block != lastBlock_) break;
        const uint16_t id = Be16(d + 6);
        const size_t n = size - kGvspHeader;
        // Payload ids count from 1: at a packet size of 1400 the share is 1364, so id 3 goes to
        // byte 2728. A payload that would reach past the frame's end is not copied and leaves
        // bytes_ as it was.
        const size_t at = size_t{id == 0 ? 0u : id - 1u} * floor_.share_;
        if (id == 0 || at + n > floor_.frame_.size()) break;
        std::memcpy(floor_.frame_.data() + at, d + kGvspHeader, n);
        bytes_ += n;
        break;
      }
      case kTrailer:
        if (!inFrame_ || block != lastBlock_) break;
        inFrame_ = false;
        if (bytes_ == floor_.frame_.size())
          floor_.frames_.fetch_add(1, std::memory_order_relaxed);
        else
          floor_.lacked_.fetch_add(1, std::memory_order_relaxed);
        break;
      default:
        break;
    }
    return true;
  }

 private:
  RingFloor& floor_;
  bool inFrame_ = false;
  bool haveBlock_ = false;
  uint16_t lastBlock_ = 0;
  size_t bytes_ = 0;
};

RingFloor::~RingFloor() { Stop(); }

bool RingFloor::Start(uint32_t camera, uint16_t port, uint32_t frameBytes, uint16_t packetSize, std::string* why,
                      int core) {
  // Assigning to a thread that is still joinable would end the process.
  Stop();
  // At 36 or less the unsigned share_ would be zero or wrap round.
  if (frameBytes == 0 || packetSize <= 36) {
    *why = "no frame size or packet size";
    return false;
  }
  ring_ = PacketRing::Open(camera, port, why);
  if (!ring_) return false;
  if (!stop_.valid() && !stop_.Open()) {
    *why = "no wake-up event";
    ring_.reset();
    return false;
  }
  // A reader that left on the flag alone may not have taken the last Stop's signal.
  stop_.Consume();
  frame_.assign(frameBytes, 0);
  share_ = packetSize - 36u;
  core_ = core;
  stopping_ = false;
  frames_ = lacked_ = datagrams_ = waits_ = drops_ = 0;
  thread_ = std::thread([this] { Run(); });
  handle_ = thread_.native_handle();
  running_ = true;
  return true;
}

void RingFloor::Stop() {
  if (!thread_.joinable()) return;
  // Set before the signal, so that the woken reader finds it and leaves.
  stopping_ = true;
  stop_.Signal();
  thread_.join();
  running_ = false;
  // Read after the join, when the reader no longer uses the ring, and before the ring goes; until
  // then Snapshot shows 0 drops.
  drops_ += ring_->TakeDrops();
  ring_.reset();
}

void RingFloor::Run() {
  pthread_setname_np(pthread_self(), "RingFloor");
  if (core_ >= 0 && core_ < CPU_SETSIZE) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core_, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  }
  Reader reader(*this);
  while (!stopping_.load(std::memory_order_relaxed)) {
    const size_t n = ring_->Drain(reader);
    if (n) datagrams_.fetch_add(n, std::memory_order_relaxed);
    if (stopping_.load(std::memory_order_relaxed)) break;
    waits_.fetch_add(1, std::memory_order_relaxed);
    ring_->Wait(kWaitMs, &stop_);
  }
}

RingFloor::Counts RingFloor::Snapshot() const {
  return {frames_.load(), lacked_.load(), datagrams_.load(), waits_.load(), drops_.load()};
}

// Reads the thread's CPU clock through handle_, which Start sets before running_; a failed clock
// call gives 0 too.
double RingFloor::CpuSeconds() const {
  if (!running_.load()) return 0.0;
  clockid_t clock;
  timespec t{};
  if (pthread_getcpuclockid(handle_, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0.0;
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
