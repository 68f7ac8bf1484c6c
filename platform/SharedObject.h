#pragma once
// Set-up of a small named segment that holds one synchronisation object. The
// creator initialises the object and then marks the segment ready; an opener
// waits (bounded) for that mark. A segment whose creator died before marking it,
// or that carries another kind of object, is not trusted: it is replaced.
#include "SharedMemory.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace ka7::platform::detail {

struct ObjectHeader {
  std::atomic<uint32_t> state;  // 0 being set up, 1 ready
  uint32_t magic;
  int32_t creatorPid;
  uint32_t reserved;
};
static_assert(sizeof(ObjectHeader) == 16);

// Returns 0 or an errno value. `init` runs only in the creator, on zeroed memory
// just past the header.
int OpenObjectSegment(SharedSegment& seg, const std::string& name, size_t size, uint32_t magic, bool create,
                      const std::function<void(void*)>& init);

}  // namespace ka7::platform::detail
