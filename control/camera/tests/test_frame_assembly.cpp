// Frame assembly from crafted GVSP datagrams: the raw buffer as the reader
// fills it, and the image built from it, with packets in and out of order,
// lost, repeated, beyond the frame, and frames that lose their trailer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <deque>
#include <set>
#include <thread>
#include <numeric>
#include <vector>

#include "GvspProtocol.h"
#include "StreamBuffers.h"

namespace {

// A 16 x 4 picture in 8-bit pixels, 16 image bytes per packet: four payloads.
constexpr uint32_t kWidth = 16;
constexpr uint32_t kHeight = 4;
constexpr uint16_t kPacketSize = 36 + 16;
constexpr uint32_t kFrameSize = kWidth * kHeight;
constexpr uint32_t kPerPacket = 16;

using Datagram = std::vector<uint8_t>;

// The picture of block b: byte i is b * 64 + i (mod 256), so that every
// place tells which frame and which byte it came from.
std::vector<uint8_t> Picture(uint16_t block) {
  std::vector<uint8_t> p(kFrameSize);
  for (uint32_t i = 0; i < kFrameSize; ++i) p[i] = static_cast<uint8_t>(block * 64 + i);
  return p;
}

Datagram Payload(uint16_t block, uint32_t id) {
  const std::vector<uint8_t> p = Picture(block);
  const uint32_t at = (id - 1) * kPerPacket;
  if (at >= kFrameSize) {
    const std::vector<uint8_t> junk(kPerPacket, 0xEE);
    return gvsp::BuildPayload(block, id, junk.data(), junk.size());
  }
  return gvsp::BuildPayload(block, id, p.data() + at, std::min(kPerPacket, kFrameSize - at));
}

// Leader, the payloads in `ids` order, trailer.
std::vector<Datagram> Frame(uint16_t block, std::vector<uint32_t> ids = {1, 2, 3, 4}, bool trailer = true) {
  std::vector<Datagram> d = {gvsp::BuildLeader(block, 0x01080009, kWidth, kHeight)};
  for (uint32_t id : ids) d.push_back(Payload(block, id));
  if (trailer) d.push_back(gvsp::BuildTrailer(block, 5, kHeight));
  return d;
}

class Assembly : public ::testing::Test {
 protected:
  void SetUp() override {
    StreamGeometry g;
    g.width = kWidth;
    g.height = kHeight;
    g.bitsPerPixel = 8;
    g.pixelFormat = 0x01080009;
    g.packetSize = kPacketSize;
    ASSERT_TRUE(buffers_.Allocate(g));
  }

  // Stores datagrams as the reader does, into the next raw buffer, until the
  // writer calls the frame complete; returns how many it took.
  size_t Receive(const std::vector<Datagram>& datagrams) {
    RawPacketBuffer& raw = *buffers_.Raw(nextRaw_);
    RawFrameWriter writer(raw);
    size_t taken = 0;
    for (const Datagram& d : datagrams) {
      ++taken;
      if (!writer.Commit(d.data(), d.size())) break;
    }
    buffers_.latestRaw = nextRaw_;
    nextRaw_ = StreamBuffers::Next(nextRaw_);
    return taken;
  }

  // Reads `datagrams` as batch reads of up to `batch` datagrams would: each
  // read scatters all its datagrams over the laid-out vectors before any is
  // taken. Datagrams after the frame's end are copied out to `after`.
  size_t ReceiveInBatches(const std::vector<Datagram>& datagrams, size_t batch, std::vector<Datagram>* after = nullptr) {
    RawPacketBuffer& raw = *buffers_.Raw(nextRaw_);
    RawFrameWriter writer(raw);
    size_t taken = 0;
    for (size_t at = 0; at < datagrams.size() && !writer.Done();) {
      iovec v[3 * RawPacketBuffer::kMaxBatch];
      uint32_t sizes[RawPacketBuffer::kMaxBatch];
      const size_t n = writer.Prepare(std::min(batch, datagrams.size() - at), v);
      if (n == 0) break;
      for (size_t k = 0; k < n; ++k) sizes[k] = Scatter(datagrams[at + k], v + 3 * k);
      const size_t t = writer.CommitBatch(n, sizes);
      taken += t;
      if (after)
        for (size_t k = t; k < n; ++k) after->push_back(writer.CopyOut(k, sizes[k]));
      at += n;
      if (t < n) break;
    }
    moved_ = writer.Moved();
    buffers_.latestRaw = nextRaw_;
    nextRaw_ = StreamBuffers::Next(nextRaw_);
    return taken;
  }

