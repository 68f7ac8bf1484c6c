// The simulator settings files "Ka7Simulator.ini" and "Ka7Simulator.bin".
// The ini is read and changed in memory with the rules of the profile functions
// (sections and keys without case, blanks and surrounding quotes dropped, the
// first of two equal keys wins, a new key at the end of its section, a new
// section at the end of the file) and written back in one atomic replace.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "AddressReader.h"
#include "FileOps.h"
#include "Folders.h"
#include "SampleBody.h"
#include "SimData.h"

namespace ka7::sim {

// Loads and saves the simulated body's settings as a binary image plus an ini text laid over it. A
// load takes the .bin into the store first, then reads each ini key with the store's current value
// as the usual default, so a missing key keeps what the image gave. A save goes the other way:
// image first, then the ini edited line by line in memory, then the per-type copies. IniDoc holds
// the lines and keeps unknown ones, while the key tables tie names to byte offsets for both
// directions. SettingsLoaded gates the writing of live state.
class CKa7SimData::IniDoc {
 public:
  // A missing or unreadable file gives an empty document with Existed() false, and that answer
  // does not change after Set or Save. Callers use it to tell a new file from an edited one.
  explicit IniDoc(std::string path) : path_(std::move(path)) {
    std::string all;
    existed_ = platform::FileExists(path_) && platform::ReadFileBytes(path_, &all);
    // Line ends become LF only when the text has an LF and no CRLF at all. A mixed file, an empty
    // one and a new one are written with CRLF throughout.
    if (all.find("\r\n") == std::string::npos && all.find('\n') != std::string::npos) eol_ = "\n";
    size_t from = 0;
    while (from < all.size()) {
      size_t nl = all.find('\n', from);
      if (nl == std::string::npos) nl = all.size();
      std::string line = all.substr(from, nl - from);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(std::move(line));
      // Steps over the line feed. For a last line without one, nl is the text size, so from ends
      // beyond it and the loop stops without adding an empty line.
      from = nl + 1;
    }
  }

  bool Existed() const { return existed_; }

  // The value of a key, at most maxLen characters; the default when missing.
  std::string Get(const char* section, const char* key, const std::string& def, size_t maxLen = 255) const {
    const int at = FindKey(section, key);
    if (at < 0) return def.substr(0, maxLen);
    std::string v = ValueOf(lines_[static_cast<size_t>(at)]);
    // One matching outer pair of quotes is dropped after the blanks outside it were trimmed, so
    // blanks inside the quotes survive. Padded values such as Board_No rely on this.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    return v.substr(0, maxLen);
  }

  // The default serves only a missing key. A key whose value is empty or does not start with a
  // number reads as 0, and "12abc" reads as 12. The separate FindKey call is what tells missing
  // from empty.
  int GetInt(const char* section, const char* key, int def) const {
    const int at = FindKey(section, key);
    if (at < 0) return def;
    const std::string v = Get(section, key, "");
    return static_cast<int>(std::strtol(v.c_str(), nullptr, 10));
  }

  // Replaces the whole line of an existing key, including any leading blank and old quotes, or
  // adds the key, and its section if needed. The value is stored as given, so a caller that wants
  // quotes passes them.
  void Set(const char* section, const char* key, const std::string& value) {
    const std::string line = std::string(key) + "=" + value;
    const int at = FindKey(section, key);
    if (at >= 0) {
      lines_[static_cast<size_t>(at)] = line;
      return;
    }
    int sec = FindSection(section);
    if (sec < 0) {
      lines_.push_back(std::string("[") + section + "]");
      lines_.push_back(line);
      return;
    }
    // After the last non-empty line of the section.
    size_t insert = static_cast<size_t>(sec) + 1, last = insert;
    // Keeps the blank lines before the next section below the new key. With the lines "[A]",
    // "x=1", "", "[B]" a new key of A goes to index 2, right after "x=1". In a section without
    // content it goes directly below the header.
    for (size_t i = insert; i < lines_.size() && !IsSection(lines_[i]); ++i)
      if (!Trim(lines_[i]).empty()) last = i + 1;
    lines_.insert(lines_.begin() + static_cast<long>(last), line);
  }

  void SetInt(const char* section, const char* key, int value) { Set(section, key, std::to_string(value)); }

  // One empty line before every section line and one leading blank on every
  // key line; doing it twice changes nothing.
  void Reformat() {
    std::vector<std::string> out;
    bool prevEmpty = false;
    for (const std::string& l : lines_) {
      if (l.empty()) {
        out.push_back(l);
        prevEmpty = true;
      } else if (l[0] == '[') {
        // A section on the very first line gets an empty line above it as well. On a second pass
        // that empty line sets prevEmpty, so no further one is added.
        if (!prevEmpty) out.emplace_back();
        out.push_back(l);
        prevEmpty = false;
      } else {
        // A line whose first or second character is a blank stays as it is, which covers both an
        // already indented key and a comment like "; text". The size test keeps l[1] from being
        // read on a one-character line.
        out.push_back((l[0] != ' ' && (l.size() < 2 || l[1] != ' ')) ? " " + l : l);
        prevEmpty = false;
      }
    }
    lines_ = std::move(out);
  }

  // Puts the line end after each line, so a file whose last line had none gains one. A failed
  // write is logged and reported as false, and the document in memory stays unchanged.
  bool Save() const {
    std::string all;
    for (const std::string& l : lines_) all += l + eol_;
    if (!platform::WriteFileAtomicIfChanged(path_, all.data(), all.size())) {
      SimLog("cannot write %s", path_.c_str());
      return false;
    }
    return true;
  }

