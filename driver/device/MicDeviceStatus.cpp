// Status of the open body: the snapshot of its shared area, the server-event
// handler, decoding pages into MIC_DATA, the enabled masks, and the accessory
// state derived from page 1.
#include "DataMaskNames.h"
#include "DevicePacket.h"
#include "LibraryAttach.h"
#include "Logger.h"
#include "MicDevice.h"
#include "Profile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace ka7::driver {

using link::GetBE16;
using link::GetBE32;

namespace {

// Each byte gives two uppercase digits, and a comma goes in front of byte 8, 16 and so on: a page
// that starts 0A FF reads "0AFF..." and its first comma follows sixteen digits.
std::string PageHex(const uint8_t* page) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < kStatusPageSize; ++i) {
    if (i != 0 && i % 8 == 0) s += ',';
    s += kHex[page[i] >> 4];
    s += kHex[page[i] & 15];
  }
  return s;
}

// Equipment items whose records tell whether a unit without status is mounted.
enum : int {
  // These numbers are keys for the equipment table: GetAccessoryControl looks a row up by them
  // when page 1 does not settle the state of a unit.
  kItemPolarizer = 1, kItemCondenser = 2, kItemStage = 10, kItemNosepiece = 11, kItemTurret1 = 12, kItemTurret2 = 13,
  kItemAnalyzer = 14, kItemTubeBase = 21, kItemUpperBranch1 = 40, kItemUpperBranch2 = 41, kItemLowerBranch1 = 50,
  kItemLowerBranch2 = 51
};

// Data bit <- accessory bit.
constexpr uint8_t kAccessoryOfData[][2] = {
    {0, 0},   {1, 1},   {2, 1},   {3, 2},   {4, 4},   {5, 5},   {6, 6},   {7, 7},   {8, 3},   {9, 8},
    {10, 10}, {11, 11}, {12, 12}, {13, 15}, {14, 15}, {16, 9},  {17, 9},  {18, 9},  {21, 16}, {22, 0},
    {24, 19}, {25, 20}, {19, 9},  {26, 21}, {27, 21}, {28, 22}, {29, 23}, {48, 35}, {30, 24}, {55, 24},
    {31, 25}, {32, 26}, {33, 27}, {34, 28}, {35, 29}, {36, 30}, {37, 4},  {15, 15}, {38, 31}, {39, 31},
    {40, 31}, {41, 33}, {49, 0},  {50, 1},  {51, 1},  {52, 0},  {53, 1},  {54, 1},  {56, 36}, {58, 37},
};

}  // namespace

void MarkLibraryThread();

// ---------------------------------------------------------------------------------------------
// Snapshots

void CMicDevice::CopyDeviceArea(uint8_t snapshot[kDeviceAreaSize], uint8_t page4Record[kPage4RecordSize]) {
  // Both copies are made under one hold of the lock, so an area and a record taken together stem
  // from the same Status_UpdateBuffer call. Either pointer may be null when that part is not
  // wanted.
  std::lock_guard<std::mutex> lock(statusCopyLock_);
  if (snapshot) std::memcpy(snapshot, area_, kDeviceAreaSize);
  if (page4Record) std::memcpy(page4Record, record_, kPage4RecordSize);
}

void CMicDevice::Snapshot(uint8_t area[kDeviceAreaSize], uint8_t record[kPage4RecordSize]) {
  CopyDeviceArea(area, record);
}

// This reads the device's own area, not the cached area_, so a waiter such as Request_USBStatus
// learns of a lost body without needing OnServerInfo to have run. Any nonzero value counts as
// available here, whereas IsAvailable and GetMovingFlags ask for exactly 1.
bool CMicDevice::IsBodyAvailable() {
  COrvelDevice* d = current_.load();
  if (!d || bodyLost_) return false;
  uint8_t area[kDeviceAreaSize];
  d->ReadDeviceArea(area);
  return AreaInt(area, kAreaAvailable) != 0;
}

// The three signal bytes are packed with the control box lowest: 0x01 from the control box and
// 0x02, 0x03 from the extension box give 0x030201. It works on the cached page and requests
// nothing.
int CMicDevice::GetStatusWordFromArea() {
  uint8_t area[kDeviceAreaSize];
  Snapshot(area, nullptr);
  const uint8_t* p3 = area + kAreaPage3;
  return p3[page3::Control_BoxSignal] | p3[page3::Extension_BoxSignal] << 8 | p3[page3::Extension_BoxSignal + 1] << 16;
}

int CMicDevice::GetStatusWord() {
  // A page that does not come in time is no error: the word is read from what is there.
  Request_USBStatus(2, 1);
  // The lock is taken after the request, not around it: Status_UpdateBuffer needs it to store the
  // new page, and OnServerInfo signals the waiters only after that. Held during the wait, it would
  // keep the awaited page out.
  std::lock_guard<std::mutex> lock(statusCopyLock_);
  const uint8_t* p3 = area_ + kAreaPage3;
  // The high byte comes first in the page: bytes 0x12, 0x34 give 0x1234.
  return p3[page3::Nosepiece] << 8 | p3[page3::Nosepiece + 1];
}

// The result can differ from controllerType: Update_Accessory sets the current type of an 11 body
// to 12 when page 1 reports the bottom unit, and back to 11 otherwise. 0 stands for no device or a
// closed one.
int CMicDevice::SystemType() {
  COrvelDevice* d = current_.load();
  return d && closed_ == 0 ? d->currentControllerType.load() : 0;
}

