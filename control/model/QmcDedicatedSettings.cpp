/*
 * Builds the constant table that ties body settings to their command codes, usage bits and record
 * fields, and answers lookups over it. Builder templates turn a member pointer into an accessor
 * function and take the counts from the member's type, so they follow the size of the field.
 * Wrappers such as Use and Registers adjust a finished row before it enters the table. Lookups by
 * answer code or register scan from the top and hand out pointers into the table. The usage mask
 * functions then take such a row and read or mark its bit in a record the caller owns.
 */
#include "QmcDedicatedSettings.h"

#include <bit>
#include <utility>

namespace {

using D = QmcDedicatedSetting;
using S = QmcSettingShape;
using F = QmcFirmware;

// A field, an array of values or an array of entries, by its member.
template <auto Field>
int32_t* ValuesOf(QmcDedicated& r, [[maybe_unused]] int entry) {
  // Bound by reference so that an array keeps its extents and the result points into the caller's
  // record, not into a copy.
  auto& f = r.*Field;
  using T = std::remove_reference_t<decltype(f)>;
  // A plain field ignores the entry. With an int32_t[4], entry 2 gives the address of its third
  // value; with an int32_t[4][3], it gives the first of the three values in row 2. The index
  // counts from 0 and is not checked, so it must stay below the first extent.
  if constexpr (std::rank_v<T> == 0) return &f;
  else if constexpr (std::rank_v<T> == 1) return &f[entry];
  else return f[entry];
}

// The table number is fixed at compile time and the entry is ignored, so several rows with
// different codes can each fill their own table of one field.
template <auto Field, int Table>
int32_t* TableOf(QmcDedicated& r, int) { return (r.*Field)[Table]; }

// Takes members of the nested body information, which a pointer to a member of QmcDedicated cannot
// name directly; ValuesOf therefore does not fit them.
template <auto Field>
int32_t* InfoValueOf(QmcDedicated& r, int) { return &(r.sBodyInfo.*Field); }

template <auto Field>
QString* TextOf(QmcDedicated& r) { return &(r.*Field); }

template <auto Field>
QString* InfoTextOf(QmcDedicated& r) { return &(r.sBodyInfo.*Field); }

// Keeps a bit number together with the mask it counts in, because the same number means a
// different setting in each of the three masks.
struct UsageBit {
  QmcUsageMask mask;
  int bit;
};
// A row's bit, by its name in QmcDedicated.h.
constexpr UsageBit M1(uint64_t mask) { return {QmcUsageMask::kFirst, std::countr_zero(mask)}; }
// The bit number is the count of zeros below the lowest set bit: a mask of 0x20 gives 5. The mask
// must not be 0, which would give 64, a shift too wide for the 64-bit masks.
constexpr UsageBit M2(uint64_t mask) { return {QmcUsageMask::kSecond, std::countr_zero(mask)}; }
constexpr UsageBit Info(uint64_t mask) { return {QmcUsageMask::kBodyInfo, std::countr_zero(mask)}; }

// The member expression yields a reference, and std::rank of a reference is 0. Without removing
// it, arrays would be taken for single values.
template <auto Field>
using FieldType = std::remove_reference_t<decltype(std::declval<QmcDedicated&>().*Field)>;

// Common start of the builders. What is not set here keeps the defaults of the struct: one value,
// one entry, sent, queried and answered, and no firmware rule.
constexpr D Row(uint16_t code, S shape, UsageBit b, int group) {
  D r;
  r.uiCode = code;
  r.eShape = shape;
  r.eMask = b.mask;
  r.uiBit = uint8_t(b.bit);
  r.iGroup = int8_t(group);
  return r;
}

// One value, or all values of an array in one text.
template <auto Field>
constexpr D Value(uint16_t code, UsageBit b, int group, S shape = S::kValue) {
  D r = Row(code, shape, b, group);
  r.pValues = ValuesOf<Field>;
  using T = FieldType<Field>;
  // An int32_t field counts 1, an int32_t[4] counts 4. The count is stored in eight bits, so a
  // field may hold at most 255 values.
  r.uiCount = uint8_t(std::rank_v<T> == 0 ? 1 : std::extent_v<T>);
  // An array given without a shape becomes kValues, while an explicitly chosen shape is kept, as
  // the 1200 row needs for its kValuePair.
  if constexpr (std::rank_v<T> != 0) r.eShape = shape == S::kValue ? S::kValues : shape;
  return r;
}

// Entries sent each with their number.
template <auto Field>
constexpr D Entries(uint16_t code, UsageBit b, int group, int model1Entry = 0, S shape = S::kEntries) {
  D r = Row(code, shape, b, group);
  r.pValues = ValuesOf<Field>;
  using T = FieldType<Field>;
  // The first extent is the number of entries and the second the values in each: an int32_t[4][3]
  // gives 4 entries of 3 values, an int32_t[4] gives 4 entries of 1.
  r.uiEntries = uint8_t(std::extent_v<T, 0>);
  r.uiCount = uint8_t(std::rank_v<T> == 2 ? std::extent_v<T, 1> : 1);
  r.uiModel1Entry = uint8_t(model1Entry);
  return r;
}

// One of the tables of six that an answer fills; no set text.
template <auto Field, int Table>
constexpr D TableAnswer(uint16_t code, UsageBit b, QmcFirmware queryFrom = QmcFirmware::kAll) {
  // Group -1, because a row that sends nothing has no set to follow up.
  D r = Row(code, S::kValues, b, -1);
  r.pValues = TableOf<Field, Table>;
  // The second extent is the length of one table; the first only counts the tables.
  r.uiCount = uint8_t(std::extent_v<FieldType<Field>, 1>);
  // Leaves out kQmcSent so that the setting goes out once, through the separate row that shares
  // its usage bit.
  r.uiUse = kQmcQueried | kQmcAnswered;
  r.eQueryFrom = queryFrom;
  return r;
}

// A value of the body information.
template <auto Field>
constexpr D InfoValue(uint16_t code, UsageBit b, int group) {
  D r = Row(code, S::kValue, b, group);
  r.pValues = InfoValueOf<Field>;
  return r;
}

// Slot flags with the first code, values with the second.
constexpr D Slots(uint16_t flags, uint16_t values, UsageBit b, int group) {
  // pValues stays null in this row, so code handling kSlots has to reach the slots through sSlot
  // of the record.
  D r = Row(flags, S::kSlots, b, group);
  r.uiCode2 = values;
  r.uiEntries = uint8_t(std::extent_v<decltype(QmcDedicated::sSlot)>);
  r.uiCount = uint8_t(std::extent_v<decltype(QmcSlot::iValue)>);
  return r;
}

// Replaces the whole set of uses instead of adding to it, so the caller must repeat kQmcEverywhere
// when it only wants an extra flag. Like the other wrappers it changes a copy and returns it,
// which lets the calls nest.
constexpr D Use(D r, uint8_t use) {
  r.uiUse = use;
  return r;
}
// With kV110 and 3, as in the 0210 row, a value of 3 goes out as 0 from firmware 1.10 on; other
// values are not affected by the rule.
constexpr D ZeroFrom(D r, F firmware, int value) {
  r.eZeroFrom = firmware;
  r.uiZeroValue = uint8_t(value);
  return r;
}
// A count above 0 also moves the row from FindSettingByAnswer to FindSettingByRegister. First 82
// and count 4 cover registers 82 to 85.
constexpr D Registers(D r, int first, int count) {
  r.uiRegister = uint8_t(first);
  r.uiRegisters = uint8_t(count);
  return r;
}
constexpr D Text(D r, QmcSettingText text) {
  r.pText = text;
  return r;
}
// Only the pointer is kept, so the name must live as long as the table; a string literal does.
constexpr D Log(D r, const char* name) {
  r.pLogName = name;
  return r;
}

// For the group argument: no follow-up after a set.
constexpr int kNone = -1;

using Q = QmcDedicated;
using I = QmcBodyInfo;

// Rows may share a code as long as only one of them parses its answer, since the first match wins.
// Answer 0x1A20 passes the first 1220 row, which is only sent, and lands on the table row after
// it. The rows with code 0x1000 are told apart by their register ranges, which therefore must not
// overlap.
const D kSettings[] = {
    Value<&Q::iSet0204>(0x0204, M1(QMC_DEDICATED_MASK_0204), 9),
    Value<&Q::iSet0208>(0x0208, M1(QMC_DEDICATED_MASK_0208), 9),
    Value<&Q::iSet020C>(0x020C, M1(QMC_DEDICATED_MASK_020C), 9),
    ZeroFrom(Value<&Q::iSet0210>(0x0210, M1(QMC_DEDICATED_MASK_0210), 9), F::kV110, 3),
    // From 1.10 on the body has no 0214: it answers 0.
    ZeroFrom(Value<&Q::iSet0214>(0x0214, M1(QMC_DEDICATED_MASK_0214), 9), F::kV110, 0),
    ZeroFrom(Value<&Q::iSet0218>(0x0218, M1(QMC_DEDICATED_MASK_0218), 9), F::kV120, 2),
    Value<&Q::iSet021C>(0x021C, M1(QMC_DEDICATED_MASK_021C), 9),
    Value<&Q::iSet0220>(0x0220, M1(QMC_DEDICATED_MASK_0220), 9),
    Value<&Q::iSet0224>(0x0224, M1(QMC_DEDICATED_MASK_0224), kNone),
    ZeroFrom(Value<&Q::iSet0228>(0x0228, M1(QMC_DEDICATED_MASK_0228), 9), F::kV120, 0),
    Value<&Q::iSet022C>(0x022C, M1(QMC_DEDICATED_MASK_022C), kNone),
    Value<&Q::iSet0230>(0x0230, M1(QMC_DEDICATED_MASK_0230), 9),
    Value<&Q::iSet0234>(0x0234, M1(QMC_DEDICATED_MASK_0234), 9),
    Value<&Q::iSet0238>(0x0238, M1(QMC_DEDICATED_MASK_0238), 9),
    Value<&Q::iSet023C>(0x023C, M1(QMC_DEDICATED_MASK_023C), 9),
    Value<&Q::iSet0240>(0x0240, M1(QMC_DEDICATED_MASK_0240), 9),
    Value<&Q::iSet0300>(0x0300, M1(QMC_DEDICATED_MASK_0300), kNone),
    Entries<&Q::iSet0304>(0x0304, M1(QMC_DEDICATED_MASK_0304), 9, 2),
    Value<&Q::iSet0308>(0x0308, M1(QMC_DEDICATED_MASK_0308), 9),
    Use(Entries<&Q::iSet0310>(0x0310, M1(QMC_DEDICATED_MASK_0310), 9, 1), kQmcEverywhere | kQmcSentWhenChanged),
    Entries<&Q::iSet0314>(0x0314, M1(QMC_DEDICATED_MASK_0314), 9, 1),
    Entries<&Q::iSet0318>(0x0318, M1(QMC_DEDICATED_MASK_0318), 9),
    Value<&Q::iSet031C>(0x031C, M1(QMC_DEDICATED_MASK_031C), 9),
    Entries<&Q::iSet0324>(0x0324, M1(QMC_DEDICATED_MASK_0324), 9),
    Value<&Q::iSet032C>(0x032C, M2(QMC_DEDICATED_MASK2_032C), kNone),
    Value<&Q::iSet0330>(0x0330, M1(QMC_DEDICATED_MASK_0330), 9),
    Use(Row(0x0000, S::kVersion, M1(QMC_DEDICATED_MASK_VERSION), kNone), kQmcQueried),
    Registers(Row(0x1000, S::kPartCodes, M1(QMC_DEDICATED_MASK_PART_CODES), 3), 1, 80),
    Text(Registers(Row(0x1000, S::kSystemName, M1(QMC_DEDICATED_MASK_SYSTEM_NAME), 3), 99, 2), TextOf<&Q::sSystemName>),
    Text(Registers(Row(0x1000, S::kPassword, M1(QMC_DEDICATED_MASK_PASSWORD), 3), 98, 1), TextOf<&Q::sPassword>),
    Text(Row(0x5028, S::kAssistCameraMac, M1(QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS), 14),
         TextOf<&Q::sAssistCameraMAC>),
    Registers(Row(0x1000, S::kCrop, M1(QMC_DEDICATED_MASK_CROP), 3), 82, 4),
    Registers(Row(0x1000, S::kBarrierSides, M1(QMC_DEDICATED_MASK_BARRIER_SIDES), 3), 96, 2),
    Registers(Value<&Q::iSetLast>(0x1000, M2(QMC_DEDICATED_MASK2_REGISTER90), 3, S::kRegister90), 90, 1),
    Use(Value<&Q::iDIALampType>(0x100C, M1(QMC_DEDICATED_MASK_DIA_LAMP_TYPE), 3, S::kDiaLampType),
        kQmcSent | kQmcAnswered),
    Use(Value<&Q::iShutterTurret1>(0x1010, M1(QMC_DEDICATED_MASK_SHUTTER_TURRET1), 3),
        kQmcEverywhere | kQmcOnStatusPage1),
    Use(Value<&Q::iShutterTurret2>(0x1014, M1(QMC_DEDICATED_MASK_SHUTTER_TURRET2), 3),
        kQmcEverywhere | kQmcOnStatusPage1),
    Value<&Q::iSet1200>(0x1200, M1(QMC_DEDICATED_MASK_1200), 5, S::kValuePair),
    Value<&Q::iSet1204>(0x1204, M1(QMC_DEDICATED_MASK_1204), 6),
    Value<&Q::iSet1210>(0x1210, M1(QMC_DEDICATED_MASK_1210), 10),
    Value<&Q::iSet1214>(0x1214, M1(QMC_DEDICATED_MASK_1214), 10),
    // The 1220 and 1228 settings are sent alone; their answers fill tables
    // of six, the second (and third) only from firmware 1.10 on.
    Use(Value<&Q::iSet1220>(0x1220, M1(QMC_DEDICATED_MASK_1220), 6), kQmcSent),
    TableAnswer<&Q::iSet1220Table, 0>(0x1220, M1(QMC_DEDICATED_MASK_1220)),
    TableAnswer<&Q::iSet1220Table, 1>(0x122C, M1(QMC_DEDICATED_MASK_1220), F::kV110),
    Value<&Q::iSet1224>(0x1224, M1(QMC_DEDICATED_MASK_1224), 7),
    Use(Value<&Q::iSet1228>(0x1228, M1(QMC_DEDICATED_MASK_1228), 7), kQmcSent),
    TableAnswer<&Q::iSet1228Table, 0>(0x1228, M1(QMC_DEDICATED_MASK_1228)),
    TableAnswer<&Q::iSet1228Table, 1>(0x1230, M1(QMC_DEDICATED_MASK_1228), F::kV110),
    TableAnswer<&Q::iSet1228Table, 2>(0x1234, M1(QMC_DEDICATED_MASK_1228), F::kV110),
    Value<&Q::iSet1238>(0x1238, M2(QMC_DEDICATED_MASK2_1238), kNone),
    Value<&Q::iSet123C>(0x123C, M2(QMC_DEDICATED_MASK2_123C), kNone),
    Value<&Q::iSet1300>(0x1300, M1(QMC_DEDICATED_MASK_1300), 5),
    Value<&Q::iSet1310>(0x1310, M1(QMC_DEDICATED_MASK_1310), 6),
    Value<&Q::iSet1314>(0x1314, M1(QMC_DEDICATED_MASK_1314), 6),
    Value<&Q::iSet1318>(0x1318, M1(QMC_DEDICATED_MASK_1318), 5),
    Value<&Q::iSet131C>(0x131C, M1(QMC_DEDICATED_MASK_131C), 5),
    Value<&Q::iSet1320>(0x1320, M1(QMC_DEDICATED_MASK_1320), 5),
    Value<&Q::iSet1324>(0x1324, M2(QMC_DEDICATED_MASK2_1324), 5),
    Value<&Q::iSet1328>(0x1328, M2(QMC_DEDICATED_MASK2_1328), 5),
    Value<&Q::iSet132C>(0x132C, M2(QMC_DEDICATED_MASK2_132C), 5),
    Value<&Q::iSet1330>(0x1330, M2(QMC_DEDICATED_MASK2_1330), 5),
    Entries<&Q::iSet1400>(0x1400, M1(QMC_DEDICATED_MASK_1400), 5),
    // The stored positions' follow-ups (groups 6 and 7) go out later.
    Row(0x1410, S::kStoredZ, M1(QMC_DEDICATED_MASK_STORED_Z), 6),
    Row(0x1414, S::kStoredXY, M1(QMC_DEDICATED_MASK_STORED_XY), 7),
    Value<&Q::iSet1500>(0x1500, M1(QMC_DEDICATED_MASK_1500), 5),
    Value<&Q::iSet1504>(0x1504, M1(QMC_DEDICATED_MASK_1504), 6),
    Value<&Q::iSet1508>(0x1508, M1(QMC_DEDICATED_MASK_1508), 5),
    Value<&Q::iSet150C>(0x150C, M1(QMC_DEDICATED_MASK_150C), 5),
    Value<&Q::iSet1510>(0x1510, M1(QMC_DEDICATED_MASK_1510), 5),
    Value<&Q::iSet1514>(0x1514, M1(QMC_DEDICATED_MASK_1514), 5),
    Value<&Q::iSet1704>(0x1704, M1(QMC_DEDICATED_MASK_1704), 8),
    Value<&Q::iSet1708>(0x1708, M1(QMC_DEDICATED_MASK_1708), 8),
    Entries<&Q::iSet121C>(0x121C, M1(QMC_DEDICATED_MASK_121C), 4, 0, S::kLampEntries),
    // The network settings; with the version bit their queries go in the
    // version block, and their answers count as version information.
    Log(Text(Row(0x5000, S::kIPv4, Info(QMC_BODY_INFO_MASK_IPV4_ADDRESS), 14), InfoTextOf<&I::sIPv4Address>),
        "IPV4 IP Address"),
    Text(Row(0x5004, S::kIPv4, Info(QMC_BODY_INFO_MASK_IPV4_MASK), 14), InfoTextOf<&I::sIPv4Mask>),
    Text(Row(0x5008, S::kIPv4, Info(QMC_BODY_INFO_MASK_IPV4_GATEWAY), 14), InfoTextOf<&I::sIPv4Gateway>),
    Log(Text(Row(0x5010, S::kIPv6, Info(QMC_BODY_INFO_MASK_IPV6_ADDRESS), 14), InfoTextOf<&I::sIPv6Address>),
        "IPV6 IP Address"),
    Log(InfoValue<&I::iIPv6Prefix>(0x5014, Info(QMC_BODY_INFO_MASK_IPV6_PREFIX), 14), "IPV6 Prefix"),
    Log(InfoValue<&I::iDHCP>(0x5018, Info(QMC_BODY_INFO_MASK_DHCP), 14), "DHCP"),
    Log(InfoValue<&I::iIPVersion>(0x50FF, Info(QMC_BODY_INFO_MASK_IP_VERSION), 14), "IP Version"),
    Value<&Q::iSet6000>(0x6000, M1(QMC_DEDICATED_MASK_6000), 12),
    Value<&Q::iSet6004>(0x6004, M1(QMC_DEDICATED_MASK_6004), 12),
    Value<&Q::iSet600C>(0x600C, M2(QMC_DEDICATED_MASK2_600C), 12),
    // Kept for bodies that answer the 680C query with 68C0.
    Use(Value<&Q::iSet600C>(0x60C0, M2(QMC_DEDICATED_MASK2_600C), kNone), kQmcAnswered),
    Slots(0x6100, 0x6200, M1(QMC_DEDICATED_MASK_SLOTS), 12),
};

}  // namespace

