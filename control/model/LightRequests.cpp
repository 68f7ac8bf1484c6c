/*
 * Turns user requests for light steps, the Z escape and programmable functions into command texts
 * or a masked data record. Each entry point first asks whether a body is driven; if not, it edits
 * g_sData with the same limits or returns. Otherwise the frames go out through SendToBody and are
 * followed as the user's send, so a refusal by a busy body is told to the user.
 */
#include "LightRequests.h"

#include <QStringList>

#include <utility>

#include "ActiveLink.h"
#include "DrivingState.h"
#include "Ka7UsageBits.h"
#include "MicSendService.h"
#include "QmcData.h"
#include "QmcMetaData.h"

namespace {
// Holds the Z from before an offline escape, so that the later return can put it back.
int32_t& RememberedZ() {
  static int32_t z = 0;
  return z;
}

// The user's requests: what becomes of each is said as of every send of theirs.
void SendList(const QStringList& list, std::function<void(const SendEnd&)> then = {}) {
  // Capturing by reference is enough: the queue callback runs before SendToBody returns.
  SendToBody([&list](BodyQueue& frames) { frames.Commands(list); }).AsUsersSend(nullptr, std::move(then));
}

void SendOne(const QString& command) {
  SendToBody([&command](BodyQueue& frames) { frames.Command(command); }).AsUsersSend();
}
}  // namespace

void StepEpiLedChannel(int channel, int direction) {
  if (channel < 1 || channel > 4) return;
  if (IsOfflineOrManualBody()) {
    // Channels count from 1, the array from 0. Steps stay within 1 to 6, so stepping down from 1
    // leaves 1.
    int32_t& step = g_sData.iEpiLedPos[channel - 1];
    if (direction == 1) step = qMax(step - 1, 1);
    else if (direction == 2) step = qMin(step + 1, 6);
    // A body steps the channel it selects, and is left on it.
    g_sData.iEpiLedUnit = channel;
    return;
  }
  const QString select = QStringLiteral("23F4,%1").arg(channel);
  // The step commands name no channel, so the selection has to go first.
  QStringList list{select};
  if (direction == 1) list << QStringLiteral("23F4,5");
  else if (direction == 2) list << QStringLiteral("23F4,6");
  list << select;
  SendList(list);
}

void StepFervoluxPosition(int direction) {
  if (IsOfflineOrManualBody()) {
    int32_t& pos = g_sData.iFervoluxPos;
    if (direction == 1) pos = qMax(pos - 1, 1);
    else if (direction == 2) pos = qMin(pos + 1, 6);
    return;
  }
  if (direction == 1) SendOne(QStringLiteral("23F8,2"));
  else if (direction == 2) SendOne(QStringLiteral("23F8,3"));
}

void SetZEscape(int value) {
  if (!IsOfflineOrManualBody()) {
    if (value == 10) {
      SendOne(QStringLiteral("23A0,10,1"));
      return;
    }
    QmcData record;
    InitQmcData(record);
    // The mask marks the Z escape as the one field of this record in use.
    record.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_ZESCAPE);
    record.iZEscape = value;
    SendToBody([&record](BodyQueue& frames) { frames.Data(record); }).AsUsersSend();
    return;
  }
  switch (value) {
    case 1:
      RememberedZ() = g_sData.iZPos;
      g_sData.iZPos = g_sMetaData.iZSoftLimit[0];
      g_sData.iZEscape = 1;
      break;
    case 0:
      g_sData.iZPos = RememberedZ();
      g_sData.iZEscape = 0;
      break;
    // Clears the escape flag alone; iZPos keeps its value.
    case 10: g_sData.iZEscape = 0; break;
    default: break;
  }
}

void SendRemoteButtonCommand(int n, int argument, std::function<void(const SendEnd&)> then) {
  // On this early return `then` is not called.
  if (IsOfflineOrManualBody() || n < 1) return;
  QStringList list;
  // The output state the body last reported with the requested output
  // toggled: a second press switches it back.
  if (n >= 231 && n <= 238) {
    const int k = n - 230;
    // For n = 233, k is 3 and the mask 4: a reported 5 becomes 1, sent as "3300,1".
    const int s = ActiveStatusByte(3, ka7::status::page3::Control_Box) ^ (1 << (k - 1));
    list << QStringLiteral("3500,%1,1").arg(k) << QStringLiteral("3508,%1,0,0").arg(k)
         << QStringLiteral("3300,%1").arg(s);
  } else if (n >= 271 && n <= 286) {
    const int k = n - 270;
    const uint8_t low = ActiveStatusByte(3, ka7::status::page3::Extension_Box);
    const uint8_t high = ActiveStatusByte(3, ka7::status::page3::Extension_Box + 1);
    list << QStringLiteral("3504,%1,1").arg(k) << QStringLiteral("350C,%1,0,0").arg(k);
    // Sixteen outputs sit in two bytes, four to a command. For n = 276, k is 6: the upper half of
    // `low` is toggled with 1 << 1, so 0x20 gives "330C,0".
    if (k <= 4) list << QStringLiteral("3304,%1").arg((low & 15) ^ (1 << (k - 1)));
    else if (k <= 8) list << QStringLiteral("330C,%1").arg((low >> 4) ^ (1 << (k - 5)));
    else if (k <= 12) list << QStringLiteral("3308,%1").arg((high & 15) ^ (1 << (k - 9)));
    else list << QStringLiteral("3310,%1").arg((high >> 4) ^ (1 << (k - 13)));
  }
  list << QStringLiteral("23D4,%1,%2").arg(n).arg(argument);
  SendList(list, std::move(then));
}

void ResetRememberedZ() { RememberedZ() = 0; }
