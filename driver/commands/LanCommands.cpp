/*
 * Serves the network-port commands of the body, most of them from a table of code, value count and
 * direction. The count functions read the same table, so a caller can check the host's buffers
 * before running a command. The board number is text instead of integers and has its own two
 * branches, which run before the table is searched.
 */
#include "LanCommands.h"

#include "Logger.h"
#include "MicDeviceBase.h"

#include <algorithm>
#include <cstring>

namespace ka7::driver {
namespace {

constexpr const char* kLanHandler = "CMicDedicatedCmd::MIC_DedicatedCommand_LAN";
// Neither id is in kLanRows, so both integer counts are 0 for them.
constexpr int kGetBoardNo = 135, kSetBoardNo = 143;

struct Row {
  int id;
  const char* code;
  int count;
  bool set;
};
constexpr Row kLanRows[] = {
    {129, "5800", 4, false}, {130, "5810", 8, false}, {131, "5814", 1, false}, {132, "5804", 4, false},
    {133, "5808", 4, false}, {134, "5820", 6, false}, {136, "5828", 6, false}, {137, "5000", 4, true},
    {138, "5010", 8, true},  {139, "5014", 1, true},  {140, "5004", 4, true},  {141, "5008", 4, true},
    {142, "5020", 6, true},
};

const Row* Find(int id) {
  for (const Row& r : kLanRows)
    if (r.id == id) return &r;
  return nullptr;
}

int Missing(const char* which) {
  log::Logger().Printf(-1, "%s: %s is null, Ret = %d", kLanHandler, which, LX_ERR_POINTER);
  return LX_ERR_POINTER;
}

}  // namespace

bool IsLanCommand(int id) { return id >= 129 && id <= 143; }

int LanInputCount(int id) {
  const Row* r = Find(id);
  return r && r->set ? r->count : 0;
}

int LanOutputCount(int id) {
  const Row* r = Find(id);
  return r && !r->set ? r->count : 0;
}

int RunLanCommand(ICommandTextLayer& body, int id, const int32_t* ints, int inputCount, const std::u16string* boardNo,
                  void* output) {
  if (id == kSetBoardNo) {
    if (!boardNo) return Missing("InParam");
    // Without a terminator find returns npos, and the minimum then cuts the text at 16 units.
    const std::u16string text = boardNo->substr(0, std::min(boardNo->find(u'\0'), size_t{kLanBoardNoUnits}));
    // The number goes into a comma-separated command: a comma or a control character would change it.
    for (char16_t c : text)
      if (c == u',' || c < 0x20 || c == 0x7F) {
        log::Logger().Printf(-1, "%s: the board number holds a comma or a control character. [Err.%d]", kLanHandler,
                             LX_ERR_INVALIDARG);
        return LX_ERR_INVALIDARG;
      }
    // An empty board number is sent too, as "5024," with nothing behind the comma.
    return body.SendText(("5024," + log::Narrow(text.c_str())).c_str());
  }
  if (id == kGetBoardNo) {
    if (!output) return Missing("OutParam");
    std::u16string answer;
    const int r = body.GetText("5824", &answer);
    // Sixteen characters at most; the rest of the 32 bytes is zero.
    char16_t field[kLanBoardNoUnits] = {};
    // The host's field is fixed at 32 bytes, and an answer of 16 or more characters leaves no
    // terminator in it. When the query fails, the field is still written with whatever answer
    // there is, or zeros.
    for (size_t i = 0; i < answer.size() && i < kLanBoardNoUnits; ++i) field[i] = answer[i];
    std::memcpy(output, field, sizeof field);
    return r;
  }
  const Row* row = Find(id);
  if (!row) return MIC_RESULT_NOT_FOUND;
  if (row->set) {
    // A short record counts as missing, so SetValues is not given a pointer to fewer values than
    // the command sends.
    if (!ints || inputCount < row->count) return Missing("InParam");
    return body.SetValues(row->code, row->count, ints);
  }
  if (!output) return Missing("OutParam");
  return body.GetValues(row->code, row->count, static_cast<int32_t*>(output));
}

}  // namespace ka7::driver
