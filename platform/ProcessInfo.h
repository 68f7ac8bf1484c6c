#pragma once
// Who and where the calling code runs, as logs and shared blocks name it.
#include <cstdint>
#include <string>

namespace ka7::platform {

uint32_t CurrentProcessId();
// The kernel's id of the calling thread.
uint32_t CurrentThreadId();
// The machine's host name; empty when unknown.
std::string HostName();

}  // namespace ka7::platform
