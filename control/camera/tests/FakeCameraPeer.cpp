/*
 * Gives tests a GigE Vision camera on a network of their own: Aravis's fake camera runs in one
 * network namespace, and the calling thread moves into another joined to it by a veth pair. Peer's
 * Up builds this and Down takes it apart, both on the same thread, because a namespace belongs to
 * a thread. If asked, a relay takes the camera's address and can delay or withhold requests. Other
 * functions build descriptions and archives for the program to read, measure peak memory, and
 * check how the tests behave when the camera stays silent.
 */
#include "FakeCameraPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <csignal>
#include <utility>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "GenICamFile.h"
#include "GvcpProtocol.h"
#include "RegisterDescription.h"
#include "SkipStatus.h"
#include "UdpSocket.h"

namespace fakecam {

// A program that cannot be started takes the same path as one that runs too long: waitForFinished
// returns false and the result goes back without output.
ToolResult RunTool(const QString& program, const QStringList& args, int timeoutMs) {
  QProcess p;
  p.start(program, args);
  ToolResult r;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(5000);
    return r;
  }
  // The exit code means something only after a normal exit, so a crash is ruled out first.
  r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// Adds to the fake camera's own description the registers the program looks up by name. The result
// is empty when the input is not XML or lacks a register to be copied.
QByteArray CompleteDescription(const QByteArray& peerXml) {
  QDomDocument doc;
  if (!doc.setContent(peerXml)) return {};
  QDomElement root = doc.documentElement();
  // Appends one register node. GevCCPReg, for example, becomes an IntReg with Address 0x0a00,
  // Length 4 and AccessMode RW; a Bit child appears only when a bit of 0 or more is given.
  const auto addRegister = [&](const QString& tag, const QString& name, uint32_t address, const QString& access,
                               int bit = -1, int length = 4) {
    QDomElement e = doc.createElement(tag);
    e.setAttribute("Name", name);
    const auto child = [&](const QString& t, const QString& text) {
      QDomElement c = doc.createElement(t);
      c.appendChild(doc.createTextNode(text));
      e.appendChild(c);
    };
    child("Address", QStringLiteral("0x%1").arg(address, 4, 16, QChar('0')));
    child("Length", QString::number(length));
    child("AccessMode", access);
    if (bit >= 0) child("Bit", QString::number(bit));
    root.appendChild(e);
  };
  // Major and minor version share one 32-bit word at address 0, so both entries carry the same
  // address.
  addRegister("IntReg", "GevVersionMajorReg", 0x0000, "RO");
  addRegister("IntReg", "GevVersionMinorReg", 0x0000, "RO");
  addRegister("IntReg", "GevHeartbeatTimeoutReg", 0x0938, "RW");
  addRegister("MaskedIntReg", "GevGVCPHeartbeatDisableReg", 0x0954, "RW", 31);
  addRegister("IntReg", "GevCCPReg", 0x0A00, "RW");
  addRegister("IntReg", "GevMCPHostPortReg", 0x0B00, "RW");
  addRegister("IntReg", "GevSCPHostPortReg", 0x0D00, "RW");
  addRegister("IntReg", "GevSCPSPacketSizeReg", 0x0D04, "RW");
  addRegister("IntReg", "GevSCDAReg", 0x0D18, "RW");
  addRegister("IntReg", "GevSCSPReg", 0x0D1C, "RO");
  // Writing 1 starts the peer's acquisition; its stop is a 0 there, which the
  // program never writes, so the stop goes to a scratch word instead.
  addRegister("IntReg", "AcquisitionStartReg", 0x0124, "WO");
  addRegister("IntReg", "AcquisitionStopReg", kAcquisitionStopAddress, "RW");
  addRegister("IntReg", "PixelSizeReg", kPixelSizeAddress, "RW");
  addRegister("FloatReg", "AcquisitionFrameRateReg", kFrameRateAddress, "RW");
  // The exposure time, its minimum and its maximum lie in three consecutive 4-byte words, hence
  // the offsets 0, 4 and 8.
  addRegister("FloatReg", "ExposureTimeReg", kExposureTimeAddress, "RW");
  addRegister("FloatReg", "ExposureTimeMinReg", kExposureTimeAddress + 4, "RW");
  addRegister("FloatReg", "ExposureTimeMaxReg", kExposureTimeAddress + 8, "RW");
  addRegister("FloatReg", "GammaReg", kGammaAddress, "RW");
  addRegister("IntReg", "ExposureAutoReg", kExposureAutoAddress, "RW");
  addRegister("IntReg", "BalanceWhiteAutoReg", kBalanceWhiteAutoAddress, "RW");
  addRegister("StringReg", "DeviceFirmwareVersionReg", 0x0088, "RO", -1, 32);
  // The vendor's registers, named as its description names them (their
  // addresses through other nodes): the program's fixed registers stand for
  // them, and the fake camera keeps those addresses as memory.
  for (const RegisterEntry& fixed : FixedRegisters()) {
    QDomElement e = doc.createElement(fixed.kind == 1 ? "FloatReg" : "IntReg");
    e.setAttribute("Name", fixed.name);
    QDomElement address = doc.createElement("pAddress");
    address.appendChild(doc.createTextNode(fixed.name + "Address"));
    e.appendChild(address);
    root.appendChild(e);
  }
  const QDomNodeList regs = doc.elementsByTagName("IntReg");
  const QList<QPair<QString, QString>> aliases = {{"WidthRegister", "WidthReg"},
                                                  {"HeightRegister", "HeightReg"},
                                                  {"OffsetXRegister", "OffsetXReg"},
                                                  {"OffsetYRegister", "OffsetYReg"},
                                                  {"PixelFormatRegister", "PixelFormatReg"}};
  // The node list is live: it follows changes to the document. Copies are therefore collected
  // first and appended after the walk, or each appended IntReg would lengthen the list being
  // walked.
  QList<QDomElement> copies;
  for (int i = 0; i < regs.size(); ++i) {
    const QDomElement e = regs.at(i).toElement();
    for (const auto& [peerName, ownName] : aliases) {
      if (e.attribute("Name") != peerName) continue;
      QDomElement copy = e.cloneNode(true).toElement();
      copy.setAttribute("Name", ownName);
      copies << copy;
    }
  }
  // Five copies are expected. A description without OffsetXRegister, for instance, gives four and
  // is turned down as a whole.
  if (copies.size() != aliases.size()) return {};
  for (QDomElement& c : copies) root.appendChild(c);
  return doc.toByteArray();
}

QByteArray FlatDescription() {
  const QByteArray head = "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"Flat\" VendorName=\"Test\">";
  const QByteArray tail = "</RegisterDescription>\n";
  // Within the size a description may have: only its elements are too many.
  const qsizetype elements = (qsizetype(genicam::kMaxDescriptionBytes) - head.size() - tail.size()) / 4;
  // Each empty element takes 4 bytes and the division rounds down, so 1003 spare bytes give 250
  // elements and the total stays within the bound.
  return head + QByteArray("<a/>").repeated(elements) + tail;
}

bool WriteFlatArchive(const QString& path, QString* why) { return WriteArchive(path, FlatDescription(), why); }

// The enum's number is the index, so the names must stay in the order of Padding's values and a
// new value needs a name here.
std::string PaddingName(Padding padding) {
  static const char* const kNames[] = {"Attributes", "Comments", "Instructions", "LargeComments"};
  return kNames[int(padding)];
}

// Builds a small description with the image and acquisition features, then fills it up to about
// the wished size with one kind of content. The padding follows the registers, so a reader has to
// get through all of it to reach the closing tag.
QByteArray PaddedDescription(Padding padding, qsizetype bytes) {
  const QByteArray head =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<RegisterDescription ModelName=\"Padded\" VendorName=\"Test\" StandardNameSpace=\"None\" "
      "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
      "MinorVersion=\"0\" SubMinorVersion=\"0\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
      "  <Integer Name=\"Width\"><pValue>WidthRegister</pValue></Integer>\n"
      "  <Integer Name=\"Height\"><pValue>HeightRegister</pValue></Integer>\n"
      "  <Integer Name=\"OffsetX\"><pValue>OffsetXRegister</pValue></Integer>\n"
      "  <Integer Name=\"OffsetY\"><pValue>OffsetYRegister</pValue></Integer>\n"
      "  <Enumeration Name=\"PixelFormat\"><EnumEntry Name=\"BayerRG8\"><Value>17301513</Value></EnumEntry>"
      "<pValue>PixelFormatRegister</pValue></Enumeration>\n"
      "  <Command Name=\"AcquisitionStart\"><pValue>AcquisitionCommand</pValue><CommandValue>1</CommandValue>"
      "</Command>\n"
      "  <Command Name=\"AcquisitionStop\"><pValue>AcquisitionCommand</pValue><CommandValue>0</CommandValue>"
      "</Command>\n";
  QByteArray registers;
  const std::pair<const char*, uint32_t> kRegisters[] = {{"WidthRegister", 0x100},      {"HeightRegister", 0x104},
                                                         {"OffsetXRegister", 0x108},    {"OffsetYRegister", 0x10C},
                                                         {"PixelFormatRegister", 0x128}, {"AcquisitionCommand", 0x124}};
  for (const auto& [name, address] : kRegisters)
    registers += QStringLiteral("  <IntReg Name=\"%1\"><Address>0x%2</Address><Length>4</Length>"
                                "<AccessMode>RW</AccessMode><Endianess>BigEndian</Endianess></IntReg>\n")
                     .arg(QLatin1String(name))
                     .arg(address, 0, 16)
                     .toLatin1();
  const QByteArray tail = "</RegisterDescription>\n";
  // A size below that of the fixed parts leaves no room: the description then comes back whole and
  // without padding, longer than asked.
  const qsizetype room = std::max<qsizetype>(bytes - head.size() - registers.size() - tail.size(), 0);
  QByteArray pad;
  switch (padding) {
    case Padding::Attributes: {
      // Twelve empty attributes on each element make the number of attributes grow much faster
      // than the number of elements.
      const QByteArray one = "<P a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\" j=\"\" k=\"\" l=\"\"/>";
      pad = one.repeated(room / one.size());
      break;
    }
    case Padding::Comments:
      // The shortest comment is 7 bytes long, so 700 bytes of room hold 100 of them; the
      // instruction below takes 5 bytes.
      pad = QByteArray("<!---->").repeated(room / 7);
      break;
    case Padding::Instructions:
      pad = QByteArray("<?p?>").repeated(room / 5);
      break;
    case Padding::LargeComments: {
      // The markers add 7 bytes to 1048568 of text, so a comment is one byte short of 1 MiB. Less
      // room than that yields no comment at all.
      const QByteArray one = "<!--" + QByteArray((1 << 20) - 8, 'x') + "-->";
      pad = one.repeated(room / one.size());
      break;
    }
  }
  return head + registers + pad + "\n" + tail;
}

bool WriteArchive(const QString& path, const QByteArray& xml, QString* why) {
  QTemporaryDir dir;
  QFile source(dir.filePath("description.xml"));
  if (!source.open(QIODevice::WriteOnly) || source.write(xml) != xml.size()) {
    if (why) *why = "no scratch file";
    return false;
  }
  // Closing flushes the buffered text to disk; zip, a separate process, would otherwise read a
  // file cut short.
  source.close();
  // Given an existing archive, zip adds to it instead of replacing it, and an entry from before
  // would stay inside.
  QFile::remove(path);
  if (!RunTool("zip", {"-j", "-q", "-9", path, source.fileName()}).ok) {
    if (why) *why = "zip is not installed (Debian package zip)";
    return false;
  }
  return true;
}

// Asks only what can be known without changing the machine: the tools on the PATH and the root
// user. A caller can thus give up before a namespace has been made.
bool MachineAllowsPeer(QString* why) {
  for (const char* tool : {"ip", "arv-fake-gv-camera-0.8", "arv-tool-0.8"}) {
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
      if (why) *why = QString(tool) + " is not installed (Debian packages iproute2, aravis-tools, aravis-tools-cli)";
      return false;
    }
  }
  if (::geteuid() != 0) {
    if (why) *why = "network namespaces need root";
    return false;
  }
  return true;
}

