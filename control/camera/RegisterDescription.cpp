#include "RegisterDescription.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>

#include "GenICamFile.h"

namespace {

uint DecimalChild(const QDomElement& element, const QString& tag) {
  const QDomElement child = element.firstChildElement(tag);
  return child.isNull() ? 0 : child.text().trimmed().toUInt();
}

RegisterEntry Fixed(const char* name, quint8 kind, uint address, quint8 access = 2) {
  RegisterEntry e;
  e.name = QString::fromLatin1(name);
  e.kind = kind;
  e.addressText = QStringLiteral("0x") + QString::number(address, 16);
  e.length = 4;
  e.miscellaneous = uint{access} << 24;
  return e;
}

// The standard features that stand for the program's registers where a
// description does not name those, by what the program does with the value.
enum class Use { Integer, Float, Command, Text };
struct StandardFeature {
  const char* own;
  const char* feature;
  Use use;
};
constexpr StandardFeature kStandardFeatures[] = {
    {"WidthReg", "Width", Use::Integer},
    {"HeightReg", "Height", Use::Integer},
    {"OffsetXReg", "OffsetX", Use::Integer},
    {"OffsetYReg", "OffsetY", Use::Integer},
    // Its values are the standard pixel format codes the program writes.
    {"PixelFormatReg", "PixelFormat", Use::Integer},
    {"AcquisitionStartReg", "AcquisitionStart", Use::Command},
    {"AcquisitionStopReg", "AcquisitionStop", Use::Command},
    {"DeviceRegistersCheckReg", "DeviceRegistersCheck", Use::Command},
    {"DeviceRegistersValidReg", "DeviceRegistersValid", Use::Integer},
    {"GevSCPSPacketSizeReg", "GevSCPSPacketSize", Use::Integer},
    {"GainReg", "Gain", Use::Float},
    {"GammaReg", "Gamma", Use::Float},
    {"BlackLevelReg", "BlackLevel", Use::Float},
    {"ExposureTimeReg", "ExposureTime", Use::Float},
    {"AcquisitionFrameRateReg", "AcquisitionFrameRate", Use::Float},
    {"DeviceFirmwareVersionReg", "DeviceFirmwareVersion", Use::Text},
};

// Value nodes followed from a feature to its register; a longer chain (or a
// loop) is no register the program can use.
constexpr int kMaxValueHops = 8;

// Every named element, the first of each name.
QHash<QString, QDomElement> NamedElements(const QDomDocument& document) {
  QHash<QString, QDomElement> named;
  QList<QDomElement> pending{document.documentElement()};
  while (!pending.isEmpty()) {
    const QDomElement element = pending.takeLast();
    if (element.isNull()) continue;
    const QString name = element.attribute(QStringLiteral("Name"));
    if (!name.isEmpty() && !named.contains(name)) named.insert(name, element);
    for (QDomElement child = element.lastChildElement(); !child.isNull(); child = child.previousSiblingElement())
      pending.append(child);
  }
  return named;
}

// A register read and written as the program does: at an address of its own,
// big-endian, a 32-bit word (any length for text).
bool PlainRegister(const QDomElement& element, const QString& name, RegisterEntry* entry) {
  static const char* const kTags[] = {"StringReg", "FloatReg", "IntReg"};
  static const quint8 kKinds[] = {0, 1, 2};
  int which = -1;
  for (int i = 0; i < 3; ++i)
    if (element.tagName() == QLatin1String(kTags[i])) which = i;
  if (which < 0) return false;
  const QDomElement address = element.firstChildElement(QStringLiteral("Address"));
  if (address.isNull() || !element.firstChildElement(QStringLiteral("pAddress")).isNull() ||
      !element.firstChildElement(QStringLiteral("pIndex")).isNull())
    return false;
  const uint length = DecimalChild(element, QStringLiteral("Length"));
  if (kKinds[which] != 0 ? length != 4 : length == 0) return false;
  if (element.firstChildElement(QStringLiteral("Endianess")).text().trimmed() == QLatin1String("LittleEndian"))
    return false;
  entry->name = name;
  entry->kind = kKinds[which];
  entry->addressText = address.text().trimmed();
  entry->length = length;
  entry->miscellaneous = uint{AccessModeFromText(element.firstChildElement(QStringLiteral("AccessMode")).text())}
                         << 24;
  return true;
}

// The register behind a standard feature, and a command's value.
bool ResolveFeature(const QHash<QString, QDomElement>& named, const StandardFeature& standard, RegisterEntry* entry,
                    quint32* commandValue) {
  QDomElement node = named.value(QString::fromLatin1(standard.feature));
  if (node.isNull()) return false;
  const QString own = QString::fromLatin1(standard.own);
  if (standard.use == Use::Command) {
    if (node.tagName() != QLatin1String("Command")) return false;
    bool ok = false;
    *commandValue = node.firstChildElement(QStringLiteral("CommandValue")).text().trimmed().toUInt(&ok, 0);
    if (!ok) return false;
  }
  for (int hop = 0; hop < kMaxValueHops; ++hop) {
    const QString tag = node.tagName();
    switch (standard.use) {
      case Use::Text:
        return tag == QLatin1String("StringReg") && PlainRegister(node, own, entry);
      case Use::Float:
        if (tag == QLatin1String("FloatReg")) return PlainRegister(node, own, entry);
        if (tag != QLatin1String("Float")) return false;
        break;
      case Use::Integer:
      case Use::Command:
        if (tag == QLatin1String("IntReg")) return PlainRegister(node, own, entry);
        if (tag != QLatin1String("Integer") && tag != QLatin1String("Boolean") &&
            tag != QLatin1String("Enumeration") && !(standard.use == Use::Command && tag == QLatin1String("Command")))
          return false;
        break;
    }
    node = named.value(node.firstChildElement(QStringLiteral("pValue")).text().trimmed());
    if (node.isNull()) return false;
  }
  return false;
}

// One pass over the text before a document is built from it: the document
// parser's time grows faster than the nesting, and its memory with every
// element. Malformed text passes here; refusing it is the parser's part.
bool ShapeWithin(const QByteArray& xml, QString* why) {
  QXmlStreamReader reader(xml);
  int depth = 0;
  int elements = 0;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement:
        if (++depth > kMaxDescriptionDepth) {
          *why = QStringLiteral("elements nested deeper than %1 levels").arg(kMaxDescriptionDepth);
          return false;
        }
        if (++elements > kMaxDescriptionElements) {
          *why = QStringLiteral("more than %1 elements").arg(kMaxDescriptionElements);
          return false;
        }
        break;
      case QXmlStreamReader::EndElement:
        --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

// How the program reads and writes each register it needs.
struct NeededFeature {
  const char* name;
  bool read;
  bool write;
};
constexpr NeededFeature kNeededFeatures[] = {
    {"WidthReg", true, true},
    {"HeightReg", true, true},
    {"OffsetXReg", true, true},
    {"OffsetYReg", true, true},
    {"PixelFormatReg", true, true},
    {"AcquisitionStartReg", false, true},
    {"AcquisitionStopReg", false, true},
    {"GevCCPReg", true, true},
    {"GevHeartbeatTimeoutReg", true, true},
    {"GevGVCPHeartbeatDisableReg", true, true},
    {"GevSCDAReg", true, true},
    {"GevSCPHostPortReg", true, true},
    {"GevMCPHostPortReg", false, true},
    {"GevSCSPReg", true, false},
    {"GevSCPSPacketSizeReg", true, false},
};

// The register table reads an address as "0x" and hexadecimal digits, or
// decimal digits; anything else would send the program to address 0.
bool AddressReadable(const QString& text) {
  bool ok = false;
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    text.mid(2).toUInt(&ok, 16);
  else
    text.toUInt(&ok, 10);
  return ok;
}

}  // namespace

bool ParseDescription(const QByteArray& xml, QDomDocument& document, QString* why) {
  const auto refuse = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  if (static_cast<size_t>(xml.size()) > genicam::kMaxDescriptionBytes)
    return refuse(QStringLiteral("larger than %1 bytes").arg(genicam::kMaxDescriptionBytes));
  QString shape;
  if (!ShapeWithin(xml, &shape)) return refuse(shape);
  QString message;
  int line = 0;
  if (!document.setContent(xml, &message, &line))
    return refuse(QStringLiteral("not well-formed XML (line %1: %2)").arg(line).arg(message));
  return true;
}

quint8 AccessModeFromText(const QString& text) {
  const QString mode = text.trimmed().toUpper();
  if (mode == QLatin1String("WO")) return 0;
  if (mode == QLatin1String("RO")) return 1;
  return 2;
}

QList<RegisterEntry> DescriptionRegisters(const QDomDocument& document) {
  static const char* const kTags[] = {"StringReg", "FloatReg", "IntReg", "MaskedIntReg"};
  QList<RegisterEntry> entries;
  for (quint8 kind = 0; kind < 4; ++kind) {
    const QDomNodeList nodes = document.elementsByTagName(QString::fromLatin1(kTags[kind]));
    for (int i = 0; i < nodes.size(); ++i) {
      const QDomElement element = nodes.at(i).toElement();
      if (element.isNull() || !element.hasAttribute(QStringLiteral("Name"))) continue;
      // A register addressed through pAddress alone is not used.
      const QDomElement address = element.firstChildElement(QStringLiteral("Address"));
      if (address.isNull()) continue;
      RegisterEntry e;
      e.name = element.attribute(QStringLiteral("Name"));
      e.kind = kind;
      e.addressText = address.text().trimmed();
      e.length = DecimalChild(element, QStringLiteral("Length"));
      const uint access = AccessModeFromText(element.firstChildElement(QStringLiteral("AccessMode")).text());
      const uint bit = DecimalChild(element, QStringLiteral("Bit")) & 0xFF;
      const uint lsb = DecimalChild(element, QStringLiteral("LSB")) & 0xFF;
      const uint msb = DecimalChild(element, QStringLiteral("MSB")) & 0xFF;
      e.miscellaneous = access << 24 | bit << 16 | lsb << 8 | msb;
      entries.append(e);
    }
  }
  return entries;
}

const QList<RegisterEntry>& BootstrapRegisters() {
  static const QList<RegisterEntry> bootstrap = {
      Fixed("GevVersionMajorReg", 2, 0x0000, 1),  // the version word: major, then minor
      Fixed("GevVersionMinorReg", 2, 0x0000, 1),
      Fixed("GevHeartbeatTimeoutReg", 2, 0x0938),
      Fixed("GevGVCPHeartbeatDisableReg", 2, 0x0954),  // its lowest bit
      Fixed("GevCCPReg", 2, 0x0A00),
      Fixed("GevMCPHostPortReg", 2, 0x0B00),
      Fixed("GevSCPHostPortReg", 2, 0x0D00),
      Fixed("GevSCPSPacketSizeReg", 2, 0x0D04),
      Fixed("GevSCDAReg", 2, 0x0D18),
      Fixed("GevSCSPReg", 2, 0x0D1C, 1),
  };
  return bootstrap;
}

const QList<RegisterEntry>& FixedRegisters() {
  static const QList<RegisterEntry> fixed = {
      Fixed("GainReg", 1, 0xd000),
      Fixed("GainAutoReg", 1, 0xd010),
      Fixed("BlackLevelReg", 1, 0xd040),
      Fixed("BalanceRatioRedReg", 1, 0xd080),
      Fixed("BalanceRatioBlueReg", 1, 0xd088),
      Fixed("SaturationReg", 1, 0xd0d4),
      Fixed("TriggerModeReg", 2, 0xb098),
      Fixed("TriggerSoftwareReg", 2, 0xb0a0),
      Fixed("TriggerSourceReg", 2, 0xb0a8),
      Fixed("TriggerActivationReg", 2, 0xb0b0),
      Fixed("TriggerDelayReg", 1, 0xb0c0),
      Fixed("TriggerSamplingPeriodReg", 1, 0xb200),
      Fixed("ColorCorrectionMatrixRGReg", 1, 0xd0f4),
      Fixed("ColorCorrectionMatrixRBReg", 1, 0xd0f8),
      Fixed("ColorCorrectionMatrixGRReg", 1, 0xd100),
      Fixed("ColorCorrectionMatrixGBReg", 1, 0xd108),
      Fixed("ColorCorrectionMatrixBRReg", 1, 0xd110),
      Fixed("ColorCorrectionMatrixBGReg", 1, 0xd114),
      Fixed("PixelGainReg", 1, 0x22824),
      Fixed("LUTValueReg", 2, 0x10000),
      Fixed("LUTEnableReg", 2, 0xf000),
      Fixed("LineSourceReg", 2, 0xb818),
      Fixed("LineInverterReg", 2, 0xb810),
      Fixed("EventNotificationReg", 2, 0xc810),
      Fixed("DeviceRegistersCheckReg", 2, 0xa044, 0),
      Fixed("DeviceRegistersValidReg", 2, 0xa048, 1),
  };
  return fixed;
}

DescribedRegisters RegistersOfDescription(const QDomDocument& document) {
  DescribedRegisters out;
  out.entries = DescriptionRegisters(document);
  const QHash<QString, QDomElement> named = NamedElements(document);
  QSet<QString> entered;
  for (const RegisterEntry& e : out.entries) entered.insert(e.name);
  const auto fixedAndNamed = [&named](const QString& name) {
    const QList<RegisterEntry>& fixed = FixedRegisters();
    return named.contains(name) &&
           std::any_of(fixed.cbegin(), fixed.cend(), [&name](const RegisterEntry& f) { return f.name == name; });
  };
  for (const StandardFeature& standard : kStandardFeatures) {
    const QString own = QString::fromLatin1(standard.own);
    if (entered.contains(own) || fixedAndNamed(own)) continue;
    RegisterEntry entry;
    quint32 command = 0;
    if (!ResolveFeature(named, standard, &entry, &command)) continue;
    out.entries.append(entry);
    out.fromStandardFeatures << own;
    if (standard.use == Use::Command) out.commandValues.insert(own, command);
    entered.insert(own);
  }
  for (const RegisterEntry& e : BootstrapRegisters()) {
    if (entered.contains(e.name)) continue;
    out.entries.append(e);
    out.atBootstrap << e.name;
    entered.insert(e.name);
  }
  for (const RegisterEntry& e : FixedRegisters())
    if (named.contains(e.name)) out.entries.append(e);
  for (const char* check : {"DeviceRegistersCheckReg", "DeviceRegistersValidReg", "DeviceRegistersCheck",
                            "DeviceRegistersValid"})
    out.hasRegisterCheck = out.hasRegisterCheck || named.contains(QString::fromLatin1(check));
  return out;
}

QStringList MissingFeatures(const DescribedRegisters& described) {
  // The table keeps the last entry of a name.
  QHash<QString, const RegisterEntry*> last;
  for (const RegisterEntry& e : described.entries) last.insert(e.name, &e);
  QStringList missing;
  for (const NeededFeature& needed : kNeededFeatures) {
    const QString name = QString::fromLatin1(needed.name);
    const RegisterEntry* e = last.value(name);
    const uint access = e ? e->miscellaneous >> 24 : 0;
    const bool usable = e && e->kind != 0 && AddressReadable(e->addressText) && (!needed.read || access != 0) &&
                        (!needed.write || access != 1);
    if (!usable) missing << name;
  }
  return missing;
}

bool ReadDescription(const QByteArray& xml, DescribedRegisters* out, QString* why) {
  QDomDocument document;
  QString reason;
  if (!ParseDescription(xml, document, &reason)) {
    if (why) *why = reason;
    return false;
  }
  DescribedRegisters described = RegistersOfDescription(document);
  const QStringList missing = MissingFeatures(described);
  if (!missing.isEmpty()) {
    if (why) *why = QStringLiteral("no usable register for ") + missing.join(QLatin1Char(' '));
    return false;
  }
  if (out) *out = std::move(described);
  return true;
}
