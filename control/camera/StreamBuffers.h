#pragma once
// The stream's buffer sets: four raw packet buffers, each holding one frame's
// datagrams as received, and four frame buffers, each holding one assembled
// image; both used in turn. Also the two steps over them that need no socket
// and no thread: storing a frame's datagrams and assembling an image.
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

// One image's bytes. Blocks go round without being copied: the receiver
// places a frame's payloads into the block of its raw buffer, assembly makes
// that block the frame buffer's, and the front end is handed a reference to
// it. A block the front end still holds is not written again; its place is
// taken by a free one.
using PixelBlock = std::vector<uint8_t>;
using PixelRef = std::shared_ptr<PixelBlock>;

// One frame's worth of received datagrams. Payload bytes are received
// straight into `image` at the place their packet id is expected to take, so
// that assembly moves nothing in the usual case; each datagram keeps its GVSP
// header, and the bytes beyond a full payload's share, in a header slot of
// `area`. The size table gives the length of each stored datagram, in order,
// and ends with a 0.
struct RawPacketBuffer {
  // Datagrams read by one batch read, at most.
  static constexpr size_t kMaxBatch = 128;

  uint32_t sizeTablePosition = 0;  // bytes of the header slots: where the size table would follow them
  uint16_t packetSize = 0;         // negotiated packet size; the largest datagram read
  uint16_t blockId = 0;            // block id of the first datagram stored for the frame
  uint32_t frameSize = 0;          // bytes of one image
  std::vector<uint8_t> area;       // slots × SlotBytes(): header, then the bytes past a full payload
  std::vector<uint16_t> sizes;     // slots + 1 entries
  uint32_t count = 0;              // datagrams stored for the current frame

  // The image as this frame's payloads place it; handed to a frame buffer
  // (exchanged, not copied) when the frame assembles. Null while no free
  // block could be had: the frame then places nothing and fails.
  PixelRef image;
  // Byte ranges [first, second) of `image` that this frame's payloads wrote.
  std::vector<std::pair<uint32_t, uint32_t>> covered;
  // Where payloads land that have no place in `image` yet: kMaxBatch × packetSize.
  std::vector<uint8_t> spill;

  // What assembly's walk over the stored datagrams finds, as the writer saw
  // them come: set once they reached the walk's end (a trailer, or more image
  // bytes than a frame holds), so that assembly need not walk them again.
  bool walked = false;
  bool walkLacked = false;

  uint8_t* Image() { return image ? image->data() : nullptr; }
  size_t ImageSize() const { return image ? image->size() : 0; }
  size_t Slots() const { return sizes.empty() ? 0 : sizes.size() - 1; }
  size_t SlotBytes() const { return packetSize - PayloadShare(); }
  size_t PayloadShare() const { return packetSize > 36 ? packetSize - 36u : 0u; }
  uint8_t* Slot(size_t i) { return area.data() + i * SlotBytes(); }
  const uint8_t* Slot(size_t i) const { return area.data() + i * SlotBytes(); }
};

// One assembled image.
struct FrameBufferRecord {
  uint32_t pixelFormat = 0;   // GigE Vision code, 0xFFFFFFFF for an unknown one
  uint16_t bitsPerPixel = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // Block id of the image; 0 until assembled. Written by the assembler, read by the GUI thread.
  std::atomic<uint16_t> frameNumber{0};
  uint32_t frameSize = 0;     // (bitsPerPixel / 8) × width × height
  PixelRef pixels;            // never null once allocated
};

// Geometry of a stream as read from the camera's registers.
struct StreamGeometry {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerPixel = 8;
  uint32_t pixelFormat = 0;
  uint16_t packetSize = 0;

  // Whole bytes per pixel times pixels; 0 when the product does not fit.
  uint32_t FrameSize() const;
};

// Bits per pixel of the camera's pixel size code: 0 8, 1 10, 2 12, 4 16, 5 24, else 8.
uint16_t BitsPerPixelOfSizeCode(uint8_t code);
// Bits per pixel a standard pixel format code carries in its size field
// (bits 16 to 23): 8 for Mono8 and BayerRG8, 24 for RGB8.
inline uint16_t BitsPerPixelOfPixelFormat(uint32_t code) { return static_cast<uint16_t>((code >> 16) & 0xFF); }

