#include "MsgController.h"

#include "DevicePacket.h"
#include "Ka7StatusPages.h"
#include "Logger.h"

#include <algorithm>
#include <cstring>

namespace ka7::server {

using link::RequestRecord;
using platform::MutexGuard;

namespace {
// How often the resend logic sends an unanswered command again before it gives it up.
constexpr int kResends = 3;
// A programmable switch's disable flag is set (0328: button, flag) and read (0B28: eight flags).
constexpr uint16_t kSwitchSet = 0x0328, kSwitchRead = 0x0B28;
constexpr int kSwitches = 8;

// Page 2 shows the selected epi LED channel's step and switch: that channel's
// row of the table follows it.
void KeepEpiLedChannel(link::EventSlot& slot, const uint8_t* page2) {
  const uint8_t b = page2[status::page2::Epi_LED];
  const int channel = b & 7;
  if (channel < 1 || channel > 4) return;
  link::EpiLedChannel& c = slot.epiLed[channel - 1];
  c.known = 1;
  c.step = static_cast<uint8_t>((b >> 4) & 7);
  c.on = static_cast<uint8_t>((b >> 7) & 1);
}
}  // namespace

int CommandCounterEntry(uint16_t code) {
  struct Row {
    int entry;
    uint16_t codes[4];
  };
  static const Row kTable[] = {
      {0, {0x1100}}, {1, {0x1104}}, {2, {0x1108}}, {3, {0x110C}}, {4, {0x1110}}, {5, {0x1114}}, {6, {0x1118}},
      {7, {0x111C}}, {8, {0x1120}}, {9, {0x1124}}, {10, {0x1128}}, {11, {0x112C}}, {12, {0x1130}}, {13, {0x1134}},
      {14, {0x1000}}, {16, {0x0204, 0x0208}}, {17, {0x0304, 0x020C}}, {18, {0x0210, 0x0214, 0x023C}},
      {19, {0x0218, 0x021C, 0x0228, 0x0240}}, {20, {0x0310, 0x0314, 0x0328}}, {21, {0x0308}},
      {22, {0x0318, 0x031C}}, {23, {0x0300}}, {24, {0x1200}}, {25, {0x1300}}, {26, {0x1400}},
      {27, {0x1204, 0x1220}}, {28, {0x1224, 0x1228}}, {29, {0x1304, 0x1404}}, {30, {0x1208, 0x1308, 0x1408}},
      {31, {0x120C, 0x130C, 0x140C}}, {32, {0x1508}}, {33, {0x150C}}, {34, {0x1510}}, {35, {0x1514}},
      {36, {0x1314}}, {37, {0x0220}}, {38, {0x0324}}, {39, {0x1318}}, {40, {0x1710}}, {41, {0x1714}},
      {42, {0x170C}}, {43, {0x1310}}, {44, {0x0230}}, {45, {0x1004}}, {46, {0x1008}}, {47, {0x100C}},
      {48, {0x1410}}, {49, {0x1414}},
  };
  for (const Row& r : kTable)
    for (uint16_t c : r.codes)
      if (c != 0 && c == code) return r.entry;
  return -1;
}

CSDKMsgController::CSDKMsgController() { closeEvent_.CreateLocal(platform::Event::Kind::ManualReset); }

bool CSDKMsgController::Init() {
  if (!buffer_.Init(true)) return false;
  return prc_.Init();
}

void CSDKMsgController::Close() {
  slots_.Close();
  prc_.Close();
  buffer_.Close();
}

link::DeviceArea* CSDKMsgController::Area(int deviceIndex) {
  if (!buffer_.isOpen() || deviceIndex < -1 || deviceIndex > 6) return nullptr;
  return &buffer_.buffer()->devices[deviceIndex + 1];
}

int* CSDKMsgController::Pending(int deviceIndex) {
  if (deviceIndex < -1 || deviceIndex > 15) return nullptr;
  return &pending_[deviceIndex + 1];
}

// The rows are read field by field without the tables' lock: every request
// looks at its row, and a host stopped while it held PLOCK once held them all.
int CSDKMsgController::DeviceIndexOfRow(int row) {
  if (!buffer_.isOpen() || !link::ValidRow(row)) return link::kFreeRow;
  return link::CCommMsgBuffer::RowDevice(buffer_.buffer()->clients[row]);
}

uint32_t CSDKMsgController::ProcessOfRow(int row) {
  if (!buffer_.isOpen() || !link::ValidRow(row)) return 0;
  return link::CCommMsgBuffer::RowProcess(buffer_.buffer()->clients[row]);
}

void CSDKMsgController::NotifyClients(int deviceIndex) { WakeClients(deviceIndex, false); }

void CSDKMsgController::WakeClients(int deviceIndex, bool io) {
  if (!buffer_.isOpen()) return;
  // Never inside a write of this thread (a counted reply is filed in one): the
  // host woken would find it under way.
  link::CCommMsgBuffer::AfterWrites([this, deviceIndex, io] {
    for (int row = 0; row < link::kClientRows; ++row) {
      if (DeviceIndexOfRow(row) != deviceIndex) continue;
      if (platform::Event* e = io ? prc_.GetIoptEvent(row) : prc_.GetInfoEvent(row)) e->Set();
    }
  });
}

int CSDKMsgController::SetAvailable(int deviceIndex, int value) {
  link::DeviceArea* a = Area(deviceIndex);
  if (!a) return -1;
  {
    link::CCommMsgBuffer::SharedWrite lock(buffer_, link::CCommMsgBuffer::statusLock());
    if (a->available != value) log::Logger().Printf(1, "<< Available is changed(%d-->%d) >>", a->available, value);
    a->available = value;
  }
  if (value == 0) {
    // The body that comes back may be another one, or have been switched off.
    std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::cacheLock());
    switchesEnabled_[deviceIndex + 1] = false;
  }
  NotifyClients(deviceIndex);
  return 0;
}

