#include "RegisterDescription.h"

#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <vector>

namespace {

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

// The element kinds the reading tells apart.
enum class Tag : quint8 { StringReg, FloatReg, IntReg, MaskedIntReg, Float, Integer, Boolean, Enumeration, Command, Other };

Tag TagOf(QStringView name) {
  static const std::array<QLatin1StringView, 9> kNames = {
      QLatin1StringView("StringReg"), QLatin1StringView("FloatReg"), QLatin1StringView("IntReg"),
      QLatin1StringView("MaskedIntReg"), QLatin1StringView("Float"), QLatin1StringView("Integer"),
      QLatin1StringView("Boolean"), QLatin1StringView("Enumeration"), QLatin1StringView("Command")};
  for (size_t i = 0; i < kNames.size(); ++i)
    if (name == kNames[i]) return static_cast<Tag>(i);
  return Tag::Other;
}

bool IsRegisterTag(Tag tag) { return tag <= Tag::MaskedIntReg; }

// The children the program reads of a register or a value node: the first
// of each, with the text it holds (that of its descendants too).
enum Field : quint8 { kAddress, kLength, kAccessMode, kBit, kLsb, kMsb, kEndianess, kPAddress, kPIndex, kPValue,
                      kCommandValue, kFieldCount };

int FieldOf(QStringView name) {
  static const std::array<QLatin1StringView, kFieldCount> kNames = {
      QLatin1StringView("Address"), QLatin1StringView("Length"),    QLatin1StringView("AccessMode"),
      QLatin1StringView("Bit"),     QLatin1StringView("LSB"),       QLatin1StringView("MSB"),
      QLatin1StringView("Endianess"), QLatin1StringView("pAddress"), QLatin1StringView("pIndex"),
      QLatin1StringView("pValue"),  QLatin1StringView("CommandValue")};
  for (size_t i = 0; i < kNames.size(); ++i)
    if (name == kNames[i]) return int(i);
  return -1;
}

// Where a kept child's text goes in its node, -1 for a child not kept:
// registers keep their address, length, access, bits and byte order (and
// whether a pAddress or pIndex is there), value nodes their pValue, commands
// also their value.
int Slot(Tag tag, int field) {
  if (IsRegisterTag(tag)) return field <= kEndianess ? field : -1;
  if (tag == Tag::Other) return -1;
  if (field == kPValue) return 0;
  return tag == Tag::Command && field == kCommandValue ? 1 : -1;
}
bool Tracks(Tag tag, int field) { return Slot(tag, field) >= 0 || (IsRegisterTag(tag) && field <= kPIndex); }

// A node the reading keeps: every register with a Name, and the first value
// node of each name.
struct Node {
  Tag tag = Tag::Other;
  quint16 present = 0;  // bit per Field: the child was there
  QString name;
  std::vector<QString> texts;  // by Slot

