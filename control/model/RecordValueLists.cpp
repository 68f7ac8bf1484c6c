/*
 * Turns the records into flat lists of values for the settings file and back again. Values carry
 * no names: a field is known by its position alone, so each writer and its reader must go through
 * the fields in the same order. Readers take a start position and return how many values they
 * used, which lets the reader of a large record call those of its items one after another. A list
 * that ends early leaves the remaining fields with the values they had. The catalogue is the
 * exception, as its entries carry tags. The upgrade functions insert values missing from older
 * lists and must run before the readers.
 */
#include "RecordValueLists.h"

#include <QRect>
#include <QRectF>
#include <QStringList>
#include <algorithm>

namespace {

// Reads typed values from a list position by position. Once a value or group
// is missing the reader stops for good, so later fields keep their values.
class ListReader {
 public:
  // Holds a reference, so the list must outlive the reader. A negative start counts as 0; a start
  // behind the end leaves nothing to read.
  ListReader(const QVariantList& list, int start) : list_(list), start_(std::max(0, start)), pos_(start_) {}

  int Consumed() const { return pos_ - start_; }
  int Left() const { return std::max<int>(0, int(list_.size()) - pos_); }
  bool Stopped() const { return stopped_; }
  int Position() const { return pos_; }
  // Moves without a check, for values that another reader has already consumed from the same list.
  void Advance(int n) { pos_ += n; }

  // A missing value leaves the field alone, but one that is present and does not convert is
  // consumed and sets the field to 0.
  bool Int(int32_t& v) {
    if (!Take(1)) return false;
    v = list_.at(pos_++).toInt();
    return true;
  }
  bool Uint(uint32_t& v) {
    if (!Take(1)) return false;
    v = list_.at(pos_++).toUInt();
    return true;
  }
  // For signed fields written as unsigned numbers: 4294967295 comes back as -1, whereas toInt()
  // would fail on that text and give 0.
  bool Uint(int32_t& v) {
    uint32_t u = 0;
    if (!Uint(u)) return false;
    v = int32_t(u);
    return true;
  }
  bool U64(uint64_t& v) {
    if (!Take(1)) return false;
    v = list_.at(pos_++).toULongLong();
    return true;
  }
  bool Double(double& v) {
    if (!Take(1)) return false;
    v = list_.at(pos_++).toDouble();
    return true;
  }
  bool Bool(uint8_t& v) {
    if (!Take(1)) return false;
    v = list_.at(pos_++).toBool() ? 1 : 0;
    return true;
  }
  bool Text(QString& v) {
    if (!Take(1)) return false;
    v = list_.at(pos_++).toString();
    return true;
  }
  // Counterpart of QString::number(value, 16): the text "1a" gives 26. Unreadable text gives 0 and
  // does not stop the reader.
  bool Hex(uint32_t& v) {
    if (!Take(1)) return false;
    bool ok = false;
    const uint32_t value = list_.at(pos_++).toString().trimmed().toUInt(&ok, 16);
    v = ok ? value : 0;
    return true;
  }
  // Only a value that is a rectangle is taken.
  bool Rect(QRect& v) {
    if (!Take(1)) return false;
    const QVariant& value = list_.at(pos_);
    const int type = value.metaType().id();
    // The type is tested because a conversion would turn another value into an empty rectangle
    // unnoticed. Fractional rectangles are rounded to whole pixels.
    if (type == QMetaType::QRect) {
      v = value.toRect();
    } else if (type == QMetaType::QRectF) {
      v = value.toRectF().toRect();
    } else {
      // Stops without consuming, so the count returned by ReadSysData stays below five and
      // LoadSysData reports false.
      stopped_ = true;
      return false;
    }
    ++pos_;
    return true;
  }
  bool Skip() {
    if (!Take(1)) return false;
    ++pos_;
    return true;
  }
  // A group that the writer emits as one array: all of it or nothing.
  bool Ints(int32_t* values, int count) {
    // With three values left for a group of four, none is read, and the reader stops for the
    // fields behind the group too.
    if (!Take(count)) return false;
    for (int i = 0; i < count; ++i) values[i] = list_.at(pos_++).toInt();
    return true;
  }
  // The count comes from the array's own type, so it cannot disagree with the field.
  template <std::size_t N>
  bool Ints(int32_t (&values)[N]) {
    return Ints(values, int(N));
  }

