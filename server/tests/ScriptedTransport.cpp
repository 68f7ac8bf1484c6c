/*
 * Plays the body's side of the link from a shared script: a send queues replies and status pages,
 * and later receives and status reads take them out in order. The script's mutex guards those
 * queues, the recorded calls and the open flag, and its condition variable wakes a waiting status
 * read when a page arrives or the handle closes. Scripted outcomes are used up, one per call,
 * before the automatic behaviour. The clock keeps simulated time under its own mutex, so long
 * pauses take only a moment of real time.
 */
#include "ScriptedTransport.h"

#include "DevicePacket.h"
#include "Ka7StatusPages.h"
#include "LastError.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace ka7::testing {

void BodyScript::PushPage(const Packet& page) {
  {
    std::lock_guard<std::mutex> l(m);
    pages.push_back(page);
  }
  cv.notify_all();
}

// Takes no lock, because SendToDeviceEx calls it with the mutex already held. The page number goes
// into the high half of byte 1 (page 2 gives 0x20), and pageState runs last, so it can override
// the moving mark.
Packet BodyScript::MakePage(int page) {
  Packet p{};
  p[0] = controllerType == 13 ? 0x41 : 0x40;
  p[1] = static_cast<uint8_t>(page << 4);
  if (page == 2 && moving) p[ka7::status::page2::Moving] = 1;
  if (pageState) pageState(page, p);
  return p;
}

