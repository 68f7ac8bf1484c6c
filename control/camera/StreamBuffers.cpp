#include "StreamBuffers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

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
  const size_t slots = 2 * ((size_t{frameSize} + imagePerPacket - 1) / imagePerPacket) + 4;
  Free();
  try {
    for (int i = 0; i < kCount; ++i) {
      auto frame = std::make_unique<FrameBufferRecord>();
      frame->pixelFormat = g.pixelFormat;
      frame->bitsPerPixel = g.bitsPerPixel;
      frame->width = g.width;
      frame->height = g.height;
      frame->frameSize = frameSize;
      frame->pixels.assign(frameSize, 0);
      auto raw = std::make_unique<RawPacketBuffer>();
      raw->packetSize = g.packetSize;
      raw->frameSize = frameSize;
      raw->area.assign(slots * g.packetSize, 0);
      raw->sizes.assign(slots + 1, 0);
      raw->sizeTablePosition = static_cast<uint32_t>(std::min<size_t>(raw->area.size(), UINT32_MAX));
      frames_[i] = std::move(frame);
      raw_[i] = std::move(raw);
    }
  } catch (const std::bad_alloc&) {
    Free();
    return false;
  }
  latestRaw = -1;
  return true;
}

void StreamBuffers::Free() {
  for (auto& r : raw_) r.reset();
  for (auto& f : frames_) f.reset();
}

bool StreamBuffers::SetPixelFormat(uint32_t pixelFormat) {
  for (auto& f : frames_) {
    if (!f) return false;
    f->pixelFormat = pixelFormat;
  }
  return true;
}

// ---- RawFrameWriter ----

RawFrameWriter::RawFrameWriter(RawPacketBuffer& buffer) : buffer_(buffer) {
  buffer_.count = 0;
  if (!buffer_.sizes.empty()) buffer_.sizes[0] = 0;
  done_ = buffer_.Slots() == 0;
}

uint8_t* RawFrameWriter::NextSlot() {
  return buffer_.count < buffer_.Slots() ? buffer_.Slot(buffer_.count) : nullptr;
}

bool RawFrameWriter::Commit(const uint8_t* data, size_t size) {
  if (done_) return false;
  if (!gvsp::IsUsable(size)) return true;
  uint8_t* slot = NextSlot();
  if (!slot) {
    done_ = true;
    return false;
  }
  size = std::min<size_t>(size, buffer_.packetSize);
  if (data != slot) std::memmove(slot, data, size);
  buffer_.sizes[buffer_.count] = static_cast<uint16_t>(size);
  if (buffer_.count == 0) buffer_.blockId = gvsp::BlockId(slot);
  ++buffer_.count;
  buffer_.sizes[buffer_.count] = 0;
  const uint8_t format = gvsp::Format(slot);
  if (format == gvsp::FORMAT_PAYLOAD) imageBytes_ += static_cast<uint32_t>(size - gvsp::kHeaderSize);
  if (format == gvsp::FORMAT_TRAILER || uint64_t{imageBytes_} > uint64_t{buffer_.frameSize} + buffer_.packetSize ||
      buffer_.count >= buffer_.Slots())
    done_ = true;
  return !done_;
}

// ---- assembly ----

namespace {

// Copies n bytes to `offset` of the target's pixels; what falls outside is dropped.
void Place(FrameBufferRecord& target, int64_t offset, const uint8_t* data, int64_t n) {
  const int64_t size = static_cast<int64_t>(std::min<size_t>(target.frameSize, target.pixels.size()));
  if (offset < 0 || n <= 0 || offset >= size) return;
  std::memcpy(target.pixels.data() + offset, data, static_cast<size_t>(std::min(n, size - offset)));
}

// True when the stored datagrams are a leader and payloads numbered on
// without a gap whose bytes reach the frame's end before the frame completes:
// assembly then writes every byte of the image.
bool FillsWholeFrame(const RawPacketBuffer& source, uint32_t frameSize) {
  const uint32_t count = std::min<uint32_t>(source.count, static_cast<uint32_t>(source.Slots()));
  int64_t covered = 0;
  int lastId = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t size = std::min<size_t>(source.sizes[i], source.packetSize);
    if (!gvsp::IsUsable(size)) return false;
    const uint8_t* d = source.Slot(i);
    const uint8_t format = gvsp::Format(d);
    if (i == 0 && format != gvsp::FORMAT_LEADER) return false;
    if (format == gvsp::FORMAT_TRAILER || covered > int64_t{frameSize}) return covered >= int64_t{frameSize};
    const int id = gvsp::PacketId(d);
    if (id != lastId + 1) return false;
    lastId = id;
    if (format == gvsp::FORMAT_PAYLOAD) covered += static_cast<int64_t>(size - gvsp::kHeaderSize);
  }
  return false;
}

}  // namespace

