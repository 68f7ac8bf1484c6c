#pragma once
// The floor the own client's packet-ring path is measured against: a reader
// with the very ring the client opens (same interface, filter and block
// layout) on the same stream, at the same time, that takes each datagram's
// payload and copies it once into a frame buffer at its packet's place. No
// frame hand-over, no second thread, no front end: what any reader of this
// stream must spend at least.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PacketRing.h"
#include "WakeEvent.h"

class RingFloor {
 public:
  // Counts since the start; read from any thread.
  struct Counts {
    uint64_t frames = 0;  // trailers of frames whose every image byte came
    uint64_t lacked = 0;  // frames ended short, or never seen (gaps in the block ids)
    uint64_t datagrams = 0;
    uint64_t waits = 0;
    uint64_t drops = 0;  // datagrams its ring had no room for, counted at the stop
  };

  RingFloor() = default;
  ~RingFloor();
  RingFloor(const RingFloor&) = delete;
  RingFloor& operator=(const RingFloor&) = delete;

  // Opens the ring for the camera's datagrams to `port` (both host order) and
  // starts the reader thread, on `core` alone when it is 0 or more. False,
  // with the reason, when either fails.
  bool Start(uint32_t camera, uint16_t port, uint32_t frameBytes, uint16_t packetSize, std::string* why,
             int core = -1);
  // Ends and joins the reader thread.
  void Stop();
  Counts Snapshot() const;
  // CPU seconds of the reader thread so far (0 when it does not run).
  double CpuSeconds() const;

 private:
  class Reader;
  void Run();

  std::unique_ptr<PacketRing> ring_;
  ka7::platform::WakeEvent stop_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::atomic<bool> running_{false};
  pthread_t handle_{};
  std::vector<uint8_t> frame_;
  uint32_t share_ = 0;  // image bytes of a full payload
  int core_ = -1;
  std::atomic<uint64_t> frames_{0}, lacked_{0}, datagrams_{0}, waits_{0}, drops_{0};
};