  // What the kernel does with one datagram and three vectors.
  static uint32_t Scatter(const Datagram& d, const iovec* v) {
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
      const size_t n = std::min(v[i].iov_len, d.size() - at);
      std::memcpy(v[i].iov_base, d.data() + at, n);
      at += n;
    }
    return static_cast<uint32_t>(at);
  }

  AssemblyResult Assemble(const std::vector<Datagram>& datagrams) {
    Receive(datagrams);
    return AssembleLatest(buffers_, streaming_);
  }

  std::vector<uint8_t> Latest() {
    const FrameBufferRecord* f = buffers_.Frame(buffers_.latestFrame);
    return f && f->pixels ? *f->pixels : std::vector<uint8_t>{};
  }

  StreamBuffers buffers_;
  std::atomic<bool> streaming_{true};
  int nextRaw_ = 0;
  uint32_t moved_ = 0;
};

TEST_F(Assembly, FramesInOrderAndOutOfOrder) {
  struct Case {
    const char* name;
    std::vector<uint32_t> ids;
    bool lacked;
  };
  const Case cases[] = {
      {"in order", {1, 2, 3, 4}, false},
      {"two swapped", {1, 3, 2, 4}, true},    // 2 goes to its own place; the write place stays
      {"reversed", {4, 3, 2, 1}, true},
      {"repeated packet", {1, 2, 2, 3, 4}, true},
  };
  uint16_t block = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AssemblyResult r = Assemble(Frame(block, c.ids));
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.lacked, c.lacked);
    EXPECT_EQ(r.blockId, block);
    EXPECT_EQ(Latest(), Picture(block));
    ++block;
  }
}

TEST_F(Assembly, LostPacketKeepsThePreviousBytesInItsPlace) {
  ASSERT_TRUE(Assemble(Frame(1)).success);
  for (uint32_t lost : {1u, 3u, 4u}) {
    SCOPED_TRACE(lost);
    std::vector<uint32_t> ids = {1, 2, 3, 4};
    ids.erase(ids.begin() + (lost - 1));
    const std::vector<uint8_t> before = Latest();
    const uint16_t block = static_cast<uint16_t>(lost + 1);
    const AssemblyResult r = Assemble(Frame(block, ids));
    ASSERT_TRUE(r.success);
    // Also the last payload lost just before the trailer counts as lacked.
    EXPECT_TRUE(r.lacked);
    std::vector<uint8_t> expected = Picture(block);
    const uint32_t at = (lost - 1) * kPerPacket;
    std::copy(before.begin() + at, before.begin() + at + kPerPacket, expected.begin() + at);
    EXPECT_EQ(Latest(), expected);
  }
}

TEST_F(Assembly, RefusedFramesLeaveThePreviousImage) {
  ASSERT_TRUE(Assemble(Frame(7)).success);
  const std::vector<uint8_t> seven = Picture(7);
  const int latest = buffers_.latestFrame;

  struct Case {
    const char* name;
    std::vector<Datagram> datagrams;
  };
  std::vector<Datagram> noLeader = Frame(9);
  noLeader.erase(noLeader.begin());
  std::vector<Datagram> repeated = Frame(7);
  const Case cases[] = {
      {"same block id again", repeated},
      {"leader lost", noLeader},
      {"trailer lost and nothing after", Frame(9, {1, 2, 3, 4}, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AssemblyResult r = Assemble(c.datagrams);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(buffers_.latestFrame, latest) << "the latest frame stays";
    EXPECT_EQ(*buffers_.Frame(r.target)->pixels, seven) << "the target holds a copy of the previous image";
  }
  // A stream stop part-way fails the frame too.
  streaming_ = false;
  EXPECT_FALSE(Assemble(Frame(10)).success);
}

TEST_F(Assembly, BytesBeyondTheFrameAreDropped) {
  // Ids far beyond the frame, a payload longer than a packet's share at the
  // last place, and an id that wraps back: nothing lands outside the image.
  std::vector<Datagram> d = Frame(3, {1, 2, 3, 4, 200, 65535});
  std::vector<uint8_t> big(kPacketSize - gvsp::kHeaderSize, 0xAB);
  d.insert(d.end() - 1, gvsp::BuildPayload(3, 4, big.data(), big.size()));
  const AssemblyResult r = Assemble(d);
  ASSERT_TRUE(r.success);
  EXPECT_TRUE(r.lacked);
  const std::vector<uint8_t> image = Latest();
  ASSERT_EQ(image.size(), kFrameSize);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 48, Picture(3).begin()));
}