Peer::Peer() = default;

// Down can be repeated and copes with a half-finished Up, so tests need not call it themselves.
Peer::~Peer() { Down(); }

// Builds the network, starts the camera and the relay if wanted, then moves the calling thread
// into the host namespace. A refusal leaves what was made so far in place, for Down or the
// destructor to clear away.
bool Peer::Up(QString* why, const QStringList& extraArgs) {
  const auto refuse = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  if (!MachineAllowsPeer(why)) return false;
  const QString pid = QString::number(QCoreApplication::applicationPid());
  // The process id keeps test processes running side by side apart. Interface names may have at
  // most 15 characters, which is why their prefixes are so short.
  nsCamera_ = "ka7camA" + pid;
  nsHost_ = "ka7camB" + pid;
  vethCamera_ = "k7a" + pid;
  vethHost_ = "k7b" + pid;
  // Without the relay the fake camera sits in the camera namespace itself. With it, that namespace
  // holds the relay under the camera's address, and the camera moves to a third one.
  nsFake_ = relayed_ ? "ka7camC" + pid : nsCamera_;
  vethFake_ = relayed_ ? "k7c" + pid : vethCamera_;
  // A namespace left by an earlier run of the same pid would make the add fail.
  RunTool("ip", {"netns", "del", nsCamera_});
  RunTool("ip", {"netns", "del", nsHost_});
  if (relayed_) RunTool("ip", {"netns", "del", nsFake_});
  if (!RunTool("ip", {"netns", "add", nsCamera_}).ok) return refuse("ip netns add is not permitted here");
  // Noted right after each success, so that Down deletes just the namespaces this call created.
  madeCamera_ = true;
  if (!RunTool("ip", {"netns", "add", nsHost_}).ok) return refuse("second namespace refused");
  madeHost_ = true;
  if (relayed_) {
    if (!RunTool("ip", {"netns", "add", nsFake_}).ok) return refuse("third namespace refused");
    madeFake_ = true;
  }
  const QString camera = kCameraAddress;
  const QString host = kHostAddress;
  // "brd +" makes ip derive the broadcast address from the prefix, for a /24 the one ending in
  // .255. Without it the interface has no broadcast address, the state that asItShips_ keeps.
  const QStringList broadcast = asItShips_ ? QStringList{} : QStringList{"brd", "+"};
  // The first step creates both ends of the pair at once and puts the far end straight into the
  // host namespace. Addresses and links follow, as they need the interfaces to exist.
  QList<QStringList> steps = {
      {"-n", nsCamera_, "link", "add", vethCamera_, "type", "veth", "peer", "name", vethHost_, "netns", nsHost_},
      QStringList{"-n", nsCamera_, "addr", "add", camera + "/24"} + broadcast + QStringList{"dev", vethCamera_},
      QStringList{"-n", nsHost_, "addr", "add", host + "/24"} + broadcast + QStringList{"dev", vethHost_},
      {"-n", nsCamera_, "link", "set", "lo", "up"},
      {"-n", nsHost_, "link", "set", "lo", "up"},
      {"-n", nsCamera_, "link", "set", vethCamera_, "up"},
      {"-n", nsHost_, "link", "set", vethHost_, "up"},
  };
  if (relayed_) {
    // The camera one pair further, the relay between; the second controller
    // beside the program.
    const QString relaySide = "k7d" + pid;
    steps += QList<QStringList>{
        {"-n", nsFake_, "link", "add", vethFake_, "type", "veth", "peer", "name", relaySide, "netns", nsCamera_},
        {"-n", nsFake_, "addr", "add", "10.78.0.1/24", "brd", "+", "dev", vethFake_},
        {"-n", nsCamera_, "addr", "add", "10.78.0.2/24", "brd", "+", "dev", relaySide},
        {"-n", nsFake_, "link", "set", "lo", "up"},
        {"-n", nsFake_, "link", "set", vethFake_, "up"},
        {"-n", nsCamera_, "link", "set", relaySide, "up"},
        {"-n", nsHost_, "addr", "add", QString(kSecondControllerAddress) + "/24", "dev", vethHost_},
    };
  }
  for (const QStringList& step : steps)
    if (!RunTool("ip", step).ok) return refuse("ip " + step.join(' ') + " failed");

  // The kernel marks a new link running (carrier) up to a second later; the
  // client takes only running interfaces.
  bool running = false;
  QElapsedTimer linking;
  linking.start();
  while (!running && linking.elapsed() < 10000) {
    running = RunTool("ip", {"-n", nsHost_, "link", "show", vethHost_}, 5000).out.contains("state UP");
    if (!running) QThread::msleep(50);
  }
  if (!running) return refuse("the host side of the veth pair does not come up");

  extraArgs_ = extraArgs;
  fake_.setProcessChannelMode(QProcess::MergedChannels);
  // Nobody reads what it prints: no pipe for the owner's event loop to watch.
  fake_.setStandardOutputFile(QProcess::nullDevice());
  // The camera ends with the process that started it, also when that one crashes.
  fake_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  // "ip netns exec" replaces itself with the command it runs, so the process held here is the
  // camera, and kill() reaches it directly.
  fake_.start("ip", QStringList{"netns", "exec", nsFake_, "arv-fake-gv-camera-0.8", "-i", vethFake_} + extraArgs);
  if (!fake_.waitForStarted(10000)) return refuse("the fake camera did not start");
  if (relayed_) {
    // The descriptor passes to the relay's thread, which closes it.
    const int relayNs = ::open(("/run/netns/" + nsCamera_).toUtf8().constData(), O_RDONLY | O_CLOEXEC);
    if (relayNs < 0) return refuse("cannot open the relay's namespace");
    relayStop_ = false;
    std::promise<bool> bound;
    // Waiting for the relay's word ensures that its port is open before the first request goes
    // out. The promise lives in this block, and RunRelay sets it once on either path before its
    // loop begins.
    std::future<bool> isBound = bound.get_future();
    relay_ = std::thread([this, relayNs, &bound] { RunRelay(relayNs, &bound); });
    if (!isBound.get()) return refuse("the relay cannot bind the camera's port");
  }

  // Down needs this to bring the thread back. It must be opened before setns, after which the path
  // would name the host namespace.
  ownNamespace_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (ownNamespace_ < 0) return refuse("cannot open the own namespace");
  const int hostNs = ::open(("/run/netns/" + nsHost_).toUtf8().constData(), O_RDONLY | O_CLOEXEC);
  if (hostNs < 0) return refuse("cannot open the host namespace");
  // Only the calling thread moves. Sockets it opened earlier stay in their old namespace, while
  // threads and processes it starts from here on inherit the new one.
  const int rc = ::setns(hostNs, CLONE_NEWNET);
  ::close(hostNs);
  if (rc != 0) return refuse("setns failed");
  entered_ = true;
  QString silent;
  // Asked only after the move, because the question needs a socket in the host namespace to reach
  // the camera.
  if (!AwaitAnswer(&silent)) return refuse(silent);
  if (asItShips_) return true;
  // A real camera reports its subnet mask; the fake one reports none until told.
  if (!ForeignWrite(kSubnetMaskAddress, 0xFFFFFF00)) return refuse("the camera's subnet mask cannot be set");
  // Continuous acquisition, as a camera comes; the fake one starts in none.
  if (!ForeignWrite(kAcquisitionModeAddress, 1)) return refuse("the acquisition mode cannot be set");
  return true;
}