  // Items that need `count` values: skipped without consuming when short.
  template <class Item, class ReadFn>
  void ItemOf(Item& item, ReadFn read) {
    // An item reader that finds too few values returns 0. That does not stop this reader: the next
    // field is tried at the same position.
    if (stopped_) return;
    pos_ += read(item, list_, pos_);
  }

 private:
  // Checks without moving. The stop is permanent, which is why callers can ignore the results of a
  // long row of reads: after the first failure the others do nothing.
  bool Take(int count) {
    if (stopped_ || Left() < count) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  const QVariantList& list_;
  // Must stay declared before pos_, which is initialized from it.
  int start_;
  int pos_;
  bool stopped_ = false;
};

// The pointer form also serves two-dimensional tables, which are passed by their first element and
// the total number of values.
void AppendInts(QVariantList& list, const int32_t* values, int count) {
  for (int i = 0; i < count; ++i) list.append(values[i]);
}
template <std::size_t N>
void AppendInts(QVariantList& list, const int32_t (&values)[N]) {
  AppendInts(list, values, int(N));
}

// DATA/META keeps the lists in this order, with these counts.
struct MetaNameList {
  // Index into sPositionName; count is the number of name pairs stored for it.
  int list;
  int count;
};
// The counts add up to 57 pairs, thus 114 values. The order is part of the file format and is
// shared by the writer and the reader of the metadata record.
constexpr MetaNameList kMetaNameLists[] = {
    {kNameTurret1, 6}, {kNameTurret2, 6}, {kNameCondenser, 7}, {kNameBarrier1, 7},
    {kNameBarrier2, 7}, {kNameLightPath, 4}, {kNameExPhase, 4}, {kNameMosa1, 2},
    {kNameMosa2, 2}, {kNameDICPrism, 6}, {kNameZoom, 2}, {kNameDSC, 4}};

// Bit 16 tags an objective; shifted left by k it tags an entry of name list k. The low 16 bits
// hold the index.
constexpr uint32_t kTagObjective = 0x10000;

}  // namespace

// ---- data record ----

QVariantList WriteQmcData(const QmcData& r) {
  // The order is the stored format: a field put in between would shift those behind it in files
  // already written. Usage bits are not part of this list.
  QVariantList l;
  l.reserve(kDataListSize);
  for (int32_t v : {r.iZPos, r.iZSpeed, r.iZTolerance, r.iXPos, r.iXSpeed, r.iXTolerance, r.iYPos,
                    r.iYSpeed, r.iYTolerance, r.iNosepiece, r.iTurret1Pos, r.iTurret1Shutter,
                    r.iTurret2Pos, r.iTurret2Shutter, r.iCondenser, r.iBarrier1, r.iBarrier2,
                    r.iLightPath, r.iShutterEpi, r.iShutterDIA, r.iShutterAux, r.iDIALampSwitch,
                    r.iDIALampPos, r.iFervoluxPos, r.iFervoluxShutter, r.iFervoluxSwitch})
    l.append(v);
  AppendInts(l, r.iEpiLedPos);
  l.append(r.iEpiLedUnit);
  AppendInts(l, r.iEpiLedSwitch);
  for (int32_t v : {r.iZLKSwitch, r.iZLKOffset, r.iZLKDM, r.iTubeBaseCamPort, r.iTubeBaseTurret,
                    r.iMosaMainBranch1, r.iMosaMainBranch2, r.iMosaSubBranch, r.iCorrectionCollar,
                    r.iDICPrism, r.iDICPolarizer, r.iZoom, r.iZEscape, r.iAnalyzer, r.iBertrandLens,
                    r.iCamera, r.iZLimitState, r.iXLimitState, r.iYLimitState, r.iZReference,
                    r.iXReference, r.iYReference})
    l.append(v);
  AppendInts(l, r.iBrisaPos);
  AppendInts(l, r.iBrisaSwitch);
  return l;
}

// Must name the fields in the order of WriteQmcData. The 26 single values come first, so the epi
// LED positions start at offset 26.
int ReadQmcData(QmcData& r, const QVariantList& list, int start) {
  ListReader in(list, start);
  for (int32_t* v : {&r.iZPos, &r.iZSpeed, &r.iZTolerance, &r.iXPos, &r.iXSpeed, &r.iXTolerance,
                     &r.iYPos, &r.iYSpeed, &r.iYTolerance, &r.iNosepiece, &r.iTurret1Pos,
                     &r.iTurret1Shutter, &r.iTurret2Pos, &r.iTurret2Shutter, &r.iCondenser,
                     &r.iBarrier1, &r.iBarrier2, &r.iLightPath, &r.iShutterEpi, &r.iShutterDIA,
                     &r.iShutterAux, &r.iDIALampSwitch, &r.iDIALampPos, &r.iFervoluxPos,
                     &r.iFervoluxShutter, &r.iFervoluxSwitch})
    in.Int(*v);
  in.Ints(r.iEpiLedPos);
  in.Int(r.iEpiLedUnit);
  in.Ints(r.iEpiLedSwitch);
  for (int32_t* v : {&r.iZLKSwitch, &r.iZLKOffset, &r.iZLKDM, &r.iTubeBaseCamPort,
                     &r.iTubeBaseTurret, &r.iMosaMainBranch1, &r.iMosaMainBranch2,
                     &r.iMosaSubBranch, &r.iCorrectionCollar, &r.iDICPrism, &r.iDICPolarizer,
                     &r.iZoom, &r.iZEscape, &r.iAnalyzer, &r.iBertrandLens, &r.iCamera,
                     &r.iZLimitState, &r.iXLimitState, &r.iYLimitState, &r.iZReference,
                     &r.iXReference, &r.iYReference})
    in.Int(*v);
  in.Ints(r.iBrisaPos);
  in.Ints(r.iBrisaSwitch);
  return in.Consumed();
}

// ---- metadata items ----

QVariantList WriteQmcObjective(const QmcObjective& o) {
  // Makes 21 values. The kind comes last because it was added to the layout later;
  // UpgradeMetaDataList inserts it into older lists.
  QVariantList l;
  l.reserve(kObjectiveValueCount);
  for (const QString* s : {&o.sPartCode, &o.sSeries, &o.sImmersion, &o.sType, &o.sWorkingType, &o.sDisplay})
    l.append(*s);
  l.append(o.dMagnification);
  l.append(o.dNA);
  l.append(o.dWD);
  l.append(o.iZlkStatus);
  l.append(o.iCollar);
  // Stored as hexadecimal text, which ReadQmcObjective must take back with Hex(); Int() would
  // misread it.
  l.append(QString::number(o.uiFlags, 16));
  for (const QString* s : {&o.sPhaseRing, &o.sExPhase, &o.sDICType, &o.sDICPrism, &o.sDICType2, &o.sDICPrism2})
    l.append(*s);
  l.append(o.iClass);
  l.append(o.sVrex);
  l.append(o.iKind);
  return l;
}

// The length is checked up front, so an objective is read whole or left as it was, and the result
// is 21 or 0.
int ReadQmcObjective(QmcObjective& o, const QVariantList& list, int start) {
  if (start < 0 || list.size() - start < kObjectiveValueCount) return 0;
  ListReader in(list, start);
  for (QString* s : {&o.sPartCode, &o.sSeries, &o.sImmersion, &o.sType, &o.sWorkingType, &o.sDisplay})
    in.Text(*s);
  in.Double(o.dMagnification);
  in.Double(o.dNA);
  in.Double(o.dWD);
  in.Int(o.iZlkStatus);
  in.Int(o.iCollar);
  in.Hex(o.uiFlags);
  for (QString* s : {&o.sPhaseRing, &o.sExPhase, &o.sDICType, &o.sDICPrism, &o.sDICType2, &o.sDICPrism2})
    in.Text(*s);
  in.Int(o.iClass);
  in.Text(o.sVrex);
  in.Int(o.iKind);
  return in.Consumed();
}

QVariantList WriteQmcPositionName(const QmcPositionName& n) { return {n.sName, n.sDescription}; }

// Takes both texts or neither, so a name is not paired with the description of another entry.
int ReadQmcPositionName(QmcPositionName& n, const QVariantList& list, int start) {
  if (start < 0 || list.size() - start < 2) return 0;
  n.sName = list.at(start).toString();
  n.sDescription = list.at(start + 1).toString();
  return 2;
}

// Puts a tag before each entry. Objective 3 becomes 0x10003 followed by its 21 values; entry 5 of
// name list 2 becomes 0x40005 followed by its two texts.
QVariantList WriteQmcCatalogue(const QmcCatalogue& c) {
  QVariantList l;
  // An index must fit the tag's low 16 bits.
  const int objectives = std::min<int>(c.sObjectives.size(), 0x10000);
  for (int i = 0; i < objectives; ++i) {
    l.append(uint32_t(kTagObjective + i));
    l.append(WriteQmcObjective(c.sObjectives.at(i)));
  }
  // Starts at 1 because shift 0 belongs to the objectives; sNames itself counts from 0.
  for (int k = 1; k <= QmcCatalogue::kNameListCount; ++k) {
    const QList<QmcPositionName>& names = c.sNames[k - 1];
    const int count = std::min<int>(names.size(), 0x10000);
    for (int i = 0; i < count; ++i) {
      l.append(uint32_t((kTagObjective << k) + i));
      l.append(WriteQmcPositionName(names.at(i)));
    }
  }
  return l;
}

// Runs to the end of the list, as no count is stored. Entries are overwritten in place and none
// are added, so the catalogue must already have its size when this is called.
int ReadQmcCatalogue(QmcCatalogue& c, const QVariantList& list, int start) {
  int pos = std::max(0, start);
  const int size = int(list.size());
  while (pos < size) {
    const uint32_t tag = list.at(pos++).toUInt();
    const int index = int(tag & 0xFFFF);
    int kind = -1;  // 0 objectives, 1..6 name lists
    // The lowest tag bit that is set decides: 0x40005 gives kind 2 and index 5. A value without a
    // tag bit keeps kind -1 and is stepped over.
    for (int k = 0; k <= QmcCatalogue::kNameListCount; ++k)
      if (tag & (kTagObjective << k)) {
        kind = k;
        break;
      }
    if (kind == 0) {
      // For an index the catalogue does not have, only the tag is consumed; the loop then goes on
      // with the values behind it.
      if (index < c.sObjectives.size()) pos += ReadQmcObjective(c.sObjectives[index], list, pos);
    } else if (kind > 0) {
      QList<QmcPositionName>& names = c.sNames[kind - 1];
      if (index < names.size()) pos += ReadQmcPositionName(names[index], list, pos);
    }
  }
  return pos - std::max(0, start);
}

// ---- metadata record ----

QVariantList WriteQmcMetaData(const QmcMetaData& r) {
  // The fixed part has 126 values for six objectives, 114 for the name pairs, four wavelengths and
  // three control modes. The catalogue therefore starts at offset 247, and it must stay last
  // because its reader runs to the end.
  QVariantList l;
  // Appending a list to a list adds its elements one by one, so the result stays flat and the
  // offsets hold.
  for (int i = 0; i < 6; ++i) l.append(WriteQmcObjective(r.sObjective[i]));
  for (const MetaNameList& m : kMetaNameLists)
    for (int p = 0; p < m.count; ++p) l.append(WriteQmcPositionName(r.sPositionName[m.list][p]));
  for (int i = 0; i < 4; ++i) l.append(uint32_t(r.iLedWavelength[i]));
  // Of the control modes, 12 to 14 alone are stored; the reader leaves the others untouched.
  for (int i = 12; i < 15; ++i) l.append(r.iControlMode[i]);
  l.append(WriteQmcCatalogue(r.sCustomCatalogue));
  return l;
}

int ReadQmcMetaData(QmcMetaData& r, const QVariantList& list, int start) {
  ListReader in(list, start);
  for (int i = 0; i < 6; ++i) in.ItemOf(r.sObjective[i], ReadQmcObjective);
  for (const MetaNameList& m : kMetaNameLists)
    for (int p = 0; p < m.count; ++p) in.ItemOf(r.sPositionName[m.list][p], ReadQmcPositionName);
  // Each of these is taken on its own while values remain.
  for (int i = 0; i < 4; ++i) in.Uint(r.iLedWavelength[i]);
  for (int i = 12; i < 15; ++i) in.Int(r.iControlMode[i]);
  // Skipped when one of the seven single values before it was missing. Advance() adds the
  // catalogue's values to the count returned below.
  if (!in.Stopped()) in.Advance(ReadQmcCatalogue(r.sCustomCatalogue, list, in.Position()));
  return in.Consumed();
}

// ---- dedicated record ----

QVariantList WriteQmcSlot(const QmcSlot& s) {
  QVariantList l;
  for (uint8_t f : s.bFlag) l.append(f != 0);
  AppendInts(l, s.iValue);
  return l;
}

// Whole slot or nothing, like the objectives; flags come back as exactly 0 or 1.
int ReadQmcSlot(QmcSlot& s, const QVariantList& list, int start) {
  if (start < 0 || list.size() - start < kSlotValueCount) return 0;
  ListReader in(list, start);
  for (uint8_t& f : s.bFlag) in.Bool(f);
  in.Ints(s.iValue);
  return in.Consumed();
}

namespace {
// Has the same signature as the other item readers so that ItemOf can call it.
int ReadQmcPartCode(QmcPartCode& p, const QVariantList& list, int start) {
  if (start < 0 || list.size() - start < 2) return 0;
  p.sPartCode = list.at(start).toString();
  p.iPartKind = list.at(start + 1).toInt();
  return 2;
}
}  // namespace

// The order and the length of each group must match ReadQmcDedicated. System name, camera address,
// password and crop rectangles are left to WriteSysData.
QVariantList WriteQmcDedicated(const QmcDedicated& r) {
  QVariantList l;
  l.reserve(kDedicatedListSize);
  l << r.iSet0204 << r.iSet0208 << r.iSet020C;
  AppendInts(l, r.iSet0210);
  l << r.iSet0214;
  AppendInts(l, r.iSet0218);
  AppendInts(l, r.iSet021C);
  AppendInts(l, r.iSet0220);
  l << r.iSet0224 << r.iSet0228 << r.iSet022C << r.iSet0230 << r.iSet0234 << r.iSet0238
    << r.iSet023C << r.iSet0300;
  AppendInts(l, r.iSet0304);
  l << r.iSet0308;
  AppendInts(l, r.iSet0310);
  AppendInts(l, r.iSet0314);
  // The table is flattened row by row into 30 values, which the reader takes as one group.
  AppendInts(l, &r.iSet0318[0][0], 30);
  l << r.iSet031C;
  AppendInts(l, r.iSet0324);
  l << r.iDIALampType << r.iShutterTurret1 << r.iShutterTurret2 << r.iBarrier1Type << r.iBarrier2Type;
  l << r.iSet1200[0] << r.iSet1200[1] << r.iSet1210 << r.iSet1214;
  // Keeps the position occupied; the reader passes it with Skip(). Without it the values behind
  // would move up by one.
  l << 0;  // in place of iSet1204
  l << r.iSet1220;
  // Only the first row of the table is stored, here and for iSet1228Table.
  AppendInts(l, r.iSet1220Table[0]);
  l << 0;  // in place of iSet1224
  l << r.iSet1228;
  AppendInts(l, r.iSet1228Table[0]);
  AppendInts(l, r.iSet1300);
  l << r.iSet1310 << r.iSet1314 << r.iSet1318 << r.iSet131C;
  AppendInts(l, &r.iSet1400[0][0], 4);
  l << r.iSet1500 << r.iSet1504 << r.iSet1508 << r.iSet150C << r.iSet1510 << r.iSet1514
    << r.iSet1704 << r.iSet1708;
  AppendInts(l, r.iSet121C);
  l << r.iSet6000 << r.iSet6004;
  for (const QmcSlot& s : r.sSlot) l.append(WriteQmcSlot(s));
  for (const QmcPartCode& p : r.sPartCodeTable) l << p.sPartCode << p.iPartKind;
  l << r.iSet0240;
  // All four Z values come first, then X and Y in pairs: z0 z1 z2 z3 x0 y0 x1 y1 and so on. The
  // kind of each position is not included; SaveMemory keeps it.
  for (const MemoryXYZ& p : r.sStoredPos) l << p.iZ;
  for (const MemoryXYZ& p : r.sStoredPos) l << p.iX << p.iY;
  l << r.iSet1320 << r.iSet032C << r.iSet1238 << r.iSet123C << r.iSet1324 << r.iSet1328
    << r.iSet132C << r.iSet1330 << r.iSet0330 << r.iSet600C << r.iSetLast;
  return l;
}

int ReadQmcDedicated(QmcDedicated& r, const QVariantList& list, int start) {
  ListReader in(list, start);
  in.Int(r.iSet0204);
  in.Int(r.iSet0208);
  in.Int(r.iSet020C);
  in.Ints(r.iSet0210);
  in.Int(r.iSet0214);
  in.Ints(r.iSet0218);
  in.Ints(r.iSet021C);
  in.Ints(r.iSet0220);
  for (int32_t* v : {&r.iSet0224, &r.iSet0228, &r.iSet022C, &r.iSet0230, &r.iSet0234,
                     &r.iSet0238, &r.iSet023C, &r.iSet0300})
    in.Int(*v);
  in.Ints(r.iSet0304);
  in.Int(r.iSet0308);
  in.Ints(r.iSet0310);
  in.Ints(r.iSet0314);
  in.Ints(&r.iSet0318[0][0], 30);
  in.Int(r.iSet031C);
  in.Ints(r.iSet0324);
  for (int32_t* v : {&r.iDIALampType, &r.iShutterTurret1, &r.iShutterTurret2, &r.iBarrier1Type,
                     &r.iBarrier2Type, &r.iSet1200[0], &r.iSet1200[1], &r.iSet1210, &r.iSet1214})
    in.Int(*v);
  in.Skip();
  in.Int(r.iSet1220);
  in.Ints(r.iSet1220Table[0]);
  in.Skip();
  in.Int(r.iSet1228);
  in.Ints(r.iSet1228Table[0]);
  in.Ints(r.iSet1300);
  for (int32_t* v : {&r.iSet1310, &r.iSet1314, &r.iSet1318, &r.iSet131C}) in.Int(*v);
  in.Ints(&r.iSet1400[0][0], 4);
  for (int32_t* v : {&r.iSet1500, &r.iSet1504, &r.iSet1508, &r.iSet150C, &r.iSet1510,
                     &r.iSet1514, &r.iSet1704, &r.iSet1708})
    in.Int(*v);
  in.Ints(r.iSet121C);
  in.Int(r.iSet6000);
  in.Int(r.iSet6004);
  for (QmcSlot& s : r.sSlot) in.ItemOf(s, ReadQmcSlot);
  for (QmcPartCode& p : r.sPartCodeTable) in.ItemOf(p, ReadQmcPartCode);
  in.Int(r.iSet0240);
  // Read into a local array first, so the positions change only when all four values are there.
  int32_t z[4];
  if (in.Ints(z))
    for (int i = 0; i < 4; ++i) r.sStoredPos[i].iZ = z[i];
  int32_t xy[8];
  if (in.Ints(xy))
    for (int i = 0; i < 4; ++i) {
      // Position 2, for example, takes its X from xy[4] and its Y from xy[5].
      r.sStoredPos[i].iX = xy[2 * i];
      r.sStoredPos[i].iY = xy[2 * i + 1];
    }
  for (int32_t* v : {&r.iSet1320, &r.iSet032C, &r.iSet1238, &r.iSet123C, &r.iSet1324, &r.iSet1328,
                     &r.iSet132C, &r.iSet1330, &r.iSet0330, &r.iSet600C, &r.iSetLast})
    in.Int(*v);
  return in.Consumed();
}

// The rectangles are stored as rectangle values, not as four numbers, which is what
// ListReader::Rect insists on.
QVariantList WriteSysData(const QmcDedicated& r) {
  return {r.sSystemName, r.sAssistCameraMAC, r.sPassword, r.rCrop, r.rCropBertrand};
}

// Returns 5 only when each value was present and both rectangles had a rectangle type; LoadSysData
// relies on that number.
int ReadSysData(QmcDedicated& r, const QVariantList& list, int start) {
  ListReader in(list, start);
  in.Text(r.sSystemName);
  in.Text(r.sAssistCameraMAC);
  in.Text(r.sPassword);
  in.Rect(r.rCrop);
  in.Rect(r.rCropBertrand);
  return in.Consumed();
}

// ---- mode record ----

QVariantList WriteQmcModeEntry(const QmcModeEntry& e) {
  QVariantList l;
  l.reserve(kModeEntryValueCount);
  // The mask needs all 64 bits, so it is stored as qulonglong and read back with U64().
  l << QVariant::fromValue<qulonglong>(e.uiDataUsageMask) << e.sName;
  for (int32_t v : {e.iZPos, e.iXPos, e.iYPos, e.iNosepiece, e.iTurret1Pos, e.iTurret1Shutter,
                    e.iTurret2Pos, e.iTurret2Shutter, e.iCondenser, e.iBarrier1, e.iBarrier2,
                    e.iLightPath, e.iShutterA, e.iShutterB, e.iDIALampSwitch, e.iDIALampPos,
                    e.iTubeBaseTurret, e.iMosaMainBranch1, e.iMosaMainBranch2, e.iMosaSubBranch,
                    e.iCorrectionCollar, e.iDICPrism, e.iDICPolarizer, e.iZoom, e.iAnalyzer,
                    e.iBertrandLens})
    l.append(v);
  AppendInts(l, e.iBrisaPos);
  AppendInts(l, e.iBrisaSwitch);
  return l;
}

// Unlike the objectives there is no length check up front: an entry cut short is filled as far as
// its values reach.
int ReadQmcModeEntry(QmcModeEntry& e, const QVariantList& list, int start) {
  ListReader in(list, start);
  in.U64(e.uiDataUsageMask);
  in.Text(e.sName);
  for (int32_t* v : {&e.iZPos, &e.iXPos, &e.iYPos, &e.iNosepiece, &e.iTurret1Pos,
                     &e.iTurret1Shutter, &e.iTurret2Pos, &e.iTurret2Shutter, &e.iCondenser,
                     &e.iBarrier1, &e.iBarrier2, &e.iLightPath, &e.iShutterA, &e.iShutterB,
                     &e.iDIALampSwitch, &e.iDIALampPos, &e.iTubeBaseTurret, &e.iMosaMainBranch1,
                     &e.iMosaMainBranch2, &e.iMosaSubBranch, &e.iCorrectionCollar, &e.iDICPrism,
                     &e.iDICPolarizer, &e.iZoom, &e.iAnalyzer, &e.iBertrandLens})
    in.Int(*v);
  in.Ints(e.iBrisaPos);
  in.Ints(e.iBrisaSwitch);
  return in.Consumed();
}

QVariantList WriteQmcModeData(const QmcModeData& r) {
  QVariantList l;
  l.reserve(kModeListSize);
  l << QVariant::fromValue<qulonglong>(r.uiDataUsageMask);
  for (const QmcModeEntry& e : r.sEntry) l.append(WriteQmcModeEntry(e));
  return l;
}

int ReadQmcModeData(QmcModeData& r, const QVariantList& list, int start) {
  ListReader in(list, start);
  // Without the leading mask nothing is read and the record stays unchanged.
  if (!in.U64(r.uiDataUsageMask)) return 0;
  int pos = in.Position();
  for (QmcModeEntry& e : r.sEntry) {
    // Entries that the list does not reach keep their former name, mask and values.
    if (pos >= list.size()) break;
    pos += ReadQmcModeEntry(e, list, pos);
  }
  return pos - std::max(0, start);
}

// ---- upgrades of older layouts ----

void UpgradeMetaDataList(QVariantList& list) {
  // The objectives gained their kind (last of 21 values); the positions are
  // counted on the list as it grows.
  for (int pos : {20, 41, 62, 83, 104, 125, 268, 290, 312, 334, 356, 378, 400, 422, 444, 466})
    if (pos <= list.size()) list.insert(pos, 1);
}

// To be run once on a list, since a second run would insert the values again; LoadMicData decides
// that by the file's version.
void UpgradeDedicatedList(QVariantList& list) {
  // Positions count on the growing list, so the order matters. After the first four inserts the
  // old value 19 stands at 23, and position 106 lies before what was value 102. A list too short
  // for a position is left without that insert.
  const std::pair<int, int> inserts[] = {{19, 2}, {20, 0}, {21, 0}, {22, 0}, {106, 1}};
  for (const auto& [pos, value] : inserts)
    if (pos <= list.size()) list.insert(pos, value);
}
