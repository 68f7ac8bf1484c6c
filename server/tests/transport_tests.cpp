// The transports: body types by hardware id, the USB transport's requests through
// a fake of the libusb seam, the body listing and the device table, and the
// simulator binding against the stand-in libraries.
#include "DeviceTable.h"
#include "JMicDriverSIM.h"
#include "JMicDriverUSB.h"
#include "LastError.h"
#include "MainObject.h"
#include "ModulePath.h"
#include "ScriptedTransport.h"
#include "ServerTestSupport.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <elf.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ka7;
using namespace ka7::server;
using ka7::testing::LinkTest;

// Matching ignores case and needs both vendor and product: the right vendor with PID_7835 gives
// -1, and so does PID_7836 under another vendor. The REV part may be absent.
TEST(ServerUsb, HardwareIdsGiveControllerTypes) {
  struct Case {
    const char* id;
    int type;
  } cases[] = {
      {"USB\\VID_9E5D&PID_7836&REV_0100", 11},
      {"usb\\vid_9e5d&pid_7836", 11},
      {"USB\\VID_9E5D&PID_7837&REV_0001", 13},
      {"usb\\Vid_9e5d&Pid_7837", 13},
      {"USB\\VID_9E5D&PID_7835", -1},
      {"USB\\VID_046D&PID_7836", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ControllerTypeOfHardwareId(c.id), c.type) << c.id;
  // Only the first 255 characters count.
  EXPECT_EQ(ControllerTypeOfHardwareId(std::string(250, 'x') + "VID_9E5D&PID_7836"), -1);
  // The id text is 17 characters long, so 238 + 17 = 255 just fits. With 250 characters in front,
  // the cut falls after "VID_9" and nothing matches.
  EXPECT_EQ(ControllerTypeOfHardwareId(std::string(238, 'x') + "VID_9E5D&PID_7836"), 11);
}

// The four bytes are read with the highest first: 00 03 0A 15 becomes 0x30A15. The text is
// upper-case hex padded to six digits, so 1 gives "000001", while a value needing seven digits
// keeps them all, as in "1020304".
TEST(ServerUsb, DriverVersionBytesToText) {
  struct Case {
    uint8_t bytes[4];
    int value;
    const char* text;
  } cases[] = {
      {{0x00, 0x03, 0x0A, 0x15}, 0x30A15, "030A15"},
      {{0x00, 0x00, 0x00, 0x01}, 1, "000001"},
      {{0x01, 0x02, 0x03, 0x04}, 0x01020304, "1020304"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DriverVersionOfBytes(c.bytes), c.value);
    EXPECT_EQ(DriverVersionText(c.value), c.text);
  }
}

// Several libusb errors may share one code (PIPE and OTHER both give 31). Just 21 and 1117 in this
// table count as the device being gone, which the transport later reports as -90 instead of an
// ordinary failure.
TEST(ServerUsb, LibusbErrorsBecomeWin32Codes) {
  struct Case {
    int libusb;
    uint32_t win32;
    bool gone;
  } cases[] = {
      {LIBUSB_ERROR_NO_DEVICE, 21, true},  {LIBUSB_ERROR_IO, 1117, true},   {LIBUSB_ERROR_TIMEOUT, 121, false},
      {LIBUSB_ERROR_PIPE, 31, false},      {LIBUSB_ERROR_ACCESS, 5, false}, {LIBUSB_ERROR_INVALID_PARAM, 87, false},
      {LIBUSB_ERROR_OVERFLOW, 234, false}, {LIBUSB_ERROR_OTHER, 31, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Win32ErrorOfLibusb(c.libusb), c.win32) << c.libusb;
    EXPECT_EQ(IsDeviceGoneError(c.win32), c.gone) << c.libusb;
  }
}

namespace {

// The libusb seam, scripted: devices to list, answers per request, and a record of
// every control transfer.
class FakeUsb : public IUsbBackend {
 public:
  // One recorded call. The bytes in out are filled for host-to-device transfers alone; a read
  // leaves it empty.
  struct Transfer {
    void* handle;
    uint8_t type, request;
    uint16_t length;
    std::vector<uint8_t> out;
    unsigned timeoutMs = 0;
  };
  std::vector<UsbDeviceInfo> devices;
  // Open locations in call order, failed attempts included. The size of this list after an open
  // also becomes the handle value, so the first handle is 1 and the second is 2.
  std::vector<std::string> opened;
  std::vector<void*> closed;
  // Any value other than 0 makes Open fail with that value and leaves the caller's handle unset.
  int openResult = 0;
  // Guards transfers and answers, because a status read may run on its own thread while the test
  // goes on. Tests read transfers without it, so they must do so when no reader thread is running.
  std::mutex m;
  std::vector<Transfer> transfers;
  // Per request (type, request): results to return in order; a result >= 0 copies `data`.
  std::map<std::pair<uint8_t, uint8_t>, std::deque<std::pair<int, std::vector<uint8_t>>>> answers;
  // Counts status reads as they arrive. It is atomic so a test can watch it without the lock while
  // a reader thread is polling.
  std::atomic<int> statusPolls{0};

  int ListDevices(std::vector<UsbDeviceInfo>* out) override {
    *out = devices;
    return 0;
  }
  int Open(const std::string& location, Handle* handle) override {
    opened.push_back(location);
    if (openResult != 0) return openResult;
    *handle = reinterpret_cast<Handle>(static_cast<uintptr_t>(opened.size()));
    return 0;
  }
  void Close(Handle handle) override { closed.push_back(handle); }
  // Records the call first and then picks the result, so failed and unscripted transfers show up
  // in transfers too. The two unnamed parameters are neither checked nor recorded.
  int ControlTransfer(Handle handle, uint8_t type, uint8_t request, uint16_t, uint16_t, uint8_t* data, uint16_t length,
                      unsigned timeoutMs) override {
    std::lock_guard<std::mutex> l(m);
    Transfer t{handle, type, request, length, {}, timeoutMs};
    // The top bit of the request type gives the direction: set means device to host, so the buffer
    // holds nothing to record yet.
    if (!(type & 0x80)) t.out.assign(data, data + length);
    transfers.push_back(t);
    if (request == usbreq::kStatus && (type & 0x80)) ++statusPolls;
    auto& q = answers[{type, request}];
    // Without a scripted answer a read times out and a write succeeds in full. Tests therefore
    // script just the answers they care about, and an idle status read keeps timing out as it
    // would on a quiet device.
    if (q.empty()) return (type & 0x80) ? static_cast<int>(LIBUSB_ERROR_TIMEOUT) : static_cast<int>(length);
    // The answer is copied out before the pop, since removing the queue's front would destroy the
    // bytes it refers to.
    auto [r, bytes] = q.front();
    q.pop_front();
    // The copy is limited by both the scripted bytes and the caller's length. A result of 0 or an
    // error leaves the buffer untouched, and the result is returned as scripted even when fewer
    // bytes were given.
    if (r > 0) std::memcpy(data, bytes.data(), std::min<size_t>(bytes.size(), length));
    return r;
  }
  std::string Version() override { return "1.0.26.1655"; }

  // Answers queue up separately for each pair of type and request, first in, first out, so the
  // order between different requests does not matter.
  void Answer(uint8_t type, uint8_t request, int result, std::vector<uint8_t> bytes = {}) {
    std::lock_guard<std::mutex> l(m);
    answers[{type, request}].push_back({result, std::move(bytes)});
  }
};

// Returns a transport bound to "usb-3-1.4" and connected. Both answers must be queued before
// Connect, which asks for them; it uses them up, so a test starts with empty queues and two
// transfers already recorded.
std::unique_ptr<CJMicDriverUSB> ConnectedUsb(const std::shared_ptr<FakeUsb>& usb) {
  auto t = std::make_unique<CJMicDriverUSB>(usb);
  EXPECT_EQ(t->SetDevice(0, 2, "usb-3-1.4", 11), 1);
  // Bytes 2-3 and 4-5 hold the vendor and product ids with the low byte first: 5D 9E is 0x9E5D and
  // 36 78 is 0x7836.
  usb->Answer(usbreq::kTypeIn, usbreq::kGetPnp, 8, {1, 0, 0x5D, 0x9E, 0x36, 0x78, 0x58, 0x58});
  usb->Answer(usbreq::kTypeIn, usbreq::kGetVersion, 4, {0x00, 0x03, 0x0A, 0x15});
  EXPECT_EQ(t->Connect(), 0);
  return t;
}

}  // namespace

TEST(ServerUsb, ConnectOpensTheDeviceTwiceAndAsksForPnpDataAndVersion) {
  auto usb = std::make_shared<FakeUsb>();
  auto t = ConnectedUsb(usb);
  // The "usb-" prefix belongs to the interface path and is taken off before the backend sees the
  // location. The two opens give one handle for commands and one for status reads.
  EXPECT_EQ(usb->opened, (std::vector<std::string>{"3-1.4", "3-1.4"}));
  EXPECT_EQ(t->IsOpen(), 1);
  ASSERT_EQ(usb->transfers.size(), 2u);
  EXPECT_EQ(usb->transfers[0].type, 0xC0);
  EXPECT_EQ(usb->transfers[0].request, 0x02);
  EXPECT_EQ(usb->transfers[0].length, 8);
  EXPECT_EQ(usb->transfers[1].request, 0x05);
  EXPECT_EQ(usb->transfers[1].length, 4);
  uint8_t pnp[10];
  // Filled with a value other than zero, so that the clearing of the bytes past the eight received
  // can be seen.
  std::memset(pnp, 0xEE, sizeof pnp);
  usb->Answer(usbreq::kTypeIn, usbreq::kGetPnp, 8, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(t->ReceivePNPDataFromDevice(pnp, 10), 0);
  EXPECT_EQ(pnp[7], 8);
  EXPECT_EQ(pnp[8], 0);  // the rest of the caller's length is cleared
  usb->Answer(usbreq::kTypeIn, usbreq::kGetVersion, 4, {0x00, 0x03, 0x0A, 0x15});
  EXPECT_EQ(t->GetDeviceDriverVersion(), 0x30A15);
  usb->Answer(usbreq::kTypeIn, usbreq::kGetPnp, LIBUSB_ERROR_IO);
  // A null buffer with length 0 is allowed, and a failed transfer is still reported.
  EXPECT_EQ(t->ReceivePNPDataFromDevice(nullptr, 0), -99);
  char name[64];
  EXPECT_EQ(t->GetDeviceName(name, sizeof name), 0);
  EXPECT_STREQ(name, "usb-3-1.4");
  // Binding: unchanged ignoring case, changed by any number.
  EXPECT_EQ(t->SetDevice(0, 2, "USB-3-1.4", 11), 0);
  EXPECT_EQ(t->SetDevice(0, 2, "usb-3-1.4", 13), 1);
  EXPECT_EQ(t->Disconnect(), 0);
  // Both handles have to be closed, not just the command handle.
  EXPECT_EQ(usb->closed.size(), 2u);
  EXPECT_EQ(t->IsOpen(), 0);
}

// Sends and receives share the first handle. The results fall into groups: -90 when the device is
// gone, -13 for other transfer failures and -11 when nothing is open; the finer reason is left in
// the last error.
TEST(ServerUsb, RequestsMapToVendorTransfersAndErrorsToResults) {
  auto usb = std::make_shared<FakeUsb>();
  auto t = ConnectedUsb(usb);
  uint8_t packet[64];
  for (int i = 0; i < 64; ++i) packet[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(t->SendToDeviceEx(packet), 0);
  const auto send = usb->transfers.back();
  EXPECT_EQ(send.type, 0x40);
  EXPECT_EQ(send.request, 0x00);
  ASSERT_EQ(send.out.size(), 62u);  // bytes 0-61 only
  EXPECT_EQ(send.out[61], 61);
  EXPECT_EQ(send.handle, reinterpret_cast<void*>(1));  // the command handle

  std::vector<uint8_t> answer(64, 0x5A);
  usb->Answer(usbreq::kTypeIn, usbreq::kReceive, 64, answer);
  uint8_t reply[64] = {};
  ASSERT_EQ(t->ReceiveFromDeviceEx(reply), 0);
  EXPECT_EQ(usb->transfers.back().type, 0xC0);
  EXPECT_EQ(usb->transfers.back().request, 0x00);
  EXPECT_EQ(usb->transfers.back().length, 64);
  EXPECT_EQ(reply[63], 0x5A);

  // The libusb field is what the fake returns: a negative error, or a byte count. A count below
  // the full length is a failure too: 10 of 62 sent, or 12 of 64 received, gives -13 with last
  // error 24.
  struct Case {
    bool send;
    int libusb;
    int result;
    uint32_t lastError;
  } cases[] = {
      {true, LIBUSB_ERROR_NO_DEVICE, -90, 21}, {true, LIBUSB_ERROR_IO, -90, 1117},
      {true, LIBUSB_ERROR_TIMEOUT, -13, 121},  {true, 10, -13, 24},  // a short transfer
      {false, LIBUSB_ERROR_PIPE, -13, 31},     {false, LIBUSB_ERROR_NO_DEVICE, -90, 21},
      {false, 12, -13, 24},
  };
  for (const auto& c : cases) {
    usb->Answer(c.send ? usbreq::kTypeOut : usbreq::kTypeIn, c.send ? usbreq::kSend : usbreq::kReceive, c.libusb,
                std::vector<uint8_t>(64, 1));
    // Cleared before each call so that a code left by the previous case cannot pass for this one.
    platform::SetLastError(0);
    EXPECT_EQ(c.send ? t->SendToDeviceEx(packet) : t->ReceiveFromDeviceEx(reply), c.result) << c.libusb;
    EXPECT_EQ(platform::GetLastError(), c.lastError) << c.libusb;
  }
  // Closed handles: -11 without touching the device.
  t->Disconnect();
  // An unchanged count after the four calls proves that they were refused before reaching the
  // backend.
  const size_t before = usb->transfers.size();
  EXPECT_EQ(t->SendToDeviceEx(packet), -11);
  EXPECT_EQ(t->ReceiveFromDeviceEx(reply), -11);
  EXPECT_EQ(t->StatusFromDevice(reply), -11);
  EXPECT_EQ(t->ReceivePNPDataFromDevice(nullptr, 0), -11);
  EXPECT_EQ(usb->transfers.size(), before);
  // A transport not bound to a body refuses as well.
  CJMicDriverUSB unbound(usb);
  EXPECT_EQ(unbound.Connect(), -11);
  EXPECT_EQ(unbound.Disconnect(), -11);
}

// A reply read with a time-out of its own waits no longer than that, and never
// without limit (libusb takes 0 for none); a plain read keeps the command time-out.
TEST(ServerUsb, AReadWithinATimeOutPassesItOnBounded) {
  auto usb = std::make_shared<FakeUsb>();
  auto t = ConnectedUsb(usb);
  // The asked time is held between 1 and the command time-out: 250 passes unchanged, 0 and -5 are
  // raised to 1, and 100000 is cut to kCommandTimeoutMs.
  const struct {
    int asked;
    unsigned passed;
  } cases[] = {{250, 250}, {0, 1}, {-5, 1}, {100000, usbreq::kCommandTimeoutMs}};
  uint8_t reply[64];
  for (const auto& c : cases) {
    // No answer is queued, so these reads time out at once in the fake. The result is ignored
    // because only the recorded time-out matters here.
    t->ReceiveFromDeviceWithin(reply, c.asked);
    EXPECT_EQ(usb->transfers.back().request, usbreq::kReceive) << c.asked;
    EXPECT_EQ(usb->transfers.back().timeoutMs, c.passed) << c.asked;
  }
  t->ReceiveFromDeviceEx(reply);
  EXPECT_EQ(usb->transfers.back().timeoutMs, usbreq::kCommandTimeoutMs);
}

// A status read is made of short slices: a libusb time-out just starts the next slice, while a
// page, another error or a disconnect ends the read.
TEST(ServerUsb, StatusReadsWaitForAPageAndEndOnDisconnect) {
  auto usb = std::make_shared<FakeUsb>();
  auto t = ConnectedUsb(usb);
  uint8_t page[64];
  // Two empty slices, then a page on the status handle.
  usb->Answer(usbreq::kTypeIn, usbreq::kStatus, LIBUSB_ERROR_TIMEOUT);
  usb->Answer(usbreq::kTypeIn, usbreq::kStatus, LIBUSB_ERROR_TIMEOUT);
  std::vector<uint8_t> p(64, 0);
  p[0] = 0x40;
  p[1] = 0x20;
  usb->Answer(usbreq::kTypeIn, usbreq::kStatus, 64, p);
  // One call uses up all three queued answers: the two time-outs are swallowed and the page ends
  // the wait.
  ASSERT_EQ(t->StatusFromDevice(page), 0);
  EXPECT_EQ(page[1], 0x20);
  EXPECT_EQ(usb->transfers.back().handle, reinterpret_cast<void*>(2));  // the status handle
  EXPECT_EQ(usb->transfers.back().request, 0x01);

  // Errors other than a time-out end the read at once, each with its own result. An empty transfer
  // counts as a failure (-14), and ACCESS gives -15, the same result as a read ended by Disconnect
  // below.
  struct Case {
    int libusb;
    int result;
  } cases[] = {{0, -14}, {LIBUSB_ERROR_NO_DEVICE, -90}, {LIBUSB_ERROR_ACCESS, -15}, {LIBUSB_ERROR_PIPE, -12}};
  for (const auto& c : cases) {
    usb->Answer(usbreq::kTypeIn, usbreq::kStatus, c.libusb);
    EXPECT_EQ(t->StatusFromDevice(page), c.result) << c.libusb;
  }
  // A read with nothing to come ends when the transport is closed.
  int result = 0;
  const int polls = usb->statusPolls;
  // The reader alone writes result until join, and the test reads it only afterwards, so a plain
  // int is enough.
  std::thread reader([&] { result = t->StatusFromDevice(page); });
  // Waits up to 10 seconds (2000 times 5 ms) for two more polls. This makes sure the reader is
  // inside its loop before Disconnect; otherwise the read might find the handles already closed
  // and return -11 instead of -15.
  for (int i = 0; i < 2000 && usb->statusPolls < polls + 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(usb->statusPolls, polls + 2);
  // This must come before join: with no page queued, the read would go on polling and join would
  // never return.
  t->Disconnect();
  reader.join();
  EXPECT_EQ(result, -15);
}

// The backend's own error is not passed on as the result: a refused open gives -99, and the
// transport stays closed.
TEST(ServerUsb, ConnectFailsWhenTheDeviceCannotBeOpened) {
  auto usb = std::make_shared<FakeUsb>();
  usb->openResult = LIBUSB_ERROR_ACCESS;
  CJMicDriverUSB t(usb);
  t.SetDevice(0, 0, "usb-1-2", 11);
  EXPECT_EQ(t.Connect(), -99);
  EXPECT_EQ(t.IsOpen(), 0);
}

// The listing filters by vendor alone, so product 0x7835 stays in although it has no controller
// type; the device table drops it later.
TEST(ServerUsb, OnlyTheBodyVendorsDevicesAreListed) {
  FakeUsb usb;
  usb.devices = {
      {0, 1, "1-1", 0x046D, 0xC077, 0x0100, 0x0200},
      {1, 1, "1-2", 0x9E5D, 0x7836, 0x0100, 0x0200},
      {2, 2, "2-1.3", 0x9E5D, 0x7835, 0x0001, 0x0110},
      {3, 2, "2-1.4", 0x9E5D, 0x7837, 0x0002, 0x0200},
  };
  const auto records = ListBodyInterfaces(&usb);
  ASSERT_EQ(records.size(), 3u);
  // memberIndex keeps the place in the full listing, while recordNumber counts the kept records
  // from 0. The device at "1-2" is second in the listing but first among the records.
  EXPECT_EQ(records[0].memberIndex, 1);
  EXPECT_EQ(records[0].recordNumber, 0);
  EXPECT_EQ(records[0].interfacePath, "usb-1-2");
  // The id is built from vendor, product and revision as four upper-case hex digits each, so
  // revision 0x0001 becomes REV_0001.
  EXPECT_EQ(records[0].hardwareId, "USB\\VID_9E5D&PID_7836&REV_0100");
  EXPECT_EQ(records[1].hardwareId, "USB\\VID_9E5D&PID_7835&REV_0001");
  EXPECT_EQ(records[2].recordNumber, 2);
  EXPECT_EQ(records[2].classGuid, kBodyInterfaceClassGuid);
  EXPECT_EQ(ControllerTypeOfHardwareId(records[2].hardwareId), 13);
}

namespace {

class ServerDeviceTable : public LinkTest {};

// Sets the three fields the device table tests depend on and leaves the others at their defaults.
UsbDeviceRecord Record(int r, const std::string& path, const std::string& id) {
  UsbDeviceRecord rec;
  rec.recordNumber = r;
  rec.interfacePath = path;
  rec.hardwareId = id;
  return rec;
}

}  // namespace

TEST_F(ServerDeviceTable, SlotZeroIsTheSimulatedBodyAndUsbBodiesFollow) {
  auto sim = std::make_shared<ka7::testing::BodyScript>();
  auto clock = std::make_shared<ka7::testing::FakeClock>();
  // Shared with the scripted lister: assigning to *records changes what the next enumeration
  // finds, like plugging or unplugging a body.
  auto records = std::make_shared<std::vector<UsbDeviceRecord>>();
  // One script for each USB slot. A script stays with its slot when another body moves in, which
  // is why the Disconnect count is read from usb[0] below.
  std::vector<std::shared_ptr<ka7::testing::BodyScript>> usb = {std::make_shared<ka7::testing::BodyScript>(),
                                                            std::make_shared<ka7::testing::BodyScript>()};
  CSDKMainObject main(ka7::testing::ScriptedAccess(sim, clock, usb, records));
  ASSERT_TRUE(main.OpenLink());
  DeviceTable& table = main.devices();
  EXPECT_EQ(table.Count(), 1);  // nothing attached: the simulated body alone
  CJMicDevice* simBody = table.Slot(0);
  ASSERT_NE(simBody, nullptr);
  EXPECT_EQ(simBody->DeviceIndex(), -1);

  *records = {Record(0, "usb-1-2", "USB\\VID_9E5D&PID_7836&REV_0100"),
              Record(1, "usb-1-3", "USB\\VID_9E5D&PID_7835&REV_0100"),  // not a body
              Record(2, "usb-1-4", "usb\\vid_9e5d&pid_7837")};
  // The count includes the simulated body: slot 0 plus two recognised bodies gives 3. The
  // unrecognised record takes no slot.
  EXPECT_EQ(table.EnumerateUsbBodies(), 3);
  EXPECT_EQ(table.Slot(0), simBody);  // created once
  ASSERT_NE(table.Slot(1), nullptr);
  EXPECT_EQ(table.Slot(1)->DeviceIndex(), 0);
  EXPECT_EQ(table.Slot(1)->ControllerType(), 11);
  EXPECT_EQ(table.Slot(1)->transport()->GetInterfaceIndex(), 0);
  EXPECT_EQ(table.Slot(2)->DeviceIndex(), 1);
  EXPECT_EQ(table.Slot(2)->ControllerType(), 13);
  // DeviceIndex counts accepted bodies, whereas the interface index is the record number in the
  // listing. For the second body they differ, 1 against 2, because record 1 was skipped.
  EXPECT_EQ(table.Slot(2)->transport()->GetInterfaceIndex(), 2);
  EXPECT_EQ(table.Slot(3), nullptr);
  EXPECT_EQ(table.Slot(-1), nullptr);

  // The same listing keeps the objects and their connections.
  {
    // Connect is called with the command lock held; the block releases it before the next
    // enumeration.
    std::lock_guard<std::recursive_timed_mutex> lock(main.GetCommandLock());
    ASSERT_EQ(table.Slot(1)->Connect(), 0);
  }
  CJMicDevice* first = table.Slot(1);
  EXPECT_EQ(table.EnumerateUsbBodies(), 3);
  EXPECT_EQ(table.Slot(1), first);
  EXPECT_TRUE(first->IsConnected());
  EXPECT_EQ(usb[0]->Count("Disconnect"), 0);

  // The first body unplugged: the second moves up and is rebound, the last slot goes.
  *records = {Record(0, "usb-1-4", "USB\\VID_9E5D&PID_7837")};
  EXPECT_EQ(table.EnumerateUsbBodies(), 2);
  // Slot 1 keeps its object but now stands for another body, so its old connection must be closed
  // first, and closed once.
  EXPECT_EQ(usb[0]->Count("Disconnect"), 1);
  EXPECT_EQ(table.Slot(1)->ControllerType(), 13);
  EXPECT_EQ(table.Slot(2), nullptr);
  *records = {};
  EXPECT_EQ(table.EnumerateUsbBodies(), 1);
}

// ---------------------------------------------------------------------------------------------
// The simulator binding against the stand-in libraries.

namespace {

std::string BinDir() { return platform::ModuleFolderOf(reinterpret_cast<const void*>(&BinDir)); }

using StateFn = void (*)(int*, int*, uintptr_t*, int*, int*, int*);

// RTLD_NOLOAD finds a library only if it is already loaded. The state read is thus that of the
// very copy the transport is using, and the result is null if nothing has loaded it.
StateFn StubState(const std::string& file) {
  void* lib = ::dlopen((BinDir() + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
  return lib ? reinterpret_cast<StateFn>(::dlsym(lib, "Ka7StubState")) : nullptr;
}

}  // namespace

// The steps depend on each other: SetDevice loads the library, Connect must precede the transfers,
// and the stub's state is read after the calls that set it.
TEST(ServerSimulatorBinding, BindsTheExportsAndMapsTheirResults) {
  CJMicDriverSIM t(SimulatorLibraryPath(BinDir(), "libKa7SimulatorStub.so"));
  char name[64] = "x";
  EXPECT_EQ(t.GetDeviceName(name, sizeof name), -99);  // not loaded yet
  EXPECT_EQ(t.SetDevice(-1, -1, nullptr, -1), 1);
  EXPECT_EQ(t.GetControllerType(), 11);  // from the library, not the argument
  EXPECT_EQ(t.GetDeviceIndex(), -1);
  // The type now held is 11, so binding again with 11 changes nothing and returns 0.
  EXPECT_EQ(t.SetDevice(-1, -1, nullptr, 11), 0);
  EXPECT_EQ(t.GetDeviceName(name, sizeof name), 0);
  EXPECT_STREQ(name, "Ka7 Loopback");
  EXPECT_EQ(t.GetDeviceDriverVersion(), 300901);
  EXPECT_EQ(t.IsOpen(), 0);
  EXPECT_EQ(t.Connect(), 0);
  EXPECT_EQ(t.IsOpen(), 1);
  uint8_t pnp[8] = {};
  EXPECT_EQ(t.ReceivePNPDataFromDevice(pnp, 8), 0);
  EXPECT_EQ(pnp[2], 0x5D);
  EXPECT_EQ(t.ReceivePNPDataFromDevice(nullptr, 0), 0);

  uint8_t packet[64] = {1, 0, 0x02, 0x00, 0, 0, 0, 0, 0, 2};
  // A mark in byte 61, the last one the USB transport sends. Finding 7 at the same place in the
  // reply shows that the packet reached the library whole.
  packet[61] = 7;
  ASSERT_EQ(t.SendToDeviceEx(packet), 0);
  uint8_t reply[64] = {};
  ASSERT_EQ(t.ReceiveFromDeviceEx(reply), 0);
  EXPECT_EQ(reply[1], 0xA0);
  EXPECT_EQ(reply[61], 7);
  uint8_t page[64];
  ASSERT_EQ(t.StatusFromDevice(page), 0);
  EXPECT_EQ(page[1], 0x20);
  EXPECT_EQ(t.SetIOSignalInfo(3, 9), 0);
  EXPECT_EQ(ShowSimulatorGui(0, 1), 0);
  auto state = StubState("libKa7SimulatorStub.so");
  ASSERT_NE(state, nullptr);
  // Starts at -1 so that the 1 expected below can only have been written by the library.
  int io1 = 0, io2 = 0, show = -1;
  state(nullptr, nullptr, nullptr, &show, &io1, &io2);
  EXPECT_EQ(io1, 3);
  EXPECT_EQ(io2, 9);
  EXPECT_EQ(show, 1);

  // Failures pass through with the library's last error.
  EXPECT_EQ(t.Disconnect(), 0);
  EXPECT_EQ(t.IsOpen(), 0);
  platform::SetLastError(0);
  // A closed simulator gives the library's own failure as -1, where the USB transport refuses with
  // -11 before any transfer.
  EXPECT_EQ(t.SendToDeviceEx(packet), -1);
  EXPECT_EQ(platform::GetLastError(), 23u);
  EXPECT_EQ(t.StatusFromDevice(page), -1);  // any non-zero status result is -1
  // The same call with a null buffer returned 0 while connected, so the failure comes from the
  // closed state and not from the null.
  EXPECT_EQ(t.ReceivePNPDataFromDevice(nullptr, 0), -99);
}

// Loading and binding report failure as 0 and the type stays -1, while the calls that need an
// export return -99. Nothing crashes on a function that was never bound.
TEST(ServerSimulatorBinding, AMissingLibraryFailsEverySlotThatNeedsIt) {
  CJMicDriverSIM t(SimulatorLibraryPath(BinDir(), "libKa7SimulatorMissing.so"));
  EXPECT_EQ(t.LoadSimulator(), 0);
  EXPECT_EQ(t.SetDevice(-1, -1, nullptr, -1), 0);
  EXPECT_EQ(t.GetControllerType(), -1);
  char name[64];
  EXPECT_EQ(t.GetDeviceName(name, sizeof name), -99);
  EXPECT_EQ(t.Connect(), -99);
  EXPECT_EQ(t.Disconnect(), -99);
  EXPECT_EQ(t.GetDeviceDriverVersion(), -99);
  // A relative path is never loaded.
  CJMicDriverSIM relative("libKa7SimulatorStub.so");
  // The same file loads through its full path in the test above.
  EXPECT_EQ(relative.LoadSimulator(), 0);
}

// Exports are bound one by one: the library still counts as loaded, and only the call whose export
// is absent returns -99.
TEST(ServerSimulatorBinding, AMissingExportFailsOnlyItsSlot) {
  CJMicDriverSIM t(SimulatorLibraryPath(BinDir(), "libKa7SimulatorStubNoIo.so"));
  EXPECT_EQ(t.LoadSimulator(), 1);
  EXPECT_EQ(t.SetDevice(-1, -1, nullptr, -1), 1);
  EXPECT_EQ(t.SetIOSignalInfo(1, 2), -99);
  EXPECT_EQ(t.Connect(), 0);
  EXPECT_EQ(t.Disconnect(), 0);
}

// Slot 0 exists whether or not its library can be loaded; the failure appears only when the body
// is used.
TEST_F(ServerDeviceTable, WithoutTheSimulatorLibrarySlotZeroStillCounts) {
  BodyAccess access = SystemBodyAccess(BinDir(), "libKa7SimulatorMissing.so");
  access.lister = {};  // never list the machine's USB devices in a test
  CSDKMainObject main(std::move(access));
  ASSERT_TRUE(main.OpenLink());
  EXPECT_GE(main.devices().Count(), 1);
  CJMicDevice* body = main.devices().Slot(0);
  ASSERT_NE(body, nullptr);
  char name[64];
  EXPECT_EQ(body->transport()->GetDeviceName(name, sizeof name), -99);
  std::lock_guard<std::recursive_timed_mutex> lock(main.GetCommandLock());
  EXPECT_EQ(body->Connect(), -99);
}

// The installed udev rule hands every body product this server drives to the user
// at the seat, and nothing of another vendor.
TEST(ServerUsb, UdevRuleGivesTheSeatEveryBodyProduct) {
  std::FILE* f = std::fopen(KA7_UDEV_RULE_FILE, "r");
  ASSERT_NE(f, nullptr);
  std::vector<std::string> rules;
  // A rule has to fit in 511 characters, because fgets would hand over a longer line in pieces and
  // each piece would be judged alone.
  char line[512];
  while (std::fgets(line, sizeof line, f))
    if (line[0] != '#' && std::strstr(line, "TAG+=\"uaccess\"")) rules.push_back(line);
  std::fclose(f);
  char vendor[32];
  // The ids are written as four lower-case hex digits, the form in which the system shows them,
  // and are compared as plain text. A rule with upper-case digits would not be found.
  std::snprintf(vendor, sizeof vendor, "ATTR{idVendor}==\"%04x\"", kBodyVendorId);
  for (uint16_t product : {kProductKa7E, kProductKa7A}) {
    char want[40];
    std::snprintf(want, sizeof want, "ATTR{idProduct}==\"%04x\"", product);
    // Vendor, product and subsystem must all stand in the same rule; matches spread over several
    // lines do not count.
    const bool found = std::any_of(rules.begin(), rules.end(), [&](const std::string& r) {
      return r.find(vendor) != std::string::npos && r.find(want) != std::string::npos &&
             r.find("SUBSYSTEM==\"usb\"") != std::string::npos;
    });
    EXPECT_TRUE(found) << want;
  }
  // The check in the other direction: a rule that grants access without naming the body vendor
  // fails, even if all products were found.
  for (const std::string& r : rules) EXPECT_NE(r.find(vendor), std::string::npos) << r;
}

namespace {

// The DT_RUNPATH and DT_RPATH texts of an ELF file, read from its dynamic section.
std::vector<std::string> SearchPaths(const std::string& path) {
  std::vector<std::string> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {"<unreadable>"};
  std::vector<char> data;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  std::fclose(f);
  if (data.size() < sizeof(Elf64_Ehdr)) return {"<short>"};
  Elf64_Ehdr eh;
  std::memcpy(&eh, data.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return {"<not elf64>"};
  // Reads section header i by copying it, as the bytes may not be aligned for the struct. A header
  // outside the file comes back zeroed, and its type 0 is not SHT_DYNAMIC, so the loop skips it.
  auto header = [&](int i) {
    Elf64_Shdr sh{};
    const size_t at = eh.e_shoff + static_cast<size_t>(i) * eh.e_shentsize;
    if (at + sizeof sh <= data.size()) std::memcpy(&sh, data.data() + at, sizeof sh);
    return sh;
  };
  for (int i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr sh = header(i);
    if (sh.sh_type != SHT_DYNAMIC) continue;
    // The sh_link of a dynamic section is the index of the string table that its entries refer to.
    const Elf64_Shdr strings = header(static_cast<int>(sh.sh_link));
    // Stops at the end of the section or of the file, whichever comes first, so a wrong section
    // size cannot lead past the data.
    for (size_t at = sh.sh_offset; at + sizeof(Elf64_Dyn) <= sh.sh_offset + sh.sh_size && at + sizeof(Elf64_Dyn) <= data.size();
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      std::memcpy(&d, data.data() + at, sizeof d);
      if (d.d_tag != DT_RUNPATH && d.d_tag != DT_RPATH) continue;
      // The entry holds an offset within the string table, not within the file: a table at 0x400
      // and a value of 0x1C give position 0x41C.
      const size_t s = strings.sh_offset + d.d_un.d_val;
      out.push_back(s < data.size() ? std::string(data.data() + s) : "<bad offset>");
    }
  }
  return out;
}

}  // namespace

// An empty search-path entry means the current folder to the loader: the programs
// carry none, or only their own folder.
TEST(ServerBuild, DeliverablesCarryNoEmptySearchPathEntries) {
  for (const char* file : {"OrvelKa7S", "libKa7_Mic_Driver.so", "libKa7Simulator.so", "libKa7SimulatorWindow.so"}) {
    const std::string path = platform::ModuleFolderOf(reinterpret_cast<const void*>(&SearchPaths)) + "/" + file;
    for (const std::string& runpath : SearchPaths(path)) {
      size_t from = 0;
      for (;;) {
        const size_t colon = runpath.find(':', from);
        // Splits at each colon and keeps empty pieces: "$ORIGIN:" gives "$ORIGIN" and then "", and
        // the second fails. An empty search path gives one empty entry and fails as well.
        const std::string entry = runpath.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        EXPECT_EQ(entry, "$ORIGIN") << file << ": '" << runpath << "'";
        // Tested after the comparison, so the piece behind the last colon is checked too.
        if (colon == std::string::npos) break;
        from = colon + 1;
      }
    }
  }
}
