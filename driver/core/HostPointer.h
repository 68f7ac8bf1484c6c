#pragma once
// Checks on pointers a host hands to the library, made before the library reads,
// writes or calls through them: a pointer that fails counts as missing. Null
// always fails. The checks ask the kernel, so a bad address never faults here.
#include <cstddef>
#include <cstdint>

namespace ka7::driver {

// `length` bytes from `p` can be read.
bool IsReadablePtr(const void* p, size_t length);
// Copies `length` bytes from `p` when all of them can be read; false (and `to`
// left as it may be) when not. One kernel call where a check and a copy took two.
bool CopyFromHostPtr(void* to, const void* p, size_t length);
// `length` bytes from `p` can be written (asked of the kernel's map; nothing is written).
bool IsWritablePtr(void* p, size_t length);
// `p` lies in readable, executable memory: a function may be called there.
bool IsCallablePtr(const void* p);

// One call of a host into the library on this thread. Hosts pass the same
// buffers again and again, and every check costs a kernel call: the host's
// record is read together with the bytes behind the pointers this thread's
// last records carried, in one kernel call. When the record carries one of
// them again, CopyFromHostPtr takes those bytes (once, during this call)
// instead of asking the kernel a second time. Calls nest (a host callback may
// call the library again): the innermost call serves.
class HostCall {
 public:
  HostCall();
  ~HostCall();
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;

  // Copies the host's record of `length` bytes at `p` into `to`; false when not
  // all of it can be read, as CopyFromHostPtr. The pointer the record holds at
  // `pointerOffset` is remembered for this thread's next calls.
  bool ReadRecord(void* to, const void* p, size_t length, size_t pointerOffset);

  // Bytes read ahead per pointer: a device packet.
  static constexpr size_t kAheadBytes = 64;

 private:
  friend bool CopyFromHostPtr(void* to, const void* p, size_t length);
  bool Take(void* to, const void* p, size_t length);

  static constexpr int kAhead = 2;
  HostCall* outer_;
  uintptr_t address_[kAhead] = {};
  bool held_[kAhead] = {};
  uint8_t bytes_[kAhead][kAheadBytes];
};

}  // namespace ka7::driver
