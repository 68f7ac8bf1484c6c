/*
 * Stands in for a device in memory: each packet sent while connected becomes its own reply, queued
 * until a receive takes the oldest. The table creates this one body on first enumeration and
 * offers it as slot 0. One mutex guards the connected flag and the queue.
 */
#include "Bodies.h"

#include <array>
#include <cstring>
#include <deque>
#include <mutex>

namespace ka7::server {
namespace {

class LoopbackBody : public IBody {
 public:
  std::string Name() override { return "Ka7 Loopback"; }
  int ControllerType() override { return 11; }
  int Connect() override {
    std::lock_guard<std::mutex> l(m_);
    connected_ = true;
    return 0;
  }
  int Disconnect() override {
    std::lock_guard<std::mutex> l(m_);
    connected_ = false;
    // Unread replies must not reach the next connection; receiving checks only the queue, not the
    // flag.
    replies_.clear();
    return 0;
  }
  bool IsConnected() override {
    std::lock_guard<std::mutex> l(m_);
    return connected_;
  }
  bool IsUsable() override { return IsConnected(); }
  int SendToDevice(const uint8_t packet[kPacketSize]) override {
    std::array<uint8_t, kPacketSize> a{};
    a[0] = 1;
    a[1] = 0xA0;
    std::memcpy(&a[2], packet + 2, 50);       // code, carried bytes, parameters
    std::memcpy(&a[52], packet + 56, 4);      // client id and its echo change places
    std::memcpy(&a[56], packet + 52, 4);
    std::memcpy(&a[60], packet + 60, 2);      // sequence number
    std::lock_guard<std::mutex> l(m_);
    if (!connected_) return -90;
    // At most 48 replies wait: a 49th unread send drops the first.
    if (replies_.size() >= 48) replies_.pop_front();
    replies_.push_back(a);
    return 0;
  }
  int ReceiveFromDevice(uint8_t reply[kPacketSize]) override {
    std::lock_guard<std::mutex> l(m_);
    // Returns at once instead of waiting, leaving the caller's buffer untouched.
    if (replies_.empty()) return -98;
    std::memcpy(reply, replies_.front().data(), kPacketSize);
    replies_.pop_front();
    return 0;
  }

 private:
  std::mutex m_;
  bool connected_ = false;
  std::deque<std::array<uint8_t, kPacketSize>> replies_;
};

class LoopbackTable : public IBodyTable {
 public:
  int Enumerate() override {
    // Enumerating again keeps the same body, so pointers from Slot and its connection survive.
    if (!body_) body_ = std::make_unique<LoopbackBody>();
    return 1;
  }
  int Count() override { return body_ ? 1 : 0; }
  IBody* Slot(int slot) override { return slot == 0 ? body_.get() : nullptr; }

 private:
  std::unique_ptr<LoopbackBody> body_;
};

}  // namespace

std::unique_ptr<IBodyTable> MakeLoopbackBodyTable() { return std::make_unique<LoopbackTable>(); }

}  // namespace ka7::server
