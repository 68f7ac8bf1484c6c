// The dedicated settings table walked both ways: every set text the link
// builds from a row, answered back by a body, must come out of the parser as
// the values that went in, with the row's bit marked; every answer a row
// claims fills its fields; every query has a row that parses its answer.
#include <gtest/gtest.h>

#include "LinkFakes.h"
#include "MicProtocol.h"
#include "QmcDedicatedSettings.h"
#include "Utilities.h"

using namespace linktest;

namespace {

using Shape = QmcSettingShape;

// Four upper-case hex digits with leading zeros, the form a code has at the head of a link text:
// 0x0104 gives "0104".
QString Code(uint16_t code) { return QString::asprintf("%04X", unsigned(code)); }

QString RowName(const QmcDedicatedSetting& row) {
  return Code(row.uiCode) + QStringLiteral(" bit %1").arg(row.uiBit);
}

// How many values of e are valid for pValues(r, e). Other shapes count as one entry even where
// uiEntries is set, as in kSlots, which uses it to count sSlot.
int Entries(const QmcDedicatedSetting& row) {
  return row.eShape == Shape::kEntries || row.eShape == Shape::kLampEntries ? row.uiEntries : 1;
}

// The helpers are the steps of a round trip: Fill makes a record, AnswersOf turns the texts built
// from it into a body's answers, and ExpectSame compares the parsed record with the first. A new
// shape with storage of its own needs a case in both Fill and ExpectSame, or its fields go
// unchecked.
class DedicatedSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLinkShell(); }
  void TearDown() override { ResetLinkShell(); }

  // A record whose every field of the row holds a value of its own.
  static void Fill(QmcDedicated& r, const QmcDedicatedSetting& row) {
    // Counting from 2 keeps these values off 0 and 1 and makes each one different, so a swapped
    // entry or index shows. Two entries of three values hold 2, 3, 4 and 5, 6, 7.
    int next = 2;
    if (row.pValues)
      for (int e = 0; e < Entries(row); ++e)
        for (int k = 0; k < row.uiCount; ++k)
          row.pValues(r, e)[k] = row.eShape == Shape::kLampEntries ? 10 * (e + 1)
                                 : row.eShape == Shape::kRegister90 ? 1
                                                                    : next++;
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const uint16_t ipv6[8] = {0xFE80, 0, 0, 0, 0, 0, 0, 7};
    switch (row.eShape) {
      case Shape::kSystemName: *row.pText(r) = QStringLiteral("ABCDEFGHIJKL"); break;
      case Shape::kPassword: *row.pText(r) = QStringLiteral("k7pass"); break;
      case Shape::kAssistCameraMac: *row.pText(r) = MacBytesToText(mac); break;
      // The last number comes from the row's bit, so address rows with different bits get
      // different addresses: bit 3 gives 192.168.3.13.
      case Shape::kIPv4:
        // The subnet mask row sends only a mask.
        *row.pText(r) = row.eMask == QmcUsageMask::kBodyInfo && row.Bits() == QMC_BODY_INFO_MASK_IPV4_MASK
                            ? QStringLiteral("255.255.240.0")
                            : QStringLiteral("192.168.3.%1").arg(row.uiBit + 10);
        break;
      case Shape::kIPv6: *row.pText(r) = IPv6WordsToText(ipv6); break;
      case Shape::kCrop:
        r.rCrop = QRect(100, 20, 640, 480);
        r.rCropBertrand = QRect(8, 9, 1920, 1200);
        break;
      case Shape::kBarrierSides:
        r.iBarrier1Type = 3;  // both differ from the state model's
        r.iBarrier2Type = 2;
        break;
      case Shape::kPartCodes:
        // Item 4 gets "P4" with kind 1. The kinds vary here although ExpectSame wants 0 back for
        // every item.
        for (int item : GetEquipmentItems(r)) r.sPartCodeTable[item] = {QStringLiteral("P%1").arg(item), item % 3};
        break;
      case Shape::kStoredZ:
      case Shape::kStoredXY:
        // The hundreds tell the field and the units tell the position, so a value stored in the
        // wrong place can be recognised: position index 2 holds 102, 202 and 302.
        for (int i = 0; i < 4; ++i) r.sStoredPos[i] = {0, 100 + i, 200 + i, 300 + i};
        break;
      case Shape::kSlots:
        for (int n = 0; n < row.uiEntries; ++n)
          for (int k = 0; k < row.uiCount; ++k) {
            // Flags alternate along both the slot and the index, so a shift by one in either
            // direction shows. The values do the same in decimal: slot 2, index 1 holds 21.
            r.sSlot[n].bFlag[k] = uint8_t((n + k) % 2);
            r.sSlot[n].iValue[k] = 10 * n + k;
          }
        break;
      default: break;
    }
  }

  // The answers a body gives to the row's queries, made from its set texts.
  static QList<std::vector<uint8_t>> AnswersOf(const QmcDedicatedSetting& row, const QStringList& texts) {
    QList<std::vector<uint8_t>> answers;
    // Collects values over several texts for the shapes whose body answers once for all of them.
    std::vector<uint8_t> gathered;
    for (const QString& text : texts) {
      const QStringList parts = text.split(QLatin1Char(','));
      const uint16_t answer = uint16_t(parts[0].toUShort(nullptr, 16) + kQmcAnswerOffset);
      std::vector<uint8_t> args;
      // After the code come groups of three: the register number, its characters and a number
      // passed on as one byte. An incomplete group at the end is dropped. These texts are told by
      // their code, before the row's shape is looked at.
      if (parts[0] == QLatin1String("1000")) {
        for (int i = 1; i + 2 < parts.size(); i += 3)
          args = Concat({args, Register(parts[i].toInt(), parts[i + 1].toLatin1().constData(),
                                        uint8_t(parts[i + 2].toInt()))});
        answers << AnswerFrame(answer, args);
        continue;
      }
      QList<int64_t> numbers;
      for (int i = 1; i < parts.size(); ++i) numbers << parts[i].toLongLong();
      switch (row.eShape) {
        // Each text gives one value, its last number; what stands before it is not part of the
        // answer. The values keep the order of the texts. The end is found by comparing contents,
        // so no earlier text may equal the last one.
        case Shape::kLampEntries:
        case Shape::kStoredZ:
          gathered = Concat({gathered, Longs({numbers.last()})});
          if (text == texts.last()) answers << AnswerFrame(answer, gathered);
          continue;
        case Shape::kStoredXY: {
          // X of all four, then Y of all four.
          std::vector<uint8_t> xy(32, 0);
          // The first text already builds the whole answer from all texts and returns. Positions
          // count from 1 and each value takes four bytes, so position 2 puts X at byte 4 and Y at
          // byte 20, whatever order the texts come in.
          for (const QString& t : texts) {
            const QStringList p = t.split(QLatin1Char(','));
            const int n = p[1].toInt();
            const auto x = Longs({p[2].toLongLong()}), y = Longs({p[3].toLongLong()});
            std::copy(x.begin(), x.end(), xy.begin() + 4 * (n - 1));
            std::copy(y.begin(), y.end(), xy.begin() + 16 + 4 * (n - 1));
          }
          return {AnswerFrame(answer, xy)};
        }
        // Each number of an address travels as a word, where the default case below sends
        // four-byte values.
        case Shape::kAssistCameraMac:
        case Shape::kIPv4:
        case Shape::kIPv6:
          for (int64_t v : numbers) args = Concat({args, Words({int(v)})});
          break;
        default:
          // The remaining network settings answer with a single word, so only the first number
          // counts.
          if (row.eMask == QmcUsageMask::kBodyInfo) {
            args = Words({int(numbers[0])});
            break;
          }
          for (int64_t v : numbers) args = Concat({args, Longs({v})});
          break;
      }
      answers << AnswerFrame(answer, args);
    }
    return answers;
  }

  // Every field of the row in `got` as in `want`.
  static void ExpectSame(const QmcDedicatedSetting& row, QmcDedicated& got, QmcDedicated& want) {
    const QString name = RowName(row);
    if (row.pValues) {
      for (int e = 0; e < Entries(row); ++e) {
        for (int k = 0; k < row.uiCount; ++k) {
          EXPECT_EQ(row.pValues(got, e)[k], row.pValues(want, e)[k]) << name.toStdString() << " " << e << " " << k;
        }
      }
    }
    if (row.pText) {
      EXPECT_EQ(*row.pText(got), *row.pText(want)) << name.toStdString();
    }
    switch (row.eShape) {
      case Shape::kCrop:
        EXPECT_EQ(got.rCrop, want.rCrop);
        EXPECT_EQ(got.rCropBertrand, want.rCropBertrand);
        break;
      case Shape::kBarrierSides:
        EXPECT_EQ(got.iBarrier1Type, want.iBarrier1Type);
        EXPECT_EQ(got.iBarrier2Type, want.iBarrier2Type);
        break;
      case Shape::kPartCodes:
        for (int item : GetEquipmentItems(want)) {
          EXPECT_EQ(got.sPartCodeTable[item].sPartCode, want.sPartCodeTable[item].sPartCode) << item;
          // The answer carries no kind: the lead is the number's first byte.
          EXPECT_EQ(got.sPartCodeTable[item].iPartKind, 0) << item;
        }
        break;
      case Shape::kStoredZ:
        // Fill sets every coordinate for both stored shapes, but each row is checked only for the
        // axes its own answer carries.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got.sStoredPos[i].iZ, want.sStoredPos[i].iZ) << i;
        break;
      case Shape::kStoredXY:
        for (int i = 0; i < 4; ++i) {
          EXPECT_EQ(got.sStoredPos[i].iX, want.sStoredPos[i].iX) << i;
          EXPECT_EQ(got.sStoredPos[i].iY, want.sStoredPos[i].iY) << i;
        }
        break;
      case Shape::kSlots:
        for (int n = 0; n < row.uiEntries; ++n)
          for (int k = 0; k < row.uiCount; ++k) {
            EXPECT_EQ(got.sSlot[n].bFlag[k], want.sSlot[n].bFlag[k]) << n << " " << k;
            EXPECT_EQ(got.sSlot[n].iValue[k], want.sSlot[n].iValue[k]) << n << " " << k;
          }
        break;
      default: break;
    }
  }
};