// Ends the camera without a farewell, as if its power had gone, while the namespaces and links
// stay. The wait matters to StartCamera: a QProcess cannot start again while its old process still
// runs.
void Peer::KillCamera() {
  if (fake_.state() == QProcess::NotRunning) return;
  fake_.kill();
  fake_.waitForFinished(5000);
}

// Needs an earlier successful Up, whose namespace, arguments and process settings it uses again.
// The new process begins with fresh registers; the subnet mask and acquisition mode that Up writes
// are not written again here.
bool Peer::StartCamera(QString* why) {
  KillCamera();
  fake_.start("ip", QStringList{"netns", "exec", nsFake_, "arv-fake-gv-camera-0.8", "-i", vethFake_} + extraArgs_);
  if (!fake_.waitForStarted(10000)) {
    if (why) *why = "the fake camera did not start again";
    return false;
  }
  QString silent;
  if (AwaitAnswer(&silent)) return true;
  if (why) *why = "started again, " + silent;
  return false;
}

namespace {
// How long a camera is asked before it is taken for one that never answers:
// the fake one answers within a second on an idle machine. The harness's own
// tests shorten it (KA7_FAKE_CAMERA_ANSWER_MS) for a camera kept from answering.
int AnswerWaitMs() {
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue("KA7_FAKE_CAMERA_ANSWER_MS", &ok);
  // Text that is no number, zero and negative values all fall back to 30000 ms; "1500" gives 1500.
  return ok && ms > 0 ? ms : 30000;
}
}  // namespace

