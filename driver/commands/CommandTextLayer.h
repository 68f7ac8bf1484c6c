#pragma once
// What a command family needs of the open body: command texts sent and answered
// as integers, and the few body facts some families ask for. The dispatcher
// gives the families the real body behind it; tests give a recording one.
#include <cstdint>
#include <string>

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

  // LED illuminator and assay mode (the defaults answer as a body without them).
  // The library's reporting of the illuminator's changes; non-zero reports.
  virtual int BrisaEventsEnable() { return 1; }
  virtual void SetBrisaEventsEnable(int /*value*/) {}
  // The smallest assay Z ceiling of the mounted objectives (0.01 um).
  virtual int32_t AssayZLimitOfObjectives() { return 1000000; }
  virtual uint64_t AccessoryMaskOfBody() { return 0; }
  virtual int ReadZPosition(int32_t* /*z*/) { return -5; }
  // Moves Z with a data set; its result.
  virtual int MoveZ(int32_t /*z*/) { return -5; }
  // Hands assay mode and ceiling to the server; its result.
  virtual int ServerSetAssayMode(int /*mode*/, int32_t /*limit*/) { return -5; }
  // The server took the mode: the device keeps it.
  virtual void SetAssayModeState(int /*mode*/, int32_t /*limit*/) {}
};

}  // namespace ka7::driver