// Payload bytes of a full datagram, 0 for a packet size that cannot carry any.
inline uint32_t PacketImageSize(uint16_t packetSize) {
  return packetSize > 36 ? packetSize - 36u : 0u;
}

class StreamBuffers {
 public:
  static constexpr int kCount = 4;
  // Frames this far above their size are refused (a ROI read wrongly).
  static constexpr uint32_t kMaxFrameSize = 256u * 1024u * 1024u;

  static std::string RawName(int index);    // "RawPacketsBuffer000" ..
  static std::string FrameName(int index);  // "FrameBuffer000" ..
  static int Next(int index) { return index + 1 >= kCount ? 0 : index + 1; }

  // Replaces all eight buffers for `g`; false when memory cannot be had.
  bool Allocate(const StreamGeometry& g);
  void Free();
  // Sets a new pixel format in every frame buffer; false when one is missing.
  bool SetPixelFormat(uint32_t pixelFormat);

  RawPacketBuffer* Raw(int i) { return raw_[i].get(); }
  FrameBufferRecord* Frame(int i) { return frames_[i].get(); }

  // Blocks the front end may hold at once (its three frames in turn), and
  // one to spare: with these the pool never runs dry.
  static constexpr int kHandedOut = 3;
  static constexpr int kBlocks = 2 * kCount + kHandedOut + 1;
  // Assembler (and Allocate): a block nobody holds, now held by the caller
  // only; null when every block is held (a consumer keeps more frames than
  // it may). The pool never grows.
  PixelRef TakeFreeBlock();
  // `block` (a record's) is held by nobody else: it may be written.
  static bool Unshared(const PixelRef& block);
  // Frames dropped because no free block was left.
  std::atomic<uint64_t> noFreeBlock{0};
  // Frames assembled but never handed out: the front end asked only after
  // newer ones had come.
  std::atomic<uint64_t> passedOver{0};

  // Index of the raw buffer filled last and of the frame assembled last; -1 none.
  std::atomic<int> latestRaw{-1};
  std::atomic<int> latestFrame{-1};

  // Hand-off of raw buffers between the receiver and the assembler. The
  // receiver fills a free buffer and publishes it; the assembler claims the
  // published ones in the order they came, so an assembler a frame or two
  // behind (a busy machine) loses none. Only when no buffer is free does the
  // receiver take back the oldest frame still waiting (dropped, counted): it
  // never writes into the one being assembled, and the backlog stays bounded.
  enum RawState : int { kRawFree = 0, kRawFilling = 1, kRawPublished = 2, kRawAssembling = 3 };
  // Receiver: a free buffer, else the oldest published one, now being
  // filled; -1 when none (cannot happen with four buffers).
  int AcquireRawForFilling();
  // Receiver: a free buffer, waiting up to `timeoutMs` for the assembler to
  // give one back while `keepWaiting()`; then as AcquireRawForFilling. A wait
  // that ran out is not made again until the assembler finished a frame: an
  // assembler that is stuck costs one wait, not one per frame.
  int AcquireRawWaiting(int timeoutMs, const std::function<bool()>& keepWaiting);
  // Ends a receiver's wait at once (the stream stops).
  void WakeRawWaiter();
  // Receiver: the filled buffer becomes the latest, queued behind the
  // published ones. Returns 0 (nothing is dropped here).
  int PublishRaw(int index);
  // Receiver: gives back a buffer it filled nothing into.
  void ReleaseRaw(int index);
  // Assembler: claims the oldest published buffer; -1 when there is none.
  int ClaimPublishedRaw();
  // Assembler: done with the claimed buffer.
  void FinishRaw(int index);
  int RawStateOf(int index) const { return rawState_[index].load(); }
  // Frames the receiver dropped because every buffer waited for the assembler.
  std::atomic<uint64_t> droppedRaw{0};
  // Set while a wake-up of the assembler is on its way; the receiver sends no second one.
  std::atomic<bool> assemblyPending{false};
  // An assembler that has just finished a frame waits here a while for the
  // next one, so that a running stream wakes it with one notification
  // instead of an event through its thread's event loop per frame.
  // Assembler: waits up to `timeoutMs` for a published frame; true when one
  // may be there. False at once while halted.
  bool AwaitPublished(int timeoutMs);
  // Receiver, after PublishRaw: wakes an assembler waiting in AwaitPublished;
  // false when none waits (it must then be woken by an event).
  bool NotifyAssembler();
  // The stream stops: a waiting assembler returns at once, and waits no more
  // until ResumeAssembler.
  void HaltAssembler();
  void ResumeAssembler();
  // An assembler is in AwaitPublished now.
  bool AssemblerWaits();

