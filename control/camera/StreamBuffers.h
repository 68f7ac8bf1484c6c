#pragma once
// The stream's buffer sets: four raw packet buffers, each holding one frame's
// datagrams as received, and four frame buffers, each holding one assembled
// image; both used in turn. Also the two steps over them that need no socket
// and no thread: storing a frame's datagrams and assembling an image.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

// One frame's worth of received datagrams. The datagrams sit in slots of
// `packetSize` bytes, so that a batch read lands in place; the size table
// gives the length of each stored datagram, in order, and ends with a 0.
struct RawPacketBuffer {
  uint32_t sizeTablePosition = 0;  // bytes of the datagram area: where the size table would follow it
  uint16_t packetSize = 0;         // negotiated packet size; the largest datagram read
  uint16_t blockId = 0;            // block id of the first datagram stored for the frame
  uint32_t frameSize = 0;          // bytes of one image
  std::vector<uint8_t> area;       // slots × packetSize
  std::vector<uint16_t> sizes;     // slots + 1 entries
  uint32_t count = 0;              // datagrams stored for the current frame

  size_t Slots() const { return sizes.empty() ? 0 : sizes.size() - 1; }
  uint8_t* Slot(size_t i) { return area.data() + i * packetSize; }
  const uint8_t* Slot(size_t i) const { return area.data() + i * packetSize; }
};

// One assembled image.
struct FrameBufferRecord {
  uint32_t pixelFormat = 0;   // GigE Vision code, 0xFFFFFFFF for an unknown one
  uint16_t bitsPerPixel = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t frameNumber = 0;   // block id of the image; 0 until assembled
  uint32_t frameSize = 0;     // (bitsPerPixel / 8) × width × height
  std::vector<uint8_t> pixels;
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

  // Index of the raw buffer filled last and of the frame assembled last; -1 none.
  std::atomic<int> latestRaw{-1};
  std::atomic<int> latestFrame{-1};

  // Held shared while a thread reads or writes buffers, exclusively to replace them.
  std::shared_timed_mutex lock;

 private:
  std::array<std::unique_ptr<RawPacketBuffer>, kCount> raw_;
  std::array<std::unique_ptr<FrameBufferRecord>, kCount> frames_;
};

// Stores one frame's datagrams into a raw buffer as they are read.
class RawFrameWriter {
 public:
  explicit RawFrameWriter(RawPacketBuffer& buffer);

  // Where the next datagram is to be read to; null when no slot is left.
  uint8_t* NextSlot();
  size_t SlotsLeft() const { return buffer_.Slots() - buffer_.count; }
  // Takes a datagram of `size` bytes at `data` (moved into the next slot when
  // it is elsewhere). Datagrams of 8 bytes or less are dropped. Returns false
  // once the frame is complete: a trailer stored, more image bytes than
  // frame size + packet size, or no slot left.
  bool Commit(const uint8_t* data, size_t size);
  bool Done() const { return done_; }
  uint32_t ImageBytes() const { return imageBytes_; }

 private:
  RawPacketBuffer& buffer_;
  uint32_t imageBytes_ = 0;
  bool done_ = false;
};

// What assembling one raw buffer gave.
struct AssemblyResult {
  bool success = false;
  bool lacked = false;       // a packet missing or out of order
  uint16_t blockId = 0;      // of the source, on success
  int target = -1;           // frame buffer written
};

// Builds the image of the raw buffer `buffers.latestRaw` into the frame buffer
// after `buffers.latestFrame`, holes keeping the previous image. On success the
// target becomes the latest frame. Every write stays inside the target; a
// datagram whose bytes would fall outside it is cut there. `streaming` cleared
// part-way fails the frame.
AssemblyResult AssembleLatest(StreamBuffers& buffers, const std::atomic<bool>& streaming);
