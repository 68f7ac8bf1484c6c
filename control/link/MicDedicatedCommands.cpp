// Dedicated change records into set lists, and the dedicated query list.
#include <QStringList>
#include <algorithm>

#include "LinkEnv.h"
#include "MicProtocol.h"
#include "EquipmentRules.h"
#include "SystemRequests.h"
#include "CommandText.h"
#include "Settings.h"
#include "Utilities.h"
#include "LinkParts.h"
#include "QmcDedicatedSettings.h"

namespace {

using Shape = QmcSettingShape;

// Every value follows its own comma, so the values {3, 40} give the code text plus ",3,40". The
// 64-bit list takes the bytes, words and 32-bit fields used below without narrowing.
QString Numbers(uint16_t code, std::initializer_list<int64_t> values) {
  QString t = CodeText(code);
  for (int64_t v : values) t += QLatin1Char(',') + QString::number(v);
  return t;
}

// The word is appended directly to "BA1" or "BA2" in the barrier text. Every type other than 1, 2
// and 3, zero and negative ones included, becomes "none".
QString BarrierSide(int32_t type) {
  switch (type) {
    case 1: return QStringLiteral("left");
    case 2: return QStringLiteral("right");
    case 3: return QStringLiteral("top");
    default: return QStringLiteral("none");
  }
}

// "%d,%04d%04d,0" of one crop register.
QString CropItem(int reg, int a, int b) {
  // The pair (12, 640) gives "00120640": both halves share one field without a separator. %04d is
  // only a minimum width, so the halves stay four digits each just for values from 0 to 9999.
  return QString::asprintf("%d,%04d%04d,0", reg, a, b);
}

// Entry n (1-based) of the row on this body: a body of model 1 has only one.
bool EntryOnBody(const QmcDedicatedSetting& row, int n, bool model1) {
  // A uiModel1Entry of 0 means the row has no such limit. With uiModel1Entry 2, a model 1 body
  // takes n = 2 only, while other bodies take every entry. Set texts and queries both use this
  // test, so they cover the same entries.
  return !model1 || row.uiModel1Entry == 0 || n == row.uiModel1Entry;
}

}  // namespace

// kNone is false on any body: a row with it as eZeroFrom is never zeroed, and one with it as
// eQueryFrom is never asked for.
bool MicProtocol::FirmwareFrom(QmcFirmware firmware) const {
  switch (firmware) {
    case QmcFirmware::kAll: return true;
    case QmcFirmware::kV110: return bHigherV110 != 0;
    case QmcFirmware::kV120: return bHigherV120 != 0;
    case QmcFirmware::kNone: break;
  }
  return false;
}

// Unlike the zeroing in DedicatedSetTexts, this covers every row of the table, whether or not r
// marks it as changed. Only the first entry of a row is touched.
void MicProtocol::HoldFirmwareZeros(QmcDedicated& r) const {
  for (const QmcDedicatedSetting& row : QmcDedicatedSettings())
    if (row.pValues && row.eZeroFrom != QmcFirmware::kNone && FirmwareFrom(row.eZeroFrom))
      row.pValues(r, 0)[row.uiZeroValue] = 0;
}