  bool Has(Field f) const { return (present >> f) & 1u; }
  QString Text(Field f) const {
    const int slot = Slot(tag, f);
    return slot >= 0 && size_t(slot) < texts.size() ? texts[size_t(slot)] : QString();
  }
};

uint Decimal(const Node& node, Field f) { return node.Has(f) ? node.Text(f).trimmed().toUInt() : 0; }

struct Reading {
  std::vector<Node> nodes;
  std::vector<int> registers;         // nodes that are registers, in document order
  QHash<QString, int> named;          // first element of each name: its node, -1 for a kind not kept
};

// A register read and written as the program does: at an address of its own,
// big-endian, a 32-bit word (any length for text).
bool PlainRegister(const Node& node, const QString& own, RegisterEntry* entry) {
  quint8 kind = 0;
  switch (node.tag) {
    case Tag::StringReg: kind = 0; break;
    case Tag::FloatReg: kind = 1; break;
    case Tag::IntReg: kind = 2; break;
    default: return false;
  }
  if (!node.Has(kAddress) || node.Has(kPAddress) || node.Has(kPIndex)) return false;
  const uint length = Decimal(node, kLength);
  if (kind != 0 ? length != 4 : length == 0) return false;
  if (node.Text(kEndianess).trimmed() == QLatin1String("LittleEndian")) return false;
  entry->name = own;
  entry->kind = kind;
  entry->addressText = node.Text(kAddress).trimmed();
  entry->length = length;
  entry->miscellaneous = uint{AccessModeFromText(node.Text(kAccessMode))} << 24;
  return true;
}

// The register behind a standard feature, and a command's value.
bool ResolveFeature(const Reading& reading, const StandardFeature& standard, RegisterEntry* entry,
                    quint32* commandValue) {
  const auto node = [&reading](const QString& name) -> const Node* {
    const int index = reading.named.value(name, -2);
    if (index == -2) return nullptr;
    static const Node kOther;
    return index < 0 ? &kOther : &reading.nodes[size_t(index)];
  };
  const Node* at = node(QString::fromLatin1(standard.feature));
  if (!at) return false;
  const QString own = QString::fromLatin1(standard.own);
  if (standard.use == Use::Command) {
    if (at->tag != Tag::Command) return false;
    bool ok = false;
    *commandValue = at->Text(kCommandValue).trimmed().toUInt(&ok, 0);
    if (!ok) return false;
  }
  for (int hop = 0; hop < kMaxValueHops; ++hop) {
    const Tag tag = at->tag;
    switch (standard.use) {
      case Use::Text:
        return tag == Tag::StringReg && PlainRegister(*at, own, entry);
      case Use::Float:
        if (tag == Tag::FloatReg) return PlainRegister(*at, own, entry);
        if (tag != Tag::Float) return false;
        break;
      case Use::Integer:
      case Use::Command:
        if (tag == Tag::IntReg) return PlainRegister(*at, own, entry);
        if (tag != Tag::Integer && tag != Tag::Boolean && tag != Tag::Enumeration &&
            !(standard.use == Use::Command && tag == Tag::Command))
          return false;
        break;
    }
    at = node(at->Text(kPValue).trimmed());
    if (!at) return false;
  }
  return false;
}

// The text goes to the stream reader in slices of this many bytes.
constexpr qsizetype kReadingSlice = 256 << 10;

// The one pass: the shape of the raw text first (a reader's work grows with
// the square of one element's attributes), then a stream reader that keeps
// only the nodes the program reads.
bool Read(const QByteArray& xml, Reading* reading, QString* why, const std::atomic<bool>* cancel,
          const genicam::DescriptionLimits& limits) {
  std::string shape;
  if (!genicam::DescriptionShapeWithin(reinterpret_cast<const uint8_t*>(xml.constData()), size_t(xml.size()), limits,
                                       &shape)) {
    *why = QString::fromStdString(shape);
    return false;
  }
  const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  // Per open element: the node it is (-1 none), and the node and slot its
  // text adds to (-1 none).
  struct Open {
    int node = -1;
    int textNode = -1;
    int textSlot = -1;
  };
  std::vector<Open> open;
  // Fed a slice at a time: given the whole text at once the reader takes
  // its first step over all of it (most of a second for 16 MiB); so no step
  // is longer than a slice or the longest run, and a cancel is seen between.
  QXmlStreamReader reader;
  // As a document is read without namespaces: a prefix is part of the name.
  reader.setNamespaceProcessing(false);
  qsizetype fed = 0;
  const auto feed = [&reader, &xml, &fed] {
    const qsizetype slice = std::min<qsizetype>(kReadingSlice, xml.size() - fed);
    reader.addData(xml.mid(fed, slice));
    fed += slice;
  };
  feed();
  const QString nameAttribute = QStringLiteral("Name");
  for (;;) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (cancelled()) {
      *why = QStringLiteral("cancelled");
      return false;
    }
    if (reader.hasError()) {
      if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError || fed >= xml.size()) break;
      feed();
      continue;
    }
    if (reader.atEnd()) break;
    if (token == QXmlStreamReader::StartElement) {
      const QStringView qualified = reader.qualifiedName();
      Open frame;
      if (!open.empty()) {
        const Open& parent = open.back();
        frame.textNode = parent.textNode;
        frame.textSlot = parent.textSlot;
        if (parent.node >= 0) {
          Node& owner = reading->nodes[size_t(parent.node)];
          const int field = FieldOf(qualified);
          if (field >= 0 && Tracks(owner.tag, field) && !owner.Has(Field(field))) {
            owner.present |= quint16(1u << field);
            if (const int slot = Slot(owner.tag, field); slot >= 0) {
              frame.textNode = parent.node;
              frame.textSlot = slot;
            }
          }
        }
      }
      const Tag tag = TagOf(qualified);
      const QXmlStreamAttributes attributes = reader.attributes();
      if (attributes.hasAttribute(nameAttribute)) {
        const QStringView name = attributes.value(nameAttribute);
        if (name.size() > kMaxDescriptionValueLength) {
          *why = QStringLiteral("a name longer than %1 characters").arg(kMaxDescriptionValueLength);
          return false;
        }
        const QString nameText = name.toString();
        const bool first = !nameText.isEmpty() && !reading->named.contains(nameText);
        if (IsRegisterTag(tag) || (first && tag != Tag::Other)) {
          if (IsRegisterTag(tag) && reading->registers.size() >= size_t(kMaxDescriptionRegisters)) {
            *why = QStringLiteral("more than %1 registers").arg(kMaxDescriptionRegisters);
            return false;
          }
          Node node;
          node.tag = tag;
          node.name = nameText;
          node.texts.resize(IsRegisterTag(tag) ? kEndianess + 1 : (tag == Tag::Command ? 2 : 1));
          frame.node = int(reading->nodes.size());
          reading->nodes.push_back(std::move(node));
          if (IsRegisterTag(tag)) reading->registers.push_back(frame.node);
        }
        if (first) reading->named.insert(nameText, tag == Tag::Other ? -1 : frame.node);
      }
      open.push_back(frame);
    } else if (token == QXmlStreamReader::EndElement) {
      if (!open.empty()) open.pop_back();
    } else if (token == QXmlStreamReader::Characters && !open.empty() && open.back().textNode >= 0) {
      QString& text = reading->nodes[size_t(open.back().textNode)].texts[size_t(open.back().textSlot)];
      if (text.size() + reader.text().size() > kMaxDescriptionValueLength) {
        *why = QStringLiteral("a value longer than %1 characters").arg(kMaxDescriptionValueLength);
        return false;
      }
      text += reader.text();
    }
  }
  if (reader.hasError()) {
    *why = QStringLiteral("not well-formed XML (line %1: %2)").arg(reader.lineNumber()).arg(reader.errorString());
    return false;
  }
  return true;
}

}  // namespace

