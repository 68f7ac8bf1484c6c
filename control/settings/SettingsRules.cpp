/*
 * Turns the body model, firmware flags, accessory bits and stored records into choice lists,
 * validator patterns, derived send bits and display texts. Most functions compute a result from
 * their arguments alone; DeriveSendBits instead writes into the records it is given,
 * ReadLogViewPart reads a file, and TapCounter keeps its count between calls. In the choice lists
 * the value carries the meaning, not the row, so entries left out for a model or firmware do not
 * shift the others.
 */
#include "SettingsRules.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include "AccessoryMask.h"
#include "FileTransferMessage.h"
#include "MaskBit.h"
#include "ProcessFlags.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"

namespace settings {

namespace {
// The free-text character set of the edit items.
const char* kNameSet = "[-+/*\\=!#$%&'^~|@()\\[\\]{}<>._ 0-9a-zA-Z]";
// A separate literal that differs from kNameSet only by the blank, so a change to one set does not
// reach the other.
const char* kPasswordSet = "[-+/*\\=!#$%&'^~|@()\\[\\]{}<>._0-9a-zA-Z]";

using ka7::Bit;
}  // namespace

const char* TabKey(int tab) {
  // Must stay in the order of the tab codes, as the index is tab - kTabFirst: 4007 reads keys[2],
  // "SET_TAB_CONNECTION".
  static const char* const keys[kTabCount] = {
      "SET_TAB_GENERAL",    "SET_TAB_SYSTEM",     "SET_TAB_CONNECTION",    "SET_TAB_OPTICAL", "SET_TAB_OPTIONAL",
      "SET_TAB_MOVEMENT",   "SET_TAB_LINK",       "SET_TAB_CONTROLLER",    "SET_TAB_INDICATOR",
      "SET_TAB_ASSIST_CAMERA", "SET_TAB_ILLUMINATOR", "SET_TAB_FILE", "SET_TAB_INFO"};
  if (tab < kTabFirst || tab > kTabLast) return nullptr;
  return keys[tab - kTabFirst];
}

// A body model other than 0 or 1 still gets General and System and, outside the assist guide mode,
// Connection, Optical, Optional, File and Info.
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
    // Depends on the model alone, so it stays available in the assist guide mode.
    case kTabAssistCamera:
      return ea;
    case kTabIlluminator:
      return ea && notGuide && (accessories & ACC_BRISA) != 0;
    default:
      return false;
  }
}

// Empty text matches too, and the pattern is not anchored: code that matches it directly has to
// anchor it, as AcceptablePeerName does.
QString NamePattern(int maxLength) { return QString::fromLatin1(kNameSet) + QStringLiteral("{0,%1}").arg(maxLength); }
QString AddressPattern() { return QStringLiteral("[.:0-9a-fA-F]{0,39}"); }
// The alternation is at the top level, so the pattern needs a group around it when built into a
// larger one. "0" and "550" match, "055" does not.
QString WavelengthPattern() { return QStringLiteral("0|[1-9][0-9]{0,2}"); }
QString NaPattern() { return QStringLiteral("[0-9]?[0-9](\\.[0-9][0-9]?[1-9]?)?"); }
QString PasswordPattern() { return QString::fromLatin1(kPasswordSet) + QStringLiteral("{0,8}"); }
QString PasswordEntryPattern() { return QStringLiteral("[\\x20-\\x7E]{0,8}"); }

QList<Choice> LinkTypeChoices(int execType, bool ethernet, bool ka7u, bool simulator) {
  QList<Choice> out;
  // The two real links cover different start modes: 0, 1 and 5 can have both, 2 to 4 only USB, and
  // 6 only Ethernet.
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
    // Leaves out 6, 7, 8, 10, 11 and 12, so model 1 gets seven commands where other models get
    // thirteen.
    if (bodyModel == 1 && n > 5 && n != 9) continue;
    out << QStringLiteral("0108,%1").arg(n);
  }
  return out;
}