TEST_F(DedicatedSettingsTest, EverySetTextAnsweredBackGivesItsValues) {
  int walked = 0;
  for (const QmcDedicatedSetting& row : QmcDedicatedSettings()) {
    if (!row.Uses(kQmcSent)) continue;
    SCOPED_TRACE(RowName(row).toStdString());
    MicProtocol p;
    QmcDedicated sent;
    Fill(sent, row);
    // With this row's bits alone in the mask, the texts built below belong to this row and can be
    // checked one by one.
    UsageMaskOf(sent, row) = row.Bits();
    QStringList texts = p.DedicatedSetTexts(sent);
    // Only the row's own texts; then its follow-up.
    const QString followUp = QStringLiteral("0104,%1").arg(row.iGroup);
    // The follow-up must be present, and it is taken out because AnswersOf would otherwise answer
    // it like a set text. A row of group 2 expects "0104,2"; a negative group has none, and the
    // stored positions are not checked for one.
    if (row.iGroup >= 0 && row.eShape != Shape::kStoredZ && row.eShape != Shape::kStoredXY) {
      ASSERT_TRUE(texts.removeOne(followUp)) << texts.join(QLatin1Char(' ')).toStdString();
    }
    // The status page request has to be the last text left, and it too is removed before the
    // answers are made.
    if (row.Uses(kQmcOnStatusPage1)) {
      ASSERT_FALSE(texts.isEmpty());
      EXPECT_EQ(texts.takeLast(), QStringLiteral("0200,1"));
    }
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& t : texts)
      EXPECT_TRUE(t.startsWith(Code(row.uiCode) + QLatin1Char(',')) ||
                  (row.eShape == Shape::kSlots && t.startsWith(Code(row.uiCode2) + QLatin1Char(','))))
          << t.toStdString();

    // A second protocol object parses the answers, so the values found in it cannot be left over
    // from building the texts. It takes all answers of the row in turn, since a row may need
    // several to be complete.
    MicProtocol q;
    for (const auto& answer : AnswersOf(row, texts)) {
      q.LoadAnswerFrame(answer.data());
      q.ParseResponse();
    }
    // A value sent alone comes back as the first of its answer's table.
    const bool alone = !row.Uses(kQmcAnswered);
    // A row that claims no answer is looked up by its answer code, which leads to the row that
    // parses it. Only the first value can then be compared, and both rows must have the same bits
    // for the mask check below to hold.
    const QmcDedicatedSetting* back = alone ? FindSettingByAnswer(row.AnswerCode()) : &row;
    ASSERT_NE(back, nullptr);
    if (back == &row) {
      // The parser has to fill both records: the full state and the update that tells what has
      // just arrived.
      ExpectSame(row, q.sDedicated, sent);
      ExpectSame(row, q.sDedicatedUpdate, sent);
    } else {
      EXPECT_EQ(back->pValues(q.sDedicated, 0)[0], *row.pValues(sent, 0));
      EXPECT_EQ(back->pValues(q.sDedicatedUpdate, 0)[0], *row.pValues(sent, 0));
      EXPECT_EQ(back->Bits(), row.Bits());
    }
    // The network settings' answers count as version information.
    const uint64_t marked = row.eMask == QmcUsageMask::kBodyInfo ? 0 : 1ull << row.uiBit;
    // A kValuePair answer fills its fields but marks nothing. For the network settings the row's
    // own mask stays 0 too, and the version bit is expected in the outer mask instead.
    EXPECT_EQ(UsageMaskOf(q.sDedicatedUpdate, row), row.eShape == Shape::kValuePair ? 0 : marked);
    if (row.eMask == QmcUsageMask::kBodyInfo) {
      EXPECT_EQ(q.sDedicatedUpdate.uiDedicatedUsageMask, QMC_DEDICATED_MASK_VERSION);
    }
    ++walked;
  }
  // Keeps the test from passing with nothing checked, should the table be empty or its rows lose
  // the kQmcSent flag.
  EXPECT_GT(walked, 60);
}

