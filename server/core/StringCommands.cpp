// The string commands of request type 1: parsed as "Name(a,b,...)" and run on the
// command thread under the command lock.
#include "MainObject.h"

#include "Logger.h"
#include "OpticsFiles.h"
#include "FileOps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ka7::server {

using link::CCommMsgBuffer;
using link::RequestRecord;
using platform::MutexGuard;

// Works on the caller's record in place: the request half is read, the response half filled. The
// command's return value becomes response.result, while any textual answer goes into the response
// payload.
void CSDKMainObject::ExecutionString(RequestRecord& copy) {
  char text[link::kPayloadSize];
  std::memcpy(text, copy.request.payload, sizeof text);
  // The payload need not hold a terminator, so the last byte is forced to zero before the text is
  // logged and parsed.
  text[sizeof text - 1] = 0;
  log::Logger().Printf(5, "ExecutionString: [%d] '%s'", copy.request.clientRow, text);
  const StringCommand parsed = ParseStringCommand(text);
  // Many commands write no text; clearing first makes their answer an empty string instead of
  // leftovers.
  std::memset(copy.response.payload, 0, sizeof copy.response.payload);
  const int code = ExecuteStringCommand(copy.request.clientRow, parsed.name, parsed.args,
                                        reinterpret_cast<char*>(copy.response.payload));
  copy.response.payload[link::kPayloadSize - 1] = 0;
  copy.response.type = copy.request.type;
  copy.response.clientRow = copy.request.clientRow;
  copy.response.sequence = 0;
  copy.response.result = code;
}

// Connects the body in a slot and returns Connect's own result; trouble with the optics database
// is only logged or leaves the path empty, and never changes that result. The client sweep and the
// heartbeat wake-up happen whether or not the connection succeeded.
int CSDKMainObject::ConnectBody(int slot) {
  CJMicDevice* b = SlotBody(slot);
  if (!b) return -1;
  // Taken before Connect so that the database work below runs only on the change from unconnected
  // to connected. A further Connect on a body already connected skips it.
  const bool before = b->IsConnected();
  const int r = b->Connect();
  auto& buf = msg_.buffer();
  if (buf.isOpen()) {
    // The lock ends with this block, so it is not held during the database work, where a full
    // download takes 96 x 30 = 2880 dialogues with the body.
    CCommMsgBuffer::TableLock lock(buf);
    buf.SweepClients();
  }
  heartbeat_.Wake();
  if (!before && b->IsConnected()) {
    int64_t answer = 0;
    window_.Send(link::KA7_DEVICE_MSG_DISABLE_AUTOSTOP, 0, 0, &answer, kServerSendTimeoutMs);
    // The optics database clients get must match the body just connected.
    char path[link::kPayloadSize];
    // The result is not needed: on failure path is left empty, Check then returns -1, and neither
    // Download nor Update runs.
    GetOpticalFilePath(kPdbFileNumber, path);
    PdbFile pdb(path, b);
    if (!b->transport() || b->transport()->GetControllerType() != kControllerKa7A) {
      // Check must come first because it sets the published path that Download fills. Update
      // points that path back at the file it sent.
      const int check = pdb.Check();
      if (check == 1) pdb.Download();
      else if (check == 2) pdb.Update();
    }
    // A published file that is not there (a body too old to compare, a failed
    // download) is never handed out: the shipped copy serves instead.
    if (platform::FileExists(pdb.publishedPath())) opticalPaths_[kPdbFileNumber] = pdb.publishedPath();
    else if (platform::FileExists(pdb.path())) opticalPaths_[kPdbFileNumber] = pdb.path();
    else opticalPaths_[kPdbFileNumber].clear();
  }
  return r;
}

