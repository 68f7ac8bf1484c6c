// The sixteen exports of the driver library. Each forwards to the one device
// object; no exception ever crosses into the host.
#include "Ka7_Mic_Driver.h"
#include "LibraryAttach.h"
#include "Logger.h"
#include "MicDevice.h"

#include <cstdlib>

using ka7::driver::TheMicDevice;

namespace {

template <typename F>
int32_t Guarded(const char* name, F&& f) {
  try {
    return f();
  } catch (...) {
    ka7::log::Logger().Printf(-1, "%s: unexpected failure.", name);
    return MIC_RESULT_DEVICE_ERROR;
  }
}

// Every export first: a forked child's log is its own from its first call on,
// and the device object its parent left is kept only when it had a body open
// (ForkedFromItsOwner); true when that refuses the call.
bool RefusedInForkedChild() {
  ka7::driver::AttachInForkedChild();
  return ka7::driver::ForkedFromItsOwner();
}

// An export that reaches the device object: in a forked child that is refused,
// it returns `refusal` and touches nothing of it.
template <typename F>
int32_t Served(const char* name, int32_t refusal, F&& f) {
  return Guarded(name, [&] {
    if (RefusedInForkedChild()) return ka7::driver::RefuseInForkedChild(name, refusal);
    return f();
  });
}

// The conversions are served in a refused forked child as well: they only read.
template <typename F>
int32_t Converted(const char* name, F&& f) {
  return Guarded(name, [&] {
    RefusedInForkedChild();
    return f();
  });
}

void OnUnload() {
  // Runs before the library's static objects go (registered after them): the
  // device closes, every thread of the library is joined, then the logger stops.
  // A forked child leaves what is its parent's to its parent (each step tells
  // which); what it made itself goes as in any process.
  try {
    ka7::driver::DestroyMicDevice();
  } catch (...) {
  }
  try {
    ka7::driver::DetachLibrary();
  } catch (...) {
  }
}

__attribute__((constructor)) void OnLoad() {
  // Nothing thrown at the load reaches the host's dlopen: a library that could
  // not start its log still loads and says its failures through its results.
  try {
    ka7::driver::AttachLibrary();
  } catch (...) {
  }
  std::atexit(OnUnload);
}

}  // namespace

extern "C" {

int32_t MIC_Close(void) {
  return Served(__func__, MIC_RESULT_DEVICE_ERROR, [] { return TheMicDevice().MIC_Close(); });
}

int32_t MIC_Convert_Dev2Phys(uint64_t dataMask, int32_t deviceValue, double* physical) {
  return Converted(__func__, [&] { return TheMicDevice().MIC_Convert_Dev2Phys(dataMask, deviceValue, physical); });
}

int32_t MIC_Convert_GetParams(uint64_t dataMask, double* factor, uint32_t unitLength, char16_t* unit) {
  return Converted(__func__, [&] { return TheMicDevice().MIC_Convert_GetParams(dataMask, factor, unitLength, unit); });
}

int32_t MIC_Convert_Phys2Dev(uint64_t dataMask, double physical, int32_t* deviceValue) {
  return Converted(__func__, [&] { return TheMicDevice().MIC_Convert_Phys2Dev(dataMask, physical, deviceValue); });
}

int32_t MIC_DataGet(MIC_DATA* data) {
  return Served(__func__, MIC_RESULT_UNAVAILABLE, [&] { return TheMicDevice().MIC_DataGet(data); });
}

int32_t MIC_DataSet(MIC_DATA* data, MIC_DATA* result, bool callbackRequired) {
  return Served(__func__, MIC_RESULT_UNAVAILABLE,
                [&] { return TheMicDevice().MIC_DataSet(data, result, callbackRequired); });
}

int32_t MIC_DataSetPrepare(MIC_DATA* data, uint64_t ioTrigger, uint64_t counter) {
  return Served(__func__, MIC_RESULT_UNAVAILABLE,
                [&] { return TheMicDevice().MIC_DataSetPrepare(data, ioTrigger, counter); });
}

int32_t MIC_DedicatedCallbackSet(MIC_DedicatedCallback callback) {
  return Served(__func__, MIC_RESULT_DEVICE_ERROR, [&] { return TheMicDevice().MIC_DedicatedCallbackSet(callback); });
}

int32_t MIC_DedicatedCommand(DedicatedCommandParam* in, void* out) {
  return Served(__func__, MIC_RESULT_UNAVAILABLE, [&] { return TheMicDevice().MIC_DedicatedCommand(in, out); });
}

int32_t MIC_GeneralCallbackSet(MIC_GeneralCallback callback) {
  return Served(__func__, MIC_RESULT_DEVICE_ERROR, [&] { return TheMicDevice().MIC_GeneralCallbackSet(callback); });
}

int32_t MIC_GetDeviceList(int32_t* count, uint32_t** controllerTypes) {
  return Served(__func__, MIC_RESULT_DEVICE_ERROR,
                [&] { return TheMicDevice().MIC_GetDeviceList(count, controllerTypes); });
}

int32_t MIC_MetaDataCallbackSet(MIC_MetaDataCallback callback) {
  return Served(__func__, MIC_RESULT_DEVICE_ERROR, [&] { return TheMicDevice().MIC_MetaDataCallbackSet(callback); });
}

int32_t MIC_MetadataGet(MIC_METADATA* data) {
  return Served(__func__, MIC_RESULT_UNAVAILABLE, [&] { return TheMicDevice().MIC_MetadataGet(data); });
}

int32_t MIC_MetadataSet(MIC_METADATA* data) {
  return Served(__func__, MIC_RESULT_DEVICE_ERROR, [&] { return TheMicDevice().MIC_MetadataSet(data); });
}

int32_t MIC_Open(int32_t index, uint64_t* accessoryMask, uint32_t messageLength, char16_t* message) {
  const char* name = __func__;
  return Guarded(name, [&] {
    if (RefusedInForkedChild())
      return ka7::driver::RefuseInForkedChild(name, MIC_RESULT_DEVICE_ERROR, messageLength, message);
    return TheMicDevice().MIC_Open(index, accessoryMask, messageLength, message, false);
  });
}

int32_t MIC_SimulatorOpen(int32_t ignored, uint64_t* accessoryMask, uint32_t messageLength, char16_t* message) {
  const char* name = __func__;
  return Guarded(name, [&] {
    if (RefusedInForkedChild())
      return ka7::driver::RefuseInForkedChild(name, MIC_RESULT_DEVICE_ERROR, messageLength, message);
    return TheMicDevice().MIC_Open(ignored, accessoryMask, messageLength, message, true);
  });
}

}  // extern "C"