// Also the rows without a set text: the tables of six and the second
// spelling of the 680C answer.
TEST_F(DedicatedSettingsTest, EveryAnswerFillsItsRowAndOnlyIt) {
  for (const QmcDedicatedSetting& row : QmcDedicatedSettings()) {
    // The network settings come in words: the round trip above covers them.
    if (!row.Uses(kQmcAnswered) || !row.pValues || row.eShape == Shape::kRegister90 ||
        row.eMask == QmcUsageMask::kBodyInfo)
      continue;
    SCOPED_TRACE(RowName(row).toStdString());
    const bool indexed = row.eShape == Shape::kEntries;
    // A lamp answer carries one value for each entry, all in one frame; the other shapes carry the
    // uiCount values of a single entry.
    const int values = row.eShape == Shape::kLampEntries ? row.uiEntries : row.uiCount;
    // An indexed answer starts with its entry number, here the last valid one. A row of four
    // entries with three values gets 4, 20, 40, 60.
    std::vector<uint8_t> args = indexed ? Longs({row.uiEntries}) : std::vector<uint8_t>{};
    for (int k = 0; k < values; ++k) args = Concat({args, Longs({20 * (k + 1)})});

    MicProtocol q;
    const auto answer = AnswerFrame(row.AnswerCode(), args);
    q.LoadAnswerFrame(answer.data());
    q.ParseResponse();
    // Entry numbers count from 1 in the answer and from 0 in the record, so entry 4 is read back
    // at index 3.
    const int entry = indexed ? row.uiEntries - 1 : 0;
    for (int k = 0; k < values; ++k) {
      if (row.eShape == Shape::kLampEntries) {
        EXPECT_EQ(*row.pValues(q.sDedicated, k), LampPercent(20 * (k + 1))) << k;
      } else {
        EXPECT_EQ(row.pValues(q.sDedicated, entry)[k], 20 * (k + 1)) << k;
      }
    }
    // Joining both mask words shows that no other bit number was marked in either; the next check
    // asks for the bit in the mask that belongs to the row.
    EXPECT_EQ(q.sDedicatedUpdate.uiDedicatedUsageMask | q.sDedicatedUpdate.uiDedicatedUsageMask2,
              row.eShape == Shape::kValuePair ? 0 : 1ull << row.uiBit);
    EXPECT_EQ(UsageMaskOf(q.sDedicatedUpdate, row), row.eShape == Shape::kValuePair ? 0 : 1ull << row.uiBit);

    if (!indexed) continue;
    // An entry outside the row changes nothing.
    MicProtocol r;
    QmcDedicated before = r.sDedicated;
    // One past the last entry, followed by the same values: the first four bytes of args, the
    // valid entry number, are left out. Four entries give 5, 20, 40, 60.
    std::vector<uint8_t> outside = Longs({row.uiEntries + 1});
    outside.insert(outside.end(), args.begin() + 4, args.end());
    const auto bad = AnswerFrame(row.AnswerCode(), outside);
    r.LoadAnswerFrame(bad.data());
    r.ParseResponse();
    // All entries are compared, because a wrongly bounded index could land in any of them.
    for (int e = 0; e < row.uiEntries; ++e)
      for (int k = 0; k < row.uiCount; ++k) EXPECT_EQ(row.pValues(r.sDedicated, e)[k], row.pValues(before, e)[k]);
    EXPECT_EQ(r.sDedicatedUpdate.uiDedicatedUsageMask, 0u);
  }
}