AssemblyResult AssembleLatest(StreamBuffers& buffers, const std::atomic<bool>& streaming) {
  AssemblyResult result;
  const int previousIndex = buffers.latestFrame.load(std::memory_order_acquire);
  FrameBufferRecord* previous = previousIndex >= 0 ? buffers.Frame(previousIndex) : nullptr;
  result.target = previousIndex < 0 ? 0 : StreamBuffers::Next(previousIndex);
  FrameBufferRecord* target = buffers.Frame(result.target);
  if (!target) return result;

  const int sourceIndex = buffers.latestRaw.load(std::memory_order_acquire);
  const RawPacketBuffer* source = sourceIndex >= 0 ? buffers.Raw(sourceIndex) : nullptr;
  const uint16_t previousNumber = previous ? previous->frameNumber : 0;
  // Places that no datagram fills keep the previous image, and so does the
  // whole target of a frame that fails. A frame whose packets all came in
  // order fills every place itself: it is spared the copy.
  bool copied = !previous || previous == target;
  const auto copyPrevious = [&] {
    if (copied) return;
    std::memcpy(target->pixels.data(), previous->pixels.data(),
                std::min(previous->pixels.size(), target->pixels.size()));
    copied = true;
  };
  bool wrote = false;
  const auto fail = [&] {
    if (wrote) copied = !previous || previous == target;
    copyPrevious();
    return result;
  };
  if (!source || source->blockId == previousNumber || !FillsWholeFrame(*source, target->frameSize)) copyPrevious();
  if (!source) return fail();
  const int64_t imagePerPacket = PacketImageSize(source->packetSize);
  const uint32_t count = std::min<uint32_t>(source->count, static_cast<uint32_t>(source->Slots()));
  if (imagePerPacket == 0 || count == 0 || source->sizes[0] == 0) return fail();
  if (source->blockId == previousNumber) return fail();  // the same frame again
  if (gvsp::Format(source->Slot(0)) != gvsp::FORMAT_LEADER) return fail();

  int64_t write = 0;
  int64_t written = 0;
  int lastId = -1;
  bool lacked = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!streaming.load(std::memory_order_relaxed)) return fail();
    const size_t size = std::min<size_t>(source->sizes[i], source->packetSize);
    if (size == 0) return fail();
    if (!gvsp::IsUsable(size)) continue;
    const uint8_t* d = source->Slot(i);
    const int id = gvsp::PacketId(d);
    const int gap = id - lastId - 1;
    const uint8_t format = gvsp::Format(d);
    const int64_t bytes = static_cast<int64_t>(size - gvsp::kHeaderSize);
    // A payload lost just before the trailer is as lacked as one lost earlier.
    if (format == gvsp::FORMAT_TRAILER || written > int64_t{target->frameSize}) {
      if (format == gvsp::FORMAT_TRAILER && gap != 0) lacked = true;
      result.success = true;
      result.lacked = lacked;
      result.blockId = source->blockId;
      target->frameNumber = source->blockId;
      buffers.latestFrame.store(result.target, std::memory_order_release);
      return result;
    }
    if (format == gvsp::FORMAT_PAYLOAD) {
      wrote = true;
      if (gap >= 0) {
        const int64_t skipped = int64_t{gap} * imagePerPacket;
        Place(*target, write + skipped, d + gvsp::kHeaderSize, bytes);
        write += skipped + bytes;
        written += skipped + bytes;
      } else if (id > 0) {
        Place(*target, bytes * (id - 1), d + gvsp::kHeaderSize, bytes);
      }
    }
    if (gap != 0) lacked = true;
    if (gap >= 0) lastId = id;
  }
  return fail();
}
