/*
 * Turns mode-preset and observation command ids into text commands for the body, and its replies
 * into the host's buffers. The id tests pick the family, the size functions tell how many values
 * an id takes and returns, and the two Run functions check the arguments before anything goes to
 * the body. Nothing is kept between calls. Results of the body's calls go back to the caller
 * unchanged, while refusals made here are logged first.
 */
#include "ModePresetCommands.h"

#include "Logger.h"
#include "MicDeviceBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ka7::driver {
namespace {

constexpr const char* kMode = "CMicDedicatedCmd::MIC_DedicatedCommand_Mode";
constexpr const char* kObservation = "CMicDedicatedCmd::MIC_DedicatedCommand_Observation";

// Only the first id of each run is written out, so the order carries the numbers: kGetAddress is
// 256 and kGetElementPos is 303. Inserting or moving a name shifts the ids after it, and the range
// tests below rely on both runs having no gaps.
enum : int {
  kRun = 249, kClearEnable, kSetEnable, kGetEnable, kSetName, kGetName, kSetAddress, kGetAddress,
  kSetNosepiece = 294, kGetNosepiece, kSetShutter, kGetShutter, kSetAuto, kGetAuto, kSetElementEnable,
  kGetElementEnable, kSetElementPos, kGetElementPos,
};

// The two pair limits exclude the leading preset number. kNameUnits limits the whole name text,
// including the number and the comma.
constexpr int kEnablePairs = 22, kAddressPairs = 9, kNameUnits = 31;
constexpr int32_t kClearList1[20] = {128, 136, 140, 141, 144, 145, 148, 149, 152, 160,
                                     168, 172, 176, 177, 180, 181, 182, 183, 185, 192};
constexpr int32_t kClearList2[20] = {193, 136, 188, 141, 201, 145, 131, 149, 142, 160,
                                     146, 172, 196, 177, 242, 181, 241, 183, 245, 192};

// Also used for buffers that are present but too short, so the logged "is null" can mean either.
// Returns the code so that callers can log and leave in one statement.
int Missing(const char* handler, const char* which) {
  log::Logger().Printf(-1, "%s: %s is null, Ret = %d", handler, which, LX_ERR_POINTER);
  return LX_ERR_POINTER;
}

int PresetRange(int32_t preset) {
  log::Logger().Printf(-1, "%s: Range error.[%d: %d~%d]", kMode, preset, 1, 8);
  return LX_ERR_INVALIDARG;
}

bool PresetOk(int32_t preset) { return preset >= 1 && preset <= 8; }

// The pairs of a list record after its preset number, up to the first item 0 or the limit.
std::vector<std::pair<int32_t, int32_t>> Pairs(const FamilyInput& in, int limit) {
  // The bound tests the item only, so a last item without its value still counts and gets value 0.
  // With count 4 and {3, 128, 1, 136} the result is {128, 1} and {136, 0}.
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int k = 0; k < limit && 2 + 2 * k <= in.count; ++k) {
    const int32_t item = in.ints[1 + 2 * k];
    if (item == 0) break;
    out.push_back({item, 2 + 2 * k < in.count ? in.ints[2 + 2 * k] : 0});
  }
  return out;
}

// Callers check the preset first, so exactly one digit is appended: "410" with preset 3 becomes
// "4103".
std::string Code(const char* head, int32_t preset) { return head + std::to_string(preset); }

// A name goes into a comma-separated command: commas and control characters would change it.
bool NameIsSafe(const std::u16string& name) {
  for (char16_t c : name)
    if (c == u',' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// "%d" at the start of the text (after blanks); false without digits.
bool LeadingNumber(const std::u16string& text, size_t* at, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool minus = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) minus = text[i++] == u'-';
  int64_t v = 0;
  const size_t digits = i;
  // Holding the value at 2^31 after each digit keeps a long run of digits from overflowing the
  // 64-bit sum. The limit still lets -2147483648 through, and a positive value is lowered to
  // INT32_MAX afterwards.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) v = std::min<int64_t>(v * 10 + (text[i] - u'0'), 1LL << 31);
  // Without digits neither output is written, so the caller has to supply its own fallback.
  if (i == digits) return false;
  *value = static_cast<int32_t>(minus ? -v : std::min<int64_t>(v, INT32_MAX));
  *at = i;
  return true;
}

}  // namespace

