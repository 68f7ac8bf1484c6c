/*
 * Works out what the pads show for the body's observation modes and the check mode, and carries
 * out the choice of a body mode. No state is kept between calls: rows, colours, captions and marks
 * come from the arguments and from shared data such as g_sMode, g_sDedicated and g_sData.
 * HasAnyDeviceRequest decides both which rows are dimmed and which choices are inert, so list and
 * action agree. A choice may end at once, or go out as a command whose end is reported through the
 * callback.
 */
#include "ModeSelection.h"

#include <utility>

#include "MicSendService.h"
#include "ModeRequests.h"
#include "ObservationModes.h"
#include "ActiveLink.h"
#include "ProcessFlags.h"
#include "QmcDedicated.h"
#include "QmcModeData.h"
#include "PadTexts.h"
#include "QmcData.h"
#include "SystemRequests.h"

namespace pads {

QList<ModeRow> BodyModeRows() {
  QList<ModeRow> rows;
  for (int m = 0; m < 8; ++m) {
    const QmcModeEntry& e = g_sMode.sEntry[m];
    ModeRow r;
    r.noDevice = !HasAnyDeviceRequest(e);
    r.text = r.noDevice ? QStringLiteral("(Unset)") : e.sName;
    r.value = m;
    r.color = r.noDevice ? kUnsetRow : kNothingSelected;
    const int buttons = g_iBodyModel == 1 ? 1 : 8;
    // Two id ranges count as running mode m, 201 + m and 211 + m. With m = 2, an id of 203 or 213
    // at n = 4 sets bit 4, so functionMarks gains 16.
    for (int n = 0; n < buttons; ++n) {
      const int id = g_sDedicated.iSet0310[n];
      if (id == 201 + m || id == 211 + m) r.functionMarks |= 1 << n;
    }
    rows.append(r);
  }
  return rows;
}

// The order of the checks decides the answer: an unset mode is inert on every body, and the
// offline case comes before linkBusy, so a busy link never holds up the simulation.
BodyModeChoice ChooseBodyMode(int mode, bool linkBusy, QObject* context, std::function<void(const SendEnd&)> then) {
  if (mode < 0 || mode > 7 || !HasAnyDeviceRequest(g_sMode.sEntry[mode])) return BodyModeChoice::Inert;
  if (g_iBodyModel != 0) return BodyModeChoice::Selected;
  if (g_bOffline) {
    ApplyModeToData(g_sMode.sEntry[mode]);
    return BodyModeChoice::AppliedOffline;
  }
  if (linkBusy) return BodyModeChoice::Busy;
  if (GetMicSendService())
    SendToBody([mode](BodyQueue& frames) { frames.Command(QStringLiteral("400%1").arg(mode + 1)); })
        .AsUsersSend(context, std::move(then));
  return BodyModeChoice::Sent;
}

QColor ModeButtonColor(bool modeSelected, uint64_t difference) {
  if (!modeSelected) return kNothingSelected;
  return difference == 0 ? kMatches : kDiffers;
}

// Expects a single method bit; a combination of bits, like -1, falls through to "Check".
QString CheckButtonCaption(int methodBit, int dicVariant) {
  switch (methodBit) {
    case 1: return QStringLiteral("BF");
    case 2: return QStringLiteral("Epi-FL");
    case 4: return QStringLiteral("Ph");
    case 8: return dicVariant == 1 ? QStringLiteral("DIC HR") : QStringLiteral("DIC");
    case 16: return QStringLiteral("Vrex");
    case 32: return QStringLiteral("IMSI");
    case 64: return QStringLiteral("TIRF");
    case 128: return QStringLiteral("Ex. Ph.");
    case 256: return QStringLiteral("DF");
    default: return QStringLiteral("Check");
  }
}

QColor CheckButtonColor(int methodBit, uint64_t errorMask, uint64_t accessoryMask) {
  if (methodBit < 0) return kNothingSelected;
  return (errorMask == 0 && accessoryMask == 0) ? kMatches : kDiffers;
}

// Rows 4 and 5 share method bit 8 and are told apart only by the variant, as in
// CheckButtonCaption.
const QList<CheckRow>& CheckModeRows() {
  static const QList<CheckRow> rows{{"1. BF", 115, 1, 0},   {"2. Epi-FL", 116, 2, 0}, {"3. Ph", 117, 4, 0},
                                    {"4. DIC", 118, 8, 0},  {"5. DIC HR", 119, 8, 1}, {"6. Vrex", 120, 16, 0},
                                    {"7. IMSI", 121, 32, 0}};
  return rows;
}

// The advice is chosen by the present state, so it asks for the opposite position.
QStringList CheckModeAdviceFor(int code, bool checkModeSet, uint64_t mask) {
  if (!checkModeSet) return {};
  if (code == 27 && (mask >> 34) & 1)
    return {g_sData.iDICPrism != 0
                ? PadText("REM_MSG_0007", "Move the objective DIC Slider out of the optical path.")
                : PadText("REM_MSG_0006", "Place the objective DIC Slider into the optical path.")};
  if (code == 29 && (mask >> 35) & 1)
    return {g_sData.iDICPolarizer != 0 ? PadText("REM_MSG_0009", "Move the Polarizer out of the optical path.")
                                       : PadText("REM_MSG_0008", "Place the polarizer into the optical path.")};
  return {};
}

QList<int> ModePositionsForItem(int code, bool modeSelected, int modePosition, bool checkModeSet,
                                const QList<int>& allowed, int rangeMin, int rangeMax) {
  static const QList<int> kUnits{5, 6, 7, 9, 11, 12, 13, 14};
  if (!kUnits.contains(code)) return {};
  // A selected mode wins over a check mode. Otherwise the disallowed positions are listed: range 1
  // to 6 with 2 and 3 allowed gives 1, 4, 5, 6.
  if (modeSelected) return {modePosition};
  QList<int> out;
  if (!checkModeSet) return out;
  for (int p = rangeMin; p <= rangeMax; ++p)
    if (!allowed.contains(p)) out.append(p);
  return out;
}

}  // namespace pads