int CondenserShutterPosition(const QmcMetaData& meta) {
  for (int p = 1; p <= 7; ++p) {
    const QString& name = meta.sPositionName[kNameCondenser][p - 1].sName;
    // The single letter is compared whole and in upper case, because a contains test would also
    // take a name such as "DIC".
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

// The condenser and slot steps act only on usage bits that are already set, so the caller fills
// both masks first. Bits are added here and never cleared.
void DeriveSendBits(QmcMetaData& meta, QmcDedicated& dedicated, QmcMetaData& live, uint64_t accessories,
                    bool offline) {
  // Needs both accessory bits of the pair and a mode that differs from `live`. Offline the mode
  // goes straight into `live` and no bit is set; otherwise `live` is left alone and the usage bit
  // marks the change.
  auto place = [&](uint64_t a, uint64_t b, int index, int bit) {
    if ((accessories & a) == 0 || (accessories & b) == 0) return;
    if (meta.iControlMode[index] == live.iControlMode[index]) return;
    if (offline) live.iControlMode[index] = meta.iControlMode[index];
    else meta.uiMetaDataUsageMask |= Bit(bit);
  };
  place(ACC_TURRET1, ACC_TURRET2, 12, KA7_QMC_META_BIT_UPPER_TURRET);
  place(ACC_MOSA_MAIN_BRANCH1, ACC_MOSA_MAIN_BRANCH2, 13, KA7_QMC_META_BIT_MAIN_BRANCH_LAYER);
  if (meta.uiMetaDataUsageMask & Bit(KA7_META_BIT_CONDENSER_NAMES)) {
    const int p = CondenserShutterPosition(meta);
    // Without a closing position, iSet1318 and its mask bit stay as the caller left them.
    if (p > 0) {
      dedicated.iSet1318 = p;
      dedicated.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_1318;
    }
  }
  if (dedicated.uiDedicatedUsageMask & QMC_DEDICATED_MASK_SLOTS) {
    // The mask bit is set for a result of 0 as well, so that switching off the last slot flag is
    // carried along like switching one on.
    dedicated.iSet6000 = AutorunInUse(dedicated);
    dedicated.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_6000;
  }
}

// The field names the item that is upper, so "Lower" on one item means "Upper" on the other: value
// 0 on the second item gives 1. ChoicesOfUpperPlace is the inverse, turning 1 back into {1, 0}.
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
  // The suffix is matched in lower case only: "550 nm" gives 550, while "550NM" is no number and
  // gives 0.
  if (t.endsWith(QLatin1String("nm"))) t.chop(2);
  bool ok = false;
  const int v = t.trimmed().toInt(&ok, 10);
  return ok ? v : 0;
}

int TapCounter::Tap(qint64 nowMs) {
  // Measured from the previous tap, not the first: taps at 0, 600, 1200, 1800 and 2400 ms count to
  // 5, but a gap of 601 ms starts again at 1. The count_ test makes the first tap after Reset
  // count as 1 whatever time last_ still holds.
  if (count_ > 0 && nowMs - last_ <= kTapIntervalMs) ++count_;
  else count_ = 1;
  last_ = nowMs;
  return count_;
}

QList<Choice> AssistCameraChoices(bool simulator, const QStringList& cameras) {
  QList<Choice> out{{QStringLiteral("Not connect"), -1}};
  if (simulator) out.append({QStringLiteral("Simulator"), -9});
  // The value is the index in `cameras`, so AssistCameraValue has to be given the same list in the
  // same order.
  for (int i = 0; i < cameras.size(); ++i) out.append({cameras.at(i), i});
  return out;
}

int AssistCameraValue(const QString& storedMac, const QStringList& cameras) {
  const int i = int(cameras.indexOf(storedMac));
  if (i >= 0) return i;
  // A stored MAC that is not among the found cameras selects "Not connect".
  return storedMac == QLatin1String("Simulator") ? -9 : -1;
}

QList<Choice> RegistrationChoices(const QStringList& entries) {
  QList<Choice> out;
  for (int n = 1; n <= 20; ++n) {
    // value() gives an empty string past the end, so a short list still yields 20 rows; entries
    // after the twentieth are not shown.
    const QString mac = entries.value(n - 1);
    out.append({mac.isEmpty() ? QString::number(n) : QStringLiteral("%1:%2").arg(n).arg(mac), n});
  }
  return out;
}

QString AcceptablePeerName(const QString& name) {
  // Anchoring makes the whole name count. Unanchored, {0,16} would match an empty stretch of any
  // text and accept every name.
  static const QRegularExpression re(QRegularExpression::anchoredPattern(NamePattern(16)));
  return re.match(name).hasMatch() ? name : QString();
}

}  // namespace settings