// Walks the settings table in its order and writes the texts of each sent row that r marks. A case
// ending in break also books the row's follow-up query, and one ending in continue books none. r
// is not just read: firmware zeros and the Y of unset positions are written back into it.
QStringList MicProtocol::DedicatedSetTexts(QmcDedicated& r) {
  const bool model1 = g_iBodyModel == 1;
  QStringList out;
  bool groups[16] = {};
  bool statusPage1 = false;

  for (const QmcDedicatedSetting& row : QmcDedicatedSettings()) {
    if (!row.Uses(kQmcSent) || !HasSetting(r, row)) continue;
    const uint16_t code = row.uiCode;
    // Null for a row without pValues. kValue, kValues, kDiaLampType, kValuePair and kRegister90
    // use v unchecked, so a table row of those shapes must supply pValues.
    int32_t* v = row.pValues ? row.pValues(r, 0) : nullptr;
    switch (row.eShape) {
      case Shape::kValue:
      case Shape::kValues: {
        // The zero is stored in r before the text is built, so the caller's record agrees with
        // what is sent.
        if (FirmwareFrom(row.eZeroFrom)) v[row.uiZeroValue] = 0;
        QString t = CodeText(code);
        for (int k = 0; k < row.uiCount; ++k) t += QLatin1Char(',') + QString::number(v[k]);
        out << t;
        break;
      }
      // An LED lamp goes out as 2 whatever number the record holds; otherwise the stored type is
      // sent.
      case Shape::kDiaLampType: out << Numbers(code, {IsLedDiaLamp(r) ? 2 : *v}); break;
      case Shape::kValuePair: {
        // A value without its bit goes as the body reported it.
        const int32_t* live = row.pValues(sDedicated, 0);
        // The two values own neighbouring bits, uiBit and the one above it. With uiBit 4, a mask
        // of 16 sends v[0] from the change and the second value from sDedicated; a mask of 48
        // sends both from the change.
        const uint64_t mask = UsageMaskOf(r, row);
        out << Numbers(code, {(mask & (1ull << row.uiBit)) ? v[0] : live[0],
                              (mask & (2ull << row.uiBit)) ? v[1] : live[1]});
        break;
      }
      case Shape::kEntries:
        for (int n = 1; n <= row.uiEntries; ++n) {
          if (!EntryOnBody(row, n, model1)) continue;
          const int32_t* e = row.pValues(r, n - 1);
          // An entry is dropped only when all its uiCount values equal those in g_sDedicated. If
          // every entry is dropped, the row still reaches the break below and its group is still
          // queried.
          if (row.Uses(kQmcSentWhenChanged) &&
              std::equal(e, e + row.uiCount, row.pValues(g_sDedicated, n - 1)))
            continue;
          QString t = Numbers(code, {n});
          for (int k = 0; k < row.uiCount; ++k) t += QLatin1Char(',') + QString::number(e[k]);
          out << t;
        }
        break;
      case Shape::kLampEntries:
        // Entries go out unconditionally here, with neither the model 1 limit nor the comparison
        // of kEntries. The value is passed through LampScale first.
        for (int n = 1; n <= row.uiEntries; ++n) out << Numbers(code, {n, LampScale(*row.pValues(r, n - 1))});
        break;
      case Shape::kStoredZ:
        // Only those that differ; the follow-up goes out later.
        for (int n = 1; n <= 4; ++n)
          if (r.sStoredPos[n - 1].iZ != g_sDedicated.sStoredPos[n - 1].iZ)
            out << Numbers(code, {n, r.sStoredPos[n - 1].iZ});
        // The later query is booked even when no position differed. iGroup is used as an index
        // without the check for negative values made after the switch, so rows of this shape and
        // of kStoredXY need a real group.
        bRequery0104[row.iGroup] = 1;
        continue;
      case Shape::kStoredXY:
        for (int n = 1; n <= 4; ++n) {
          MemoryXYZ& p = r.sStoredPos[n - 1];
          // The Y beside an unset X carries no meaning. Making it 0 before the comparison keeps a
          // leftover Y from causing a write when the live position is also unset with Y 0.
          if (p.iX == kUnsetCoordinate) p.iY = 0;
          const MemoryXYZ& live = g_sDedicated.sStoredPos[n - 1];
          if (p.iX != live.iX || p.iY != live.iY) out << Numbers(code, {n, p.iX, p.iY});
        }
        bRequery0104[row.iGroup] = 1;
        continue;
      case Shape::kPartCodes: {
        // Register, part code and number of each equipment item, four to a text.
        const QList<int> items = GetEquipmentItems(r);
        QString text = CodeText(code);
        // The text is flushed after every fourth item and after the last one, so six items give
        // one text of four and one of two. With no items nothing is written, and no bare code goes
        // out.
        for (int i = 0; i < items.size(); ++i) {
          const QmcPartCode& p = r.sPartCodeTable[items[i]];
          // The item number serves twice: as the index into sPartCodeTable and, added to
          // uiRegister, as the register to write.
          text += QStringLiteral(",%1,").arg(items[i] + row.uiRegister) + CommandTextField(p.sPartCode) +
                  QStringLiteral(",%1").arg(p.iPartKind);
          if ((i + 1) % 4 == 0 || i + 1 == items.size()) {
            out << text;
            text = CodeText(code);
          }
        }
        break;
      }
      case Shape::kSystemName: {
        // The first eight characters in the upper register, the rest in the lower.
        const QString name = CommandTextField(*row.pText(r));
        // An 11-character name "MICROSCOPE1" puts "MICROSCO" in the upper register and "PE1" in
        // the lower. A name of up to eight characters still writes the lower register, with an
        // empty field. The split counts characters after CommandTextField, which is what goes on
        // the wire.
        const QString text = Numbers(code, {row.uiRegister + 1}) + QLatin1Char(',') + name.left(8) +
                             QStringLiteral(",0,%1,").arg(row.uiRegister) +
                             (name.size() > 8 ? name.mid(8) : QString()) + QStringLiteral(",0");
        LinkLog(QStringLiteral("###### QMC_DEDICATED_MASK_SYSTEM_NAME:") + text);
        out << text;
        break;
      }
      case Shape::kPassword: {
        // A comma would end the password early and start a further register
        // write, and the frame holds 8 characters; such a password is not sent.
        // The log never shows the password.
        const QString& password = *row.pText(r);
        if (!IsValidBodyPassword(password)) {
          LinkLog(QStringLiteral("Access password not sent: not 0 to 8 printable characters without a comma"));
        } else {
          const QString prefix = Numbers(code, {row.uiRegister}) + QLatin1Char(',');
          LinkLog(QStringLiteral("###### QMC_DEDICATED_MASK_PASSWORD:") + prefix + QStringLiteral("********,0"));
          out << prefix + password + QStringLiteral(",0");
        }
        // A refused password also ends here, so its group is still queried, whereas a refused
        // network address leaves with continue.
        break;
      }
      case Shape::kAssistCameraMac: {
        uint8_t mac[6] = {};
        TextToMacBytes(*row.pText(r), mac);
        // The six bytes go out as separate decimal numbers, so the byte 0x1A is sent as 26.
        const QString text = Numbers(code, {mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]});
        LinkLog(QStringLiteral("###### QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS:") + text);
        out << text;
        break;
      }
      case Shape::kCrop: {
        const QRect& a = r.rCrop;
        const QRect& b = r.rCropBertrand;
        const int reg = row.uiRegister;
        // Two rectangles fill four consecutive registers: corner then size of rCrop, and the same
        // for rCropBertrand. The second item of each is width and height, not the far corner.
        const QString text = CodeText(code) + QLatin1Char(',') + CropItem(reg, a.left(), a.top()) + QLatin1Char(',') +
                             CropItem(reg + 1, a.width(), a.height()) + QLatin1Char(',') +
                             CropItem(reg + 2, b.left(), b.top()) + QLatin1Char(',') +
                             CropItem(reg + 3, b.width(), b.height());
        LinkLog(QStringLiteral("###### QMC_DEDICATED_MASK_CROP:") + text);
        out << text;
        break;
      }
      case Shape::kBarrierSides:
        // Types 1 and 3 give "BA1left" in the first register and "BA2top" in the next. Both sides
        // are written together, even if only one has changed.
        out << CodeText(code) + QStringLiteral(",%1,BA1%2,0,%3,BA2%4,0")
                                    .arg(row.uiRegister)
                                    .arg(BarrierSide(r.iBarrier1Type))
                                    .arg(row.uiRegister + 1)
                                    .arg(BarrierSide(r.iBarrier2Type));
        break;
      case Shape::kRegister90:
        // Any nonzero value is sent as 1.
        out << CodeText(code) + QStringLiteral(",%1,%2,0").arg(row.uiRegister).arg(*v != 0 ? 1 : 0);
        break;
      case Shape::kIPv4: {
        // A text the settings form's entry would refuse is not sent either,
        // whatever way it came: the body would take it as another address.
        uint8_t b[4] = {};
        const QString& text = *row.pText(r);
        // Only the row whose bits are exactly the subnet mask bit gets the stricter check; the
        // other IPv4 rows need nothing more than four readable bytes.
        const bool mask = row.eMask == QmcUsageMask::kBodyInfo && row.Bits() == QMC_BODY_INFO_MASK_IPV4_MASK;
        if (!TextToIPv4Bytes(text, b) || (mask && !IsIPv4MaskBytes(b))) {
          LinkLog(QStringLiteral("Network setting %1 not sent: \"%2\" is no %3")
                      .arg(CodeText(code), PrintableText(text),
                           mask ? QStringLiteral("subnet mask") : QStringLiteral("IPv4 address")));
          // Leaving with continue skips the group marking, so a refused text causes neither a
          // write nor a follow-up query of its own.
          continue;
        }
        out << Numbers(code, {b[0], b[1], b[2], b[3]});
        break;
      }
      case Shape::kIPv6: {
        uint16_t w[8] = {};
        const QString& text = *row.pText(r);
        if (!TextToIPv6Words(text, w)) {
          LinkLog(QStringLiteral("Network setting %1 not sent: \"%2\" is no IPv6 address")
                      .arg(CodeText(code), PrintableText(text)));
          continue;
        }
        // The eight words are sent in decimal: a first word of fe80 becomes 65152.
        out << Numbers(code, {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]});
        break;
      }
      case Shape::kSlots:
        for (int n = 1; n <= row.uiEntries; ++n) {
          const QmcSlot& s = r.sSlot[n - 1];
          QString flags = Numbers(row.uiCode, {n});
          QString values = Numbers(row.uiCode2, {n});
          // Both texts of a slot are filled in the same loop, so position i in the flags and
          // position i in the values belong to the same k. The order comes from kQmcSlotWireOrder,
          // not from the arrays in the record.
          for (int k : kQmcSlotWireOrder) {
            flags += QStringLiteral(",%1").arg(s.bFlag[k] != 0 ? 1 : 0);
            values += QStringLiteral(",%1").arg(s.iValue[k]);
          }
          out << flags << values;
        }
        break;
      // The version has nothing to set, only queries in AppendDedicatedQueries.
      case Shape::kVersion: continue;
    }
    // A negative group means that no 0104 query follows. Other numbers index groups and must stay
    // below 16.
    if (row.iGroup >= 0) groups[row.iGroup] = true;
    if (row.Uses(kQmcOnStatusPage1)) statusPage1 = true;
  }

  // The queries come after all set texts, so they read back the new state, and several rows
  // sharing a group cost one query.
  for (int g = 0; g < 16; ++g)
    if (groups[g]) out << QStringLiteral("0104,%1").arg(g);
  if (statusPage1) out << QStringLiteral("0200,1");
  return out;
}