int CSDKMsgController::GetAvailable(int deviceIndex) {
  link::DeviceArea* a = Area(deviceIndex);
  if (!a) return -1;
  std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::statusLock());
  return a->available;
}

void CSDKMsgController::OnSoftwareTrigger(int deviceIndex, uint32_t mask8, uint32_t mask16) {
  log::Logger().Printf(1, "<< SoftwareTrigger (0x%02X,0x%04X) >>", mask8 & 0xFF, mask16 & 0xFFFF);
  link::DeviceArea* a = Area(deviceIndex);
  if (!a) return;
  {
    link::CCommMsgBuffer::SharedWrite lock(buffer_, link::CCommMsgBuffer::statusLock());
    a->changeCounter[2]++;
    for (int k = 0; k < 8; ++k) {
      if (mask8 & (1u << k)) a->risingEdges[k]++, a->fallingEdges[k]++;
      if (mask16 & (1u << k)) a->risingEdges[8 + k]++, a->fallingEdges[8 + k]++;
      if (mask16 & (1u << (8 + k))) a->risingEdges[16 + k]++, a->fallingEdges[16 + k]++;
    }
  }
  NotifyClients(deviceIndex);
}

bool CSDKMsgController::Held(int position) const {
  const RequestRecord& e = buffer_.buffer()->cache[position];
  // Entries the resend logic gave up on are not waited for any more.
  return (e.request.sequence & 0xFFFF) != 0 && e.request.word0 <= kResends && !collected_[position];
}

