#pragma once
// What a command family needs of the open body: command texts sent and answered
// as integers, and the few body facts some families ask for. The dispatcher
// gives the families the real body behind it; tests give a recording one.
#include "Ka7_Mic_Driver.h"

#include <cstdint>
#include <cstring>
#include <string>

struct MIC_METADATA;

namespace ka7::driver {

class ICommandTextLayer {
 public:
  virtual ~ICommandTextLayer() = default;
  // Reads `count` integers of the answer to `code` (zeroed first); 0 or an error.
  virtual int GetValues(const char* code, int count, int32_t* values) = 0;
  // Sends `code` followed by `count` comma-separated values and waits for the answer.
  virtual int SetValues(const char* code, int count, const int32_t* values) = 0;
  // Sends a whole command text and waits for its answer.
  virtual int SendText(const char* text) = 0;
  // Sends a query text; the answer as text.
  virtual int GetText(const char* text, std::u16string* answer) = 0;
  // Controller type of the open body as the device list gave it (0 without a body).
  virtual int ControllerType() = 0;
  virtual bool HasDevice() = 0;
  // The body's busy flag, kept by the server.
  virtual int SetBusy(int value) = 0;
  virtual int ReadBusy(int32_t* value) = 0;
  // Whether the busy record is set and owned by another client.
  virtual bool BusyOwnedByOther() = 0;
  // Asks the server to save the body's data.
  virtual int SaveBodyData() = 0;

  // --- What the system, initialisation, I/O and unit families ask of the body.
  // Defaults answer as a body with nothing mounted, so a layer that does not
  // serve these families needs none of them.
  virtual double FirmwareVersion() { return 0; }
  virtual uint64_t AccessoryMask() { return 0; }
  // The error mask the device object keeps for the body.
  virtual uint64_t ErrorMask() { return 0; }
  // Page 3 asked for and waited for, then the word that tells body variants apart.
  virtual int BodyVariantWord() { return 0; }
  // Port (0 none, 1 epi, 2 dia, 3 auxiliary) of shutter 0 or 1.
  virtual int ShutterPort(int /*shutter*/) { return 0; }
  // Mounting value 0..3 of filter turret 1, 2, main branch 1, 2 and the sub branch (0..4).
  virtual int MountingValue(int /*unit*/) { return 0; }
  // -1 without a dia lamp; 1 when its state is read from the body.
  virtual int DiaLampKind() { return -1; }
  // The cached 672-byte device area.
  virtual void CopyDeviceArea(uint8_t* area) { std::memset(area, 0, 672); }
  // Page-3 bytes 23 (low), 24 and 25 (high) of the cached area.
  virtual int IoSignalWord() { return 0; }
  // Asks for status page `type` + 1 and waits for it.
  virtual int RequestStatusPage(int /*type*/) { return MIC_RESULT_UNAVAILABLE; }
  virtual int WaitForDevice() { return MIC_RESULT_UNAVAILABLE; }
  // Sends a command text without waiting for its answer.
  virtual int SendTextOverlap(const char* /*text*/) { return MIC_RESULT_UNAVAILABLE; }
  virtual int ShowSimulationWindow(int /*show*/) { return MIC_RESULT_UNAVAILABLE; }
  // Version texts of the server program and of this library; 0 or an error.
  virtual int ServerVersionText(std::string* text) { return text->clear(), MIC_RESULT_UNAVAILABLE; }
  virtual std::string LibraryVersionText() { return {}; }
  // GigE Vision cameras that answer a discovery.
  virtual int CountCameras() { return 0; }
  // The device object's metadata cache, and a logical-range write from a record.
  virtual int MetadataCache(MIC_METADATA* /*out*/) { return MIC_RESULT_UNAVAILABLE; }
  virtual int SetLogicalRange(const MIC_METADATA& /*record*/) { return MIC_RESULT_UNAVAILABLE; }
  // The objectives table: its count, and up to `most` 192-byte records copied out.
  virtual int ObjectiveCount() { return 0; }
  virtual int CopyObjectives(uint8_t* /*out*/, int /*most*/) { return 0; }
  // Path of optics list file `kind` (0..6); 0 or an error.
  virtual int OpticsListPath(int /*kind*/, std::string* path) { return path->clear(), MIC_RESULT_UNAVAILABLE; }
  // One software trigger, packed (control-box mask in bits 0-7, extension-box mask
  // in 8-23, value in 24-31): counted, and a prepared record waiting for it looks again.
  virtual int SoftwareTrigger(int32_t /*packed*/) { return MIC_RESULT_UNAVAILABLE; }
  // The recipe engine: its enable status, its trigger delays (control lines 0-7,
  // extension lines 8-23, software trigger 24) and a reread of its I/O edges.
  virtual int SetRecipeStatus(int /*value*/) { return MIC_RESULT_UNAVAILABLE; }
  virtual int GetRecipeStatus(int32_t* /*value*/) { return MIC_RESULT_UNAVAILABLE; }
  virtual int SetRecipeDelays(int64_t /*mask*/, uint64_t /*delayMs*/) { return MIC_RESULT_UNAVAILABLE; }
  virtual int GetRecipeDelays(uint32_t* /*delays25*/) { return MIC_RESULT_UNAVAILABLE; }
  virtual void RecipeIoEdge() {}
  virtual void SleepMs(int /*ms*/) {}

  // LED illuminator and assay mode (the defaults answer as a body without them).
  // The library's reporting of the illuminator's changes; non-zero reports.
  virtual int BrisaEventsEnable() { return 1; }
  virtual void SetBrisaEventsEnable(int /*value*/) {}
  // The smallest assay Z ceiling of the mounted objectives (0.01 um).
  virtual int32_t AssayZLimitOfObjectives() { return 1000000; }
  virtual uint64_t AccessoryMaskOfBody() { return 0; }
  virtual int ReadZPosition(int32_t* /*z*/) { return MIC_RESULT_NOT_FOUND; }
  // Moves Z with a data set; its result.
  virtual int MoveZ(int32_t /*z*/) { return MIC_RESULT_NOT_FOUND; }
  // Hands assay mode and ceiling to the server; its result.
  virtual int ServerSetAssayMode(int /*mode*/, int32_t /*limit*/) { return MIC_RESULT_NOT_FOUND; }
  // The server took the mode: the device keeps it.
  virtual void SetAssayModeState(int /*mode*/, int32_t /*limit*/) {}
};

}  // namespace ka7::driver
