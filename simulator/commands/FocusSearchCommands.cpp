// Focus-offset search and simulated readings (D340, D342, D350, D9A0, D9CB,
// D9D0, DA03). The body has no sensor: the search answers recorded readings from
// the sample file, or random ones when none is loaded.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "FamilyCommands.h"
#include "SampleBody.h"
#include "SimCommands.h"
#include "SimUtil.h"

namespace ka7::sim {
namespace {

// The sample readings, shared by every client of the library.
struct SearchState {
  std::mutex lock;  // keeps a reading from seeing the lists half filled
  int32_t upperZ = 0, lowerZ = 0;
  std::vector<int32_t> readings, zs;
  size_t index = 0;
};

SearchState& Search() {
  static SearchState state;
  return state;
}

}  // namespace

int SimRandom() {
  // The generator of the body's firmware: never seeded, one sequence per thread.
  thread_local uint32_t state = 1;
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

namespace {

constexpr int kSampleFileWaitMs = 10000;

// A decimal field: leading blanks and a sign allowed, anything else reads as 0.
int32_t Field(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

int LoadSamples(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  SearchState& st = Search();
  std::lock_guard<std::mutex> l(st.lock);
  st.readings.clear();
  st.zs.clear();
  // A first run's file may still be on its way to the disk.
  WaitSampleSweepFile(kSampleFileWaitMs);
  const std::string path = SampleFilePath();
  std::ifstream file;
  if (!path.empty()) file.open(path);
  std::string line;
  if (file && std::getline(file, line)) {  // the heading
    while (std::getline(file, line)) {
      const size_t comma = line.find(',');
      if (comma == std::string::npos) continue;  // no reading on this line
      const size_t end = line.find(',', comma + 1);
      const int32_t z = Field(line.substr(0, comma));
      const int32_t r = Field(line.substr(comma + 1, end == std::string::npos ? std::string::npos : end - comma - 1));
      if (z < st.lowerZ) continue;
      if (z > st.upperZ) break;
      st.readings.push_back(r);
      st.zs.push_back(z);
    }
  }
  st.index = 0;
  const auto count = static_cast<int32_t>(st.readings.size());
  return AcceptReply(w, packet, captured, &count, 1);
}

int32_t R() { return SimRandom() % 1000 + 1000; }

int Reading(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  SearchState& st = Search();
  int32_t v[9];
  {
    std::lock_guard<std::mutex> l(st.lock);
    // Past the last loaded sample the answer is as without samples.
    if (st.index < st.readings.size()) {
      v[0] = R();
      v[1] = st.readings[st.index];
      for (int i = 2; i <= 6; ++i) v[i] = R();
      v[7] = st.zs[st.index++];
      v[8] = R();
    } else {
      v[0] = R();
      v[1] = SimRandom() % 200 + 1100;
      for (int i = 2; i <= 8; ++i) v[i] = R();
    }
  }
  return AcceptReply(w, packet, captured, v, 9);
}

}  // namespace

int SimCmd_FocusSearch(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int code = packet[2] << 8 | packet[3];
  if ((code == 0xD340 || code == 0xD342 || code == 0xD350) && s.ControllerType != kBodyE)
    return Refuse(w, packet, captured, kSimErrNotInTable);
  switch (code) {
    case 0xD340: {
      SearchState& st = Search();
      std::lock_guard<std::mutex> l(st.lock);
      (Param(packet, 1) == 0 ? st.upperZ : st.lowerZ) = s.Live(lv::st::ZStage_Target);
      return AcceptReply(w, packet, captured);
    }
    case 0xD350:
      return LoadSamples(w, packet, captured);
    case 0xD342:
      return Reading(w, packet, captured);
    case 0xD9A0: {
      const int32_t v[4] = {s.Live(lv::st::ZStage_Target), s.Live(lv::st::Moving_ZStage), s.Live(lv::st::ZStage_Limit),
                            s.Live(lv::acc::ZStage)};
      return AcceptReply(w, packet, captured, v, 4);
    }
    case 0xD9CB: {
      const int32_t v = s.Live(lv::rz::ZLK_LED_Pos);
      return AcceptReply(w, packet, captured, &v, 1);
    }
    case 0xD9D0: {
      const int32_t v[2] = {s.Live(lv::st::XStage_Pos), s.Live(lv::st::YStage_Pos)};
      return AcceptReply(w, packet, captured, v, 2);
    }
    case 0xDA03: {
      const int32_t focus = w.Owner().CalcFocusTarget(nullptr);
      const int32_t noise = SimRandom() % 30;
      int32_t v[8];
      v[0] = SimRandom();
      v[1] = SimRandom();
      v[2] = focus - s.Live(lv::st::ZStage_Pos) + noise - 15;
      for (int i = 3; i < 8; ++i) v[i] = SimRandom();
      return AcceptReply(w, packet, captured, v, 8);
    }
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
}

}  // namespace ka7::sim