int CSDKMsgController::FreeCachePosition() {
  // The caller holds CLOCK. An entry whose client has not taken its reply yet,
  // answered or not, is kept: writing over it would lose that reply for its
  // client however soon it asks.
  for (int i = 0; i < link::kCacheEntries; ++i) {
    const int idx = (cachePosition_ + i) % link::kCacheEntries;
    if (!Held(idx)) return idx;
  }
  // Every entry is waited for. The client that leaves the most answers where
  // they are gives up its oldest answer first: a host sending without ever
  // collecting once pushed out the answer another host was just coming for.
  // Without such a client, the entry filed longest ago goes; its client's
  // wait finds no command of that number and ends with -14.
  int answers[link::kClientRows + 1] = {};
  auto bucket = [](int clientRow) { return link::ValidRow(clientRow) ? clientRow : link::kClientRows; };
  for (int idx = 0; idx < link::kCacheEntries; ++idx) {
    const RequestRecord& e = buffer_.buffer()->cache[idx];
    if ((e.response.sequence & 0xFFFF) != 0) ++answers[bucket(e.request.clientRow)];
  }
  int hog = 0;
  for (int b = 1; b <= link::kClientRows; ++b)
    if (answers[b] > answers[hog]) hog = b;
  int oldest = -1;
  for (int idx = 0; idx < link::kCacheEntries && answers[hog] > 1; ++idx) {
    const RequestRecord& e = buffer_.buffer()->cache[idx];
    if (bucket(e.request.clientRow) != hog || (e.response.sequence & 0xFFFF) == 0) continue;
    if (oldest < 0 || filedAt_[idx] < filedAt_[oldest]) oldest = idx;
  }
  if (oldest < 0) {
    oldest = 0;
    for (int idx = 1; idx < link::kCacheEntries; ++idx)
      if (filedAt_[idx] < filedAt_[oldest]) oldest = idx;
  }
  const RequestRecord& e = buffer_.buffer()->cache[oldest];
  const bool answered = (e.response.sequence & 0xFFFF) != 0;
  log::Logger().Printf(-1, " AddedToCache [CMD] cache full: %s entry [%d] 0x%X dropped.",
                       answered ? "uncollected" : "unanswered", oldest, e.request.sequence & 0xFFFF);
  if (!answered) StopCounting(oldest);
  return oldest;
}

int CSDKMsgController::AddedToCacheCommand(const RequestRecord& command) {
  const int row = command.request.clientRow;
  if (row < 0) {
    log::Logger().Printf(-1, " AddedToCache [CMD] error.(ClientID=%d)", row);
    return -98;
  }
  if (!buffer_.isOpen()) return -98;
  const int device = link::ValidRow(row) ? DeviceIndexOfRow(row) : -1;
  const int seq = command.request.sequence & 0xFFFF;
  link::CCommMsgBuffer::SharedWrite lock(buffer_, link::CCommMsgBuffer::cacheLock());
  auto* cache = buffer_.buffer()->cache;
  // The body's numbers come round again after 32767: an entry kept that long under
  // the same number is stale, and its reply must never answer the new command.
  for (int idx = 0; idx < link::kCacheEntries && seq != 0; ++idx) {
    RequestRecord& stale = cache[idx];
    if ((stale.request.sequence & 0xFFFF) != seq) continue;
    StopCounting(idx);
    std::memset(&stale, 0, sizeof stale);
    stale.messageIndex = idx;
    collected_[idx] = false;
  }
  const int pos = FreeCachePosition();
  RequestRecord& e = cache[pos];
  e.messageIndex = pos;
  e.request = command.request;
  e.request.word0 = 0;  // resend count
  std::memset(&e.response, 0, sizeof e.response);
  collected_[pos] = false;
  filedAt_[pos] = ++filings_;
  StopCounting(pos);  // a command written over stops counting first
  counted_[pos] = true;
  sentTo_[pos] = device;
  if (int* p = Pending(device)) ++*p;
  NoteSwitchCommand(pos, device, link::PacketCode(command.request.payload));
  cachePosition_ = (pos + 1) % link::kCacheEntries;
  return pos;
}

void CSDKMsgController::MarkCollected(int position, int collector) {
  if (!buffer_.isOpen() || !link::ValidRow(collector) || position < 0 || position >= link::kCacheEntries) return;
  std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::cacheLock());
  if (buffer_.buffer()->cache[position].request.clientRow == collector) collected_[position] = true;
}

void CSDKMsgController::MarkRowCollected(int row, bool answeredOnly) {
  if (!buffer_.isOpen() || !link::ValidRow(row)) return;
  std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::cacheLock());
  for (int idx = 0; idx < link::kCacheEntries; ++idx) {
    const RequestRecord& e = buffer_.buffer()->cache[idx];
    const int32_t number = answeredOnly ? e.response.sequence : e.request.sequence;
    if (e.request.clientRow == row && (number & 0xFFFF) != 0) collected_[idx] = true;
  }
}

