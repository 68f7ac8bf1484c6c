#pragma once
// What the command families ask of the device object. The device object is the
// only implementation; the families see nothing else of it.
#include "Ka7StatusPages.h"
#include "Ka7_Mic_Driver.h"

#include <cstdint>

struct MIC_DATA;
struct MIC_METADATA;

namespace ka7::driver {

class COrvelDevice;
class CMicSoftRecipe;

inline constexpr int kDeviceAreaSize = 672;
inline constexpr int kPage4RecordSize = 68;
inline constexpr int kStatusPageSize = status::kPageSize;
// Where the pages lie in a device-area snapshot, and page 4 in its record.
inline constexpr int kAreaPage1 = 464;
inline constexpr int kAreaPage2 = 528;
inline constexpr int kAreaPage3 = 592;
inline constexpr int kRecordPage4 = 4;
inline constexpr int kAreaAvailable = 460;
inline constexpr int kAreaCounters = 12;
inline constexpr int kCountersSize = 224;
inline constexpr int kAreaRisingEdges = 236;
// Where the fields stand inside a page.
namespace page1 = status::page1;
namespace page2 = status::page2;
namespace page3 = status::page3;
namespace page4 = status::page4;

class CMicDeviceIf {
 public:
  virtual ~CMicDeviceIf() = default;
  // The open body, or null.
  virtual COrvelDevice* GetDevice() = 0;
  virtual uint64_t GetAccessoryMask() = 0;
  virtual double GetVersion() = 0;
  // 1 while nothing is open or while closing.
  virtual int IsClosed() = 0;
  virtual int Request_USBStatus(int type, int wait) = 0;
  // The current snapshot and (when given) page-4 record, as the status threads see them.
  virtual void CopyDeviceArea(uint8_t snapshot[kDeviceAreaSize], uint8_t page4Record[kPage4RecordSize]) = 0;
  // The availability word of the open body's shared area is not 0.
  virtual bool IsBodyAvailable() = 0;
  virtual void _Fire_MetaDataCallback(uint64_t value) = 0;
  virtual void _Fire_GeneralCallback(uint32_t eventCode, uint64_t* record) = 0;
  virtual void _Fire_DedicatedCallback(uint32_t eventCode, int32_t* param) = 0;
  // Page-3 bytes 23 (low), 24 and 25 (high) of the current snapshot.
  virtual int GetStatusWordFromArea() = 0;
  // Page 3 asked for and waited for, then its byte 5 (high) and byte 6 (low).
  virtual int GetStatusWord() = 0;
  // The controller type the body reports (11, 13, 14), or 12 for the variant of 11; 0 when closed.
  virtual int SystemType() = 0;
  // Data-set verification flag kept with the device settings.
  virtual int DatasetVerify() = 0;
  virtual void SetDatasetVerify(int value) = 0;

  // For the long procedures (immersion dispenser, focus-holding offset search): one
  // data set without the API lock and the host's completion event (a stop at close
  // runs one while the close holds the API lock), the cached
  // metadata and the settings' default pump speeds (supply 1-25, absorb 1-75).
  virtual int ProcedureDataSet(const MIC_DATA& request) {
    (void)request;
    return MIC_RESULT_NOT_FOUND;
  }
  virtual bool ProcedureMetadata(MIC_METADATA* out) {
    (void)out;
    return false;
  }
  virtual void ProcedurePumpSpeeds(int* supply, int* absorb) {
    *supply = 2;
    *absorb = 20;
  }
  // What the focus-holding, stage and Z families ask of the body.
  // Whether X, Y and Z move; with `refresh` the body is asked for fresh status first.
  virtual void GetMovingFlags(int* x, int* y, int* z, bool refresh) = 0;
  // Until the focus-holding unit settles or `waitMs` pass; each output may be null.
  virtual int WaitForZLK(int waitMs, int32_t* status, int32_t* offset, int32_t* z, int32_t* zlkSwitch) = 0;
  // One data set run for a family (no API lock: the family runs on the host's thread).
  virtual int MIC_DataSet_Sub(const MIC_DATA& request) = 0;
  virtual int ReadFromStatus(uint64_t mask, MIC_DATA* out) = 0;
  // The Z position the Z drive escaped from (the largest int32 when none is known).
  virtual int EscapedFromZ() = 0;