// The view refers to static storage, so it and pointers to its rows stay valid while the program
// runs.
std::span<const QmcDedicatedSetting> QmcDedicatedSettings() { return kSettings; }

const QmcDedicatedSetting* FindSettingByAnswer(uint16_t answerCode) {
  for (const D& r : kSettings) {
    // The text registers all answer with one code; FindSettingByRegister.
    if (!r.Uses(kQmcAnswered) || r.uiRegisters > 0) continue;
    // The row 0x0204 matches answer 0x0A04.
    if (r.AnswerCode() == answerCode) return &r;
    // A slots row has two answers, 0x6900 for the flags and 0x6A00 for the values. Both return the
    // same row, so the caller must compare the code again to know which of them arrived.
    if (r.eShape == S::kSlots && uint16_t(r.uiCode2 + kQmcAnswerOffset) == answerCode) return &r;
  }
  return nullptr;
}

// Registers between the ranges, such as 81 or 91, belong to no row and give null.
const QmcDedicatedSetting* FindSettingByRegister(int reg) {
  for (const D& r : kSettings)
    if (r.HasRegister(reg)) return &r;
  return nullptr;
}

// Returns a reference into the record, so callers can change the mask through it.
uint64_t& UsageMaskOf(QmcDedicated& record, const QmcDedicatedSetting& row) {
  switch (row.eMask) {
    case QmcUsageMask::kSecond: return record.uiDedicatedUsageMask2;
    case QmcUsageMask::kBodyInfo: return record.sBodyInfo.uiInfoMask;
    // Leaves the switch for the shared return below, which also gives a value outside the
    // enumeration a defined result.
    case QmcUsageMask::kFirst: break;
  }
  return record.uiDedicatedUsageMask;
}

uint64_t UsageMaskOf(const QmcDedicated& record, const QmcDedicatedSetting& row) {
  // The cast selects the overload above; with a const record this function would call itself
  // without end. The mask is only read and returned as a copy, so the record stays unchanged.
  return UsageMaskOf(const_cast<QmcDedicated&>(record), row);
}

bool HasSetting(const QmcDedicated& record, const QmcDedicatedSetting& row) {
  // For a kValuePair row at bit 5 the bits are 0x60, and either one is enough.
  return (UsageMaskOf(record, row) & row.Bits()) != 0;
}

void MarkSetting(QmcDedicated& record, const QmcDedicatedSetting& row) {
  // Other bits of the mask are kept. Only the first bit of a kValuePair row is marked, so a caller
  // that also fills the second value must set the next bit itself. The 64-bit constant is needed
  // for bits from 31 up.
  UsageMaskOf(record, row) |= 1ull << row.uiBit;
}
