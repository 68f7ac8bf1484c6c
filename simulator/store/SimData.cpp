/*
 * Holds the simulated body's settings image and live state as blocks of 32-bit words, sets their
 * defaults and plays its timed nosepiece and Z escape movements. Single words are read and written
 * atomically, while copies of texts and byte ranges also take blockLock_. The constructor fills
 * the live state through ResetStatus, and SetDefaults runs that again before adding the settings
 * defaults. Movements change live words step by step, call SignalChange after the steps and pause
 * in between, so the calling thread is held until the movement ends. Change marks go through
 * StoreLock into counters and one of two masks, chosen by the Protocol_LAN setting.
 */
#include "SimData.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "FileOps.h"
#include "Folders.h"
#include "ModulePath.h"
#include "Profile.h"

#ifndef KA7_SIM_VERSION_TEXT
#define KA7_SIM_VERSION_TEXT ""
#endif

namespace ka7::sim {

// --- WordBlock ---

template <size_t N>
bool WordBlock<N>::TakeOne(int off) {
  // A failed exchange reloads v, so the test for a positive count is repeated on the fresh value.
  // With a count of 1 and two callers, one gets true and the other then sees 0 and gets false; the
  // count never drops below zero here.
  auto r = Ref(off);
  int32_t v = r.load(std::memory_order_relaxed);
  while (v > 0)
    if (r.compare_exchange_weak(v, v - 1, std::memory_order_relaxed)) return true;
  return false;
}

template <size_t N>
bool WordBlock<N>::CompareExchange(int off, int32_t expected, int32_t desired) {
  // Relaxed order makes the one word atomic but orders nothing else: a caller must not take
  // success as a sign that other words are up to date.
  return Ref(off).compare_exchange_strong(expected, desired, std::memory_order_relaxed);
}

template <size_t N>
void WordBlock<N>::Clear() {
  // Each word is cleared atomically, the block as a whole is not, so ZeroImage holds blockLock_
  // around this to keep block copies from seeing it half done.
  for (size_t i = 0; i < N / 4; ++i) std::atomic_ref<int32_t>(words_[i]).store(0, std::memory_order_relaxed);
}

template <size_t N>
uint8_t WordBlock<N>::Byte(size_t off) const {
  // Byte 0 of a word is its lowest eight bits: offset 6 reads the word at 4 and shifts it right by
  // 16. The whole-word copies in CopyOut and CopyIn agree with this numbering on a little-endian
  // host.
  const auto w = static_cast<uint32_t>(Ref(static_cast<int>(off & ~size_t{3})).load(std::memory_order_relaxed));
  return static_cast<uint8_t>(w >> (8 * (off & 3)));
}

template <size_t N>
void WordBlock<N>::SetByte(size_t off, uint8_t v) {
  // The other three bytes of the word may be changed by another thread meanwhile, so the new word
  // is built from the value last seen and stored by exchange. Writing 0xAA at offset 1 of
  // 0x11223344 gives 0x1122AA44; if the word has changed, old is reloaded and the byte is merged
  // again.
  auto r = Ref(static_cast<int>(off & ~size_t{3}));
  const unsigned shift = 8 * (off & 3);
  int32_t old = r.load(std::memory_order_relaxed);
  for (;;) {
    const uint32_t next = (static_cast<uint32_t>(old) & ~(0xFFu << shift)) | static_cast<uint32_t>(v) << shift;
    if (r.compare_exchange_weak(old, static_cast<int32_t>(next), std::memory_order_relaxed)) return;
  }
}

template <size_t N>
void WordBlock<N>::CopyOut(size_t off, uint8_t* dst, size_t n) const {
  // Single bytes up to a word boundary, then whole words, then the remaining bytes. With off 3 and
  // n 10 that is byte 3, the words at 4 and 8, and byte 12. Ref is thus given word-aligned offsets
  // only.
  size_t i = 0;
  while (i < n && ((off + i) & 3) != 0) dst[i] = Byte(off + i), ++i;
  for (; i + 4 <= n; i += 4) {
    const int32_t w = Ref(static_cast<int>(off + i)).load(std::memory_order_relaxed);
    // dst + i need not be aligned for an int32_t, hence memcpy and not a cast.
    std::memcpy(dst + i, &w, 4);
  }
  for (; i < n; ++i) dst[i] = Byte(off + i);
}

template <size_t N>
void WordBlock<N>::CopyIn(size_t off, const uint8_t* src, size_t n) {
  // The same three stages as CopyOut. The edge bytes go through SetByte, so neighbours that share
  // their word but lie outside the range keep their values.
  size_t i = 0;
  while (i < n && ((off + i) & 3) != 0) SetByte(off + i, src[i]), ++i;
  for (; i + 4 <= n; i += 4) {
    int32_t w;
    std::memcpy(&w, src + i, 4);
    Ref(static_cast<int>(off + i)).store(w, std::memory_order_relaxed);
  }
  for (; i < n; ++i) SetByte(off + i, src[i]);
}

// The member templates are defined in this source file, so other files can link against them only
// for the sizes instantiated here. A block of a new size needs its own line.
template class WordBlock<kSettingsImageSize>;
template class WordBlock<kLiveStateSize>;

// --- helpers ---

namespace {
// Atomic because the sink may be set while other threads are logging. Null means that lines go to
// stderr alone.
std::atomic<void (*)(const char*)> g_logSink{nullptr};
}  // namespace

void SetSimLogSink(void (*sink)(const char* line)) { g_logSink = sink; }

void SimLogV(const char* fmt, va_list ap) {
  char line[1024];
  // Longer lines are cut to 1023 characters. The buffer lives on this stack, so a sink that keeps
  // the text must copy it before returning.
  std::vsnprintf(line, sizeof line, fmt, ap);
  std::fprintf(stderr, "Ka7Simulator: %s\n", line);
  if (auto* sink = g_logSink.load()) sink(line);
}

void SimLog(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SimLogV(fmt, ap);
  va_end(ap);
}

int GetSimulatorVersion(char* out) {
  if (!out) return 0;
  // Emptied before anything can fail, so a caller that ignores the result, as SetDefaults does,
  // still has a terminated string.
  out[0] = 0;
  // The library lies beside its host; without it there is no version to read.
  std::string host = platform::ExecutablePath();
  const size_t slash = host.rfind('/');
  if (slash == std::string::npos) return 0;
  if (!platform::FileExists(host.substr(0, slash + 1) + "libKa7Simulator.so")) return 0;
  // The caller's buffer must hold at least 256 bytes; its size is not passed in.
  std::snprintf(out, 256, "%s", KA7_SIM_VERSION_TEXT);
  return 1;
}

std::string TempStateFilePath() {
  // The user's own runtime folder (0700), never a folder that other users share;
  // empty (no file) when the platform could only offer the shared /tmp.
  const std::string dir = platform::RuntimeDir();
  if (dir.empty() || dir == "/tmp") return {};
  return dir + "/Ka7Simulator.bin";
}

// --- construction ---

CKa7SimData::CKa7SimData() {
  ControllerType = kBodyE;
  ControllerType = platform::GetProfileInt(IniPath(), "---SYSTEM---", "ControllerType", kBodyE);
  // Read into a local first, because image_.Clear() below would wipe it from the image; it is put
  // back straight after.
  const int show = platform::GetProfileInt(IniPath(), "---UNIT_CONTROL---", "ShowSimulator", 0);
  DiscardStaleSettings();
  // Any other number in the ini file falls back to the E body, so later code meets one of the two
  // known types.
  if (ControllerType != kBodyE && ControllerType != kBodyA) ControllerType = kBodyE;
  // Must come before ResetStatus, which also writes image words such as XMemory and the button
  // functions; clearing afterwards would lose them.
  image_.Clear();
  image_.Set(img::ShowSimulator, show);
  ResetStatus();
  // An auto-reset event releases one waiter per signal. StopEvent below is manual-reset, so once
  // set it stays set and every thread that waits on it gets through.
  for (auto& e : PageRequestEvent) e.CreateLocal(platform::Event::Kind::AutoReset);
  ChangeEvent.CreateLocal(platform::Event::Kind::AutoReset);
  StopEvent.CreateLocal(platform::Event::Kind::ManualReset);
}

// Nothing is saved here: an owner that wants the settings kept calls DestroySaving first.
CKa7SimData::~CKa7SimData() {
  StopEvent.Set();
  Brisa.CloseSharedMemory();
}

void CKa7SimData::DestroySaving() {
  // Skipped unless SettingsLoaded is 1, so that an image not marked as loaded is not written out
  // as the settings.
  if (SettingsLoaded == 1) SaveSettings();
}

// --- block access ---

std::string CKa7SimData::ImgText(int off, int width) const {
  std::string s(static_cast<size_t>(width), '\0');
  {
    std::lock_guard<std::mutex> l(blockLock_);
    image_.CopyOut(static_cast<size_t>(off), reinterpret_cast<uint8_t*>(s.data()), s.size());
  }
  // Cuts at the first zero byte. A field filled to its last byte has none, and then all width
  // characters are returned.
  s.resize(std::strlen(s.c_str()));
  return s;
}

void CKa7SimData::SetImgText(int off, int width, const std::string& text) {
  // One byte is kept for the terminator, and the zero padding up to width wipes what is left of a
  // longer earlier text.
  std::string s = text.substr(0, static_cast<size_t>(width - 1));
  s.resize(static_cast<size_t>(width), '\0');
  std::lock_guard<std::mutex> l(blockLock_);
  image_.CopyIn(static_cast<size_t>(off), reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

void CKa7SimData::CopyImage(uint8_t* dst) const {
  // The lock keeps other block copies out. Stores of single words, such as those in SetDefaults,
  // do not take it, so they can still land while the copy runs.
  std::lock_guard<std::mutex> l(blockLock_);
  image_.CopyOut(0, dst, kSettingsImageSize);
}

void CKa7SimData::LoadImage(const uint8_t* src, size_t n) {
  std::lock_guard<std::mutex> l(blockLock_);
  // A longer source is cut to the image size; a shorter one leaves the rest of the image as it
  // was.
  image_.CopyIn(0, src, n < kSettingsImageSize ? n : kSettingsImageSize);
}

void CKa7SimData::CopyLive(size_t off, uint8_t* dst, size_t n) const {
  // Unlike in LoadImage, the range is not cut to fit: the caller keeps off + n within the live
  // state, here and in LoadLive.
  std::lock_guard<std::mutex> l(blockLock_);
  live_.CopyOut(off, dst, n);
}

void CKa7SimData::LoadLive(size_t off, const uint8_t* src, size_t n) {
  std::lock_guard<std::mutex> l(blockLock_);
  live_.CopyIn(off, src, n);
}

void CKa7SimData::ZeroImage() {
  std::lock_guard<std::mutex> l(blockLock_);
  image_.Clear();
}

void CKa7SimData::ImgBytes(int off, uint8_t* dst, size_t n) const {
  std::lock_guard<std::mutex> l(blockLock_);
  image_.CopyOut(static_cast<size_t>(off), dst, n);
}

void CKa7SimData::SetImgBytes(int off, const uint8_t* src, size_t n) {
  std::lock_guard<std::mutex> l(blockLock_);
  image_.CopyIn(static_cast<size_t>(off), src, n);
}

bool CKa7SimData::TakeNoResponse() {
  // Two workers answering at once: only one of them swallows its reply.
  for (;;) {
    const int32_t v = Img(img::NoResponse);
    if (v == 0) return false;
    // The whole value is taken to 0, not counted down: a 3 swallows one reply, not three. A failed
    // exchange means that the word changed in between, so it is read again.
    if (image_.CompareExchange(img::NoResponse, v, 0)) return true;
  }
}

int CKa7SimData::MainFirmwareNumber() const {
  const std::string v = ImgText(img::UnitVersions, 16);
  // The first character is skipped and the number after it is returned times 100, so a letter
  // followed by 2.05 gives 205. Texts without a number there give 0.
  if (v.size() < 2) return 0;
  const char* start = v.c_str() + 1;
  char* end = nullptr;
  const double x = std::strtod(start, &end);
  if (end == start) return 0;
  // The small bias keeps texts such as "1.40" from truncating to 139.
  return static_cast<int>(x * 100.0 + 1e-7);
}

// --- defaults ---

void CKa7SimData::ResetStatus() {
  using namespace lv;
  static const struct {
    int off, value;
  } kDefaults[] = {
      {acc::Nosepiece, 4113},
      {acc::Condenser, 1},
      {acc::DicPolarizer, 1},
      {acc::Turret1, 1},
      {acc::Turret1_Motorized, 1},
      {acc::Turret1_Shutter, 1},
      {acc::Turret2, 2},
      {acc::Turret2_Motorized, 1},
      {acc::Turret2_Shutter, 1},
      {acc::FilterwheelBarrier1, 1},
      {acc::FilterwheelBarrier2, 1},
      {acc::LightPath, 1},
      {acc::ZStage, 1},
      {acc::XStage, 1},
      {acc::Encoder, 1},
      {acc::YStage, 1},
      {acc::Shutter1, 1},
      {acc::Shutter2, 2},
      {acc::Dia_LED, 1},
      {acc::Dia_Halogen, 0},
      {acc::Eyepiece_TubeBase, 1},
      {acc::Correction_Collar, 0},
      {acc::Correction_CollarType, 0},
      {acc::ZLK, 1},
      {acc::MOSA_MainBranch1, 1},
      {acc::MOSA_MainBranch1_Motorized, 1},
      {acc::MOSA_MainBranch2, 2},
      {acc::MOSA_MainBranch2_Motorized, 1},
      {acc::MOSA_SubBranch1, 1},
      {acc::OPT_Zoom, 1},
      {acc::Analyzer_Slot, 1},
      {acc::Epi_LED, 1},
      {acc::Fervolux, 0},
      {acc::Extension_Box, 1},
      {acc::JOY, 1},
      {acc::PWSUnit, 0},
      {acc::BottomUnit, 1},
      {acc::TIRF1, 1},
      {acc::TIRF2, 1},
      {acc::TIRF3, 1},
      {acc::Brisa, 0},
      {acc::Analyzer, 1},
      {acc::DSC1, 1},
      {acc::DSC2, 1},
      {acc::Main, 1},
      {st::NosepieceTarget, 1},
      {st::Nosepiece_Pos, 1},
      {st::nDicPrism, 1},
      {st::Condenser_Pos, 1},
      {st::DicPolarizer, 1},
      {st::Turret1_Pos, 1},
      {st::Turret1_Shutter, 1},
      {st::Turret2_Pos, 2},
      {st::Turret2_Shutter, 1},
      {st::FilterwheelBarrier1_Pos, 1},
      {st::FilterwheelBarrier2_Pos, 2},
      {st::LightPath_Pos, 1},
      {st::BottomUnit, 2},
      {st::Shutter1, 2},
      {st::Shutter2, 2},
      {st::ZStage_Pos, 50000},
      {st::ZStage_Target, 50000},
      {st::ZStage_Disp, 0},
      {st::XStage_Pos, 0},
      {st::XStage_Disp, 0},
      {st::YStage_Pos, 0},
      {st::YStage_Disp, 0},
      {st::Dia_LED_Pos, 0},
      {st::Dia_LED_Switch, 0},
      {st::Dia_Halogen_Switch, 0},
      {st::Dia_Halogen_Pos, 0},
      {st::Eyepiece_TubeBase_Port, 0},
      {st::Eyepiece_TubeBase, 1},
      {st::MOSA_MainBranch1, 1},
      {st::MOSA_MainBranch2, 1},
      {st::MOSA_SubBranch, 1},
      {st::Correction_Collar_Pos, 0},
      {st::OPT_Zoom, 1},
      {st::Analyzer_Slot, 0},
      {st::BertrandLens, 0},
      {st::Camera, 1},
      {st::Epi_LED_Unit, 1},
      {st::Epi_LED1_Pos, 1},
      {st::Epi_LED2_Pos, 1},
      {st::Epi_LED3_Pos, 1},
      {st::Epi_LED4_Pos, 1},
      {st::Epi_LED1_Switch, 0},
      {st::Epi_LED2_Switch, 0},
      {st::Epi_LED3_Switch, 0},
      {st::Epi_LED4_Switch, 0},
      {st::Fervolux_Switch, 0},
      {st::Fervolux_Shutter, 0},
      {st::Fervolux_Pos, 1},
      {st::Page2Flag0, 0},
      {st::Page2Flag1, 0},
      {st::Page2Flag2, 0},
      {st::XYKnobSpeed, 0},
      {st::Nosepiece_Rotation, 0},
      {st::Nosepiece_ToggleMode, 0},
      {st::Nosepiece_ToggleEnable, 0},
      {st::ZStage_Limit, 0},
      {st::ZStage_Escape, 0},
      {st::ZStage_Escape_BeforePos, 0},
      {st::ZStage_Reset, 0},
      {st::ZStage_FBMode, 0},
      {st::XStage_Limit, 0},
      {st::YStage_Limit, 0},
      {st::XYStage_Escape, 0},
      {st::XYStage_Reset, 0},
      {st::Correction_Collar_Limit, 0},
      {st::PWSS_Switch, 0},
      {st::PWSA_Switch, 0},
      {st::StartSwitch, 0},
      {st::StopSwitch, 0},
      {rz::CPU_Version, 1},
      {rz::FPGA_HNK_Version, 1},
      {rz::FPGA_CTL1_Version, 1},
      {rz::FPGA_CTL2_Version, 1},
      {rz::ZLK_Offset, 3000},
      {rz::ZLK_Status_LED, 1},
      {rz::ObservationTurretShutter_Enable, 1},
  };
  // The table goes in first and the two loops below then write zeros over their ranges. A new
  // non-zero default that falls in the last loop's range must also be added to its exceptions, or
  // it is zeroed again.
  for (const auto& d : kDefaults) live_.Set(d.off, d.value);
  for (int i = 0; i < st::kMovingCount; ++i) live_.Set(st::kMovingFirst + 4 * i, 0);
  // The focus-holding and recipe words without a default of their own are 0.
  for (int off = rz::ZLK_Offset_Limit; off < rz::Gr2ChangeMaskA + 24; off += 4)
    if (off != rz::ZLK_Offset && off != rz::ZLK_Status_LED && off != rz::ObservationTurretShutter_Enable)
      live_.Set(off, 0);
  // From here on the settings image is written, not the live state: calling ResetStatus after
  // settings were loaded replaces their button functions, DicLedMode and page count too.
  for (int i = 0; i < 12; ++i) {
    image_.Set(img::XMemory + 4 * i, -999999);
  }
  image_.Set(img::DicLedMode, 2);
  static const int kKeys[8] = {221, 311, 211, 212, 20, 115, 30, 113};
  for (int i = 0; i < 8; ++i) image_.Set(img::PrgButtonFunction + 4 * i, kKeys[i]);
  image_.Set(img::JoyLcdPageCount, 4);
}

void CKa7SimData::SetDefaults() {
  // Comes first, and the image is not cleared: words that neither ResetStatus nor the code below
  // writes keep their values.
  ResetStatus();
  char version[256];
  GetSimulatorVersion(version);
  SetImgText(img::VersionText, 64, version);
  static const struct {
    int off, value;
  } kDefaults[] = {
      {img::ZStage_UpperLimit, 1000000},
      {img::ZStage_LowerLimit, 0},
      {img::ZStage_EnableLimit, 1},
      {img::ZStage_EscapePos, 50000},
      {img::XStage_UpperLimit, 570000},
      {img::XStage_LowerLimit, -570000},
      {img::XStage_EnableLimit, 1},
      {img::YStage_UpperLimit, 375000},
      {img::YStage_LowerLimit, -375000},
      {img::YStage_EnableLimit, 1},
      {img::NosepieceToggle1_1, 1},
      {img::NosepieceToggle1_2, 2},
      {img::NosepieceToggle2_1, 1},
      {img::NosepieceToggle2_2, 3},
      {img::NosepieceDir, 0},
      {img::NosepieceDirEnable, 1},
      {img::Condenser_ShutterPos, 1},
      {img::ZStage_EnableCollar, 0},
      {img::XStage_Speed, 1},
      {img::YStage_Speed, 1},
      {img::ZStage_Speed, 1},
      {img::XStage_Tolerance, 0},
      {img::YStage_Tolerance, 0},
      {img::ZStage_Tolerance, 0},
      {img::ZStage_JOY_KNOB_e, 3},
      {img::ZStage_JOY_KNOB_b, 0},
      {img::ZStage_JOY_KNOB_s, 1},
      {img::XStage_JOY_KNOB_e, 1},
      {img::XStage_JOY_KNOB_s, 1},
      {img::XStage_JOY_KNOB_m, 1},
      {img::YStage_JOY_KNOB_e, 1},
      {img::YStage_JOY_KNOB_s, 1},
      {img::XYCoaxial_Enabled, 0},
      {img::XYCoaxial_Revolver6_Enabled, 0},
      {img::Setting0214, 0},
      {img::Buzzer, 1},
      {img::PanelLED, 1},
      {img::DiaVolNob, 1},
      {img::Ka7Read_Mode, 1},
      {img::Ka7Shuttle_Switch1Mode, 2},
      {img::Ka7Shuttle_Switch2Mode, 1},
      {img::OLknob_e, 0},
      {img::OLknob_d, 0},
      {img::OLknob_m, 0},
      {img::Sim_IOSignalTime, 5},
      {img::IOTrigger_Enable, 0x1201},
      {img::IP_address, 127},
      {img::IP_address + 4, 0},
      {img::IP_address + 8, 0},
      {img::IP_address + 12, 1},
  };
  for (const auto& d : kDefaults) image_.Set(d.off, d.value);
  // One word per nosepiece position. RotateNosepiece reads the escape setting of the position it
  // turns to, so by default every turn to positions 1 to 6 lowers Z first.
  for (int i = 0; i < 6; ++i) {
    image_.Set(img::ZStage_Collar1 + 4 * i, -999999999);
    image_.Set(img::ZStage_EscapeSetting + 4 * i, 1);
  }
  // Five words only; the sixth revolver position has an entry of its own in the table above.
  for (int i = 0; i < 5; ++i) image_.Set(img::XYCoaxial_Revolver1_Enabled + 4 * i, 0);
  SetImgText(img::Board_No, 64, "KA7-SIM-01-01");
  // The eight characters and their terminator fill the nine bytes exactly; a longer text would be
  // cut.
  SetImgText(img::ParamDb, 9, "PDBV1.00");
  // These are word indices inside one preset's 1024-byte value block, so they are multiplied by 4
  // below. An index must stay under 256 or it runs into the next preset.
  static const int kOne[] = {0x80, 0x88, 0x8C, 0x90, 0x94, 0x95, 0x98, 0xB9, 0xC0, 0xC1, 0xC2};
  static const int kZero[] = {0x8D, 0x91, 0xA0, 0xA8, 0xAC, 0xB4, 0xB5, 0xB6, 0xB7, 0xBC, 0xC9};
  static const int kTwo[] = {0xB0, 0xB1, 0xC8, 0xCA};
  for (int n = 1; n <= 8; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "MD%d ", n);
    // Names count from zero and value blocks from one: for n = 2 the name starts at byte 15 of its
    // area and the values at byte 2048, which puts index 0x80 at byte 2560.
    SetImgText(img::ModePresetNames + 15 * (n - 1), 15, name);
    const int values = img::ModePresetValues + 1024 * n;
    for (int u : kOne) image_.Set(values + 4 * u, 1);
    for (int u : kZero) image_.Set(values + 4 * u, 0);
    for (int u : kTwo) image_.Set(values + 4 * u, 2);
  }
}

// --- change marks ---

void CKa7SimData::MarkChangedGr1(int group, int bit, bool both) {
  // The unsigned cast turns negative groups into large numbers, so one comparison rejects both
  // ends.
  if (static_cast<unsigned>(group) > 6) return;
  // Held over the whole mark, so that two marking threads cannot lose each other's mask bits
  // between Get and Set, or interleave the counting and its reset.
  std::lock_guard<std::recursive_mutex> l(StoreLock);
  if (live_.Add(lv::UpdateCounter, 1) > 0xFFFF) live_.Set(lv::UpdateCounter, 0);
  // Groups 0 to 5 have eight counters each: group 2, bit 3 is word 19, at byte offset 76.
  const int counter = lv::ChangeCounters + 4 * (group < 6 ? group * 8 + bit : 66 + bit);
  // The range test keeps an odd bit number from counting outside the counters, for instance in the
  // masks that follow them.
  if (counter >= lv::ChangeCounters && counter < lv::ChangeMaskA && live_.Add(counter, 1) > 255) live_.Set(counter, 0);
  const int32_t m = static_cast<int32_t>(1u << (static_cast<unsigned>(bit) % 32));
  const int a = lv::ChangeMaskA + 4 * group, b = lv::ChangeMaskB + 4 * group;
  // Mask A serves the LAN protocol and mask B the other case. A change normally goes to the mask
  // in use; with both set, each mask gets it and is cleared separately.
  if (both || Img(img::Protocol_LAN) != 0) live_.Set(a, live_.Get(a) | m);
  if (both || Img(img::Protocol_LAN) == 0) live_.Set(b, live_.Get(b) | m);
}

void CKa7SimData::ClearChangedGr1(int group, int bit) {
  if (static_cast<unsigned>(group) > 6) return;
  std::lock_guard<std::recursive_mutex> l(StoreLock);
  const int32_t m = static_cast<int32_t>(1u << (static_cast<unsigned>(bit) % 32));
  // Clears the bit in the mask of the current protocol only, so the other mask still reports the
  // change. The counters are left alone.
  const int off = (Img(img::Protocol_LAN) != 0 ? lv::ChangeMaskA : lv::ChangeMaskB) + 4 * group;
  live_.Set(off, live_.Get(off) & ~m);
}

void CKa7SimData::MarkChangedGr2(int group, int bit, bool both) {
  if (static_cast<unsigned>(group) > 2) return;
  std::lock_guard<std::recursive_mutex> l(StoreLock);
  if (live_.Add(lv::UpdateCounter, 1) > 0xFFFF) live_.Set(lv::UpdateCounter, 0);
  // These counters start at word 48, after those of groups 0 to 5 in MarkChangedGr1: group 1, bit
  // 2 is word 58. UpdateCounter is shared, while the masks are separate.
  const int counter = lv::ChangeCounters + 4 * (48 + group * 8 + bit);
  if (counter >= lv::ChangeCounters && counter < lv::ChangeMaskA && live_.Add(counter, 1) > 255) live_.Set(counter, 0);
  const int32_t m = static_cast<int32_t>(1u << (static_cast<unsigned>(bit) % 32));
  const int a = lv::rz::Gr2ChangeMaskA + 4 * group, b = lv::rz::Gr2ChangeMaskB + 4 * group;
  if (both || Img(img::Protocol_LAN) != 0) live_.Set(a, live_.Get(a) | m);
  if (both || Img(img::Protocol_LAN) == 0) live_.Set(b, live_.Get(b) | m);
}

void CKa7SimData::ClearChangedGr2(int group, int bit) {
  if (static_cast<unsigned>(group) > 2) return;
  std::lock_guard<std::recursive_mutex> l(StoreLock);
  const int32_t m = static_cast<int32_t>(1u << (static_cast<unsigned>(bit) % 32));
  const int off = (Img(img::Protocol_LAN) != 0 ? lv::rz::Gr2ChangeMaskA : lv::rz::Gr2ChangeMaskB) + 4 * group;
  live_.Set(off, live_.Get(off) & ~m);
}

void CKa7SimData::PostWindow(uint32_t message) {
  if (message == 0) return;
  // Loaded once, so the pointer tested is the pointer used even if the handle is replaced
  // meanwhile.
  if (ISimWindowSink* w = WindowHandle.load()) w->PostMessage(message);
}

void CKa7SimData::SignalChange(bool refresh) {
  // Auto-reset: several changes before the waiter looks merge into one wake-up, so a waiter must
  // read the state and not count signals.
  ChangeEvent.Set();
  PostWindow(StatusChangedMsg);
  if (refresh) PostWindow(RefreshAllMsg);
}

// --- timed movements ---

void CKa7SimData::RotateNosepiece(int position) {
  using namespace lv::st;
  if (Live(Nosepiece_Pos) == position) return;
  // Position 0 stands for no position in place: neither the target nor the Z escape is touched,
  // and the moving flag is just cleared after the pause.
  if (position == 0) {
    SetLive(Nosepiece_Pos, 0);
    SignalChange(false);
    Sleep(250);
    SetLive(Moving_Nosepiece, 0);
    SignalChange(false);
    return;
  }
  if (position < 1 || position > 6) return;
  const bool escape = Img(img::ZStage_EscapeSetting + 4 * (position - 1)) != 0;
  // Z goes down before the turn starts and comes back after it ends. Starting above the escape
  // position, the pauses add up to 500 + 300 + 500 = 1300 ms.
  if (escape) EscapeZ(true);
  SetLive(NosepieceTarget, position);
  SetLive(Moving_Nosepiece, 1);
  // Reads as between positions while the nosepiece turns.
  SetLive(Nosepiece_Pos, 0);
  SignalChange(false);
  Sleep(50);
  // The new position shows 250 ms before the moving flag drops, so the end of the turn is told by
  // the flag and not by the position.
  SetLive(Nosepiece_Pos, position);
  SignalChange(false);
  Sleep(250);
  SetLive(Moving_Nosepiece, 0);
  SignalChange(false);
  if (escape) EscapeZ(false);
}

void CKa7SimData::EscapeZ(bool on) {
  using namespace lv::st;
  // A repeated call does nothing. Without this, a second escape would save the escape position as
  // the one to return to.
  if (Live(ZStage_Escape) == (on ? 1 : 0)) return;
  SetLive(Moving_ZStage, 1);
  if (on) {
    // The target is saved and not the current position, so that a move still under way is resumed
    // to where it was heading.
    const int32_t target = Live(ZStage_Target);
    SetLive(ZStage_Escape_BeforePos, target);
    const int32_t escapePos = Img(img::ZStage_EscapePos);
    const int32_t pos = Live(ZStage_Pos);
    // Already at or below the escape position: the state is recorded, but nothing moves and no
    // time passes.
    if (pos <= escapePos) {
      SetImg(img::ZEscapeParkPos, target);
      SetLive(ZStage_Escape, 1);
    } else {
      SetImg(img::ZEscapeParkPos, escapePos);
      SetLive(ZStage_Escape, 1);
      // Half way first, so that watchers see the movement: from 90000 to an escape position of
      // 50000 this shows 70000.
      SetLive(ZStage_Pos, pos + (escapePos - pos) / 2);
      SignalChange(false);
      Sleep(250);
      SetLive(ZStage_Target, escapePos);
      SignalChange(false);
      Sleep(250);
    }
  } else {
    SetLive(ZStage_Escape, 0);
    const int32_t before = Live(ZStage_Escape_BeforePos);
    // Half way back, by the target alone: with target and position at 50000 and a saved 90000 it
    // becomes 70000, then 90000 after the pause.
    SetLive(ZStage_Target, Live(ZStage_Target) + (before - Live(ZStage_Pos)) / 2);
    SignalChange(false);
    Sleep(250);
    SetLive(ZStage_Target, before);
    SignalChange(false);
    Sleep(250);
  }
  SetLive(Moving_ZStage, 0);
  SignalChange(false);
}

}  // namespace ka7::sim
