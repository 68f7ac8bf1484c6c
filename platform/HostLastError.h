#pragma once
// A library loaded with dlopen carries its own copy of the platform layer, so a
// last error it sets would stay invisible to its host. SetHostLastError sets this
// module's value and, when the host program exports the platform's SetLastError
// (linked with ENABLE_EXPORTS / --export-dynamic), the host's value as well.
#include <cstdint>

namespace ka7::platform {

void SetHostLastError(uint32_t value);
// True when a host copy distinct from this module's was found.
bool HostLastErrorBound();

}  // namespace ka7::platform
