/*
 * Turns one list of functions into a struct of typed pointers, through which calls can cross a
 * library border without linking to the functions by name. Each row of the list pairs a field name
 * with the address of a function, and the struct takes its fields from the rows in their order.
 * The list is a macro that takes another macro, so code that fills or uses the table can expand
 * the same rows and can't drift from the struct. A new function therefore needs one new row, and
 * its declaration must be reachable through the includes above.
 */
#pragma once
// What the window library calls of the simulated body. The window library holds
// none of the body's code or data: the body hands it this table when it makes
// the window, and the window library's own definitions of these functions only
// call through it. Anything else the window reaches goes through the main
// object's virtual functions. A window that calls a body function missing here
// fails to link (the window library is linked with --no-undefined).
#include <cstdint>

#include "BrisaSimStore.h"
#include "FamilyCommands.h"
#include "KeyFunctions.h"
#include "SimData.h"
#include "SimMain.h"
#include "SimUtil.h"
#include "SimWindowSettings.h"

namespace ka7::sim {

// X(field, the body's function) for every function the window calls.
#define KA7_SIM_WINDOW_IMPORTS(X)                                                                       \
  X(simLogV, &SimLogV)                                                                                  \
  X(getSimulatorVersion, &GetSimulatorVersion)                                                          \
  X(simDisplayAvailable, &SimDisplayAvailable)                                                          \
  X(clockSleep, &SimClock::Sleep)                                                                       \
  X(applyStatusPage, &CKa7SimData::ApplyStatusPage)                                                     \
  X(copyLive, &CKa7SimData::CopyLive)                                                                   \
  X(deleteSettingsFiles, &CKa7SimData::DeleteSettingsFiles)                                             \
  X(escapeZ, &CKa7SimData::EscapeZ)                                                                     \
  X(imgBytes, &CKa7SimData::ImgBytes)                                                                   \
  X(imgText, &CKa7SimData::ImgText)                                                                     \
  X(loadSettings, &CKa7SimData::LoadSettings)                                                           \
  X(mainFirmwareNumber, &CKa7SimData::MainFirmwareNumber)                                               \
  X(markChangedGr1, &CKa7SimData::MarkChangedGr1)                                                       \
  X(markChangedGr2, &CKa7SimData::MarkChangedGr2)                                                       \
  X(resetStatus, &CKa7SimData::ResetStatus)                                                             \
  X(rotateNosepiece, &CKa7SimData::RotateNosepiece)                                                     \
  X(saveSettings, &CKa7SimData::SaveSettings)                                                           \
  X(setDefaults, &CKa7SimData::SetDefaults)                                                             \
  X(setImgBytes, &CKa7SimData::SetImgBytes)                                                             \
  X(setImgText, &CKa7SimData::SetImgText)                                                               \
  X(signalChange, &CKa7SimData::SignalChange)                                                           \
  X(settingsRead, &CKa7SimWindowSettings::Read)                                                         \
  X(settingsSetAvailable, &CKa7SimWindowSettings::SetAvailable)                                         \
  X(settingsSetInjectedError, &CKa7SimWindowSettings::SetInjectedError)                                 \
  X(settingsSetNoResponse, &CKa7SimWindowSettings::SetNoResponse)                                       \
  X(settingsSetSimulateIOTrigger, &CKa7SimWindowSettings::SetSimulateIOTrigger)                         \
  X(settingsSetXYKnobSpeed, &CKa7SimWindowSettings::SetXYKnobSpeed)                                     \
  X(keyFunctionRow, &KeyFunctionRow)                                                                    \
  X(lookupKeyFunctionName, &LookupKeyFunctionName)                                                      \
  X(lookupKeyCommand, &LookupKeyCommand)                                                                \
  X(brisaCheckUnitChanged, &simsetup::CBrisaSimStore::CheckUnitChanged)                                 \
  X(brisaGetSyncMode, &simsetup::CBrisaSimStore::GetSyncMode)                                           \
  X(brisaGetUnit, &simsetup::CBrisaSimStore::GetUnit)                                                   \
  X(brisaGetUseType, &simsetup::CBrisaSimStore::GetUseType)                                             \
  X(brisaReloadFromFile, &simsetup::CBrisaSimStore::ReloadFromFile)                                     \
  X(brisaResetUnitOutputs, &simsetup::CBrisaSimStore::ResetUnitOutputs)                                 \
  X(brisaSaveFromShared, &simsetup::CBrisaSimStore::SaveFromShared)                                     \
  X(brisaSetAllIntensities, &simsetup::CBrisaSimStore::SetAllIntensities)                               \
  X(brisaSetAllSwitches, &simsetup::CBrisaSimStore::SetAllSwitches)                                     \
  X(brisaSetBuzzer, &simsetup::CBrisaSimStore::SetBuzzer)                                               \
  X(brisaSetCpuCheckSum, &simsetup::CBrisaSimStore::SetCpuCheckSum)                                     \
  X(brisaSetCpuProgram, &simsetup::CBrisaSimStore::SetCpuProgram)                                       \
  X(brisaSetCpuVersion, &simsetup::CBrisaSimStore::SetCpuVersion)                                       \
  X(brisaSetIntensity, &simsetup::CBrisaSimStore::SetIntensity)                                         \
  X(brisaSetMicConnect, &simsetup::CBrisaSimStore::SetMicConnect)                                       \
  X(brisaSetMultiSelect, &simsetup::CBrisaSimStore::SetMultiSelect)                                     \
  X(brisaSetRemoconConnect, &simsetup::CBrisaSimStore::SetRemoconConnect)                               \
  X(brisaSetRemoconDisplay, &simsetup::CBrisaSimStore::SetRemoconDisplay)                               \
  X(brisaSetRemoconText, &simsetup::CBrisaSimStore::SetRemoconText)                                     \
  X(brisaSetSwitch, &simsetup::CBrisaSimStore::SetSwitch)                                               \
  X(brisaSetSyncMode, &simsetup::CBrisaSimStore::SetSyncMode)                                           \
  X(brisaSetTriggerEnable, &simsetup::CBrisaSimStore::SetTriggerEnable)                                 \
  X(brisaSetUseType, &simsetup::CBrisaSimStore::SetUseType)                                             \
  X(decToInt, &simsetup::DecToInt)                                                                      \
  X(hexToBytes, static_cast<int (*)(const char*, uint8_t*, int, char)>(&simsetup::HexToBytes))         \
  X(hexToUInt, &simsetup::HexToUInt)                                                                    \
  X(makeProgramDataPath, &simsetup::MakeProgramDataPath)                                                \
  X(toU16, &simsetup::ToU16)

// The size field comes first so that its place doesn't depend on the rows: it can be read and
// compared before a pointer behind it is touched. With the usual 64-bit layout it fills bytes 0 to
// 3 and simLogV starts at byte 8. Adding or removing a row changes the size of the struct, but
// swapping two rows of equal width or changing a signature does not, so equal sizes prove a match
// just for libraries built together. No field has an initial value: the code that makes the table
// must set size and each pointer.
struct SimWindowImports {
  // Both sides come from one build; a window library whose table differs is refused.
  uint32_t size;
// Takes the field's type from the function itself: the row for toU16 becomes
// "decltype(&simsetup::ToU16) toU16;". A changed signature thus reaches the table with no edit
// here. The operand of decltype is not evaluated, so declaring the struct needs the functions'
// declarations but no definitions at link time. For a non-static member function the type is a
// pointer to member, which needs an object to be called on and can be wider than a plain pointer.
// An overloaded name has no single type here, so its row must pick one with a cast, as hexToBytes
// does.
#define KA7_SIM_WINDOW_IMPORT_FIELD(field, function) decltype(function) field;
  // Expands to one field per row, from simLogV down to toU16. The helper macro is dropped right
  // after, while the list itself stays defined for further expansions with another X. Macros
  // ignore namespaces: the rows name things such as CKa7SimData without ka7::sim, so an expansion
  // elsewhere must stand where those names resolve. Field names must differ from each other and
  // from size, or the struct does not compile.
  KA7_SIM_WINDOW_IMPORTS(KA7_SIM_WINDOW_IMPORT_FIELD)
#undef KA7_SIM_WINDOW_IMPORT_FIELD
};

}  // namespace ka7::sim