int CSDKMsgController::NextUnansweredEntry(RequestRecord* out, int start) {
  if (!buffer_.isOpen()) return -1;
  std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::cacheLock());
  auto* cache = buffer_.buffer()->cache;
  int idx = start < 0 ? cachePosition_ : start;
  for (int step = 0; step < link::kCacheEntries; ++step) {
    idx = (idx - 1 + link::kCacheEntries) % link::kCacheEntries;
    if (idx == cachePosition_ && step > 0) break;
    RequestRecord& e = cache[idx];
    if ((e.request.sequence & 0xFFFF) == 0 || (e.response.sequence & 0xFFFF) != 0) continue;
    if (++e.request.word0 <= kResends) {
      if (out) *out = e;
      return idx;
    }
    if (e.request.word0 == kResends + 1) StopCounting(idx);  // given up: no longer pending
  }
  return -1;
}

link::EventSlot* CSDKMsgController::Slot(int deviceIndex) {
  if (!buffer_.isOpen() || deviceIndex < -1 || deviceIndex > 6) return nullptr;
  return &buffer_.eventPart()->slots[deviceIndex + 1];
}

int CSDKMsgController::OnNewStatus(int deviceIndex, int pageIndex, const uint8_t image[256]) {
  link::DeviceArea* a = Area(deviceIndex);
  link::EventSlot* slot = Slot(deviceIndex);
  if (!a || !slot || !image || pageIndex < 0 || pageIndex > 3) return -1;
  {
    link::CCommMsgBuffer::SharedWrite lock(buffer_, link::CCommMsgBuffer::statusLock());
    if (pageIndex == 3) {
      slot->page4Counter++;
      std::memcpy(slot->page4, image + 192, 64);
    } else {
      a->changeCounter[pageIndex]++;
      if (pageIndex == 0) {
        const uint8_t* old = a->statusPages[0];
        const uint8_t* now = image;
        for (int g = 0; g < 7; ++g) {
          // A bit counts once when it rose in either of its two bytes.
          const uint8_t rose = static_cast<uint8_t>((~old[48 + g] & now[48 + g]) | (~old[55 + g] & now[55 + g]));
          for (int b = 0; b < 8; ++b)
            if (rose & (1u << b)) a->binaryCounters[8 * g + b]++;
        }
      } else if (pageIndex == 1) {
        KeepEpiLedChannel(*slot, image + 64);
      } else if (pageIndex == 2) {
        const uint8_t* old = a->statusPages[2];
        const uint8_t* now = image + 128;
        for (int k = 0; k < 3; ++k) {
          const uint8_t rose = static_cast<uint8_t>(~old[23 + k] & now[23 + k]);
          const uint8_t fell = static_cast<uint8_t>(old[23 + k] & ~now[23 + k]);
          for (int b = 0; b < 8; ++b) {
            if (rose & (1u << b)) a->risingEdges[8 * k + b]++;
            if (fell & (1u << b)) a->fallingEdges[8 * k + b]++;
          }
        }
        const uint8_t rose29 = static_cast<uint8_t>(~old[29] & now[29]);
        for (int b = 0; b < 8; ++b)
          if (rose29 & (1u << b)) a->risingEdges29[b]++;
      }
      std::memcpy(a->statusPages, image, 192);
    }
  }
  if (pageIndex == 2) WakeClients(deviceIndex, true);
  NotifyClients(deviceIndex);
  return 0;
}

int CSDKMsgController::GetStatusSnapshot(int deviceIndex, uint8_t image[256]) {
  link::DeviceArea* a = Area(deviceIndex);
  link::EventSlot* slot = Slot(deviceIndex);
  if (!a || !slot || !image) return -1;
  std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::statusLock());
  std::memcpy(image, a->statusPages, 192);
  std::memcpy(image + 192, slot->page4, 64);
  return 0;
}

