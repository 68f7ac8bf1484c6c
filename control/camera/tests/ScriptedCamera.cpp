/*
 * Plays a GVCP camera over UDP from a background thread that the constructor starts after binding
 * the sockets and the destructor stops and joins. Run receives each datagram and passes it to
 * Handle, which logs the request, gathers the matching faults and has Answer build the reply. The
 * reply is sent at once or queued for Run to send when it is due. Register memory, the request
 * log, the faults and the queue are shared with the test thread under one non-recursive mutex, so
 * Handle must release it before it calls Answer or SetWord.
 */
#include "ScriptedCamera.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "GvcpProtocol.h"

namespace {

// Returns a descriptor the caller must close, or -1 when the socket can't be created or bound.
// Port 0 lets the kernel choose a free port.
int BoundSocket(const std::string& address, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string ProcessLoopbackAddress(int variant) {
  const unsigned pid = static_cast<unsigned>(::getpid());
  // 127/8 is loopback as a whole; the pid keeps parallel test processes apart.
  return "127." + std::to_string(((pid >> 16) & 0x3F) | (variant ? 0x40 : 0)) + "." +
         std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(pid & 0xFF);
}

ScriptedCamera::ScriptedCamera(const std::string& address) : address_(address) {
  fd_ = BoundSocket(address, gvcp::kPort);
  foreignFd_ = BoundSocket(address, 0);
  foreignAddressFd_ = BoundSocket(ProcessLoopbackAddress(1), gvcp::kPort);
  // The thread starts last, so it sees the final descriptors of all three sockets.
  if (fd_ >= 0) thread_ = std::thread([this] { Run(); });
}

ScriptedCamera::~ScriptedCamera() {
  stop_ = true;
  // The thread must be gone before the descriptors are closed, because Run polls and sends on
  // them. Its 5 ms poll keeps this wait short; answers still queued are dropped.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  if (foreignFd_ >= 0) ::close(foreignFd_);
  if (foreignAddressFd_ >= 0) ::close(foreignAddressFd_);
}

void ScriptedCamera::SetWord(uint32_t address, uint32_t value) {
  uint8_t b[4];
  gvcp::Store32(b, value);
  SetBytes(address, {b, b + 4});
}

// Joins four bytes with the lowest address as the most significant; bytes never set count as 0.
// With only 0x01 and 0x02 stored at address + 2 and + 3, the result is 0x0102, or 258.
uint32_t ScriptedCamera::Word(uint32_t address) const {
  std::lock_guard lock(mutex_);
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const auto it = memory_.find(address + i);
    v = (v << 8) | (it == memory_.end() ? 0 : it->second);
  }
  return v;
}

void ScriptedCamera::SetBytes(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < bytes.size(); ++i) memory_[address + static_cast<uint32_t>(i)] = bytes[i];
}

// Fills the whole field: "AB" with size 4 stores 41 42 00 00, which also wipes a longer earlier
// text. Text of `size` bytes or more is cut and gets no terminating zero.
void ScriptedCamera::SetString(uint32_t address, const std::string& text, size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  std::memcpy(bytes.data(), text.data(), std::min(size, text.size()));
  SetBytes(address, bytes);
}

void ScriptedCamera::SetDiscoveryPayloadSizes(std::vector<size_t> sizes) {
  std::lock_guard lock(mutex_);
  discoverySizes_ = std::move(sizes);
}

// Faults add up and stay for the life of the object. Handle applies all that match in the order
// they were added, so of two statuses or two delays the later one wins. It calls the predicate
// with the mutex held, so a predicate must not call a method here that locks it.
void ScriptedCamera::SilentFor(Pick pick) {
  std::lock_guard lock(mutex_);
  faults_.push_back({std::move(pick), FaultKind::Silent});
}
void ScriptedCamera::StatusFor(Pick pick, uint16_t status) {
  std::lock_guard lock(mutex_);
  faults_.push_back({std::move(pick), FaultKind::Status, status});
}
void ScriptedCamera::LateFor(Pick pick, int delayMs) {
  std::lock_guard lock(mutex_);
  faults_.push_back({std::move(pick), FaultKind::Late, 0, delayMs});
}
void ScriptedCamera::StaleFirstFor(Pick pick) {
  std::lock_guard lock(mutex_);
  faults_.push_back({std::move(pick), FaultKind::StaleFirst});
}
void ScriptedCamera::ForeignFirstFor(Pick pick, bool otherPort) {
  std::lock_guard lock(mutex_);
  // The two zeros fill status and delayMs, so that otherPort lands in its own field.
  faults_.push_back({std::move(pick), FaultKind::ForeignFirst, 0, 0, otherPort});
}

