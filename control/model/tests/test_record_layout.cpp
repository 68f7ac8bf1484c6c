// The stored order of the record value lists, pinned by a fixture laid out by
// hand: every value in it is distinct, each field must read the value at its
// place in the documented order, and writing the record back must give the
// file's list again. Two fields that trade places in both the writer and the
// reader read each other's values here.
#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <functional>
#include <vector>

#include "QmcRecords.h"
#include "RecordValueLists.h"

namespace {

// The folder macro is joined to the file name by the compiler, so the build must define it as a
// quoted string literal.
QString FixturePath() { return QStringLiteral(KA7_MODEL_FIXTURES "/record_lists.ini"); }

// Reads one stored list from the fixture. ASSERT macros need a function that returns void, so a
// failed conversion is only recorded here; the callers' size checks then stop the test before the
// values are used.
QVariantList ListOf(const char* key) {
  QSettings s(FixturePath(), QSettings::IniFormat);
  QVariantList list;
  EXPECT_TRUE(ToValueList(s.value(QLatin1String(key)), list)) << key;
  return list;
}

// QSettings gives INI values back as strings while a writer may use numbers or booleans, so both
// sides are turned into text before they are compared.
QStringList Texts(const QVariantList& list) {
  QStringList out;
  for (const QVariant& v : list) out.append(v.toString());
  return out;
}

// One field or group of a record in its stored place.
template <class R>
struct Field {
  const char* name;
  // Returns the field's values as text, in stored order. How many it returns also tells
  // ExpectLayout how far to move on.
  std::function<QStringList(const R&)> values;
};

// Describes a field that takes one value. The member pointer ties the name to a field of the
// record, so the same helper serves each record type.
template <class R>
Field<R> Int(const char* name, int32_t R::*f) {
  return {name, [f](const R& r) { return QStringList{QString::number(r.*f)}; }};
}

// Describes an array that takes N values in index order. N comes from the member's type, so a
// change to the array's size shifts the fields after it and shows up as a mismatch.
template <class R, size_t N>
Field<R> Ints(const char* name, int32_t (R::*f)[N]) {
  return {name, [f](const R& r) {
            QStringList out;
            for (size_t i = 0; i < N; ++i) out.append(QString::number((r.*f)[i]));
            return out;
          }};
}

template <class R>
Field<R> Text(const char* name, QString R::*f) {
  return {name, [f](const R& r) { return QStringList{r.*f}; }};
}

// Each field, in the documented order, must take the next values of the list.
template <class R>
void ExpectLayout(const R& record, const std::vector<Field<R>>& layout, const QStringList& list, int start = 0) {
  int pos = start;
  for (const Field<R>& field : layout) {
    const QStringList values = field.values(record);
    // mid() would quietly return fewer values at the end of the list, so a layout that is too long
    // stops here with the name of the field.
    ASSERT_LE(pos + values.size(), list.size()) << field.name;
    EXPECT_EQ(values, list.mid(pos, values.size())) << field.name << " at value " << pos;
    pos += int(values.size());
  }
  // Values left over mean that a field is missing from the layout, even if the ones before it
  // agreed.
  EXPECT_EQ(pos, list.size());
}

TEST(RecordLayout, DataListOrder) {
  const QVariantList list = ListOf("DATA/DATA");
  // A wrong count would make the later mismatches hard to read, so the test stops before reading
  // the record.
  ASSERT_EQ(list.size(), 65);
  QmcData d;
  // The reader returns how many values it took, which must be the whole list.
  EXPECT_EQ(ReadQmcData(d, list), 65);
  using D = QmcData;
  // The 49 single fields leave 65 - 49 = 16 values for the four arrays. The order of the lines is
  // the stored order, so a new field has to be placed where the file has it, not where the record
  // declares it.
  const std::vector<Field<D>> layout = {
      Int("iZPos", &D::iZPos), Int("iZSpeed", &D::iZSpeed), Int("iZTolerance", &D::iZTolerance),
      Int("iXPos", &D::iXPos), Int("iXSpeed", &D::iXSpeed), Int("iXTolerance", &D::iXTolerance),
      Int("iYPos", &D::iYPos), Int("iYSpeed", &D::iYSpeed), Int("iYTolerance", &D::iYTolerance),
      Int("iNosepiece", &D::iNosepiece), Int("iTurret1Pos", &D::iTurret1Pos),
      Int("iTurret1Shutter", &D::iTurret1Shutter), Int("iTurret2Pos", &D::iTurret2Pos),
      Int("iTurret2Shutter", &D::iTurret2Shutter), Int("iCondenser", &D::iCondenser),
      Int("iBarrier1", &D::iBarrier1), Int("iBarrier2", &D::iBarrier2), Int("iLightPath", &D::iLightPath),
      Int("iShutterEpi", &D::iShutterEpi), Int("iShutterDIA", &D::iShutterDIA),
      Int("iShutterAux", &D::iShutterAux), Int("iDIALampSwitch", &D::iDIALampSwitch),
      Int("iDIALampPos", &D::iDIALampPos), Int("iFervoluxPos", &D::iFervoluxPos),
      Int("iFervoluxShutter", &D::iFervoluxShutter), Int("iFervoluxSwitch", &D::iFervoluxSwitch),
      Ints("iEpiLedPos", &D::iEpiLedPos), Int("iEpiLedUnit", &D::iEpiLedUnit),
      Ints("iEpiLedSwitch", &D::iEpiLedSwitch),
      Int("iZLKSwitch", &D::iZLKSwitch), Int("iZLKOffset", &D::iZLKOffset), Int("iZLKDM", &D::iZLKDM),
      Int("iTubeBaseCamPort", &D::iTubeBaseCamPort), Int("iTubeBaseTurret", &D::iTubeBaseTurret),
      Int("iMosaMainBranch1", &D::iMosaMainBranch1), Int("iMosaMainBranch2", &D::iMosaMainBranch2),
      Int("iMosaSubBranch", &D::iMosaSubBranch), Int("iCorrectionCollar", &D::iCorrectionCollar),
      Int("iDICPrism", &D::iDICPrism), Int("iDICPolarizer", &D::iDICPolarizer), Int("iZoom", &D::iZoom),
      Int("iZEscape", &D::iZEscape), Int("iAnalyzer", &D::iAnalyzer), Int("iBertrandLens", &D::iBertrandLens),
      Int("iCamera", &D::iCamera), Int("iZLimitState", &D::iZLimitState),
      Int("iXLimitState", &D::iXLimitState), Int("iYLimitState", &D::iYLimitState),
      Int("iZReference", &D::iZReference), Int("iXReference", &D::iXReference),
      Int("iYReference", &D::iYReference), Ints("iBrisaPos", &D::iBrisaPos),
      Ints("iBrisaSwitch", &D::iBrisaSwitch),
  };
  // The layout check has to accompany the round trip: a reader and writer that swapped the same
  // two fields would still give back the same list. The write check in turn covers the writer,
  // which the layout check does not touch.
  ExpectLayout(d, layout, Texts(list));
  EXPECT_EQ(Texts(WriteQmcData(d)), Texts(list));
}

TEST(RecordLayout, DedicatedListOrder) {
  const QVariantList list = ListOf("DATA/DEDICATED");
  ASSERT_EQ(list.size(), 435);
  QmcDedicated r;
  EXPECT_EQ(ReadQmcDedicated(r, list), 435);
  using R = QmcDedicated;
  // Some places in the list belong to no field. This entry expects "0" there without looking at
  // the record, and takes up one value so that the fields after it keep their places. The round
  // trip below makes the writer put a zero there too.
  auto zero = [](const char* name) { return Field<R>{name, [](const R&) { return QStringList{"0"}; }}; };
  std::vector<Field<R>> layout = {
      Int("iSet0204", &R::iSet0204), Int("iSet0208", &R::iSet0208), Int("iSet020C", &R::iSet020C),
      Ints("iSet0210", &R::iSet0210), Int("iSet0214", &R::iSet0214), Ints("iSet0218", &R::iSet0218),
      Ints("iSet021C", &R::iSet021C), Ints("iSet0220", &R::iSet0220), Int("iSet0224", &R::iSet0224),
      Int("iSet0228", &R::iSet0228), Int("iSet022C", &R::iSet022C), Int("iSet0230", &R::iSet0230),
      Int("iSet0234", &R::iSet0234), Int("iSet0238", &R::iSet0238), Int("iSet023C", &R::iSet023C),
      Int("iSet0300", &R::iSet0300), Ints("iSet0304", &R::iSet0304), Int("iSet0308", &R::iSet0308),
      Ints("iSet0310", &R::iSet0310), Ints("iSet0314", &R::iSet0314),
      {"iSet0318", [](const R& x) {
         // Ints takes flat arrays, so nested ones are laid out by a lambda: the three values of
         // the first triple, then those of the second, and so on.
         QStringList out;
         for (const auto& triple : x.iSet0318)
           for (int v : triple) out.append(QString::number(v));
         return out;
       }},
      Int("iSet031C", &R::iSet031C), Ints("iSet0324", &R::iSet0324),
      Int("iDIALampType", &R::iDIALampType), Int("iShutterTurret1", &R::iShutterTurret1),
      Int("iShutterTurret2", &R::iShutterTurret2), Int("iBarrier1Type", &R::iBarrier1Type),
      Int("iBarrier2Type", &R::iBarrier2Type), Ints("iSet1200", &R::iSet1200), Int("iSet1210", &R::iSet1210),
      Int("iSet1214", &R::iSet1214), zero("placeholder of iSet1204"), Int("iSet1220", &R::iSet1220),
      {"iSet1220Table[0]", [](const R& x) {
         // Just row 0 of this table is in the list, directly after iSet1220; the same holds for
         // iSet1228Table further down.
         QStringList out;
         for (int v : x.iSet1220Table[0]) out.append(QString::number(v));
         return out;
       }},
      zero("placeholder of iSet1224"), Int("iSet1228", &R::iSet1228),
      {"iSet1228Table[0]", [](const R& x) {
         QStringList out;
         for (int v : x.iSet1228Table[0]) out.append(QString::number(v));
         return out;
       }},
      Ints("iSet1300", &R::iSet1300), Int("iSet1310", &R::iSet1310), Int("iSet1314", &R::iSet1314),
      Int("iSet1318", &R::iSet1318), Int("iSet131C", &R::iSet131C),
      {"iSet1400", [](const R& x) {
         // The pairs are stored one after another, both values of a pair together.
         QStringList out;
         for (const auto& pair : x.iSet1400)
           for (int v : pair) out.append(QString::number(v));
         return out;
       }},
      Int("iSet1500", &R::iSet1500), Int("iSet1504", &R::iSet1504), Int("iSet1508", &R::iSet1508),
      Int("iSet150C", &R::iSet150C), Int("iSet1510", &R::iSet1510), Int("iSet1514", &R::iSet1514),
      Int("iSet1704", &R::iSet1704), Int("iSet1708", &R::iSet1708), Ints("iSet121C", &R::iSet121C),
      Int("iSet6000", &R::iSet6000), Int("iSet6004", &R::iSet6004),
      {"sSlot", [](const R& x) {
         QStringList out;
         // Slots are stored whole, one after another, and within a slot the flags come before the
         // numbers. The flags appear in the file as the words true and false, so they are spelled
         // out here instead of printed as 1 and 0.
         for (const QmcSlot& s : x.sSlot) {
           for (uint8_t f : s.bFlag) out.append(f ? QStringLiteral("true") : QStringLiteral("false"));
           for (int v : s.iValue) out.append(QString::number(v));
         }
         return out;
       }},
      {"sPartCodeTable", [](const R& x) {
         QStringList out;
         // Code and kind alternate: the code of the first part, its kind, then the code of the
         // second.
         for (const QmcPartCode& p : x.sPartCodeTable) out << p.sPartCode << QString::number(p.iPartKind);
         return out;
       }},
      Int("iSet0240", &R::iSet0240),
      {"sStoredPos Z", [](const R& x) {
         // The stored positions are split in two runs. The Z values of all positions come first,
         // then the X and Y values in pairs: Z0 Z1 and so on, then X0 Y0 X1 Y1. Writing each
         // position as X, Y, Z together would move nearly all of these values.
         QStringList out;
         for (const MemoryXYZ& p : x.sStoredPos) out.append(QString::number(p.iZ));
         return out;
       }},
      {"sStoredPos X, Y", [](const R& x) {
         QStringList out;
         for (const MemoryXYZ& p : x.sStoredPos) out << QString::number(p.iX) << QString::number(p.iY);
         return out;
       }},
      Int("iSet1320", &R::iSet1320), Int("iSet032C", &R::iSet032C), Int("iSet1238", &R::iSet1238),
      Int("iSet123C", &R::iSet123C), Int("iSet1324", &R::iSet1324), Int("iSet1328", &R::iSet1328),
      Int("iSet132C", &R::iSet132C), Int("iSet1330", &R::iSet1330), Int("iSet0330", &R::iSet0330),
      Int("iSet600C", &R::iSet600C), Int("iSetLast", &R::iSetLast),
  };
  ExpectLayout(r, layout, Texts(list));
  EXPECT_EQ(Texts(WriteQmcDedicated(r)), Texts(list));
}

TEST(RecordLayout, ModeListOrder) {
  const QVariantList list = ListOf("DATA/MODE");
  // One mask for the whole record and eight entries of 36 values: 1 + 8 * 36 = 289.
  ASSERT_EQ(list.size(), 289);
  QmcModeData m;
  ReadQmcModeData(m, list);
  const QStringList texts = Texts(list);
  // The record's own mask comes before the entries and is checked apart from them.
  EXPECT_EQ(QString::number(m.uiDataUsageMask), texts.at(0));
  using E = QmcModeEntry;
  // The masks need their own lambda because Int takes only int32_t members. The 28 single values
  // and the two Brisa arrays fill the 36 places of an entry.
  const std::vector<Field<E>> entry = {
      {"uiDataUsageMask", [](const E& e) { return QStringList{QString::number(e.uiDataUsageMask)}; }},
      Text("sName", &E::sName), Int("iZPos", &E::iZPos), Int("iXPos", &E::iXPos), Int("iYPos", &E::iYPos),
      Int("iNosepiece", &E::iNosepiece), Int("iTurret1Pos", &E::iTurret1Pos),
      Int("iTurret1Shutter", &E::iTurret1Shutter), Int("iTurret2Pos", &E::iTurret2Pos),
      Int("iTurret2Shutter", &E::iTurret2Shutter), Int("iCondenser", &E::iCondenser),
      Int("iBarrier1", &E::iBarrier1), Int("iBarrier2", &E::iBarrier2), Int("iLightPath", &E::iLightPath),
      Int("iShutterA", &E::iShutterA), Int("iShutterB", &E::iShutterB),
      Int("iDIALampSwitch", &E::iDIALampSwitch), Int("iDIALampPos", &E::iDIALampPos),
      Int("iTubeBaseTurret", &E::iTubeBaseTurret), Int("iMosaMainBranch1", &E::iMosaMainBranch1),
      Int("iMosaMainBranch2", &E::iMosaMainBranch2), Int("iMosaSubBranch", &E::iMosaSubBranch),
      Int("iCorrectionCollar", &E::iCorrectionCollar), Int("iDICPrism", &E::iDICPrism),
      Int("iDICPolarizer", &E::iDICPolarizer), Int("iZoom", &E::iZoom), Int("iAnalyzer", &E::iAnalyzer),
      Int("iBertrandLens", &E::iBertrandLens), Ints("iBrisaPos", &E::iBrisaPos),
      Ints("iBrisaSwitch", &E::iBrisaSwitch),
  };
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // Entry 0 starts at value 1 and entry 7 at 1 + 36 * 7 = 253, ending with value 288. Each entry
    // is checked against its own slice, so an error in one does not shift the others, and the
    // trace names the entry.
    ExpectLayout(m.sEntry[i], entry, texts.mid(1 + 36 * i, 36));
  }
  EXPECT_EQ(Texts(WriteQmcModeData(m)), texts);
}