int BodyScript::Count(const std::string& call) {
  std::lock_guard<std::mutex> l(m);
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// Holds accepted packets only: a send that ended in a scripted failure shows up in `calls` but not
// here.
std::vector<uint16_t> BodyScript::SentCodes() {
  std::lock_guard<std::mutex> l(m);
  std::vector<uint16_t> codes;
  for (const Packet& p : sent) codes.push_back(link::PacketCode(p.data()));
  return codes;
}

int ScriptedTransport::SetDevice(int deviceIndex, int interfaceIndex, const char* name, int controllerType) {
  // Returns 0 when nothing changes and 1 otherwise. For index -1 the passed type is not compared,
  // since the script supplies it; a null name keeps the old one.
  if (deviceIndex == deviceIndex_ && interfaceIndex == interfaceIndex_ &&
      (deviceIndex == -1 || controllerType == controllerType_) && (!name || name_ == name))
    return 0;
  deviceIndex_ = deviceIndex;
  interfaceIndex_ = interfaceIndex;
  if (name) name_ = name;
  std::lock_guard<std::mutex> l(s_->m);
  controllerType_ = deviceIndex == -1 ? s_->controllerType : controllerType;
  return 1;
}

int ScriptedTransport::SetIOSignalInfo(int value1, int value2) {
  io1 = value1;
  io2 = value2;
  std::lock_guard<std::mutex> l(s_->m);
  s_->calls.push_back("SetIOSignalInfo " + std::to_string(value1) + "," + std::to_string(value2));
  return 0;
}

int ScriptedTransport::IsOpen() {
  std::lock_guard<std::mutex> l(s_->m);
  return s_->open ? 1 : 0;
}

int ScriptedTransport::ReceivePNPDataFromDevice(uint8_t* buffer, int length) {
  std::lock_guard<std::mutex> l(s_->m);
  s_->calls.push_back("Probe");
  // At most 8 bytes are filled, and also when probeResult reports a failure.
  if (buffer && length > 0) std::memset(buffer, 0x11, static_cast<size_t>(std::min(length, 8)));
  return s_->probeResult;
}

int ScriptedTransport::GetDeviceName(char* buffer, int size) {
  std::snprintf(buffer, static_cast<size_t>(size), "%s", deviceIndex_ == -1 ? "Scripted simulator" : name_.c_str());
  return 0;
}

int ScriptedTransport::Connect() {
  {
    std::lock_guard<std::mutex> l(s_->m);
    s_->calls.push_back("Connect");
    // Counted before the result is looked at, so a connect that fails during a send counts too.
    if (s_->sending) ++s_->closedWhileSending;
    if (s_->connectResult != 0) return s_->connectResult;
    s_->open = true;
  }
  s_->cv.notify_all();
  return 0;
}

int ScriptedTransport::Disconnect() {
  {
    std::lock_guard<std::mutex> l(s_->m);
    s_->calls.push_back("Disconnect");
    if (s_->sending) ++s_->closedWhileSending;
    s_->open = false;
  }
  s_->cv.notify_all();
  return 0;
}

int ScriptedTransport::SendToDeviceEx(const uint8_t packet[64]) {
  std::unique_lock<std::mutex> l(s_->m);
  if (s_->sendHoldMs > 0) {
    s_->sending = true;
    const int hold = s_->sendHoldMs;
    // The mutex is free during the hold so that Connect and Disconnect on other threads can run
    // and see `sending`; with it held they would wait and closedWhileSending would stay 0.
    l.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(hold));
    l.lock();
    s_->sending = false;
  }
  s_->calls.push_back("Send");
  if (!s_->sendOutcomes.empty()) {
    const Outcome o = s_->sendOutcomes.front();
    s_->sendOutcomes.pop_front();
    // A zero outcome is used up and the send goes on as usual, so outcomes 0 and then -1 let the
    // first packet through and fail the second.
    if (o.result != 0) {
      platform::SetLastError(o.lastError);
      return o.result;
    }
  }
  Packet p;
  std::memcpy(p.data(), packet, 64);
  s_->sent.push_back(p);
  const uint16_t code = link::PacketCode(packet);
  // Silence wins over refusal: a code in both lists gets no reply.
  if (s_->autoReply && std::find(s_->silent.begin(), s_->silent.end(), code) == s_->silent.end()) {
    Packet a{};
    a[0] = 1;
    a[1] = std::find(s_->refuse.begin(), s_->refuse.end(), code) != s_->refuse.end() ? 0xE1 : 0xA0;
    std::memcpy(&a[2], packet + 2, 50);
    std::memcpy(&a[60], packet + 60, 2);
    if (code == 0x0800) {
      // Bytes 6 to 51 lose the echo and the text starts at byte 7, so "1.40" fills bytes 7 to 10
      // with zeros after it.
      std::memset(&a[6], 0, 46);
      std::memcpy(&a[7], s_->firmware.data(), std::min<size_t>(s_->firmware.size(), 11));
    }
    if (s_->shape) s_->shape(packet, a);
    s_->replies.push_back(a);
  }
  // Does not depend on the reply: a silent or refused 0200 still queues its page. Page numbers
  // outside 1 to 4 queue nothing.
  if (s_->autoPages && code == 0x0200) {
    const int page = link::GetBE32(packet + 6);
    if (page >= 1 && page <= 4) s_->pages.push_back(s_->MakePage(page));
  }
  l.unlock();
  s_->cv.notify_all();
  return 0;
}

int ScriptedTransport::ReceiveFromDeviceEx(uint8_t reply[64]) {
  std::lock_guard<std::mutex> l(s_->m);
  s_->calls.push_back("Receive");
  if (!s_->receiveOutcomes.empty()) {
    const Outcome o = s_->receiveOutcomes.front();
    s_->receiveOutcomes.pop_front();
    if (o.result != 0) {
      platform::SetLastError(o.lastError);
      return o.result;
    }
  }
  // An empty queue fails at once instead of waiting, unlike a status read.
  if (s_->replies.empty()) {
    platform::SetLastError(121);  // what a read of an idle body ends with
    return server::kErrIoFailed;
  }
  std::memcpy(reply, s_->replies.front().data(), 64);
  s_->replies.pop_front();
  return 0;
}

bool ScriptedTransport::RepliesAtOnce() const {
  std::lock_guard<std::mutex> l(s_->m);
  return s_->repliesAtOnce;
}

