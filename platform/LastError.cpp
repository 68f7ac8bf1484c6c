#include "LastError.h"

namespace ka7::platform {
namespace {
thread_local uint32_t g_lastError = 0;
}

uint32_t GetLastError() { return g_lastError; }
void SetLastError(uint32_t value) { g_lastError = value; }

}  // namespace ka7::platform
