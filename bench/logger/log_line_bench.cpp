// What one log line costs the thread that writes it, with the log on at its
// default level: the lines a round trip through the driver library writes (a
// scope's start and end, a scope's detail line, a packet line with its hex
// text) and a line below the level. The writer thread takes the lines as it
// does in the library; the figures are per line on the writing thread.
// Instruction counts of each kind, N passes of each:
//   valgrind --tool=callgrind log_line_bench --passes N
#include "DevicePacket.h"
#include "Logger.h"
#include "ToolUsage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using ka7::log::CLogger;
using ka7::log::Logger;
using ka7::log::TraceScope;

// The process's logger in a folder of its own, at the default level; removed at the end.
struct LogFolder {
  std::string path;
  LogFolder() {
    char tmpl[] = "/tmp/k7loglineXXXXXX";
    if (::mkdtemp(tmpl)) path = tmpl;
    Logger().SetFolder(path);
    Logger().SetPrefix("LineBench");
    Logger().SetTag("Zor2");
    Logger().Start();
  }
  ~LogFolder() {
    Logger().Stop();
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

LogFolder& Folder() {
  static LogFolder folder;
  return folder;
}

// One pass of each kind of line, each its own function (so that callgrind
// counts each): the instructions of a pass divided by its lines.
__attribute__((noinline)) void ScopeStartAndEnd() { TraceScope scope("CMicDevice::MIC_DedicatedCommand"); }

__attribute__((noinline)) void ScopeWithDetailAndPrint() {
  TraceScope scope("CMicDedicatedCmd::MIC_DedicatedCommand", ": Cmd='%s'", "SEND_BINARY_DATA_TO_MIC");
  scope.Print(": CmdIndex=%d", 259);
}

__attribute__((noinline)) void PacketLine(uint8_t* packet) {
  ++packet[61];
  char text[ka7::link::kPacketLogTextBytes];
  Logger().Printf(1, " %s ->: %s : <%d>", "  _BinaryToMic", ka7::link::PacketLogTextInto(text, packet), 0);
}

__attribute__((noinline)) void ServerPacketLine(uint8_t* packet) {
  ++packet[61];
  char text[ka7::link::kPacketLogTextBytes];
  Logger().Printf(1, " Send[%d] ->: %s", -1, ka7::link::PacketLogHexInto(text, packet, 8));
}

__attribute__((noinline)) void ServerCacheLine(unsigned sequence) {
  Logger().Printf(5, "     Get[%d]: From cache memory.[Seq:%X, Que:%d].", -1, sequence, 0);
}

__attribute__((noinline)) void LineBelowTheLevel() { Logger().Printf(11, "dropped %d", 1); }

void BM_ScopeStartAndEnd(benchmark::State& state) {
  Folder();
  for (auto _ : state) ScopeStartAndEnd();
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_ScopeStartAndEnd);

void BM_ScopeWithDetailAndPrint(benchmark::State& state) {
  Folder();
  for (auto _ : state) ScopeWithDetailAndPrint();
  state.SetItemsProcessed(3 * state.iterations());
}
BENCHMARK(BM_ScopeWithDetailAndPrint);

void BM_PacketLine(benchmark::State& state) {
  Folder();
  uint8_t packet[64] = {1, 0, 0x0A, 0x24};
  for (auto _ : state) PacketLine(packet);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PacketLine);

void BM_ServerPacketLine(benchmark::State& state) {
  Folder();
  uint8_t packet[64] = {1, 0, 0x0A, 0x24};
  for (auto _ : state) ServerPacketLine(packet);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServerPacketLine);

void BM_ServerCacheLine(benchmark::State& state) {
  Folder();
  unsigned sequence = 0;
  for (auto _ : state) ServerCacheLine(++sequence);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServerCacheLine);

void BM_LineBelowTheLevel(benchmark::State& state) {
  Folder();
  for (auto _ : state) LineBelowTheLevel();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineBelowTheLevel);

// A fixed number of passes of each, for instruction counts.
void Passes(int count) {
  Folder();
  uint8_t packet[64] = {1, 0, 0x0A, 0x24};
  for (int i = 0; i < count; ++i) {
    ScopeStartAndEnd();
    ScopeWithDetailAndPrint();
    PacketLine(packet);
    ServerPacketLine(packet);
    ServerCacheLine(static_cast<unsigned>(i));
    LineBelowTheLevel();
  }
}

}  // namespace

constexpr char kUsage[] =
    "Usage: log_line_bench [Google Benchmark options]\n"
    "       log_line_bench --passes N\n"
    "What each kind of log line a round trip writes costs the thread that writes it, logs at the\n"
    "default level. --passes N writes N lines of each kind and ends, for instruction counts:\n"
    "  valgrind --tool=callgrind log_line_bench --passes N\n"
    "The other options are Google Benchmark's:\n\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) {
    Ka7Usage(kUsage, stdout, 0);
    benchmark::PrintDefaultHelp();
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--passes") {
    Passes(std::atoi(argv[2]));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