// The caller's change record may be altered, because DedicatedSetTexts writes corrections into it.
int MicProtocol::MakeDedicatedSetCommands(QmcDedicated& change, FrameSlots dest) {
  return WriteList(DedicatedSetTexts(change), dest, "DedicatedSet");
}

// What is asked for depends on the marks in sDedicated, not on a change record. Texts are added
// behind whatever out already holds.
void MicProtocol::AppendDedicatedQueries(QStringList& out) {
  const bool model1 = g_iBodyModel == 1;
  const auto rows = QmcDedicatedSettings();

  for (const QmcDedicatedSetting& row : rows) {
    if (!row.Uses(kQmcQueried) || !FirmwareFrom(row.eQueryFrom)) continue;
    // The network settings are asked for in the version's place.
    if (row.eMask == QmcUsageMask::kBodyInfo) continue;
    const bool set = HasSetting(sDedicated, row);
    const QString query = CodeText(row.AnswerCode());
    switch (row.eShape) {
      case Shape::kVersion:
        // Version and network queries exclude each other: the network rows are asked for only
        // while the version is not marked. They are searched from inside this row, so they also
        // depend on the version row passing the checks at the top of the loop.
        if (set) {
          // The two 0810 answers are told apart only by their order.
          iVersionAnswerIndex = 0;
          if (g_iBodyModel == 0) out << QStringLiteral("0810,17") << QStringLiteral("0810,18");
          if (AccessoryMask & ACC_BRISA) out << QStringLiteral("0820,1");
          if (g_iBodyModel == 0) out << QStringLiteral("E830,0");
          if (AccessoryMask & ACC_JOY) out << QStringLiteral("0880,0");
          for (const char* c : {"5800", "5804", "5808", "5810", "5814", "5818", "5824", "58FF"})
            out << QLatin1String(c);
        } else {
          for (const QmcDedicatedSetting& net : rows)
            if (net.eMask == QmcUsageMask::kBodyInfo && net.Uses(kQmcQueried) && HasSetting(sDedicated, net))
              out << CodeText(net.AnswerCode());
        }
        break;
      case Shape::kEntries:
        if (!set) break;
        for (int n = 1; n <= row.uiEntries; ++n)
          if (EntryOnBody(row, n, model1)) out << query + QStringLiteral(",%1").arg(n);
        break;
      // Each slot needs two queries, as its flags and values have separate codes. AnswerCode gives
      // one of them, and the second is worked out from uiCode2.
      case Shape::kSlots:
        if (!set) break;
        for (int n = 1; n <= row.uiEntries; ++n)
          out << query + QStringLiteral(",%1").arg(n) << CodeText(uint16_t(row.uiCode2 + kQmcAnswerOffset)) + QStringLiteral(",%1").arg(n);
        break;
      case Shape::kPartCodes: {
        if (!set) break;
        const QList<int> items = GetEquipmentItems(sDedicated);
        QString text = query;
        // Groups of four, as in the set texts, but with register numbers alone.
        for (int i = 0; i < items.size(); ++i) {
          text += QStringLiteral(",%1").arg(items[i] + row.uiRegister);
          if ((i + 1) % 4 == 0 || i + 1 == items.size()) {
            out << text;
            text = query;
          }
        }
        break;
      }
      case Shape::kSystemName:
        if (set) out << query + QStringLiteral(",%1,%2").arg(row.uiRegister + 1).arg(row.uiRegister);
        break;
      case Shape::kPassword:
      case Shape::kCrop:
      case Shape::kBarrierSides:
      case Shape::kRegister90:
        if (!set) break;
        {
          QString text = query;
          // Asks for a run of registers in one text: uiRegister 10 with uiRegisters 4 adds
          // ",10,11,12,13".
          for (int reg = row.uiRegister; reg < row.uiRegister + row.uiRegisters; ++reg)
            text += QStringLiteral(",%1").arg(reg);
          out << text;
        }
        break;
      default:
        if (set) out << query;
        break;
    }
  }
}

// Not a plain getter: when the version is marked, building the list also resets
// iVersionAnswerIndex, so call it only when the queries are about to be sent.
QStringList MicProtocol::DedicatedQueryTexts() {
  QStringList out;
  AppendDedicatedQueries(out);
  return out;
}

int MicProtocol::MakeDedicatedQueries(FrameSlots dest) {
  return WriteList(DedicatedQueryTexts(), dest, "DedicatedQueries");
}