 private:
  static std::string Trim(const std::string& s) { return std::string(TrimView(s)); }
  // The look-ups below run for every key of every file: views, no copies.
  static std::string_view TrimView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
  }
  static bool IsSection(std::string_view l) {
    const std::string_view t = TrimView(l);
    return !t.empty() && t[0] == '[';
  }
  // The line must already have passed IsSection: on an empty view substr(1) would throw. For "[
  // LAN ]" close is 6, the five characters after the bracket are " LAN ", and trimming gives
  // "LAN". Without a closing bracket the rest of the line is the name.
  static std::string_view SectionNameView(std::string_view l) {
    const std::string_view t = TrimView(l);
    const size_t close = t.find(']');
    return TrimView(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  // As strcasecmp on the text up to its first NUL.
  static bool SameName(std::string_view a, const char* b) {
    a = a.substr(0, a.find('\0'));
    const size_t n = std::strlen(b);
    return a.size() == n && ::strncasecmp(a.data(), b, n) == 0;
  }
  // Splits at the first '=', so a value may contain further ones. FindKey only hands out lines
  // that have one.
  static std::string ValueOf(const std::string& l) { return Trim(l.substr(l.find('=') + 1)); }
  // The first section of a name wins. If the same header occurs again further down, the keys under
  // the second one are neither read nor changed.
  int FindSection(const char* section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
      if (IsSection(lines_[i]) && SameName(SectionNameView(lines_[i]), section)) return static_cast<int>(i);
    return -1;
  }
  // Returns the line index, or -1 when the section or the key is missing. Lines that start with
  // ';' and lines without '=' are passed over but stay in the document. An index is valid only
  // until the next insertion into lines_.
  int FindKey(const char* section, const char* key) const {
    const int sec = FindSection(section);
    if (sec < 0) return -1;
    for (size_t i = static_cast<size_t>(sec) + 1; i < lines_.size() && !IsSection(lines_[i]); ++i) {
      const std::string_view t = TrimView(lines_[i]);
      if (t.empty() || t[0] == ';') continue;
      const size_t eq = t.find('=');
      if (eq != std::string_view::npos && SameName(TrimView(t.substr(0, eq)), key)) return static_cast<int>(i);
    }
    return -1;
  }

  std::string path_;
  std::vector<std::string> lines_;
  std::string eol_ = "\r\n";
  bool existed_ = false;
};

namespace {

// Ties an ini key to the byte offset of an int32 field. The entry does not say which area the
// offset belongs to: the tables used with Img and SetImg point into the settings image, those used
// with Live and SetLive into the live state.
struct KeyOffset {
  const char* key;
  int off;
};

constexpr const char* kLimit = "---UNIT_LIMIT---";
constexpr const char* kStage = "---STAGE_CONTROL---";
constexpr const char* kControl = "---UNIT_CONTROL---";
constexpr const char* kIo = "---UNIT_IO---";
constexpr const char* kCollar = "---UNIT_ZCOLLAR---";
constexpr const char* kLan = "---LAN---";
constexpr const char* kVersion = "---UNIT_VERSION---";
constexpr const char* kSystem = "---SYSTEM---";
constexpr const char* kAccessory = "---ACCESSORY---";
constexpr const char* kStatus = "---STATUS---";
constexpr const char* kStageTravelRateKey = "Sim_StageTravelRate";
// Which build wrote the settings: the earlier build wrote no such key. A file
// is marked once its objective records are this build's.
constexpr const char* kFileVersionKey = "SettingsFileVersion";
// The loader tests only whether the key has a value and does not compare the number. Raising it
// would therefore not trigger another pass over files that are already marked.
constexpr int kFileVersion = 2;

// The body's IPv4 addresses in the LAN section, in the order of CKa7SimData's kLanAddresses.
constexpr const char* kLanAddressKeys[] = {"IP_address", "Subnet_mask", "Gateway_address"};
// Each entry is the first of four consecutive int32 words, one for each octet. Its index must
// match kLanAddressKeys and refusedLan_, which are walked with the same k.
constexpr int kLanAddressOffsets[] = {img::IP_address, img::Subnet_mask, img::Gateway_address};
constexpr const char* kRecipe = "---RECIPE_ZLK---";
constexpr const char* kAddUnit = "---ADDUNIT---";
constexpr const char* kManual = "---MANUAL_UNIT---";
constexpr const char* kOptical = "---OPTICAL_NAMES---";

const KeyOffset kLimitKeys[] = {
    {"XStage_LowerLimit", img::XStage_LowerLimit},
    {"XStage_UpperLimit", img::XStage_UpperLimit},
    {"XStage_EnableLimit", img::XStage_EnableLimit},
    {"YStage_LowerLimit", img::YStage_LowerLimit},
    {"YStage_UpperLimit", img::YStage_UpperLimit},
    {"YStage_EnableLimit", img::YStage_EnableLimit},
    {"ZStage_LowerLimit", img::ZStage_LowerLimit},
    {"ZStage_UpperLimit", img::ZStage_UpperLimit},
    {"ZStage_EnableLimit", img::ZStage_EnableLimit},
    {"ZStage_EscapePos", img::ZStage_EscapePos},
    {"NosepieceToggle1_1", img::NosepieceToggle1_1},
    {"NosepieceToggle1_2", img::NosepieceToggle1_2},
    {"NosepieceToggle2_1", img::NosepieceToggle2_1},
    {"NosepieceToggle2_2", img::NosepieceToggle2_2},
    {"NosepieceDir", img::NosepieceDir},
    {"NosepieceDirEnable", img::NosepieceDirEnable},
    {"Condenser_ShutterPos", img::Condenser_ShutterPos},
};

// The plain numbers are byte offsets into the image and must be multiples of 4, because WordBlock
// divides them by 4 to find the word: 1912 is word 478.
const KeyOffset kStageKeys[] = {
    {"XStage_Speed", 1912},
    {"YStage_Speed", 1916},
    {"ZStage_Speed", 1920},
    {"XStage_Tolerance", 1924},
    {"YStage_Tolerance", 1928},
    {"ZStage_Tolerance", 1932},
    {"ZStage_JOY_KNOB_e", 2728},
    {"ZStage_JOY_KNOB_b", 2732},
    {"ZStage_JOY_KNOB_s", 2736},
    {"XStage_JOY_KNOB_e", 2752},
    {"XStage_JOY_KNOB_s", 2756},
    {"XStage_JOY_KNOB_m", 2760},
    {"YStage_JOY_KNOB_e", 2768},
    {"YStage_JOY_KNOB_s", 2772},
    {"YStage_JOY_KNOB_m", 2776},
    {"XYCoaxial_Enabled", 2788},
    {"XYCoaxial_Revolver1_Enabled", 2792},
    {"XYCoaxial_Revolver2_Enabled", 2796},
    {"XYCoaxial_Revolver3_Enabled", 2800},
    {"XYCoaxial_Revolver4_Enabled", 2804},
    {"XYCoaxial_Revolver5_Enabled", 2808},
};

// Read before Ka7Read_Mode and Ka7Busy are forced.
const KeyOffset kControlKeys1[] = {
    {"ShowSimulator", 2888},
    {"Protocol_LAN", 2892},
    {"Ka7Busy", 2896},
    {"Buzzer", 2904},
    {"PanelLED", 2908},
    {"DiaVolNob", 2916},
    {"Ka7Read_Mode", 2920},
    {"Ka7Body_FDsiable", 2924},
    {"Ka7Body_LDsiable", 2928},
    {"Ka7Body_RDsiable", 2932},
    {"Ka7Body_BDsiable", 2936},
    {"Ka7Joy_Dsiable", 2940},
    {"Ka7Shuttle_Switch1Mode", 2944},
    {"Ka7Shuttle_Switch2Mode", 2948},
    {"Ethernet_SendMode", 2956},
};
// Kept apart from the first control table because these are read after the mode and busy words are
// forced. A save writes both tables alike.
const KeyOffset kControlKeys2[] = {
    {"OLknob_e", 2960},          {"OLknob_d", 2964},
    {"OLknob_m", 2968},          {"XYKnobSpeed_Revolver_Enable", 2972},
    {"Turret1_Speed", 2976},     {"Turret2_Speed", 2980},
    {"Nosepiece_Speed", 2984},   {"Nosepiece_PosSkip", 2988},
    {"Condenser_PosSkip", 2992}, {"Turret1_PosSkip", 2996},
    {"Turret2_PosSkip", 3000},   {"Object1_DiaLEDVol", 3004},
    {"Object2_DiaLEDVol", 3008}, {"Object3_DiaLEDVol", 3012},
    {"Object4_DiaLEDVol", 3016}, {"Object5_DiaLEDVol", 3020},
    {"Object6_DiaLEDVol", 3024},
};
// Start positions whose missing keys do not fall back to the image. The first entry is read on its
// own with default 0 and the others with default 1, so FLShutterInitPos must stay at index 0.
const KeyOffset kControlKeys3[] = {
    {"FLShutterInitPos", 3028}, {"LightPathInitPos", 3032}, {"MOSAMain1InitPos", 3036},
    {"MOSAMain2InitPos", 3040}, {"MOSASub__InitPos", 3044},
};

const KeyOffset kIoKeys[] = {
    {"Sim_IOSignalTime", img::Sim_IOSignalTime},
    {"IOTrigger_Enable", img::IOTrigger_Enable},
    {"Control_BoxEdge", img::Control_BoxEdge},
    {"Extension_BoxEdge", img::Extension_BoxEdge},
    {"TTL_ZStage_OInterval", 3048},
    {"TTL_XStage_OInterval", 3052},
    {"TTL_YStage_OInterval", 3056},
};
// Runs of int32 words stored under one key as a comma list. Load and save both go through a local
// array of 16 words, so a count above 16 needs those arrays enlarged too.
const struct {
  const char* key;
  int off, count;
} kIoLists[] = {
    {"Control_BoxWave", img::Control_BoxWave, 8},
    {"Control_BoxPulse", img::Control_BoxPulse, 8},
    {"Extension_BoxWave", img::Extension_BoxWave, 16},
    {"Extension_BoxPulse", img::Extension_BoxPulse, 16},
};

const KeyOffset kCollarKeys[] = {
    {"ZStage_EnableCollar", 1644}, {"ZStage_Collar1", 1648}, {"ZStage_Collar2", 1652}, {"ZStage_Collar3", 1656},
    {"ZStage_Collar4", 1660},      {"ZStage_Collar5", 1664}, {"ZStage_Collar6", 1668},
};

using namespace lv;
// Offsets from here to kAddUnitKeys lie in the live state, not in the image. They are therefore
// not part of the .bin and persist only through the ini.
const KeyOffset kAccessoryKeys[] = {
    {"Nosepiece", acc::Nosepiece},
    {"Condenser", acc::Condenser},
    {"DicPolarizer", acc::DicPolarizer},
    {"Turret1", acc::Turret1},
    {"Turret1_Motorized", acc::Turret1_Motorized},
    {"Turret1_Shutter", acc::Turret1_Shutter},
    {"Turret2", acc::Turret2},
    {"Turret2_Motorized", acc::Turret2_Motorized},
    {"Turret2_Shutter", acc::Turret2_Shutter},
    {"FilterwheelBarrier1", acc::FilterwheelBarrier1},
    {"FilterwheelBarrier2", acc::FilterwheelBarrier2},
    {"LightPath", acc::LightPath},
    {"ZStage", acc::ZStage},
    {"XStage", acc::XStage},
    {"Encoder", acc::Encoder},
    {"YStage", acc::YStage},
    {"Shutter1", acc::Shutter1},
    {"Shutter2", acc::Shutter2},
    {"Dia_LED", acc::Dia_LED},
    {"Dia_Halogen", acc::Dia_Halogen},
    {"Eyepiece_TubeBase", acc::Eyepiece_TubeBase},
    {"Correction_Collar", acc::Correction_Collar},
    {"Correction_CollarType", acc::Correction_CollarType},
    {"ZLK", acc::ZLK},
    {"MOSA_MainBranch1", acc::MOSA_MainBranch1},
    {"MOSA_MainBranch1_Motorized", acc::MOSA_MainBranch1_Motorized},
    {"MOSA_MainBranch2", acc::MOSA_MainBranch2},
    {"MOSA_MainBranch2_Motorized", acc::MOSA_MainBranch2_Motorized},
    {"MOSA_SubBranch1", acc::MOSA_SubBranch1},
    {"OPT_Zoom", acc::OPT_Zoom},
    {"Analyzer_Slot", acc::Analyzer_Slot},
    {"Epi_LED", acc::Epi_LED},
    {"Fervolux", acc::Fervolux},
    {"Extension_Box", acc::Extension_Box},
    {"Analyzer", acc::Analyzer},
    {"DSC1", acc::DSC1},
    {"DSC2", acc::DSC2},
    {"JOY", acc::JOY},
    {"Main", acc::Main},
    {"PWSUnit", acc::PWSUnit},
    {"BottomUnit", acc::BottomUnit},
    {"ZLKOffsetHandle", acc::ZLKOffsetHandle},
    {"TIRF1", acc::TIRF1},
    {"TIRF2", acc::TIRF2},
    {"TIRF3", acc::TIRF3},
    {"Brisa", acc::Brisa},
};
static_assert(sizeof kAccessoryKeys / sizeof kAccessoryKeys[0] == 46);

// The order matters on loading: when YStage_Disp is reached, the three displacement words are
// zeroed and the Z target is copied from ZStage_Pos. ZStage_Pos, ZStage_Disp and XStage_Disp must
// therefore stand before YStage_Disp, or the later reads would undo this.
const KeyOffset kStatusKeys[] = {
    {"Nosepiece_Pos", st::Nosepiece_Pos},
    {"nDicPrism", st::nDicPrism},
    {"Condenser_Pos", st::Condenser_Pos},
    {"DicPolarizer", st::DicPolarizer},
    {"Turret1_Pos", st::Turret1_Pos},
    {"Turret1_Shutter", st::Turret1_Shutter},
    {"Turret2_Pos", st::Turret2_Pos},
    {"Turret2_Shutter", st::Turret2_Shutter},
    {"FilterwheelBarrier1_Pos", st::FilterwheelBarrier1_Pos},
    {"FilterwheelBarrier2_Pos", st::FilterwheelBarrier2_Pos},
    {"LightPath_Pos", st::LightPath_Pos},
    {"BottomUnit", st::BottomUnit},
    {"Shutter1", st::Shutter1},
    {"Shutter2", st::Shutter2},
    {"ZStage_Pos", st::ZStage_Pos},
    {"ZStage_Disp", st::ZStage_Disp},
    {"XStage_Pos", st::XStage_Pos},
    {"XStage_Disp", st::XStage_Disp},
    {"YStage_Pos", st::YStage_Pos},
    {"YStage_Disp", st::YStage_Disp},
    {"Dia_LED_Pos", st::Dia_LED_Pos},
    {"Dia_LED_Switch", st::Dia_LED_Switch},
    {"Dia_Halogen_Pos", st::Dia_Halogen_Pos},
    {"Dia_Halogen_Switch", st::Dia_Halogen_Switch},
    {"Eyepiece_TubeBase_Port", st::Eyepiece_TubeBase_Port},
    {"Eyepiece_TubeBase", st::Eyepiece_TubeBase},
    {"MOSA_MainBranch1", st::MOSA_MainBranch1},
    {"MOSA_MainBranch2", st::MOSA_MainBranch2},
    {"MOSA_SubBranch", st::MOSA_SubBranch},
    {"Correction_Collar_Pos", st::Correction_Collar_Pos},
    {"OPT_Zoom", st::OPT_Zoom},
    {"Analyzer_Slot", st::Analyzer_Slot},
    {"BertrandLens", st::BertrandLens},
    {"Camera", st::Camera},
    {"Epi_LED_Unit", st::Epi_LED_Unit},
    {"Epi_LED1_Pos", st::Epi_LED1_Pos},
    {"Epi_LED1_Switch", st::Epi_LED1_Switch},
    {"Epi_LED2_Pos", st::Epi_LED2_Pos},
    {"Epi_LED2_Switch", st::Epi_LED2_Switch},
    {"Epi_LED3_Pos", st::Epi_LED3_Pos},
    {"Epi_LED3_Switch", st::Epi_LED3_Switch},
    {"Epi_LED4_Pos", st::Epi_LED4_Pos},
    {"Epi_LED4_Switch", st::Epi_LED4_Switch},
    {"Fervolux_Switch", st::Fervolux_Switch},
    {"Fervolux_Shutter", st::Fervolux_Shutter},
    {"Fervolux_Pos", st::Fervolux_Pos},
    {"Nosepiece_Rotation", st::Nosepiece_Rotation},
    {"Nosepiece_ToggleMode", st::Nosepiece_ToggleMode},
    {"Nosepiece_ToggleEnable", st::Nosepiece_ToggleEnable},
    {"ZStage_Limit", st::ZStage_Limit},
    {"ZStage_Escape", st::ZStage_Escape},
    {"ZStage_Escape_BeforePos", st::ZStage_Escape_BeforePos},
    {"ZStage_Reset", st::ZStage_Reset},
    {"ZStage_FBMode", st::ZStage_FBMode},
    {"XStage_Limit", st::XStage_Limit},
    {"YStage_Limit", st::YStage_Limit},
    {"XYStage_Escape", st::XYStage_Escape},
    {"XYStage_Reset", st::XYStage_Reset},
    {"Correction_Collar_Limit", st::Correction_Collar_Limit},
    {"Moving_Nosepiece", st::Moving_Nosepiece},
    {"Moving_Condenser", st::Moving_Condenser},
    {"Moving_Turret1", st::Moving_Turret1},
    {"Moving_Turret2", st::Moving_Turret2},
    {"Moving_FilterwheelBarrier1", st::Moving_FilterwheelBarrier1},
    {"Moving_FilterwheelBarrier2", st::Moving_FilterwheelBarrier2},
    {"Moving_LightPath", st::Moving_LightPath},
    {"Moving_ZStage", st::Moving_ZStage},
    {"Moving_XStage", st::Moving_XStage},
    {"Moving_YStage", st::Moving_YStage},
    {"Moving_Eyepiece_TubeBase", st::Moving_Eyepiece_TubeBase},
    {"Moving_Correction_Collar", st::Moving_Correction_Collar},
    {"Moving_MOSA_MainBranch1", st::Moving_MOSA_MainBranch1},
    {"Moving_MOSA_MainBranch2", st::Moving_MOSA_MainBranch2},
    {"Moving_MOSA_SubBranch", st::Moving_MOSA_SubBranch},
};
static_assert(sizeof kStatusKeys / sizeof kStatusKeys[0] == 74);

// All of these are saved, but the loader sets many of the ZLK run, status and error words back to
// 0 after reading them. A value in the file does not mean that it survives a load.
const KeyOffset kRecipeKeys[] = {
    {"CPU_Version", rz::CPU_Version},
    {"FPGA_HNK_Version", rz::FPGA_HNK_Version},
    {"FPGA_CTL1_Version", rz::FPGA_CTL1_Version},
    {"FPGA_CTL2_Version", rz::FPGA_CTL2_Version},
    {"ZLK_Offset_Limit", rz::ZLK_Offset_Limit},
    {"ZLK_Dish", rz::ZLK_Dish},
    {"ZLK_Type", rz::ZLK_Type},
    {"ZLK_Offset", rz::ZLK_Offset},
    {"ZLK_Run", rz::ZLK_Run},
    {"ZLK_JP", rz::ZLK_JP},
    {"ZLK_FB_OL", rz::ZLK_FB_OL},
    {"ZLK_FB_Z", rz::ZLK_FB_Z},
    {"ZLK_Disable", rz::ZLK_Disable},
    {"ZLK_OBJ_ERR", rz::ZLK_OBJ_ERR},
    {"ZLK_Status_Focus", rz::ZLK_Status_Focus},
    {"ZLK_Status_Switch", rz::ZLK_Status_Switch},
    {"ZLK_Status_LED", rz::ZLK_Status_LED},
    {"ZLK_Status_DM", rz::ZLK_Status_DM},
    {"ZLK_LED_Over", rz::ZLK_LED_Over},
    {"ZLK_LED_Under", rz::ZLK_LED_Under},
    {"ZLK_ERR", rz::ZLK_ERR},
    {"Moving_ZLK", rz::Moving_ZLK},
    {"Moving_ZLK_Offset", rz::Moving_ZLK_Offset},
    {"Moving_ZLK_DM", rz::Moving_ZLK_DM},
    {"ZLK_ERR_INFO", rz::ZLK_ERR_INFO},
    {"ZLK_LED_Pos", rz::ZLK_LED_Pos},
    {"Control_Box", rz::Control_Box},
    {"Extension_Box", rz::Extension_Box},
    {"Recipe_Status", rz::Recipe_Status},
    {"Recipe_NextSheetNo", rz::Recipe_NextSheetNo},
    {"Recipe_Error", rz::Recipe_Error},
    {"Recipe_LoopCount", rz::Recipe_LoopCount},
    {"Recipe_RunMode", rz::Recipe_RunMode},
    {"Recipe_RunStatus", rz::Recipe_RunStatus},
    {"ObservationRevolver_Enable", rz::ObservationRevolver_Enable},
    {"ObservationAuto_Enable", rz::ObservationAuto_Enable},
    {"ObservationTurretShutter_Enable", rz::ObservationTurretShutter_Enable},
    {"MainSwitch", rz::MainSwitch},
};
static_assert(sizeof kRecipeKeys / sizeof kRecipeKeys[0] == 38);

const KeyOffset kAddUnitKeys[] = {
    {"TIRF1X", au::TIRF1X}, {"TIRF1Y", au::TIRF1Y}, {"TIRF2X", au::TIRF2X},
    {"TIRF2Y", au::TIRF2Y}, {"TIRF3X", au::TIRF3X}, {"TIRF3Y", au::TIRF3Y},
};

// A family of text slots in the image, img::NameSlot bytes apart. The keys count from 1 while the
// slots count from 0, so key n uses off + NameSlot * (n - 1).
struct NameTable {
  const char* format;
  int off, count;
};
const NameTable kNameTables[] = {
    {"ObjectiveNames_%03d", img::ObjectiveNames, 6},
    {"ObjectiveNames2_%03d", img::ObjectiveNames2, 6},
    {"CondenserNames_%03d", img::CondenserNames, 7},
    {"FilterBlock1_Names%03d", img::FilterBlock1_Names, 6},
    {"FilterBlock2_Names%03d", img::FilterBlock2_Names, 6},
    {"Ba1Filter_Names%03d", img::Ba1Filter_Names, 7},
    {"Ba2Filter_Names%03d", img::Ba2Filter_Names, 7},
    {"LightPath_Prism%03d", img::LightPath_Prism, 4},
    {"ExternalPH_Ring%03d", img::ExternalPH_Ring, 4},
    {"Mosa_MainBranch1", img::Mosa_MainBranch1, 1},
    {"Mosa_MainBranch2", img::Mosa_MainBranch2, 1},
    {"DIC_Prism%03d", img::DIC_Prism, 6},
    {"OPT_Zoom%03d", img::OPT_Zoom, 2},
    {"DSC%03d", img::DSC, 4},
};

// Fills the number into a key format: "DSC%03d" with 2 gives "DSC002". A format without '%' is
// returned as it is, which serves the two Mosa entries with a single slot. Longer results are cut
// to 63 characters.
std::string KeyName(const char* format, int n) {
  if (!std::strchr(format, '%')) return format;
  char key[64];
  std::snprintf(key, sizeof key, format, n);
  return key;
}

// Inner quotes are not escaped. That still reads back unchanged, since IniDoc::Get removes just
// the outer pair.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Reads up to `count` comma-separated integers; parsing stops at the first
// field that is not a number, leaving the rest unchanged ("%d,%d,..." rules).
int ParseList(const std::string& text, int32_t* out, int count) {
  const char* p = text.c_str();
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p) return i;
    out[i] = static_cast<int32_t>(v);
    p = end;
    if (i + 1 < count) {
      if (*p != ',') return i + 1;
      ++p;
    }
  }
  return count;
}

std::string FormatList(const int32_t* v, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s;
}

// Splits a text like sscanf's "%[^c]c%[^c]..." does: each part must be non-empty.
std::vector<std::string> ScanParts(const std::string& text, char sep, size_t parts) {
  std::vector<std::string> out;
  size_t from = 0;
  while (out.size() < parts) {
    size_t end = text.find(sep, from);
    if (end == std::string::npos) end = text.size();
    if (end == from) break;
    out.push_back(text.substr(from, end - from));
    if (end >= text.size()) break;
    from = end + 1;
  }
  return out;
}

// The fourth comma field of an objective record, as the focus-holding value.
int ObjectiveExtraFrom(const std::string& text) {
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    pos = text.find(',', pos);
    if (pos == std::string::npos) return 0;
    ++pos;
  }
  while (pos < text.size() && text[pos] == ' ') ++pos;
  size_t end = text.find(',', pos);
  std::string field = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  while (!field.empty() && (field.back() == ' ' || static_cast<unsigned char>(field.back()) < 16)) field.pop_back();
  return static_cast<int>(std::strtol(field.c_str(), nullptr, 10));
}

