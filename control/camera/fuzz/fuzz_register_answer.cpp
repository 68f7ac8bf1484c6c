// Register and memory answers: the acknowledge check for each expected kind,
// then what the client reads from the data: the URL register's location, and
// the ZIP archive a description download brings (with a small output cap).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "GenICamFile.h"
#include "GvcpProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t expectedId = static_cast<uint16_t>(data[0] | (data[1] << 8));
  data += 2;
  size -= 2;
  for (const uint16_t ack : {gvcp::READREG_ACK, gvcp::WRITEREG_ACK, gvcp::READMEM_ACK}) {
    gvcp::AckInfo info;
    const CAM_API_STATUS status = gvcp::CheckAck(data, size, ack, expectedId, &info);
    if (status == gvcp::STATUS_NO_ANSWER || status == gvcp::STATUS_PACKET_UNAVAILABLE ||
        status == gvcp::STATUS_INVALID_HEADER)
      continue;
    const uint8_t* payload = data + info.dataOffset;
    const size_t n = size - info.dataOffset;
    if (n >= 4) (void)gvcp::Load32(payload);
    if (ack == gvcp::READMEM_ACK) {
      const std::string text = genicam::UrlRegisterText(payload, n);
      genicam::DescriptionLocation location;
      if (genicam::ParseDescriptionLocation(text, location) && genicam::IsPlainFileName(location.fileName))
        (void)genicam::StoredDescriptionName(location.fileName);
      // Exactly the received bytes, so that ASan sees any read past them.
      std::vector<uint8_t> archive(payload, payload + n);
      std::vector<uint8_t> out;
      genicam::InflateFirstZipEntry(archive.data(), archive.size(), out, 1 << 16);
      if (out.size() > (1 << 16)) __builtin_trap();
    }
  }
  return 0;
}
