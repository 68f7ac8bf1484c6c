#include "MainWindowRules.h"

#include <QStringList>
#include <algorithm>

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

}  // namespace mainwindow
