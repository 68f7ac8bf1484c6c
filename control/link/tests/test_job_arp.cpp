// The network search. The sweep and the table reading are checked with a
// stand-in ping program that sends nothing; the real ping and the kernel's
// neighbour table only inside a private network namespace that the test makes
// (a veth pair with scripted neighbours), never on the machine's interfaces.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>

#include "JobARP.h"
#include "LinkFakes.h"
#include "ModulePath.h"
#include "NeedsTools.h"
#include "Process.h"

using namespace linktest;

namespace {

struct Find {
  QString address, mac;
  double progress;
};

class JobArpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLinkShell();
    ASSERT_TRUE(dir.isValid());
    table = dir.path() + QStringLiteral("/arp");
    // Sends nothing, ends at once: the sweep's bookkeeping without traffic.
    JobARP::SetPingProgram(QStringLiteral("/bin/true"));
    JobARP::SetNeighbourTablePath(table);
    QObject::connect(&job, &JobARP::findAddress, [this](QString a, QString m, double p) { finds.push_back({a, m, p}); });
    QObject::connect(&job, &JobARP::jobCompleted, [this](int code, double) { completed.push_back(code); });
    QObject::connect(&job, &JobARP::jobProcessing, [this](int done, int total) { lastProgress = {done, total}; });
  }
  void TearDown() override {
    JobARP::SetPingProgram(QStringLiteral("/bin/ping"));
    JobARP::SetNeighbourTablePath(QStringLiteral("/proc/net/arp"));
    ResetLinkShell();
  }
  // A stand-in ping that sends nothing and ends once the file `go` exists.
  void UseHeldPing(const QString& go) {
    const QString path = dir.path() + QStringLiteral("/heldping");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nwhile [ ! -e '" + go.toUtf8() + "' ]; do sleep 0.02; done\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    JobARP::SetPingProgram(path);
  }
  // A stand-in ping that takes a while and sends nothing.
  void UseSlowPing() {
    const QString path = dir.path() + QStringLiteral("/slowping");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexec sleep 0.3\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    JobARP::SetPingProgram(path);
  }
  void WriteTable(const QByteArray& text) {
    QFile f(table);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }

  QTemporaryDir dir;
  QString table;
  LogCapture log;
  JobARP job;
  std::vector<Find> finds;
  std::vector<int> completed;
  std::pair<int, int> lastProgress{0, 0};
};

const QByteArray kHeader = "IP address       HW type     Flags       HW address            Mask     Device\n";

TEST_F(JobArpTest, SubnetSweepPingsEveryHostAndReportsTheMakersDevices) {
  WriteTable(kHeader +
             "192.168.1.20     0x1         0x2         00:4d:e2:61:80:01     *        eth0\n"
             "192.168.1.21     0x1         0x2         00-4D-E2-61-12-02     *        eth0\n"
             "192.168.1.22     0x1         0x2         00:4d:e2:62:80:03     *        eth0\n"   // another maker
             "192.168.1.23     0x1         0x0         00:00:00:00:00:00     *        eth0\n"   // no answer
             "garbage line\n"
             "192.168.1.24     0x1         0x2         00:4d:e2:61:80:0      *        eth0\n");  // short MAC
  job.start(QStringLiteral("192.168.1.77"), QStringLiteral("255.255.255.0"), false);
  EXPECT_EQ(job.iTotal, 254u);
  EXPECT_EQ(job.iStarted, 254u);
  EXPECT_TRUE(log.Contains(QStringLiteral("JobARP::startPing Address:192.168.1.1, Count=254")));
  EXPECT_TRUE(log.Contains(QStringLiteral("ttt JobARP::execPing  strAddress=192.168.1.1")));
  EXPECT_TRUE(log.Contains(QStringLiteral("ttt JobARP::execPing  strAddress=192.168.1.254")));
  EXPECT_FALSE(log.Contains(QStringLiteral("strAddress=192.168.1.255")));
  EXPECT_FALSE(log.Contains(QStringLiteral("strAddress=192.168.1.0")));
  ASSERT_TRUE(WaitFor([&] { return !completed.empty() && completed.back() == 1; }, 20000));
  EXPECT_EQ(lastProgress, std::make_pair(254, 254));
  // Intermediate table reads every 30 pings, then the final one.
  EXPECT_EQ(std::count(completed.begin(), completed.end(), 0), 8);
  EXPECT_EQ(job.iMode, -1);
  QStringList found;
  for (const Find& f : finds) found << f.address + QLatin1Char(' ') + f.mac;
  found.removeDuplicates();
  EXPECT_EQ(found, (QStringList{QStringLiteral("192.168.1.20 00.4D.E2.61.80.01"),
                                QStringLiteral("192.168.1.21 00.4D.E2.61.12.02")}));
  EXPECT_DOUBLE_EQ(finds.back().progress, 1.0);
}