// The three fields of one unit-version line: offsets and widths in the record.
struct VersionLine {
  const char* format;
  int off[3];
  int width[3];
};
const VersionLine kVersionLines[] = {
    {"%02d_CPU", {0, 16, 32}, {6, 4, 8}},
    {"%02d_FPGA_CTL", {48, 64, 80}, {4, 10, 8}},
    {"%02d_FPGA_HNK", {96, 112, 128}, {4, 10, 8}},
};

}  // namespace

// Works out the folder at the first call and hands out copies made under the lock. The text ends
// with a slash: IniPath and BinPath append file names directly, and callers that create the folder
// cut the slash off.
std::string CKa7SimData::GetSettingsFolder() {
  std::lock_guard<std::mutex> l(folderLock_);
  if (settingsFolder_.empty())
    settingsFolder_ = platform::SharedDataFolder() + "/Sim/";
  return settingsFolder_;
}

void CKa7SimData::SetAsideBadImage(const std::string& bin, int64_t size) {
  // A .bin of the wrong size is never read; it is kept aside for inspection and
  // the ini and the per-type copies stay, so no valid settings are lost.
  const std::string aside = bin + ".invalid";
  std::string bytes;
  // The original is removed only after its copy has been written. If reading or writing fails, the
  // .bin stays where it is.
  if (platform::ReadFileBytes(bin, &bytes) && platform::WriteFileAtomic(aside, bytes.data(), bytes.size()))
    platform::RemoveFile(bin);
  SimLog("refused %s: %lld bytes instead of %zu; kept as %s", bin.c_str(), static_cast<long long>(size),
         kSettingsImageSize, aside.c_str());
}