bool IsModePresetCommand(int id) { return id >= kRun && id <= kGetAddress; }
bool IsObservationCommand(int id) { return id >= kSetNosepiece && id <= kGetElementPos; }

// Upper limits in 32-bit values, preset included: 45 for the enable lists and 19 for the address
// lists. A shorter list is accepted as long as the preset is there.
int ModePresetMaxInput(int id) {
  switch (id) {
    case kRun: case kClearEnable: return 1;
    case kSetEnable: case kGetEnable: return 1 + 2 * kEnablePairs;
    case kSetAddress: case kGetAddress: return 1 + 2 * kAddressPairs;
    default: return 0;  // the name commands take text
  }
}

int ModePresetMaxOutput(int id) {
  if (id == kGetEnable) return 1 + 2 * kEnablePairs;
  if (id == kGetAddress) return 1 + 2 * kAddressPairs;
  return 0;
}

// Unlike the preset limits, these are the minimum counts that RunObservationCommand insists on.
// Reading an element takes one selector and returns eight values.
int ObservationInputCount(int id) {
  switch (id) {
    case kSetNosepiece: case kSetShutter: case kSetAuto: case kGetElementEnable: case kGetElementPos: return 1;
    case kSetElementEnable: case kSetElementPos: return 8;
    default: return 0;
  }
}

int ObservationOutputCount(int id) {
  switch (id) {
    case kGetNosepiece: case kGetShutter: case kGetAuto: return 1;
    case kGetElementEnable: case kGetElementPos: return 8;
    default: return 0;
  }
}

int RunModePresetCommand(ICommandTextLayer& body, int id, const FamilyInput& in, void* output, int outputCount,
                         int outputTextUnits) {
  // The name commands come first because their preset number sits in the text, not in the integer
  // array that the checks further down require.
  if (id == kSetName || id == kGetName) {
    if (!in.hasText) return Missing(kMode, "InParam");
    if (id == kGetName && (!output || outputTextUnits <= 0)) return Missing(kMode, "OutParam");
    // The cut applies before parsing, so "3," uses two of the 31 units and leaves 29 for the name.
    const std::u16string text = in.text.substr(0, kNameUnits);
    size_t at = 0;
    int32_t preset = 0;
    // Text without a number becomes preset 0, which the range check then refuses.
    if (!LeadingNumber(text, &at, &preset)) preset = 0;
    if (!PresetOk(preset)) return PresetRange(preset);
    if (id == kGetName) {
      std::u16string answer;
      const int r = body.GetText(Code("4A0", preset).c_str(), &answer);
      if (r != 0) return r;
      // The reply with its terminating NUL, as far as the host's buffer reaches.
      auto* out = static_cast<char16_t*>(output);
      // One unit is kept for the NUL. The earlier check that outputTextUnits is above 0 keeps this
      // subtraction from wrapping; a buffer of 8 units gets at most 7 characters.
      const size_t n = std::min<size_t>(answer.size(), static_cast<size_t>(outputTextUnits) - 1);
      std::memcpy(out, answer.data(), n * sizeof(char16_t));
      out[n] = 0;
      return 0;
    }
    // "%d,%s": a comma after the number, the name up to the first blank.
    if (at >= text.size() || text[at] != u',') {
      log::Logger().Printf(-1, "%s: no name after the preset number. [Err.%d]", kMode, LX_ERR_INVALIDARG);
      return LX_ERR_INVALIDARG;
    }
    std::u16string name = text.substr(at + 1);
    // Cutting comes before the character check, so a tab ends the name instead of getting it
    // refused: "3,Cell A" is sent as "4203,Cell".
    if (const size_t blank = name.find_first_of(u" \t"); blank != std::u16string::npos) name.resize(blank);
    if (!NameIsSafe(name)) {
      log::Logger().Printf(-1, "%s: the name holds a comma or a control character. [Err.%d]", kMode, LX_ERR_INVALIDARG);
      return LX_ERR_INVALIDARG;
    }
    return body.SendText((Code("420", preset) + "," + log::Narrow(name.c_str())).c_str());
  }
  if (!in.ints || in.count < 1) return Missing(kMode, "InParam");
  const int32_t preset = in.ints[0];
  if ((id == kGetEnable || id == kGetAddress) && !output) return Missing(kMode, "OutParam");
  if (!PresetOk(preset)) return PresetRange(preset);
  auto* out = static_cast<int32_t*>(output);
  switch (id) {
    case kRun: return body.SendText(Code("400", preset).c_str());
    case kClearEnable: {
      // The items go out as two commands of 20 pairs, each item with value 0. If the first fails
      // the second is not sent; if the second fails, the first has already been sent. The inner
      // loop's 20 must match the size of both arrays, since the pointers no longer carry it.
      for (const int32_t* list : {kClearList1, kClearList2}) {
        std::string text = Code("410", preset);
        for (int k = 0; k < 20; ++k) text += "," + std::to_string(list[k]) + ",0";
        if (const int r = body.SendText(text.c_str()); r != 0) return r;
      }
      return 0;
    }
    case kSetEnable:
    case kSetAddress: {
      // For kSetEnable, {3, 128, 1} becomes "4103,128,1". A list that starts with item 0 sends the
      // code alone.
      std::string text = Code(id == kSetEnable ? "410" : "421", preset);
      for (const auto& [item, value] : Pairs(in, id == kSetEnable ? kEnablePairs : kAddressPairs))
        text += "," + std::to_string(item) + "," + std::to_string(value);
      return body.SendText(text.c_str());
    }
    case kGetEnable:
    case kGetAddress: {
      const auto pairs = Pairs(in, id == kGetEnable ? kEnablePairs : kAddressPairs);
      std::string text = Code(id == kGetEnable ? "490" : "4A1", preset);
      // The host's values are ignored in a query; each item goes out with 0 as a placeholder.
      for (const auto& pair : pairs) text += "," + std::to_string(pair.first) + ",0";
      const int values = 2 * static_cast<int>(pairs.size());
      // The reply holds an item and a value per pair, after one slot for the preset. Two items
      // therefore need room for 5 values. This check must come before the first write to out.
      if (values + 1 > outputCount) return Missing(kMode, "OutParam");
      // The body's values start at out[1] for both queries, but only kGetEnable fills slot 0.
      if (id == kGetEnable) out[0] = preset;
      if (values == 0) return LX_ERR_INVALIDARG;  // a query without items reads nothing
      return body.GetValues(text.c_str(), values, out + 1);
    }
    default:
      return MIC_RESULT_NOT_FOUND;
  }
}

