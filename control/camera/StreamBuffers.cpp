#include "StreamBuffers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/uio.h>

#include "Futex.h"
#include "GvspProtocol.h"

uint32_t StreamGeometry::FrameSize() const {
  const uint64_t size = uint64_t{static_cast<uint32_t>(bitsPerPixel / 8)} * width * height;
  return size > StreamBuffers::kMaxFrameSize ? 0 : static_cast<uint32_t>(size);
}

uint16_t BitsPerPixelOfSizeCode(uint8_t code) {
  switch (code) {
    case 1: return 10;
    case 2: return 12;
    case 4: return 16;
    case 5: return 24;
    default: return 8;
  }
}

std::string StreamBuffers::RawName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "RawPacketsBuffer%03d", index);
  return name;
}

std::string StreamBuffers::FrameName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "FrameBuffer%03d", index);
  return name;
}

bool StreamBuffers::Allocate(const StreamGeometry& g) {
  const uint32_t frameSize = g.FrameSize();
  const uint32_t imagePerPacket = PacketImageSize(g.packetSize);
  if (frameSize == 0 || imagePerPacket == 0) return false;
  // Room for the frame's datagrams twice over, as the reader may run into the
  // next frame when a trailer is lost, and for leader and trailer.
  const size_t slotCount = 2 * ((size_t{frameSize} + imagePerPacket - 1) / imagePerPacket) + 4;
  Free();
  try {
    blocks_.reserve(kBlocks);
    for (int i = 0; i < kBlocks; ++i) blocks_.push_back(std::make_shared<PixelBlock>(frameSize, 0));
    for (int i = 0; i < kCount; ++i) {
      auto frame = std::make_unique<FrameBufferRecord>();
      frame->pixelFormat = g.pixelFormat;
      frame->bitsPerPixel = g.bitsPerPixel;
      frame->width = g.width;
      frame->height = g.height;
      frame->frameSize = frameSize;
      frame->pixels = TakeFreeBlock();
      auto raw = std::make_unique<RawPacketBuffer>();
      raw->packetSize = g.packetSize;
      raw->frameSize = frameSize;
      raw->area.assign(slotCount * raw->SlotBytes(), 0);
      raw->sizes.assign(slotCount + 1, 0);
      raw->image = TakeFreeBlock();
      raw->covered.reserve(slotCount);
      raw->spill.assign(RawPacketBuffer::kMaxBatch * size_t{g.packetSize}, 0);
      raw->sizeTablePosition = static_cast<uint32_t>(std::min<size_t>(raw->area.size(), UINT32_MAX));
      frames_[i] = std::move(frame);
      raw_[i] = std::move(raw);
    }
  } catch (const std::bad_alloc&) {
    Free();
    return false;
  }
  latestRaw = -1;
  for (auto& state : rawState_) state = kRawFree;
  for (auto& order : rawOrder_) order = 0;
  for (auto& readers : frameReaders_) readers = 0;
  frameWriting_ = -1;
  return true;
}

int StreamBuffers::TakeFreeRaw() {
  for (int i = 0; i < kCount; ++i) {
    int expected = kRawFree;
    if (raw_[i] && rawState_[i].compare_exchange_strong(expected, kRawFilling)) return i;
  }
  return -1;
}

bool StreamBuffers::AnyRawFree() const {
  for (int i = 0; i < kCount; ++i)
    if (raw_[i] && rawState_[i].load() == kRawFree) return true;
  return false;
}

int StreamBuffers::AcquireRawWaiting(int timeoutMs, const std::function<bool()>& keepWaiting) {
  const int free = TakeFreeRaw();
  if (free >= 0) return free;
  if (!assemblerStalled_.load() && timeoutMs > 0) {
    std::unique_lock lock(rawMutex_);
    const bool freed = rawFreed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                          [&] { return AnyRawFree() || !keepWaiting(); });
    if (!freed) assemblerStalled_ = true;
  }
  return AcquireRawForFilling();
}

void StreamBuffers::WakeRawWaiter() {
  { std::lock_guard lock(rawMutex_); }
  rawFreed_.notify_all();
}

