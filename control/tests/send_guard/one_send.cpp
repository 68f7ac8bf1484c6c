// A send as a pad, a popup, a request builder's caller or the main window
// might make it: through SendToBody, or (KA7_TRY_A_DIRECT_SEND) straight to
// the send service, or (KA7_TRY_A_DIRECT_LINK_SEND) straight to the link.
#include "MicSendService.h"
#include "QmcData.h"
#if defined(KA7_TRY_A_DIRECT_LINK_SEND)
#include "WidgetMicroscopeBase.h"
#endif

int SendOneChange(void* link) {
  (void)link;
  QmcData change;
  InitQmcData(change);
#if defined(KA7_TRY_A_DIRECT_SEND)
  MicSendService* service = GetMicSendService();
  return service ? service->MicSendData(change, false) : 0;
#elif defined(KA7_TRY_A_DIRECT_LINK_SEND)
  return static_cast<WidgetMicroscopeBase*>(link)->SendDataChange(change);
#else
  int sent = 0;
  SendToBody([&](BodyQueue& frames) { sent = frames.Data(change); }).AsUsersSend();
  return sent;
#endif
}