TEST_F(JobArpTest, SweepSizesByMask) {
  struct Case {
    const char* address;
    const char* mask;
    uint32_t total;
    const char* first;
  } cases[] = {
      {"10.1.2.3", "255.255.255.255", 1, "10.1.2.3"},
      {"10.1.2.3", "255.255.255.254", 1, "10.1.2.2"},
      {"10.1.2.3", "255.255.255.252", 2, "10.1.2.1"},
      {"10.1.2.3", "255.255.255.248", 6, "10.1.2.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    WriteTable(kHeader);
    completed.clear();
    log.lines.clear();
    job.start(QLatin1String(c.address), QLatin1String(c.mask), false);
    EXPECT_EQ(job.iTotal, c.total);
    EXPECT_TRUE(log.Contains(QStringLiteral("ttt JobARP::execPing  strAddress=") + QLatin1String(c.first)));
    ASSERT_TRUE(WaitFor([&] { return !completed.empty() && completed.back() == 1; }));
  }
}

// The search reads every address with the program's one reader: one it
// refuses is not pinged under another reading ("010.0.0.1" was pinged as
// 10.0.0.1, a mask "255.255.255.0255" taken as 255.255.255.255), the log says
// why, and a neighbour table entry it refuses is not reported as a body.
TEST_F(JobArpTest, AddressesAreReadByTheOneReader) {
  struct Case {
    const char* address;
    const char* mask;
    const char* pinged;  // null: nothing
    const char* why;     // a part of the refusal line
  };
  const Case cases[] = {
      {"10.0.0.1", "255.255.255.255", "10.0.0.1", nullptr},
      {"010.0.0.1", "255.255.255.255", nullptr,
       "JobARP: address \"010.0.0.1\" is no IPv4 address: the number \"010\" has a leading zero"},
      {"10.0.0.01", "255.255.255.255", nullptr, "the number \"01\" has a leading zero"},
      {"+10.0.0.1", "255.255.255.255", nullptr, "JobARP: address \"+10.0.0.1\" is no IPv4 address"},
      {"10.0.0.1", "255.255.255.0255", nullptr, "JobARP: mask \"255.255.255.0255\" is no IPv4 address"},
      {"10.0.1", "255.255.255.255", nullptr, "not four numbers from 0 to 255"},
  };
  WriteTable(kHeader);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + std::string(" ") + c.mask);
    completed.clear();
    log.lines.clear();
    job.start(QLatin1String(c.address), QLatin1String(c.mask), true);
    ASSERT_TRUE(WaitFor([&] { return !completed.empty(); }));
    EXPECT_EQ(completed, std::vector<int>{99});
    if (c.pinged) {
      EXPECT_TRUE(log.Contains(QStringLiteral("ttt JobARP::execPing  strAddress=") + QLatin1String(c.pinged)));
    } else {
      EXPECT_FALSE(log.Contains(QStringLiteral("JobARP::execPing"))) << log.lines.join('\n').toStdString();
      EXPECT_TRUE(log.Contains(QLatin1String(c.why))) << log.lines.join('\n').toStdString();
    }
  }

  WriteTable(kHeader + "010.0.0.5 0x1 0x2 00:4d:e2:61:80:05 * eth0\n"
                       "10.0.0.6 0x1 0x2 00:4d:e2:61:80:06 * eth0\n");
  completed.clear();
  job.start(QStringLiteral("10.0.0.6"), QStringLiteral("255.255.255.255"), false);
  ASSERT_TRUE(WaitFor([&] { return !completed.empty() && completed.back() == 1; }));
  QStringList found;
  for (const Find& f : finds) found << f.address;
  EXPECT_EQ(found, QStringList{QStringLiteral("10.0.0.6")});
  EXPECT_TRUE(log.Contains(QStringLiteral("JobARP::arpFinished: 00.4D.E2.61.80.05 at \"010.0.0.5\" skipped")));
}

TEST_F(JobArpTest, PinpointJobEndsWithoutReadingTheTable) {
  WriteTable(kHeader + "10.1.2.3 0x1 0x2 00:4d:e2:61:80:01 * eth0\n");
  UseSlowPing();
  job.start(QStringLiteral("10.1.2.3"), QStringLiteral("255.255.255.255"), true);
  EXPECT_EQ(job.iMode, 99);
  // A second start while one runs is ignored.
  job.start(QStringLiteral("10.9.9.9"), QStringLiteral("255.255.255.255"), true);
  EXPECT_FALSE(log.Contains(QStringLiteral("10.9.9.9")));
  ASSERT_TRUE(WaitFor([&] { return !completed.empty(); }));
  EXPECT_EQ(completed, std::vector<int>{99});
  EXPECT_TRUE(finds.empty());
  EXPECT_EQ(job.iMode, -1);
}