bool StreamBuffers::AwaitPublished(int timeoutMs) {
  namespace futex = ka7::platform::futex;
  const timespec deadline = futex::DeadlineAfter(std::max(timeoutMs, 0));
  // Listening is announced before the look for a published frame: a
  // receiver that published before it is found by the look, one that
  // publishes after it sees the flag and notifies (all sequentially consistent).
  for (;;) {
    const uint32_t word = assemblerWord_.fetch_or(kListening) | kListening;
    if ((word & kHalted) || OldestPublished() >= 0) break;
    if (futex::Wait(&assemblerWord_, word, &deadline, true) == ETIMEDOUT) break;
    if (assemblerWord_.load() != word) break;  // notified or halted
    if (futex::Passed(deadline)) break;         // interrupted at the end
  }
  // A receiver that saw the flag before it went has published already: the
  // look after the flag is gone finds its frame.
  const uint32_t word = assemblerWord_.fetch_and(~kListening);
  return !(word & kHalted) && OldestPublished() >= 0;
}

bool StreamBuffers::NotifyAssembler() {
  if (!(assemblerWord_.load() & kListening)) return false;
  assemblerWord_.fetch_add(kNotified);
  ka7::platform::futex::Wake(&assemblerWord_, 1, true);
  return true;
}

void StreamBuffers::HaltAssembler() {
  assemblerWord_.fetch_or(kHalted);
  ka7::platform::futex::Wake(&assemblerWord_, 1, true);
}

bool StreamBuffers::AssemblerWaits() { return (assemblerWord_.load() & kListening) != 0; }

void StreamBuffers::ResumeAssembler() { assemblerWord_.fetch_and(~kHalted); }

int StreamBuffers::AcquireRawForFilling() {
  const int free = TakeFreeRaw();
  if (free >= 0) return free;
  // Every other buffer waits for the assembler: the oldest frame gives way.
  for (;;) {
    const int oldest = OldestPublished();
    if (oldest < 0) return -1;
    int expected = kRawPublished;
    if (rawState_[oldest].compare_exchange_strong(expected, kRawFilling)) {
      ++droppedRaw;
      return oldest;
    }
  }
}

int StreamBuffers::OldestPublished() const {
  int oldest = -1;
  for (int i = 0; i < kCount; ++i)
    if (rawState_[i].load() == kRawPublished && (oldest < 0 || rawOrder_[i].load() < rawOrder_[oldest].load()))
      oldest = i;
  return oldest;
}

int StreamBuffers::PublishRaw(int index) {
  rawOrder_[index].store(++published_);
  rawState_[index].store(kRawPublished);
  latestRaw.store(index, std::memory_order_release);
  return 0;
}

void StreamBuffers::ReleaseRaw(int index) {
  if (index >= 0 && index < kCount) rawState_[index].store(kRawFree);
}

int StreamBuffers::ClaimPublishedRaw() {
  // In the order received; the receiver may take the oldest back meanwhile.
  for (;;) {
    const int oldest = OldestPublished();
    if (oldest < 0) return -1;
    int expected = kRawPublished;
    if (rawState_[oldest].compare_exchange_strong(expected, kRawAssembling)) return oldest;
  }
}

void StreamBuffers::FinishRaw(int index) {
  int expected = kRawAssembling;
  if (index >= 0 && index < kCount) rawState_[index].compare_exchange_strong(expected, kRawFree);
  assemblerStalled_ = false;
  WakeRawWaiter();
}

bool StreamBuffers::BeginFrameRead(int index) {
  if (index < 0 || index >= kCount) return false;
  // Announced first, then checked: of a reader and the assembler meeting on
  // one frame, at least one sees the other (both sequentially consistent).
  frameReaders_[index].fetch_add(1);
  if (frameWriting_.load() == index) {
    frameReaders_[index].fetch_sub(1);
    return false;
  }
  return true;
}

void StreamBuffers::EndFrameRead(int index) {
  if (index >= 0 && index < kCount) frameReaders_[index].fetch_sub(1);
}

int StreamBuffers::BeginFrameWrite(int previous) {
  int candidate = previous < 0 ? 0 : Next(previous);
  for (int tries = 0; tries < kCount; ++tries, candidate = Next(candidate)) {
    if (candidate == previous) continue;
    frameWriting_.store(candidate);
    if (frameReaders_[candidate].load() == 0) return candidate;
  }
  frameWriting_.store(-1);
  return -1;
}