TEST_F(Assembly, ShortDatagramsAreDroppedAndFullBuffersEndTheFrame) {
  RawPacketBuffer& raw = *buffers_.Raw(0);
  RawFrameWriter writer(raw);
  const Datagram eight(8, 0x02);  // a header alone, even a trailer's, is dropped
  EXPECT_TRUE(writer.Commit(eight.data(), eight.size()));
  EXPECT_EQ(raw.count, 0u);
  // A flood of tiny datagrams fills the slots and ends the frame, inside the buffer.
  const Datagram tiny = gvsp::BuildPayload(1, 1, reinterpret_cast<const uint8_t*>("x"), 1);
  size_t n = 0;
  while (writer.Commit(tiny.data(), tiny.size()) && n < 100000) ++n;
  EXPECT_EQ(raw.count, raw.Slots());
  EXPECT_EQ(raw.sizes.back(), 0) << "the size table ends with a 0";
  EXPECT_FALSE(writer.Commit(tiny.data(), tiny.size()));
}

TEST_F(Assembly, LostTrailerReadsOnIntoTheNextFrame) {
  // The reader stops once the image bytes pass a frame and a packet; the
  // mixed buffer fails, and the next frame assembles again.
  std::vector<Datagram> stream = Frame(5, {1, 2, 3, 4}, false);
  for (const Datagram& d : Frame(6)) stream.push_back(d);
  const size_t taken = Receive(stream);
  EXPECT_LT(taken, stream.size());
  EXPECT_FALSE(AssembleLatest(buffers_, streaming_).success);
  ASSERT_TRUE(Assemble(Frame(7)).success);
  EXPECT_EQ(Latest(), Picture(7));
}

// The writer follows assembly's walk as the datagrams come, so that assembly
// need not walk them again: for every shape of frame, read one at a time and
// in batches, what the writer saw is what the walk over the stored datagrams
// finds (whether the frame completes, and whether it lacked a packet).
TEST_F(Assembly, TheWritersViewOfTheWalkIsTheWalk) {
  struct Shape {
    const char* name;
    std::vector<Datagram> datagrams;
  };
  const auto join = [](std::vector<Datagram> a, const std::vector<Datagram>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<Datagram> wrongTrailer = Frame(9, {1, 2, 3, 4}, false);
  wrongTrailer.push_back(gvsp::BuildTrailer(9, 7, kHeight));
  std::vector<Datagram> noLeader = Frame(10);
  noLeader.erase(noLeader.begin());
  std::vector<Shape> shapes = {
      {"in order", Frame(1)},
      {"a payload lost", Frame(2, {1, 2, 4})},
      {"the last payload lost", Frame(3, {1, 2, 3})},
      {"out of order", Frame(4, {2, 1, 3, 4})},
      {"a payload twice", Frame(5, {1, 2, 2, 3, 4})},
      {"ids beyond the frame", Frame(6, {1, 2, 3, 4, 5, 6, 7})},
      {"trailer lost, the next frame read on", join(Frame(7, {1, 2, 3, 4}, false), Frame(8))},
      {"a trailer out of its place", wrongTrailer},
      {"no leader", noLeader},
      {"no trailer", Frame(11, {1, 2, 3, 4}, false)},
  };
  // Shapes of the same kinds, mixed at random (a fixed seed: the same every run).
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int k = 0; k < 300; ++k) {
    const uint16_t block = static_cast<uint16_t>(20 + k);
    std::vector<uint32_t> ids;
    for (uint32_t id = 1; id <= 4 + next(3); ++id)
      if (next(5) != 0) ids.push_back(id);
    for (uint32_t swaps = next(3); swaps > 0 && ids.size() > 1; --swaps)
      std::swap(ids[next(uint32_t(ids.size()))], ids[next(uint32_t(ids.size()))]);
    if (next(4) == 0 && !ids.empty()) ids.push_back(ids[next(uint32_t(ids.size()))]);
    std::vector<Datagram> d = Frame(block, ids, next(6) != 0);
    if (next(8) == 0) d.erase(d.begin());
    if (next(5) == 0) d = join(d, Frame(static_cast<uint16_t>(block + 1000)));
    shapes.push_back({"mixed", d});
  }
  for (const Shape& shape : shapes)
    for (const size_t batch : {size_t{0}, size_t{1}, size_t{3}, RawPacketBuffer::kMaxBatch}) {
      const int raw = nextRaw_;
      if (batch == 0)
        Receive(shape.datagrams);
      else
        ReceiveInBatches(shape.datagrams, batch);
      const RawPacketBuffer& buffer = *buffers_.Raw(raw);
      const StoredWalk walk = WalkStored(buffer, kFrameSize, streaming_);
      ASSERT_EQ(buffer.walked, walk.completes) << shape.name << ", batch " << batch;
      if (walk.completes) {
        EXPECT_EQ(buffer.walkLacked, walk.lacked) << shape.name << ", batch " << batch;
      }
    }
}