int RunObservationCommand(ICommandTextLayer& body, int id, const FamilyInput& in, int32_t* output, int outputCount) {
  // These two checks let the lambdas below use in.ints and output without testing them again. An
  // unknown id has both counts 0, so it passes here and ends in MIC_RESULT_NOT_FOUND.
  if (ObservationInputCount(id) > 0 && (!in.ints || in.count < ObservationInputCount(id)))
    return Missing(kObservation, "InParam");
  if (ObservationOutputCount(id) > 0 && (!output || outputCount < ObservationOutputCount(id)))
    return Missing(kObservation, "OutParam");
  auto setOne = [&](const char* code) { return body.SetValues(code, 1, in.ints); };
  auto getOne = [&](const char* code) { return body.GetValues(code, 1, output); };
  // The selector travels inside the command text: head "6900" with selector 2 becomes "6900,2",
  // and eight values are read back.
  auto getEight = [&](const char* head) {
    const std::string text = std::string(head) + "," + std::to_string(in.ints[0]);
    return body.GetValues(text.c_str(), 8, output);
  };
  switch (id) {
    case kSetNosepiece: return setOne("6000");
    case kGetNosepiece: return getOne("6800");
    case kSetShutter: return setOne("6004");
    case kGetShutter: return getOne("6804");
    case kSetAuto: return setOne("600C");
    case kGetAuto: return getOne("680C");
    case kSetElementEnable: return body.SetValues("6100", 8, in.ints);
    case kGetElementEnable: return getEight("6900");
    case kSetElementPos: return body.SetValues("6200", 8, in.ints);
    case kGetElementPos: return getEight("6A00");
    default: return MIC_RESULT_NOT_FOUND;
  }
}

}  // namespace ka7::driver
