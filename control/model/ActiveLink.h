#pragma once
// What the state model reads of the connection: the body model and, from the
// link in use, the accessory mask, the firmware flags and the last status
// pages. The link layer installs its view when it becomes the link in use;
// without one every answer is the "not connected" one.
#include <QString>
#include <cstdint>

#include "Ka7StatusPages.h"

// 0 Ka7-E, 1 Ka7-A, 2 Ka7-U.
extern int32_t g_iBodyModel;

class ActiveLinkView {
 public:
  virtual ~ActiveLinkView() = default;
  virtual uint64_t AccessoryMask() const = 0;
  // Firmware at least the tag ("V1.10", "V1.20", "V1.21", ...).
  virtual bool FirmwareAtLeast(const QString& tag) const = 0;
  // Byte `index` (0..63, named in Ka7StatusPages.h) of the stored status page 1..4.
  virtual uint8_t StatusByte(int page, int index) const = 0;
  // The body is the simulated one of the simulator library.
  virtual bool SimulatedBody() const { return false; }
};

// The view is not owned; pass nullptr before it goes away.
void SetActiveLinkView(const ActiveLinkView* view);

uint64_t ActiveAccessoryMask();
bool ActiveFirmwareAtLeast(const QString& tag);
uint8_t ActiveStatusByte(int page, int index);
bool ActiveBodyIsSimulated();