TEST_F(Assembly, BatchReadsPutEveryPayloadInItsPlace) {
  // Payloads land where the next ids are expected; those that arrive out of
  // order, twice, or after a loss are moved to their place, in reads of any
  // size, without spoiling payloads that landed beside them.
  std::vector<uint8_t> big(kPacketSize - gvsp::kHeaderSize);  // longer than a payload's share
  std::iota(big.begin(), big.end(), uint8_t{0xA0});
  struct Case {
    const char* name;
    std::vector<uint32_t> ids;  // 0: the oversized payload, as id 2
    bool lacked;
    std::vector<int> fromPrevious;  // packet places that keep the previous image
  };
  const Case cases[] = {
      {"in order", {1, 2, 3, 4}, false, {}},
      {"two swapped", {1, 3, 2, 4}, true, {}},
      {"reversed", {4, 3, 2, 1}, true, {}},
      {"first repeated", {1, 1, 2, 3, 4}, true, {}},
      {"last repeated late", {1, 2, 3, 4, 2}, true, {}},
      {"one lost", {1, 3, 4}, true, {2}},
      {"two lost, one late", {1, 4, 2}, true, {3}},
      {"oversized", {1, 0, 3, 4}, false, {}},
  };
  uint16_t block = 1;
  ASSERT_TRUE(Assemble(Frame(block++)).success);
  for (const Case& c : cases) {
    for (size_t batch : {size_t{1}, size_t{2}, size_t{3}, RawPacketBuffer::kMaxBatch}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(batch));
      std::vector<Datagram> d = Frame(block, c.ids);
      for (size_t i = 1; i + 1 < d.size(); ++i)
        if (c.ids[i - 1] == 0) d[i] = gvsp::BuildPayload(block, 2, big.data(), big.size());
      const std::vector<uint8_t> before = Latest();
      ReceiveInBatches(d, batch);
      const AssemblyResult r = AssembleLatest(buffers_, streaming_);
      ASSERT_TRUE(r.success);
      EXPECT_EQ(r.lacked, c.lacked);
      std::vector<uint8_t> expected = Picture(block);
      for (int place : c.fromPrevious)
        std::copy_n(before.begin() + (place - 1) * kPerPacket, kPerPacket, expected.begin() + (place - 1) * kPerPacket);
      if (std::string(c.name) == "oversized") {
        // Its 44 bytes follow packet 1; packet 3 follows them, cut at the
        // image's end, and packet 4 falls beyond it.
        std::copy(big.begin(), big.end(), expected.begin() + kPerPacket);
        std::copy_n(Picture(block).begin() + 2 * kPerPacket, kFrameSize - kPerPacket - big.size(),
                    expected.begin() + kPerPacket + big.size());
      }
      EXPECT_EQ(Latest(), expected);
      if (std::string(c.name) == "in order") {
        EXPECT_EQ(moved_, 0u) << "every payload landed in place";
      }
      ++block;
    }
  }
}

// Datagrams taken one at a time (the packet ring's way, which takes a payload
// that continues the frame straight into its place) leave the raw buffer
// exactly as a batch read of the same datagrams does.
TEST_F(Assembly, OneAtATimeAndBatchReadsFillTheRawBufferAlike) {
  std::vector<uint8_t> big(kPacketSize - gvsp::kHeaderSize, 0xB5);
  std::vector<uint8_t> tail(5, 0xC6);
  struct Case {
    const char* name;
    std::vector<Datagram> datagrams;
  };
  std::vector<Datagram> oversized = Frame(3, {1, 2, 3, 4});
  oversized[2] = gvsp::BuildPayload(3, 2, big.data(), big.size());
  std::vector<Datagram> shortLast = Frame(4, {1, 2, 3});
  shortLast.insert(shortLast.end() - 1, gvsp::BuildPayload(4, 4, tail.data(), tail.size()));
  std::vector<Datagram> pastTrailer = Frame(5);
  pastTrailer.push_back(Payload(6, 1));
  std::vector<Datagram> beyond = Frame(7, {1, 2, 3, 4, 5, 6});
  const Case cases[] = {
      {"in order", Frame(1)},
      {"one lost", Frame(2, {1, 3, 4})},
      {"repeated", Frame(8, {1, 2, 2, 3, 4})},
      {"out of order", Frame(9, {2, 1, 3, 4})},
      {"oversized", oversized},
      {"short last payload", shortLast},
      {"payload after the trailer", pastTrailer},
      {"payloads beyond the frame", beyond},
  };
  const auto snapshot = [](const RawPacketBuffer& r) {
    std::vector<uint8_t> all(r.area.begin(), r.area.begin() + r.count * r.SlotBytes());
    for (uint32_t i = 0; i <= r.count; ++i) {
      all.push_back(uint8_t(r.sizes[i]));
      all.push_back(uint8_t(r.sizes[i] >> 8));
    }
    all.insert(all.end(), r.image->begin(), r.image->end());
    for (const auto& [begin, end] : r.covered) {
      all.push_back(uint8_t(begin));
      all.push_back(uint8_t(end));
    }
    return all;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i : {0, 1}) std::fill(buffers_.Raw(i)->image->begin(), buffers_.Raw(i)->image->end(), 0);
    nextRaw_ = 0;
    const size_t takenOne = Receive(c.datagrams);
    const size_t takenBatch = ReceiveInBatches(c.datagrams, RawPacketBuffer::kMaxBatch);
    EXPECT_GT(buffers_.Raw(0)->count, 0u);
    EXPECT_EQ(snapshot(*buffers_.Raw(0)), snapshot(*buffers_.Raw(1)));
    // The batch read takes every datagram it read up to the frame's end.
    EXPECT_LE(takenBatch, takenOne);
  }
}