TEST_F(JobArpTest, AbortStopsTheSweepAndSilencesThePingsStillRunning) {
  WriteTable(kHeader);
  const QString go = dir.path() + QStringLiteral("/go");
  UseHeldPing(go);
  // The pings end with the test however it ends: the job waits for them as it goes.
  struct Release {
    QString go;
    void Now() const {
      QFile file(go);
      if (file.open(QIODevice::WriteOnly)) file.close();
    }
    ~Release() { Now(); }
  } release{go};
  int reports = 0;
  // Aborted from inside the sweep, as a cancel reaches it through the event loop.
  QTimer::singleShot(100, [&] { job.abort(); });
  QObject::connect(&job, &JobARP::jobProcessing, [&](int, int) { ++reports; });
  job.start(QStringLiteral("10.1.2.3"), QStringLiteral("255.255.255.0"), false);
  EXPECT_LT(job.iStarted, 254u);
  EXPECT_TRUE(log.Contains(QStringLiteral("JobARP::startPing OUT[bAbort:1]")));
  // Every ping started is still held; let them end, and wait until each has
  // told the job so.
  const QList<PingProcess*> pings = job.findChildren<PingProcess*>();
  ASSERT_EQ(pings.size(), int(job.iStarted));
  ASSERT_GT(pings.size(), 0);
  int ended = 0;
  for (PingProcess* ping : pings) QObject::connect(ping, &PingProcess::finished, &job, [&ended](int) { ++ended; });
  release.Now();
  ASSERT_TRUE(QFile::exists(go));
  ASSERT_TRUE(WaitFor([&] { return ended == pings.size(); }, 20000)) << ended << " of " << pings.size() << " ended";
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(completed.empty());
  EXPECT_EQ(job.iMode, -1);
}

TEST(NetworkDeviceInfoTest, ModelFromTheMacWhenNoneIsGiven) {
  struct Case {
    const char* mac;
    const char* model;
    const char* expected;
    int given;
  } cases[] = {
      {"00.4D.E2.61.80.01", "", "Ka7-E", 0},
      {"00.4D.E2.61.FF.01", "", "Ka7-E", 0},
      {"00.4D.E2.61.7F.01", "", "Ka7-A", 0},
      {"00.4D.E2.61.12.01", "Lab 3", "Lab 3", 1},
      {"00.4D.E2.61.80", "", "", 1},  // not 17 characters: nothing derived
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    const NetworkDeviceInfo info(QStringLiteral("192.168.0.10"), QLatin1String(c.mac), QLatin1String(c.model));
    EXPECT_EQ(info.strModel, QLatin1String(c.expected));
    EXPECT_EQ(info.bModelGiven, c.given);
    EXPECT_EQ(info.bNameRead, 0);
  }
  EXPECT_EQ(NetworkDeviceInfo(QStringLiteral("192.168.0.10"), QStringLiteral("00.4D.E2.61.80.01"), {}).displayText(),
            QStringLiteral("192.168.0.10(Ka7-E)"));
}

TEST(JobArpArguments, AnArgumentVectorWithTheReplyWait) {
  EXPECT_EQ(JobARP::PingArguments(QStringLiteral("10.0.0.7")),
            (QStringList{"-n", "-c", "1", "-W", "0.01", "10.0.0.7"}));
  EXPECT_EQ(JobARP::PingArguments(QStringLiteral("10.0.0.255")),
            (QStringList{"-n", "-c", "1", "-W", "1", "10.0.0.255"}));
  // Text that a shell would act on stays one argument.
  EXPECT_EQ(JobARP::PingArguments(QStringLiteral("1.2.3.4;reboot")).last(), QStringLiteral("1.2.3.4;reboot"));
  EXPECT_EQ(JobARP::NormaliseMac(QStringLiteral("00-4d-e2:61-80-0a")), QStringLiteral("00.4D.E2.61.80.0A"));
}

// ---- the real ping and neighbour table, inside a namespace of the test's own ----

constexpr const char* kInNamespace = "KA7_JOBARP_IN_PRIVATE_NETNS";

// How a tool run ended: it could not start, did not end in time, or its
// exit status.
enum class ToolRun { NotStarted, TimedOut, Failed, Ok };

