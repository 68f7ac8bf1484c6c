#pragma once
// The device-driver interface of libKa7Simulator.so: the functions a host binds
// by name (dlsym) and the last-error codes their failures leave.
#include <cstdint>

namespace ka7::sim {

// Last-error codes of the exports (the values of the platform they come from).
inline constexpr uint32_t kErrorBadUnit = 20;              // ERROR_BAD_UNIT
inline constexpr uint32_t kErrorCrc = 23;                  // ERROR_CRC
inline constexpr uint32_t kErrorSemTimeout = 121;          // ERROR_SEM_TIMEOUT
inline constexpr uint32_t kErrorInsufficientBuffer = 122;  // ERROR_INSUFFICIENT_BUFFER
inline constexpr uint32_t kErrorIoDevice = 1117;           // ERROR_IO_DEVICE

inline constexpr int kDriverVersion = 300901;  // 0x049765
inline constexpr const char* kSimDeviceName = "Simulator:VID_9E5D&PID_7836";

using FnConnect = int (*)();
using FnDisconnect = int (*)();
using FnGetControllerType = int (*)();
using FnGetDeviceDriverVersion = int (*)();
using FnGetDeviceName = int (*)(char* buffer, int size);
using FnGetEventData = int (*)(uint8_t page[64]);
using FnInitDevice = int (*)();
using FnOverlapped = int (*)();
using FnReceive = int (*)(uint8_t packet[64]);
// Receive with a shorter wait: a host that has a time-out of its own (a reply
// waited for with a limit) gives up when it passes, not after Receive's 3000 ms.
// timeoutMs is clamped to 0..3000.
using FnReceiveWithin = int (*)(uint8_t packet[64], int timeoutMs);
using FnReceivePNPDataFromDevice = int (*)(uint8_t* buffer, int length);
using FnSend = int (*)(const uint8_t packet[64]);
using FnSetIOSignalInfo = int (*)(int lineMask, int pulses);
using FnShowSimulatorGui = int (*)(void* parent, int show);

}  // namespace ka7::sim