TEST_F(Assembly, BatchReadsDropShortDatagramsAndKeepTheNextFrame) {
  // A header alone amid a read is dropped without a gap in the stored
  // datagrams; the next frame's datagrams in the same read are handed back whole.
  std::vector<Datagram> d = Frame(1);
  d.insert(d.begin() + 2, Datagram(8, 0x03));
  const std::vector<Datagram> next = Frame(2);
  d.insert(d.end(), next.begin(), next.begin() + 3);
  std::vector<Datagram> after;
  EXPECT_EQ(ReceiveInBatches(d, RawPacketBuffer::kMaxBatch, &after), 7u);
  EXPECT_EQ(buffers_.Raw(0)->count, 6u);
  const AssemblyResult r = AssembleLatest(buffers_, streaming_);
  ASSERT_TRUE(r.success);
  EXPECT_FALSE(r.lacked);
  EXPECT_EQ(Latest(), Picture(1));
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after, std::vector<Datagram>(next.begin(), next.begin() + 3));
  // Those go on into the next frame.
  std::vector<Datagram> rest = after;
  rest.insert(rest.end(), next.begin() + 3, next.end());
  ASSERT_TRUE(Assemble(rest).success);
  EXPECT_EQ(Latest(), Picture(2));
}

TEST_F(Assembly, BuffersAreUsedInTurn) {
  std::vector<int> targets;
  for (uint16_t block = 1; block <= 6; ++block) targets.push_back(Assemble(Frame(block)).target);
  EXPECT_EQ(targets, std::vector<int>({0, 1, 2, 3, 0, 1}));
  EXPECT_EQ(StreamBuffers::FrameName(3), "FrameBuffer003");
  EXPECT_EQ(StreamBuffers::RawName(0), "RawPacketsBuffer000");
}

// Frames handed to the front end by reference: a block it holds is never
// written again, and a consumer that holds on to every frame makes frames drop
// (counted), not the pool grow.
TEST_F(Assembly, HeldFramesAreNeverWrittenAndAGreedyConsumerDropsFramesNotGrowsThePool) {
  std::set<const PixelBlock*> blocks;
  std::vector<PixelRef> held;
  std::vector<std::vector<uint8_t>> seen;
  uint16_t block = 1;
  uint64_t assembled = 0;
  for (int i = 0; i < 3 * StreamBuffers::kBlocks; ++i, ++block) {
    if (!Assemble(Frame(block)).success) continue;
    ++assembled;
    const PixelRef frame = buffers_.Frame(buffers_.latestFrame)->pixels;
    blocks.insert(frame.get());
    EXPECT_EQ(*frame, Picture(block));
    held.push_back(frame);
    seen.push_back(*frame);
  }
  for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(*held[i], seen[i]) << "held frame " << i << " kept its bytes";
  EXPECT_LE(blocks.size(), size_t{StreamBuffers::kBlocks}) << "the pool never grows";
  EXPECT_LT(assembled, uint64_t{3 * StreamBuffers::kBlocks});
  EXPECT_GT(buffers_.noFreeBlock.load(), 0u) << "the frames without a block are counted";
  // Let go, and frames come again, each into a block nobody holds.
  held.clear();
  bool again = false;
  for (int i = 0; i < 2 * StreamBuffers::kCount && !again; ++i, ++block) again = Assemble(Frame(block)).success;
  ASSERT_TRUE(again);
  EXPECT_EQ(Latest(), Picture(block - 1));
}