int CSDKMsgController::ResetClientEvents() {
  int count = 0;
  for (int row = 0; row < link::kClientRows; ++row) {
    if (platform::Event* e = prc_.GetInfoEvent(row)) {
      e->Reset();
      ++count;
    }
    if (platform::Event* e = prc_.GetIoptEvent(row)) e->Reset();
  }
  return count;
}

int CSDKMsgController::SetKeepZDriveStatus(int deviceIndex, int status, int tolerance, int waitMs, int position) {
  link::DeviceArea* a = Area(deviceIndex);
  if (!a) return -1;
  {
    link::CCommMsgBuffer::SharedWrite lock(buffer_, link::CCommMsgBuffer::statusLock());
    if (status == a->zKeepStatus && position == a->zKeepPosition) return 0;
    if (status <= 0) {
      a->zKeepStatus = 0;
      a->zKeepTolerance = tolerance;
      a->zKeepWaitMs = waitMs;
      a->zKeepPosition = position;
      return 0;
    }
  }
  log::Logger().Printf(1, "<< KeepZDrive status(%d,%d,%d,%d) >>", status, tolerance, waitMs, position);
  {
    link::CCommMsgBuffer::SharedWrite lock(buffer_, link::CCommMsgBuffer::statusLock());
    a->changeCounter[1]++;
    a->zKeepStatus = status;
    a->zKeepTolerance = tolerance;
    a->zKeepWaitMs = waitMs;
    a->zKeepPosition = position;
  }
  NotifyClients(deviceIndex);
  return 0;
}

void CSDKMsgController::GetKeepZDriveStatus(int deviceIndex, int* status, int* tolerance, int* waitMs, int* position) {
  link::DeviceArea* a = Area(deviceIndex);
  if (!a) return;
  std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::statusLock());
  if (status) *status = a->zKeepStatus;
  if (tolerance) *tolerance = a->zKeepTolerance;
  if (waitMs) *waitMs = a->zKeepWaitMs;
  if (position) *position = a->zKeepPosition;
}

void CSDKMsgController::SetBusyOwner(int owner, int deviceIndex, int value) {
  link::EventSlot* slot = Slot(deviceIndex);
  if (!slot) return;
  {
    link::CCommMsgBuffer::SharedWrite lock(buffer_, link::CCommMsgBuffer::statusLock());
    slot->busyValue = value;
    slot->busyOwner = owner;
  }
  NotifyClients(deviceIndex);
}

void CSDKMsgController::ForgetEpiLedChannels(int deviceIndex) {
  link::EventSlot* slot = Slot(deviceIndex);
  if (!slot) return;
  link::CCommMsgBuffer::SharedWrite lock(buffer_, link::CCommMsgBuffer::statusLock());
  std::memset(slot->epiLed, 0, sizeof slot->epiLed);
}

int CSDKMsgController::IsBusy(int deviceIndex) {
  link::DeviceArea* a = Area(deviceIndex);
  link::EventSlot* slot = Slot(deviceIndex);
  if (!a || !slot) return 0;
  std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::statusLock());
  return std::max(a->statusPages[2][21] & 1, static_cast<int>(slot->busyValue));
}

int CSDKMsgController::AddedToCacheReply(const RequestRecord& reply) {
  const int row = reply.response.clientRow;
  const int seq = reply.response.sequence & 0xFFFF;
  if (row < 0) {
    log::Logger().Printf(-1, " AddedToCache [RES] error.(ClientID=%d)", row);
    return -99;
  }
  if (seq == 0) {
    log::Logger().Printf(-1, " AddedToCache [ERR-2]: MsgQueue [%d]%d,0x%X", cachePosition_, row, seq);
    return -2;
  }
  link::CCommMsgBuffer::SharedWrite lock(buffer_, link::CCommMsgBuffer::cacheLock());
  for (int i = 0; i < link::kCacheEntries; ++i) {
    const int idx = (cachePosition_ - i + link::kCacheEntries) % link::kCacheEntries;
    RequestRecord& e = buffer_.buffer()->cache[idx];
    if ((e.request.sequence & 0xFFFF) != seq || e.request.sequence == 0) continue;
    if ((e.response.sequence & 0xFFFF) == 0) {
      e.response = reply.response;
      // Counted out where it was counted in: by the body it was sent to, whoever
      // read it. A command given up before its late reply came is out already.
      StopCounting(idx);
      CountCommandReply(reply);
      NoteSwitchReply(idx);
    }
    return idx;
  }
  log::Logger().Printf(-1, " AddedToCache [ERR-3]: MsgQueue [%d]%d,0x%X", cachePosition_, row, seq);
  return -3;
}