void CKa7SimData::DiscardStaleSettings() {
  const std::string bin = BinPath();
  const int64_t size = platform::RegularFileSize(bin);
  // A negative size means there is no file to judge, and the exact image size is the one accepted
  // length. Any other size, 0 included, is set aside.
  if (size < 0 || size == static_cast<int64_t>(kSettingsImageSize)) return;
  SetAsideBadImage(bin, size);
}

// Reads the version lines of units 0 to 8 over the texts already in the image, so the built-in
// texts must be filled in before this runs.
void CKa7SimData::ReadUnitVersions(IniDoc& ini) {
  for (int n = 0; n <= 8; ++n) {
    const int rec = img::UnitVersions + img::UnitVersionSize * n;
    for (const VersionLine& line : kVersionLines) {
      std::string f[3];
      for (int i = 0; i < 3; ++i) f[i] = ImgText(rec + line.off[i], 16).substr(0, static_cast<size_t>(line.width[i]));
      const std::string def = f[0] + "," + f[1] + "," + f[2];
      std::string v = ini.Get(kVersion, KeyName(line.format, n).c_str(), def);
      // An empty value, or one with an empty first field, is replaced by the image's texts as a
      // whole. ScanParts could not split it, and all three fields would be lost.
      if (v.empty() || v[0] == ',') v = def;
      const auto parts = ScanParts(v, ',', 3);
      for (int i = 0; i < 3; ++i) {
        // Fields missing at the end are cleared, not kept: "V1.90,2FF0" sets the first two texts
        // of a CPU line and empties the third. Longer fields are cut, so "V1.80-beta" becomes
        // "V1.80-" at width 6.
        const std::string part = i < static_cast<int>(parts.size()) ? parts[static_cast<size_t>(i)] : std::string();
        SetImgText(rec + line.off[i], 16, part.substr(0, static_cast<size_t>(line.width[i])));
      }
    }
  }
}

