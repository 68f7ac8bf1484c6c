/*
 * Sends the password and the assist camera address to the body, and converts between stored
 * values, display texts and filter bands. Both senders hand their record update to Taking instead
 * of writing the record directly, and end as answered without a frame when there is no body to
 * ask. The band parsers build on each other: a turret description is split at its colons, each
 * part loses its prefix, and the rest is read as a range, a centre with a width, or a single
 * value.
 */
#include "SystemRequests.h"

#include <cmath>

#include "ActiveLink.h"
#include "Utilities.h"
#include "DrivingState.h"
#include "FilterQueries.h"
#include "MicSendService.h"
#include "ModelLog.h"
#include "NamePredicates.h"
#include "PrgFuncTable.h"
#include "QmcDedicated.h"

bool IsValidBodyPassword(const QString& password) {
  // One command field of at most 8 characters: a comma would split it and
  // anything outside printable ASCII has no place in the command frame.
  if (password.size() > 8) return false;
  // An empty text skips this loop and is valid, and a space (0x20) is accepted.
  for (QChar c : password)
    if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == QLatin1Char(',')) return false;
  return true;
}

BodySend SendSystemNameOrPassword(const QString& password) {
  if (!IsValidBodyPassword(password)) {
    ModelLog(QStringLiteral("SendSystemNameOrPassword: refused, the password is not 0 to 8 printable "
                            "characters without a comma"),
             -1);
    return BodySend::Ended(SendEnd::Refused());
  }
  // The text is captured by value, so the update does not depend on the caller's string still
  // existing when it runs.
  auto take = [password] { g_sDedicated.sPassword = password; };
  if (IsOfflineOrManualBody()) return BodySend::Ended(SendEnd::Answered()).Taking(take);
  return SendToBody([&](BodyQueue& frames) {
           frames.Commands({QStringLiteral("1000,%1,").arg(98) + password + QStringLiteral(",0"),
                            QStringLiteral("1800,%1").arg(98), QStringLiteral("0104,%1").arg(3)});
         })
      .Taking(take);
}

int IsRemoteFunctionAvailable(int n) {
  // These conditions hold for every function number; the cases below only add the settings that
  // particular functions need.
  if (g_iBodyModel != 0 || !ActiveFirmwareAtLeast(QStringLiteral("V1.20")) || n < 1) return 0;
  if (!IsPrgFuncRowUsable(g_prgFuncTable, n)) return 0;
  switch (n) {
    case 91: return g_sDedicated.iSet023C != 0 ? 1 : 0;
    case 101: return g_sDedicated.iSet0240 != 0 ? 1 : 0;
    case 137: {
      // Only the low two bits count. A byte of 0x06 gives 2, which withholds function 137 even
      // when iSet0220[2] is set.
      const int handle = ActiveStatusByte(1, ka7::status::page1::ZLKOffsetHandle) & 3;
      return g_sDedicated.iSet0220[2] != 0 && handle != 2 ? 1 : 0;
    }
    default: return 1;
  }
}

double FromTenths(int value) { return value / 10.0; }
// Cuts toward zero instead of rounding: 1.29 gives 12 and -1.29 gives -12.
int ToTenths(double value) { return int(std::trunc(value * 10)); }
double FromHundredths(int value) { return value / 100.0; }
int ToHundredths(double value) { return int(std::trunc(value * 100)); }

QString FormatDouble2(double value, bool withUnit) {
  QString text = QString::number(value, 'f', 2);
  if (withUnit) text += QStringLiteral("um");
  return text;
}

QString GetEpiLedIntensityText(const QmcData& record, int step) {
  // A step of -1 asks for the record's own setting. Units count from 1 and the array from 0, so
  // unit 2 reads iEpiLedPos[1]. With no unit from 1 to 4 the step stays -1 and the text becomes
  // "0%".
  if (step == -1)
    step = (record.iEpiLedUnit >= 1 && record.iEpiLedUnit <= 4) ? record.iEpiLedPos[record.iEpiLedUnit - 1] : -1;
  static const char* const kTexts[] = {"10%", "20%", "40%", "60%", "80%", "100%"};
  return (step >= 1 && step <= 6) ? QString::fromLatin1(kTexts[step - 1]) : QStringLiteral("0%");
}

