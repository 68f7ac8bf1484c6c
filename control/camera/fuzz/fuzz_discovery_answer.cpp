// Discovery answers as they arrive from the network: the acknowledge check,
// then the camera record and its texts.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "GvcpProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gvcp::AckInfo info;
  const CAM_API_STATUS status = gvcp::CheckAck(data, size, gvcp::DISCOVERY_ACK, 0, &info);
  if (status == gvcp::STATUS_NO_ANSWER || status == gvcp::STATUS_PACKET_UNAVAILABLE ||
      status == gvcp::STATUS_INVALID_HEADER)
    return 0;
  CameraInfo camera;
  std::memset(&camera, 0, sizeof camera);
  if (gvcp::FillCameraInfo(data + info.dataOffset, size - info.dataOffset, camera)) {
    volatile size_t n = gvcp::FieldText(camera.modelName).size() + gvcp::FieldText(camera.manufacturerName).size() +
                        gvcp::FieldText(camera.serialNumber).size() + gvcp::FieldText(camera.userDefinedName).size();
    (void)n;
  }
  (void)gvcp::StatusLogLine(info.status);
  return 0;
}
