// The body functions the window calls, as the window library defines them: each
// calls the body's own through the table it was handed. Linked into the window
// library only; everything else that links the body uses the real ones.
#include "SimBodyImports.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "SimWindowImports.h"

namespace ka7::simwin {
namespace {

// The table of the body that made the last window. This library stays loaded
// for the life of the process, the body library may be unloaded and loaded
// again: its windows end with its Disconnect, so none is left to call through
// an old table when the next body hands its own.
std::atomic<const sim::SimWindowImports*> g_imports{nullptr};

// Gives every forwarder below the table now in use. The acquire load pairs with the release store
// in UseBodyImports, so a thread that sees the pointer also sees the entries filled in before it
// was handed over. The reference leads to the caller's own table, not to a copy.
const sim::SimWindowImports& Body() {
  const sim::SimWindowImports* imports = g_imports.load(std::memory_order_acquire);
  // A window exists only after Ka7SimWindowMake took a table: reaching here
  // without one is a fault of this library, not of its input.
  if (!imports) {
    // Written with fputs because SimLog itself goes through Body and would come straight back
    // here.
    std::fputs("Ka7SimulatorWindow: a body function was called before the body handed its table\n", stderr);
    std::abort();
  }
  return *imports;
}

}  // namespace

// The size field is compared with this library's own sizeof, so a table built with one entry more
// or fewer is refused. A refused table leaves the earlier one in use. On success only the pointer
// is kept, so the table must stay in place as long as a window can call through it.
bool UseBodyImports(const sim::SimWindowImports* imports) {
  if (!imports || imports->size != sizeof(sim::SimWindowImports)) return false;
  g_imports.store(imports, std::memory_order_release);
  return true;
}

}  // namespace ka7::simwin

using ka7::simwin::Body;

namespace ka7::sim {

// Variable arguments cannot be passed on as they are, so they are packed into a va_list for an
// entry that takes one. The list is used up by that call; a second use would need va_copy.
void SimLog(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Body().simLogV(fmt, ap);
  va_end(ap);
}
// Free functions are plain function pointers in the table and need no object.
int GetSimulatorVersion(char* out) { return Body().getSimulatorVersion(out); }
bool SimDisplayAvailable() { return Body().simDisplayAvailable(); }
// Member functions are pointers to members, applied to the same object the window called. The
// brackets around this->*entry are needed because a call binds tighter than ->*. No object is
// converted or copied on the way, so both libraries must be built with the same class layout.
void SimClock::Sleep(int ms) { (this->*Body().clockSleep)(ms); }

// Each forwarder repeats the signature of its class member and passes the arguments on unchecked,
// so ranges and null pointers are for the body's function to deal with. When the window starts to
// use another body function, it needs an entry in the table and a forwarder here, or the name
// stays undefined in this library.
void CKa7SimData::ApplyStatusPage(const uint8_t page[64]) { (this->*Body().applyStatusPage)(page); }
// In a const method the object is const, so the table entry must itself be a pointer to a const
// member; otherwise this does not compile.
void CKa7SimData::CopyLive(size_t off, uint8_t* dst, size_t n) const { (this->*Body().copyLive)(off, dst, n); }
void CKa7SimData::DeleteSettingsFiles() { (this->*Body().deleteSettingsFiles)(); }
void CKa7SimData::EscapeZ(bool on) { (this->*Body().escapeZ)(on); }
void CKa7SimData::ImgBytes(int off, uint8_t* dst, size_t n) const { (this->*Body().imgBytes)(off, dst, n); }
// The string is made in the body library and released by the window library, so both must use the
// same C++ runtime and string layout. The same holds for the other strings that cross here.
std::string CKa7SimData::ImgText(int off, int width) const { return (this->*Body().imgText)(off, width); }
void CKa7SimData::LoadSettings() { (this->*Body().loadSettings)(); }
int CKa7SimData::MainFirmwareNumber() const { return (this->*Body().mainFirmwareNumber)(); }
void CKa7SimData::MarkChangedGr1(int group, int bit, bool both) { (this->*Body().markChangedGr1)(group, bit, both); }
void CKa7SimData::MarkChangedGr2(int group, int bit, bool both) { (this->*Body().markChangedGr2)(group, bit, both); }
void CKa7SimData::ResetStatus() { (this->*Body().resetStatus)(); }
void CKa7SimData::RotateNosepiece(int position) { (this->*Body().rotateNosepiece)(position); }
void CKa7SimData::SaveSettings() { (this->*Body().saveSettings)(); }
void CKa7SimData::SetDefaults() { (this->*Body().setDefaults)(); }
void CKa7SimData::SetImgBytes(int off, const uint8_t* src, size_t n) { (this->*Body().setImgBytes)(off, src, n); }
void CKa7SimData::SetImgText(int off, int width, const std::string& text) {
  (this->*Body().setImgText)(off, width, text);
}
void CKa7SimData::SignalChange(bool refresh) { (this->*Body().signalChange)(refresh); }

// The view comes back by value, so a window reads one set of values and has to call again to see
// later changes.
SimWindowSettingsView CKa7SimWindowSettings::Read() const { return (this->*Body().settingsRead)(); }
void CKa7SimWindowSettings::SetAvailable(bool on) { (this->*Body().settingsSetAvailable)(on); }
// The answer is the body's own and is handed back unchanged, so the caller learns whether the
// number and count were taken.
bool CKa7SimWindowSettings::SetInjectedError(int number, int count) {
  return (this->*Body().settingsSetInjectedError)(number, count);
}
void CKa7SimWindowSettings::SetNoResponse(bool on) { (this->*Body().settingsSetNoResponse)(on); }
void CKa7SimWindowSettings::SetSimulateIOTrigger(bool on) { (this->*Body().settingsSetSimulateIOTrigger)(on); }
bool CKa7SimWindowSettings::SetXYKnobSpeed(int speed) { return (this->*Body().settingsSetXYKnobSpeed)(speed); }

// The row text is passed on as a bare pointer and not copied here, so it lasts only as long as the
// body keeps it.
const char16_t* KeyFunctionRow(int row) { return Body().keyFunctionRow(row); }
const char16_t* LookupKeyFunctionName(int number) { return Body().lookupKeyFunctionName(number); }
// An empty optional means that the key has no command. That differs from an empty string, and
// callers test for it before they run anything.
std::optional<std::string> LookupKeyCommand(int key) { return Body().lookupKeyCommand(key); }

}  // namespace ka7::sim