QString GetNDFilterName(const QmcData& record, int position) {
  // Here too -1 stands for the record's current position. Position 4 gives "ND8"; whatever lies
  // outside 1 to 6 gives "ND0".
  if (position == -1) position = record.iFervoluxPos;
  static const char* const kNames[] = {"ND1", "ND2", "ND4", "ND8", "ND16", "ND32"};
  return (position >= 1 && position <= 6) ? QString::fromLatin1(kNames[position - 1]) : QStringLiteral("ND0");
}

QString GetPortSideText(int side) {
  switch (side) {
    case 1: return QStringLiteral("left");
    case 2: return QStringLiteral("right");
    case 3: return QStringLiteral("front");
    case 4: return QStringLiteral("aux");
    default: return QString();
  }
}

QString FormatWavelength(int wavelength) { return QString::number(uint32_t(wavelength)) + QStringLiteral("nm"); }

bool IsZoom2x(const QmcMetaData& record) {
  // Index 1 is the second zoom position, the one whose name SetZoomNames varies. Both spellings of
  // the factor are accepted, while "1.5x" gives false.
  const QString& name = record.sPositionName[kNameZoom][1].sName;
  return name == QLatin1String("2x") || name == QLatin1String("2.0x");
}

QStringList BuildItemList(const QmcObjective& o) {
  QStringList list{QStringLiteral("-----")};
  // Blank prisms are left out, so the list has one to three entries and an index does not tell
  // which prism it is.
  if (!IsBlankText(o.sDICPrism)) list << ConvertRomanSuffixToDisp(o.sDICPrism);
  if (!IsBlankText(o.sDICPrism2)) list << ConvertRomanSuffixToDisp(o.sDICPrism2);
  return list;
}

namespace {
// A kind outside 1 to 3 gives an empty text, so the setters below clear the stored type with it.
QString DICTypeText(int kind) {
  switch (kind) {
    case 1: return QStringLiteral("N1");
    case 2: return QStringLiteral("N2");
    case 3: return QStringLiteral("NR");
    default: return QString();
  }
}
}  // namespace

void SetObjectiveDICType(QmcObjective& o, int kind) { o.sDICType = DICTypeText(kind); }
void SetObjectiveDICType2(QmcObjective& o, int kind) { o.sDICType2 = DICTypeText(kind); }
// The code is stored in the form ConvertRomanSuffixToMic gives; BuildItemList converts it to the
// display form when listing.
void SetObjectivePrismCode(QmcObjective& o, const QString& text) { o.sDICPrism = ConvertRomanSuffixToMic(text); }
void SetObjectivePrismCode2(QmcObjective& o, const QString& text) { o.sDICPrism2 = ConvertRomanSuffixToMic(text); }

void SetFilterTexts(QmcPositionName& entry, const QString& ex, const QString& dm, const QString& em) {
  // The order must stay excitation, dichroic, emission, because ParseTurretLongName reads the
  // parts by place. Empty texts still leave their colons, so the count of three holds; a colon
  // inside a text would shift the parts after it.
  entry.sDescription = ex + QLatin1Char(':') + dm + QLatin1Char(':') + em;
}

void SetZoomNames(QmcMetaData& record, int which) {
  QmcPositionName* zoom = record.sPositionName[kNameZoom];
  zoom[0].sName = QStringLiteral("1x");
  zoom[1].sName = which == 1 ? QStringLiteral("2x") : QStringLiteral("1.5x");
  zoom[0].sDescription = zoom[0].sName;
  zoom[1].sDescription = zoom[1].sName;
}

namespace {
QString StripBandPrefixes(const QString& text) {
  QString rest = text;
  // Removes the prefixes wherever they occur, not just at the start, and only in capitals.
  for (const char* prefix : {"EX", "DM", "BA", "EM"}) rest.remove(QLatin1String(prefix));
  return rest;
}
}  // namespace

