#include "SettingsRules.h"

#include <QRegularExpression>

#include "AccessoryMask.h"
#include "ProcessFlags.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"

namespace settings {

namespace {
// The free-text character set of the edit items.
const char* kNameSet = "[-+/*\\=!#$%&'^~|@()\\[\\]{}<>._ 0-9a-zA-Z]";
const char* kPasswordSet = "[-+/*\\=!#$%&'^~|@()\\[\\]{}<>._0-9a-zA-Z]";

constexpr uint64_t Bit(int n) { return uint64_t(1) << n; }
}  // namespace

const char* TabKey(int tab) {
  static const char* const keys[kTabCount] = {
      "SET_TAB_GENERAL",    "SET_TAB_SYSTEM",     "SET_TAB_CONNECTION",    "SET_TAB_OPTICAL", "SET_TAB_OPTIONAL",
      "SET_TAB_MOVEMENT",   "SET_TAB_LINK",       "SET_TAB_CONTROLLER",    "SET_TAB_INDICATOR",
      "SET_TAB_ASSIST_CAMERA", "SET_TAB_ILLUMINATOR", "SET_TAB_FILE", "SET_TAB_INFO"};
  if (tab < kTabFirst || tab > kTabLast) return nullptr;
  return keys[tab - kTabFirst];
}

bool TabEnabled(int tab, int bodyModel, int execType, uint64_t accessories) {
  const bool notGuide = execType != kExecAssistGuide;
  const bool ea = bodyModel == 0 || bodyModel == 1;
  switch (tab) {
    case kTabGeneral:
    case kTabSystem:
      return true;
    case kTabConnection:
    case kTabOptical:
    case kTabOptional:
    case kTabFile:
    case kTabInfo:
      return notGuide;
    case kTabMovement:
      return bodyModel == 0 && notGuide;
    case kTabLink:
    case kTabController:
    case kTabIndicator:
      return ea && notGuide;
    case kTabAssistCamera:
      return ea;
    case kTabIlluminator:
      return ea && notGuide && (accessories & ACC_BRISA) != 0;
    default:
      return false;
  }
}

QString NamePattern(int maxLength) { return QString::fromLatin1(kNameSet) + QStringLiteral("{0,%1}").arg(maxLength); }
QString AddressPattern() { return QStringLiteral("[.:0-9a-fA-F]{0,39}"); }
QString WavelengthPattern() { return QStringLiteral("0|[1-9][0-9]{0,2}"); }
QString NaPattern() { return QStringLiteral("[0-9]?[0-9](\\.[0-9][0-9]?[1-9]?)?"); }
QString PasswordPattern() { return QString::fromLatin1(kPasswordSet) + QStringLiteral("{0,8}"); }

QList<Choice> LinkTypeChoices(int execType, bool ethernet, bool ka7u, bool simulator) {
  QList<Choice> out;
  if (execType >= 0 && execType <= 5) out.append({QStringLiteral("USB (Ka7-E,Ka7-E/B,Ka7-A)"), 99999});
  if ((execType == 0 || execType == 1 || execType == 5 || execType == 6) && ethernet)
    out.append({QStringLiteral("Ethernet (Ka7-E,Ka7-E/B,Ka7-A)"), 50000});
  if (ka7u) out.append({QStringLiteral("Ka7-U"), 0});
  if (simulator) {
    out.append({QStringLiteral("Ka7-E Simulator"), -1});
    out.append({QStringLiteral("Ka7-A Simulator"), -2});
  }
  return out;
}

QStringList InitializeCommands(int bodyModel) {
  QStringList out;
  for (int n = 0; n <= 12; ++n) {
    if (bodyModel == 1 && n > 5 && n != 9) continue;
    out << QStringLiteral("0108,%1").arg(n);
  }
  return out;
}

int CondenserShutterPosition(const QmcMetaData& meta) {
  for (int p = 1; p <= 7; ++p) {
    const QString& name = meta.sPositionName[kNameCondenser][p - 1].sName;
    if (name == QLatin1String("C") || name.contains(QLatin1String("Shutter"), Qt::CaseInsensitive) ||
        name.contains(QLatin1String("Close"), Qt::CaseInsensitive))
      return p;
  }
  return 0;
}

int AutorunInUse(const QmcDedicated& dedicated) {
  for (const QmcSlot& slot : dedicated.sSlot)
    for (uint8_t flag : slot.bFlag)
      if (flag != 0) return 1;
  return 0;
}

void DeriveSendBits(QmcMetaData& meta, QmcDedicated& dedicated, QmcMetaData& live, uint64_t accessories,
                    bool offline) {
  auto place = [&](uint64_t a, uint64_t b, int index, int bit) {
    if ((accessories & a) == 0 || (accessories & b) == 0) return;
    if (meta.iControlMode[index] == live.iControlMode[index]) return;
    if (offline) live.iControlMode[index] = meta.iControlMode[index];
    else meta.uiMetaDataUsageMask |= Bit(bit);
  };
  place(ACC_TURRET1, ACC_TURRET2, 12, 52);
  place(ACC_MOSA_MAIN_BRANCH1, ACC_MOSA_MAIN_BRANCH2, 13, 53);
  if (meta.uiMetaDataUsageMask & Bit(3)) {
    const int p = CondenserShutterPosition(meta);
    if (p > 0) {
      dedicated.iSet1318 = p;
      dedicated.uiDedicatedUsageMask |= Bit(34);
    }
  }
  if (dedicated.uiDedicatedUsageMask & Bit(54)) {
    dedicated.iSet6000 = AutorunInUse(dedicated);
    dedicated.uiDedicatedUsageMask |= Bit(53);
  }
}

int UpperPlaceFromChoice(bool firstItem, int value) {
  if (value == 1) return firstItem ? 1 : 2;
  if (value == 0) return firstItem ? 2 : 1;
  return 0;
}

std::pair<int, int> ChoicesOfUpperPlace(int field) {
  if (field == 1) return {1, 0};
  if (field == 2) return {0, 1};
  return {-1, -1};
}

int ParseWavelengthText(const QString& text) {
  QString t = text.trimmed();
  if (t.endsWith(QLatin1String("nm"))) t.chop(2);
  bool ok = false;
  const int v = t.trimmed().toInt(&ok, 10);
  return ok ? v : 0;
}

int TapCounter::Tap(qint64 nowMs) {
  if (count_ > 0 && nowMs - last_ <= kTapIntervalMs) ++count_;
  else count_ = 1;
  last_ = nowMs;
  return count_;
}

QList<Choice> AssistCameraChoices(bool simulator, const QStringList& cameras) {
  QList<Choice> out{{QStringLiteral("Not connect"), -1}};
  if (simulator) out.append({QStringLiteral("Simulator"), -9});
  for (int i = 0; i < cameras.size(); ++i) out.append({cameras.at(i), i});
  return out;
}

int AssistCameraValue(const QString& storedMac, const QStringList& cameras) {
  const int i = int(cameras.indexOf(storedMac));
  if (i >= 0) return i;
  return storedMac == QLatin1String("Simulator") ? -9 : -1;
}

QList<Choice> RegistrationChoices(const QStringList& entries) {
  QList<Choice> out;
  for (int n = 1; n <= 20; ++n) {
    const QString mac = entries.value(n - 1);
    out.append({mac.isEmpty() ? QString::number(n) : QStringLiteral("%1:%2").arg(n).arg(mac), n});
  }
  return out;
}

QString AcceptablePeerName(const QString& name) {
  static const QRegularExpression re(QRegularExpression::anchoredPattern(NamePattern(16)));
  return re.match(name).hasMatch() ? name : QString();
}

}  // namespace settings