// Unlike elsewhere in this class, why must not be null. The time is checked after a try, so the
// camera is asked at least once however short the wait.
bool Peer::AwaitAnswer(QString* why) {
  const int waitMs = AnswerWaitMs();
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    // A register read (arv-tool would not take a camera whose description it
    // cannot read).
    QByteArray answer;
    // A register answer has an 8-byte header and 4 bytes of data, hence 12. The first two bytes
    // are the status, and zero means success.
    if (Foreign(gvcp::BuildReadReg(++foreignId_, 0x0000), &answer) && answer.size() >= 12 && answer[0] == 0 &&
        answer[1] == 0)
      return true;
    // Refused at once while nothing listens yet: the next try a little later,
    // unless the camera's process has ended, which then never answers.
    if (fake_.state() == QProcess::NotRunning || fake_.waitForFinished(100)) {
      *why = QString("the fake camera ended (exit code %1) before it answered").arg(fake_.exitCode());
      return false;
    }
    if (waited.elapsed() >= waitMs) {
      *why = QString("the fake camera does not answer (asked for %1 ms)").arg(waited.elapsed());
      return false;
    }
  }
}

// The order matters: a namespace lives on after its name is deleted while a thread, process or
// socket still uses it. So the second controller's socket closes, this thread leaves, and the
// camera and relay end before the names are deleted.
void Peer::Down() {
  second_.reset();
  if (entered_) {
    ::setns(ownNamespace_, CLONE_NEWNET);
    entered_ = false;
  }
  if (ownNamespace_ >= 0) ::close(ownNamespace_);
  ownNamespace_ = -1;
  if (fake_.state() != QProcess::NotRunning) {
    fake_.kill();
    fake_.waitForFinished(5000);
  }
  // The relay looks at this flag on each turn of its loop and waits at most about 20 ms in
  // between, so the join is short.
  relayStop_ = true;
  if (relay_.joinable()) relay_.join();
  if (madeHost_) RunTool("ip", {"netns", "del", nsHost_});
  if (madeCamera_) RunTool("ip", {"netns", "del", nsCamera_});
  if (madeFake_) RunTool("ip", {"netns", "del", nsFake_});
  madeHost_ = madeCamera_ = madeFake_ = false;
}