// A front end that holds the three frames it shows, as it does, never runs
// the pool dry: every frame assembles, and what it holds stays as it was.
TEST_F(Assembly, AFrontEndHoldingThreeFramesNeverStarvesThePool) {
  std::deque<PixelRef> shown;
  for (uint16_t block = 1; block <= 40; ++block) {
    ASSERT_TRUE(Assemble(Frame(block)).success) << block;
    shown.push_back(buffers_.Frame(buffers_.latestFrame)->pixels);
    if (shown.size() > size_t{StreamBuffers::kHandedOut}) shown.pop_front();
    for (size_t k = 0; k < shown.size(); ++k)
      EXPECT_EQ(*shown[k], Picture(static_cast<uint16_t>(block + 1 + k - shown.size()))) << block;
  }
  EXPECT_EQ(buffers_.noFreeBlock.load(), 0u);
}

TEST_F(Assembly, GeometryOfTheBuffers) {
  struct Case {
    uint8_t sizeCode;
    uint16_t bits;
  };
  for (const Case c : {Case{0, 8}, Case{1, 10}, Case{2, 12}, Case{4, 16}, Case{5, 24}, Case{3, 8}, Case{9, 8}})
    EXPECT_EQ(BitsPerPixelOfSizeCode(c.sizeCode), c.bits) << int(c.sizeCode);
  StreamGeometry g;
  g.width = 100;
  g.height = 10;
  g.bitsPerPixel = 24;
  EXPECT_EQ(g.FrameSize(), 3000u);
  g.width = 70000;
  g.height = 70000;
  EXPECT_EQ(g.FrameSize(), 0u) << "a size past the limit is refused";
  g.width = 8;
  g.height = 8;
  g.packetSize = 36;  // carries no image bytes
  StreamBuffers b;
  EXPECT_FALSE(b.Allocate(g));
}

}  // namespace

namespace {

// The receiver and the assembler meet only through the buffer states: the
// receiver never writes into the buffer being assembled, an assembler a frame
// or two behind (a busy machine) loses no frame and takes them in the order
// they came, and only with no buffer free does the receiver take back the
// oldest frame still waiting.
TEST_F(Assembly, RawHandOffKeepsFramesInOrderAndNeverLendsTheAssembledBuffer) {
  const int first = buffers_.AcquireRawForFilling();
  ASSERT_GE(first, 0);
  EXPECT_EQ(buffers_.PublishRaw(first), 0);
  const int second = buffers_.AcquireRawForFilling();
  ASSERT_GE(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(buffers_.PublishRaw(second), 0);
  EXPECT_EQ(buffers_.RawStateOf(first), StreamBuffers::kRawPublished) << "the first frame waits, it is not dropped";
  EXPECT_EQ(buffers_.droppedRaw.load(), 0u);

  const int claimed = buffers_.ClaimPublishedRaw();
  EXPECT_EQ(claimed, first) << "the oldest first";
  // A receiver far ahead of a slow assembly keeps cycling through the others.
  for (int round = 0; round < 20; ++round) {
    const int next = buffers_.AcquireRawForFilling();
    ASSERT_GE(next, 0) << "round " << round;
    EXPECT_NE(next, claimed);
    buffers_.PublishRaw(next);
    EXPECT_EQ(buffers_.RawStateOf(claimed), StreamBuffers::kRawAssembling);
  }
  // Three buffers beside the one being assembled: two frames wait at most
  // while the third is filled, so of the 21 published after the claimed one,
  // those that were taken back are counted.
  EXPECT_EQ(buffers_.droppedRaw.load(), 21u - 3u);
  buffers_.FinishRaw(claimed);
  EXPECT_EQ(buffers_.RawStateOf(claimed), StreamBuffers::kRawFree);
  // What waits comes out oldest first, then nothing.
  const int a = buffers_.ClaimPublishedRaw();
  const int b = buffers_.ClaimPublishedRaw();
  const int c = buffers_.ClaimPublishedRaw();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  EXPECT_EQ(buffers_.ClaimPublishedRaw(), -1);
  EXPECT_EQ(buffers_.latestRaw.load(), c) << "the newest is claimed last";
}

// With every buffer waiting for the assembler, the receiver waits for it a
// while instead of dropping a frame; an assembler that does not come costs one
// wait and one dropped frame, and the next frame is not waited for again
// until the assembler finished one.
TEST_F(Assembly, ReceiverWaitsForTheAssemblerBeforeDroppingAFrame) {
  std::vector<int> published;
  for (int k = 0; k < StreamBuffers::kCount; ++k) {
    const int raw = buffers_.AcquireRawForFilling();
    ASSERT_GE(raw, 0);
    buffers_.PublishRaw(raw);
    published.push_back(raw);
  }
  int asked = 0;
  const auto keepWaiting = [&] {
    ++asked;
    return true;
  };
  // The assembler takes one and gives it back while the receiver waits.
  std::thread assembler([&] {
    const int claimed = buffers_.ClaimPublishedRaw();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    buffers_.FinishRaw(claimed);
  });
  const int got = buffers_.AcquireRawWaiting(10000, keepWaiting);
  assembler.join();
  EXPECT_EQ(got, published.front()) << "the buffer the assembler gave back";
  EXPECT_EQ(buffers_.droppedRaw.load(), 0u);
  buffers_.PublishRaw(got);
  // Nobody assembles now: one wait runs out, the oldest frame is taken back.
  asked = 0;
  const int dropped = buffers_.AcquireRawWaiting(30, keepWaiting);
  EXPECT_EQ(dropped, published[1]);
  EXPECT_EQ(buffers_.droppedRaw.load(), 1u);
  EXPECT_GT(asked, 0);
  buffers_.PublishRaw(dropped);
  asked = 0;
  EXPECT_GE(buffers_.AcquireRawWaiting(10000, keepWaiting), 0);
  EXPECT_EQ(asked, 0) << "a stuck assembler is not waited for again";
  EXPECT_EQ(buffers_.droppedRaw.load(), 2u);
  // A stream that stops ends a wait at once.
  const int claimed = buffers_.ClaimPublishedRaw();
  buffers_.FinishRaw(claimed);  // the assembler is back
  for (int raw; (raw = buffers_.AcquireRawForFilling()) >= 0 && buffers_.droppedRaw.load() == 2u;)
    buffers_.PublishRaw(raw);
  const uint64_t before = buffers_.droppedRaw.load();
  std::atomic<bool> streaming{true};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    streaming = false;
    buffers_.WakeRawWaiter();
  });
  const auto start = std::chrono::steady_clock::now();
  buffers_.AcquireRawWaiting(60000, [&] { return streaming.load(); });
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_GE(buffers_.droppedRaw.load(), before);
}

