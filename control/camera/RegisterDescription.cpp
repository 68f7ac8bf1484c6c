#include "RegisterDescription.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>

#include "GenICamFile.h"
#include "XmlNesting.h"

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

}  // namespace

bool ParseDescription(const QByteArray& xml, QDomDocument& document, QString* why) {
  const auto refuse = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  if (static_cast<size_t>(xml.size()) > genicam::kMaxDescriptionBytes)
    return refuse(QStringLiteral("larger than %1 bytes").arg(genicam::kMaxDescriptionBytes));
  if (!XmlNestingWithin(xml, kMaxDescriptionDepth))
    return refuse(QStringLiteral("elements nested deeper than %1 levels").arg(kMaxDescriptionDepth));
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
