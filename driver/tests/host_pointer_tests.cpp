// The checks made on pointers a host hands to the library.
#include "HostPointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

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