bool CSDKMsgController::GivenUp(int sequence) {
  sequence &= 0xFFFF;
  if (sequence == 0 || !buffer_.isOpen()) return false;
  std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::cacheLock());
  for (const RequestRecord& e : buffer_.buffer()->cache)
    if ((e.request.sequence & 0xFFFF) == sequence)
      return (e.response.sequence & 0xFFFF) == 0 && e.request.word0 > kResends;
  // Its entry went to a newer command (a given-up one goes first): its reply,
  // should it come, has nowhere to go.
  return true;
}

bool CSDKMsgController::RetrieveFromCache(int sequence, RequestRecord* out, int collector) {
  sequence &= 0xFFFF;
  if (sequence == 0 || !buffer_.isOpen()) return false;
  std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::cacheLock());
  for (int i = 0; i < link::kCacheEntries; ++i) {
    const int idx = (cachePosition_ - i + link::kCacheEntries) % link::kCacheEntries;
    const RequestRecord& e = buffer_.buffer()->cache[idx];
    if ((e.response.sequence & 0xFFFF) != sequence) continue;
    log::Logger().Printf(5, " Retrieve from cache.[0x%X]", sequence);
    if (out) {
      out->messageIndex = e.messageIndex;
      out->response = e.response;
    }
    if (link::ValidRow(collector) && e.request.clientRow == collector) collected_[idx] = true;
    return true;
  }
  return false;
}

void CSDKMsgController::CollectTakenReplies(const std::function<void(int sequence, int clientRow)>& taken) {
  link::RequestSlotTable* t = slots_.table();
  if (!t || !buffer_.isOpen()) return;
  for (int i = 0; i < link::kRequestSlots; ++i) {
    link::RequestSlot& s = t->slots[i];
    const uint32_t written = s.takenWritten.load(std::memory_order_acquire);
    uint32_t& read = takenRead_[i];
    // Notes written over before they were read leave their entries untaken, as
    // if their host had not come for them yet.
    if (written - read > link::kTakenNotes) read = written - link::kTakenNotes;
    for (; read != written; ++read) {
      const link::TakenReply note = s.taken[read % link::kTakenNotes];
      const int seq = note.sequence & 0xFFFF;
      bool held = false;
      if (seq != 0 && note.position >= 0 && note.position < link::kCacheEntries) {
        std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::cacheLock());
        const RequestRecord& e = buffer_.buffer()->cache[note.position];
        // Only the entry's own host takes its reply, and only while it is there.
        held = (e.request.sequence & 0xFFFF) == seq && (e.response.sequence & 0xFFFF) == seq &&
               e.request.clientRow == note.clientRow && link::ValidRow(note.clientRow);
        if (held) collected_[note.position] = true;
      }
      if (!held) continue;
      log::Logger().Printf(5, " Retrieve from cache.[0x%X]", seq);
      taken(seq, note.clientRow);
    }
  }
}

bool CSDKMsgController::FindCommand(int sequence, int* type, int* clientRow) {
  sequence &= 0xFFFF;
  if (sequence == 0 || !buffer_.isOpen()) return false;
  std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::cacheLock());
  for (int i = 0; i < link::kCacheEntries; ++i) {
    const int idx = (cachePosition_ - i + link::kCacheEntries) % link::kCacheEntries;
    const RequestRecord& e = buffer_.buffer()->cache[idx];
    if ((e.request.sequence & 0xFFFF) != sequence) continue;
    if (type) *type = e.request.type;
    if (clientRow) *clientRow = e.request.clientRow;
    return true;
  }
  return false;
}

