#include "MicSendService.h"

namespace {
MicSendService* g_service = nullptr;
}

void SetMicSendService(MicSendService* service) { g_service = service; }
MicSendService* GetMicSendService() { return g_service; }