// The link asks for every row it can parse, and every answer it asks for is
// parsed.
TEST_F(DedicatedSettingsTest, EveryQueryHasAnAnswer) {
  for (const QmcDedicatedSetting& row : QmcDedicatedSettings()) {
    if (!row.Uses(kQmcQueried) || row.eShape == Shape::kVersion) continue;
    SCOPED_TRACE(RowName(row).toStdString());
    MicProtocol p;
    p.bHigherV110 = p.bHigherV120 = 1;
    // All three masks are cleared before the row's bits go into one of them, so that only this row
    // is asked for. Clearing afterwards would wipe the row's bits as well.
    p.sDedicated.uiDedicatedUsageMask = p.sDedicated.uiDedicatedUsageMask2 = p.sDedicated.sBodyInfo.uiInfoMask = 0;
    UsageMaskOf(p.sDedicated, row) = row.Bits();
    QList<uint16_t> codes;
    for (const QString& query : p.DedicatedQueryTexts()) {
      // A query already bears the code of its answer, so kQmcAnswerOffset is not added here as it
      // is for set texts.
      codes << query.section(QLatin1Char(','), 0, 0).toUShort(nullptr, 16);
      if (row.uiRegisters > 0) {
        // Every register asked for has its row.
        const QStringList regs = query.split(QLatin1Char(',')).mid(1);
        EXPECT_FALSE(regs.isEmpty());
        for (const QString& reg : regs) {
          EXPECT_EQ(FindSettingByRegister(reg.toInt()), &row) << query.toStdString();
        }
      } else {
        // Any row may claim this answer, not just the one under test; that the row's own answer is
        // among those asked for is checked after the loop.
        EXPECT_NE(FindSettingByAnswer(codes.last()), nullptr) << query.toStdString();
      }
    }
    EXPECT_TRUE(codes.contains(row.AnswerCode()));
    // Slots are spread over two codes, and both answers must be asked for.
    if (row.eShape == Shape::kSlots) {
      EXPECT_TRUE(codes.contains(uint16_t(row.uiCode2 + kQmcAnswerOffset)));
    }
  }
}

// No answer code or text register belongs to two rows.
TEST_F(DedicatedSettingsTest, AnswersAndRegistersHaveOneRowEach) {
  // Rows are compared by address, so the loop must take them by reference; a copied row would
  // never equal the one a lookup returns.
  const auto rows = QmcDedicatedSettings();
  for (const QmcDedicatedSetting& a : rows) {
    // A lookup returns one row, so if two rows claimed the same code, the check would fail for at
    // least one of them. Rows with text registers are left to the register lookup below.
    if (a.Uses(kQmcAnswered) && a.uiRegisters == 0) {
      EXPECT_EQ(FindSettingByAnswer(a.AnswerCode()), &a) << RowName(a).toStdString();
    }
    if (a.eShape == Shape::kSlots) {
      EXPECT_EQ(FindSettingByAnswer(uint16_t(a.uiCode2 + kQmcAnswerOffset)), &a);
    }
    // The range excludes its end: register 20 with three registers checks 20, 21 and 22, and a row
    // without registers checks none.
    for (int reg = a.uiRegister; reg < a.uiRegister + a.uiRegisters; ++reg) {
      EXPECT_EQ(FindSettingByRegister(reg), &a) << reg;
    }
  }
}

}  // namespace
