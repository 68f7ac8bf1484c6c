// The camera's description file comes over the network from the camera: any
// bytes as its XML through the document reader and the register table's entries.
#include <QByteArray>
#include <QDomDocument>

#include <cstddef>
#include <cstdint>

#include "RegisterDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QDomDocument document;
  if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))))
    return 0;
  for (const RegisterEntry& e : DescriptionRegisters(document)) {
    if (e.kind > 3 || e.name.isNull()) __builtin_trap();
    (void)AccessModeFromText(e.addressText);
  }
  return 0;
}
