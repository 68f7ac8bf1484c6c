#pragma once
// Types shared by the camera client, its API and the front ends: the result
// code of every camera operation and the record of one camera found.
#include <cstddef>
#include <cstdint>

// Signed result of every own-client camera operation: 0 success, negative or
// positive codes for failures (see GigECamApi.h and GvcpProtocol.h).
using CAM_API_STATUS = int32_t;

// A GigE Vision pixel-format code.
using CAM_PIXEL_FORMAT_TYPE = uint32_t;

// One camera found. Text fields are copied byte for byte from the discovery
// answer and are terminated only when the camera terminated them: read them
// through FieldText() (GvcpProtocol.h), never as C strings.
struct CameraInfo {
  uint8_t vendorBlock[512];             // filled only by the vendor-SDK path
  char manufacturerName[32];
  char modelName[32];
  char deviceVersion[32];
  char manufacturerSpecificInfo[48];
  char serialNumber[16];
  char userDefinedName[16];
  float protocolVersion;
  uint8_t macAddress[6];
  uint8_t currentIp[4];                 // network order
  uint8_t subnetMask[4];                // network order
  uint8_t defaultGateway[4];            // network order
};
static_assert(offsetof(CameraInfo, manufacturerName) == 512);
static_assert(offsetof(CameraInfo, protocolVersion) == 688);
static_assert(offsetof(CameraInfo, macAddress) == 692);
static_assert(offsetof(CameraInfo, defaultGateway) == 706);
static_assert(sizeof(CameraInfo) == 712);
