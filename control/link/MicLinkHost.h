#pragma once
// What a link tells the main window. The main window implements it and is
// handed to both links; a link without a host reports to nobody.
#include <cstdint>

class MicLinkHost {
 public:
  static constexpr int kAddressRefused = 6;
  // The connected body is lost: a write failed, it went silent, or its
  // channel closed under the link.
  static constexpr int kBodyLost = 5;

  virtual ~MicLinkHost() = default;
  // The connection sequence completed (state 8), or the accessory mask
  // changed while connected and the main window re-runs its connected steps.
  virtual void MicConnected() = 0;
  // Reasons: 0 channel closed before the connection completed, 2 channel
  // error, 3 refused answer or failed burst, 4 wrong password, kBodyLost,
  // kAddressRefused the address to connect to is none the program takes.
  virtual void MicDisconnected(int reason) = 0;
  virtual void MicGetAccessoryMask() = 0;
  // The link's update records hold changes to take over.
  virtual void MicGetData() = 0;
  virtual void MicGetMetaData() = 0;
  virtual void MicGetDedicated() = 0;
  virtual void MicGetMode() = 0;
  // A queue was answered completely; false when a frame was refused.
  virtual void MicSendResponse(bool isAck, const uint8_t* bytes, int length) = 0;
  // A queue was dropped with frames not answered (the link reset, or the body
  // stopped answering): what a request waits for of it will not come. Called
  // while the link resets: nothing but bookkeeping may run here.
  virtual void MicQueueLost() {}
  // The body holds a password and this PC is not registered.
  virtual void ShowPasswordDialog() = 0;
};
