// The busy lock of a body and its status file: what a lock saves, what a release
// restores, and the locked-state test of a disconnection.
#include "BodyStatus.h"

#include "DevicePacket.h"
#include "FileOps.h"
#include "Folders.h"
#include "JMicDevice.h"
#include "Logger.h"
#include "ProcessInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ka7::server {

using link::GetBE32;
using link::PacketCode;

namespace {

// Locks and releases a body by exchanging packets with it, and carries its settings across the
// lock in a text file. SendKa7Busy drives this: type 1 has SaveStatusOfKa7Body query the body and
// write the replies before anything is locked, while types 0 and 2 first try
// RestoreStatusToKa7Body, which plays the saved replies back as set commands. GetKa7BodyEnable
// asks the same queries to tell whether the body still looks locked. Exchanges run under the
// request's command lock, and busySequence_ is 1 while a lock or release is being sent.
const std::string& ComputerName() {
  static const std::string name = platform::HostName();
  return name;
}

// The queries whose replies the file keeps, in file order.
struct Query {
  uint16_t code;
  int param;  // -1: none
};
constexpr Query kStatusQueries[] = {{0x0B04, 1}, {0x0B04, 2}, {0x0B04, 3}, {0x0B04, 4}, {0x0B08, -1},
                                    {0x0A0C, -1}, {0x0A10, -1}, {0x0A18, -1}, {0x0A1C, -1}};

}  // namespace

// Creates the folder on each call; if that fails, it shows only when the file is written or looked
// for.
std::string BodyStatusFolder() {
  const std::string folder = platform::SharedDataFolder();
  platform::MakeDirs(folder);
  return folder;
}

// ---------------------------------------------------------------------------------------------
// The body's side

int CJMicDevice::ExchangeEcho(uint16_t setCode, const uint8_t* source, uint8_t reply[kBodyPacketSize],
                              bool replaceFirst, int32_t first) {
  // Command lock first, then device lock: the opposite order elsewhere could deadlock. The command
  // lock is recursive because callers here already hold it.
  std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
  std::lock_guard<std::recursive_mutex> dl(deviceLock_);
  uint8_t packet[kBodyPacketSize];
  BuildBodyPacket(packet, setCode, {}, ControllerType());
  std::memcpy(packet + link::kPktParams, source + link::kPktParams, 46);  // bytes 6-51
  if (replaceFirst) link::PutBE32(packet + link::kPktParams, static_cast<uint32_t>(first));
  return SendAndWait(packet, reply);
}

// Type 2 goes to the body as 1, but the owner is recorded with the real type. After a failed
// exchange the earlier owner stands.
int CJMicDevice::SendBusyFlag(int client, int type) {
  uint8_t reply[kBodyPacketSize];
  const int r = Exchange(0x0224, {std::min(type, 1)}, reply);
  if (r == 0) events_->SetBusyOwner(client, DeviceIndex(), type);
  return r;
}

int CJMicDevice::SaveStatusOfKa7Body() {
  std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
  log::TraceScope scope("<<SaveStatusOfKa7Body>>");
  std::vector<std::array<uint8_t, 64>> replies;
  for (const Query& q : kStatusQueries) {
    std::array<uint8_t, 64> reply{};
    if (q.param >= 0) Exchange(q.code, {q.param}, reply.data());
    else Exchange(q.code, {}, reply.data());
    if (!IsRefusal(reply.data())) replies.push_back(reply);  // a failed exchange leaves all 0xFF
  }
  std::string text = ComposeBodyStatusText(ComputerName(), ControllerType(), replies);
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // Written whole or not at all, readable by this user only.
  const std::string path = BodyStatusFolder() + "/" + kBodyStatusFileName;
  if (!platform::WriteFileAtomic(path, crlf.data(), crlf.size(), 0600)) {
    log::Logger().Printf(-1, "_JMIC[%d] Failure to open the '%s' file.", DeviceIndex(), kBodyStatusFileName);
    return 0;
  }
  return 1;
}