std::vector<SeenRequest> ScriptedCamera::Requests() const {
  std::lock_guard lock(mutex_);
  // The caller gets a copy, which stays stable while the camera thread goes on logging.
  return seen_;
}

size_t ScriptedCamera::CountRequests(const Pick& pick) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const SeenRequest& r : seen_) n += pick(r) ? 1 : 0;
  return n;
}

void ScriptedCamera::ClearRequests() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

void ScriptedCamera::Run() {
  uint8_t buffer[2048];
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The 5 ms timeout bounds how long an idle loop takes to notice stop_ or a queued answer that
    // has come due.
    if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n > 0) Handle(buffer, static_cast<size_t>(n), from);
    }
    // Due answers are moved out under the lock and sent after it is released, so the test thread
    // doesn't wait for the sends.
    std::vector<Scheduled> due;
    {
      std::lock_guard lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      for (auto it = scheduled_.begin(); it != scheduled_.end();) {
        if (it->due <= now) {
          due.push_back(*it);
          it = scheduled_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const Scheduled& s : due)
      ::sendto(fd_, s.datagram.data(), s.datagram.size(), 0, reinterpret_cast<const sockaddr*>(&s.to), sizeof s.to);
  }
}

// Builds an 8-byte header and the payload for the command; an unknown command gives an empty
// vector. Call it without the mutex, since both read cases lock it.
std::vector<uint8_t> ScriptedCamera::Answer(const SeenRequest& r, uint16_t status) {
  std::vector<uint8_t> out(8, 0);
  std::vector<uint8_t> payload;
  uint16_t ack = 0;
  switch (r.command) {
    case gvcp::DISCOVERY_CMD: {
      ack = gvcp::DISCOVERY_ACK;
      // Zero filling leaves unset fields at 0 and ends the short strings below.
      payload.assign(gvcp::kDiscoveryPayloadSize, 0);
      gvcp::Store16(&payload[0], 1);
      gvcp::Store16(&payload[2], 2);
      const uint8_t mac[6] = {0x00, 0x11, 0x1C, 0xAB, 0xCD, 0xEF};
      std::memcpy(&payload[10], mac, 6);
      in_addr ip{};
      ::inet_pton(AF_INET, address_.c_str(), &ip);
      std::memcpy(&payload[36], &ip, 4);
      gvcp::Store32(&payload[52], subnetMask_);
      std::memcpy(&payload[72], "Scripted", 8);
      // The model field ends at 136, where the next string starts, so at most 32 bytes are copied.
      std::memcpy(&payload[104], model_.data(), std::min<size_t>(32, model_.size()));
      std::memcpy(&payload[136], "1.0", 3);
      std::memcpy(&payload[216], "SN0001", 6);
      break;
    }
    case gvcp::READREG_CMD: {
      ack = gvcp::READREG_ACK;
      payload.resize(4);
      gvcp::Store32(payload.data(), Word(r.address));
      break;
    }
    case gvcp::WRITEREG_CMD: {
      ack = gvcp::WRITEREG_ACK;
      payload = {0, 0, 0, 1};
      break;
    }
    case gvcp::READMEM_CMD: {
      ack = gvcp::READMEM_ACK;
      // The answer repeats the address before the data, so a count of 8 gives a 12-byte payload.
      payload.resize(4 + r.count);
      gvcp::Store32(payload.data(), r.address);
      std::lock_guard lock(mutex_);
      for (uint16_t i = 0; i < r.count; ++i) {
        const auto it = memory_.find(r.address + i);
        payload[4 + i] = it == memory_.end() ? 0 : it->second;
      }
      break;
    }
    default:
      return {};
  }
  gvcp::Store16(&out[0], status);
  gvcp::Store16(&out[2], ack);
  // The length field counts the payload without the 8 header bytes.
  gvcp::Store16(&out[4], static_cast<uint16_t>(payload.size()));
  gvcp::Store16(&out[6], r.reqId);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

void ScriptedCamera::Handle(const uint8_t* d, size_t size, const sockaddr_in& from) {
  // Datagrams that are too short or carry another key are neither logged nor answered.
  if (size < 8 || d[0] != gvcp::kKey) return;
  SeenRequest r;
  r.command = gvcp::Load16(d + 2);
  r.reqId = gvcp::Load16(d + 6);
  // Each field is read only if the datagram reaches that far; otherwise it keeps its 0.
  if (size >= 12) r.address = gvcp::Load32(d + 8);
  if (r.command == gvcp::READMEM_CMD && size >= 16) r.count = gvcp::Load16(d + 14);
  if (r.command == gvcp::WRITEREG_CMD && size >= 16) r.value = gvcp::Load32(d + 12);

  // Local copies let the rest of this method run without the mutex, which Answer and SetWord take
  // themselves.
  std::vector<Fault> faults;
  std::vector<size_t> discoverySizes;
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(r);
    for (const Fault& f : faults_)
      if (f.pick(r)) faults.push_back(f);
    discoverySizes = discoverySizes_;
  }
  const auto send = [&](int fd, const std::vector<uint8_t>& datagram) {
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  };

  uint16_t status = 0;
  int delayMs = 0;
  for (const Fault& f : faults) {
    switch (f.kind) {
      case FaultKind::Silent:
        // Ends the handling here, so a write is logged but not stored. A stale or forged answer
        // from a fault added earlier has already been sent.
        return;
      case FaultKind::Status:
        status = f.status;
        break;
      case FaultKind::Late:
        delayMs = f.delayMs;
        break;
      case FaultKind::StaleFirst: {
        SeenRequest stale = r;
        // The subtraction wraps in 16 bits: request id 0 gets a stale answer with id 65535.
        stale.reqId = static_cast<uint16_t>(r.reqId - 1);
        std::vector<uint8_t> answer = Answer(stale, 0);
        if (r.command == gvcp::READREG_CMD) gvcp::Store32(&answer[8], 0xDEADBEEF);
        send(fd_, answer);
        break;
      }
      case FaultKind::ForeignFirst: {
        // The forged answer carries the right request id, so only its sender address or port tells
        // it from the real one.
        std::vector<uint8_t> forged = Answer(r, 0);
        if (r.command == gvcp::READREG_CMD) gvcp::Store32(&forged[8], 0xBADBAD00);
        send(f.otherPort ? foreignFd_ : foreignAddressFd_, forged);
        break;
      }
    }
  }

  if (r.command == gvcp::DISCOVERY_CMD) {
    // One request yields one answer per size, and an empty list yields none.
    for (size_t i = 0; i < discoverySizes.size(); ++i) {
      const size_t n = discoverySizes[i];
      std::vector<uint8_t> answer = Answer(r, status);
      // Each further answer stands for a camera of its own (its own MAC address).
      if (answer.size() >= 8 + 16) answer[8 + 15] = static_cast<uint8_t>(answer[8 + 15] + i);
      // Cuts or pads the payload and then corrects the length field to match: size 100 gives a
      // 108-byte datagram that announces 100.
      answer.resize(8 + n, 0);
      gvcp::Store16(&answer[4], static_cast<uint16_t>(n));
      send(fd_, answer);
    }
    return;
  }
  // A write answered with an error status leaves the memory as it was. A delayed write takes
  // effect now, before its answer goes out.
  if (r.command == gvcp::WRITEREG_CMD && status == 0) SetWord(r.address, r.value);
  std::vector<uint8_t> answer = Answer(r, status);
  if (answer.empty()) return;
  if (delayMs > 0) {
    std::lock_guard lock(mutex_);
    scheduled_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), answer, from});
    return;
  }
  send(fd_, answer);
}