  // Readers of assembled frames (the GUI thread's copy) and the assembler
  // keep out of each other's way: the assembler never writes into a frame
  // being read, and a reader backs off from the frame being assembled.
  bool BeginFrameRead(int index);
  void EndFrameRead(int index);
  // Assembler: the frame buffer to assemble into after `previous` (-1 none),
  // marked as being assembled; -1 when every other one is being read.
  int BeginFrameWrite(int previous);
  void EndFrameWrite();

  // Held shared while a thread reads or writes buffers, exclusively to replace them.
  std::shared_timed_mutex lock;

 private:
  std::array<std::unique_ptr<RawPacketBuffer>, kCount> raw_;
  std::array<std::unique_ptr<FrameBufferRecord>, kCount> frames_;
  // Every block of the current geometry; a block is free while only this holds it.
  std::vector<PixelRef> blocks_;
  int OldestPublished() const;
  int TakeFreeRaw();
  bool AnyRawFree() const;
  std::mutex rawMutex_;
  std::condition_variable rawFreed_;
  std::atomic<bool> assemblerStalled_{false};
  // The assembler's wait, on a futex word without a mutex: a wake-up per
  // frame is one system call on each side and no more. Bits: the assembler
  // listens, the stream is halted; above them a count each notification
  // advances, so that a wait never misses one.
  static constexpr uint32_t kListening = 1, kHalted = 2, kNotified = 4;
  std::atomic<uint32_t> assemblerWord_{0};
  std::array<std::atomic<int>, kCount> rawState_{};
  // Publication order of each raw buffer; the receiver alone counts.
  std::array<std::atomic<uint64_t>, kCount> rawOrder_{};
  uint64_t published_ = 0;
  std::array<std::atomic<int>, kCount> frameReaders_{};
  std::atomic<int> frameWriting_{-1};
};

// Stores one frame's datagrams into a raw buffer as they are read, and puts
// their image bytes in place as assembly would: a payload goes to the write
// place plus the skipped packets' share, one with an id at or below the last
// to (its bytes) × (id - 1); nothing beyond the image, nothing after the
// trailer or once more than a frame was written.
class RawFrameWriter {
 public:
  explicit RawFrameWriter(RawPacketBuffer& buffer);

  // Lays out reads of up to `n` datagrams (at most RawPacketBuffer::kMaxBatch
  // and the slots left): datagram k goes to vectors[3k] (its header),
  // vectors[3k + 1] (a full payload's share, where the next packet is
  // expected) and vectors[3k + 2] (anything longer). Returns how many were
  // laid out; 0 once the frame is done.
  size_t Prepare(size_t n, iovec* vectors);
  // Takes the first `n` datagrams of the reads laid out by Prepare,
  // sizes[k] bytes each. Payloads that did not land in their place are moved
  // there. Returns how many were taken: the rest came after the frame's end
  // and can be had with CopyOut.
  size_t CommitBatch(size_t n, const uint32_t* sizes);
  // Datagram k of the last batch, as it was read (for one not taken).
  std::vector<uint8_t> CopyOut(size_t k, uint32_t size) const;