// Returns 1 when SendKa7Busy has nothing left to do, and 0 when it must go on with its fixed
// release values: no file, an unreadable one, or one refused for its computer, controller type or
// checksum.
int CJMicDevice::RestoreStatusToKa7Body(int client, int type) {
  auto& L = log::Logger();
  const int dev = DeviceIndex();
  const std::string path = BodyStatusFolder() + "/" + kBodyStatusFileName;
  if (!platform::FileExists(path)) return 0;
  if (ControllerType() != kControllerKa7E) return 1;
  log::TraceScope scope("<<RestoreStatusToKa7Body>>");
  L.Printf(5, ": ID=%d, Busy=%d", client, type);
  std::string raw;
  // A status file is a few lines: anything much larger is not one of ours.
  if (!platform::ReadFileBytes(path, &raw, 64 * 1024)) {
    L.Printf(-1, "_JMIC[%d] Failure to open the '%s' file.", dev, kBodyStatusFileName);
    return 0;
  }
  const BodyStatusContent content = ParseBodyStatusText(raw);
  bool refused = false;
  if (content.pcName != ComputerName()) {
    L.Printf(-1, "_JMIC[%d] Failure in reading '%s' ['%s' != '%s'].", dev, kBodyStatusFileName, ComputerName().c_str(),
             content.pcName.c_str());
    refused = true;
  }
  if (content.controllerType != kControllerKa7E) {
    L.Printf(-1, "_JMIC[%d] Failure in reading '%s' ['%d' != '%d'].", dev, kBodyStatusFileName,
             content.controllerType, kControllerKa7E);
    refused = true;
  }
  if (!content.ChecksumMatches()) {
    L.Printf(-1, "_JMIC[%d] Failure in reading '%s' [ check sum ].", dev, kBodyStatusFileName);
    refused = true;
  }
  std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
  busySequence_ = 1;
  if (!refused) {
    uint8_t reply[kBodyPacketSize];
    for (const auto& line : content.lines) {
      const uint16_t code = RestorableSetCode(line);
      if (code == 0) {
        // The size test comes first so that bytes 2 and 3 exist before they are read. A code whose
        // low 11 bits are zero, such as 0x0800, is skipped without a log line.
        if (!line.empty() && (line.size() < 4 || ((line[2] << 8 | line[3]) & 0x07FF) != 0))
          L.Printf(-1, "_JMIC[%d] '%s': a line that is not a saved setting is passed over.", dev, kBodyStatusFileName);
        continue;
      }
      ExchangeEcho(code, line.data(), reply, false, 0);
    }
    SendBusyFlag(client, type);
  }
  busySequence_ = 0;
  // A refused file is removed as well, so a later release can't meet it again.
  platform::RemoveFile(path);
  return refused ? 0 : 1;
}

// Returns 1 at the first reply that shows an unlocked value. Refused replies count for neither
// side, so 0 also results when every query is refused.
int CJMicDevice::GetKa7BodyEnable() {
  if (ControllerType() != kControllerKa7E) return 1;
  std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
  log::TraceScope scope("<<GetKa7BodyEnable>>");
  uint8_t reply[kBodyPacketSize];
  for (int n = 1; n <= 4; ++n) {
    Exchange(0x0B04, {n}, reply);
    // Parameters start at byte 6 and take four bytes, so byte 10 holds the second one, where
    // SendKa7Busy puts the lock value after n.
    if (!IsRefusal(reply) && GetBE32(reply + 10) == 0) return 1;
  }
  Exchange(0x0B08, {}, reply);
  if (!IsRefusal(reply) && GetBE32(reply + link::kPktParams) == 0) return 1;
  for (uint16_t code : {0x0A0C, 0x0A10, 0x0A18, 0x0A1C}) {
    Exchange(code, {}, reply);
    if (!IsRefusal(reply) && GetBE32(reply + link::kPktParams) != 0) return 1;
  }
  log::Logger().Printf(5, "  --> IsDisable");
  return 0;
}

int CJMicDevice::SendKa7Busy(int client, int type, int check) {
  char title[96];
  std::snprintf(title, sizeof title, "<<Send Ka7Busy command(ID:%d,%d).>>", client, type);
  log::TraceScope scope(title);
  if (type < 0 || type > 3) return -11;
  // Type 3 is a lock that gives way to a working XYNob; past this point only 0, 1 and 2 remain.
  if (type == 3) {
    if (IsXYNobWorking() != 0) {
      log::Logger().Printf(-1, " Send Ka7Busy ->: error. <XYNob is working>");
      return -1;
    }
    type = 1;
  }
  const bool ka7E = ControllerType() == kControllerKa7E;
  if (check != 0) {
    const int current = ka7E ? events_->IsBusy(DeviceIndex()) : 0;
    if (current == type) return 0;
  }
  if (!ka7E) return 0;
  // Saving has to precede the lock, or the file would keep the locked values. If it fails, no lock
  // is sent.
  if (type == 1) {
    if (SaveStatusOfKa7Body() == 0) return -1;
  } else if (RestoreStatusToKa7Body(client, type) == 1) {
    return 0;
  }
  std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
  busySequence_ = 1;
  int result = 0;
  if (type > 0) result = SendBusyFlag(client, type);
  // Type 2 sends only the busy flag here. A lock sets the flag before the settings; a release
  // clears it after them.
  if (type != 2) {
    const bool lock = type == 1;
    uint8_t reply[kBodyPacketSize];
    for (int n = 1; n <= 4; ++n) Exchange(0x0304, {n, lock ? 1 : 0}, reply);
    Exchange(0x0308, {lock ? 1 : 0}, reply);
    Exchange(0x020C, {lock ? 0 : 1}, reply);
    const struct {
      uint16_t query, set;
      int32_t locked, unlocked;
    } echoed[] = {{0x0A10, 0x0210, 0, 3}, {0x0A18, 0x0218, 0, 1}, {0x0A1C, 0x021C, 0, 1}};
    // Only the first parameter changes and the rest go back as the body reported them: the reply
    // to 0x0A10 returns as 0x0210 with 0 to lock or 3 to release. Without a valid reply there is
    // nothing to echo, so that setting is skipped.
    for (const auto& e : echoed) {
      uint8_t current[kBodyPacketSize];
      if (Exchange(e.query, {}, current) != 0 || IsRefusal(current)) continue;
      ExchangeEcho(e.set, current, reply, true, lock ? e.locked : e.unlocked);
    }
    if (type == 0) result = SendBusyFlag(client, 0);
  }
  busySequence_ = 0;
  return result;
}

}  // namespace ka7::server