void CSDKMsgController::CountCommandReply(const RequestRecord& reply) {
  const uint16_t code = static_cast<uint16_t>(reply.response.payload[2] << 8 | reply.response.payload[3]);
  const int entry = CommandCounterEntry(code);
  if (entry < 0) return;
  const int device = DeviceIndexOfRow(reply.response.clientRow);
  link::DeviceArea* a = Area(device);
  if (!a) return;
  {
    link::CCommMsgBuffer::SharedWrite lock(buffer_, link::CCommMsgBuffer::statusLock());
    a->changeCounter[0]++;
    a->binaryCounters[entry]++;
  }
  NotifyClients(device);
}

void CSDKMsgController::NoteSwitchCommand(int position, int deviceIndex, uint16_t code) {
  if (!Pending(deviceIndex)) return;
  const int body = deviceIndex + 1;
  if (code == kSwitchSet) {
    ++switchSets_[body];
    switchesEnabled_[body] = false;
  } else if (code == kSwitchRead) {
    switchSetsBeforeRead_[position] = switchSets_[body];
  }
}

void CSDKMsgController::NoteSwitchReply(int position) {
  const RequestRecord& e = buffer_.buffer()->cache[position];
  const int deviceIndex = sentTo_[position];
  if (!Pending(deviceIndex)) return;
  const int body = deviceIndex + 1;
  const uint16_t code = link::PacketCode(e.request.payload);
  if (code == kSwitchSet) {
    // However the body took it, the switch may be disabled now.
    switchesEnabled_[body] = false;
    return;
  }
  if (code != kSwitchRead || link::PacketCode(e.response.payload) != kSwitchRead) return;
  if ((e.response.payload[link::kPktAnswer] >> 4) != link::kAnswerAccepted) return;
  bool anyDisabled = false;
  for (int k = 0; k < kSwitches; ++k)
    anyDisabled |= link::GetBE32(e.response.payload + link::kPktParams + 4 * k) != 0;
  if (anyDisabled) switchesEnabled_[body] = false;
  // A set filed after the read may have come to the body before it.
  else if (switchSetsBeforeRead_[position] == switchSets_[body]) switchesEnabled_[body] = true;
}

bool CSDKMsgController::SwitchesKnownEnabled(int deviceIndex) {
  if (!Pending(deviceIndex)) return false;
  std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::cacheLock());
  return switchesEnabled_[deviceIndex + 1];
}

int CSDKMsgController::GetPendingCount(int clientRow) {
  // Every row: a row above 15 once read 0 here, and its reply wait ended at
  // once with an empty answer taken for a success.
  if (!link::ValidRow(clientRow)) return 0;
  const int* p = Pending(DeviceIndexOfRow(clientRow));
  if (!p) return 0;
  std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::cacheLock());
  return *p;
}

void CSDKMsgController::StopCounting(int position) {
  if (!counted_[position]) return;
  counted_[position] = false;
  if (int* p = Pending(sentTo_[position]); p && *p > 0) --*p;
}

void CSDKMsgController::LowerPending(int deviceIndex) {
  int* p = Pending(deviceIndex);
  if (!p || !buffer_.isOpen()) return;
  std::lock_guard<std::recursive_mutex> lock(link::CCommMsgBuffer::cacheLock());
  int oldest = -1;
  for (int idx = 0; idx < link::kCacheEntries; ++idx)
    if (counted_[idx] && sentTo_[idx] == deviceIndex && (oldest < 0 || filedAt_[idx] < filedAt_[oldest]))
      oldest = idx;
  if (oldest >= 0) StopCounting(oldest);
  else if (*p > 0) --*p;
}

void CSDKMsgController::PutResponse(const RequestRecord& copy) {
  // A holder of MLOCK now writes or reads the request half (its host, or the
  // next host of the record): the response half is written all the same, and
  // its host knows it by the stamp.
  MutexGuard lock(prc_.mlock(), link::kRecordLockWaitMs);
  if (!lock.owns())
    log::Logger().Printf(-1, " PutResponse: MLOCK was not free within %d ms; the response is written without it.",
                         link::kRecordLockWaitMs);
  buffer_.buffer()->record.response = copy.response;
  prc_.resEvent().Set();
}

}  // namespace ka7::server
