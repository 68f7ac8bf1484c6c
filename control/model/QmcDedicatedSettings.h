#pragma once
// The body's dedicated settings, one row each: the command that sets it (its
// query and the body's answer carry the code + 0x0800), the usage bit that
// marks it, the record field that holds it and the follow-up group the body
// reports again after a set. The link's set texts, its query list and its
// answer parser all read this table; the rows are in the order in which the
// set texts go out, which is also the order of the queries (the network
// settings are asked for where the version row stands).
#include <QString>
#include <cstdint>
#include <span>
#include <type_traits>

#include "QmcDedicated.h"

// Query and answer code of a setting: its set code plus this.
inline constexpr uint16_t kQmcAnswerOffset = 0x0800;

// How a row's values travel.
enum class QmcSettingShape : uint8_t {
  kValue,    // "code,v"; the answer: long 0
  kValues,   // "code,v1,..,vN"; the answer: longs 0..N-1
  kEntries,  // "code,n,v.." for each entry n; queried as "code,n"; the answer: n in long 0, values from long 1
  // Rows the link composes itself; the rest of the row says which bit,
  // group and field they use.
  kVersion,         // the version block: queries and answers only
  kPartCodes,       // registers 1..80: part code and kind of each equipment item
  kSystemName,      // registers 100 (the first eight characters) and 99 (the rest)
  kPassword,        // register 98
  kAssistCameraMac, // six bytes
  kCrop,            // registers 82..85: rCrop, then rCropBertrand
  kBarrierSides,    // registers 96 and 97: iBarrier1Type and iBarrier2Type as "BA1left" and so on
  kRegister90,      // register 90: "1" when the field is not 0
  kDiaLampType,     // as kValue; an LED lamphouse is sent as 2
  kValuePair,       // two values with a bit each (bit, bit + 1); their answer sets no bit
  kStoredZ,         // Z of the four stored positions; the answer: longs 0..3
  kStoredXY,        // X and Y of the four stored positions; the answer: X longs 0..3, Y longs 4..7
  kLampEntries,     // entries on the body's 0..2100 lamp scale; the answer: longs 0..N-1 in percent
  kIPv4,            // a dotted address text as four numbers
  kIPv6,            // an address text as eight numbers
  kSlots,           // flags with the code, values with uiCode2; seven of each per slot
};

// The mask a row's bit belongs to.
enum class QmcUsageMask : uint8_t { kFirst, kSecond, kBodyInfo };

// The firmware from which a row's rule applies: every one, 1.10 or 1.20 on, none.
enum class QmcFirmware : uint8_t { kAll, kV110, kV120, kNone };

// Slot flags and values travel in this order of their fields.
inline constexpr int kQmcSlotWireOrder[7] = {0, 1, 3, 2, 4, 5, 6};

// What a row takes part in.
enum QmcSettingUse : uint8_t {
  kQmcSent = 1,             // a set text
  kQmcQueried = 2,          // a query
  kQmcAnswered = 4,         // its answer is parsed by the row
  kQmcSentWhenChanged = 8,  // entries go out only where they differ from g_sDedicated
  kQmcOnStatusPage1 = 16,   // status page 1 reports it: read again after a set
  kQmcEverywhere = kQmcSent | kQmcQueried | kQmcAnswered,
};

// The first value of entry `entry` (0 for rows without entries).
using QmcSettingValues = int32_t* (*)(QmcDedicated& record, int entry);
using QmcSettingText = QString* (*)(QmcDedicated& record);

struct QmcDedicatedSetting {
  uint16_t uiCode = 0;
  QmcSettingShape eShape = QmcSettingShape::kValue;
  QmcUsageMask eMask = QmcUsageMask::kFirst;
  uint8_t uiBit = 0;
  int8_t iGroup = -1;           // follow-up group after a set; -1 none
  QmcSettingValues pValues = nullptr;
  QmcSettingText pText = nullptr;
  uint8_t uiCount = 1;          // values per text (per entry)
  uint8_t uiEntries = 1;        // kEntries, kLampEntries: entries 1..uiEntries
  uint8_t uiModel1Entry = 0;    // a body of model 1 has only this entry; 0: every entry
  uint8_t uiUse = kQmcEverywhere;
  QmcFirmware eQueryFrom = QmcFirmware::kAll;  // queried only from this firmware on
  QmcFirmware eZeroFrom = QmcFirmware::kNone;  // from this firmware on value uiZeroValue goes as 0
  uint8_t uiZeroValue = 0;
  uint16_t uiCode2 = 0;         // kSlots: the values' code
  uint8_t uiRegister = 0;       // text registers: the first one
  uint8_t uiRegisters = 0;      // and how many
  const char* pLogName = nullptr;  // an answer is logged under this name

  constexpr uint16_t AnswerCode() const { return uint16_t(uiCode + kQmcAnswerOffset); }
  constexpr bool Uses(QmcSettingUse use) const { return (uiUse & use) != 0; }
  constexpr bool HasRegister(int reg) const {
    return uiRegisters > 0 && reg >= uiRegister && reg < uiRegister + uiRegisters;
  }
  // The bits of the row in its mask (two for kValuePair).
  constexpr uint64_t Bits() const {
    return (eShape == QmcSettingShape::kValuePair ? 3ull : 1ull) << uiBit;
  }
};

// The rows in set order.
std::span<const QmcDedicatedSetting> QmcDedicatedSettings();

// The row that parses the answer with this code, or null; the text
// registers' rows are found by their register.
const QmcDedicatedSetting* FindSettingByAnswer(uint16_t answerCode);
// The row that keeps this text register, or null.
const QmcDedicatedSetting* FindSettingByRegister(int reg);

// The row's mask in a record.
uint64_t& UsageMaskOf(QmcDedicated& record, const QmcDedicatedSetting& row);
uint64_t UsageMaskOf(const QmcDedicated& record, const QmcDedicatedSetting& row);
// Whether any bit of the row is set in the record.
bool HasSetting(const QmcDedicated& record, const QmcDedicatedSetting& row);
// Sets the row's first bit in the record.
void MarkSetting(QmcDedicated& record, const QmcDedicatedSetting& row);