void Peer::SetRelayRule(RelayRule rule) {
  // The relay's thread calls the rule under this same lock, so once this function returns the
  // former rule is no longer running. The rule must cope with being called from that thread.
  std::lock_guard lock(ruleMutex_);
  rule_ = std::move(rule);
}

namespace {

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// Each byte is widened before its shift: a plain byte becomes a signed int, and 0x80 or more moved
// up 24 places would not fit in it.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

sockaddr_in Ipv4(const char* address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

}  // namespace

// Stands in the camera's place on the control port. Requests pass through the rule and on to the
// camera; answers wait in a list until their time and leave by the front socket, so a client sees
// them come from the address it wrote to. The function owns namespaceFd.
void Peer::RunRelay(int namespaceFd, std::promise<bool>* bound) {
  // The relay's sockets are made in its namespace (a thread's own); they stay
  // there whatever thread reads them.
  const bool entered = ::setns(namespaceFd, CLONE_NEWNET) == 0;
  ::close(namespaceFd);
  // Every socket of the relay is non-blocking: no read or send of it can
  // hold the thread past a stop.
  const int front = entered ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
  const sockaddr_in any = Ipv4("0.0.0.0", gvcp::kPort);
  if (front < 0 || ::bind(front, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    if (front >= 0) ::close(front);
    bound->set_value(false);
    return;
  }
  bound->set_value(true);
  const sockaddr_in camera = Ipv4("10.78.0.1", gvcp::kPort);
  in_addr second{};
  ::inet_pton(AF_INET, kSecondControllerAddress, &second);
  in_addr own{};
  ::inet_pton(AF_INET, kCameraAddress, &own);
  // Each client (address and port) has a socket of its own toward the camera,
  // which thus tells the controllers apart as it would on the wire.
  struct Client {
    sockaddr_in from;
    int up;
    std::map<uint16_t, int> delays;  // request id -> ms
  };
  std::vector<Client> clients;
  struct Due {
    std::chrono::steady_clock::time_point at;
    std::vector<uint8_t> bytes;
    sockaddr_in to;
  };
  std::vector<Due> due;
  std::vector<uint8_t> buffer(65536);
  while (!relayStop_) {
    const auto now = std::chrono::steady_clock::now();
    // After an erase the next entry moves into the same index, so i advances only when nothing was
    // removed. Answers due together leave in the order they arrived.
    for (size_t i = 0; i < due.size();) {
      if (due[i].at <= now) {
        ::sendto(front, due[i].bytes.data(), due[i].bytes.size(), 0, reinterpret_cast<const sockaddr*>(&due[i].to),
                 sizeof due[i].to);
        due.erase(due.begin() + long(i));
      } else {
        ++i;
      }
    }
    // Twenty milliseconds bound the time until a stop is noticed. A due answer shortens the wait;
    // the extra 1 makes up for the truncated milliseconds, so 3.7 ms left waits 4 and does not
    // wake too early.
    int waitMs = 20;
    for (const Due& d : due)
      waitMs = std::min<int>(waitMs, int(std::chrono::duration_cast<std::chrono::milliseconds>(d.at - now).count()) + 1);
    std::vector<pollfd> fds{{front, POLLIN, 0}};
    for (const Client& c : clients) fds.push_back({c.up, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), std::max(waitMs, 0)) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(front, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      // A control request begins with the key byte 0x42 and has an 8-byte header: the command at
      // byte 2, the request id at byte 6. Anything else is dropped.
      if (n >= 8 && buffer[0] == 0x42) {
        auto client = std::find_if(clients.begin(), clients.end(), [&](const Client& c) {
          return c.from.sin_addr.s_addr == from.sin_addr.s_addr && c.from.sin_port == from.sin_port;
        });
        if (client == clients.end()) {
          const int up = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
          if (up >= 0) {
            clients.push_back({from, up, {}});
            // Adding to the vector may move its elements, so the iterator is taken afresh. If no
            // socket could be made it stays at the end and the request is dropped.
            client = clients.end() - 1;
          }
        }
        if (client != clients.end()) {
          RelayedRequest r;
          r.command = Be16(&buffer[2]);
          // A write of 2 to 0x0A00 is 16 bytes long, with the address at byte 8 and the value at
          // byte 12. Shorter requests leave the fields they lack as the struct sets them.
          if (n >= 12) r.address = Be32(&buffer[8]);
          if (n >= 16) r.value = Be32(&buffer[12]);
          int delay = 0;
          // The second controller's requests skip the rule, so a test can hold back the program's
          // traffic while the other controller works on undisturbed.
          if (from.sin_addr.s_addr != second.s_addr) {
            std::lock_guard lock(ruleMutex_);
            if (rule_) delay = rule_(r);
          }
          if (delay == kWithheld) {
            ++withheld_;
          } else {
            // The delay is kept under the request id because it applies to the answer, which
            // carries the same id. The request itself goes on at once.
            if (delay > 0) client->delays[Be16(&buffer[6])] = delay;
            // Discovery too goes to the camera alone: a broadcast would come back to the relay.
            ::sendto(client->up, buffer.data(), size_t(n), 0, reinterpret_cast<const sockaddr*>(&camera),
                     sizeof camera);
          }
        }
      }
    }
    // Only the clients polled: one added above is looked at on the next turn.
    for (size_t i = 0; i + 1 < fds.size(); ++i) {
      // Entry 0 of fds is the front socket, so client i is polled at i + 1.
      if (!(fds[i + 1].revents & POLLIN)) continue;
      const ssize_t n = ::recv(clients[i].up, buffer.data(), buffer.size(), 0);
      if (n < 8) continue;
      std::vector<uint8_t> answer(buffer.begin(), buffer.begin() + n);
      // A discovery answer names the camera's address: the relay's, which the client is to use.
      if (Be16(&answer[2]) == gvcp::DISCOVERY_ACK && answer.size() >= 48)
        std::memcpy(&answer[8 + 0x24], &own.s_addr, 4);
      const auto delay = clients[i].delays.find(Be16(&answer[6]));
      int ms = 0;
      if (delay != clients[i].delays.end()) {
        ms = delay->second;
        // Used up with the first answer, so a later request that reuses the id is not delayed by
        // an old entry.
        clients[i].delays.erase(delay);
      }
      due.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), std::move(answer),
                     clients[i].from});
    }
  }
  for (const Client& c : clients) ::close(c.up);
  ::close(front);
}