void StreamBuffers::EndFrameWrite() { frameWriting_.store(-1); }

void StreamBuffers::Free() {
  for (auto& r : raw_) r.reset();
  for (auto& f : frames_) f.reset();
  // Blocks the front end still holds live on with it and go when it lets them go.
  blocks_.clear();
}

bool StreamBuffers::Unshared(const PixelRef& block) {
  // The pool's reference and the record's: nobody else can take one any more
  // (references are handed out only from the latest frame, never the one
  // being written), so a count seen at 2 stays there.
  if (!block || block.use_count() > 2) return false;
  // The last other holder's reads come before this thread's writes.
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

PixelRef StreamBuffers::TakeFreeBlock() {
  for (const PixelRef& block : blocks_)
    if (block.use_count() == 1) {
      std::atomic_thread_fence(std::memory_order_acquire);
      return block;
    }
  return nullptr;
}

bool StreamBuffers::SetPixelFormat(uint32_t pixelFormat) {
  for (auto& f : frames_) {
    if (!f) return false;
    f->pixelFormat = pixelFormat;
  }
  return true;
}

// ---- RawFrameWriter ----

RawFrameWriter::RawFrameWriter(RawPacketBuffer& buffer)
    : buffer_(buffer),
      slots_(buffer.Slots()),
      share_(buffer.PayloadShare()),
      placeEnd_(static_cast<int64_t>(std::min<size_t>(buffer.frameSize, buffer.ImageSize()))),
      doneBytes_(uint64_t{buffer.frameSize} + buffer.packetSize),
      image_(buffer.Image()) {
  static_assert(kGvspHeader == gvsp::kHeaderSize && kGvspFormatAt == gvsp::kFormatOffset &&
                kGvspPayload == gvsp::FORMAT_PAYLOAD);
  buffer_.count = 0;
  buffer_.walked = false;
  buffer_.walkLacked = false;
  buffer_.covered.clear();
  if (!buffer_.sizes.empty()) buffer_.sizes[0] = 0;
  done_ = buffer_.Slots() == 0 || buffer_.PayloadShare() == 0 ||
          buffer_.spill.size() < RawPacketBuffer::kMaxBatch * size_t{buffer_.packetSize};
}

size_t RawFrameWriter::Prepare(size_t n, iovec* vectors) {
  laid_ = 0;
  base_ = buffer_.count;
  if (done_) return 0;
  n = std::min({n, RawPacketBuffer::kMaxBatch, SlotsLeft()});
  const size_t share = buffer_.PayloadShare();
  const size_t slotBytes = buffer_.SlotBytes();
  // The next payloads are expected in order, full, from the highest byte
  // written on; a frame's first datagram is its leader, which carries no image.
  const size_t skip = buffer_.count == 0 ? 1 : 0;
  for (size_t k = 0; k < n; ++k) {
    uint8_t* header = buffer_.Slot(base_ + k);
    uint8_t* place = buffer_.spill.data() + k * buffer_.packetSize;
    if (k >= skip) {
      const size_t offset = size_t{high_} + (k - skip) * share;
      if (offset + share <= buffer_.frameSize && offset + share <= buffer_.ImageSize())
        place = buffer_.Image() + offset;
    }
    landing_[k] = place;
    vectors[3 * k] = {header, gvsp::kHeaderSize};
    vectors[3 * k + 1] = {place, share};
    vectors[3 * k + 2] = {header + gvsp::kHeaderSize, slotBytes - gvsp::kHeaderSize};
  }
  laid_ = n;
  return n;
}

void RawFrameWriter::Cover(uint32_t begin, uint32_t end) {
  if (begin >= end) return;
  high_ = std::max(high_, end);
  auto& c = buffer_.covered;
  // In order, a payload continues the range before it.
  if (!c.empty() && begin >= c.back().first && begin <= c.back().second) {
    c.back().second = std::max(c.back().second, end);
    return;
  }
  if (c.size() < c.capacity()) {
    c.emplace_back(begin, end);
    return;
  }
  // More ranges than datagrams can make (never in practice): merge them to stay in bounds.
  std::sort(c.begin(), c.end());
  size_t kept = 0;
  for (size_t i = 1; i < c.size(); ++i) {
    if (c[i].first <= c[kept].second)
      c[kept].second = std::max(c[kept].second, c[i].second);
    else
      c[++kept] = c[i];
  }
  c.resize(kept + 1);
  if (c.size() < c.capacity()) c.emplace_back(begin, end);
}

void RawFrameWriter::Place(int64_t offset, const uint8_t* head, size_t headBytes, const uint8_t* tail,
                           size_t tailBytes) {
  const int64_t size = static_cast<int64_t>(std::min<size_t>(buffer_.frameSize, buffer_.ImageSize()));
  const int64_t n = static_cast<int64_t>(headBytes + tailBytes);
  if (offset < 0 || n <= 0 || offset >= size) return;
  const int64_t fit = std::min(n, size - offset);
  uint8_t* to = buffer_.Image() + offset;
  const size_t first = static_cast<size_t>(std::min<int64_t>(fit, static_cast<int64_t>(headBytes)));
  if (to != head) std::memmove(to, head, first);
  if (fit > static_cast<int64_t>(first)) std::memmove(to + first, tail, static_cast<size_t>(fit) - first);
  Cover(static_cast<uint32_t>(offset), static_cast<uint32_t>(offset + fit));
}

size_t RawFrameWriter::CommitBatch(size_t n, const uint32_t* sizes) {
  n = std::min(n, laid_);
  const size_t share = buffer_.PayloadShare();
  const int64_t imagePerPacket = static_cast<int64_t>(share);
  bool evacuated = false;
  // Before the first payload that is not where it landed is put in place,
  // every later one of the batch goes to the spill area: putting one in its
  // place may cover where another landed.
  const auto evacuate = [&](size_t from) {
    for (size_t j = from; j < n; ++j) {
      uint8_t* spill = buffer_.spill.data() + j * buffer_.packetSize;
      if (landing_[j] != spill) {
        const size_t bytes = std::min<size_t>(sizes[j] > gvsp::kHeaderSize ? sizes[j] - gvsp::kHeaderSize : 0, share);
        std::memcpy(spill, landing_[j], bytes);
        landing_[j] = spill;
      }
    }
    evacuated = true;
  };
  for (size_t k = 0; k < n; ++k) {
    if (done_) return k;
    const size_t size = std::min<size_t>(sizes[k], buffer_.packetSize);
    if (!gvsp::IsUsable(size)) continue;
    // Dropped datagrams leave no slot: the header slot follows the stored ones.
    const size_t index = buffer_.count;
    uint8_t* slot = buffer_.Slot(index);
    if (index != base_ + k) std::memmove(slot, buffer_.Slot(base_ + k), buffer_.SlotBytes());
    buffer_.sizes[index] = static_cast<uint16_t>(size);
    if (index == 0) buffer_.blockId = gvsp::BlockId(slot);
    buffer_.count = static_cast<uint32_t>(index + 1);
    buffer_.sizes[buffer_.count] = 0;

    const uint8_t format = gvsp::Format(slot);
    const size_t bytes = size - gvsp::kHeaderSize;
    if (format == gvsp::FORMAT_PAYLOAD) imageBytes_ += static_cast<uint32_t>(bytes);

    if (placing_) {
      const int id = gvsp::PacketId(slot);
      const int gap = id - lastId_ - 1;
      if (format == gvsp::FORMAT_TRAILER || written_ > int64_t{buffer_.frameSize}) {
        // Where assembly's walk ends, with what it will find.
        placing_ = false;
        buffer_.walked = true;
        buffer_.walkLacked = lacked_ || (format == gvsp::FORMAT_TRAILER && gap != 0);
      } else {
        int64_t offset = -1;
        if (format == gvsp::FORMAT_PAYLOAD) {
          if (gap >= 0) {
            offset = write_ + int64_t{gap} * imagePerPacket;
            write_ = offset + static_cast<int64_t>(bytes);
            written_ += int64_t{gap} * imagePerPacket + static_cast<int64_t>(bytes);
          } else if (id > 0) {
            offset = static_cast<int64_t>(bytes) * (id - 1);
          }
        }
        if (offset >= 0) {
          const size_t headBytes = std::min(bytes, share);
          const bool inPlace = bytes <= share && offset + static_cast<int64_t>(bytes) <= int64_t{buffer_.frameSize} &&
                               landing_[k] == buffer_.Image() + offset;
          if (!inPlace) {
            if (!evacuated) evacuate(k);
            ++moved_;
          }
          Place(offset, landing_[k], headBytes, slot + gvsp::kHeaderSize, bytes - headBytes);
        }
        if (gap != 0) lacked_ = true;
        if (gap >= 0) lastId_ = id;
      }
    }

    if (format == gvsp::FORMAT_TRAILER || uint64_t{imageBytes_} > uint64_t{buffer_.frameSize} + buffer_.packetSize ||
        buffer_.count >= buffer_.Slots())
      done_ = true;
  }
  return n;
}

std::vector<uint8_t> RawFrameWriter::CopyOut(size_t k, uint32_t size) const {
  size = std::min<uint32_t>(size, buffer_.packetSize);
  if (k >= laid_ || size == 0) return {};
  std::vector<uint8_t> d(size);
  const uint8_t* slot = buffer_.Slot(base_ + k);
  const size_t share = buffer_.PayloadShare();
  const size_t header = std::min<size_t>(size, gvsp::kHeaderSize);
  std::memcpy(d.data(), slot, header);
  const size_t head = std::min<size_t>(size - header, share);
  std::memcpy(d.data() + header, landing_[k], head);
  std::memcpy(d.data() + header + head, slot + gvsp::kHeaderSize, size - header - head);
  return d;
}

bool RawFrameWriter::Commit(const uint8_t* data, size_t size) {
  if (done_) return false;
  if (!gvsp::IsUsable(size)) return true;
  if (CommitNextPayload(data, size)) return !done_;
  iovec v[3];
  if (Prepare(1, v) == 0) {
    done_ = true;
    return false;
  }
  // Scattered as a read would.
  size = std::min<size_t>(size, buffer_.packetSize);
  size_t at = 0;
  for (const iovec& part : v) {
    const size_t n = std::min(part.iov_len, size - at);
    std::memmove(part.iov_base, data + at, n);
    at += n;
  }
  const uint32_t length = static_cast<uint32_t>(size);
  CommitBatch(1, &length);
  return !done_;
}

// ---- assembly ----

namespace {

// Copies into the holes of `covered` (ranges within [0, size)) from `from`.
void FillHoles(std::vector<std::pair<uint32_t, uint32_t>>& covered, uint8_t* to, const uint8_t* from, uint32_t size) {
  std::sort(covered.begin(), covered.end());
  uint32_t at = 0;
  for (const auto& [begin, end] : covered) {
    if (begin > at) std::memcpy(to + at, from + at, std::min(begin, size) - at);
    at = std::max(at, std::min(end, size));
    if (at >= size) return;
  }
  if (at < size) std::memcpy(to + at, from + at, size - at);
}

}  // namespace

AssemblyResult AssembleLatest(StreamBuffers& buffers, const std::atomic<bool>& streaming) {
  return AssembleRaw(buffers, buffers.latestRaw.load(std::memory_order_acquire), streaming);
}

namespace {

struct FrameWriteGuard {
  explicit FrameWriteGuard(StreamBuffers& b) : buffers(b) {}
  ~FrameWriteGuard() { buffers.EndFrameWrite(); }
  StreamBuffers& buffers;
};

}  // namespace

AssemblyResult AssembleRaw(StreamBuffers& buffers, int sourceIndex, const std::atomic<bool>& streaming) {
  AssemblyResult result;
  const int previousIndex = buffers.latestFrame.load(std::memory_order_acquire);
  FrameBufferRecord* previous = previousIndex >= 0 ? buffers.Frame(previousIndex) : nullptr;
  FrameWriteGuard guard(buffers);
  result.target = buffers.BeginFrameWrite(previousIndex);
  if (result.target < 0) return result;  // every other frame is being read: this one is dropped
  FrameBufferRecord* target = buffers.Frame(result.target);
  if (!target) return result;

  RawPacketBuffer* source =
      sourceIndex >= 0 && sourceIndex < StreamBuffers::kCount ? buffers.Raw(sourceIndex) : nullptr;
  const uint16_t previousNumber = previous ? previous->frameNumber.load() : uint16_t{0};
  // The target's block may still be held by the front end, which was handed
  // it with an earlier frame: it is left alone and a free one takes its place.
  const auto writableTarget = [&] {
    if (StreamBuffers::Unshared(target->pixels)) return true;
    PixelRef block = buffers.TakeFreeBlock();
    if (!block) return false;
    target->pixels = std::move(block);
    return true;
  };
  // A frame that fails leaves the previous image in the target.
  const auto fail = [&] {
    if (previous && previous != target && previous->pixels && writableTarget())
      std::memcpy(target->pixels->data(), previous->pixels->data(),
                  std::min(previous->pixels->size(), target->pixels->size()));
    return result;
  };
  if (!source) return fail();
  if (!source->image) {
    // Nothing of this frame was placed; the next one has a block again.
    ++buffers.noFreeBlock;
    source->image = buffers.TakeFreeBlock();
    return fail();
  }
  const uint32_t count = std::min<uint32_t>(source->count, static_cast<uint32_t>(source->Slots()));
  if (PacketImageSize(source->packetSize) == 0 || count == 0 || source->sizes[0] == 0) return fail();
  if (source->blockId == previousNumber) return fail();  // the same frame again
  if (gvsp::Format(source->Slot(0)) != gvsp::FORMAT_LEADER) return fail();

  // The image bytes are in place already; the walk decides whether the frame
  // completes and whether it lacked packets. The writer followed it as the
  // datagrams came, so a frame it saw to the end is not walked again.
  const uint32_t frameSize = std::min<uint32_t>(target->frameSize, source->frameSize);
  const StoredWalk walk = source->walked && source->frameSize == target->frameSize
                              ? StoredWalk{true, source->walkLacked}
                              : WalkStored(*source, target->frameSize, streaming);
  if (!walk.completes || !streaming.load(std::memory_order_relaxed)) return fail();
  // Places no payload wrote keep the previous image (the target's own bytes
  // for the first frame).
  const FrameBufferRecord* holes = previous ? previous : target;
  if (!target->pixels || !holes->pixels || source->ImageSize() != target->pixels->size() ||
      holes->pixels->size() < frameSize)
    return fail();
  FillHoles(source->covered, source->Image(), holes->pixels->data(), frameSize);
  // The frame's block becomes the frame buffer's; the raw buffer fills next
  // into the target's old one, unless the front end holds that.
  PixelRef old = std::move(target->pixels);
  target->pixels = std::move(source->image);
  source->image = StreamBuffers::Unshared(old) ? std::move(old) : buffers.TakeFreeBlock();
  result.success = true;
  result.lacked = walk.lacked;
  result.blockId = source->blockId;
  target->frameNumber = source->blockId;
  buffers.latestFrame.store(result.target, std::memory_order_release);
  return result;
}

StoredWalk WalkStored(const RawPacketBuffer& source, uint32_t frameSize, const std::atomic<bool>& streaming) {
  const uint32_t count = std::min<uint32_t>(source.count, static_cast<uint32_t>(source.Slots()));
  const int64_t imagePerPacket = PacketImageSize(source.packetSize);
  int64_t written = 0;
  int lastId = -1;
  bool lacked = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!streaming.load(std::memory_order_relaxed)) return {};
    const size_t size = std::min<size_t>(source.sizes[i], source.packetSize);
    if (size == 0) return {};
    if (!gvsp::IsUsable(size)) continue;
    const uint8_t* d = source.Slot(i);
    const int id = gvsp::PacketId(d);
    const int gap = id - lastId - 1;
    const uint8_t format = gvsp::Format(d);
    // A payload lost just before the trailer is as lacked as one lost earlier.
    if (format == gvsp::FORMAT_TRAILER || written > int64_t{frameSize})
      return {true, lacked || (format == gvsp::FORMAT_TRAILER && gap != 0)};
    const int64_t bytes = static_cast<int64_t>(size - gvsp::kHeaderSize);
    if (format == gvsp::FORMAT_PAYLOAD && gap >= 0) written += int64_t{gap} * imagePerPacket + bytes;
    if (gap != 0) lacked = true;
    if (gap >= 0) lastId = id;
  }
  return {};
}
