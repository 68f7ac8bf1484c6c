// Stream reception measured against Aravis: the program's own client (the
// camera front end, its receiver and assembler threads; reading through its
// packet ring, and reading its UDP socket) and Aravis's arv-camera-test-0.8,
// one after the other, against the same fake GigE Vision
// camera in private network namespaces, with the same width, height, pixel
// format, frame rate and packet size. Prints frames per second, the share of
// frames that lacked packets, and the CPU time of each, and the ratios.
#include <sys/resource.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "FakeCameraPeer.h"
#include "GigECamApi.h"
#include "LogWriter.h"
#include "StreamDataController.h"
#include "StreamReceiver.h"
#include "UdpSocket.h"
#include "UdpSocketWithHB.h"

namespace {

struct Settings {
  int seconds = 10;
  int repeat = 3;
  float rate = 30.0f;
  quint32 width = 1280;
  quint32 height = 960;
  quint32 packetSize = 1400;
  int lostPerThousand = 0;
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
  QString note;
  double LackedRatio() const { return total == 0 ? 0.0 : double(lacked) / double(total); }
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

// CPU seconds of each live thread of this process, by thread name.
QMap<QString, double> ThreadCpuSeconds() {
  QMap<QString, double> byName;
  for (const QString& tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat("/proc/self/task/" + tid + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
    const QList<QByteArray> f = line.mid(close + 2).split(' ');
    if (open < 0 || f.size() < 13) continue;
    byName[QString::fromUtf8(line.mid(open + 1, close - open - 1))] +=
        (f[11].toLongLong() + f[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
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

Figures RunOwn(fakecam::Peer& peer, const Settings& s, bool ring) {
  Figures f;
  f.name = ring ? "ka7 own client, ring" : "ka7 own client, udp";
  // Read when the stream channel is made, at the stream's start.
  if (ring)
    qunsetenv("KA7_STREAM_RING");
  else
    qputenv("KA7_STREAM_RING", "0");
  const UdpSocket::StreamIoCounts& io = UdpSocket::StreamCounts();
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
  // Block ids of the frames the assembler finished, for frames that never came.
  int lastBlock = -1;
  quint64 missing = 0;
  QObject::connect(GigECamApi::StreamController(), &StreamSignals::CompleteStructured, &receiver,
                   [&](ushort block) {
                     missing += MissingBetween(lastBlock, block);
                     lastBlock = block;
                   },
                   Qt::QueuedConnection);
  bool ringUsed = false;
  {
    QEventLoop wait;
    QTimer::singleShot(500, &wait, &QEventLoop::quit);
    wait.exec();
    ringUsed = GigECamApi::StreamSocket() && GigECamApi::StreamSocket()->RingActive();
  }
  if (ring && !ringUsed) f.name += " (fell back to udp)";
  // The measured window starts here, after the settling time, and ends before
  // the stream stops: frames, counters and CPU time all over the same window,
  // without opening, settling or closing.
  const StreamCounters& c = GigECamApi::StreamController()->Counters();
  delivered = 0;
  missing = 0;
  const quint64 completeBefore = c.complete.load(), lackedBefore = c.lacked.load();
  const uint64_t datagramsBefore = io.datagrams, batchesBefore = io.batches, waitsBefore = io.waits;
  const double cpuBefore = CpuSeconds(RUSAGE_SELF);
  const double cameraBefore = ProcessCpuSeconds(peer.CameraPid());
  QEventLoop loop;
  QTimer::singleShot(s.seconds * 1000, &loop, &QEventLoop::quit);
  QElapsedTimer clock;
  clock.start();
  loop.exec();
  const double elapsed = clock.elapsed() / 1000.0;
  f.cpuSeconds = CpuSeconds(RUSAGE_SELF) - cpuBefore;
  f.cameraCpuSeconds = ProcessCpuSeconds(peer.CameraPid()) - cameraBefore;
  const quint64 windowDelivered = delivered;
  // Frames with holes are delivered too (holes keep the previous picture);
  // frames that failed, or never came, show as gaps in the block ids.
  const quint64 lacked = c.lacked.load() - lackedBefore;
  f.total = (c.complete.load() - completeBefore) + lacked + missing;
  // Where the time went, for the threads that live as long as the stream
  // (the main thread's figure counts from the process start).
  QStringList threads;
  const QMap<QString, double> perThread = ThreadCpuSeconds();
  for (auto it = perThread.cbegin(); it != perThread.cend(); ++it)
    threads << QString("%1 %2").arg(it.key()).arg(it.value(), 0, 'f', 2);
  receiver.on_stream_stop();
  // The fake camera's own stop (its command register to 0).
  emit GigECamApi::Socket()->SetRegI32("AcquisitionStartReg", 0, 0);
  receiver.on_camera_close();
  f.frames = windowDelivered;
  f.lacked = lacked + missing;
  f.fps = windowDelivered / elapsed;
  f.ok = true;
  f.note = QString("%1 datagrams in %2 reads, %3 waits; threads: %4")
               .arg(io.datagrams.load() - datagramsBefore)
               .arg(io.batches.load() - batchesBefore)
               .arg(io.waits.load() - waitsBefore)
               .arg(threads.join(", "));
  return f;
}

Figures RunAravis(fakecam::Peer& peer, const Settings& s, bool packetSocket) {
  Figures f;
  f.name = packetSocket ? "aravis arv-camera-test" : "aravis --no-packet-socket";
  QStringList args = {"netns", "exec", peer.HostNamespace(), "arv-camera-test-0.8", "-n", fakecam::kCameraAddress,
                      "--duration=" + QString::number(s.seconds), "-w", QString::number(s.width), "-h",
                      QString::number(s.height), "-f", QString::number(s.rate), "-i", QString::number(s.packetSize),
                      "-j", "never", "--features", "PixelFormat=BayerRG8"};
  if (!packetSocket) args << "--no-packet-socket";
  const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
  const double cameraBefore = ProcessCpuSeconds(peer.CameraPid());
  const fakecam::ToolResult r = fakecam::RunTool("ip", args, (s.seconds + 60) * 1000);
  f.cpuSeconds = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
  f.cameraCpuSeconds = ProcessCpuSeconds(peer.CameraPid()) - cameraBefore;
  const QString out = QString::fromUtf8(r.out);
  const auto number = [&](const char* key) {
    const QRegularExpressionMatch m = QRegularExpression(QString(key) + R"(\s*=\s*(\d+))").match(out);
    return m.hasMatch() ? m.captured(1).toULongLong() : 0ull;
  };
  f.frames = number("n_completed_buffers");
  f.lacked = number("n_failures") + number("n_missing_frames") + number("n_timeouts") + number("n_aborted");
  f.fps = double(f.frames) / s.seconds;
  f.total = f.frames + f.lacked;
  f.ok = r.ok && out.contains("n_completed_buffers");
  if (!f.ok) f.note = QString::fromUtf8(r.err).left(200);
  const quint64 resent = number("n_resent_packets");
  if (resent) f.note = QString("%1 packets resent on request").arg(resent);
  return f;
}

void Print(const Figures& f, const Settings& s) {
  std::printf("%-28s fps %7.2f  frames %6llu  lacked %5llu (%6.2f %%)  cpu %6.3f s (%5.2f %% of a core)"
              "  camera side %6.3f s%s%s\n",
              qPrintable(f.name), f.fps, static_cast<unsigned long long>(f.frames),
              static_cast<unsigned long long>(f.lacked), 100.0 * f.LackedRatio(), f.cpuSeconds,
              100.0 * f.cpuSeconds / s.seconds, f.cameraCpuSeconds, f.note.isEmpty() ? "" : "  -- ",
              qPrintable(f.note));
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

}  // namespace

int main(int argc, char** argv) {
  // Every folder the client touches is a private one.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  QCoreApplication app(argc, argv);

  QCommandLineParser parser;
  parser.setApplicationDescription("Stream reception of the own client against Aravis, same fake camera.");
  parser.addHelpOption();
  const QCommandLineOption seconds("seconds", "Seconds of streaming per client.", "n", "10");
  const QCommandLineOption rate("rate", "Frames per second.", "fps", "30");
  const QCommandLineOption width("width", "Width.", "pixels", "1280");
  const QCommandLineOption height("height", "Height.", "pixels", "960");
  const QCommandLineOption packet("packet-size", "GVSP packet size.", "bytes", "1400");
  const QCommandLineOption lost("lost", "Packets the camera drops, per thousand.", "n", "0");
  const QCommandLineOption repeat("repeat", "Runs of each client, taken in turn.", "n", "3");
  const QCommandLineOption noUdp("no-udp", "Leave out the own client reading its UDP socket.");
  parser.addOptions({seconds, rate, width, height, packet, lost, repeat, noUdp});
  parser.process(app);
  Settings s;
  s.seconds = std::max(1, parser.value(seconds).toInt());
  s.rate = parser.value(rate).toFloat();
  s.width = parser.value(width).toUInt();
  s.height = parser.value(height).toUInt();
  s.packetSize = parser.value(packet).toUInt();
  s.lostPerThousand = parser.value(lost).toInt();
  s.repeat = std::max(1, parser.value(repeat).toInt());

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
  UdpSocket::SetInterfaceSource([] {
    NetworkInterfaceEntry e;
    e.address = fakecam::kHostAddress;
    e.mask = "255.255.255.0";
    e.broadcast = "10.77.0.255";
    return QList<NetworkInterfaceEntry>{e};
  });
  bool ok = false;
  peer.ArvTool({"control", QString("AcquisitionFrameRate=%1").arg(s.rate)}, &ok);
  QDir().mkpath(GetDataFolder2());
  if (!ok || !peer.ForeignWrite(fakecam::kRegistersValidAddress, 1) ||
      !peer.ForeignWrite(0x0D04, s.packetSize) || !peer.SeedDescription(GetDataFolder2(), &why)) {
    std::fprintf(stderr, "camera_stream_bench: camera not prepared %s\n", qPrintable(why));
    return 2;
  }

  std::printf("fake camera: %ux%u BayerRG8, %.1f fps, packet size %u, lost %d per thousand, %d s each, %d cores\n",
              s.width, s.height, double(s.rate), s.packetSize, s.lostPerThousand, s.seconds,
              QThread::idealThreadCount());
  // Taken in turn, so that a passing load on the machine meets all alike;
  // each own run sits next to the Aravis run it is compared with.
  const bool withUdp = !parser.isSet(noUdp);
  QList<Figures> ownRuns, udpRuns, aravisRuns;
  for (int i = 0; i < s.repeat; ++i) {
    ownRuns << RunOwn(peer, s, true);
    GigECamApi::Sys_Terminate();
    Print(ownRuns.last(), s);
    aravisRuns << RunAravis(peer, s, true);
    Print(aravisRuns.last(), s);
    if (withUdp) {
      udpRuns << RunOwn(peer, s, false);
      GigECamApi::Sys_Terminate();
      Print(udpRuns.last(), s);
    }
  }
  // Aravis reading plain UDP sockets, as the own client does, for comparison.
  Print(RunAravis(peer, s, false), s);
  const Figures aravis = Summary(aravisRuns, "aravis arv-camera-test");
  // One summary per way of reading, each against the same Aravis runs.
  const auto compare = [&](const QList<Figures>& runs, const QString& name) {
    const Figures own = Summary(runs, name);
    std::printf("\n");
    Print(own, s);
    Print(aravis, s);
    // The load of other work on the machine drifts between runs; each pair ran
    // back to back, so the median of the pairs' ratios is the steadier figure.
    QList<double> pairRatios, pairTotals;
    for (int i = 0; i < runs.size() && i < aravisRuns.size(); ++i) {
      const Figures& o = runs[i];
      const Figures& a = aravisRuns[i];
      if (!o.ok || !a.ok || a.cpuSeconds <= 0.0) continue;
      pairRatios << o.cpuSeconds / a.cpuSeconds;
      pairTotals << (o.cpuSeconds + o.cameraCpuSeconds) / (a.cpuSeconds + a.cameraCpuSeconds);
    }
    std::sort(pairRatios.begin(), pairRatios.end());
    std::sort(pairTotals.begin(), pairTotals.end());
    if (!pairRatios.isEmpty())
      std::printf("%s: cpu ratio of each pair run back to back: median %.3f (%.3f .. %.3f); with the camera side: "
                  "median %.3f\n",
                  qPrintable(name), pairRatios[pairRatios.size() / 2], pairRatios.first(), pairRatios.last(),
                  pairTotals[pairTotals.size() / 2]);
    if (own.ok && aravis.ok && aravis.fps > 0.0 && aravis.cpuSeconds > 0.0)
      std::printf("%s / aravis: fps ratio %.3f  cpu ratio %.3f  (with the camera side: %.3f)  lacked-frame ratio "
                  "%.4f vs %.4f\n",
                  qPrintable(name), own.fps / aravis.fps, own.cpuSeconds / aravis.cpuSeconds,
                  (own.cpuSeconds + own.cameraCpuSeconds) / (aravis.cpuSeconds + aravis.cameraCpuSeconds),
                  own.LackedRatio(), aravis.LackedRatio());
    return own.ok;
  };
  bool ownOk = compare(ownRuns, "ka7 own client, ring");
  if (withUdp) ownOk = compare(udpRuns, "ka7 own client, udp") && ownOk;
  peer.Down();
  return ownOk && aravis.ok ? 0 : 1;
}
