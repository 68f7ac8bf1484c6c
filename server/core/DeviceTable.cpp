/*
 * Keeps one body object per slot and matches them to what the lister reports. Enumeration creates
 * the simulated body once, then fills the following slots from the USB records and empties the
 * rest. Other calls find a body through the count and pointers that enumeration leaves under the
 * mutex. That mutex covers only pointer moves and reads, never a body's own work, which can block
 * for long.
 */
#include "DeviceTable.h"

#include "JMicDriverSIM.h"
#include "Logger.h"

namespace ka7::server {

BodyAccess SystemBodyAccess(const std::string& serverFolder, const std::string& simulatorFile) {
  BodyAccess a;
  const std::string path = SimulatorLibraryPath(serverFolder, simulatorFile);
  // The path is captured by value because the factory outlives this call.
  a.transports = [path](int deviceIndex) -> std::unique_ptr<CJMicDriverInterface> {
    if (deviceIndex != -1) return std::make_unique<CJMicDriverUSB>(SystemUsbBackend());
    auto sim = std::make_unique<CJMicDriverSIM>(path);
    char name[256] = {};
    if (sim->GetDeviceName(name, sizeof name) != 0) name[0] = 0;
    auto& L = log::Logger();
    L.Printf(1, "DeviceInfo No.x --- [Simulator] ------- ");
    L.Printf(1, "  Device name   : %s", name);
    L.Printf(1, "  Dll Path      : %s", path.c_str());
    L.Printf(1, "  Dll Version   : %s", "");  // a shared object carries no version resource
    return sim;
  };
  a.lister = [] {
    auto backend = SystemUsbBackend();
    return ListBodyInterfaces(backend.get());
  };
  return a;
}

DeviceTable::DeviceTable(CJMicDriverRequestInterface* request, CSDKEventInterface* events, BodyAccess access)
    : request_(request), events_(events), access_(std::move(access)) {}

DeviceTable::~DeviceTable() {
  for (auto& s : slots_) s.reset();
}

int DeviceTable::EnumerateUsbBodies() {
  auto& L = log::Logger();
  if (!slots_[0]) {
    auto body = std::make_unique<CJMicDevice>(request_, events_, access_.transports, access_.clock);
    body->SetDevice(-1, -1, nullptr, -1);
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[0] = std::move(body);
  }
  // Without a lister there are no records, so only slot 0 remains and the result is 1.
  const std::vector<UsbDeviceRecord> records = access_.lister ? access_.lister() : std::vector<UsbDeviceRecord>{};
  int next = 1;
  for (const UsbDeviceRecord& r : records) {
    L.Printf(1, "DeviceInfo No.%d ----------------------- ", r.recordNumber);
    L.Printf(1, "  Device name   : %s", r.interfacePath.c_str());
    L.Printf(1, "  Hardware ID   : %s", r.hardwareId.c_str());
    L.Printf(1, "  Root info     : %s", r.grandparentInstance.c_str());
    L.Printf(1, "  Provider name : %s", r.provider.c_str());
    L.Printf(1, "  USB Version   : %s", r.parentService.c_str());
    L.Printf(1, "  DLL Version   : %s", r.driverVersion.c_str());
    L.Printf(1, "  Class GUID    : %s", r.classGuid.c_str());
    const int type = ControllerTypeOfHardwareId(r.hardwareId);
    // A rejected record does not advance next, so used slots stay contiguous: if the first record
    // is rejected and the second accepted, the second gets slot 1 and device index 0.
    if (type == kControllerNone || next >= kMaxSlots) {
      L.Printf(1, "                : ---> NG");
      continue;
    }
    if (!slots_[next]) {
      auto body = std::make_unique<CJMicDevice>(request_, events_, access_.transports, access_.clock);
      std::lock_guard<std::mutex> lock(mutex_);
      slots_[next] = std::move(body);
    }
    // A body already in the slot is reused; SetDevice disconnects it only if its transport does
    // not take the new identity.
    slots_[next]->SetDevice(next - 1, r.recordNumber, r.interfacePath.c_str(), type);
    L.Printf(1, "                : ---> OK");
    ++next;
  }
  for (int s = next; s < kMaxSlots; ++s) {
    std::unique_ptr<CJMicDevice> gone;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      gone = std::move(slots_[s]);
    }
    if (gone) gone->Disconnect();  // destroyed here, outside the table's lock
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Set last, so until here Slot checks against the previous count and may return null for a slot
  // just emptied.
  count_ = next;
  return next;
}

int DeviceTable::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

CJMicDevice* DeviceTable::Slot(int slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slot < 0 || slot >= count_ || slot >= kMaxSlots) return nullptr;
  // The table keeps ownership: a later enumeration can destroy the body behind this pointer.
  return slots_[slot].get();
}

void DeviceTable::DisconnectAll() {
  for (int s = 0; s < kMaxSlots; ++s) {
    CJMicDevice* b;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      b = slots_[s].get();
    }
    // Called unlocked because Disconnect joins the body's threads; the body stays in its slot.
    if (b) b->Disconnect();
  }
}

}  // namespace ka7::server