// Writes the same three cut texts that ReadUnitVersions splits again. An empty text in the middle
// still gets its comma, but on reading it ends the split there.
void CKa7SimData::WriteUnitVersions(IniDoc& ini) {
  for (int n = 0; n <= 8; ++n) {
    const int rec = img::UnitVersions + img::UnitVersionSize * n;
    for (const VersionLine& line : kVersionLines) {
      std::string v;
      for (int i = 0; i < 3; ++i)
        v += (i ? "," : "") + ImgText(rec + line.off[i], 16).substr(0, static_cast<size_t>(line.width[i]));
      ini.Set(kVersion, KeyName(line.format, n).c_str(), v);
    }
  }
}

// Reads the LAN section over the image. The fields from IP_address to the end of MAC_address hold
// one byte in each int32 word.
void CKa7SimData::ReadLan(IniDoc& ini) {
  auto cut = [this] {
    // The 24 bytes after the MAC_address offset are its six words. The first cut makes the default
    // texts show byte values. The second one trims hex fields that were too large, so "1FF" ends
    // as FF.
    for (int off = img::IP_address; off < img::MAC_address + 24; off += 4) SetImg(off, Img(off) & 0xFF);
  };
  cut();
  for (size_t k = 0; k < kLanAddresses; ++k) {
    const int off = kLanAddressOffsets[k];
    char def[64];
    std::snprintf(def, sizeof def, "%d.%d.%d.%d", Img(off), Img(off + 4), Img(off + 8), Img(off + 12));
    const std::string text = ini.Get(kLan, kLanAddressKeys[k], def);
    const platform::AddressReading address = platform::ReadAddress(text);
    // Forgets the refusal of an earlier load. Otherwise its text could be written back over an
    // address that has been accepted since.
    refusedLan_[k] = {};
    if (address.taken()) {
      for (int i = 0; i < 4; ++i) SetImg(off + 4 * i, address.bytes[static_cast<size_t>(i)]);
      continue;
    }
    // The address stays as it was; the text goes back to the file as it came
    // while nobody gives the body another.
    SimLog("%s \"%s\" is no address (%s); %s kept", kLanAddressKeys[k], text.c_str(), address.why.c_str(), def);
    refusedLan_[k].text = text;
    // Remembers the kept octets after the first cut, so the final cut cannot alter them and
    // WriteLan can later compare them word for word.
    for (int i = 0; i < 4; ++i) refusedLan_[k].octets[i] = Img(off + 4 * i);
  }
  const struct {
    const char* key;
    int off, count;
  } hex[] = {{"IPV6_address", img::IPV6_address, 8},
             {"IPV6_Prefix", img::IPV6_Prefix, 2},
             {"MAC_address", img::MAC_address, 6}};
  for (const auto& h : hex) {
    std::string def;
    for (int i = 0; i < h.count; ++i) {
      char b[8];
      std::snprintf(b, sizeof b, "%s%02X", i ? "-" : "", static_cast<unsigned>(Img(h.off + 4 * i)));
      def += b;
    }
    const auto parts = ScanParts(ini.Get(kLan, h.key, def), '-', static_cast<size_t>(h.count));
    // Only the parts that were found are stored. A text with too few dashed fields leaves the
    // remaining words at their earlier values.
    for (size_t i = 0; i < parts.size(); ++i)
      SetImg(h.off + 4 * static_cast<int>(i), static_cast<int32_t>(std::strtol(parts[i].c_str(), nullptr, 16)));
  }
  char def[80];
  // Pads the default to 13 characters, as WriteLan does. The limit of 63 characters leaves room
  // for the terminating zero in the 64-byte slot.
  std::snprintf(def, sizeof def, "%-13s", ImgText(img::Board_No, 64).c_str());
  SetImgText(img::Board_No, 64, ini.Get(kLan, "Board_No", def, 63));
  cut();
}

void CKa7SimData::WriteLan(IniDoc& ini) {
  char v[96];
  auto dotted = [&](size_t k) {
    const int off = kLanAddressOffsets[k];
    const RefusedLanAddress& refused = refusedLan_[k];
    // The refused text goes back only while all four octets still equal those kept at load time.
    // Once one of them differs, the address in the store is written and the old text is gone from
    // the file.
    bool unchanged = !refused.text.empty();
    for (int i = 0; i < 4; ++i) unchanged = unchanged && Img(off + 4 * i) == refused.octets[i];
    std::snprintf(v, sizeof v, "%d.%d.%d.%d", Img(off), Img(off + 4), Img(off + 8), Img(off + 12));
    ini.Set(kLan, kLanAddressKeys[k], unchanged ? refused.text : std::string(v));
  };
  // Writes one byte per word as two hex digits: the words 0, 26 and 255 become "00-1A-FF". The
  // buffer v is shared with the other writers here, so its content is copied into a string at
  // once.
  auto dashed = [&](const char* key, int off, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
      std::snprintf(v, sizeof v, "%s%02X", i ? "-" : "", static_cast<unsigned>(Img(off + 4 * i)));
      s += v;
    }
    ini.Set(kLan, key, s);
  };
  // In a new section the keys are appended in the order of these calls, which puts the gateway
  // after the IPv6 fields. In an existing file each key keeps its place.
  dotted(0);
  dotted(1);
  dashed("IPV6_address", img::IPV6_address, 8);
  dashed("IPV6_Prefix", img::IPV6_Prefix, 2);
  dotted(2);
  dashed("MAC_address", img::MAC_address, 6);
  std::snprintf(v, sizeof v, "%-13s", ImgText(img::Board_No, 64).c_str());
  ini.Set(kLan, "Board_No", Quoted(v));
}