TEST(RecordLayout, CustomCheckListOrder) {
  QSettings s(FixturePath(), QSettings::IniFormat);
  QVariantList list;
  ASSERT_TRUE(ToValueList(s.value(QStringLiteral("CUSTOM/CHECK")), list));
  ASSERT_EQ(list.size(), 50);
  CustomCheck c;
  // The first of the 50 values is not part of this record. Reading starts at index 1 and takes the
  // remaining 49.
  EXPECT_EQ(ReadCustomCheck(c, list, 1), 49);
  using C = CustomCheck;
  // The condenser is stored before the turret positions, unlike the record.
  const std::vector<Field<C>> layout = {
      {"uiDataUsageMask", [](const C& x) { return QStringList{QString::number(x.uiDataUsageMask)}; }},
      Text("sObjective", &C::sObjective), Text("sTurret1", &C::sTurret1), Text("sTurret2", &C::sTurret2),
      Text("sCondenser", &C::sCondenser), Text("sBarrier1", &C::sBarrier1), Text("sBarrier2", &C::sBarrier2),
      Text("sTubeBaseTurret", &C::sTubeBaseTurret), Int("iTurret1Shutter", &C::iTurret1Shutter),
      Int("iTurret2Shutter", &C::iTurret2Shutter), Int("iLightPath", &C::iLightPath),
      Int("iShutterEpi", &C::iShutterEpi), Int("iShutterDIA", &C::iShutterDIA),
      Int("iDIALampPos", &C::iDIALampPos), Int("iDIALampSwitch", &C::iDIALampSwitch),
      Int("iFervoluxPos", &C::iFervoluxPos), Int("iFervoluxShutter", &C::iFervoluxShutter),
      Ints("iEpiLedPos", &C::iEpiLedPos), Ints("iEpiLedSwitch", &C::iEpiLedSwitch),
      Int("iTubeBaseCamPort", &C::iTubeBaseCamPort), Int("iMosaMainBranch1", &C::iMosaMainBranch1),
      Int("iMosaMainBranch2", &C::iMosaMainBranch2), Int("iMosaSubBranch", &C::iMosaSubBranch),
      Int("iDICPrism", &C::iDICPrism), Int("iDICPolarizer", &C::iDICPolarizer), Int("iZoom", &C::iZoom),
      Int("iAnalyzer", &C::iAnalyzer), Int("iBertrandLens", &C::iBertrandLens),
      Int("iNosepiece", &C::iNosepiece), Int("iCondenser", &C::iCondenser),
      Int("iTurret1Pos", &C::iTurret1Pos), Int("iTurret2Pos", &C::iTurret2Pos),
      Int("iBarrier1", &C::iBarrier1), Int("iBarrier2", &C::iBarrier2),
      Int("iTubeBaseTurret", &C::iTubeBaseTurret), Ints("iBrisaPos", &C::iBrisaPos),
      Ints("iBrisaSwitch", &C::iBrisaSwitch),
  };
  const QStringList texts = Texts(list);
  // The start of 1 matches the reader's, so positions in a failure message count from the
  // beginning of the stored list.
  ExpectLayout(c, layout, texts, 1);
  // The writer gives just the record's own values, without the leading one, so the stored list is
  // compared from its second value on.
  EXPECT_EQ(Texts(WriteCustomCheck(c)), texts.mid(1));
}

}  // namespace
