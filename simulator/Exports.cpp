// The exports of libKa7Simulator.so: the device-driver interface, by name and
// with C linkage, over the library's one main object.
#include "Ka7SimulatorApi.h"
#include "SampleBody.h"
#include "SimMain.h"
#include "WindowLoader.h"

#define KA7_SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Built while the library is loaded, before any export can run; torn down at unload.
ka7::sim::CKa7SimMain& Sim() {
  static const bool windowed = (ka7::sim::SetSimGuiFactory(&ka7::sim::MakeWindowOnDemand), true);
  (void)windowed;
  static ka7::sim::CKa7SimMain main;
  return main;
}
// Make sure the object exists as soon as the library is loaded.
const bool g_built = (Sim(), true);
}  // namespace

KA7_SIM_EXPORT int Connect() {
  // A first run meets a configured body, not an empty one; files that exist are never replaced.
  ka7::sim::ApplySampleBodyOnFirstRun(Sim().Store);
  ka7::sim::StartSampleSweepFile();
  return Sim().Connect();
}
KA7_SIM_EXPORT int Disconnect() { return Sim().Disconnect(); }
// The loader's log for the body's lines; a loader without it leaves them on standard error.
KA7_SIM_EXPORT void SetLogSink(void (*sink)(const char* line)) { ka7::sim::SetSimLogSink(sink); }
KA7_SIM_EXPORT int GetControllerType() { return Sim().GetControllerType(); }
KA7_SIM_EXPORT int GetDeviceDriverVersion() { return ka7::sim::kDriverVersion; }
KA7_SIM_EXPORT int GetDeviceName(char* buffer, int size) { return Sim().GetDeviceName(buffer, size); }
KA7_SIM_EXPORT int GetEventData(uint8_t* page) { return Sim().GetEventData(page); }
KA7_SIM_EXPORT int InitDevice() { return 0; }
KA7_SIM_EXPORT int Overlapped() { return InitDevice(); }
KA7_SIM_EXPORT int Receive(uint8_t* packet) { return Sim().Receive(packet); }
KA7_SIM_EXPORT int ReceiveWithin(uint8_t* packet, int timeoutMs) { return Sim().ReceiveWithin(packet, timeoutMs); }
KA7_SIM_EXPORT int ReceivePNPDataFromDevice(uint8_t* buffer, int length) {
  return Sim().ReceivePNPDataFromDevice(buffer, length);
}
KA7_SIM_EXPORT int Send(const uint8_t* packet) { return Sim().Send(packet); }
KA7_SIM_EXPORT int SetIOSignalInfo(int lineMask, int pulses) { return Sim().SetIOSignalInfo(lineMask, pulses); }
// -1 when there is no window to show (no display, or its thread did not start):
// the server passes that on to the client that asked.
KA7_SIM_EXPORT int ShowSimulatorGui(void* parent, int show) { return Sim().ShowGui(parent, show) == 0 ? 0 : -1; }
