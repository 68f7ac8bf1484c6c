#pragma once
// What the long procedures of the command families (immersion dispenser, focus-
// holding offset search) need of the open body: data sets, the status cache,
// command texts, the cached metadata, and a clock. The dispatcher gives them the
// real body; tests give a scripted one and a clock that only counts.
#include "Ka7_Mic_Driver.h"

#include <cstdint>
#include <string>

namespace ka7::driver {

// The value of a position or offset that was not read.
inline constexpr int32_t kNotRead = -999999;

// A data record as the procedures build it: zeroed, with the speed and tolerance
// words of the Z, X and Y triples at -1.
MIC_DATA FreshDataRecord(uint64_t mask = 0);

class IProcedureBody {
 public:
  virtual ~IProcedureBody() = default;
  // One data set of the fields the record's mask names; returns when the body is done.
  virtual int DataSet(const MIC_DATA& request) = 0;
  // The fields of `mask` from the status cache.
  virtual int ReadStatus(uint64_t mask, MIC_DATA* out) = 0;
  // A whole command text, waiting for the answer.
  virtual int SendText(const std::string& text) = 0;
  // `count` integers of the answer to a query (zeroed first).
  virtual int GetValues(const std::string& text, int count, int32_t* values) = 0;
  // The answer to a query as text (without the echoed code).
  virtual int GetText(const std::string& text, std::string* answer) = 0;
  virtual uint64_t AccessoryMask() = 0;
  virtual double FirmwareVersion() = 0;
  // The default pump speeds of the settings file: supply, absorb.
  virtual void PumpDefaultSpeeds(int* supply, int* absorb) = 0;
  // The cached metadata record (objective records, ranges); false without one.
  virtual bool Metadata(MIC_METADATA* out) = 0;
  // Waits up to `ms` for the focus-holding unit to settle, then reads its status,
  // offset, Z position and switch; 0 when the reading succeeded.
  virtual int WaitForZlk(int ms, int32_t* status, int32_t* offset, int32_t* z, int32_t* sw) = 0;
  // The body's busy flag as the server keeps it.
  virtual int SetBusy(int value) = 0;
  virtual int ReadBusy(int32_t* value) = 0;
  virtual bool BusyOwnedByOther() = 0;
  // The clock of the procedure's waits.
  virtual void Sleep(int ms) = 0;
  virtual int64_t NowMs() = 0;
};

// Facts the procedures read from the metadata record.
struct MetadataFacts {
  // The upper and lower value of the logical Z range.
  static bool ZRange(const MIC_METADATA& m, int32_t* lower, int32_t* upper);
  // The physical range of the focus-holding unit's offset.
  static void ZlkOffsetRange(const MIC_METADATA& m, int32_t* lower, int32_t* upper);
  // The integer at bytes 100-103 of the objective record at nosepiece position 1..8.
  static int32_t ObjectiveCount(const MIC_METADATA& m, int position);
  // The objective code (8 units) at nosepiece position 1..8, up to its first NUL.
  static std::u16string ObjectiveCode(const MIC_METADATA& m, int position);
};

}  // namespace ka7::driver
