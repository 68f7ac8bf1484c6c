#pragma once
// Batch reads of datagrams from a socket descriptor, and a bounded wait for
// one to arrive: the stream receiver reads many datagrams per call and sleeps
// in the kernel between frames instead of spinning.
#include <cstddef>
#include <cstdint>

struct iovec;

namespace streamio {

// Reads up to `count` datagrams without waiting, datagram k scattered over
// vectors[k * perDatagram] .. vectors[(k + 1) * perDatagram - 1] (longer ones
// cut), its length to sizes[k]. Returns the number read; 0 when none is
// pending; -1 on an error other than "nothing pending".
int ReceiveVectors(intptr_t descriptor, iovec* vectors, size_t perDatagram, size_t count, uint32_t* sizes);

// Waits until a datagram is pending or `timeoutMs` passed. True when one is.
bool WaitReadable(intptr_t descriptor, int timeoutMs);

// Asks for a receive buffer of at least `bytes`; returns what the socket has.
int GrowReceiveBuffer(intptr_t descriptor, int bytes);

}  // namespace streamio
