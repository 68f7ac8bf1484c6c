/*
 * Turns plain values such as ids, masks, counters and sizes into decisions that the main window
 * then carries out. Nothing here touches a widget or keeps state between calls, so the same input
 * gives the same answer. The larger functions fill a small plan struct: one for a form switch, one
 * for a data change and one for a metadata change. The others return a single choice, size or
 * yes/no. In the two dispatch plans the usage mask says which records changed, and each set bit
 * adds item codes or raises flags.
 */
#include "MainWindowRules.h"

#include <QStringList>
#include <algorithm>

#include "AgUtilities.h"
#include "Ka7UsageBits.h"
#include "QmcMetaData.h"

namespace mainwindow {

namespace {
constexpr int kMaskWarningBelow = 24;
constexpr int kLimitXY = 10000;     // 0.1 um: 1 mm each side
constexpr int kLimitZUpper = 100000;  // 0.01 um: 1 mm
}  // namespace

QString FormName(int formId) {
  switch (formId) {
    case kFormHome: return QStringLiteral("Home");
    case kFormHomeCustom: return QStringLiteral("Home-Custom");
    case kFormXyz: return QStringLiteral("XYZ");
    case kFormXyzCustom: return QStringLiteral("XYZ-Custom");
    case kFormAssistGuide: return QStringLiteral("AssistGuide");
    case kFormAssistWizard: return QStringLiteral("AssistWizard");
    case kFormSettings: return QStringLiteral("Settings");
    case kFormEquipment: return QStringLiteral("Equipment");
    case kFormAssistCamera: return QStringLiteral("AssistCamera");
    default: return QStringLiteral("Unknown");
  }
}

// A negative formId means one step back to previousId. Since previous always takes currentId, a
// second step back returns to where the first began: with current 4000 and previous 0, formId -1
// gives current 0 and previous 4000.
Transition PlanTransition(int formId, int fromId, int currentId, int previousId, int jobArpMode, int execType,
                          bool linkError, bool usbLink) {
  Transition t;
  const bool bootForm = formId == kFormHome || formId == kFormXyz || formId == kFormAssistGuide ||
                        formId == kFormEquipment || formId == kFormAssistCamera;
  // Judged by the id as passed in, so a step back (negative formId) never boots the link, even
  // when it lands on the home form.
  t.bootLink = bootForm && jobArpMode != 7;
  const int requested = formId < 0 ? previousId : formId;
  t.previous = currentId;
  t.current = requested;
  t.outgoing = fromId;
  const bool redirectMode = execType == 0 || execType == 4 || execType == 5;
  // Tests the resolved id, so a step back to the home form is redirected as well. Only current and
  // outgoing are replaced; previous and bootLink keep the values set above.
  if (redirectMode && linkError && t.current == kFormHome) {
    t.current = kFormSettings;
    t.outgoing = -1;
    t.redirected = true;
    t.splashText = QStringLiteral("Connection failure.");
    t.splashHideMs = usbLink ? 1 : 3000;
  }
  return t;
}

// The order of the tests matters: the port decides first, and the search roads are reached only on
// a first boot with automatic search. The mask is tested before the client id, so a 16-bit mask
// warns even when clientId is 0. A maskBits of 0 does not warn.
BootRoad PlanBoot(const BootInputs& in) {
  if (in.port <= 0) return BootRoad::Simulation;
  if (in.port == kUsbPort) return BootRoad::Usb;
  if (!in.firstBoot || !in.autoSearch) return BootRoad::Fixed;
  if (!in.expandSearch && in.maskBits >= 1 && in.maskBits < kMaskWarningBelow) return BootRoad::MaskWarningFixed;
  if (in.clientId == 0) return BootRoad::Fixed;
  return in.lastMicAddress.isEmpty() ? BootRoad::SearchSubnet : BootRoad::SearchPinpoint;
}

// Only -2 and -1 give an offline body; any other selector falls through to model 2 in manual mode.
SimulatedBody SimulatedBodyOf(int selector) {
  if (selector == -2) return {1, true, 0};
  if (selector == -1) return {0, true, 1};
  return {2, false, 2};
}

// Each side is bounded on its own. At scale 1 a 1200 x 600 window gives 800 x 400, while 600 x 300
// gives the minimum 540 x 320. A scale of zero or less counts as 1.
QSize MessageBoxSize(QSize window, float uiScale) {
  const float s = uiScale > 0.0f ? uiScale : 1.0f;
  return {std::max(2 * window.width() / 3, int(540 * s)), std::max(2 * window.height() / 3, int(320 * s))};
}

// In mode 6 the search has no share and the link's progress fills the whole bar. Otherwise a
// finished search with the link half way gives 0.1 + 0.45 = 0.55.
double SplashProgress(double linkProgress, double searchProgress, int jobArpMode) {
  if (jobArpMode == 6) return linkProgress;
  return 0.1 * searchProgress + 0.9 * linkProgress;
}

// An axis is examined only if its mask bit is set, so stale limits in the other fields cannot
// refuse a request. Limits exactly at the bound pass: X from -10000 to 10000 is accepted, -9999 is
// refused. For Z only the upper limit counts.
bool SoftLimitsRefused(const QmcMetaData& change) {
  const uint64_t mask = change.uiMetaDataUsageMask;
  auto bit = [mask](int n) { return (mask >> n) & 1u; };
  if (bit(KA7_META_BIT_X_SOFT_LIMIT) && (change.iXSoftLimit[0] > -kLimitXY || change.iXSoftLimit[1] < kLimitXY))
    return true;
  if (bit(KA7_META_BIT_Y_SOFT_LIMIT) && (change.iYSoftLimit[0] > -kLimitXY || change.iYSoftLimit[1] < kLimitXY))
    return true;
  if (bit(KA7_META_BIT_Z_SOFT_LIMIT) && change.iZSoftLimit[1] < kLimitZUpper) return true;
  return false;
}

// Refused frames count as settled. With 5 queued, 3 answered and 1 refused, one is outstanding and
// the request is dropped; once the queue's age exceeds the bound, the request goes through despite
// it.
bool DropBusyRequest(int queued, int answered, int refused, qint64 queueAgeMs, qint64 queueBoundMs) {
  return answered + refused < queued && queueAgeMs <= queueBoundMs;
}

// Codes are appended in the order of the tests and not made unique: nosepiece and DIC prism
// together list 27 twice.
DataDispatch PlanDataDispatch(uint64_t mask, int subBranchPlacement, bool elementsHome) {
  DataDispatch d;
  auto bit = [mask](int n) { return ((mask >> n) & 1u) != 0; };
  d.elementsPanels = elementsHome;
  if (bit(KA7_DATA_BIT_NOSEPIECE)) {
    d.recheckMode = true;
    d.codes << 5 << 27;
    d.xyzInfoArea = true;
    d.settingsCorrections = true;
  }
  if (bit(KA7_DATA_BIT_TURRET1POS)) d.codes << 7;
  // The turret's shutter item is refreshed on a move of the turret too, so a position change gives
  // 7 and 8, a shutter change only 8.
  if (bit(KA7_DATA_BIT_TURRET1POS) || bit(KA7_DATA_BIT_TURRET1SHUTTER)) d.codes << 8;
  if (bit(KA7_DATA_BIT_TURRET2POS)) d.codes << 9;
  if (bit(KA7_DATA_BIT_TURRET2POS) || bit(KA7_DATA_BIT_TURRET2SHUTTER)) d.codes << 10;
  const std::pair<int, int> single[] = {{KA7_DATA_BIT_CONDENSER, 6},
                                        {KA7_DATA_BIT_LIGHTPATH, 13},
                                        {KA7_DATA_BIT_SHUTTER_EPI, 20},
                                        {KA7_DATA_BIT_SHUTTER_DIA, 16},
                                        {KA7_DATA_BIT_FERVOLUX_SHUTTER, 23},
                                        {KA7_DATA_BIT_FERVOLUX_POS, 24},
                                        {KA7_DATA_BIT_ZOOM, 31},
                                        {KA7_DATA_BIT_ZESCAPE, 19},
                                        {KA7_DATA_BIT_BARRIER1, 11},
                                        {KA7_DATA_BIT_BARRIER2, 12},
                                        {KA7_DATA_BIT_DIALAMP_SWITCH, 17},
                                        {KA7_DATA_BIT_DIALAMP_POS, 18},
                                        {KA7_DATA_BIT_TUBEBASE_CAMPORT, 15},
                                        {KA7_DATA_BIT_TUBEBASE_TURRET, 14},
                                        {KA7_DATA_BIT_MOSA_MAIN_BRANCH1, 25},
                                        {KA7_DATA_BIT_MOSA_MAIN_BRANCH2, 26}};
  for (const auto& [b, code] : single)
    if (bit(b)) d.codes << code;
  // The sub branch has no code of its own and refreshes the main branch it sits on; a placement
  // other than 1 or 2 adds nothing.
  if (bit(KA7_DATA_BIT_MOSA_SUB_BRANCH)) {
    if (subBranchPlacement == 1) d.codes << 25;
    else if (subBranchPlacement == 2) d.codes << 26;
  }
  if (bit(KA7_DATA_BIT_DIC_PRISM)) d.codes << 27;
  if (bit(KA7_DATA_BIT_DIC_POLARIZER)) d.codes << 29;
  if (bit(KA7_QMC_BIT_ANALYZER)) d.codes << 28;
  if (bit(KA7_DATA_BIT_EPILED_POS) || bit(KA7_DATA_BIT_EPILED_SWITCH)) d.codes << 21 << 22;
  if (bit(KA7_QMC_BIT_BRISA_POS) || bit(KA7_QMC_BIT_BRISA_SWITCH)) d.codes << 71 << 72;
  if (bit(KA7_DATA_BIT_BERTRAND_LENS)) d.codes << 32;
  d.xyzInfoBody = bit(KA7_DATA_BIT_ZPOSITION) || bit(KA7_DATA_BIT_XPOSITION) || bit(KA7_DATA_BIT_YPOSITION) ||
                  bit(KA7_DATA_BIT_ZESCAPE) || bit(KA7_DATA_BIT_ZREFERENCE) || bit(KA7_DATA_BIT_XREFERENCE) ||
                  bit(KA7_DATA_BIT_YREFERENCE);
  // Z escape acts in three places: code 19 from the table, the body flag above and the area flag
  // here.
  if (bit(KA7_DATA_BIT_ZESCAPE)) d.xyzInfoArea = true;
  d.xyzButton1025 = d.elementsCode126 = bit(KA7_DATA_BIT_ZLK_SWITCH);
  d.elementsCode127 = bit(KA7_DATA_BIT_ZLK_DM);
  d.assistGuide = (mask & AgDataRefreshMask()) != 0;
  return d;
}

// Works like PlanDataDispatch, but for names and limits instead of positions. New objectives reset
// the check mode, where a nosepiece move only has it checked again.
MetaDataDispatch PlanMetaDataDispatch(uint64_t mask) {
  MetaDataDispatch d;
  auto bit = [mask](int n) { return ((mask >> n) & 1u) != 0; };
  d.microscopePicture = bit(KA7_META_BIT_CAMERA_PORT_NAMES);
  if (bit(KA7_META_BIT_OBJECTIVES)) {
    d.resetCheckMode = true;
    d.codes << 5;
  }
  if (bit(KA7_META_BIT_CONDENSER_NAMES)) d.codes << 6;
  if (bit(KA7_META_BIT_TURRET1_NAMES)) d.codes << 7;
  if (bit(KA7_META_BIT_TURRET2_NAMES)) d.codes << 9;
  if (bit(KA7_META_BIT_BARRIER1_NAMES)) d.codes << 11;
  if (bit(KA7_META_BIT_BARRIER2_NAMES)) d.codes << 12;
  if (bit(KA7_META_BIT_TUBEBASE_NAMES)) d.codes << 14;
  if (bit(KA7_META_BIT_DIC_PRISM_NAMES)) d.codes << 27;
  if (bit(KA7_META_BIT_ZOOM_NAMES)) d.codes << 31;
  if (bit(KA7_META_BIT_LED_WAVELENGTHS)) d.codes << 22;
  d.softLimits = bit(KA7_META_BIT_X_SOFT_LIMIT) || bit(KA7_META_BIT_Y_SOFT_LIMIT) || bit(KA7_META_BIT_Z_SOFT_LIMIT);
  return d;
}

}  // namespace mainwindow