// Writes one register as another client in the host namespace. True needs an answer with this
// request's id and status zero within about two seconds.
bool Peer::SecondControllerWrites(uint32_t address, uint32_t value) {
  // One socket for the controller's life: the camera knows its controller by
  // address and port, and a release from another port would be refused.
  if (!second_) {
    second_ = std::make_unique<QUdpSocket>();
    // Port 0 lets the system choose. The address exists only when Up ran with the relay; otherwise
    // the bind fails, and dropping the socket lets a later call try again.
    if (!second_->bind(QHostAddress(QString(kSecondControllerAddress)), 0)) {
      second_.reset();
      return false;
    }
  }
  while (second_->hasPendingDatagrams()) second_->receiveDatagram();
  uint8_t bytes[4];
  gvcp::Store32(bytes, value);
  const uint16_t id = ++foreignId_;
  const std::vector<uint8_t> request = gvcp::BuildWriteReg(id, address, bytes);
  second_->writeDatagram(reinterpret_cast<const char*>(request.data()), qint64(request.size()),
                         QHostAddress(QString(kCameraAddress)), gvcp::kPort);
  // Others' answers do not keep it waiting past its own time.
  const QDeadlineTimer deadline(2000);
  // Datagrams already queued are taken before any waiting, since waitForReadyRead waits for new
  // arrivals. Answers with another id are skipped, and the one deadline covers the whole loop.
  while (second_->hasPendingDatagrams() || second_->waitForReadyRead(int(deadline.remainingTime()))) {
    const QByteArray answer = second_->receiveDatagram().data();
    if (answer.size() >= 8 && uint16_t(uint8_t(answer[6]) << 8 | uint8_t(answer[7])) == id)
      return answer[0] == 0 && answer[1] == 0;
    if (deadline.hasExpired()) break;
  }
  return false;
}

// 0x0A00 is the control privilege register, where 2 asks for control access and 0 gives it up.
bool Peer::SecondControllerTakesControl() { return SecondControllerWrites(0x0A00, 2); }

void Peer::SecondControllerReleasesControl() { SecondControllerWrites(0x0A00, 0); }

// The output comes back even when the tool failed, so only ok tells whether it can be used. The
// tool gets 60 seconds.
QString Peer::ArvTool(const QStringList& args, bool* ok) {
  const ToolResult r =
      RunTool("ip", QStringList{"netns", "exec", nsHost_, "arv-tool-0.8", "-a", kCameraAddress} + args, 60000);
  if (ok) *ok = r.ok;
  return QString::fromUtf8(r.out);
}

// Sends one request and takes the first datagram that comes within 500 ms. True says only that
// something came back: the status in it is left to the caller. The calling thread must be in the
// host namespace, where Up leaves it.
bool Peer::Foreign(const std::vector<uint8_t>& request, QByteArray* answer) {
  // One socket per exchange, made here in the host namespace: none is left
  // for the owner's event loop to watch while a stream runs.
  QUdpSocket foreign;
  const QByteArray datagram(reinterpret_cast<const char*>(request.data()), static_cast<qsizetype>(request.size()));
  foreign.writeDatagram(datagram, QHostAddress(kCameraAddress), gvcp::kPort);
  if (!foreign.waitForReadyRead(500)) return false;
  QByteArray in(foreign.pendingDatagramSize(), '\0');
  foreign.readDatagram(in.data(), in.size());
  if (answer) *answer = in;
  return true;
}