// Returns a bit set of changed pages, 1, 2, 4 and 8 for pages 1 to 4, or a negative result without
// a device. Both buffers must be given, and on return they hold the state that was compared. What
// is stored becomes the baseline of the next call, so a change is reported to one caller and not
// again to the next.
int CMicDevice::Status_UpdateBuffer(uint8_t snapshot[kDeviceAreaSize], uint8_t page4Record[kPage4RecordSize],
                                    int* availabilityChanged) {
  COrvelDevice* d = current_.load();
  if (!d) {
    log::Logger().Printf(-1, "CMicDevice::Status_UpdateBuffer: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  EpiLedTable epiLed;
  // The device is read before the lock is taken, so readers of the cache wait only for the compare
  // and copy. The epi LED table comes from the same read as the pages it belongs to.
  d->ReadDeviceArea(snapshot, &epiLed);
  d->ReadIoRecord(page4Record);
  int changed = 0;
  {
    std::lock_guard<std::mutex> lock(statusCopyLock_);
    // Pages the server has not written (a re-connection empties them until the
    // body's first pages come) are no state of the body: the last ones written
    // stand, and no page counts as changed.
    if (!FirstPagesIn(snapshot, d->controllerType) && FirstPagesIn(area_, d->controllerType)) {
      // The three leading integers must go back together with pages 1 to 3, because the
      // comparisons below judge pages by these numbers and not by their bytes. Restoring the bytes
      // alone would report old pages as new.
      std::memcpy(snapshot, area_, 3 * sizeof(int32_t));
      std::memcpy(snapshot + kAreaPage1, area_ + kAreaPage1, 3 * kStatusPageSize);
    }
    // Stored under the same lock as area_, so that ReadFromStatus can pair a snapshot of the last
    // update with the table of that update.
    epiLed_ = epiLed;
    if (availabilityChanged)
      *availabilityChanged = AreaInt(snapshot, kAreaAvailable) != AreaInt(area_, kAreaAvailable) ? 1 : 0;
    // Page 1 also counts as changed when the counters block differs while its own number stands
    // still.
    if (AreaInt(snapshot, 0) != AreaInt(area_, 0) ||
        std::memcmp(snapshot + kAreaCounters, area_ + kAreaCounters, kCountersSize) != 0)
      changed |= 1;
    if (AreaInt(snapshot, 4) != AreaInt(area_, 4)) changed |= 2;
    if (AreaInt(snapshot, 8) != AreaInt(area_, 8)) changed |= 4;
    if (AreaInt(page4Record, 0) != AreaInt(record_, 0)) changed |= 8;
    // The cache is overwritten only after all comparisons, which need the earlier state. It is
    // complete before the caller sets any event, so a thread woken by one finds the new page in
    // it.
    std::memcpy(area_, snapshot, kDeviceAreaSize);
    std::memcpy(record_, page4Record, kPage4RecordSize);
  }
  auto& L = log::Logger();
  // The lock is already released here, and the level is tested first so that no hex text is built
  // when it would not be written.
  if (L.Writes(5)) {
    const uint8_t* pages[4] = {snapshot + kAreaPage1, snapshot + kAreaPage2, snapshot + kAreaPage3,
                               page4Record + kRecordPage4};
    for (int p = 0; p < 4; ++p)
      if (changed & (1 << p)) L.Printf(5, " NewStatus[%d] : %s", p + 1, PageHex(pages[p]).c_str());
  }
  return changed;
}

// Turns one notice from the server into wake-ups and callbacks. Status_UpdateBuffer stores the new
// state and tells which pages moved; then come the availability callback, the events for waiting
// threads, and last the raw pages for the host.
void CMicDevice::OnServerInfo() {
  MarkLibraryThread();
  // After the server's end its status area reads as it last stood.
  if (closed_ != 0 || bodyLost_) return;
  uint8_t area[kDeviceAreaSize], record[kPage4RecordSize];
  int availabilityChanged = 0;
  const int changed = Status_UpdateBuffer(area, record, &availabilityChanged);
  // A negative result has many bits set, so it must be sorted out before the tests below, which
  // would take it for changed pages.
  if (changed < 0) return;
  // A change of availability is announced ahead of the page events, with the new value as callback
  // 15 and a null page to the binary data callback.
  if (availabilityChanged) {
    int32_t available = AreaInt(area, kAreaAvailable);
    _Fire_DedicatedCallback(15, &available);
    dedicated_.BinaryData_CallBack(nullptr);
  }
  if (changed & 1) {
    SetDeviceEvent(9);
    SetDeviceEvent(10);
    SetWaitEvent(0);
  }
  if (changed & (2 | 8)) {
    SetDeviceEvent(9);
    SetDeviceEvent(10);
    SetDeviceEvent(5);
    SetWaitEvent(1);
    // Each page that came wakes its own waiters, also when both came at once.
    if (changed & 2) SetDeviceEvent(6);
    if (changed & 8) {
      SetWaitEvent(3);
      SetDeviceEvent(7);
    }
  }
  if (changed & 4) {
    SetDeviceEvent(9);
    SetDeviceEvent(10);
    SetDeviceEvent(8);
    SetWaitEvent(1);
    SetWaitEvent(2);
  }
  // The pages are taken from the local copies, so a further update on another thread cannot alter
  // what is being handed out. Page p belongs to bit 1 << p: a result of 6 sends pages 2 and 3, in
  // that order.
  const uint8_t* pages[4] = {area + kAreaPage1, area + kAreaPage2, area + kAreaPage3, record + kRecordPage4};
  for (int p = 0; p < 4; ++p)
    if (changed & (1 << p)) dedicated_.BinaryData_CallBack(pages[p]);
}

// Gives the count that WaitStatusAfter takes as its seen argument; it is 0 while there is no
// device.
uint64_t CMicDevice::StatusCount() {
  COrvelDevice* d = current_.load();
  return d ? d->InfoCount() : 0;
}

bool CMicDevice::WaitStatusAfter(uint64_t seen, int ms) {
  if (COrvelDevice* d = current_.load()) return d->WaitInfoAfter(seen, ms);
  // Without a device the full time is still spent, so a caller that polls in a loop does not spin.
  SleepMs(ms);
  return false;
}

// Asks the body for status page type + 1 and, with wait equal to 1, stays until the page has come.
// Type 0 has no event and therefore returns right after sending, whatever wait says. A type
// outside 0 to 3 is refused without sending anything.
int CMicDevice::Request_USBStatus(int type, int wait) {
  COrvelDevice* d = current_.load();
  if (!d) {
    log::Logger().Printf(-1, "CMicDevice::Request_USBStatus: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  platform::Event* event = nullptr;
  const char* text = nullptr;
  switch (type) {
    case 0: text = "0200,1"; break;
    case 1: event = &devEvents_[5]; text = "0200,2"; break;
    case 2:
      // On other controller types page 3 is not requested at all, and the 0 returned then means
      // that nothing was sent, not that a fresh page arrived.
      if (d->controllerType != 11) return 0;
      event = &devEvents_[7];
      text = "0200,3";
      break;
    case 3: event = &devEvents_[6]; text = "0200,4"; break;
    default: return MIC_RESULT_UNAVAILABLE;
  }
  // The reset must come before the command is sent. An earlier signal would otherwise pass for the
  // reply, and a reset after sending could wipe out a reply that came quickly.
  if (event) event->Reset();
  const int r = SetCommand(text);
  if (wait != 1 || r != 0 || !event) return r;
  // The first 100 ms pass without any check; then up to 30 more waits of 100 ms follow, about 3.1
  // s in all. Before each of them the close flag and the body are looked at, so a close or a lost
  // body ends the wait within about 100 ms.
  if (event->Wait(100)) return r;
  for (int i = 0; i < 30; ++i) {
    if (closed_ != 0 || !IsBodyAvailable()) return MIC_RESULT_UNAVAILABLE;
    if (event->Wait(100)) return r;
  }
  // The caller would go on with the page it had: that is no success.
  log::Logger().Printf(-1, "CMicDevice::Request_USBStatus: status page %d did not come. [Err.%d]", type + 1,
                       MIC_RESULT_DEVICE_ERROR);
  return MIC_RESULT_DEVICE_ERROR;
}

// ---------------------------------------------------------------------------------------------
// Masks

uint64_t CMicDevice::FilterByAccessory(uint64_t mask, uint64_t acc) {
  // A data bit passes when its row in kAccessoryOfData names an accessory that is present, and a
  // bit without a row is dropped. For example, data bits 1 and 2 both hang on accessory bit 1, so
  // a mask of 0x6 passes whole with acc 0x2 and becomes 0 with acc 0x1.
  uint64_t out = 0;
  for (const auto& row : kAccessoryOfData) {
    const uint64_t bit = uint64_t{1} << row[0];
    if ((mask & bit) && (acc & (uint64_t{1} << row[1]))) out |= bit;
  }
  // TIRF has no table row because any one of three accessory bits is enough for it. Which axes may
  // then be read is settled by FilterSubMask.
  if ((mask & Bit(KA7_MIC_BIT_TIRF)) && (acc & (Bit(41) | Bit(42) | Bit(43)))) out |= Bit(KA7_MIC_BIT_TIRF);
  if ((mask & Bit(KA7_MIC_BIT_BRISA)) && (acc & Bit(44))) out |= Bit(KA7_MIC_BIT_BRISA);
  return out;
}

// Bits 0 to 5 of the sub-mask are TIRF axes, two for each of the accessory bits 41 to 43, and bits
// 6 to 13 are the BRISA channels under accessory bit 44. With accessories 41 and 44 present,
// 0x3FFF becomes 0x3FC3.
uint64_t CMicDevice::FilterSubMask(uint64_t sub) {
  const uint64_t acc = accessoryMask_;
  uint64_t out = 0;
  if (acc & Bit(41)) out |= sub & 0x3;
  if (acc & Bit(42)) out |= sub & 0xC;
  if (acc & Bit(43)) out |= sub & 0x30;
  if (acc & Bit(44)) out |= sub & 0x3FC0;
  return out;
}

namespace {

// The items a data set carries out only on a motorized unit, with the unit whose
// control mode says so.
struct ControlledItem {
  int bit;
  // Index into controls_, where 1 means motorized. X and Y share the stage entry, so they are
  // enabled or dropped together.
  int unit;
};
constexpr ControlledItem kControlledItems[] = {
    {KA7_DATA_BIT_NOSEPIECE, kCtlNosepiece},
    {KA7_DATA_BIT_CONDENSER, kCtlCondenser},
    {KA7_DATA_BIT_TURRET1POS, kCtlTurret1},
    {KA7_DATA_BIT_TURRET1SHUTTER, kCtlTurret1Shutter},
    {KA7_DATA_BIT_TURRET2POS, kCtlTurret2},
    {KA7_DATA_BIT_TURRET2SHUTTER, kCtlTurret2Shutter},
    {KA7_DATA_BIT_XPOSITION, kCtlStage},
    {KA7_DATA_BIT_YPOSITION, kCtlStage},
    {KA7_DATA_BIT_MOSA_MAIN_BRANCH1, kCtlMosaMain1},
    {KA7_DATA_BIT_MOSA_MAIN_BRANCH2, kCtlMosaMain2},
    {KA7_DATA_BIT_MOSA_SUB_BRANCH, kCtlMosaSub},
};
// Units whose state the record only reports, moved by hand on every body that
// has them: the DIC prism and polarizer, the analyzer slot, the Bertrand lens.
constexpr int kReportedHandItems[] = {KA7_DATA_BIT_DIC_PRISM, KA7_DATA_BIT_DIC_POLARIZER, KA7_MIC_BIT_PORT_FLAG,
                                      KA7_DATA_BIT_BERTRAND_LENS};
// What a body of controller type 13 (Ka7-A) never drives.
constexpr uint64_t kNotDrivenByType13 =
    Bit(KA7_DATA_BIT_ZPOSITION) | Bit(KA7_DATA_BIT_LIGHTPATH) | Bit(KA7_DATA_BIT_ZESCAPE);
// The items a data set may set at all.
constexpr uint64_t kSettableItems = 0xFF01FDE3EFDB7FFFull;

// A list of items for the log, each by its mask name, with a note when given;
// a long list goes on several lines, so that none is cut at the log's line length.
class ItemList {
 public:
  void Add(int bit, const std::string& note = std::string()) {
    const char* name = DataMaskName(bit);
    std::string item = name ? name : "bit " + std::to_string(bit);
    if (!note.empty()) item += " (" + note + ")";
    // The test leaves out the two characters of the separator. An item longer than the limit still
    // gets a line of its own, since a line is never split inside an item.
    if (lines_.empty() || lines_.back().size() + item.size() > kLineChars) lines_.emplace_back();
    else lines_.back() += ", ";
    lines_.back() += item;
  }
  void AddEach(uint64_t bits) {
    for (int b = 0; b < 64; ++b)
      if (bits & Bit(b)) Add(b);
  }
  // Logs each line between the head and the tail.
  void Log(const char* head, const char* tail) const {
    for (const std::string& line : lines_)
      log::Logger().Printf(1, " MIC_DataSet: not carried out, %s: %s%s", head, line.c_str(), tail);
  }

 private:
  static constexpr size_t kLineChars = 320;
  std::vector<std::string> lines_;
};

std::string ControlModeNote(int mode) { return "control mode " + std::to_string(mode); }

}  // namespace

// The analyzer has no drive of its own, so its mode is that of the turret whose list holds it.
// kNoAnalyzerTurret is kept apart from -1 because ReportDroppedDataItems gives a different reason
// for each.
int CMicDevice::AnalyzerTurretControlMode() {
  const AnalyzerLocator::Place a = analyzer_.place();
  if ((a.list == 1 || a.list == 2) && a.entry > 0) return controls_[a.list == 1 ? kCtlTurret1 : kCtlTurret2];
  return kNoAnalyzerTurret;
}

// Cuts a requested set down to what the body can carry out: motorized units, then the limits of
// the controller type, then mounted accessories, then settable items. It relies on controls_ and
// accessoryMask_, which ReadAllStatus fills on opening. Without a device nothing is enabled.
uint64_t CMicDevice::MakeEnabledDataMask(uint64_t mask) {
  COrvelDevice* d = current_.load();
  if (!d) return 0;
  for (const ControlledItem& c : kControlledItems)
    if (controls_[c.unit] != 1) mask &= ~Bit(c.bit);
  // The analyzer moves by turning the filter turret that holds it.
  if (AnalyzerTurretControlMode() != 1) mask &= ~Bit(KA7_MIC_BIT_ANALYZER_POS);
  if (d->controllerType == 13) mask &= ~kNotDrivenByType13;
  return FilterByAccessory(mask, accessoryMask_) & kSettableItems;
}

void CMicDevice::ReportDroppedDataItems(uint64_t requested, uint64_t enabled) {
  // What is left over gets sorted by reason. Each step below takes the bits it has explained out
  // of dropped, so an item is logged under one reason, and the order of the steps decides which
  // one when several apply.
  uint64_t dropped = requested & ~enabled;
  if (dropped == 0) return;
  // Units moved by hand on this body (the Ka7-A's turrets, say): the body
  // reports where they are, but takes no command to move them.
  ItemList byHand, absent, notDriven, readOnly, noAnalyzer;
  for (const ControlledItem& c : kControlledItems) {
    if (!(dropped & Bit(c.bit))) continue;
    const int mode = controls_[c.unit];
    // A motorized unit was dropped for some other reason; its bit stays in the set for the later
    // steps to explain.
    if (mode == 1) continue;
    if (mode == -1) absent.Add(c.bit);
    else byHand.Add(c.bit, ControlModeNote(mode));
    dropped &= ~Bit(c.bit);
  }
  constexpr int kAnalyzer = KA7_MIC_BIT_ANALYZER_POS;
  if (dropped & Bit(kAnalyzer)) {
    // It moves only with a motorized filter turret that holds it.
    const int mode = AnalyzerTurretControlMode();
    if (mode == kNoAnalyzerTurret) noAnalyzer.Add(kAnalyzer);
    else if (mode == -1) absent.Add(kAnalyzer);
    else if (mode != 1) byHand.Add(kAnalyzer, ControlModeNote(mode));
    if (mode != 1) dropped &= ~Bit(kAnalyzer);
  }
  // Worked out once for what is still unexplained: a hand-moved unit that is mounted is reported
  // as moved by hand, one that is not as absent.
  const uint64_t mounted = FilterByAccessory(dropped, accessoryMask_);
  for (int bit : kReportedHandItems) {
    if (!(dropped & Bit(bit))) continue;
    if (mounted & Bit(bit)) byHand.Add(bit);
    else absent.Add(bit);
    dropped &= ~Bit(bit);
  }
  COrvelDevice* d = current_.load();
  if (d && d->controllerType == 13 && (dropped & kNotDrivenByType13)) {
    notDriven.AddEach(dropped & kNotDrivenByType13);
    dropped &= ~kNotDrivenByType13;
  }
  // By now the hand-moved and undriven items are gone, so a settable item left here lacks its
  // accessory, and the rest could not be set on any body.
  absent.AddEach(dropped & kSettableItems);
  readOnly.AddEach(dropped & ~kSettableItems);
  byHand.Log("moved by hand on this body", "; the result holds where they are.");
  absent.Log("not mounted on this body", ".");
  notDriven.Log("not motorized on this body model (controller type 13)", ".");
  noAnalyzer.Log("no filter turret position is known as the analyzer", ".");
  readOnly.Log("read-only items", ".");
}

int64_t CMicDevice::Get_Enabled_METADATAMask(uint64_t m) {
  COrvelDevice* d = current_.load();
  if (!d) {
    log::Logger().Printf(-1, "CMicDevice::Get_Enabled_METADATAMask: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  const uint64_t acc = accessoryMask_;
  uint64_t out = 0;
  // The low 15 items need no particular accessory, just a filled mask. A mask built by
  // Update_Accessory is never 0, because it starts from bit 18.
  if (acc != 0) out |= m & (0x7FFFull | Bit(KA7_MIC_META_BIT_PHYSICAL_RANGES));
  if (acc & Bit(1)) out |= m & (Bit(KA7_META_BIT_X_SOFT_LIMIT) | Bit(KA7_META_BIT_Y_SOFT_LIMIT));
  if (acc & Bit(0)) out |= m & Bit(KA7_META_BIT_Z_SOFT_LIMIT);
  // On this controller type the three name lists are given only when their unit is mounted; on the
  // others they stay whenever the mask is filled.
  if (d->controllerType == 13) {
    if (!(acc & Bit(19))) out &= ~Bit(KA7_META_BIT_BARRIER1_NAMES);
    if (!(acc & Bit(20))) out &= ~Bit(KA7_META_BIT_BARRIER2_NAMES);
    if (!(acc & Bit(23))) out &= ~Bit(KA7_META_BIT_TUBEBASE_NAMES);
  }
  return static_cast<int64_t>(out);
}

// ---------------------------------------------------------------------------------------------
// Decoding

int CMicDevice::MIC_DataGet_FromStatus(uint64_t mask, uint64_t subMask, MIC_DATA* out, const uint8_t* snapshot,
                                       const uint8_t* page4Record) {
  return ReadFromStatus(mask, subMask, out, snapshot, page4Record, nullptr);
}

// Filters the request by mounted accessories, takes the pages from the given snapshot or else live
// from the device, and decodes them into out. The three mask fields of out tell which values are
// valid. When nothing is enabled it returns 0 and leaves out untouched, so the caller should clear
// it beforehand.
int CMicDevice::ReadFromStatus(uint64_t mask, uint64_t subMask, MIC_DATA* out, const uint8_t* snapshot,
                               const uint8_t* page4Record, HostRead* host) {
  if (host) *host = HostRead{};
  COrvelDevice* d = current_.load();
  if (!d) {
    log::Logger().Printf(-1, "CMicDevice::MIC_DataGet_FromStatus: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  const uint64_t sub = FilterSubMask(subMask);
  const uint64_t tirf = sub & 0x3F, brisa = sub & 0x3FC0;
  uint64_t asked = mask;
  // A sub-mask by itself is enough: asking for one TIRF axis or BRISA channel switches on the main
  // bit, so the caller need not set both.
  if (tirf) asked |= Bit(KA7_MIC_BIT_TIRF);
  if (brisa) asked |= Bit(KA7_MIC_BIT_BRISA);
  const uint64_t enabled = FilterByAccessory(asked, accessoryMask_);
  // A host's read looks at the pages first: none of its items is the body's
  // while they are not there.
  if (enabled == 0 && !host) return 0;
  uint8_t area[kDeviceAreaSize] = {}, record[kPage4RecordSize] = {};
  EpiLedTable epiLed;
  if (snapshot) {
    std::memcpy(area, snapshot, kDeviceAreaSize);
    // A snapshot taken with the last update goes with that update's table.
    std::lock_guard<std::mutex> lock(statusCopyLock_);
    epiLed = epiLed_;
  } else {
    d->ReadDeviceArea(area, &epiLed);
  }
  if (host && !FirstPagesIn(area, d->controllerType)) {
    // The return value is the same as without a device; this flag lets the host's read tell the
    // two apart.
    host->pagesMissing = true;
    return MIC_RESULT_UNAVAILABLE;
  }
  if (enabled == 0) return 0;
  // Only the first 48 bytes of the record are used, so a caller's page4Record must hold at least
  // that many.
  if (page4Record) std::memcpy(record, page4Record, 48);
  else {
    uint8_t full[kPage4RecordSize];
    d->ReadIoRecord(full);
    std::memcpy(record, full, 48);
  }
  DecodeItems(enabled, out, area, record, epiLed, host ? &host->unknownEpiLed : nullptr);
  // Only the axes and channels asked for and mounted.
  if (enabled & Bit(KA7_MIC_BIT_TIRF)) {
    const uint8_t* p4 = record + kRecordPage4;
    // The speed and position fields of the six axes are used as one run of 32-bit values and must
    // stay adjacent and in this order in MIC_DATA. Axis k has its speed at 2k and its position at
    // 2k + 1: axis index 3 fills entries 6 and 7 from page bytes TIRF + 6 and + 7.
    int32_t* fields = &out->iTirf1XSpeed;
    for (int k = 0; k < 6; ++k) {
      if (!(tirf & (uint64_t{1} << k))) continue;
      fields[2 * k] = dsMemory_.tirfSpeed[k].load();
      // The position is a signed 16-bit value, so 0xFFFF must come out as -1 and not as 65535.
      fields[2 * k + 1] = static_cast<int16_t>(GetBE16(p4 + page4::TIRF + 2 * k));
    }
  }
  if (enabled & Bit(KA7_MIC_BIT_BRISA)) {
    const uint8_t* p4 = record + kRecordPage4;
    // Each switch byte carries two channels, in bits 0 and 4. In the sub-mask, bits 6 to 9 ask for
    // the switches and bits 10 to 13 for the intensities, so 0x440 asks for both values of the
    // first channel.
    const int32_t sw[4] = {p4[page4::LED_ChannelSwitch] & 1, (p4[page4::LED_ChannelSwitch] >> 4) & 1,
                           p4[page4::LED_ChannelSwitch + 1] & 1, (p4[page4::LED_ChannelSwitch + 1] >> 4) & 1};
    int32_t* switches = &out->iBRISA1_SWITCH;
    int32_t* positions = &out->iBRISA1_POS;
    for (int k = 0; k < 4; ++k) {
      if (brisa & (uint64_t{1} << (6 + k))) switches[k] = sw[k];
      if (brisa & (uint64_t{1} << (10 + k))) positions[k] = p4[page4::LED_ChannelIntensity + k];
    }
  }
  out->uiTirfSubMask = tirf;
  out->uiBrisaSubMask = brisa;
  // This holds the filtered set, not the requested one, so a caller can see which items were not
  // mounted.
  out->uiDataUsageMask = enabled;
  return 0;
}

// Unpacks page fields into out for the enabled bits. Apart from the shutters, a field that was not
// asked for keeps its value. Decoding is not free of side effects: it also updates epiLedUnit_ and
// the held PWS switch states, whoever asks.
void CMicDevice::DecodeItems(uint64_t en, MIC_DATA* out, const uint8_t* area, const uint8_t* record,
                             const EpiLedTable& epiLed, unsigned* unknownEpiLed) {
  const uint8_t* p1 = area + kAreaPage1;
  const uint8_t* p2 = area + kAreaPage2;
  const uint8_t* p3 = area + kAreaPage3;
  (void)record;
  auto has = [en](int bit) { return (en & Bit(bit)) != 0; };

  // Several units pack a position into the low three bits and a flag into bit 4 of one byte: 0x13
  // means position 3 with the flag set.
  if (has(3)) out->iNOSEPIECE = p2[page2::Nosepiece_Pos] & 7;
  if (has(34)) out->iNosepieceFlag = (p2[page2::Nosepiece_Pos] >> 4) & 1;
  if (has(8)) out->iCONDENSER = p2[page2::Condenser_Pos] & 7;
  if (has(35)) out->iCondenserFlag = (p2[page2::Condenser_Pos] >> 4) & 1;
  if (has(4)) out->iTURRET1POS = p2[page2::Turret1_Pos] & 7;
  if (has(5)) out->iTURRET1SHUTTER = (p2[page2::Turret1_Pos] >> 4) & 1;
  if (has(6)) out->iTURRET2POS = p2[page2::Turret2_Pos] & 7;
  if (has(7)) out->iTURRET2SHUTTER = (p2[page2::Turret2_Pos] >> 4) & 1;
  if (has(37)) out->iANALYZER_POS = AnalyzerInPath(p2[page2::Turret1_Pos] & 7, p2[page2::Turret2_Pos] & 7);
  if (has(24)) out->iFILTERWHEEL_BARRIER1 = p2[page2::FilterwheelBarrier_Pos] & 7;
  if (has(25)) out->iFILTERWHEEL_BARRIER2 = (p2[page2::FilterwheelBarrier_Pos] >> 4) & 7;
  if (has(9)) out->iLIGHTPATH = p2[page2::LightPath_Pos] & 7;
  {
    // Page 1 says what each of the two shutters serves (1 epi, 2 dia, 3 aux) and page 2 whether it
    // is open. With kinds 2 and 1 and a state byte of 0x10, the second shutter alone is open, so
    // epi reads 1 and dia 0. The three fields are written even when not asked for, as 0.
    const int kindA = p1[page1::Shutter1] & 3, kindB = p1[page1::Shutter2] & 3;
    const bool openA = (p2[page2::Shutters] & 3) == 1, openB = ((p2[page2::Shutters] >> 4) & 3) == 1;
    auto shutter = [&](int bit, int kind) {
      return has(bit) && ((kindA == kind && openA) || (kindB == kind && openB)) ? 1 : 0;
    };
    out->iSHUTTER_EPI = shutter(10, 1);
    out->iSHUTTER_DIA = shutter(11, 2);
    out->iSHUTTER_AUX = shutter(12, 3);
  }
  if (has(0)) {
    out->iZPOSITION = GetBE32(p2 + page2::ZStage_Pos);
    // Speed and tolerance are not in the page; they come from dsMemory_ and go out together with
    // the position. The X and Y axes below do the same.
    out->iZSpeed = dsMemory_.axisSpeed[0].load();
    out->iZTolerance = dsMemory_.axisTolerance[0].load();
  }
  if (has(49)) out->iZPosition2 = GetBE32(p2 + page2::ZStage_Disp);
  if (has(1)) {
    out->iXPOSITION = GetBE32(p2 + page2::XStage_Pos);
    out->iXSpeed = dsMemory_.axisSpeed[1].load();
    out->iXTolerance = dsMemory_.axisTolerance[1].load();
  }
  if (has(50)) out->iXPosition2 = GetBE32(p2 + page2::XStage_Disp);
  if (has(2)) {
    out->iYPOSITION = GetBE32(p2 + page2::YStage_Pos);
    out->iYSpeed = dsMemory_.axisSpeed[2].load();
    out->iYTolerance = dsMemory_.axisTolerance[2].load();
  }
  if (has(51)) out->iYPosition2 = GetBE32(p2 + page2::YStage_Disp);
  // The alternate lamp bytes belong to the lamp that page 1 byte 22 reports.
  const bool altLamp = lampKind_ == 1;
  // Update_Accessory sets kind 1 only for a halogen lamp without an LED lamp, so where page 1
  // reports both, the LED bytes are used. The kind is read once above, which keeps position and
  // switch on the same lamp.
  if (has(27)) out->iDIA_LAMP_Pos = altLamp ? GetBE16(p2 + page2::Dia_Halogen_Pos) : GetBE16(p2 + page2::Dia_LED_Pos);
  if (has(26)) out->iDIA_LAMP_Switch = (altLamp ? p2[page2::Dia_Halogen_Switch] : p2[page2::Dia_LED_Switch]) & 1;
  if (has(28)) out->iEYEPIECE_TUBEBASECamPort = p2[page2::Eyepiece_TubeBase] & 1;
  if (has(29)) out->iEYEPIECE_TUBEBASETurret = (p2[page2::Eyepiece_TubeBase] >> 4) & 7;
  if (has(31)) out->iMOSA_MAINBranch1 = p2[page2::MOSA_Branches] & 3;
  if (has(32)) out->iMOSA_MAINBranch2 = (p2[page2::MOSA_Branches] >> 2) & 3;
  if (has(33)) out->iMOSA_SUBBranch = (p2[page2::MOSA_Branches] >> 4) & 3;
  // Signed, like the TIRF positions: 0xFFFE is -2.
  if (has(30)) out->iCORRECTION_COLLAR = static_cast<int16_t>(GetBE16(p2 + page2::Correction_Collar_Pos));
  if (has(21)) out->iMagChanger = p2[page2::Optics] & 3;
  if (has(36)) out->iPortFlag = (p2[page2::Optics] >> 2) & 1;
  if (has(41)) out->iBertrandLens = (p2[page2::Optics] >> 4) & 1;
  if (has(48)) out->iCamera = (p2[page2::Optics] >> 6) & 1;
  {
    // The page shows the selected channel; the others are as the server last
    // saw them (whoever changed them), 0 while it has not seen them.
    const int sel = p2[page2::Epi_LED] & 7;
    // The byte holds the selected channel counted from 1, its step in bits 4 to 6 and its switch
    // in bit 7: 0xB2 is channel 2, step 3, on, and fills entry 1. With 0 selected, all four
    // entries come from the table. An asked channel that is neither selected nor known is marked
    // in unknownEpiLed, so that its 0 can be told from a real one.
    epiLedUnit_ = sel;
    if (has(38)) out->iEPI_LEDUnit = sel;
    for (int k = 0; k < 4; ++k) {
      const link::EpiLedChannel& c = epiLed[static_cast<size_t>(k)];
      int pos = c.known ? c.step & 7 : 0, on = c.known ? c.on & 1 : 0;
      if (k == sel - 1) {
        pos = (p2[page2::Epi_LED] >> 4) & 7;
        on = (p2[page2::Epi_LED] >> 7) & 1;
      } else if (!c.known && unknownEpiLed && (has(39) || has(40))) {
        *unknownEpiLed |= 1u << k;
      }
      if (has(39)) out->iEPI_LEDPos[k] = pos;
      if (has(40)) out->iEPI_LEDSwitch[k] = on;
    }
  }
  if (has(15)) out->iFERVOLUX_SWITCH = p2[page2::Fervolux] & 1;
  if (has(14)) out->iFERVOLUX_SHUTTER = (p2[page2::Fervolux] >> 1) & 1;
  if (has(13)) out->iFERVOLUX_POS = (p2[page2::Fervolux] >> 4) & 7;
  if (has(52)) out->iZMoveState = p2[page2::ZStage_State] & 3;
  if (has(22)) out->iZEscape = (p2[page2::ZStage_State] >> 4) & 1;
  if (has(53)) out->iXMoveState = p2[page2::XYStage_State] & 3;
  if (has(54)) out->iYMoveState = (p2[page2::XYStage_State] >> 4) & 3;
  if (has(55)) out->iUnitState55 = p2[page2::Correction_Collar_Limit] & 3;
  const int64_t now = Tick();
  if (has(56)) {
    const int read = p2[page2::PWS_Switches] & 1;
    int value;
    // For 50 ms after pwssTick_ the held value wins over the page. Later, a reported 1 keeps a
    // nonzero held value, because the single page bit cannot show more than on: held 2 with 1 read
    // stays 2, held 2 with 0 read becomes 0, and held 0 with 1 read becomes 1.
    if (now - pwssTick_ < 50) value = pwssSwitch_;
    else if (read == 1 && pwssSwitch_ != 0) value = pwssSwitch_;
    else value = pwssSwitch_ = read;
    out->iPWSS_Switch = value;
    out->iPWSS_Speed = pwssSpeed_;
  }
  if (has(58)) {
    const int read = (p2[page2::PWS_Switches] >> 1) & 1;
    // The same 50 ms hold as above, but afterwards the page bit is taken as it is and becomes the
    // held value.
    const int value = now - pwsaTick_ < 50 ? pwsaSwitch_.load() : read;
    pwsaSwitch_ = value;
    out->iPWSA_Switch = value;
    out->iPWSA_Speed = pwsaSpeed_;
  }
  if (has(17)) out->iZLK_OFFSET = GetBE32(p3 + page3::ZLK_Offset);
  // One read of the word serves three items, so they agree with each other. 0x0A00 gives switch 1
  // and DM 1; 0x0200 gives switch 1 and DM 2, since bit 11 chooses between 1 and 2.
  const int v = GetBE16(p3 + page3::ZLK_Status);
  if (has(18)) out->iZLK_STATUS = v;
  if (has(16)) out->iZLK_SWITCH = (v >> 9) & 1;
  if (has(19)) out->iZLK_DM = (v >> 11) & 1 ? 1 : 2;
}

// Fills the cached state of a newly opened body, and the steps build on each other. The accessory
// mask comes first because the later filtering depends on it, and the control modes follow the
// equipment read because they consult the equipment records. Without a device it ends before any
// of this, with the same return value of 0.
int CMicDevice::ReadAllStatus() {
  uint8_t area[kDeviceAreaSize], record[kPage4RecordSize];
  if (Status_UpdateBuffer(area, record, nullptr) < 0) return 0;
  auto& L = log::Logger();
  const uint8_t* pages[4] = {area + kAreaPage1, area + kAreaPage2, area + kAreaPage3, record + kRecordPage4};
  if (L.Writes(5))
    for (int p = 0; p < 4; ++p) L.Printf(5, " AllStatus[%d] : %s", p + 1, PageHex(pages[p]).c_str());
  // This takes page 1 from the same update as the control modes below, so mask and modes describe
  // one state.
  RefreshAccessory(area + kAreaPage1);
  // The optics catalogue first: the objective reads below take known objectives from it.
  LoadOpticsFiles();
  MetaData_GetMicEquipments(MIC_METADATA_MASK_EQUIPMENT_CONTROL, nullptr);
  GetAccessoryControl(area + kAreaPage1);
  MetaData_ReadFromDevice(~uint64_t{0}, nullptr);
  MetaData_GetPhysicalRangeFirst();
  GetCacheParam();
  // A recipe sequence of an earlier open does not carry over to this one.
  recipe_->Stop_RcpSeq(false);
  return 0;
}

int CMicDevice::GetCacheParam() {
  COrvelDevice* d = current_.load();
  if (!d) {
    log::Logger().Printf(-1, "CMicDevice::GetCacheParam: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  uint8_t area[kDeviceAreaSize];
  d->ReadDeviceArea(area);
  MIC_DATA all{};
  // All items and all 14 sub-mask bits are decoded, 6 for TIRF and 8 for BRISA. The values
  // themselves serve the log line below; the lasting effect is the state that DecodeItems keeps.
  MIC_DataGet_FromStatus(~uint64_t{0}, 0x3FFF, &all, area, nullptr);
  MatchCurrentObjective();
  AnalyzerInPath(area[kAreaPage2 + 5] & 7, area[kAreaPage2 + 6] & 7);
  // The server learned every epi LED channel when it connected the body: an
  // open selects none (it would cross other hosts' selections) and waits for no host.
  if (accessoryMask_ & Bit(31)) {
    log::Logger().Printf(5, " Epi LED units: pos[%d,%d,%d,%d] switch[%d,%d,%d,%d], unit %d", all.iEPI_LEDPos[0],
                         all.iEPI_LEDPos[1], all.iEPI_LEDPos[2], all.iEPI_LEDPos[3], all.iEPI_LEDSwitch[0],
                         all.iEPI_LEDSwitch[1], all.iEPI_LEDSwitch[2], all.iEPI_LEDSwitch[3], all.iEPI_LEDUnit);
  }
  ReadProgrammableButtons();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Accessories

int CMicDevice::Update_Accessory(const uint8_t* p1, uint64_t* maskOut) {
  // Builds the accessory mask from the presence bits of page 1 and records the kinds of turrets,
  // shutters, lamp, eyepiece and branches. The mask is only handed back; RefreshAccessory stores
  // it, already holding this lock, which is why the lock must be recursive.
  std::lock_guard<std::recursive_mutex> lock(deviceLock_);
  COrvelDevice* d = current_.load();
  if (!d) {
    log::Logger().Printf(-1, "CMicDevice::Update_Accessory: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  uint64_t m = Bit(18);
  if (p1[page1::Nosepiece] & 3) m |= Bit(2) | Bit(28);
  if (p1[page1::Condenser] & 3) m |= Bit(3);
  if (p1[page1::DicPolarizer] & 1) m |= Bit(29);
  turretKind_[0] = p1[page1::Turret1] & 3;
  if (turretKind_[0]) m |= Bit(4);
  if (p1[page1::Turret1_Shutter] & 1) m |= Bit(5);
  turretKind_[1] = p1[page1::Turret2] & 3;
  if (turretKind_[1]) m |= Bit(6);
  if (p1[page1::Turret2_Shutter] & 1) m |= Bit(7);
  if (p1[page1::FilterwheelBarrier1] & 1) m |= Bit(19);
  if (p1[page1::FilterwheelBarrier2] & 1) m |= Bit(20);
  if (p1[page1::LightPath] & 1) m |= Bit(8);
  if (p1[page1::ZStage] & 1) m |= Bit(0);
  if ((p1[page1::XStage] | p1[page1::YStage]) & 1) m |= Bit(1);
  shutterKind_[0] = p1[page1::Shutter1] & 3;
  shutterKind_[1] = p1[page1::Shutter2] & 3;
  // The kind picks the accessory bits of a shutter. Both shutters may have the same kind, which
  // sets the same bits once.
  m |= kShutterKindBits[shutterKind_[0]] | kShutterKindBits[shutterKind_[1]];
  // The kind ends as -1 without a lamp, 0 for LED value 1, 2 for LED values 2 and 3, and 1 for
  // halogen alone. An LED lamp takes precedence when both are reported.
  int lampKind = -1;
  const int lamp = p1[page1::Dia_LED] & 3;
  if (lamp) {
    m |= Bit(21);
    lampKind = lamp == 1 ? 0 : 2;
  }
  if (p1[page1::Dia_Halogen] & 1) {
    m |= Bit(21);
    if (lamp == 0) lampKind = 1;
  }
  lampKind_ = lampKind;  // once: the position thread reads it meanwhile
  const int eyepiece = p1[page1::Eyepiece_TubeBase] & 3;
  eyepieceKind_ = eyepiece;
  // Value 1 sets bits 23 and 22, value 2 sets bit 22 alone, and value 3 sets 22 and 35. The camera
  // item of the data mask hangs on bit 35.
  if (eyepiece == 1) m |= Bit(23);
  if (eyepiece != 0) m |= Bit(22);
  if (eyepiece == 3) m |= Bit(35);
  if (p1[page1::Correction_Collar] & 1) m |= Bit(24);
  collarFlag_ = (p1[page1::Correction_Collar] >> 4) & 1;
  if (p1[page1::ZLK] & 1) m |= Bit(9);
  for (int b = 0; b < 3; ++b) {
    // The kind bytes of the three branches lie two apart in the page, so b = 2 reads the
    // sub-branch. They map to accessory bits 25, 26 and 27, and GetAccessoryControl uses the third
    // kind to find the main branch it follows.
    branchKind_[b] = p1[page1::MOSA_MainBranch1 + 2 * b] & 3;
    if (branchKind_[b]) m |= Bit(25 + b);
  }
  if (p1[page1::OPT_Zoom] & 1) m |= Bit(16);
  m |= Bit(30);
  if (p1[page1::Epi_LED] & 1) m |= Bit(31);
  if (p1[page1::Fervolux] & 1) m |= Bit(15);
  if (p1[page1::Extension_Box] & 1) m |= Bit(32);
  if (p1[page1::JOY] & 1) m |= Bit(17);
  if (p1[page1::PWSUnit] & 1) m |= Bit(36) | Bit(37);
  // The four bytes follow each other: the first three stand for the TIRF units (bits 41 to 43),
  // the fourth for BRISA (bit 44).
  for (int k = 0; k < 4; ++k)
    if (p1[page1::TIRF1 + k] & 1) m |= Bit(41 + k);
  // Accessory bit 33, which the Bertrand lens item needs, is given to all controller types but 14.
  // Type 11 further gets bit 40 unless its offset handle field reads 2.
  if (d->controllerType == 11) {
    m |= Bit(33);
    if ((p1[page1::ZLKOffsetHandle] & 3) != 2) m |= Bit(40);
    d->currentControllerType = (p1[page1::BottomUnit] & 1) ? 12 : 11;
  } else if (d->controllerType != 14) {
    m |= Bit(33);
  }
  if (unit8Flag_ == 1) m |= Bit(17);
  // Bits found by other means are kept.
  m |= accessoryMask_ & Bit(34);
  if (maskOut) *maskOut = m;
  return 0;
}

uint64_t CMicDevice::RefreshAccessory(const uint8_t* page1) {
  std::lock_guard<std::recursive_mutex> lock(deviceLock_);
  uint64_t mask = 0;
  // On failure the earlier mask stays in force, and that is what is returned.
  if (Update_Accessory(page1, &mask) == 0) accessoryMask_ = mask;
  return accessoryMask_;
}

// Derives a control mode for each unit and returns a bit set of the modes that changed. 1 is
// motorized, 0 is reported as not motorized, and 2 and -1 come from the equipment records. It
// reads accessoryMask_ and branchKind_, so RefreshAccessory has to run first on the same page.
uint64_t CMicDevice::GetAccessoryControl(const uint8_t* p1) {
  std::lock_guard<std::recursive_mutex> lock(deviceLock_);
  const uint64_t acc = accessoryMask_;
  // A unit the status page does not report is manual (2) when the equipment records
  // list something in its slot, and not mounted (-1) when they do not.
  auto base = [this](int item) {
    // metadataLock_ is taken here while deviceLock_ is held. Code that needs both must keep this
    // order, or two threads can block each other.
    std::lock_guard<std::mutex> meta(metadataLock_);
    const EquipmentRow* row = TheEquipmentTable().Find(item);
    return row && !IsAbsentKind(GetEquipmentEntry(metaCache_, *row).kind) ? 2 : -1;
  };
  int c[kCtlCount];
  // Page values 1 and 2 decide by themselves (modes 1 and 0); 0 and 3 fall back on the equipment
  // records.
  auto fromBits = [&](int v, int item) { return v == 1 ? 1 : v == 2 ? 0 : base(item); };
  c[kCtlNosepiece] = fromBits(p1[page1::Nosepiece] & 3, kItemNosepiece);
  c[kCtlCondenser] = fromBits(p1[page1::Condenser] & 3, kItemCondenser);
  c[kCtlTurret1] = (acc & Bit(4)) ? (p1[page1::Turret1_Motorized] & 1) : base(kItemTurret1);
  c[kCtlTurret1Shutter] = (acc & Bit(4)) ? (p1[page1::Turret1_Motorized] & 1) : base(kItemTurret1);
  if (acc & Bit(6)) {
    c[kCtlTurret2] =
        !(p1[page1::Turret2_Motorized] & 1) ? 0 : (p1[page1::Turret1_Motorized] & 1) ? 1 : base(kItemTurret2);
    c[kCtlTurret2Shutter] = p1[page1::Turret2_Motorized] & 1;
  } else {
    c[kCtlTurret2] = c[kCtlTurret2Shutter] = base(kItemTurret2);
  }
  c[kCtlAnalyzerSlot] = base(kItemAnalyzer);
  c[kCtlMosaMain1] = (acc & Bit(25)) ? (p1[page1::MOSA_MainBranch1_Motorized] & 1) : base(kItemUpperBranch1);
  c[kCtlMosaMain2] = (acc & Bit(26)) ? (p1[page1::MOSA_MainBranch2_Motorized] & 1) : base(kItemLowerBranch1);
  // A sub-branch has the mode of the main branch it belongs to, so both main branch modes must be
  // set before this line. A kind other than 1 or 2 means that there is no sub-branch.
  if (branchKind_[2] == 1) c[kCtlMosaSub] = (acc & Bit(27)) ? c[kCtlMosaMain1] : base(kItemUpperBranch2);
  else if (branchKind_[2] == 2) c[kCtlMosaSub] = (acc & Bit(27)) ? c[kCtlMosaMain2] : base(kItemLowerBranch2);
  else c[kCtlMosaSub] = -1;
  c[kCtlPolarizer] = (acc & Bit(29)) ? 0 : base(kItemPolarizer);
  c[kCtlStage] = (acc & Bit(1)) ? 1 : base(kItemStage);
  c[kCtlEyepieceCameraPort] = (acc & Bit(23)) ? 1 : base(kItemTubeBase);
  // Page 1 gives no answer for these three units; carrying their modes over keeps them from
  // counting as changed.
  for (int u = kCtlUnit1; u <= kCtlUnit3; ++u) c[u] = controls_[u];

  static const char* kLines[kCtlCount] = {
      "  --> iNosepieceControl:%d ", "  --> iCondenserControl:%d ", "  --> iTurret1Control:%d ",
      "  --> iTurret1ShutterControl:%d ", "  --> iTurret2Control:%d ", "  --> iTurret2ShutterControl:%d ",
      "  --> iAnalyzerSlotControl:%d ", "  --> iMosaMainBranch1Control:%d ", "  --> iMosaMainBranch2Control:%d ",
      "  --> iMosaSubBranchControl:%d ", "  --> iPolarizerControl:%d ", "  --> iStageControl:%d ",
      "  --> iEyepieceCameraPortControl:%d ", "  --> iUnit1Control:%d ", "  --> iUnit2Control:%d ",
      "  --> iUnit3Control:%d "};
  // This table and kLines run parallel to the control indices. A new control needs an entry in
  // both, since a missing one would read as bit 0 here and as a null format there.
  static const int kBits[kCtlCount] = {0, 1, 3, 4, 5, 6, 45, 15, 16, 14, 38, 39, 42, 48, 49, 50};
  uint64_t changed = 0;
  for (int u = 0; u < kCtlCount; ++u) {
    if (c[u] == controls_[u]) continue;
    log::Logger().Printf(5, kLines[u], c[u]);
    controls_[u] = c[u];
    changed |= Bit(kBits[u]);
  }
  return changed;
}

void CMicDevice::IsAvailable(int* moving1, int* moving2, int* flag, bool request) {
  // The outputs are cleared first, so a closed device or an unavailable body reads as not moving.
  // Each pointer may be null.
  if (moving1) *moving1 = 0;
  if (moving2) *moving2 = 0;
  if (flag) *flag = 0;
  uint8_t area[kDeviceAreaSize];
  Snapshot(area, nullptr);
  if (closed_ != 0 || AreaInt(area, kAreaAvailable) != 1) return;
  if (request) {
    // The request does not wait, so the second snapshot shows whatever has arrived by then,
    // possibly the same page as before.
    Request_USBStatus(0, 0);
    Snapshot(area, nullptr);
  }
  const uint8_t* p2 = area + kAreaPage2;
  if (moving1) *moving1 = p2[page2::Moving + 1] & 1;
  if (moving2) *moving2 = (p2[page2::Moving + 1] >> 1) & 1;
  if (flag) *flag = (p2[page2::Moving] >> 7) & 1;
}

void CMicDevice::ApplyProgrammableMask(uint32_t changed) {
  {
    std::lock_guard<std::recursive_mutex> lock(deviceLock_);
    if (!buttonOverride_) {
      log::Logger().Printf(1, "  --> Programmable_Mask : JobID_Mask[%X],Enable[%X] ", buttons_.jobIdMask,
                           buttons_.enableMask);
      // Buttons that have a job and are enabled are taken out unless buttonOverride_ is set:
      // changed 0x7 with job mask 0x3 and enable mask 0x1 leaves 0x6.
      changed &= ~(buttons_.jobIdMask & buttons_.enableMask);
    }
    // The factor 4 moves allowed8_ up by two bits before it joins allowed2_. If nothing is left
    // after this, the host gets no callback.
    changed &= (allowed8_ * 4) | allowed2_;
  }
  // The host hears of it with the lock released.
  if (changed) {
    int32_t v = static_cast<int32_t>(changed);
    _Fire_DedicatedCallback(90, &v);
  }
}

// Gathers the moving bits of pages 2 to 4 into one word laid out like the data mask. It works only
// on its arguments, so it can be applied to any snapshot and accessory mask; word and count must
// both be given.
void CMicDevice::ComputeMovingStatus(const uint8_t* area, const uint8_t* record, uint64_t acc, uint64_t* word,
                                     uint64_t* count) {
  const uint8_t* p2 = area + kAreaPage2;
  const uint8_t* p3 = area + kAreaPage3;
  const uint8_t* p4 = record + kRecordPage4;
  uint64_t w = 0;
  auto set = [&](int bit, bool on) {
    if (on) w |= Bit(bit);
  };
  set(KA7_DATA_BIT_ZPOSITION, (p2[page2::Flags] & 4) || (p2[page2::Moving] & 0x80));
  set(KA7_DATA_BIT_XPOSITION, (p2[page2::Moving + 1] & 1) || (p2[page2::Flags] & 1));
  set(KA7_DATA_BIT_YPOSITION, (p2[page2::Moving + 1] & 2) || (p2[page2::Flags] & 2));
  set(KA7_DATA_BIT_NOSEPIECE, p2[page2::Moving] & 1);
  set(KA7_DATA_BIT_CONDENSER, p2[page2::Moving] & 2);
  set(KA7_DATA_BIT_TURRET1POS, p2[page2::Moving] & 4);
  set(KA7_DATA_BIT_TURRET2POS, p2[page2::Moving] & 8);
  set(KA7_DATA_BIT_BARRIER1, p2[page2::Moving] & 0x10);
  set(KA7_DATA_BIT_BARRIER2, p2[page2::Moving] & 0x20);
  set(KA7_DATA_BIT_LIGHTPATH, p2[page2::Moving] & 0x40);
  set(KA7_DATA_BIT_ZLK_SWITCH, p3[page3::ZLK_Moving] & 1);
  set(KA7_DATA_BIT_ZLK_OFFSET, p3[page3::ZLK_Moving] & 2);
  set(KA7_DATA_BIT_ZLK_DM, p3[page3::ZLK_Moving] & 4);
  // Bits 2 to 6 of this byte map to data bits 29 to 33: k = 0 tests 0x04 for bit 29, and k = 4
  // tests 0x40 for bit 33.
  for (int k = 0; k < 5; ++k) set(29 + k, p2[page2::Moving + 1] & (4 << k));
  set(KA7_MIC_BIT_PWSS_SWITCH, p2[page2::PWS_Switches] & 1);
  set(KA7_MIC_BIT_PWSA_SWITCH, p2[page2::PWS_Switches] & 2);
  const uint64_t tirfCount = p4[page4::Moving_TIRF] & 0x3F;
  set(KA7_MIC_BIT_TIRF, tirfCount != 0);
  // Units that are not mounted are dropped from the word, and the TIRF value returned below
  // becomes 0 when its bit is among them.
  w = FilterByAccessory(w, acc);
  *word = w;
  *count = (w & Bit(KA7_MIC_BIT_TIRF)) ? tirfCount : 0;
}

}  // namespace ka7::driver