// An assembler that falls a frame behind, as on a busy machine: every frame
// the receiver read is still assembled, in order.
TEST_F(Assembly, AnAssemblerAFrameBehindLosesNoFrame) {
  std::vector<uint16_t> assembled;
  uint16_t block = 1;
  for (int round = 0; round < 10; ++round) {
    for (int k = 0; k < 2; ++k, ++block) {
      const int raw = buffers_.AcquireRawForFilling();
      ASSERT_GE(raw, 0);
      RawFrameWriter writer(*buffers_.Raw(raw));
      for (const Datagram& d : Frame(block))
        if (!writer.Commit(d.data(), d.size())) break;
      buffers_.PublishRaw(raw);
    }
    for (int source; (source = buffers_.ClaimPublishedRaw()) >= 0;) {
      const AssemblyResult r = AssembleRaw(buffers_, source, streaming_);
      buffers_.FinishRaw(source);
      ASSERT_TRUE(r.success);
      assembled.push_back(r.blockId);
    }
  }
  ASSERT_EQ(assembled.size(), 20u);
  for (size_t i = 0; i < assembled.size(); ++i) EXPECT_EQ(assembled[i], i + 1);
  EXPECT_EQ(buffers_.droppedRaw.load(), 0u);
}

// The assembler waits for the receiver's next frame instead of going back to
// its event loop: a frame published before or during the wait ends it, a
// notification reaches only an assembler that waits, and a stop ends a wait at
// once and keeps later ones from starting until the stream runs again.
TEST_F(Assembly, AnAssemblerWaitingForTheNextFrameIsWokenByItAndByTheStop) {
  using Clock = std::chrono::steady_clock;
  constexpr int kLong = 60000;  // never reached: every wait below ends early
  const auto returnsSoon = [](const Clock::time_point start) { return Clock::now() - start < std::chrono::seconds(20); };
  EXPECT_FALSE(buffers_.NotifyAssembler()) << "nobody waits: the receiver must send an event";

  // A frame published before the wait: no wait at all.
  int raw = buffers_.AcquireRawForFilling();
  buffers_.PublishRaw(raw);
  auto start = Clock::now();
  EXPECT_TRUE(buffers_.AwaitPublished(kLong));
  EXPECT_TRUE(returnsSoon(start));
  raw = buffers_.ClaimPublishedRaw();
  buffers_.FinishRaw(raw);

  // Published while the assembler waits: the notification reaches it.
  std::atomic<int> result{-1};
  start = Clock::now();
  std::thread assembler([&] { result = buffers_.AwaitPublished(kLong) ? 1 : 0; });
  while (!buffers_.AssemblerWaits() && returnsSoon(start)) std::this_thread::yield();
  buffers_.PublishRaw(buffers_.AcquireRawForFilling());
  EXPECT_TRUE(buffers_.NotifyAssembler());
  assembler.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_TRUE(returnsSoon(start));
  buffers_.FinishRaw(buffers_.ClaimPublishedRaw());

  // The stop ends a wait under way with nothing published, and no new one starts.
  result = -1;
  start = Clock::now();
  std::thread halted([&] { result = buffers_.AwaitPublished(kLong) ? 1 : 0; });
  while (!buffers_.AssemblerWaits() && returnsSoon(start)) std::this_thread::yield();
  buffers_.HaltAssembler();
  halted.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(returnsSoon(start));
  start = Clock::now();
  EXPECT_FALSE(buffers_.AwaitPublished(kLong)) << "halted: no wait starts";
  EXPECT_TRUE(returnsSoon(start));
  EXPECT_FALSE(buffers_.NotifyAssembler());

  // Running again, a wait with nothing coming ends at its own time.
  buffers_.ResumeAssembler();
  start = Clock::now();
  EXPECT_FALSE(buffers_.AwaitPublished(30));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25));
}

