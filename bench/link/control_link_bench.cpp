// Frames encoded and status pages and answers parsed per second, and what the
// log costs the link: a packet dump as each command and answer writes it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstring>
#include <vector>

#include "AppConfig.h"
#include "LogWriter.h"
#include "MicProtocol.h"
#include "ToolUsage.h"

namespace {

// The log writer drops everything above level 0, as a quiet program would.
void QuietLog() {
  static AppConfig config;
  config.logLevel = 0;
  g_LogWriter.setConfig(&config);
}

void BM_EncodeCommandText(benchmark::State& state) {
  QuietLog();
  MicProtocol p;
  uint8_t slot[qmc::kWireSize];
  const QString text = QStringLiteral("21FF,80,3,88,2,8C,4");
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.MakeTextCommandFrame(text, slot));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeCommandText);

void BM_DataStateQueries(benchmark::State& state) {
  QuietLog();
  MicProtocol p;
  std::vector<uint8_t> queue(1024 * qmc::kWireSize);
  int64_t frames = 0;
  for (auto _ : state) {
    const int n = p.MakeDataStateQueries({queue.data(), 1024});
    frames += n;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_DataStateQueries);

// A page 2 whose position bytes change each time, so every parse decodes.
void BM_ParseStatePage(benchmark::State& state) {
  QuietLog();
  MicProtocol p;
  uint8_t page[64] = {};
  page[0] = 'E';
  page[1] = 0x20;
  uint32_t z = 0;
  for (auto _ : state) {
    qmc::PutBE32(page + 10, ++z);
    page[3] = uint8_t(z & 7);
    benchmark::DoNotOptimize(p.ParseState(page));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseStatePage);

void BM_ParseDeviceConfiguration(benchmark::State& state) {
  QuietLog();
  MicProtocol p;
  uint8_t page[64] = {};
  page[0] = 'E';
  page[1] = 0x10;
  uint8_t n = 0;
  for (auto _ : state) {
    page[4] = uint8_t(1 + (++n & 1));
    page[16] = 1;
    benchmark::DoNotOptimize(p.ParseDeviceConfiguration(page));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDeviceConfiguration);

void BM_ParseAnswer(benchmark::State& state) {
  QuietLog();
  MicProtocol p;
  uint8_t frame[qmc::kWireSize] = {1, 0xA0, 0x0A, 0x10};
  for (auto _ : state) {
    qmc::PutBE32(frame + 6, uint32_t(state.iterations()));
    p.LoadAnswerFrame(frame);
    p.ParseResponse();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAnswer);

// A 62-byte packet dumped at level 1 into a file of a private folder, as the
// link logs every command and answer (direct mode, the default: each line is
// in the file when the call returns).
void BM_LogPacketDump(benchmark::State& state) {
  static AppConfig config;
  config.logLevel = 1;
  config.logDirect = true;
  config.logRemakeSizeMega = 1;
  config.logCommandRuler = 60;
  QTemporaryDir dir;
  LogWriter log;
  log.setConfig(&config);
  log.setFolder(dir.path());
  log.init();
  uint8_t frame[qmc::kWireSize] = {1, 0, 0x19, 0x38};
  for (auto _ : state) log.writeHex("Command", frame, qmc::kWireSize, 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogPacketDump);

}  // namespace

constexpr char kUsage[] =
    "Usage: control_link_bench [Google Benchmark options]\n"
    "The control program's link: command frames encoded, status pages and answers parsed, and a\n"
    "packet's log line, per second. The options are Google Benchmark's:\n\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) {
    Ka7Usage(kUsage, stdout, 0);
    benchmark::PrintDefaultHelp();
    return 0;
  }
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
