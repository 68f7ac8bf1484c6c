// What reading a camera's description costs the thread that reads it: one of
// a real camera's size, descriptions that fill a bound as far as it goes, and
// the padded ones that the raw pass refuses at a glance. Built here, never run
// as a test.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include "FakeCameraPeer.h"
#include "RegisterDescription.h"
#include "ToolUsage.h"

namespace {

// Some 25 000 elements in about a megabyte, as a large real description.
QByteArray RealSize() {
  // With a padding size of 0 this is the small frame that the other builders below also start
  // from; its closing tag is where they insert their nodes.
  QByteArray body = fakecam::PaddedDescription(fakecam::Padding::LargeComments, 0);
  QByteArray nodes;
  for (int i = 0; i < 3000; ++i) {
    const QByteArray n = QByteArray::number(i);
    // Each feature points by name at the register made in the same pass. Addresses advance by the
    // register length of 4, so the registers adjoin without overlapping: Register0 is at 0x10000,
    // Register1 at 0x10004, Register2999 at 0x12edc.
    nodes += "  <Integer Name=\"Feature" + n + "\" NameSpace=\"Custom\"><ToolTip>What feature " + n +
             " sets on the camera, in a sentence or two.</ToolTip><Visibility>Expert</Visibility><pValue>Register" + n +
             "</pValue><Min>0</Min><Max>4095</Max></Integer>\n  <IntReg Name=\"Register" + n +
             "\" NameSpace=\"Custom\"><Address>0x" + QByteArray::number(0x10000 + 4 * i, 16) +
             "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
             "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";
  }
  // The nodes go in just before the closing tag, so they stay inside the root element. If that
  // text were not found, replace would change nothing and the benchmark would quietly time the
  // bare frame.
  return body.replace("</RegisterDescription>", nodes + "</RegisterDescription>");
}

// For nodes that may be identical; those needing a name or address of their own are built in a
// loop instead.
QByteArray Filled(const QByteArray& repeated, int times) {
  return fakecam::PaddedDescription(fakecam::Padding::LargeComments, 0)
      .replace("</RegisterDescription>", repeated.repeated(times) + "</RegisterDescription>");
}

// `usable` is the expected verdict, and the opposite one turns the run into an error. The callers
// build `xml` before the call, so its construction is not timed.
void Read(benchmark::State& state, const QByteArray& xml, bool usable) {
  for (auto _ : state) {
    // Fresh objects on each pass keep one read's result out of the next; their construction and
    // destruction are part of the time.
    DescribedRegisters described;
    QString why;
    if (ReadDescription(xml, &described, &why) != usable) state.SkipWithError(qPrintable(why));
    benchmark::DoNotOptimize(described);
  }
  // Widened before multiplying: 200 reads of 15 MiB are 3,145,728,000 bytes, more than 32 signed
  // bits hold. A refused description counts at its full size too, however early the reader stops.
  state.SetBytesProcessed(int64_t(state.iterations()) * xml.size());
  state.counters["bytes"] = double(xml.size());
}

void RealCamera(benchmark::State& state) { Read(state, RealSize(), true); }
void CommentsOf1MiBTo15MiB(benchmark::State& state) {
  Read(state, fakecam::PaddedDescription(fakecam::Padding::LargeComments, 15 << 20), true);
}
void NamedNodesToTheElementBound(benchmark::State& state) {
  QByteArray nodes;
  // Two elements a pass, 298,000 in all, chained by name: N0 refers to N1, N1 to N2.
  for (int i = 0; i < 149000; ++i)
    nodes += "<Integer Name=\"N" + QByteArray::number(i) + "\"><pValue>N" + QByteArray::number(i + 1) + "</pValue></Integer>";
  Read(state, fakecam::PaddedDescription(fakecam::Padding::LargeComments, 0)
                  .replace("</RegisterDescription>", nodes + "</RegisterDescription>"),
       true);
}
void AttributesToTheirBound(benchmark::State& state) {
  // Ten attributes on each of 29,000 elements make 290,000.
  Read(state, Filled("<P a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\" j=\"\"/>", 29000), true);
}
void RegistersToTheirBound(benchmark::State& state) {
  QByteArray registers;
  // Names and addresses all differ: R3 is at 0xc, the last, R19989, at 0x13854.
  for (int i = 0; i < 19990; ++i)
    registers += "<IntReg Name=\"R" + QByteArray::number(i) + "\"><Address>0x" + QByteArray::number(4 * i, 16) +
                 "</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>";
  Read(state, fakecam::PaddedDescription(fakecam::Padding::LargeComments, 0)
                  .replace("</RegisterDescription>", registers + "</RegisterDescription>"),
       true);
}
// In the three padded cases a refusal is the expected result, so a successful read is what gets
// reported as an error.
void PaddedWithAttributes(benchmark::State& state) {
  Read(state, fakecam::PaddedDescription(fakecam::Padding::Attributes, 7'200'000), false);
}
void PaddedWithComments(benchmark::State& state) {
  Read(state, fakecam::PaddedDescription(fakecam::Padding::Comments, 7'200'000), false);
}
void PaddedWithInstructions(benchmark::State& state) {
  Read(state, fakecam::PaddedDescription(fakecam::Padding::Instructions, 7'200'000), false);
}

BENCHMARK(RealCamera)->Unit(benchmark::kMillisecond);
BENCHMARK(CommentsOf1MiBTo15MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(NamedNodesToTheElementBound)->Unit(benchmark::kMillisecond);
BENCHMARK(AttributesToTheirBound)->Unit(benchmark::kMillisecond);
BENCHMARK(RegistersToTheirBound)->Unit(benchmark::kMillisecond);
BENCHMARK(PaddedWithAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(PaddedWithComments)->Unit(benchmark::kMillisecond);
BENCHMARK(PaddedWithInstructions)->Unit(benchmark::kMillisecond);

}  // namespace

constexpr char kUsage[] =
    "Usage: description_read_bench [Google Benchmark options]\n"
    "What reading a camera's description costs the thread that reads it: one of a real camera's\n"
    "size, descriptions filled to one bound or another, and padded ones refused at a glance.\n"
    "The options are Google Benchmark's:\n\n";

int main(int argc, char** argv) {
  // Asked before Initialize, which would answer --help itself and leave out the usage text above.
  if (Ka7HelpAsked(argc, argv)) {
    Ka7Usage(kUsage, stdout, 0);
    benchmark::PrintDefaultHelp();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