namespace ka7::simsetup {

// The Brisa store sits in another namespace but uses the same table, under entries that begin with
// brisa. One accepted table therefore serves both namespaces.
uint32_t CBrisaSimStore::CheckUnitChanged(int unit, uint32_t remembered, uint32_t* current) {
  return (this->*Body().brisaCheckUnitChanged)(unit, remembered, current);
}
int32_t CBrisaSimStore::GetSyncMode(int unit) { return (this->*Body().brisaGetSyncMode)(unit); }
// The body fills the caller's record in place, so BrisaUnitRecord must have the same layout in
// both libraries.
bool CBrisaSimStore::GetUnit(int unit, BrisaUnitRecord* out) { return (this->*Body().brisaGetUnit)(unit, out); }
int32_t CBrisaSimStore::GetUseType(int unit) { return (this->*Body().brisaGetUseType)(unit); }
void CBrisaSimStore::ReloadFromFile() { (this->*Body().brisaReloadFromFile)(); }
void CBrisaSimStore::ResetUnitOutputs(int unit) { (this->*Body().brisaResetUnitOutputs)(unit); }
void CBrisaSimStore::SaveFromShared() { (this->*Body().brisaSaveFromShared)(); }
void CBrisaSimStore::SetAllIntensities(int unit, int32_t v) { (this->*Body().brisaSetAllIntensities)(unit, v); }
void CBrisaSimStore::SetAllSwitches(int unit, uint8_t v) { (this->*Body().brisaSetAllSwitches)(unit, v); }
void CBrisaSimStore::SetBuzzer(int unit, uint8_t v) { (this->*Body().brisaSetBuzzer)(unit, v); }
void CBrisaSimStore::SetCpuCheckSum(int unit, int32_t v) { (this->*Body().brisaSetCpuCheckSum)(unit, v); }
void CBrisaSimStore::SetCpuProgram(int unit, const char16_t* text) { (this->*Body().brisaSetCpuProgram)(unit, text); }
void CBrisaSimStore::SetCpuVersion(int unit, const char16_t* text) { (this->*Body().brisaSetCpuVersion)(unit, text); }
void CBrisaSimStore::SetIntensity(int unit, int channel, int32_t v) {
  (this->*Body().brisaSetIntensity)(unit, channel, v);
}
void CBrisaSimStore::SetMicConnect(int unit, uint8_t v) { (this->*Body().brisaSetMicConnect)(unit, v); }
void CBrisaSimStore::SetMultiSelect(int unit, bool on) { (this->*Body().brisaSetMultiSelect)(unit, on); }
void CBrisaSimStore::SetRemoconConnect(int unit, uint8_t v) { (this->*Body().brisaSetRemoconConnect)(unit, v); }
void CBrisaSimStore::SetRemoconDisplay(int unit, uint8_t v) { (this->*Body().brisaSetRemoconDisplay)(unit, v); }
void CBrisaSimStore::SetRemoconText(int unit, const char16_t* text) {
  (this->*Body().brisaSetRemoconText)(unit, text);
}
void CBrisaSimStore::SetSwitch(int unit, int channel, uint8_t v) { (this->*Body().brisaSetSwitch)(unit, channel, v); }
void CBrisaSimStore::SetSyncMode(int unit, int32_t v) { (this->*Body().brisaSetSyncMode)(unit, v); }
void CBrisaSimStore::SetTriggerEnable(int unit, uint8_t v) { (this->*Body().brisaSetTriggerEnable)(unit, v); }
void CBrisaSimStore::SetUseType(int unit, int32_t v) { (this->*Body().brisaSetUseType)(unit, v); }

// The text helpers go through the table as well, so the window and the body read numbers and build
// paths by one and the same code.
int DecToInt(const char* text) { return Body().decToInt(text); }
int HexToBytes(const char* text, uint8_t* dst, int highest, char sep) { return Body().hexToBytes(text, dst, highest, sep); }
uint32_t HexToUInt(const char* text) { return Body().hexToUInt(text); }
std::string MakeProgramDataPath(const char* relative) { return Body().makeProgramDataPath(relative); }
std::u16string ToU16(const std::string& ascii) { return Body().toU16(ascii); }

}  // namespace ka7::simsetup