  // Takes one datagram of `size` bytes from elsewhere, as if read. Datagrams
  // of 8 bytes or less are dropped. Returns false once the frame is
  // complete: a trailer stored, more image bytes than frame size + packet
  // size, or no slot left.
  bool Commit(const uint8_t* data, size_t size);
  // Takes the usual datagram straight into its place: the payload that
  // follows the last one, in full or the frame's short last one, inside the
  // image. False, taking nothing, for any other datagram (Commit takes those).
  // Inline: it runs for nearly every datagram of a stream.
  bool CommitNextPayload(const uint8_t* data, size_t size) {
    const size_t index = buffer_.count;
    if (done_ || !placing_ || index == 0 || index + 1 >= slots_ || size <= kGvspHeader || size > buffer_.packetSize ||
        data[kGvspFormatAt] != kGvspPayload || ((data[6] << 8) | data[7]) != lastId_ + 1)
      return false;
    const size_t bytes = size - kGvspHeader;
    const int64_t end = write_ + static_cast<int64_t>(bytes);
    if (bytes > share_ || end > placeEnd_) return false;
    std::memcpy(buffer_.Slot(index), data, kGvspHeader);
    std::memcpy(image_ + write_, data + kGvspHeader, bytes);
    buffer_.sizes[index] = static_cast<uint16_t>(size);
    buffer_.count = static_cast<uint32_t>(index + 1);
    buffer_.sizes[index + 1] = 0;
    imageBytes_ += static_cast<uint32_t>(bytes);
    // In order, a payload continues the range before it.
    auto& c = buffer_.covered;
    if (!c.empty() && c.back().second == static_cast<uint32_t>(write_)) {
      c.back().second = static_cast<uint32_t>(end);
      high_ = std::max(high_, static_cast<uint32_t>(end));
    } else {
      Cover(static_cast<uint32_t>(write_), static_cast<uint32_t>(end));
    }
    write_ = end;
    written_ = end;
    ++lastId_;
    if (uint64_t{imageBytes_} > doneBytes_ || buffer_.count >= slots_) done_ = true;
    return true;
  }
  bool Done() const { return done_; }
  uint32_t ImageBytes() const { return imageBytes_; }
  size_t SlotsLeft() const { return buffer_.Slots() - buffer_.count; }
  // Payloads of this frame that had to be moved after the read.
  uint32_t Moved() const { return moved_; }

 private:
  // Writes n bytes (from two pieces) at `offset` of the image, cut at its end.
  void Place(int64_t offset, const uint8_t* head, size_t headBytes, const uint8_t* tail, size_t tailBytes);
  void Cover(uint32_t begin, uint32_t end);

  // The GVSP fields the inline path reads (the protocol header is not pulled in here).
  static constexpr size_t kGvspHeader = 8;
  static constexpr size_t kGvspFormatAt = 4;
  static constexpr uint8_t kGvspPayload = 3;

  RawPacketBuffer& buffer_;
  // Fixed for the writer's life.
  size_t slots_ = 0;
  size_t share_ = 0;
  int64_t placeEnd_ = 0;   // no payload is placed past this: the frame size, or the image when smaller
  uint64_t doneBytes_ = 0; // more image bytes than this end the frame
  uint8_t* image_ = nullptr;
  uint32_t imageBytes_ = 0;
  bool done_ = false;
  // Assembly's walk, followed as datagrams come.
  int64_t write_ = 0;
  int64_t written_ = 0;
  int lastId_ = -1;
  bool placing_ = true;  // false after the trailer or once more than a frame was written
  bool lacked_ = false;  // a datagram out of order so far
  uint32_t high_ = 0;    // end of the highest bytes written this frame
  uint32_t moved_ = 0;
  // The last batch laid out.
  size_t base_ = 0;
  size_t laid_ = 0;
  std::array<uint8_t*, RawPacketBuffer::kMaxBatch> landing_{};
};

// Assembly's walk over the datagrams stored in `source`, in order: whether a
// trailer (or more image bytes than `frameSize`) completes the frame, and
// whether a packet was missing or out of order before it. Stops, completing
// nothing, when `streaming` is cleared.
struct StoredWalk {
  bool completes = false;
  bool lacked = false;
};
StoredWalk WalkStored(const RawPacketBuffer& source, uint32_t frameSize, const std::atomic<bool>& streaming);

// What assembling one raw buffer gave.
struct AssemblyResult {
  bool success = false;
  bool lacked = false;       // a packet missing or out of order
  uint16_t blockId = 0;      // of the source, on success
  int target = -1;           // frame buffer written
};

// Builds the image of the raw buffer `sourceIndex` into the frame buffer
// after `buffers.latestFrame` (skipping one being read), holes keeping the
// previous image. On success the target becomes the latest frame: it takes
// the raw buffer's placed image in exchange for its old pixels, which the raw
// buffer fills next. A failed frame leaves a copy of the previous image in the
// target. `streaming` cleared part-way fails the frame.
AssemblyResult AssembleRaw(StreamBuffers& buffers, int sourceIndex, const std::atomic<bool>& streaming);
// The same for the raw buffer `buffers.latestRaw`.
AssemblyResult AssembleLatest(StreamBuffers& buffers, const std::atomic<bool>& streaming);