void ParseBand(const QString& text, double& lower, double& upper) {
  const QString rest = StripBandPrefixes(text);
  // The hyphen is tested before the slash, so a text with both is read as a range. A missing or
  // unreadable number becomes 0: "330-" gives 330 and 0.
  if (rest.contains(QLatin1Char('-'))) {
    const QStringList parts = rest.split(QLatin1Char('-'));
    lower = parts.value(0).toDouble();
    upper = parts.value(1).toDouble();
  } else if (rest.contains(QLatin1Char('/'))) {
    const QStringList parts = rest.split(QLatin1Char('/'));
    const double c = parts.value(0).toDouble();
    const double w = parts.value(1).toDouble();
    lower = c - w * 0.5;
    upper = c + w * 0.5;
  } else if (!rest.isEmpty()) {
    lower = rest.toDouble();
  }
}

void ParseBandInt(const QString& text, int& lower, int& upper) {
  const QString rest = StripBandPrefixes(text);
  if (rest.contains(QLatin1Char('-'))) {
    const QStringList parts = rest.split(QLatin1Char('-'));
    lower = parts.value(0).toInt();
    upper = parts.value(1).toInt();
  } else if (rest.contains(QLatin1Char('/'))) {
    const QStringList parts = rest.split(QLatin1Char('/'));
    const int c = parts.value(0).toInt();
    const int w = parts.value(1).toInt();
    lower = c - w / 2;
    // The upper edge is built from the lower one so that an odd width survives the integer
    // halving: for 535/25, 25 / 2 is 12, giving 523 and then 523 + 25 = 548.
    upper = lower + w;
  } else {
    // Unlike ParseBand, an empty rest is written out, as -1 for both edges.
    lower = rest.isEmpty() ? -1 : rest.toInt();
    upper = -1;
  }
}

bool ParseTurretLongName(const QString& description, double& exLower, double& exUpper, double& dmLower,
                         double& dmUpper, double& emLower, double& emUpper) {
  const QStringList parts = description.split(QLatin1Char(':'));
  // With fewer than three parts no output is touched. Parts after the third are ignored, and true
  // says only that the parts were there, not that each held a number.
  if (parts.size() < 3) return false;
  ParseBand(parts.at(0), exLower, exUpper);
  ParseBand(parts.at(1), dmLower, dmUpper);
  ParseBand(parts.at(2), emLower, emUpper);
  return true;
}

BodySend SetAssistCameraMACAddress(const QString& mac) {
  auto take = [mac] { g_sDedicated.sAssistCameraMAC = mac; };
  if (IsOfflineOrManualBody() || mac.compare(QLatin1String("simulator"), Qt::CaseInsensitive) == 0)
    return BodySend::Ended(SendEnd::Answered()).Taking(take);
  uint8_t b[6] = {};
  TextToMacBytes(mac, b);
  // The bytes travel as decimal fields, so a byte of 0x0A is sent as 10.
  const QString command = QString::asprintf("5028,%d,%d,%d,%d,%d,%d", b[0], b[1], b[2], b[3], b[4], b[5]);
  ModelLog(QStringLiteral("### SetAssistCameraMACAddress:") + command, 10);
  return SendToBody([&](BodyQueue& frames) { frames.Commands({command, QStringLiteral("5828"), QStringLiteral("0104,14")}); })
      .Taking(take);
}

void ForgetSimulatedAssistCamera() {
  if (g_sDedicated.sAssistCameraMAC.compare(QLatin1String("simulator"), Qt::CaseInsensitive) == 0)
    g_sDedicated.sAssistCameraMAC.clear();
}

bool PasswordMatches(const QString& entered, const QString& stored) {
  const QByteArray a = entered.toUtf8();
  const QByteArray b = stored.toUtf8();
  // Starting from the length difference keeps the zero padding below from hiding it: lengths 2 and
  // 3 already give 1, even if the extra byte is itself zero. The loop only adds bits, and an early
  // return there would make its duration depend on the texts.
  unsigned diff = unsigned(a.size() ^ b.size());
  const qsizetype n = qMax(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? uchar(a[i]) : 0;
    const unsigned char y = i < b.size() ? uchar(b[i]) : 0;
    diff |= unsigned(x ^ y);
  }
  return diff == 0;
}