// Frame by frame, as a stream at a low rate hands them over: the receiver
// publishes one and waits until it is claimed before the next. Each is
// either found by the assembler's look, woken by the notification, or, when
// the assembler was not listening, reaches it by the event the receiver then
// sends. A hand-over lost between the look and the sleep leaves a frame
// unclaimed for the whole (long) wait: it fails the bound of each frame.
TEST_F(Assembly, EveryFrameHandedOverOneAtATimeReachesTheAssemblerAtOnce) {
  using Clock = std::chrono::steady_clock;
  constexpr int kFrames = 3000;
  constexpr int kAwaitMs = 60000;               // never reached while frames come
  constexpr auto kPerFrame = std::chrono::seconds(5);
  std::atomic<int> claimed{0};
  std::atomic<bool> event{false}, done{false};
  std::thread assembler([&] {
    while (!done.load()) {
      // Woken by an event: what StructFrame does when its thread's loop calls it.
      while (!event.exchange(false))
        if (done.load()) return;
        else std::this_thread::yield();
      buffers_.assemblyPending.store(false);
      do {
        for (int source; (source = buffers_.ClaimPublishedRaw()) >= 0;) {
          buffers_.FinishRaw(source);
          claimed.fetch_add(1);
        }
      } while (!done.load() && buffers_.AwaitPublished(kAwaitMs));
    }
  });
  int late = -1;
  for (int i = 0; i < kFrames && late < 0; ++i) {
    const int raw = buffers_.AcquireRawForFilling();
    ASSERT_GE(raw, 0);
    buffers_.PublishRaw(raw);
    if (!buffers_.NotifyAssembler() && !buffers_.assemblyPending.exchange(true)) event.store(true);
    const auto start = Clock::now();
    while (claimed.load() <= i && Clock::now() - start < kPerFrame) std::this_thread::yield();
    if (claimed.load() <= i) late = i;
  }
  done.store(true);
  buffers_.HaltAssembler();
  assembler.join();
  EXPECT_EQ(late, -1) << "frame " << late << " waited for the assembler's whole wait";
  EXPECT_EQ(claimed.load(), late < 0 ? kFrames : late);
  EXPECT_EQ(buffers_.droppedRaw.load(), 0u);
}

TEST_F(Assembly, AssemblerSkipsTheFrameBeingReadAndReaderBacksOffTheOneBeingWritten) {
  buffers_.latestFrame = 0;
  ASSERT_TRUE(buffers_.BeginFrameRead(1));  // a slow copy of an older frame
  EXPECT_EQ(buffers_.BeginFrameWrite(0), 2);
  EXPECT_FALSE(buffers_.BeginFrameRead(2)) << "frame 2 is being assembled";
  buffers_.EndFrameWrite();
  EXPECT_TRUE(buffers_.BeginFrameRead(2));
  buffers_.EndFrameRead(2);
  buffers_.EndFrameRead(1);
  EXPECT_EQ(buffers_.BeginFrameWrite(0), 1);
  buffers_.EndFrameWrite();
}

}  // namespace
