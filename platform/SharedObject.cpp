/*
 * Opens or creates a segment and agrees with other processes, through the header's state word, on
 * when its object can be used. The creator fills in everything and then stores 1 with release
 * order, so an opener that reads 1 with acquire order sees the finished magic and object. `size`
 * must cover the 16-byte header as well as the object.
 */
#include "SharedObject.h"

#include "Futex.h"
#include "LastError.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace ka7::platform::detail {
namespace {

// Signal 0 only tests for existence; EPERM means the process exists but may not be signalled.
bool ProcessAlive(int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

int OpenObjectSegment(SharedSegment& seg, const std::string& name, size_t size, uint32_t magic, bool create,
                      const std::function<void(void*)>& init) {
  auto mode = create ? SharedSegment::Mode::OpenOrCreate : SharedSegment::Mode::OpenExisting;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int err = seg.Open(name, size, mode);
    if (err != 0) {
      if (err == EINVAL && create) {  // wrong size: left by something else
        mode = SharedSegment::Mode::Replace;
        continue;
      }
      return err;
    }
    auto* h = static_cast<ObjectHeader*>(seg.data());
    if (seg.created()) {
      h->magic = magic;
      h->creatorPid = static_cast<int32_t>(::getpid());
      init(static_cast<char*>(seg.data()) + sizeof(ObjectHeader));
      h->state.store(1, std::memory_order_release);
      futex::Wake(&h->state, INT32_MAX);
      return 0;
    }
    const timespec until = futex::DeadlineAfter(2000);
    while (h->state.load(std::memory_order_acquire) != 1) {
      // Zero means no pid has been written yet, so the creator can't be judged dead. Waiting in
      // slices lets a creator's death be noticed before the full deadline.
      const int32_t creator = h->creatorPid;
      if ((creator != 0 && !ProcessAlive(creator)) || futex::Passed(until)) break;
      const timespec slice = futex::DeadlineAfter(10);
      futex::Wait(&h->state, 0, &slice);
    }
    if (h->state.load(std::memory_order_acquire) == 1 && h->magic == magic) return 0;
    seg.Close();
    if (!create) return SetLastError(EINVAL), EINVAL;
    mode = SharedSegment::Mode::Replace;
  }
  SetLastError(EINVAL);
  return EINVAL;
}

}  // namespace ka7::platform::detail