void CKa7SimData::ReadControlSections(IniDoc& ini) {
  static const char* kCpuId[] = {"1FF0", "2FF0", "8FF0"};
  static const char* kCpuName[] = {"CPU_0001", "CPU_0002", "CPU_0008"};
  static const char* kCtl[][3] = {{"5611", "SIM_CTL_01", "FPGACTL1"}, {"5621", "SIM_CTL_02", "FPGACTL2"}, {"", "", ""}};
  static const char* kHnk[][3] = {{"5612", "SIM_HNK_01", "FPGAHNK1"}, {"5622", "SIM_HNK_02", "FPGAHNK2"}, {"", "", ""}};
  const int recs[] = {0, 1, 8};
  for (int i = 0; i < 3; ++i) {
    const int rec = img::UnitVersions + img::UnitVersionSize * recs[i];
    // An empty first text marks a record that has not been filled, as in a zeroed image. Units 0,
    // 1 and 8 then get built-in texts, and a filled record is left alone. These become the
    // defaults of ReadUnitVersions further down.
    if (!ImgText(rec, 16).empty()) continue;
    const char* texts[9] = {"V1.80",    kCpuId[i],  kCpuName[i], kCtl[i][0], kCtl[i][1],
                            kCtl[i][2], kHnk[i][0], kHnk[i][1],  kHnk[i][2]};
    // texts[f] goes to offset 16 * f, matching kVersionLines: f = 3 lands at 48, the first field
    // of the FPGA_CTL line.
    for (int f = 0; f < 9; ++f) SetImgText(rec + 16 * f, 16, texts[f]);
  }

  for (const auto& k : kLimitKeys) SetImg(k.off, ini.GetInt(kLimit, k.key, Img(k.off)));
  // Runs after the ini was read, so it also corrects a limit given there: 0 or 10000 becomes
  // 1000000, while 10001 stays.
  if (Img(img::ZStage_UpperLimit) <= 10000) SetImg(img::ZStage_UpperLimit, 1000000);

  for (const auto& k : kStageKeys) SetImg(k.off, ini.GetInt(kStage, k.key, Img(k.off)));
  // Not in the image, and never written: only whoever wants a slow stage sets it.
  StageTravelRate = std::max<int32_t>(0, ini.GetInt(kStage, kStageTravelRateKey, 0));
  // Each table is stored column by column: the ten rows of one column lie 4 bytes apart and the
  // columns 40 bytes apart. Row index 2, column 1 is at table + 48, and its key ends in 03. A row
  // missing from the ini keeps the image's values.
  auto readRows = [&](const char* section, const char* format, int table, int rows) {
    for (int r = 0; r < rows; ++r) {
      int32_t v[6];
      for (int c = 0; c < 6; ++c) v[c] = Img(table + 40 * c + 4 * r);
      ParseList(ini.Get(section, KeyName(format, r + 1).c_str(), FormatList(v, 6)), v, 6);
      for (int c = 0; c < 6; ++c) SetImg(table + 40 * c + 4 * r, v[c]);
    }
  };
  {
    int32_t v[6];
    for (int i = 0; i < 6; ++i) v[i] = Img(img::ZStage_EscapeSetting + 4 * i);
    ParseList(ini.Get(kStage, "ZStage_EscapeSetting", FormatList(v, 6), 127), v, 6);
    for (int i = 0; i < 6; ++i) SetImg(img::ZStage_EscapeSetting + 4 * i, v[i]);
  }
  readRows(kStage, "XStage_CUSTOMSpeed_%02d", img::XSpeedTable, 10);
  readRows(kStage, "YStage_CUSTOMSpeed_%02d", img::YSpeedTable, 10);
  readRows(kStage, "ZStage_CUSTOMSpeed_%02d", img::ZSpeedTable, 10);

  for (const auto& k : kControlKeys1) SetImg(k.off, ini.GetInt(kControl, k.key, Img(k.off)));
  // The file's values for these words must not take effect, so they are forced after the loop that
  // has just read them.
  SetImg(img::Ka7Read_Mode, 1);
  SetImg(img::Ka7Busy, 0);
  SetImg(img::Ka7BusyAux, 0);
  for (const auto& k : kControlKeys2) SetImg(k.off, ini.GetInt(kControl, k.key, Img(k.off)));
  SetImg(img::FLShutterInitPos, ini.GetInt(kControl, "FLShutterInitPos", 0));
  // Index 0 was handled above with its own default. Here a missing key means 1, whatever the .bin
  // held.
  for (size_t i = 1; i < std::size(kControlKeys3); ++i) {
    SetImg(kControlKeys3[i].off, 1);
    SetImg(kControlKeys3[i].off, ini.GetInt(kControl, kControlKeys3[i].key, 1));
  }

  for (const auto& k : kIoKeys) SetImg(k.off, ini.GetInt(kIo, k.key, Img(k.off)));
  for (const auto& l : kIoLists) {
    int32_t v[16];
    for (int i = 0; i < l.count; ++i) v[i] = Img(l.off + 4 * i);
    ParseList(ini.Get(kIo, l.key, FormatList(v, l.count)), v, l.count);
    for (int i = 0; i < l.count; ++i) SetImg(l.off + 4 * i, v[i]);
  }

  for (const auto& k : kCollarKeys) SetImg(k.off, ini.GetInt(kCollar, k.key, Img(k.off)));
  readRows(kCollar, "Collar_CUSTOMSpeed_%02d", img::CollarSpeedTable, 10);

  ReadLan(ini);
  ReadUnitVersions(ini);

  // These 16 words and the three below come with the image, so a load puts them back to fixed
  // start values. No command or injected error saved in the .bin carries over.
  for (int off = img::ControlArea; off < img::ControlArea + 64; off += 4) SetImg(off, 0);
  SetImg(img::InjectErrorCount, 0);
  SetImg(img::InjectErrorCode, 2);
  SetImg(img::NoResponse, 0);
}