// Compares the name exactly, including case, and runs the matching command. The return value is
// the result code; text receives an answer only from commands that have one. In the commands that
// look up a body, -1 stands for a slot without one.
int CSDKMainObject::ExecuteStringCommand(int clientRow, const std::string& name, const std::vector<int>& args,
                                         char* text) {
  auto& L = log::Logger();
  // A missing argument reads as 0, so "Connect" without arguments means slot 0.
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : 0; };
  auto& buf = msg_.buffer();
  const int slot = arg(0);
  auto answer = [&](const std::string& value) {
    std::snprintf(text, link::kPayloadSize, "%s", value.c_str());
    L.Printf(5, "   Execution result:%s = %s", name.c_str(), text);
  };

  if (name == "SetSoftwareTrigger") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    msg_.OnSoftwareTrigger(b->DeviceIndex(), static_cast<uint32_t>(arg(1)), static_cast<uint32_t>(arg(2)));
    return 0;
  }
  if (name == "RefreshConnections") {
    if (!buf.isOpen()) return 0;
    {
      CCommMsgBuffer::TableLock lock(buf);
      // A process entry is released when no client row carries its id any more. Entries with id 0
      // are free and are skipped.
      for (auto& p : buf.buffer()->processes) {
        if (p.processId == 0) continue;
        const bool hasRow = std::any_of(std::begin(buf.buffer()->clients), std::end(buf.buffer()->clients),
                                        [&](const link::ClientRow& r) { return r.processId == p.processId; });
        if (!hasRow) {
          // The id is copied first because the next line zeroes the entry it comes from.
          const uint32_t pid = p.processId;
          p = {0, 0, 0};
          buf.RemoveClient(pid);
        }
      }
    }
    heartbeat_.Wake();
    return 0;
  }
  if (name == "GetDeviceCount") {
    // The count travels in the text; the result code stays 0.
    answer(std::to_string(table_.EnumerateUsbBodies()));
    L.Printf(5, ": --- ");
    return 0;
  }
  if (name == "GetDeviceName") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    if (!b->transport()) return 0;
    char deviceName[link::kPayloadSize] = {};
    const int r = b->transport()->GetDeviceName(deviceName, sizeof deviceName);
    // On failure the text is emptied, whatever the buffer holds, and the error goes back as the
    // result.
    answer(r == 0 ? deviceName : "");
    return r;
  }
  if (name == "ControlerType") {
    CJMicDevice* b = SlotBody(slot);
    // Without a body the text is "-1" and the result -1; a body without a transport answers "-99"
    // but still returns 0.
    answer(std::to_string(!b ? -1 : b->transport() ? b->transport()->GetControllerType() : -99));
    return b ? 0 : -1;
  }
  if (name == "Connect") return ConnectBody(slot);
  if (name == "Disconnect") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    const int device = b->DeviceIndex();
    int bound = 0;
    // Counts the client rows bound to this device, the caller's own included. Even one makes the
    // result -1 and leaves the body connected.
    if (buf.isOpen())
      for (const auto& r : buf.buffer()->clients) bound += CCommMsgBuffer::RowDevice(r) == device;
    const int r = bound == 0 ? b->Disconnect() : -1;
    // Runs whether or not the body was disconnected, and after the count, which therefore still
    // sees the caller's binding.
    ClientCleanup(clientRow);
    return r;
  }
  if (name == "ShowWindow") {
    L.Printf(5, "   Execution : %s(0x%X,%d) ", name.c_str(), static_cast<unsigned>(arg(0)), arg(1));
    // Handed to the main thread, which owns the simulator's window, and waited
    // for: a window that cannot be shown (no simulated body, no display) is the
    // client's error, not a silent success.
    int64_t shown = 0;
    // The cast through uint32_t prevents sign extension: an argument of -1 is sent as 0xFFFFFFFF.
    // Both a failed send and an answer other than kServerAnswer count as failure.
    if (!window_.Send(link::KA7_DEVICE_MSG_SHOW_SIMGUI, static_cast<uint64_t>(static_cast<uint32_t>(arg(0))),
                      arg(1) == 1 ? 1 : 0, &shown, kShowWindowTimeoutMs) ||
        shown != link::kServerAnswer) {
      L.Printf(-1, "  Execution result: %s failed: the simulator window cannot be shown.", name.c_str());
      return -1;
    }
    return 0;
  }
  if (name == "GetOpticalFilePath") {
    // The path is written straight into text; a file number outside 0 to 6 returns -11 with an
    // empty text.
    const int r = GetOpticalFilePath(arg(0), text);
    L.Printf(5, "   Execution : %s(%d)-->'%s'", name.c_str(), arg(0), text);
    return r;
  }
  if (name == "SetIOSignalInfo") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    if (!b->transport()) return -99;
    return b->transport()->SetIOSignalInfo(arg(1), arg(2));
  }
  if (name == "SaveMetaDatas") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    b->SetSaveEvent();
    return 0;
  }
  if (name == "Ka7IsBusy") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    return b->SendKa7Busy(clientRow, arg(1), 1);
  }
  if (name == "EpiLedWalk") {
    // EpiLedWalk(slot, 1) begins a host's walk over the epi LED channels and
    // answers the channel it is to end on; EpiLedWalk(slot, 0) ends it.
    CJMicDevice* b = SlotBody(slot);
    const uint32_t pid = msg_.ProcessOfRow(clientRow);
    // The caller's row must belong to a live process id and be bound to this very body, so a
    // client of another device cannot start or end a walk here.
    if (!b || !b->IsConnected() || pid == 0 || msg_.DeviceIndexOfRow(clientRow) != b->DeviceIndex()) return -1;
    // Lets the body look up the state of a row and process through HostOf, which belongs to this
    // object.
    auto state = [this](int row, uint32_t p) { return HostOf(row, p); };
    if (arg(1) == 0) {
      b->EndEpiLedWalk(clientRow, pid, state);
      return 0;
    }
    answer(std::to_string(b->BeginEpiLedWalk(clientRow, pid, state)));
    return 0;
  }
  if (name == "EpiLedChosen") {
    // EpiLedChosen(slot, channel): the host selected the channel the body
    // already showed, so no packet of it passes here.
    CJMicDevice* b = SlotBody(slot);
    const uint32_t pid = msg_.ProcessOfRow(clientRow);
    if (!b || !b->IsConnected() || pid == 0 || msg_.DeviceIndexOfRow(clientRow) != b->DeviceIndex()) return -1;
    // Returns 0 once the choice is noted; the same row and device checks as for EpiLedWalk come
    // first.
    b->NoteEpiLedChoice(clientRow, pid, arg(1));
    return 0;
  }
  if (name == "ZDriveKeep") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    return b->ZDriveKeep(arg(1), arg(2), arg(3));
  }
  if (name == "SetAssayMode") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    return b->set_AssayMode(arg(1), arg(2));
  }
  // An unknown name gives the same -1 as an empty slot; only this log line tells them apart.
  L.Printf(5, "  Execution result: %s is error.", name.c_str());
  return -1;
}

}  // namespace ka7::server
