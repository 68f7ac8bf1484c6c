// Stream reception of the program's own client (the camera front end, its
// receiver and assembler threads; reading through its packet ring, and reading
// its UDP socket) against a fake GigE Vision camera in private network
// namespaces. Prints frames per second, the share of frames that lacked
// packets, and the CPU time of each run. --find-rate searches the highest frame
// rate at which the camera sends and the own client delivers every frame, none
// lacked, and prints the CPU time per frame there.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "FakeCameraPeer.h"
#include "GigECamApi.h"
#include "LogWriter.h"
#include "RingFloor.h"
#include "StreamDataController.h"
#include "StreamReceiver.h"
#include "TerminationSignal.h"
#include "UdpSocket.h"
#include "UdpSocketWithHB.h"

namespace {

// Set once SIGINT, SIGTERM or SIGHUP came: the runs end early, so that the
// namespaces are still removed.
bool g_interrupted = false;
QEventLoop* g_waiting = nullptr;

// Waits `ms` with the event loop running; ends early on a termination signal.
void Wait(int ms) {
  if (g_interrupted) return;
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  g_waiting = &loop;
  loop.exec();
  g_waiting = nullptr;
}

struct Settings {
  int seconds = 10;
  int repeat = 3;
  float rate = 30.0f;
  quint32 width = 1280;
  quint32 height = 960;
  quint32 packetSize = 1400;
  int lostPerThousand = 0;
  bool floor = true;  // the floor reader beside the client on the ring path
  int busyLoops = 0;
  QString busyCores;
  // Cores of the client's threads and of the floor reader; -1: not pinned.
  int clientCore = -1;
  int floorCore = -1;
};

// The rate search: up from a start rate by doubling, then bisection between the
// highest good and the lowest bad rate, a bounded number of steps.
struct Search {
  float maxRate = 1000.0f;
  int maxSteps = 12;
  double tolerance = 0.05;  // stop when the bad rate is within this share above the good one
  double cameraShort = 0.97;  // sent below this share of the asked rate: the camera fell short
};

// Packets the kernel dropped on the way, to tell where lacked frames were lost:
// the per-CPU input backlog the veth pair hands packets to (machine-wide), the
// receiving UDP sockets of this process's namespace, the sending ones of the
// camera's.
struct KernelDrops {
  quint64 backlog = 0, receiveBuffer = 0, sendBuffer = 0;
};

struct Figures {
  QString name;
  bool ok = false;
  double fps = 0.0;
  quint64 frames = 0;   // frames delivered
  quint64 lacked = 0;   // frames that lacked packets or never came whole
  quint64 total = 0;    // frames the camera sent, as far as the client can tell
  double cpuSeconds = 0.0;
  double cameraCpuSeconds = 0.0;  // the sending side meanwhile, softirq work charged to it included
  double seconds = 0.0;           // the measured window
  quint64 undelivered = 0;        // assembled, but never handed out by the front end
  quint64 failed = 0;             // not assembled (among the lacked)
  KernelDrops drops;              // over the window
  // The floor reader beside the client on the ring path, over the same window.
  bool floorRan = false;
  double floorCpuSeconds = 0.0;
  quint64 floorFrames = 0;
  quint64 floorLacked = 0;
  QString note;
  // Frames per second the camera sent, as far as the client can tell.
  double SentFps() const { return seconds > 0.0 ? total / seconds : 0.0; }
  double LackedRatio() const { return total == 0 ? 0.0 : double(lacked) / double(total); }
  double CpuPerFrame() const { return frames ? cpuSeconds / double(frames) : 0.0; }
  double FloorCpuPerFrame() const { return floorFrames ? floorCpuSeconds / double(floorFrames) : 0.0; }
  // The client's CPU per frame over the floor's; 0 when either is missing.
  double FloorRatio() const {
    return floorRan && CpuPerFrame() > 0.0 && FloorCpuPerFrame() > 0.0 ? CpuPerFrame() / FloorCpuPerFrame() : 0.0;
  }
};

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of another process of ours (the fake camera), from /proc.
double ProcessCpuSeconds(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return 0.0;
  const QByteArray line = stat.readAll();
  const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (f.size() < 13) return 0.0;
  return (f[11].toLongLong() + f[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

quint64 UdpCounter(const QString& snmpPath, const QByteArray& name) {
  QFile f(snmpPath);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  QList<QByteArray> header;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (!line.startsWith("Udp: ")) continue;
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (header.isEmpty()) {
      header = fields;
      continue;
    }
    const qsizetype at = header.indexOf(name);
    return at > 0 && at < fields.size() ? fields[at].toULongLong() : 0;
  }
  return 0;
}

KernelDrops ReadKernelDrops(qint64 cameraPid) {
  KernelDrops d;
  QFile softnet("/proc/net/softnet_stat");
  if (softnet.open(QIODevice::ReadOnly))
    for (const QByteArray& line : softnet.readAll().split('\n')) {
      const QList<QByteArray> fields = line.simplified().split(' ');
      if (fields.size() > 1) d.backlog += fields[1].toULongLong(nullptr, 16);
    }
  d.receiveBuffer = UdpCounter("/proc/self/net/snmp", "RcvbufErrors");
  if (cameraPid > 0) d.sendBuffer = UdpCounter(QString("/proc/%1/net/snmp").arg(cameraPid), "SndbufErrors");
  return d;
}

// CPU seconds of each live thread of this process, and how often it went to
// sleep (voluntary context switches: its wake-ups) and was preempted, by
// thread name.
struct ThreadFigures {
  double cpuSeconds = 0.0;
  quint64 sleeps = 0;
  quint64 preempted = 0;
};

QMap<QString, ThreadFigures> PerThread() {
  QMap<QString, ThreadFigures> byName;
  for (const QString& tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat("/proc/self/task/" + tid + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
    const QList<QByteArray> f = line.mid(close + 2).split(' ');
    if (open < 0 || f.size() < 13) continue;
    ThreadFigures& t = byName[QString::fromUtf8(line.mid(open + 1, close - open - 1))];
    // The scheduler's own count in ns where there is one; ticks otherwise.
    QFile schedstat("/proc/self/task/" + tid + "/schedstat");
    const QList<QByteArray> ns =
        schedstat.open(QIODevice::ReadOnly) ? schedstat.readAll().split(' ') : QList<QByteArray>{};
    t.cpuSeconds += ns.size() >= 2 ? ns[0].toLongLong() / 1e9
                                   : (f[11].toLongLong() + f[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
    QFile status("/proc/self/task/" + tid + "/status");
    if (status.open(QIODevice::ReadOnly))
      for (const QByteArray& l : status.readAll().split('\n')) {
        if (l.startsWith("voluntary_ctxt_switches:")) t.sleeps += l.mid(l.indexOf(':') + 1).trimmed().toULongLong();
        if (l.startsWith("nonvoluntary_ctxt_switches:"))
          t.preempted += l.mid(l.indexOf(':') + 1).trimmed().toULongLong();
      }
  }
  return byName;
}

// Frames lost as a whole show as gaps in the block ids (16 bits, 0 never used).
quint64 MissingBetween(int previous, int next) {
  if (previous < 0) return 0;
  int delta = next - previous;
  if (delta <= 0) delta += 65535;
  return delta > 1 ? quint64(delta - 1) : 0;
}

// Keeps the calling thread, and the threads it starts from here on, on `core`.
bool PinThread(int core) {
  if (core < 0 || core >= CPU_SETSIZE) return false;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  return sched_setaffinity(0, sizeof one, &one) == 0;
}

// Keeps every thread of another process of ours on `cores`.
void PinProcess(qint64 pid, const cpu_set_t& cores) {
  if (pid <= 0 || CPU_COUNT(&cores) == 0) return;
  for (const QString& tid : QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    sched_setaffinity(static_cast<pid_t>(tid.toInt()), sizeof cores, &cores);
}

Figures RunOwn(fakecam::Peer& peer, const Settings& s, bool ring) {
  Figures f;
  f.name = ring ? "ka7 own client, ring" : "ka7 own client, udp";
  // Every thread of the client starts below (the camera's open starts the
  // control threads, the stream's start the stream threads).
  PinThread(s.clientCore);
  // Read when the stream channel is made, at the stream's start.
  if (ring)
    qunsetenv("KA7_STREAM_RING");
  else
    qputenv("KA7_STREAM_RING", "0");
  const UdpSocket::StreamIoCounts& io = UdpSocket::StreamCounts();
  const uint64_t ringDropsBefore = io.ringDrops.load();
  StreamReceiver receiver;
  quint64 delivered = 0;
  QObject::connect(&receiver, &StreamReceiver::readyFrame, [&](uchar* frame, double) { delivered += frame ? 1 : 0; });
  bool found = false;
  for (int i = 0; i < 20 && !found; ++i) found = receiver.on_camera_find();
  if (!found || !receiver.on_camera_open(0) || !receiver.set_CamRoi(s.width, s.height, 0, 0)) {
    f.note = "camera not opened";
    return f;
  }
  if (!receiver.on_stream_start(s.rate, StreamReceiver::kBayerRG8)) {
    f.note = "stream not started";
    return f;
  }
  // Block ids of the frames the assembler finished, for frames that never
  // came; counted on the assembler's thread as it announces them, so that the
  // front end's thread does no work of the benchmark's.
  int lastBlock = -1;
  std::atomic<quint64> missing{0};
  QObject::connect(GigECamApi::StreamController(), &StreamSignals::CompleteStructured, &receiver,
                   [&](ushort block) {
                     missing += MissingBetween(lastBlock, block);
                     lastBlock = block;
                   },
                   Qt::DirectConnection);
  Wait(500);
  const bool ringUsed = GigECamApi::StreamSocket() && GigECamApi::StreamSocket()->RingActive();
  if (ring && !ringUsed) f.name += " (fell back to udp)";
  // The floor takes the same stream through a ring of its own, beside the
  // client, and settles like it.
  RingFloor floor;
  if (ring && ringUsed && s.floor) {
    std::string why;
    const ushort port = GigECamApi::StreamSocket()->GetReceivePort();
    if (floor.Start(QHostAddress(QString::fromLatin1(fakecam::kCameraAddress)).toIPv4Address(), port,
                    s.width * s.height, static_cast<uint16_t>(s.packetSize), &why, s.floorCore))
      Wait(300);
    else
      f.note = QString("no floor: %1; ").arg(QString::fromStdString(why));
  }
  // The measured window starts here, after the settling time, and ends before
  // the stream stops: frames, counters and CPU time all over the same window,
  // without opening, settling or closing.
  const StreamCounters& c = GigECamApi::StreamController()->Counters();
  delivered = 0;
  missing = 0;
  // Assembled frames the front end never handed out: newer ones had come
  // before it asked (it takes the newest).
  const quint64 passedOverBefore = GigECamApi::StreamController()->Buffers().passedOver.load();
  const quint64 completeBefore = c.complete.load(), lackedBefore = c.lacked.load(), failedBefore = c.failed.load();
  const quint64 droppedBefore = GigECamApi::StreamController()->Buffers().droppedRaw.load();
  const uint64_t datagramsBefore = io.datagrams, batchesBefore = io.batches, waitsBefore = io.waits,
                 napsBefore = io.naps;
  const double cpuBefore = CpuSeconds(RUSAGE_SELF);
  const double floorBefore = floor.CpuSeconds();
  const RingFloor::Counts floorCountsBefore = floor.Snapshot();
  const QMap<QString, ThreadFigures> threadsBefore = PerThread();
  const double cameraBefore = ProcessCpuSeconds(peer.CameraPid());
  const KernelDrops dropsBefore = ReadKernelDrops(peer.CameraPid());
  QElapsedTimer clock;
  clock.start();
  Wait(s.seconds * 1000);
  const double elapsed = clock.elapsed() / 1000.0;
  // Before the floor's thread ends, so that it is among them.
  const QMap<QString, ThreadFigures> threadsAfter = PerThread();
  // The floor's thread runs in this process: its time is not the client's.
  f.floorCpuSeconds = floor.CpuSeconds() - floorBefore;
  f.cpuSeconds = CpuSeconds(RUSAGE_SELF) - cpuBefore - f.floorCpuSeconds;
  const RingFloor::Counts floorCounts = floor.Snapshot();
  f.floorRan = floorCounts.datagrams > 0;
  f.floorFrames = floorCounts.frames - floorCountsBefore.frames;
  f.floorLacked = floorCounts.lacked - floorCountsBefore.lacked;
  floor.Stop();
  f.cameraCpuSeconds = ProcessCpuSeconds(peer.CameraPid()) - cameraBefore;
  const KernelDrops dropsAfter = ReadKernelDrops(peer.CameraPid());
  f.drops.backlog = dropsAfter.backlog - dropsBefore.backlog;
  f.drops.receiveBuffer = dropsAfter.receiveBuffer - dropsBefore.receiveBuffer;
  f.drops.sendBuffer = dropsAfter.sendBuffer - dropsBefore.sendBuffer;
  const quint64 windowDelivered = delivered;
  const quint64 missed = missing.load();
  const quint64 windowUndelivered = GigECamApi::StreamController()->Buffers().passedOver.load() - passedOverBefore;
  f.failed = c.failed.load() - failedBefore;
  // Frames with holes are delivered too (holes keep the previous picture);
  // frames that failed, or never came, show as gaps in the block ids.
  const quint64 lacked = c.lacked.load() - lackedBefore;
  const quint64 droppedInWindow = GigECamApi::StreamController()->Buffers().droppedRaw.load() - droppedBefore;
  f.total = (c.complete.load() - completeBefore) + lacked + missed;
  // Where the time went over the window, thread by thread: CPU seconds, and
  // sleeps and preemptions per frame delivered.
  QStringList threads;
  const double perFrame = windowDelivered ? 1.0 / double(windowDelivered) : 0.0;
  for (auto it = threadsAfter.cbegin(); it != threadsAfter.cend(); ++it) {
    const ThreadFigures before = threadsBefore.value(it.key());
    threads << QString("%1 %2 s %3/%4")
                   .arg(it.key())
                   .arg(it.value().cpuSeconds - before.cpuSeconds, 0, 'f', 3)
                   .arg(double(it.value().sleeps - before.sleeps) * perFrame, 0, 'f', 2)
                   .arg(double(it.value().preempted - before.preempted) * perFrame, 0, 'f', 2);
  }
  receiver.on_stream_stop();
  // The fake camera's own stop (its command register to 0).
  emit GigECamApi::Socket()->SetRegI32("AcquisitionStartReg", 0, 0);
  receiver.on_camera_close();
  f.frames = windowDelivered;
  f.lacked = lacked + missed;
  f.fps = windowDelivered / elapsed;
  f.seconds = elapsed;
  f.undelivered = windowUndelivered;
  f.ok = !g_interrupted;
  if (lacked + missed > 0)
    f.note += QString("lacked: %1 with holes, %2 never handed to the front end (%3 not assembled, %4 dropped "
                      "waiting for the assembler); ")
                  .arg(lacked)
                  .arg(missed)
                  .arg(f.failed)
                  .arg(droppedInWindow);
  if (f.floorRan && s.clientCore >= 0)
    f.note += QString("client on core %1, floor on core %2; ")
                  .arg(s.clientCore)
                  .arg(s.floorCore < 0 ? s.clientCore : s.floorCore);
  if (f.floorRan)
    f.note += QString("floor: %1 datagrams, %2 waits; ")
                  .arg(floorCounts.datagrams - floorCountsBefore.datagrams)
                  .arg(floorCounts.waits - floorCountsBefore.waits);
  // Counted when each ring goes: over the whole stream, settling included.
  const uint64_t ringDrops = io.ringDrops.load() - ringDropsBefore, floorDrops = floor.Snapshot().drops;
  if (ringDrops + floorDrops > 0)
    f.note += QString("datagrams a ring had no room for: client %1, floor %2; ").arg(ringDrops).arg(floorDrops);
  f.note += QString("%1%2 datagrams in %3 reads, %4 waits (%5 of them sleeps for the rest of a frame); threads "
                    "(CPU, sleeps/preemptions per frame): %6")
               .arg(g_interrupted ? "interrupted; " : "")
               .arg(io.datagrams.load() - datagramsBefore)
               .arg(io.batches.load() - batchesBefore)
               .arg(io.waits.load() - waitsBefore)
               .arg(io.naps.load() - napsBefore)
               .arg(threads.join(", "));
  return f;
}

void Print(const Figures& f, const Settings& s) {
  const double window = f.seconds > 0.0 ? f.seconds : s.seconds;
  std::printf("%-28s fps %7.2f  frames %6llu  lacked %5llu (%6.2f %%)  cpu %6.3f s (%5.2f %% of a core)"
              "  camera side %6.3f s%s%s\n",
              qPrintable(f.name), f.fps, static_cast<unsigned long long>(f.frames),
              static_cast<unsigned long long>(f.lacked), 100.0 * f.LackedRatio(), f.cpuSeconds,
              100.0 * f.cpuSeconds / window, f.cameraCpuSeconds, f.note.isEmpty() ? "" : "  -- ",
              qPrintable(f.note));
  if (f.floorRan)
    std::printf("%-28s frames %6llu  lacked %5llu  cpu %6.3f s  -- client %.3f ms/frame, floor %.3f ms/frame: "
                "ratio %.2f\n",
                "  floor, same window", static_cast<unsigned long long>(f.floorFrames),
                static_cast<unsigned long long>(f.floorLacked), f.floorCpuSeconds, 1000.0 * f.CpuPerFrame(),
                1000.0 * f.FloorCpuPerFrame(), f.FloorRatio());
}

// The median run's rate and CPU time, and every run's frames, over repeated runs.
Figures Summary(const QList<Figures>& runs, const QString& name) {
  Figures sum;
  sum.name = name;
  sum.ok = !runs.isEmpty();
  QList<double> fps, cpu, camera;
  for (const Figures& f : runs) {
    camera << f.cameraCpuSeconds;
    sum.ok = sum.ok && f.ok;
    sum.frames += f.frames;
    sum.lacked += f.lacked;
    sum.total += f.total;
    fps << f.fps;
    cpu << f.cpuSeconds;
  }
  std::sort(fps.begin(), fps.end());
  std::sort(cpu.begin(), cpu.end());
  std::sort(camera.begin(), camera.end());
  if (!runs.isEmpty()) {
    sum.fps = fps[fps.size() / 2];
    sum.cpuSeconds = cpu[cpu.size() / 2];
    sum.cameraCpuSeconds = camera[camera.size() / 2];
  }
  sum.note = QString("median of %1 runs, frames and lacked summed").arg(runs.size());
  return sum;
}

// The fake camera's frame rate for the next stream. False when it refuses the
// rate; `taken` is what it reports back (it may keep a rate of its own).
bool SetCameraRate(fakecam::Peer& peer, float rate, double* taken) {
  bool ok = false;
  peer.ArvTool({"control", QString("AcquisitionFrameRate=%1").arg(rate)}, &ok);
  if (!ok) return false;
  const QString out = peer.ArvTool({"control", "AcquisitionFrameRate"}, &ok);
  const QRegularExpressionMatch m =
      QRegularExpression(R"(AcquisitionFrameRate\s*=\s*([-+0-9.eE]+))").match(out);
  if (!ok || !m.hasMatch()) return false;
  *taken = m.captured(1).toDouble();
  return true;
}

// One rate tried: a run per way of reading.
struct Step {
  float rate = 0.0f;
  double taken = 0.0;
  QList<Figures> runs;
  bool good = false;
  bool cameraShort = false;  // the camera itself sent fewer frames than asked
  QString why;               // what fell short, when not good
  QString limit;             // who fell short first, when not good
};

QString RunVerdict(const Figures& f, float rate, const Search& search, bool* cameraShort) {
  QStringList faults;
  if (!f.ok) return "did not run: " + f.note;
  if (f.frames == 0) return "no frame delivered";
  if (f.SentFps() < search.cameraShort * rate) {
    *cameraShort = true;
    faults << QString("the camera sent %1 fps of the %2 asked (camera side %3 % of a core)")
                  .arg(f.SentFps(), 0, 'f', 1)
                  .arg(rate, 0, 'f', 1)
                  .arg(100.0 * f.cameraCpuSeconds / f.seconds, 0, 'f', 0);
  }
  if (f.lacked > 0)
    faults << QString("%1 frames lacked packets or never came whole (%2 not assembled; kernel drops: backlog %3, "
                      "receive buffer %4, camera send buffer %5)")
                  .arg(f.lacked)
                  .arg(f.failed)
                  .arg(f.drops.backlog)
                  .arg(f.drops.receiveBuffer)
                  .arg(f.drops.sendBuffer);
  if (f.undelivered > 0) faults << QString("%1 assembled frames not handed out by the front end").arg(f.undelivered);
  return faults.join("; ");
}

Step TryRate(fakecam::Peer& peer, Settings s, float rate, const Search& search, bool withUdp) {
  Step step;
  step.rate = rate;
  s.rate = rate;
  g_appConfig.acquisitionFrameRate = rate;
  if (!SetCameraRate(peer, rate, &step.taken)) {
    step.why = "the fake camera refused the rate";
    step.limit = "the fake camera itself: it refused the rate";
    return step;
  }
  QStringList faults;
  for (const bool ring : withUdp ? QList<bool>{true, false} : QList<bool>{true}) {
    if (g_interrupted) break;
    step.runs << RunOwn(peer, s, ring);
    GigECamApi::Sys_Terminate();
    const Figures& f = step.runs.last();
    const QString verdict = RunVerdict(f, rate, search, &step.cameraShort);
    if (!verdict.isEmpty()) faults << f.name + ": " + verdict;
    std::printf("  %7.1f fps asked: %-28s fps %7.2f  sent %7.2f  frames %6llu  lacked %llu  not handed out %llu  "
                "cpu %6.3f s  %6.3f ms/frame  camera side %6.3f s (%3.0f %% of a core)  %s\n",
                double(rate), qPrintable(f.name), f.fps, f.SentFps(), static_cast<unsigned long long>(f.frames),
                static_cast<unsigned long long>(f.lacked), static_cast<unsigned long long>(f.undelivered),
                f.cpuSeconds, f.frames ? 1000.0 * f.cpuSeconds / f.frames : 0.0, f.cameraCpuSeconds,
                f.seconds > 0.0 ? 100.0 * f.cameraCpuSeconds / f.seconds : 0.0, g_interrupted ? "interrupted" : verdict.isEmpty() ? "good" : "short");
    std::fflush(stdout);
  }
  // A camera that keeps a rate of its own was not asked what the step says.
  if (std::abs(step.taken - rate) > 0.01 * rate)
    faults.prepend(QString("the camera took %1 fps instead").arg(step.taken, 0, 'f', 1));
  step.why = faults.join("; ");
  step.good = faults.isEmpty();
  if (step.good) return step;
  // The first in the stream's way that fell short: a camera that sent less
  // leaves the client nothing to lose.
  bool ran = true;
  quint64 lacked = 0, backlog = 0, undelivered = 0;
  for (const Figures& f : step.runs) {
    ran = ran && f.ok && f.frames > 0;
    lacked += f.lacked;
    backlog += f.drops.backlog;
    undelivered += f.undelivered;
  }
  step.limit = step.cameraShort   ? "the fake camera itself: it sent fewer frames than asked"
               : !ran             ? "the own client: the stream did not run"
               : lacked > 0 && backlog > 0 ? "the kernel: packets dropped in the input backlog, before any socket"
               : lacked > 0       ? "the own client's reception: frames lacked packets"
               : undelivered > 0  ? "the own client's front end: assembled frames not handed out"
                                  : "the camera took another rate than asked";
  return step;
}

// Up from `s.rate` by doubling until a rate falls short, then bisection; each
// step streams `s.seconds` per way of reading. Exit code 0 when a good rate was
// found.
int FindRate(fakecam::Peer& peer, const Settings& s, const Search& search, bool withUdp) {
  std::printf("rate search: from %.1f fps, doubling up to %.1f, then bisection to within %.0f %%, at most %d steps of "
              "%d s per way of reading; good = the camera sends at least %.0f %% of the asked rate and the client "
              "delivers every frame, none lacked, none dropped\n",
              double(s.rate), double(search.maxRate), 100.0 * search.tolerance, search.maxSteps, s.seconds,
              100.0 * search.cameraShort);
  std::fflush(stdout);
  const float start = std::min(std::max(s.rate, 1.0f), search.maxRate);
  float good = 0.0f, bad = 0.0f;  // 0: none yet
  Step best, lowestBad;
  QString stopped;
  int steps = 0;
  for (; steps < search.maxSteps; ++steps) {
    if (g_interrupted) {
      stopped = "interrupted";
      break;
    }
    float next = 0.0f;
    if (bad == 0.0f) {
      if (good >= search.maxRate) {
        stopped = QString("the search's ceiling of %1 fps reached").arg(search.maxRate, 0, 'f', 1);
        break;
      }
      next = good == 0.0f ? start : std::min(2.0f * good, search.maxRate);
    } else if (good == 0.0f) {
      next = bad / 2.0f;
      if (next < 0.5f) {
        stopped = "no rate down to 0.5 fps was good";
        break;
      }
    } else {
      if (bad - good <= search.tolerance * good) {
        stopped = "bracketed to within the tolerance";
        break;
      }
      next = (good + bad) / 2.0f;
    }
    next = std::round(next * 10.0f) / 10.0f;
    if (next <= good || (bad > 0.0f && next >= bad)) {
      stopped = "bracketed to 0.1 fps";
      break;
    }
    Step step = TryRate(peer, s, next, search, withUdp);
    if (g_interrupted) continue;  // a cut run says nothing about the rate
    if (step.good) {
      good = next;
      best = step;
    } else {
      bad = next;
      lowestBad = step;
    }
  }
  if (stopped.isEmpty()) stopped = QString("the step limit (%1) reached").arg(search.maxSteps);
  std::printf("\nrate search: %d steps, %s\n", steps, qPrintable(stopped));
  if (g_interrupted) return 1;
  if (good == 0.0f) {
    std::printf("no rate tried was good; at %.1f fps asked: %s\nlimit: %s\n", double(lowestBad.rate),
                qPrintable(lowestBad.why), qPrintable(lowestBad.limit));
    return 1;
  }
  std::printf("highest good rate: %.1f fps asked (the camera reported %.1f), %ux%u BayerRG8, packet size %u\n",
              double(best.rate), best.taken, s.width, s.height, s.packetSize);
  for (const Figures& f : best.runs) {
    std::printf("  %-28s %7.2f fps delivered (%7.2f sent)  %llu frames, 0 lacked  cpu %.3f s = %.3f ms per frame "
                "(%.1f %% of a core)  camera side %.3f s = %.3f ms per frame (%.1f %% of a core)\n",
                qPrintable(f.name), f.fps, f.SentFps(), static_cast<unsigned long long>(f.frames), f.cpuSeconds,
                1000.0 * f.cpuSeconds / f.frames, 100.0 * f.cpuSeconds / f.seconds, f.cameraCpuSeconds,
                1000.0 * f.cameraCpuSeconds / f.frames, 100.0 * f.cameraCpuSeconds / f.seconds);
    std::printf("  %-28s %s\n", "", qPrintable(f.note));
  }
  if (bad == 0.0f) {
    std::printf("limit: none found below the search's ceiling (--max-rate)\n");
  } else {
    std::printf("limit: at %.1f fps asked: %s\n", double(lowestBad.rate), qPrintable(lowestBad.why));
    std::printf("limit: %s\n", qPrintable(lowestBad.limit));
  }
  return 0;
}

// Busy loops in processes of their own (their time is not this process's),
// killed with the benchmark at the latest.
class BusyLoops {
 public:
  ~BusyLoops() { Stop(); }
  bool Start(int n, const QString& cores, const cpu_set_t& fallback) {
    cpu_set_t set = fallback;
    bool pinned = true;
    if (!cores.isEmpty()) {
      CPU_ZERO(&set);
      pinned = false;
    }
    for (const QString& part : cores.split(',', Qt::SkipEmptyParts)) {
      const QStringList ends = part.split('-');
      const int from = ends.first().toInt(), to = ends.last().toInt();
      for (int c = from; c <= to && c < CPU_SETSIZE; ++c) {
        CPU_SET(c, &set);
        pinned = true;
      }
    }
    const pid_t parent = getpid();
    for (int i = 0; i < n; ++i) {
      const pid_t pid = fork();
      if (pid < 0) return false;
      if (pid == 0) {
        // Only async-signal-safe calls from here on.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        if (pinned) sched_setaffinity(0, sizeof set, &set);
        for (;;) __asm__ volatile("" ::: "memory");
      }
      pids_ << pid;
    }
    return true;
  }
  void Stop() {
    for (const pid_t pid : pids_) kill(pid, SIGKILL);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
    pids_.clear();
  }

 private:
  QList<pid_t> pids_;
};

// The median run and the CPU per frame of one way of reading; on the ring
// path also the floor's and the ratio of the two.
bool Summarize(const QList<Figures>& runs, const QString& name, const Settings& s) {
  const Figures own = Summary(runs, name);
  std::printf("\n");
  Print(own, s);
  QList<double> perFrame, floorPerFrame, ratios;
  quint64 floorLacked = 0;
  bool floorRan = false;
  for (const Figures& f : runs) {
    if (f.ok && f.frames > 0) perFrame << f.CpuPerFrame();
    if (f.FloorRatio() > 0.0) {
      floorPerFrame << f.FloorCpuPerFrame();
      ratios << f.FloorRatio();
    }
    floorLacked += f.floorLacked;
    floorRan = floorRan || f.floorRan;
  }
  std::sort(perFrame.begin(), perFrame.end());
  std::sort(floorPerFrame.begin(), floorPerFrame.end());
  std::sort(ratios.begin(), ratios.end());
  if (!perFrame.isEmpty())
    std::printf("%s: cpu per frame: median %.3f ms (%.3f .. %.3f), %llu frames lacked\n", qPrintable(name),
                1000.0 * perFrame[perFrame.size() / 2], 1000.0 * perFrame.first(), 1000.0 * perFrame.last(),
                static_cast<unsigned long long>(own.lacked));
  if (!ratios.isEmpty())
    std::printf("%s: floor over the same windows: cpu per frame median %.3f ms, %llu frames lacked; "
                "client / floor: median %.2f (%.2f .. %.2f)\n",
                qPrintable(name), 1000.0 * floorPerFrame[floorPerFrame.size() / 2],
                static_cast<unsigned long long>(floorLacked), ratios[ratios.size() / 2], ratios.first(),
                ratios.last());
  else if (floorRan)
    std::printf("%s: floor: no ratio (no frames)\n", qPrintable(name));
  return own.ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything starts, so that a signal waits for the runs to end.
  const int signalFd = ka7::platform::TerminationSignalFd();
  QCoreApplication app(argc, argv);
  std::unique_ptr<QSocketNotifier> terminations;
  if (signalFd >= 0) {
    terminations = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
    QObject::connect(terminations.get(), &QSocketNotifier::activated, [] {
      ka7::platform::DrainTerminationSignal();
      g_interrupted = true;
      if (g_waiting) g_waiting->quit();
    });
  }

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Stream reception of the own client against a fake camera.");
  parser.addHelpOption();
  const QCommandLineOption seconds("seconds", "Seconds of streaming per client (measured, after 0.5 s of settling).", "n", "10");
  const QCommandLineOption rate("rate", "Frames per second, a comma-separated list; \"max\" is the highest the fake "
                                "camera sustains (with --find-rate: the first rate tried).", "fps", "30");
  const QCommandLineOption width("width", "Width.", "pixels", "1280");
  const QCommandLineOption height("height", "Height.", "pixels", "960");
  const QCommandLineOption packet("packet-size", "GVSP packet size.", "bytes", "1400");
  const QCommandLineOption lost("lost", "Packets the camera drops, per thousand.", "n", "0");
  const QCommandLineOption repeat("repeat", "Runs of each client, taken in turn.", "n", "3");
  const QCommandLineOption noUdp("no-udp", "Leave out the own client reading its UDP socket.");
  const QCommandLineOption findRate("find-rate",
                                    "Search the highest rate with every frame delivered and none lacked, from --rate "
                                    "up; --seconds per step and way of reading. The own client only.");
  const QCommandLineOption maxRate("max-rate", "The rate search's ceiling, and the rate asked for --rate max.", "fps",
                                   "1000");
  const QCommandLineOption maxSteps("max-steps", "The rate search's number of steps at most.", "n", "12");
  const QCommandLineOption tolerance("tolerance", "The rate search stops when the bad rate is within this "
                                     "many per cent above the good one.", "percent", "5");
  const QCommandLineOption clientCoreOption("client-core", "The one core of the client's threads (\"last\": the "
                                            "last of the allowed cores, when there are two or more; -1: not pinned).",
                                            "core", "last");
  const QCommandLineOption floorCoreOption("floor-core", "The core of the floor reader (\"same\": the client's; "
                                           "\"next\": with four or more allowed cores the highest one below the "
                                           "client's; a core of its own, the runs then taking the two in turn).",
                                           "core", "same");
  const QCommandLineOption noFloor("no-floor", "Leave out the floor reader beside the client on the ring path.");
  const QCommandLineOption busyLoops("busy", "Busy loops (processes) running beside the benchmark.", "n", "0");
  const QCommandLineOption busyCores("busy-cores", "Cores of the busy loops (by default the benchmark's own).",
                                     "list", "");
  parser.addOptions({seconds, rate, width, height, packet, lost, repeat, noUdp, findRate, maxRate, maxSteps,
                     tolerance, clientCoreOption, floorCoreOption, noFloor, busyLoops, busyCores});
  // The usage ends the program here, before anything is made.
  parser.process(app);
  // Every folder the client touches is a private one.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  Settings s;
  s.seconds = std::max(1, parser.value(seconds).toInt());
  // A list of rates; "max" is the highest the fake camera sustains.
  const QStringList rates = parser.value(rate).split(',', Qt::SkipEmptyParts);
  s.rate = rates.isEmpty() || rates.first() == QLatin1String("max") ? 30.0f : rates.first().toFloat();
  s.floor = !parser.isSet(noFloor);
  s.busyLoops = std::clamp(parser.value(busyLoops).toInt(), 0, 64);
  s.busyCores = parser.value(busyCores);
  s.width = parser.value(width).toUInt();
  s.height = parser.value(height).toUInt();
  s.packetSize = parser.value(packet).toUInt();
  s.lostPerThousand = parser.value(lost).toInt();
  s.repeat = std::max(1, parser.value(repeat).toInt());
  Search search;
  search.maxRate = std::max(1.0f, parser.value(maxRate).toFloat());
  search.maxSteps = std::clamp(parser.value(maxSteps).toInt(), 1, 40);
  search.tolerance = std::clamp(parser.value(tolerance).toDouble() / 100.0, 0.001, 1.0);
  const bool searching = parser.isSet(findRate);

  // The scan of the start-up defaults sees no interface: nothing of the machine's
  // own network is looked at (the client takes the veth of its namespace below).
  SetNetworkInterfaceSource([] { return QList<ScannedInterface>{}; });
  SetDefaultSettings();
  g_appConfig.logLevel = 1;
  g_appConfig.acquisitionFrameRate = s.rate;
  g_appConfig.testStreamReceiveWait = 5000;
  g_LogWriter.setFolder(home.path() + "/log");
  g_LogWriter.init();

  fakecam::Peer peer;
  QString why;
  const QStringList peerArgs =
      s.lostPerThousand > 0 ? QStringList{"--gvsp-lost-ratio", QString::number(s.lostPerThousand)} : QStringList{};
  if (!peer.Up(&why, peerArgs)) {
    std::fprintf(stderr, "camera_stream_bench: %s\n", qPrintable(why));
    return 2;
  }
  fakecam::UseHostInterfaceOnly();
  // Where the readers run. By default the client and the floor share one
  // core and the fake camera keeps the others (every thread of it): both
  // readers meet the same neighbours. Asked to, the floor takes a core of its
  // own; cores are not alike (interrupts are billed to whatever thread runs
  // where they land), so the runs then take the two cores in turn.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  int clientCore = parser.value(clientCoreOption).toInt();
  if (parser.value(clientCoreOption) == QLatin1String("last") || clientCore < -1) {
    clientCore = -1;
    if (CPU_COUNT(&allowed) >= 2)
      for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) clientCore = c;
  }
  if (clientCore >= 0 && !PinThread(clientCore)) clientCore = -1;
  int floorCore = clientCore;
  if (clientCore >= 0) {
    const QString asked = parser.value(floorCoreOption);
    if (asked == QLatin1String("next")) {
      if (CPU_COUNT(&allowed) >= 4)
        for (int c = clientCore - 1; c >= 0; --c)
          if (CPU_ISSET(c, &allowed)) {
            floorCore = c;
            break;
          }
    } else if (asked != QLatin1String("same")) {
      bool number = false;
      const int c = asked.toInt(&number);
      if (number && c >= 0 && c < CPU_SETSIZE) floorCore = c;
    }
    cpu_set_t others = allowed;
    CPU_CLR(clientCore, &others);
    CPU_CLR(floorCore, &others);
    PinProcess(peer.CameraPid(), others);
  }
  s.clientCore = clientCore;
  s.floorCore = floorCore;
  const bool takeTurns = floorCore != clientCore;
  bool ok = false;
  peer.ArvTool({"control", QString("AcquisitionFrameRate=%1").arg(s.rate)}, &ok);
  QDir().mkpath(GetDataFolder2());
  if (!ok || !peer.ForeignWrite(fakecam::kRegistersValidAddress, 1) ||
      !peer.ForeignWrite(0x0D04, s.packetSize) || !peer.SeedDescription(GetDataFolder2(), &why)) {
    std::fprintf(stderr, "camera_stream_bench: camera not prepared %s\n", qPrintable(why));
    return 2;
  }

  const QString placement =
      clientCore < 0 ? QString("client and floor not pinned")
      : takeTurns    ? QString("client and floor on cores %1 and %2, in turn, the fake camera on the others")
                           .arg(clientCore)
                           .arg(floorCore)
                     : QString("client and floor on core %1, the fake camera on the others").arg(clientCore);
  std::printf("fake camera: %ux%u BayerRG8, %.1f fps, packet size %u, lost %d per thousand, %d s each, %d cores "
              "allowed; %s\n",
              s.width, s.height, double(s.rate), s.packetSize, s.lostPerThousand, s.seconds, CPU_COUNT(&allowed),
              qPrintable(placement));
  const bool withUdp = !parser.isSet(noUdp);
  if (searching) {
    const int code = FindRate(peer, s, search, withUdp);
    peer.Down();
    return code;
  }
  BusyLoops busy;
  if (s.busyLoops > 0) {
    if (!busy.Start(s.busyLoops, s.busyCores, allowed)) {
      std::fprintf(stderr, "camera_stream_bench: busy loops not started\n");
      peer.Down();
      return 2;
    }
    std::printf("%d busy loops%s%s\n", s.busyLoops, s.busyCores.isEmpty() ? " on every core the benchmark may use" : " on cores ",
                qPrintable(s.busyCores));
  }
  bool ownOk = true;
  for (const QString& asked : rates) {
    if (g_interrupted) break;
    // Asked for more than it can send, the fake camera sends as fast as it can.
    const bool highest = asked == QLatin1String("max");
    const float r = highest ? search.maxRate : asked.toFloat();
    double taken = 0.0;
    if (r <= 0.0f || !SetCameraRate(peer, r, &taken)) {
      std::printf("\nrate %s: the fake camera refused it\n", qPrintable(asked));
      ownOk = false;
      continue;
    }
    s.rate = r;
    g_appConfig.acquisitionFrameRate = r;
    std::printf("\n== %.1f fps asked%s (the camera took %.1f)\n", double(r),
                highest ? ": the fake camera sends as fast as it can" : "", taken);
    std::fflush(stdout);
    // Taken in turn, so that a passing load on the machine meets all alike.
    QList<Figures> ownRuns, udpRuns;
    for (int i = 0; i < s.repeat && !g_interrupted; ++i) {
      Settings turn = s;
      if (takeTurns && i % 2 == 1) std::swap(turn.clientCore, turn.floorCore);
      ownRuns << RunOwn(peer, turn, true);
      GigECamApi::Sys_Terminate();
      Print(ownRuns.last(), s);
      std::fflush(stdout);
      if (withUdp && !g_interrupted) {
        udpRuns << RunOwn(peer, s, false);
        GigECamApi::Sys_Terminate();
        Print(udpRuns.last(), s);
        std::fflush(stdout);
      }
    }
    ownOk = Summarize(ownRuns, "ka7 own client, ring", s) && ownOk;
    if (withUdp) ownOk = Summarize(udpRuns, "ka7 own client, udp", s) && ownOk;
    std::fflush(stdout);
  }
  busy.Stop();
  peer.Down();
  return ownOk ? 0 : 1;
}