namespace settings {

QString AcceptableReceivedName(const QString& name, bool logs) {
  // The receiver's own rule, so that a name it stored is one this side takes.
  return transfer::IsAcceptableName(name, logs ? transfer::ReceiveKind::Logs : transfer::ReceiveKind::Settings)
             ? name
             : QString();
}

LogViewPart ReadLogViewPart(const QString& path, qint64 maxBytes, int maxLineChars) {
  LogViewPart part;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return part;
  // Set as soon as the file opens, so an empty log can be told from one that could not be opened.
  part.read = true;
  part.fileBytes = file.size();
  QByteArray bytes;
  if (part.fileBytes > maxBytes && file.seek(part.fileBytes - maxBytes)) {
    bytes = file.read(maxBytes);
    // From the first whole line on (which also skips a split character);
    // a part without any line end is the tail of one long line.
    const qsizetype lineEnd = bytes.indexOf('\n');
    // The second test keeps a part whose only line end is its last byte, which would otherwise be
    // cut down to nothing.
    if (lineEnd >= 0 && lineEnd + 1 < bytes.size()) bytes.remove(0, lineEnd + 1);
  } else {
    // Bounded here too, so a log that grows after its size was taken cannot exceed maxBytes.
    bytes = file.read(maxBytes);
  }
  part.shownBytes = bytes.size();
  QStringList lines = QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
  for (QString& line : lines) {
    // The limit leaves out the mark added below: with 4096, a cut line ends up 4100 characters
    // long.
    if (line.size() <= maxLineChars) continue;
    line.truncate(maxLineChars);
    line += QStringLiteral(" ...");
    part.linesCut = true;
  }
  part.text = lines.join(QLatin1Char('\n'));
  return part;
}

// Pads with zeros, so 26 gives "001A"; the digits grow beyond four for larger values.
QString FpgaText(int value) { return QString::asprintf("%04X", unsigned(value)); }

InfoRows BodyVersionRows(int bodyModel, bool offline, int mainFpga, const QString& controllerFirmware,
                         int controllerFpga) {
  // Rows that are not assigned keep a null key. Offline is tested before the model, and a model
  // other than 0 or 1 leaves all three rows empty.
  InfoRows r;
  if (offline) {
    r.row[0] = {"SET_ITM_0145", QStringLiteral("Simulator")};
    return r;
  }
  if (bodyModel == 1) {
    r.row[0] = {"SET_ITM_0145", controllerFirmware};
  } else if (bodyModel == 0) {
    r.row[0] = {"SET_ITM_0131", FpgaText(mainFpga)};
    r.row[1] = {"SET_ITM_0132", controllerFirmware};
    r.row[2] = {"SET_ITM_0133", FpgaText(controllerFpga)};
  }
  return r;
}

QList<Choice> ShuttleSwitchChoices(bool v120, bool v121) {
  QList<Choice> c{{QStringLiteral("FL1"), 1}, {QStringLiteral("FL2"), 2}, {QStringLiteral("BA1"), 3},
                  {QStringLiteral("BA2"), 4}, {QStringLiteral("Ex.Ph."), 5}};
  if (v120) c.append({QStringLiteral("Fervolux"), 6});
  if (v121) {
    c.append({QStringLiteral("FL1<Shutter only opens>"), 7});
    c.append({QStringLiteral("FL2<Shutter only opens>"), 8});
  }
  return c;
}

QList<Choice> ZEscapeChoices(int held) {
  QList<Choice> c{{QStringLiteral("+500um"), 0}};
  for (int n = 1; n <= 9; ++n) c.append({QStringLiteral("Current position-%1um").arg(n * 1000), n});
  // Widened before multiplying, so a large held distance cannot overflow int; 12 shows as "Current
  // position-12000um".
  if (held > 9) c.append({QStringLiteral("Current position-%1um").arg(qint64(held) * 1000), held});
  else if (held < 0) c.append({QString::number(held), held});
  return c;
}

QList<Choice> XySpeedChoices(bool v120) {
  if (v120)
    return {{QStringLiteral("2-State Press"), 0}, {QStringLiteral("2-State Toggle"), 1}, {QStringLiteral("3-State"), 2}};
  return {{QStringLiteral("Pressing Coarse"), 0}, {QStringLiteral("Toggle"), 1}};
}

QList<Choice> StatusOutputChoices(int bodyModel, const QString& interMagName) {
  const bool e = bodyModel == 0;
  QList<Choice> c{{QStringLiteral("-----"), 0}};
  if (e) {
    c.append({QStringLiteral("Shutter 1 Open/Close Status"), 10});
    c.append({QStringLiteral("Shutter 2 Open/Close Status"), 11});
  }
  c.append({QStringLiteral("Main Branch 1 IN/OUT Status"), 12});
  c.append({QStringLiteral("Main Branch 2 IN/OUT Status"), 13});
  if (e) c.append({QStringLiteral("Sub Branch IN/OUT Status"), 14});
  c.append({QStringLiteral("X-PRONO ON/OFF Status"), 15});
  c.append({QStringLiteral("Fervolux Shutter Open/Close Status"), 16});
  c.append({QStringLiteral("DIC Polarizer IN/OUT Status"), 17});
  c.append({QStringLiteral("DIC Analyzer IN/OUT Status"), 18});
  c.append({QStringLiteral("Inter Mag. ") + interMagName + QStringLiteral("/1x Status"), 19});
  c.append({QStringLiteral("Eyepiece Tubebase Camera Port IN/OUT Status"), 20});
  c.append({QStringLiteral("Bertrand Lens IN/OUT Status"), 21});
  c.append({QStringLiteral("Assist Camera ON/OFF Status"), 22});
  if (e) {
    // The offsets keep the two I/O blocks apart: the Control Box takes 30 to 37, the Extension I/O
    // Box below 38 to 53.
    for (int n = 1; n <= 8; ++n) c.append({QStringLiteral("Control Box I/O %1 Output Hi/Low Status").arg(n), n + 29});
    for (int n = 1; n <= 16; ++n)
      c.append({QStringLiteral("Extension I/O Box I/O %1 Output Hi/Low Status").arg(n, 2, 10, QLatin1Char('0')), n + 37});
  }
  return c;
}

QList<Choice> LcdLineChoices(int bodyModel, bool v140) {
  // Other models lack 5, 6, 11 and 12, so row and value part ways after "FL2".
  const bool e = bodyModel == 0;
  QList<Choice> c{{QStringLiteral("-----"), 0}, {QStringLiteral("Nosepiece"), 1}, {QStringLiteral("Condenser"), 2},
                  {QStringLiteral("FL1"), 3}, {QStringLiteral("FL2"), 4}};
  if (e) c << Choice{QStringLiteral("BA1"), 5} << Choice{QStringLiteral("BA2"), 6};
  c << Choice{QStringLiteral("Optical Path"), 7} << Choice{QStringLiteral("Eyepiece Tubebase"), 8}
    << Choice{QStringLiteral("Mosa Main Branch 1"), 9} << Choice{QStringLiteral("Mosa Main Branch 2"), 10};
  if (e) c << Choice{QStringLiteral("Mosa Sub Branch"), 11} << Choice{QStringLiteral("Shutter"), 12};
  c << Choice{QStringLiteral("DIA Lamp"), 13} << Choice{QStringLiteral("DIC Slider"), 14}
    << Choice{QStringLiteral("DIC Polarizer/Analyzer Slot"), 15} << Choice{QStringLiteral("Inter Mag."), 16}
    << Choice{QStringLiteral("Bertrand Lens"), 17} << Choice{QStringLiteral("X-PRONO"), 18}
    << Choice{QStringLiteral("X-TUVA"), 19};
  if (v140) c << Choice{QStringLiteral("Z"), 20};
  return c;
}

QList<Choice> BuzzerChoices(int bodyModel, bool v110) {
  if (bodyModel == 0 && v110)
    return {{QStringLiteral("All OFF"), 0}, {QStringLiteral("ZLK OFF"), 3}, {QStringLiteral("All ON"), 1}};
  return {{QStringLiteral("OFF"), 0}, {QStringLiteral("ON"), 1}};
}

namespace {
QString Micrometres(int value, int divisor, int decimals) {
  // Tested before the division, or the marker would show as a distance, -9999.99um for Z.
  if (value == -999999) return QStringLiteral("(Unset)");
  return QString::number(double(value) / divisor, 'f', decimals) + QStringLiteral("um");
}
}  // namespace

// Stored units become micrometres: 1234 gives "Corrected Z:12.34um". A position flagged as set can
// still hold the unset marker and then reads "Corrected Z:(Unset)".
QString ParfocalText(bool set, int z, const QString& notSet) {
  if (!set) return notSet;
  return QStringLiteral("Corrected Z:") + Micrometres(z, 100, 2);
}

QString ParcentricityText(bool set, int x, int y, const QString& notSet) {
  if (!set) return notSet;
  // Each axis is tested for the marker by itself, so one can read "(Unset)" beside a number.
  return QStringLiteral("Corrected X:") + Micrometres(x, 10, 1) + QStringLiteral(", Y:") + Micrometres(y, 10, 1);
}

}  // namespace settings