// Reads the live state. It must follow ReadControlSections, because some accessories override
// image fields that were read there.
void CKa7SimData::ReadStatusSectionsFrom(IniDoc& ini) {
  for (const auto& k : kAccessoryKeys) SetLive(k.off, ini.GetInt(kAccessory, k.key, Live(k.off)));
  // With both lamps fitted, any other non-zero Dia_Halogen value is brought to 1. Dia_LED keeps
  // its value.
  if (Live(acc::Dia_LED) != 0 && Live(acc::Dia_Halogen) != 0) SetLive(acc::Dia_Halogen, 1);
  // A PWS unit forces both fields whatever the limit section said. Without one, only an escape
  // position of 0 or less is replaced.
  if (Live(acc::PWSUnit) != 0) {
    SetImg(img::NosepieceDirEnable, 1);
    SetImg(img::ZStage_EscapePos, 50000);
  } else if (Img(img::ZStage_EscapePos) <= 0) {
    SetImg(img::ZStage_EscapePos, 50000);
  }
  {
    // Clears both change masks of the seven groups under StoreLock, so that no bit marked before
    // the load is left standing and code holding that lock does not see them half cleared.
    std::lock_guard<std::recursive_mutex> l(StoreLock);
    for (int g = 0; g < 7; ++g) {
      SetLive(ChangeMaskA + 4 * g, 0);
      SetLive(ChangeMaskB + 4 * g, 0);
    }
  }
  for (const auto& k : kStatusKeys) {
    SetLive(k.off, ini.GetInt(kStatus, k.key, Live(k.off)));
    // Target and position start out equal, so the loaded state does not look like an unfinished
    // rotation. The Z target gets the same treatment below.
    if (k.off == st::Nosepiece_Pos) SetLive(st::NosepieceTarget, Live(st::Nosepiece_Pos));
    if (k.off == st::YStage_Disp) {
      SetLive(st::ZStage_Target, Live(st::ZStage_Pos));
      SetLive(st::XStage_Disp, 0);
      SetLive(st::YStage_Disp, 0);
      SetLive(st::ZStage_Disp, 0);
    }
  }
  // A saved file may hold the flags of a move that was under way. No move is running after a load,
  // so they are cleared once the whole table has been read.
  for (int i = 0; i < st::kMovingCount; ++i) SetLive(st::kMovingFirst + 4 * i, 0);

  for (const auto& k : kRecipeKeys) SetLive(k.off, ini.GetInt(kRecipe, k.key, Live(k.off)));
  // State of a running focus hold is not resumed from the file. This must come after the loop
  // above, which has just loaded most of these words.
  for (int off :
       {rz::ZLK_Run, rz::ZLK_JP, rz::ZLK_FB_OL, rz::ZLK_FB_Z, rz::ZLK_Disable, rz::ZLK_OBJ_ERR, rz::ZLK_Status_Focus,
        rz::ZLK_Status_Switch, rz::ZLK_Status_LED, rz::ZLK_LED_Over, rz::ZLK_LED_Under, rz::ZLK_ERR, rz::Moving_ZLK,
        rz::Moving_ZLK_Offset, rz::Moving_ZLK_DM, rz::ZLK_ERR_INFO, rz::Word1144, rz::Word1148})
    SetLive(off, 0);

  for (const auto& k : kAddUnitKeys) SetLive(k.off, ini.GetInt(kAddUnit, k.key, Live(k.off)));
  const int tirf[3][3] = {
      {acc::TIRF1, au::TIRF1X, au::TIRF1Y}, {acc::TIRF2, au::TIRF2X, au::TIRF2Y}, {acc::TIRF3, au::TIRF3X, au::TIRF3Y}};
  // A TIRF unit that is not fitted has both of its positions held at 0, whatever the file says.
  for (const auto& t : tirf) {
    if (Live(t[0]) == 0) {
      SetLive(t[1], 0);
      SetLive(t[2], 0);
    }
  }
  SettingsLoaded = 1;
  // This one Nosepiece value overrides the NosepieceDir read from the limit section. The next save
  // then writes the overridden direction to the ini.
  if (Live(acc::Nosepiece) == 4369) {
    SetImg(img::NosepieceDir, 2);
    SetImg(img::NosepieceLimitSwitch, 0);
  }
  // Six consecutive words from TIRF1InvertX get fixed values: the first four 0 and the last two 1.
  // They have no ini key.
  const int inverts[6] = {0, 0, 0, 0, 1, 1};
  for (int i = 0; i < 6; ++i) SetLive(au::TIRF1InvertX + 4 * i, inverts[i]);
  // The shared memory is opened only when the accessory is fitted. WriteStatusSectionsTo checks
  // the same flag and also that it is open.
  if (Live(acc::Brisa) != 0) Brisa.OpenSharedMemory();
}

void CKa7SimData::ReadStatusSections() {
  IniDoc ini(IniPath());
  ReadStatusSectionsFrom(ini);
}

// ControllerType must be set before the load, since the default light path names depend on it.
void CKa7SimData::ReadOpticalNames(IniDoc& ini) {
  const bool aBody = ControllerType == kBodyA;
  for (const NameTable& t : kNameTables) {
    for (int n = 1; n <= t.count; ++n) {
      const int slot = t.off + img::NameSlot * (n - 1);
      std::string def = ImgText(slot, img::NameSlot);
      // For the light path and the zoom the default comes from the code, not from the image, so
      // the .bin content of these slots is ignored. A key in the ini still wins. The E and A
      // bodies differ in the third name, "B100" against "AUX".
      if (t.off == img::LightPath_Prism) {
        static const char* kE[] = {"EYE", "R100", "B100", "L100"};
        static const char* kA[] = {"EYE", "R100", "AUX", "L100"};
        const char* name = (aBody ? kA : kE)[n - 1];
        def = std::string(name) + "," + name;
      } else if (t.off == img::OPT_Zoom) {
        def = n == 1 ? "1.0x,1.0x" : "1.5x,1.5x";
      }
      const std::string v = ini.Get(kOptical, KeyName(t.format, n).c_str(), def).substr(0, 127);
      SetImgText(slot, img::NameSlot, v);
      // The focus-holding number is derived again from each record of the first objective table,
      // so the text is the source and the number in the .bin is overwritten. ObjectiveNames2 has
      // no such value.
      if (t.off == img::ObjectiveNames) SetImg(img::ObjectiveExtraValue + 4 * (n - 1), ObjectiveExtraFrom(v));
    }
  }
  for (int n = 1; n <= 4; ++n) {
    const int off = img::EPI_LED_Wavelength + 4 * (n - 1);
    SetImg(off, ini.GetInt(kOptical, KeyName("EPI_LED_Wavelength%03d", n).c_str(), Img(off)));
  }
}

void CKa7SimData::WriteOpticalNames(IniDoc& ini) {
  for (const NameTable& t : kNameTables)
    for (int n = 1; n <= t.count; ++n)
      ini.Set(kOptical, KeyName(t.format, n).c_str(), Quoted(ImgText(t.off + img::NameSlot * (n - 1), img::NameSlot)));
  for (int n = 1; n <= 4; ++n)
    ini.SetInt(kOptical, KeyName("EPI_LED_Wavelength%03d", n).c_str(), Img(img::EPI_LED_Wavelength + 4 * (n - 1)));
}

// Writes entries 1 to 100 and leaves the slot at index 0 alone. A code is padded to eight
// characters, so "AB" becomes "AB      ,0" and the number stands at index 9, where the loader
// looks for it. The quotes protect the padding.
void CKa7SimData::WriteManualUnitsTo(IniDoc& ini) {
  for (int n = 1; n <= 100; ++n) {
    const int entry = img::ManualUnits + img::ManualUnitSize * n;
    // The lock covers both the terminator and the copy, so no block copy under it comes in
    // between. image_ is used directly here because the mutex is not recursive. It is taken for
    // each entry anew.
    std::lock_guard<std::mutex> l(blockLock_);
    // Byte 8 doubles as the terminating zero of a full eight-character code, which the "%-8s"
    // below needs in order to stop.
    image_.SetByte(static_cast<size_t>(entry + 8), 0);
    uint8_t code[9];
    image_.CopyOut(static_cast<size_t>(entry), code, 9);
    char v[32];
    std::snprintf(v, sizeof v, "%-8s,%d", reinterpret_cast<const char*>(code), 0);
    ini.Set(kManual, KeyName("MicEquipmen_%03d", n).c_str(), Quoted(v));
  }
}

void CKa7SimData::WriteManualUnits() {
  IniDoc ini(IniPath());
  WriteManualUnitsTo(ini);
  // A new file has no old records, so it is marked at once. An existing unmarked file stays
  // unmarked, because its objective records were not touched here and LoadSettingsFrom still has
  // to look at them.
  if (!ini.Existed()) ini.SetInt(kSystem, kFileVersionKey, kFileVersion);
  ini.Save();
}

// Changes only the document: the caller saves it. The folder is created here for a new file, since
// Save follows directly in WriteStatusSections.
void CKa7SimData::WriteStatusSectionsTo(IniDoc& ini) {
  if (Live(acc::Brisa) != 0 && Brisa.IsOpen()) Brisa.SaveFromShared();
  if (!ini.Existed()) platform::MakeDirs(GetSettingsFolder().substr(0, GetSettingsFolder().size() - 1));
  ini.SetInt(kSystem, "ControllerType", ControllerType);
  if (!ini.Existed()) ini.SetInt(kSystem, kFileVersionKey, kFileVersion);
  for (const auto& k : kAccessoryKeys) ini.SetInt(kAccessory, k.key, Live(k.off));
  for (const auto& k : kStatusKeys) ini.SetInt(kStatus, k.key, Live(k.off));
  for (const auto& k : kRecipeKeys) ini.SetInt(kRecipe, k.key, Live(k.off));
  for (const auto& k : kAddUnitKeys) ini.SetInt(kAddUnit, k.key, Live(k.off));
}

