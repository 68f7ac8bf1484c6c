// The checks made on pointers a host hands to the library.
#include "HostPointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

using namespace ka7::driver;

namespace {

const char kReadOnlyText[] = "a text the program keeps in read-only memory, longer than a few words";
void SomeFunction() {}

}  // namespace

TEST(DriverHostPointer, WritableReadableAndCallableByMapping) {
  auto heap = std::make_unique<uint8_t[]>(10000);
  int stackValue = 0;
  struct Case {
    const char* what;
    const void* p;
    size_t length;
    bool readable, writable, callable;
  } cases[] = {
      {"heap", heap.get(), 10000, true, true, false},
      {"stack", &stackValue, sizeof stackValue, true, true, false},
      {"zero length counts as one byte", heap.get(), 0, true, true, false},
      {"null", nullptr, 4, false, false, false},
      {"read-only text", kReadOnlyText, sizeof kReadOnlyText, true, false, false},
      {"code", reinterpret_cast<const void*>(&SomeFunction), 1, true, false, true},
      {"far past the buffer", heap.get(), size_t{1} << 40, false, false, false},
      {"wrapping the address space", heap.get(), SIZE_MAX, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsReadablePtr(c.p, c.length), c.readable) << c.what;
    EXPECT_EQ(IsWritablePtr(const_cast<void*>(c.p), c.length), c.writable) << c.what;
    EXPECT_EQ(IsCallablePtr(c.p), c.callable) << c.what;
  }
}

// A page the host guards (no access at all) and one it unmapped fail every check,
// also for a range that only ends there; the checked copy then says so and a
// whole range copies as it is.
TEST(DriverHostPointer, GuardedAndUnmappedPagesFailAndTheCheckedCopyTellsSo) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  auto* base = static_cast<uint8_t*>(::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  for (size_t i = 0; i < page; ++i) base[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(::mprotect(base + page, page, PROT_NONE), 0);
  ASSERT_EQ(::munmap(base + 2 * page, page), 0);
  struct Case {
    const char* what;
    const uint8_t* p;
    size_t length;
    bool ok;
  } cases[] = {
      {"inside the first page", base + 10, 64, true},
      {"the first page's last 64 bytes", base + page - 64, 64, true},
      {"into the guarded page", base + page - 32, 64, false},
      {"guarded page", base + page, 1, false},
      {"unmapped page", base + 2 * page, 64, false},
      {"null", nullptr, 64, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsReadablePtr(c.p, c.length), c.ok) << c.what;
    EXPECT_EQ(IsWritablePtr(const_cast<uint8_t*>(c.p), c.length), c.ok) << c.what;
    uint8_t copy[64] = {};
    EXPECT_EQ(CopyFromHostPtr(copy, c.p, c.length), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(std::memcmp(copy, c.p, c.length), 0) << c.what;
    }
  }
  ::munmap(base, 2 * page);
}

// The probe writes nothing: a host thread's writes made while the library checks
// the same buffer are never undone.
TEST(DriverHostPointer, ProbeNeverUndoesAConcurrentWrite) {
  constexpr size_t kLength = 4096;
  auto buffer = std::make_unique<std::atomic<uint32_t>[]>(kLength / 4);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> lost{0}, probes{0};
  std::thread writer([&] {
    for (uint32_t i = 1; !stop.load(std::memory_order_relaxed); ++i) {
      for (size_t k = 0; k < kLength / 4; k += 64) buffer[k].store(i, std::memory_order_relaxed);
      for (size_t k = 0; k < kLength / 4; k += 64)
        if (buffer[k].load(std::memory_order_relaxed) != i) lost.fetch_add(1);
    }
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  while (std::chrono::steady_clock::now() < until && lost.load() == 0) {
    EXPECT_TRUE(IsWritablePtr(buffer.get(), kLength));
    probes.fetch_add(1);
  }
  stop = true;
  writer.join();
  EXPECT_GT(probes.load(), 0u);
  EXPECT_EQ(lost.load(), 0u);
}

// A host call reads the bytes behind the pointers of this thread's last calls
// ahead, with its record. What the library then takes must be what the host's
// buffer holds during this call: never bytes of an earlier call, never bytes
// of a buffer the host has unmapped since, and nothing once the call is over.
TEST(DriverHostPointer, BytesReadAheadWithARecordAreThoseOfThisCallOnly) {
  struct Record {
    char16_t name[256];
    uint64_t param;
  };
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  auto* area = static_cast<uint8_t*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  uint8_t* kept = area;          // stays mapped
  uint8_t* dropped = area + page;  // unmapped between calls
  auto recordFor = [](const void* p) {
    Record r{};
    r.name[0] = u'X';
    r.param = reinterpret_cast<uintptr_t>(p);
    return r;
  };
  // Reads the record, then the packet its param names, as one host call does.
  auto call = [](const Record& r, uint8_t packet[64]) {
    HostCall c;
    Record copy;
    if (!c.ReadRecord(&copy, &r, sizeof copy, offsetof(Record, param))) return -1;
    return CopyFromHostPtr(packet, reinterpret_cast<const void*>(copy.param), 64) ? 1 : 0;
  };
  // Two calls remember both buffers; each is then read ahead.
  std::memset(kept, 0x11, 64);
  std::memset(dropped, 0x22, 64);
  uint8_t packet[64];
  ASSERT_EQ(call(recordFor(kept), packet), 1);
  ASSERT_EQ(call(recordFor(dropped), packet), 1);
  EXPECT_EQ(packet[0], 0x22);

  // The host writes its buffer anew between calls: the new bytes go.
  std::memset(kept, 0x33, 64);
  ASSERT_EQ(call(recordFor(kept), packet), 1);
  EXPECT_EQ(packet[0], 0x33);
  EXPECT_EQ(packet[63], 0x33);

  // A buffer remembered but unmapped since fails its copy; the record still reads.
  ASSERT_EQ(::munmap(dropped, page), 0);
  EXPECT_EQ(call(recordFor(dropped), packet), 0);
  // ... and a remembered pointer that no longer reads keeps no good record from reading.
  std::memset(kept, 0x44, 64);
  EXPECT_EQ(call(recordFor(kept), packet), 1);
  EXPECT_EQ(packet[0], 0x44);

  // A record that cannot be read fails as the plain check does.
  EXPECT_EQ(call(*reinterpret_cast<const Record*>(dropped), packet), -1);

  // Read ahead counts only inside the call: afterwards the kernel is asked again.
  {
    HostCall c;
    Record copy;
    const Record r = recordFor(kept);
    ASSERT_TRUE(c.ReadRecord(&copy, &r, sizeof copy, offsetof(Record, param)));
  }
  ASSERT_EQ(::munmap(kept, page), 0);
  EXPECT_FALSE(CopyFromHostPtr(packet, kept, 64));
}
