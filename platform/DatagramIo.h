#pragma once
// Datagram socket work the stream receiver needs beyond what Qt offers: batch
// reads into scattered buffers, a bounded wait for the next datagram, a larger
// receive buffer and in-kernel filters (classic BPF) on a socket descriptor.
#include <linux/filter.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ka7::platform {

// Reads up to `count` datagrams without waiting, datagram k scattered over
// vectors[k * perDatagram] .. vectors[(k + 1) * perDatagram - 1] (longer ones
// cut), its length to sizes[k]. Returns the number read; 0 when none is
// pending; -1 on an error other than "nothing pending".
int ReceiveDatagramBatch(intptr_t descriptor, iovec* vectors, size_t perDatagram, size_t count, uint32_t* sizes);

class WakeEvent;

// Waits until a datagram is pending, `wake` (when given) is signalled, or
// `timeoutMs` passed. True when a datagram is pending. A signal is taken.
bool WaitForDatagram(intptr_t descriptor, int timeoutMs, const WakeEvent* wake = nullptr);

// Asks for a receive buffer of at least `bytes`; returns what the socket has.
int GrowReceiveBuffer(intptr_t descriptor, int bytes);

// Hands every datagram already pending to `take`, without waiting.
void DrainPendingDatagrams(intptr_t descriptor, const std::function<void(const uint8_t*, size_t)>& take);

// Puts a filter on a socket (replacing any earlier one); null takes it off.
bool SetSocketFilter(intptr_t descriptor, const std::vector<sock_filter>* program);

// The local IPv4 address the kernel would send to `to` from (host order).
bool LocalAddressTowards(uint32_t to, uint32_t* local);
// The index of the interface holding `local`, or else of one whose subnet
// holds it; 0 when none.
int InterfaceIndexOf(uint32_t local);

}  // namespace ka7::platform
