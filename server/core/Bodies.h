#pragma once
// What the command thread and the string commands ask of the bodies in the device
// table. The USB and simulator transports plug in behind these interfaces.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ka7::server {

inline constexpr int kPacketSize = 64;
inline constexpr int kMaxSlots = 101;

class IBody {
 public:
  virtual ~IBody() = default;
  virtual std::string Name() = 0;
  // 11, 13 or 14; -99 when the body has no transport.
  virtual int ControllerType() = 0;
  virtual int Connect() = 0;  // 0 connected
  virtual int Disconnect() = 0;
  virtual bool IsConnected() = 0;
  // Connected and not closing: requests may go to it.
  virtual bool IsUsable() = 0;
  // Sends a packet whose bytes 60-61 already carry its sequence number.
  virtual int SendToDevice(const uint8_t packet[kPacketSize]) = 0;
  // Reads the next reply; -98 at once when no command is outstanding.
  virtual int ReceiveFromDevice(uint8_t reply[kPacketSize]) = 0;
};

class IBodyTable {
 public:
  virtual ~IBodyTable() = default;
  // Looks for bodies again and rebuilds the table; returns the slot count.
  virtual int Enumerate() = 0;
  virtual int Count() = 0;
  // The body of a slot, or null.
  virtual IBody* Slot(int slot) = 0;
};

// Until the simulator binding and the USB transport are in, slot 0 holds a
// loopback body that answers every packet at once: an accepted answer carrying
// the command's code, parameters and sequence number.
std::unique_ptr<IBodyTable> MakeLoopbackBodyTable();

}  // namespace ka7::server