ToolRun RunToolFor(const std::vector<std::string>& argv, int timeoutMs) {
  ka7::platform::Process p;
  if (ka7::platform::Process::SpawnSilent(argv[0], {argv.begin() + 1, argv.end()}, &p) != 0)
    return ToolRun::NotStarted;
  if (!p.WaitEnded(timeoutMs)) {
    p.Signal(SIGKILL);
    p.WaitEnded(1000);
    return ToolRun::TimedOut;
  }
  return p.WaitStatus() == 0 ? ToolRun::Ok : ToolRun::Failed;
}

bool RunTool(const std::vector<std::string>& argv) { return RunToolFor(argv, 10000) == ToolRun::Ok; }

const char* Ip() { return QFile::exists(QStringLiteral("/usr/sbin/ip")) ? "/usr/sbin/ip" : "/sbin/ip"; }

TEST(JobArpNamespace, FindsTheScriptedBodiesOnATestSubnet) {
  if (!std::getenv(kInNamespace)) {
    // Run this very test again in a fresh network namespace: whatever it pings
    // stays there.
    if (!QFile::exists(QStringLiteral("/bin/ping"))) KA7_SKIP_FOR_WANT_OF(true, "no ping program (iputils-ping)");
    if (!QFile::exists(QStringLiteral("/usr/bin/unshare")))
      KA7_SKIP_FOR_WANT_OF(true, "no unshare program (util-linux)");
    // A loaded machine can be slow to make a namespace: that is no want of one.
    const ToolRun probe = RunToolFor({"/usr/bin/unshare", "-n", "/bin/true"}, 60000);
    ASSERT_NE(probe, ToolRun::TimedOut) << "unshare -n did not end within 60 s";
    if (probe != ToolRun::Ok) KA7_SKIP_FOR_WANT_OF(true, "no private network namespace here (unshare -n needs root)");
    ::setenv(kInNamespace, "1", 1);
    ka7::platform::Process child;
    const int err = ka7::platform::Process::Spawn(
        "/usr/bin/unshare",
        {"-n", ka7::platform::ExecutablePath(), "--gtest_filter=JobArpNamespace.FindsTheScriptedBodiesOnATestSubnet"},
        &child);
    ::unsetenv(kInNamespace);
    ASSERT_EQ(err, 0);
    ASSERT_TRUE(child.WaitEnded(60000));
    EXPECT_EQ(child.WaitStatus(), 0) << "the test failed inside its namespace (see its output above)";
    return;
  }
  // Inside: a veth pair carries 10.77.0.0/29; the scripted bodies are
  // neighbours of fixed hardware addresses.
  const std::string ip = Ip();
  ASSERT_TRUE(RunTool({ip, "link", "set", "lo", "up"}));
  ASSERT_TRUE(RunTool({ip, "link", "add", "k7s0", "type", "veth", "peer", "name", "k7s1"}));
  ASSERT_TRUE(RunTool({ip, "addr", "add", "10.77.0.1/29", "dev", "k7s0"}));
  ASSERT_TRUE(RunTool({ip, "link", "set", "k7s0", "up"}));
  ASSERT_TRUE(RunTool({ip, "link", "set", "k7s1", "up"}));
  struct Body {
    const char* address;
    const char* mac;
  } bodies[] = {{"10.77.0.3", "00:4d:e2:61:80:33"}, {"10.77.0.5", "00:4d:e2:61:11:55"}, {"10.77.0.6", "02:00:00:00:00:66"}};
  for (const Body& b : bodies)
    ASSERT_TRUE(RunTool({ip, "neigh", "replace", b.address, "lladdr", b.mac, "dev", "k7s0", "nud", "permanent"}));

  ResetLinkShell();
  LogCapture log;
  JobARP job;
  QStringList found;
  std::vector<int> completed;
  QObject::connect(&job, &JobARP::findAddress, [&](QString a, QString m, double) {
    const QString row = a + QLatin1Char(' ') + m;
    if (!found.contains(row)) found << row;
  });
  QObject::connect(&job, &JobARP::jobCompleted, [&](int code, double) { completed.push_back(code); });
  job.start(QStringLiteral("10.77.0.1"), QStringLiteral("255.255.255.248"), false);
  EXPECT_EQ(job.iTotal, 6u);
  ASSERT_TRUE(WaitFor([&] { return !completed.empty() && completed.back() == 1; }, 30000));
  found.sort();
  EXPECT_EQ(found, (QStringList{QStringLiteral("10.77.0.3 00.4D.E2.61.80.33"),
                                QStringLiteral("10.77.0.5 00.4D.E2.61.11.55")}));
}

}  // namespace
