// A send as a pad, a popup, a request builder's caller or the main window
// might make it: through SendToBody, or (KA7_TRY_DIRECT_SENDS) every way
// beside it that the library can reach, each in a function of its own so that
// each stops the build with its own message: the send service's sends, the
// epi LED re-read and the follow-up commands, a follow of the link's whole
// queue, the service's own marks, and, where the library reaches the link,
// the link's requests and its raw frame.
#include "MicSendService.h"
#include "QmcData.h"
#if defined(KA7_TRY_DIRECT_SENDS) && __has_include("WidgetMicroscopeBase.h")
#include "WidgetMicroscopeBase.h"
#define KA7_THE_LINK_IS_REACHED 1
#endif

#if !defined(KA7_TRY_DIRECT_SENDS)

int SendOneChange() {
  QmcData change;
  InitQmcData(change);
  int sent = 0;
  SendToBody([&](BodyQueue& frames) { sent = frames.Data(change); }).AsUsersSend();
  SendToBody([](BodyQueue& frames) { frames.EpiLedReload(); }).Then(nullptr, {});
  SendInTurn([](BodyQueue& frames) { frames.FollowUpCommands(); }).AsUsersSend();
  return sent;
}

#else

int ServiceData(MicSendService& service) {
  QmcData change;
  InitQmcData(change);
  return service.MicSendData(change, false);
}
void ServiceEpiLedReload(MicSendService& service) { service.MicReloadEpiLed(); }
void ServiceFollowUpCommands(MicSendService& service) { service.MicSendFollowUpCommands(); }
void ServiceFollowsTheWholeQueue(MicSendService& service) { service.FollowSendEnd(nullptr, {}); }
SendEnd ServiceWaitsForTheWholeQueue(MicSendService& service) { return service.WaitForSendEnd(); }
void UsersSendFollowsTheWholeQueue() { FollowUsersSend(); }

KA7_THE_SEND_SERVICE_BEGIN
int MarkedAsTheService(MicSendService& service) { return service.MicSendCommand(QStringLiteral("0A04")); }
KA7_THE_SEND_SERVICE_END

#if defined(KA7_THE_LINK_IS_REACHED)
int LinkData(WidgetMicroscopeBase& link) {
  QmcData change;
  InitQmcData(change);
  return link.SendDataChange(change);
}
int LinkEpiLedReload(WidgetMicroscopeBase& link) { return link.SendEpiLedReload(); }
int LinkFollowUpCommands(WidgetMicroscopeBase& link) { return link.SendFollowUpCommands(); }
int LinkRawFrame(WidgetMicroscopeBase& link) {
  const uint8_t frame[qmc::kWireSize] = {};
  return link.Send(frame, qmc::kWireSize);
}
bool LinkFrameOutsideTheQueue(WidgetMicroscopeBase& link) {
  const uint8_t frame[qmc::kWireSize] = {};
  return link.SendAndAwaitAnswer(frame, 100);
}
#endif

#endif