bool Peer::ForeignWrite(uint32_t address, uint32_t value) {
  uint8_t bytes[4];
  gvcp::Store32(bytes, value);
  QByteArray answer;
  return Foreign(gvcp::BuildWriteReg(++foreignId_, address, bytes), &answer) && answer.size() >= 8 &&
         answer[0] == 0 && answer[1] == 0;
}

bool Peer::ForeignTakesControl() { return ForeignWrite(0x0A00, 2); }

void Peer::ForeignReleasesControl() { ForeignWrite(0x0A00, 0); }

// The first URL register is 512 bytes long at 0x200. A memory answer repeats the 4-byte address
// after its 8-byte header, so the text starts at byte 12. The result is empty when no location can
// be read.
QString Peer::StoredDescriptionName() {
  QByteArray answer;
  if (!Foreign(gvcp::BuildReadMem(++foreignId_, 0x200, 512), &answer) || answer.size() <= 12) return {};
  genicam::DescriptionLocation location;
  if (!genicam::ParseDescriptionLocation(
          genicam::UrlRegisterText(reinterpret_cast<const uint8_t*>(answer.constData()) + 12, answer.size() - 12),
          location))
    return {};
  return QString::fromStdString(genicam::StoredDescriptionName(location.fileName));
}

// Puts the completed description into the data folder under the name that StoredDescriptionName
// derives from the camera's URL register, replacing a file already there.
bool Peer::SeedDescription(const QString& dataFolder, QString* why) {
  const QString name = StoredDescriptionName();
  if (name.isEmpty()) {
    if (why) *why = "no description location in the URL register";
    return false;
  }
  bool ok = false;
  const QByteArray xml = CompleteDescription(ArvTool({"genicam"}, &ok).toUtf8());
  if (!ok || xml.isEmpty()) {
    if (why) *why = "the description cannot be completed";
    return false;
  }
  QFile file(dataFolder + "/" + name);
  if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size()) {
    if (why) *why = "cannot write " + file.fileName();
    return false;
  }
  return true;
}

namespace {
uint32_t Word(const QByteArray& bytes, int at) {
  // The text "Loca" becomes 0x4C6F6361. Without the uint8_t casts a byte of 0x80 or more could be
  // sign-extended and spoil the bytes above it. At least four bytes must remain from at on.
  return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
         uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}
}  // namespace

// Makes the camera offer its own description as a ZIP archive: reads it, packs it, writes the
// archive into the camera's memory word by word, and points the URL register there last. Until
// then the register still names the original file. On success xml receives the unpacked text to
// compare with.
bool Peer::ServeZippedDescription(QByteArray* xml, QString* why) {
  const auto fail = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  QByteArray answer;
  if (!Foreign(gvcp::BuildReadMem(++foreignId_, 0x200, 512), &answer) || answer.size() <= 12)
    return fail("the URL register cannot be read");
  genicam::DescriptionLocation location;
  if (!genicam::ParseDescriptionLocation(
          genicam::UrlRegisterText(reinterpret_cast<const uint8_t*>(answer.constData()) + 12, answer.size() - 12),
          location))
    return fail("no description location");
  bool ok = false;
  const QByteArray plain = ArvTool({"genicam"}, &ok).toUtf8();
  if (!ok || plain.isEmpty()) return fail("the description cannot be read");
  QTemporaryDir dir;
  QFile source(dir.filePath("camera.xml"));
  if (!source.open(QIODevice::WriteOnly) || source.write(plain) != plain.size()) return fail("no scratch file");
  source.close();
  const ToolResult zipped = RunTool("zip", {"-j", "-q", dir.filePath("camera.zip"), source.fileName()});
  QFile archive(dir.filePath("camera.zip"));
  if (!zipped.ok || !archive.open(QIODevice::ReadOnly)) return fail("zip is not installed (Debian package zip)");
  QByteArray bytes = archive.readAll();
  // The fake camera serves its file from memory of its own: the archive goes
  // to plain memory below the scratch registers.
  constexpr uint32_t kArchiveAddress = 0x4000;
  // The limit is the gap up to the exposure registers; a longer archive would overwrite the
  // scratch values that begin there.
  if (bytes.size() > int(kExposureTimeAddress - kArchiveAddress)) return fail("the archive does not fit");
  while (bytes.size() % 4) bytes.append('\0');
  for (int i = 0; i < bytes.size(); i += 4)
    if (!ForeignWrite(kArchiveAddress + uint32_t(i), Word(bytes, i)))
      return fail("the archive cannot be written to the camera");
  // Everything from the first dot on is cut, so "camera.v1.xml" gives "camera".
  const QString base = QString::fromStdString(location.fileName).section('.', 0, 0);
  // Address and length are hexadecimal. The length is that of the file, not of the padded bytes:
  // an archive of 4098 bytes is written as 4100 but announced as 1002.
  QByteArray url = QStringLiteral("Local:%1.zip;%2;%3")
                       .arg(base)
                       .arg(kArchiveAddress, 0, 16)
                       .arg(archive.size(), 0, 16)
                       .toLatin1();
  // Adds one to four zeros, never none, so the text is always terminated: 26 characters become 28,
  // and 28 become 32. The zero also cuts off what is left of a longer URL.
  url.append(4 - url.size() % 4, '\0');
  for (int i = 0; i < url.size(); i += 4)
    if (!ForeignWrite(0x200 + uint32_t(i), Word(url, i)))
      return fail("the URL register cannot be written");
  if (xml) *xml = plain;
  return true;
}

namespace {
// A "Vm...:" line of /proc/self/status in bytes; -1 without it.
qint64 StatusBytes(const char* key) {
  // The kernel gives these values in kB: a line "VmRSS: 1234 kB" yields 1263616.
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}
}  // namespace

