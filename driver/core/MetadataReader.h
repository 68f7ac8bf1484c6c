#pragma once
// The optics blocks of MIC_METADATA (usage bits 0-14): read from the body's
// answers into a record, and copied block by block from the cache to a host.
#include "Ka7_Mic_Driver.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace ka7::driver {

class OpticsTables;

// Bits of the optics blocks; bit 4 has no block.
inline constexpr uint64_t kOpticsBlockBits = 0x7FEF;

// One objective position as the record keeps it (192 bytes).
struct ObjectiveRecord {
  char16_t code[8];
  double magnification;
  double aperture;
  int32_t zlkStatus;
  char16_t series[14];
  char16_t workingDistance[4];
  char16_t lensFeature[4];
  char16_t immersion[4];
  char16_t further[5];
  uint8_t reserved98[2];
  int32_t count;
  int32_t collarFlag;
  int32_t conditionFlags;
  char16_t phaseRing[7];
  char16_t externalPhaseRing[4];
  char16_t dicType[2];
  char16_t prismCode[8];
  char16_t dicType2[2];
  char16_t prismCode2[10];
  uint8_t reserved178[2];
  int32_t value180;
  char16_t modulationText[3];
  uint8_t reserved190[2];
};
static_assert(sizeof(ObjectiveRecord) == 192);
static_assert(offsetof(ObjectiveRecord, magnification) == 16);
static_assert(offsetof(ObjectiveRecord, series) == 36);
static_assert(offsetof(ObjectiveRecord, count) == 100);
static_assert(offsetof(ObjectiveRecord, phaseRing) == 112);
static_assert(offsetof(ObjectiveRecord, prismCode2) == 158);
static_assert(offsetof(ObjectiveRecord, value180) == 180);

// The 32-bit word at byte `offset` of a metadata record.
inline int32_t MetadataWord(const MIC_METADATA& m, size_t offset) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&m) + offset, sizeof v);
  return v;
}

// Where a block lies in the record and how many positions the body is asked for.
struct OpticsBlock {
  int bit;
  size_t offset;
  int positions;
  int unitCode;  // second byte of the query code "19xx"
};
const OpticsBlock* FindOpticsBlock(int bit);
// Bytes of a block: objectives 1536, lists 640, wavelengths 16.
size_t OpticsBlockSize(int bit);

// "x1".."x8" in the prism codes become Roman numerals; a count or ZLK status of 0 or less becomes 1.
void RomanizeObjectiveTexts(ObjectiveRecord* r);

class MetadataReader {
 public:
  // Sends a question and gives its answer text; 0 or a driver result.
  using Query = std::function<int(const std::string& text, std::string* answer)>;
  // Sends a set command and waits for its answer; 0 or a driver result.
  using Command = std::function<int(const std::string& text)>;
  explicit MetadataReader(Query query, Command command = nullptr)
      : query_(std::move(query)), command_(std::move(command)) {}
  // The catalogue read from the optics files: known objectives are taken from it, database
  // codes raise the focus-holding status, LED units stand for their filter blocks, and the
  // condenser-shutter code follows its condenser position. Without it none of that applies.
  void SetTables(const OpticsTables* tables) { tables_ = tables; }

  // Reads the blocks of `mask` (already reduced to the mounted units) into the record;
  // the last non-zero result of the items read.
  int Read(uint64_t mask, MIC_METADATA* record);
  int ReadObjective(int n, ObjectiveRecord* out);
  // A name list position: "n,name(30),code(10)".
  int ReadName(int unitCode, int n, char16_t out[40], const char* what);

  // Writes the positions of `mask` whose record slot differs from the cache; an
  // accepted position is copied into the cache. The last non-zero result.
  int Write(uint64_t mask, const MIC_METADATA& record, MIC_METADATA* cache);

  // Physical ranges: every pair to its default, then the pairs of mounted units from the body.
  int ReadPhysicalRanges(uint64_t accessories, int diaLampType, MIC_METADATA* cache);
  // Logical limits of bits 28-30 (X, Y, Z) from the physical ranges and the body's limits;
  // the results of the queries or-ed together.
  int ReadLogicalRanges(uint64_t mask, MIC_METADATA* record);
  // X and Y (1C08, 1C0C) and Z (1C04) soft-limit enables for bits 28 and 30.
  int ReadSoftLimitEnables(uint64_t mask, int32_t enables[3]);
  // New logical limits where they differ from the cache; a drive standing at the limit
  // (state from its move-state item) refuses it with MIC_RESULT_DEVICE_ERROR. States: Z, X, Y. Bit 28 writes
  // the X limits, bit 29 the Y limits. The last failure is the result.
  int WriteLogicalRanges(uint64_t mask, const MIC_METADATA& record, MIC_METADATA* cache, const int states[3]);

 private:
  Query query_;
  Command command_;
  const OpticsTables* tables_ = nullptr;
};

// "xI".."xVIII" in the prism codes back to "x1".."x8", with the same raises.
void ArabizeObjectiveTexts(ObjectiveRecord* r);

// Where the ranges lie in MIC_METADATA.
inline constexpr size_t kPhysicalRanges = 9240, kPhysicalRangesEnd = 9552;
inline constexpr size_t kPhysicalRanges2 = 10288, kPhysicalRanges2End = 10352;
inline constexpr size_t kXRangeLog = 9552, kYRangeLog = 9560, kZRangeLog = 9568;
inline constexpr uint64_t kRangeBits = 0xF0000000;  // 28 X, 29 Y, 30 Z logical; 31 physical

// Bit 31: the physical ranges; bits 28-30: the logical limits.
void CopyRanges(uint64_t mask, const MIC_METADATA& cache, MIC_METADATA* record);

// Copies the blocks of `mask` from the cache into the record.
void CopyOpticsBlocks(uint64_t mask, const MIC_METADATA& cache, MIC_METADATA* record);

}  // namespace ka7::driver
