// The checks made on pointers a host hands to the library.
#include "HostPointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