PeakMemory::PeakMemory() {
  QFile refs("/proc/self/clear_refs");
  // Writing 5 to clear_refs resets the process's peak to its present resident size, so the later
  // peak belongs to the time since this object was made. The starting size is taken only if that
  // worked.
  if (refs.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && refs.write("5") == 1) start_ = StatusBytes("VmRSS:");
}

qint64 PeakMemory::Growth() const {
  // A result of -1 means the peak could not be measured, which a caller has to tell apart from 0,
  // no growth.
  if (start_ < 0) return -1;
  const qint64 peak = StatusBytes("VmHWM:");
  return peak < 0 ? -1 : std::max<qint64>(peak - start_, 0);
}

// Replaces the client's list of interfaces for the whole process with one entry, the host side of
// the pair, so the machine's real interfaces play no part in a test.
void UseHostInterfaceOnly() {
  UdpSocket::SetInterfaceSource([] {
    NetworkInterfaceEntry e;
    e.address = kHostAddress;
    e.mask = "255.255.255.0";
    e.broadcast = "10.77.0.255";
    return QList<NetworkInterfaceEntry>{e};
  });
}

// Runs this test program twice against a camera that never answers. Under CI the chosen tests must
// fail; without it they must skip. The result lists what went otherwise and is empty when all was
// as expected. The number given must match the tests the filter selects.
QString SilentCameraFaults(const QString& gtestFilter, int tests) {
  QTemporaryDir scratch;
  // Bears the real tool's name; with its folder first on the PATH, the runs start this script
  // instead.
  QFile camera(scratch.filePath("arv-fake-gv-camera-0.8"));
  if (!scratch.isValid() || !camera.open(QIODevice::WriteOnly) ||
      camera.write("#!/bin/sh\n# A camera that starts and never answers.\nexec sleep 600\n") < 0)
    return "no scratch folder for the silent camera";
  camera.close();
  camera.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Each test asks its camera this long before it gives up; runs of two such
  // tests that take many times that hang.
  constexpr int kAnswerWaitMs = 1500;
  constexpr int kRunBoundMs = 100000;
  // Both runs at once, each printing to a file of its own: no pipe of one
  // fills while the other is waited for.
  struct Run {
    bool ci;
    QString output;
    // A QProcess can be neither copied nor moved, so it is held by pointer to let the vector move
    // its runs when it grows.
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  };
  std::vector<Run> runs;
  for (const bool ci : {true, false}) {
    Run& run = runs.emplace_back(Run{ci, scratch.filePath(ci ? "ci.txt" : "plain.txt")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", scratch.path() + ":" + environment.value("PATH"));
    if (ci)
      environment.insert("CI", "true");
    else
      environment.remove("CI");
    environment.insert("KA7_FAKE_CAMERA_ANSWER_MS", QString::number(kAnswerWaitMs));
    run.process->setProcessEnvironment(environment);
    run.process->setProcessChannelMode(QProcess::MergedChannels);
    run.process->setStandardOutputFile(run.output);
    // The run ends with this process, also when this one is killed.
    run.process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    run.process->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + gtestFilter});
  }
  // One deadline serves both runs, since they go on at the same time; the second gets what the
  // first has left.
  const QDeadlineTimer deadline(kRunBoundMs);
  // Follows the wording of gtest's summary: "1 test, listed below" but "2 tests, listed below".
  const QString count = QString("%1 test%2, listed below").arg(tests).arg(tests == 1 ? "" : "s");
  QStringList faults;
  for (Run& run : runs) {
    QProcess& process = *run.process;
    const bool ended = process.waitForFinished(int(deadline.remainingTime()));
    if (!ended) {
      process.kill();
      process.waitForFinished(5000);
    }
    QFile printed(run.output);
    const QString out = printed.open(QIODevice::ReadOnly) ? QString::fromUtf8(printed.readAll()) : QString();
    const qsizetype before = faults.size();
    const QString mode = run.ci ? "under CI=true" : "without CI";
    const auto fault = [&](const QString& what) { faults << mode + ": " + what; };
    // A run that had to be killed has no meaningful exit code, so the checks on its exit and
    // summary are passed over.
    if (!ended) {
      fault(QString("the test process still ran after %1 s (killed)").arg(kRunBoundMs / 1000));
    } else if (run.ci) {
      if (process.exitStatus() != QProcess::NormalExit || process.exitCode() == 0)
        fault("the test process did not fail");
      if (!out.contains("[  FAILED  ] " + count)) fault("the tests did not fail");
      if (out.contains("[  SKIPPED ]")) fault("a test skipped");
    } else {
      // A run whose every test skipped ends with the skip status.
      if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != kKa7SkipStatus)
        fault(QString("the test process ended with %1, not the skip status").arg(process.exitCode()));
      if (!out.contains("[  SKIPPED ] " + count)) fault("the tests did not skip");
    }
    // Each test has to name the silence once. Fewer mentions mean a test ended for another reason,
    // which its failed or skipped state alone would hide.
    const int said = int(out.count("the fake camera does not answer"));
    if (said != tests) fault(QString("the camera's silence was said %1 times for %2 tests").arg(said).arg(tests));
    // Quoted with gtest's skip mark written otherwise: ctest takes a test
    // whose output holds it for a skipped one, also when the test failed.
    if (faults.size() > before) faults << "what it printed:\n" + QString(out).replace("[  SKIPPED ]", "[  skipped ]");
  }
  return faults.join('\n');
}

}  // namespace fakecam
