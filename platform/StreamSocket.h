#pragma once
// Stream socket work the file transfer needs beyond what Qt offers, which
// reads a peer's orderly close and its reset alike as "closed": how the peer
// ended its side, looked at without reading, and a close that resets.
#include <cstdint>

namespace ka7::platform {

enum class StreamPeerEnd {
  kOpen,    // the peer's side is open (nothing waits, or data does)
  kClosed,  // the peer closed in order, every byte sent to it acknowledged
  kReset,   // the peer reset the connection, or closed before it had everything
};

// Looks at the connection without reading or waiting.
StreamPeerEnd PeekStreamPeerEnd(intptr_t descriptor);

// The next close of the socket resets the connection instead of ending it in
// order, so that the peer learns that what it sent was not all taken.
bool ResetOnClose(intptr_t descriptor);

}  // namespace ka7::platform