void CKa7SimData::WriteStatusSections() {
  // Before a load the live state does not hold the file's values, and writing it would replace
  // them with start values.
  if (SettingsLoaded != 1) return;
  IniDoc ini(IniPath());
  WriteStatusSectionsTo(ini);
  ini.Save();
}

void CKa7SimData::LoadSettings() { LoadSettingsFrom(IniPath(), BinPath()); }

// The order is fixed: image, control sections, status sections, manual units, names. Each step
// takes defaults from or overrides what came before. Without a .bin the image keeps its present
// content as the base for the ini.
void CKa7SimData::LoadSettingsFrom(const std::string& iniPath, const std::string& bin) {
  const int64_t size = platform::RegularFileSize(bin);
  if (size == static_cast<int64_t>(kSettingsImageSize)) {
    std::string bytes;
    // The length is checked again after reading, because the file may have changed since its size
    // was taken. LoadImage therefore gets a full image or is not called.
    if (platform::ReadFileBytes(bin, &bytes, static_cast<int64_t>(kSettingsImageSize)) &&
        bytes.size() == kSettingsImageSize)
      LoadImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  } else if (size >= 0) {
    SetAsideBadImage(bin, size);
  }
  IniDoc ini(iniPath);
  ReadControlSections(ini);
  ReadStatusSectionsFrom(ini);
  for (int n = 1; n <= 100; ++n) {
    const int entry = img::ManualUnits + img::ManualUnitSize * n;
    char def[32];
    std::snprintf(def, sizeof def, "%-8s,%d", ImgText(entry, 9).c_str(), 0);
    const std::string v = ini.Get(kManual, KeyName("MicEquipmen_%03d", n).c_str(), def);
    // The fields sit at fixed columns and the comma is not searched for: characters 0 to 7 are the
    // code and the number starts at index 9. "AB      ,1" gives the padded code and 1, while
    // "AB,1" is taken as a code, filled with zeros, and gets 0.
    std::string code = v.substr(0, 8);
    code.resize(8, '\0');
    // Taken only after ImgText has returned: text access goes through the same lock, which must
    // not be taken twice by one thread. The code and its byte 8 then change together.
    std::lock_guard<std::mutex> l(blockLock_);
    image_.CopyIn(static_cast<size_t>(entry), reinterpret_cast<const uint8_t*>(code.data()), 8);
    image_.SetByte(static_cast<size_t>(entry + 8),
                   static_cast<uint8_t>(v.size() > 9 ? std::strtol(v.c_str() + 9, nullptr, 10) : 0));
  }
  ReadOpticalNames(ini);
  // Only a file of the earlier build is brought up, and only once: records a
  // host of this build wrote are the host's, whatever they hold.
  if (ini.Existed() && ini.Get(kSystem, kFileVersionKey, "").empty()) {
    const int brought = BringEarlierSampleObjectivesUp(*this);
    if (brought > 0) WriteOpticalNames(ini);
    ini.SetInt(kSystem, kFileVersionKey, kFileVersion);
    if (ini.Save())
      SimLog("%s was written by the earlier build: %d sample objective record(s) brought up, the file marked as "
             "this build's (%s=%d)",
             iniPath.c_str(), brought, kFileVersionKey, kFileVersion);
  }
  SettingsLoaded = 1;
}

// Writes the .bin, then the ini, then the copies for the body type. A failure to write the .bin is
// logged and the ini is still written.
void CKa7SimData::SaveSettings() {
  // The folder is made first, so that the first save already writes every file.
  const std::string folder = GetSettingsFolder();
  if (!folder.empty()) platform::MakeDirs(folder.substr(0, folder.size() - 1));
  // A snapshot of the image is written, so no file work happens while the store is being copied.
  std::vector<uint8_t> image(kSettingsImageSize);
  CopyImage(image.data());
  const std::string bin = BinPath();
  // Written at every connection: unchanged files are left as they are.
  if (!platform::WriteFileAtomicIfChanged(bin, image.data(), image.size()))
    SimLog("cannot write %s", bin.c_str());

  IniDoc ini(IniPath());
  // The first save leaves the version section out. The texts are still in the .bin, and
  // ReadUnitVersions uses them as defaults.
  if (ini.Existed()) WriteUnitVersions(ini);
  WriteLan(ini);
  for (const auto& k : kLimitKeys) ini.SetInt(kLimit, k.key, Img(k.off));
  for (const auto& k : kStageKeys) ini.SetInt(kStage, k.key, Img(k.off));
  // The counterpart of readRows, with the same column layout and the same keys 01 to 10. A change
  // of the table shape has to be made in both.
  auto writeRows = [&](const char* section, const char* format, int table) {
    for (int r = 0; r < 10; ++r) {
      int32_t v[6];
      for (int c = 0; c < 6; ++c) v[c] = Img(table + 40 * c + 4 * r);
      ini.Set(section, KeyName(format, r + 1).c_str(), FormatList(v, 6));
    }
  };
  {
    int32_t v[6];
    for (int i = 0; i < 6; ++i) v[i] = Img(img::ZStage_EscapeSetting + 4 * i);
    ini.Set(kStage, "ZStage_EscapeSetting", FormatList(v, 6));
  }
  writeRows(kStage, "XStage_CUSTOMSpeed_%02d", img::XSpeedTable);
  writeRows(kStage, "YStage_CUSTOMSpeed_%02d", img::YSpeedTable);
  writeRows(kStage, "ZStage_CUSTOMSpeed_%02d", img::ZSpeedTable);
  for (const auto& k : kControlKeys1) ini.SetInt(kControl, k.key, Img(k.off));
  for (const auto& k : kControlKeys2) ini.SetInt(kControl, k.key, Img(k.off));
  for (const auto& k : kControlKeys3) ini.SetInt(kControl, k.key, Img(k.off));
  for (const auto& k : kIoKeys) ini.SetInt(kIo, k.key, Img(k.off));
  for (const auto& l : kIoLists) {
    int32_t v[16];
    for (int i = 0; i < l.count; ++i) v[i] = Img(l.off + 4 * i);
    ini.Set(kIo, l.key, FormatList(v, l.count));
  }
  for (const auto& k : kCollarKeys) ini.SetInt(kCollar, k.key, Img(k.off));
  writeRows(kCollar, "Collar_CUSTOMSpeed_%02d", img::CollarSpeedTable);
  // Without an earlier load, the accessory, status, recipe and add-unit sections already in the
  // file stay as they are.
  if (SettingsLoaded == 1) WriteStatusSectionsTo(ini);
  // Every record of the file is written below from the store: this build's.
  ini.SetInt(kSystem, kFileVersionKey, kFileVersion);
  WriteManualUnitsTo(ini);
  WriteOpticalNames(ini);
  ini.Reformat();
  // The copies are made from the files on disk. Stopping here keeps an ini that could not be
  // updated from replacing the copy of the body type.
  if (!ini.Save()) return;

  // Gives names such as "Ka7Simulator.ini.Ka7E", a pair that LoadSettingsFrom can read back. Other
  // controller types, kBodyU among them, get no copies.
  const char* suffix = ControllerType == kBodyE ? ".Ka7E" : ControllerType == kBodyA ? ".Ka7A" : nullptr;
  if (suffix) {
    platform::CopyFileAtomicIfChanged(IniPath(), IniPath() + suffix);
    platform::CopyFileAtomicIfChanged(bin, bin + suffix);
  }
}

// Clears the image along with the files but leaves the live state and SettingsLoaded alone. A
// later save therefore creates new files from a zeroed image and the present live state. The
// per-type copies also stay.
void CKa7SimData::DeleteSettingsFiles() {
  platform::RemoveFile(BinPath());
  ZeroImage();
  platform::RemoveFile(IniPath());
}

}  // namespace ka7::sim
