#pragma once
// A GVCP camera played by the tests on a loopback address: byte memory behind
// READREG, WRITEREG and READMEM, a discovery answer, and faults on request
// (silence, late or stale answers, answers from a foreign socket, a status).
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SeenRequest {
  uint16_t command = 0;
  uint16_t reqId = 0;
  uint32_t address = 0;
  uint16_t count = 0;   // READMEM
  uint32_t value = 0;   // WRITEREG
};

class ScriptedCamera {
 public:
  // Binds `address`:3956, plus sockets for forged answers from another port
  // of that address and from ProcessLoopbackAddress(1):3956.
  explicit ScriptedCamera(const std::string& address);
  ~ScriptedCamera();
  bool ok() const { return fd_ >= 0; }
  std::string address() const { return address_; }

  void SetWord(uint32_t address, uint32_t value);
  uint32_t Word(uint32_t address) const;
  void SetBytes(uint32_t address, const std::vector<uint8_t>& bytes);
  void SetString(uint32_t address, const std::string& text, size_t size);

  // Discovery answers: one per entry, each this many payload bytes (248 is
  // valid); the n-th answer's MAC address ends in 0xEF + n.
  void SetDiscoveryPayloadSizes(std::vector<size_t> sizes);
  void SetModel(const std::string& model) { model_ = model; }
  // The subnet mask its discovery answer reports (255.0.0.0 unless set).
  void SetSubnetMask(uint32_t mask) { subnetMask_ = mask; }

  // Faults, each for the requests the predicate picks.
  using Pick = std::function<bool(const SeenRequest&)>;
  void SilentFor(Pick pick);                       // no answer
  void StatusFor(Pick pick, uint16_t status);      // answer with this status
  void LateFor(Pick pick, int delayMs);            // answer after the delay
  void StaleFirstFor(Pick pick);                   // an answer with the previous id first
  void ForeignFirstFor(Pick pick, bool otherPort); // a forged answer from another socket first

  std::vector<SeenRequest> Requests() const;
  size_t CountRequests(const Pick& pick) const;
  void ClearRequests();

 private:
  void Run();
  void Handle(const uint8_t* data, size_t size, const sockaddr_in& from);
  std::vector<uint8_t> Answer(const SeenRequest& r, uint16_t status);

  std::string address_;
  int fd_ = -1;
  int foreignFd_ = -1;         // same address, another port
  int foreignAddressFd_ = -1;  // another address, port 3956
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<uint32_t, uint8_t> memory_;
  std::vector<size_t> discoverySizes_{248};
  std::string model_ = "ScriptedCam";
  std::atomic<uint32_t> subnetMask_{0xFF000000};
  std::vector<SeenRequest> seen_;
  enum class FaultKind { Silent, Status, Late, StaleFirst, ForeignFirst };
  struct Fault {
    Pick pick;
    FaultKind kind;
    uint16_t status = 0;
    int delayMs = 0;
    bool otherPort = false;
  };
  struct Scheduled {
    std::chrono::steady_clock::time_point due;
    std::vector<uint8_t> datagram;
    sockaddr_in to;
  };
  std::vector<Fault> faults_;
  std::vector<Scheduled> scheduled_;
};

// A loopback address of this process alone (parallel test processes differ).
std::string ProcessLoopbackAddress(int variant = 0);
