#include "MicSendService.h"

#include "DrivingState.h"

namespace {
MicSendService* g_service = nullptr;
}

void SetMicSendService(MicSendService* service) { g_service = service; }
MicSendService* GetMicSendService() { return g_service; }

void FollowUsersSend(QObject* context, std::function<void(const SendEnd&)> then, bool sayBusy) {
  MicSendService* service = GetMicSendService();
  if (!service) return;
  service->FollowSendEnd(context, [then = std::move(then), sayBusy](const SendEnd& end) {
    // The program's own simulation and the manual body take nothing by design.
    if (end.outcome == SendOutcome::kNotSent && (sayBusy || end.because != NotSentBecause::kBusy) &&
        !IsOfflineOrManualBody())
      if (MicSendService* now = GetMicSendService()) now->SayNotSent(end);
    if (then) then(end);
  });
}