int ScriptedTransport::StatusFromDevice(uint8_t page[64]) {
  std::unique_lock<std::mutex> l(s_->m);
  s_->calls.push_back("Status");
  ++s_->statusReads;
  std::memset(page, 0, 64);
  // Unlike in a send or receive, even a zero outcome ends the call here: the caller gets success
  // with an all-zero page.
  if (!s_->statusOutcomes.empty()) {
    const Outcome o = s_->statusOutcomes.front();
    s_->statusOutcomes.pop_front();
    platform::SetLastError(o.lastError);
    return o.result;
  }
  // Blocks like the real reads, but never longer than a test can wait.
  const bool got = s_->cv.wait_for(l, std::chrono::seconds(20), [&] { return !s_->pages.empty() || !s_->open; });
  // A queued page is delivered even after the handle has closed; only an empty queue aborts,
  // whether through a close or the timeout.
  if (!got || s_->pages.empty()) {
    platform::SetLastError(6);
    return server::kErrStatusAborted;
  }
  std::memcpy(page, s_->pages.front().data(), 64);
  s_->pages.pop_front();
  // Said when the page is sent: one asked for before the body moved, and
  // delivered late, reports it moving too.
  if (s_->moving && (page[1] >> 4) == 2) page[ka7::status::page2::Moving] = 1;
  return 0;
}

int64_t FakeClock::NowMs() {
  std::lock_guard<std::mutex> l(m_);
  return now_;
}

void FakeClock::SleepMs(int ms) {
  {
    std::lock_guard<std::mutex> l(m_);
    now_ += ms;
    slept_ += ms;
    sleeps_.push_back(ms);
  }
  // Outside the lock, so other threads can read or advance the clock meanwhile.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

bool FakeClock::PauseUnless(platform::Event& stop, int ms) {
  if (stop.IsSet()) return true;
  SleepMs(ms);
  // A stop set during the pause is reported too, though the full `ms` has been added by then.
  return stop.IsSet();
}

bool FakeClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int ms,
                          const std::function<bool()>& ready) {
  if (cv.wait_for(lock, std::chrono::milliseconds(20), ready)) return true;
  // Adds to the time but not to slept() or sleeps(), which record only SleepMs. The condition is
  // then asked once more, with the caller's lock held again.
  Advance(ms);
  return ready();
}

void FakeClock::Advance(int64_t ms) {
  std::lock_guard<std::mutex> l(m_);
  now_ += ms;
}

int64_t FakeClock::slept() {
  std::lock_guard<std::mutex> l(m_);
  return slept_;
}

std::vector<int> FakeClock::sleeps() {
  std::lock_guard<std::mutex> l(m_);
  return sleeps_;
}

server::BodyAccess ScriptedAccess(std::shared_ptr<BodyScript> sim, std::shared_ptr<FakeClock> clock,
                                  std::vector<std::shared_ptr<BodyScript>> usb,
                                  std::shared_ptr<std::vector<server::UsbDeviceRecord>> records) {
  server::BodyAccess a;
  // The list of USB bodies is copied here, so later changes to the caller's vector have no effect.
  // With two of them, indexes 0 and 1 reach their scripts and index 2 gets a fresh, closed one.
  a.transports = [sim, usb](int deviceIndex) -> std::unique_ptr<server::CJMicDriverInterface> {
    if (deviceIndex == -1) return std::make_unique<ScriptedTransport>(sim);
    if (deviceIndex >= 0 && deviceIndex < static_cast<int>(usb.size()))
      return std::make_unique<ScriptedTransport>(usb[static_cast<size_t>(deviceIndex)]);
    return std::make_unique<ScriptedTransport>(std::make_shared<BodyScript>());
  };
  // Reads through the shared pointer at each listing, so a test can add or remove devices while it
  // runs.
  a.lister = [records] { return records ? *records : std::vector<server::UsbDeviceRecord>{}; };
  a.clock = clock;
  return a;
}

}  // namespace ka7::testing
