#include "MainWindowRules.h"

#include <QStringList>
#include <algorithm>

#include "AgUtilities.h"
#include "QmcMetaData.h"

namespace mainwindow {

namespace {
constexpr int kMaskWarningBelow = 24;
constexpr qint64 kQueueAbandonMs = 10000;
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

Transition PlanTransition(int formId, int fromId, int currentId, int previousId, int jobArpMode, int execType,
                          bool linkError, bool usbLink) {
  Transition t;
  const bool bootForm = formId == kFormHome || formId == kFormXyz || formId == kFormAssistGuide ||
                        formId == kFormEquipment || formId == kFormAssistCamera;
  t.bootLink = bootForm && jobArpMode != 7;
  const int requested = formId < 0 ? previousId : formId;
  t.previous = currentId;
  t.current = requested;
  t.outgoing = fromId;
  const bool redirectMode = execType == 0 || execType == 4 || execType == 5;
  if (redirectMode && linkError && t.current == kFormHome) {
    t.current = kFormSettings;
    t.outgoing = -1;
    t.redirected = true;
    t.splashText = QStringLiteral("Connection failure.");
    t.splashHideMs = usbLink ? 1 : 3000;
  }
  return t;
}

BootRoad PlanBoot(const BootInputs& in) {
  if (in.port <= 0) return BootRoad::Simulation;
  if (in.port == kUsbPort) return BootRoad::Usb;
  if (!in.firstBoot || !in.autoSearch) return BootRoad::Fixed;
  if (!in.expandSearch && in.maskBits >= 1 && in.maskBits < kMaskWarningBelow) return BootRoad::MaskWarningFixed;
  if (in.clientId == 0) return BootRoad::Fixed;
  return in.lastMicAddress.isEmpty() ? BootRoad::SearchSubnet : BootRoad::SearchPinpoint;
}

SimulatedBody SimulatedBodyOf(int selector) {
  if (selector == -2) return {1, true, 0};
  if (selector == -1) return {0, true, 1};
  return {2, false, 2};
}

QSize MessageBoxSize(QSize window, float uiScale) {
  const float s = uiScale > 0.0f ? uiScale : 1.0f;
  return {std::max(2 * window.width() / 3, int(540 * s)), std::max(2 * window.height() / 3, int(320 * s))};
}

double SplashProgress(double linkProgress, double searchProgress, int jobArpMode) {
  if (jobArpMode == 6) return linkProgress;
  return 0.1 * searchProgress + 0.9 * linkProgress;
}

bool SoftLimitsRefused(const QmcMetaData& change) {
  const uint64_t mask = change.uiMetaDataUsageMask;
  auto bit = [mask](int n) { return (mask >> n) & 1u; };
  if (bit(28) && (change.iXSoftLimit[0] > -kLimitXY || change.iXSoftLimit[1] < kLimitXY)) return true;
  if (bit(29) && (change.iYSoftLimit[0] > -kLimitXY || change.iYSoftLimit[1] < kLimitXY)) return true;
  if (bit(30) && change.iZSoftLimit[1] < kLimitZUpper) return true;
  return false;
}

bool DropBusyRequest(int queued, int answered, int refused, qint64 queueAgeMs) {
  return answered + refused < queued && queueAgeMs <= kQueueAbandonMs;
}

DataDispatch PlanDataDispatch(uint64_t mask, int subBranchPlacement, bool elementsHome) {
  DataDispatch d;
  auto bit = [mask](int n) { return ((mask >> n) & 1u) != 0; };
  d.elementsPanels = elementsHome;
  if (bit(3)) {
    d.recheckMode = true;
    d.codes << 5 << 27;
    d.xyzInfoArea = true;
    d.settingsCorrections = true;
  }
  if (bit(4)) d.codes << 7;
  if (bit(4) || bit(5)) d.codes << 8;
  if (bit(6)) d.codes << 9;
  if (bit(6) || bit(7)) d.codes << 10;
  const std::pair<int, int> single[] = {{8, 6}, {9, 13}, {10, 20}, {11, 16}, {14, 23}, {13, 24}, {21, 31}, {22, 19},
                                        {24, 11}, {25, 12}, {26, 17}, {27, 18}, {28, 15}, {29, 14}, {31, 25}, {32, 26}};
  for (const auto& [b, code] : single)
    if (bit(b)) d.codes << code;
  if (bit(33)) {
    if (subBranchPlacement == 1) d.codes << 25;
    else if (subBranchPlacement == 2) d.codes << 26;
  }
  if (bit(34)) d.codes << 27;
  if (bit(35)) d.codes << 29;
  if (bit(36)) d.codes << 28;
  if (bit(39) || bit(40)) d.codes << 21 << 22;
  if (bit(42) || bit(43)) d.codes << 71 << 72;
  if (bit(41)) d.codes << 32;
  d.xyzInfoBody = bit(0) || bit(1) || bit(2) || bit(22) || bit(49) || bit(50) || bit(51);
  if (bit(22)) d.xyzInfoArea = true;
  d.xyzButton1025 = d.elementsCode126 = bit(16);
  d.elementsCode127 = bit(19);
  d.assistGuide = (mask & AgDataRefreshMask()) != 0;
  return d;
}

MetaDataDispatch PlanMetaDataDispatch(uint64_t mask) {
  MetaDataDispatch d;
  auto bit = [mask](int n) { return ((mask >> n) & 1u) != 0; };
  d.microscopePicture = bit(13);
  if (bit(0)) {
    d.resetCheckMode = true;
    d.codes << 5;
  }
  if (bit(3)) d.codes << 6;
  if (bit(1)) d.codes << 7;
  if (bit(2)) d.codes << 9;
  if (bit(5)) d.codes << 11;
  if (bit(6)) d.codes << 12;
  if (bit(8)) d.codes << 14;
  if (bit(11)) d.codes << 27;
  if (bit(12)) d.codes << 31;
  if (bit(14)) d.codes << 22;
  d.softLimits = bit(28) || bit(29) || bit(30);
  return d;
}

}  // namespace mainwindow
