#pragma once
// A scripted body behind the transport interface, and a clock that runs the body
// object's long pauses at once. The script's state outlives the transport (the
// body object owns and replaces transports), so tests keep a shared pointer to it.
#include "DeviceTable.h"
#include "JMicDevice.h"
#include "JMicDriverInterface.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ka7::testing {

using Packet = std::array<uint8_t, 64>;

struct Outcome {
  int result;
  uint32_t lastError;
};

struct BodyScript {
  std::mutex m;
  std::condition_variable cv;
  int controllerType = 11;
  // Answers: every accepted packet gets an echo reply, and a 0200 request for a page
  // makes that page the next status read. The firmware query answers this text.
  bool autoReply = true;
  bool autoPages = true;
  // Replies follow their packets at once, as the simulated body's do.
  bool repliesAtOnce = false;
  // Page 2 of every status read reports the body moving (also one asked for before).
  bool moving = false;
  std::string firmware = "1.40";
  std::vector<uint16_t> refuse;  // codes answered with a refusal (0xE1)
  std::vector<uint16_t> silent;  // codes given no answer at all, however often sent
  // Shapes the automatic reply to a packet (called under `m`), after the echo is built.
  std::function<void(const uint8_t* packet, Packet& reply)> shape;
  // Writes the body's own state into each page it makes (called under `m`).
  std::function<void(int page, Packet& p)> pageState;
  // Scripted failures, taken before the automatic behaviour.
  std::deque<Outcome> sendOutcomes, receiveOutcomes, statusOutcomes;
  int probeResult = 0;
  int connectResult = 0;
  // What happened.
  std::vector<Packet> sent;
  std::vector<std::string> calls;  // "Connect", "Disconnect", "Receive", "Status", "Probe" ...
  std::deque<Packet> replies, pages;
  bool open = false;
  int statusReads = 0;
  // A send that takes this long (real time) on the wire, and the opens and closes
  // of the handle that happened while one was under way.
  int sendHoldMs = 0;
  bool sending = false;
  int closedWhileSending = 0;

  void PushPage(const Packet& page);
  // A page as the body would send it now; the caller holds `m` when pageState is set.
  Packet MakePage(int page);
  int Count(const std::string& call);
  std::vector<uint16_t> SentCodes();
};

class ScriptedTransport : public server::CJMicDriverInterface {
 public:
  explicit ScriptedTransport(std::shared_ptr<BodyScript> s) : s_(std::move(s)) {}
  int SetDevice(int deviceIndex, int interfaceIndex, const char* name, int controllerType) override;
  int SetIOSignalInfo(int value1, int value2) override;
  int IsOpen() override;
  int ReceivePNPDataFromDevice(uint8_t* buffer, int length) override;
  int GetDeviceName(char* buffer, int size) override;
  int GetDeviceDriverVersion() override { return 0x30A15; }
  int Connect() override;
  int Disconnect() override;
  int SendToDeviceEx(const uint8_t packet[64]) override;
  int ReceiveFromDeviceEx(uint8_t reply[64]) override;
  bool RepliesAtOnce() const override;
  int StatusFromDevice(uint8_t page[64]) override;

  int io1 = 0, io2 = 0;

 private:
  std::shared_ptr<BodyScript> s_;
  std::string name_;
};

class FakeClock : public server::IBodyClock {
 public:
  int64_t NowMs() override;
  // Advances the time and lets other threads run for a moment.
  void SleepMs(int ms) override;
  // Advances like SleepMs unless `stop` is already set.
  bool PauseUnless(platform::Event& stop, int ms) override;
  // A short real wait for a wake-up; without one the time advances by `ms`.
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int ms,
                 const std::function<bool()>& ready) override;
  void Advance(int64_t ms);
  int64_t slept();
  std::vector<int> sleeps();

 private:
  std::mutex m_;
  int64_t now_ = 1000000;
  int64_t slept_ = 0;
  std::vector<int> sleeps_;
};

// Body access over scripted bodies: slot 0 gets `sim`, USB bodies `usb` (by device
// index), listed by `records`.
server::BodyAccess ScriptedAccess(std::shared_ptr<BodyScript> sim, std::shared_ptr<FakeClock> clock,
                                  std::vector<std::shared_ptr<BodyScript>> usb = {},
                                  std::shared_ptr<std::vector<server::UsbDeviceRecord>> records = nullptr);

}  // namespace ka7::testing