  // --- What the system, initialisation, I/O and unit families ask of the device object.
  // 1 selects the alternate lamp bytes of status page 2.
  virtual int GetDiaLampLayout() { return 0; }
  // One of seven 260-byte text records (index 0..6), null for another index.
  virtual char* GetUnitText(int /*index*/) { return nullptr; }
  // Hands a finished data set over to the recipe engine (not while its mode word is 1).
  virtual void SignalDataSetDone() {}
  virtual uint64_t GetErrorMask() { return 0; }
  // Page 3 asked for and waited for; the word that tells body variants apart.
  virtual int GetBodyVariantWord() { return 0; }
  // Shutter port 0..3 of shutter 0 or 1; mounting value 0..3 of turret 1, 2, main branch 1, 2, sub branch.
  virtual int GetShutterPort(int /*shutter*/) { return 0; }
  virtual int GetMountingValue(int /*unit*/) { return 0; }
  // -1 without a dia lamp; 1 when its state is read from the body.
  virtual int GetDiaLampKind() { return -1; }
  // Page-3 bytes 23, 24 and 25 of the shared device area.
  virtual int GetIOSignalWord() { return 0; }
  virtual int CopyMetadataCache(MIC_METADATA* /*out*/) { return MIC_RESULT_UNAVAILABLE; }
  virtual int WriteLogicalRange(const MIC_METADATA& /*record*/) { return MIC_RESULT_UNAVAILABLE; }
  // The objectives table: its count and its records (192 bytes each).
  virtual int GetObjectiveCount() { return 0; }
  virtual int CopyObjectives(uint8_t* /*out*/, int /*most*/) { return 0; }
  // GigE Vision cameras that answer a discovery.
  virtual int CountCameras() { return 0; }
  // The version text of the server program; 0, or an error when it is not found.
  virtual int ServerVersionText(char* /*text*/, int /*size*/) { return MIC_RESULT_UNAVAILABLE; }

  // LED illuminator, assay mode, software triggers (defaults: a device without them).
  // The switch of the illuminator's change reports (events 100-102, data bit 43).
  virtual int BrisaEventsEnable() { return 1; }
  virtual void SetBrisaEventsEnable(int /*value*/) {}
  // Assay Z ceiling of the cached objectives.
  virtual int32_t ApplyAssayModeZLimit() { return 1000000; }
  virtual int ReadZPosition(int32_t* /*z*/) { return MIC_RESULT_NOT_FOUND; }
  // A data set of Z alone, on the caller's thread (which holds the API lock).
  virtual int MoveZ(int32_t /*z*/) { return MIC_RESULT_NOT_FOUND; }
  virtual void SetAssayModeState(int /*mode*/, int32_t /*limit*/) {}
  // One software trigger, packed as the I/O commands take it (control mask in
  // bits 0-7, extension mask in 8-23, count flag in 24-31): counted, and a
  // prepared record waiting for it looks again.
  virtual int RaiseSoftwareTrigger(int32_t /*packed*/) { return MIC_RESULT_NOT_FOUND; }
  // The recipe engine (status flag, trigger delays, edge settings), or null.
  virtual CMicSoftRecipe* SoftRecipe() { return nullptr; }

  // TIRF family: the magnification of an objective code (its first 8 characters), 0
  // when none is known; and the six TIRF axis speeds, where a speed outside 1-9 takes
  // the one the data sets remember and a speed inside becomes the remembered one.
  virtual double ObjectiveMagnification(const char16_t* code) { (void)code; return 0; }
  virtual void FillTirfSpeeds(int32_t speeds[6]) { (void)speeds; }
};

}  // namespace ka7::driver
