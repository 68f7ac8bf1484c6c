#pragma once
// The camera vendor SDK's C entry points as this program binds them: names,
// argument lists and the 2044-byte camera information record. The SDK itself
// is not part of this program; on Linux its image event is an eventfd
// descriptor passed where the SDK expects an event handle.
#include <cstddef>
#include <cstdint>

namespace telisdk {

using Status = uint32_t;      // 0 success, else the SDK's status
using Handle = uintptr_t;     // camera or stream handle; 0 none
using EventHandle = intptr_t; // eventfd descriptor signalled once per frame

constexpr size_t kInformationBytes = 2044;
constexpr size_t kImageInformationBytes = 128;
constexpr Status kNoNewImage = 4108;  // a read with nothing new: repeated silently

// Offsets of the camera information record that the program reads.
constexpr size_t kInfoManufacturer = 4;      // 32 bytes
constexpr size_t kInfoModel = 68;            // 32
constexpr size_t kInfoSerial = 132;          // 16
constexpr size_t kInfoUserName = 196;        // 16
constexpr size_t kInfoDeviceVersion = 324;   // 32
constexpr size_t kInfoManufacturerInfo = 388; // 48
constexpr size_t kInfoVendorBlock = 464;     // 512
constexpr size_t kInfoMac = 976;             // 6
constexpr size_t kInfoIp = 988;              // 4
constexpr size_t kInfoMask = 992;            // 4
constexpr size_t kInfoGateway = 996;         // 4

extern "C" {
using Sys_Initialize_t = Status (*)(uint32_t);
using Sys_Terminate_t = Status (*)();
using Sys_GetNumOfCameras_t = Status (*)(uint32_t* count);
using Cam_GetInformation_t = Status (*)(Handle camera, uint32_t index, uint8_t* record);
using Cam_Open_t = Status (*)(uint32_t index, Handle* camera, void* reserved1, uint8_t exclusive, void* reserved2,
                              uint32_t mode);
using Cam_Close_t = Status (*)(Handle camera);
using Cam_GetHeartbeat_t = Status (*)(Handle camera, uint8_t* enabled, uint32_t* timeMs);
using Cam_SetHeartbeat_t = Status (*)(Handle camera, uint8_t disable, uint32_t timeMs);
using GetU32_t = Status (*)(Handle camera, uint32_t* value);
using SetU32_t = Status (*)(Handle camera, uint32_t value);
using GetI32_t = Status (*)(Handle camera, int32_t* value);
using SetI32_t = Status (*)(Handle camera, int32_t value);
using GetF64_t = Status (*)(Handle camera, double* value);
using SetF64_t = Status (*)(Handle camera, double value);
using GetF64Range_t = Status (*)(Handle camera, double* minimum, double* maximum);
using GetCamRoi_t = Status (*)(Handle camera, uint32_t* width, uint32_t* height, uint32_t* x, uint32_t* y);
using SetCamRoi_t = Status (*)(Handle camera, uint32_t width, uint32_t height, uint32_t x, uint32_t y);
using GetCamBalanceRatio_t = Status (*)(Handle camera, uint32_t selector, double* value);
using SetCamBalanceRatio_t = Status (*)(Handle camera, uint32_t selector, double value);
using Strm_OpenSimple_t = Status (*)(Handle camera, Handle* stream, uint32_t* imageSize, EventHandle event,
                                     uint32_t buffers, uint32_t reserved);
using Strm_Close_t = Status (*)(Handle stream);
using Strm_Start_t = Status (*)(Handle stream, uint32_t mode);
using Strm_Stop_t = Status (*)(Handle stream);
using Strm_ReadCurrentImage_t = Status (*)(Handle stream, void* buffer, uint32_t* size, uint8_t* information);
}

}  // namespace telisdk