quint8 AccessModeFromText(const QString& text) {
  const QString mode = text.trimmed().toUpper();
  if (mode == QLatin1String("WO")) return 0;
  if (mode == QLatin1String("RO")) return 1;
  return 2;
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

bool RegistersOfDescription(const QByteArray& xml, DescribedRegisters* out, QString* why,
                            const std::atomic<bool>* cancel, const genicam::DescriptionLimits& limits) {
  Reading reading;
  QString reason;
  if (!Read(xml, &reading, &reason, cancel, limits)) {
    if (why) *why = reason;
    return false;
  }
  DescribedRegisters described;
  static const char* const kKindOrder[] = {"StringReg", "FloatReg", "IntReg", "MaskedIntReg"};
  for (quint8 kind = 0; kind < std::size(kKindOrder); ++kind) {
    for (const int index : reading.registers) {
      const Node& node = reading.nodes[size_t(index)];
      // A register addressed through pAddress alone is not used.
      if (quint8(node.tag) != kind || !node.Has(kAddress)) continue;
      RegisterEntry e;
      e.name = node.name;
      e.kind = kind;
      e.addressText = node.Text(kAddress).trimmed();
      e.length = Decimal(node, kLength);
      const uint access = AccessModeFromText(node.Text(kAccessMode));
      e.miscellaneous = access << 24 | (Decimal(node, kBit) & 0xFF) << 16 | (Decimal(node, kLsb) & 0xFF) << 8 |
                        (Decimal(node, kMsb) & 0xFF);
      described.entries.append(e);
    }
  }
  QSet<QString> entered;
  for (const RegisterEntry& e : described.entries) entered.insert(e.name);
  const auto fixedAndNamed = [&reading](const QString& name) {
    const QList<RegisterEntry>& fixed = FixedRegisters();
    return reading.named.contains(name) &&
           std::any_of(fixed.cbegin(), fixed.cend(), [&name](const RegisterEntry& f) { return f.name == name; });
  };
  for (const StandardFeature& standard : kStandardFeatures) {
    const QString own = QString::fromLatin1(standard.own);
    if (entered.contains(own) || fixedAndNamed(own)) continue;
    RegisterEntry entry;
    quint32 command = 0;
    if (!ResolveFeature(reading, standard, &entry, &command)) continue;
    described.entries.append(entry);
    described.fromStandardFeatures << own;
    if (standard.use == Use::Command) described.commandValues.insert(own, command);
    entered.insert(own);
  }
  for (const RegisterEntry& e : BootstrapRegisters()) {
    if (entered.contains(e.name)) continue;
    described.entries.append(e);
    described.atBootstrap << e.name;
    entered.insert(e.name);
  }
  for (const RegisterEntry& e : FixedRegisters())
    if (reading.named.contains(e.name)) described.entries.append(e);
  for (const char* check : {"DeviceRegistersCheckReg", "DeviceRegistersValidReg", "DeviceRegistersCheck",
                            "DeviceRegistersValid"})
    described.hasRegisterCheck = described.hasRegisterCheck || reading.named.contains(QString::fromLatin1(check));
  if (out) *out = std::move(described);
  return true;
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

bool ReadDescription(const QByteArray& xml, DescribedRegisters* out, QString* why, const std::atomic<bool>* cancel,
                     const genicam::DescriptionLimits& limits) {
  DescribedRegisters described;
  QString reason;
  if (!RegistersOfDescription(xml, &described, &reason, cancel, limits)) {
    if (why) *why = reason;
    return false;
  }
  const QStringList missing = MissingFeatures(described);
  if (!missing.isEmpty()) {
    if (why) *why = QStringLiteral("no usable register for ") + missing.join(QLatin1Char(' '));
    return false;
  }
  if (out) *out = std::move(described);
  return true;
}
