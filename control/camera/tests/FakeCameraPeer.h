#pragma once
// Debian's arv-fake-gv-camera-0.8 as an independent peer: in a network
// namespace of its own, joined by a veth pair to a second namespace in which
// the calling thread (and every thread it starts afterwards) runs the client.
// Both namespaces and the pair are made and removed here, named after the
// process id; nothing reaches the machine's interfaces. Used by the tests and
// by the stream benchmark.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUdpSocket>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakecam {

constexpr const char* kCameraAddress = "10.77.0.1";
constexpr const char* kHostAddress = "10.77.0.2";
// A second controller beside the program, on the host's side of the pair.
constexpr const char* kSecondControllerAddress = "10.77.0.3";

// Scratch addresses of the fake camera's memory that stand in for registers it
// does not have; they read back what was written.
constexpr uint32_t kExposureTimeAddress = 0xE000;
constexpr uint32_t kGammaAddress = 0xE00C;
constexpr uint32_t kFrameRateAddress = 0xE010;
constexpr uint32_t kExposureAutoAddress = 0xE014;
constexpr uint32_t kBalanceWhiteAutoAddress = 0xE018;
constexpr uint32_t kPixelSizeAddress = 0xE01C;
constexpr uint32_t kAcquisitionStopAddress = 0xE020;
// The fixed registers of the program that the fake camera keeps as memory.
constexpr uint32_t kGainAddress = 0xD000;
constexpr uint32_t kGainAutoAddress = 0xD010;
constexpr uint32_t kBalanceRedAddress = 0xD080;
constexpr uint32_t kBalanceBlueAddress = 0xD088;
constexpr uint32_t kRegistersValidAddress = 0xA048;
constexpr uint32_t kSubnetMaskAddress = 0x0034;
constexpr uint32_t kAcquisitionModeAddress = 0x012C;

struct ToolResult {
  bool ok = false;
  QByteArray out;
  QByteArray err;
};
ToolResult RunTool(const QString& program, const QStringList& args, int timeoutMs = 30000);

// The peer's description with what a real camera's description names and the
// fake one lacks: the GigE Vision bootstrap and stream channel registers, the
// program's register names on the peer's own image-format registers, scratch
// registers for the features the peer has no register for, and the names of
// the vendor's registers the program keeps at fixed addresses.
QByteArray CompleteDescription(const QByteArray& peerXml);

// A description of 16 MB that is nothing but flat empty elements under
// RegisterDescription, and that as a ZIP archive of some 16 KB written to
// `path` (Info-ZIP's zip), for the camera to serve with "-g".
QByteArray FlatDescription();
bool WriteFlatArchive(const QString& path, QString* why);

// What a description is padded out with.
enum class Padding {
  Attributes,    // twelve empty attributes on each of many empty elements
  Comments,      // many empty comments
  Instructions,  // many processing instructions
  LargeComments,  // comments of a mebibyte each (the longest run a description may have): within every bound
};
// The padding's name, for test names.
std::string PaddingName(Padding padding);
// A description the program reads as usable (image size, region, pixel
// format, acquisition start and stop in standard features), its root
// holding the padding, about `bytes` long in all.
QByteArray PaddedDescription(Padding padding, qsizetype bytes);
// `xml` as a ZIP archive at `path` (Info-ZIP's zip), for the camera to serve
// with "-g"; it must stay within the 32 767 bytes a location can give.
bool WriteArchive(const QString& path, const QByteArray& xml, QString* why);

// The process's resident memory at its peak from construction on: the
// kernel's high-water mark is reset first (Linux 4.0 and later).
class PeakMemory {
 public:
  PeakMemory();
  // Bytes the peak lies above the resident memory at construction; -1 when
  // the mark could not be reset.
  qint64 Growth() const;

 private:
  qint64 start_ = -1;
};

// The client sees only the host end of the pair as its network interface.
void UseHostInterfaceOnly();

// Whether this machine gives what a Peer needs before its camera runs: the
// programs, root (network namespaces); false with `why` otherwise.
bool MachineAllowsPeer(QString* why);

// This test program run again on the tests of `gtestFilter` (`tests` of them),
// with a camera that starts and never answers in place of the fake one, once
// under CI=true and once without: what went wrong, empty when each run ended
// on its own, every test said that the camera does not answer, and failed
// under CI or skipped without it.
QString SilentCameraFaults(const QString& gtestFilter, int tests);

// A control request on its way to the camera through the relay.
struct RelayedRequest {
  uint16_t command = 0;
  uint32_t address = 0;  // READREG, WRITEREG, READMEM: the first address
  uint32_t value = 0;    // WRITEREG
};
// What the relay does with the program's request (the second controller's
// pass untouched): a delay of its answer in ms, 0 none, kWithheld no answer.
constexpr int kWithheld = -1;
using RelayRule = std::function<int(const RelayedRequest&)>;

class Peer {
 public:
  Peer();
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The camera as it ships on a plain veth pair: the addresses get no
  // network broadcast address (the camera then answers discovery only on the
  // limited broadcast and its own address), and nothing of the camera is set
  // before the test. Called before Up.
  void SetAsItShips(bool asItShips) { asItShips_ = asItShips; }
  // The camera behind a relay that owns its address (the camera itself sits
  // one namespace further): each request of the program may be answered late
  // or not at all, by the rule. The camera's stream does not reach the host
  // then. Called before Up.
  void SetRelayed(bool relayed) { relayed_ = relayed; }
  void SetRelayRule(RelayRule rule);
  // The program's requests the rule withheld so far.
  int Withheld() const { return withheld_.load(); }
  // The second controller (another address than the program's) asks for
  // control: true when the camera grants it; released again by the second.
  bool SecondControllerTakesControl();
  void SecondControllerReleasesControl();
  // Makes the namespaces, starts the camera (with `extraArgs`, e.g.
  // "--gvsp-lost-ratio"), and moves the calling thread into the host
  // namespace. False with `why` when any of it cannot be made: a program (a
  // package), root or network namespaces missing, or a camera that does not
  // answer. Down removes what was made either way.
  bool Up(QString* why, const QStringList& extraArgs = {});
  // Leaves the host namespace, stops the camera, removes everything.
  void Down();
  // The camera's process killed (a camera pulled or switched off) and, later,
  // started again as it was (a camera back): true once it answers.
  void KillCamera();
  bool StartCamera(QString* why);

  // arv-tool-0.8 against the camera, run beside the client in the host namespace.
  QString ArvTool(const QStringList& args, bool* ok = nullptr);
  QString HostNamespace() const { return nsHost_; }
  // The camera's process ("ip netns exec" becomes the camera).
  qint64 CameraPid() const { return fake_.processId(); }
  QString CameraNamespace() const { return nsCamera_; }

  // One GVCP exchange from a socket of the caller: another application.
  bool Foreign(const std::vector<uint8_t>& request, QByteArray* answer = nullptr);
  bool ForeignWrite(uint32_t address, uint32_t value);
  bool ForeignTakesControl();
  void ForeignReleasesControl();

  // The completed description stored where the client looks for it.
  bool SeedDescription(const QString& dataFolder, QString* why);
  // The file name the client stores the camera's description under (empty
  // when the URL register cannot be read).
  QString StoredDescriptionName();
  // The camera serves its own description zipped, as real cameras do (the
  // fake one serves it plain): the archive goes where the file was and the
  // URL register names it. `xml` receives the description itself.
  bool ServeZippedDescription(QByteArray* xml, QString* why);

 private:
  QString nsCamera_, nsHost_, vethCamera_, vethHost_;
  bool madeCamera_ = false, madeHost_ = false, entered_ = false;
  int ownNamespace_ = -1;
  QProcess fake_;
  uint16_t foreignId_ = 100;
  bool asItShips_ = false;
  QStringList extraArgs_;
  // Asks the camera until it answers a register read (whatever description
  // it serves), its process ends or the wait is over: false with `why` then.
  bool AwaitAnswer(QString* why);
  bool SecondControllerWrites(uint32_t address, uint32_t value);
  std::unique_ptr<QUdpSocket> second_;
  // Where the camera's process runs and the interface it listens on: the
  // camera's namespace, or a further one behind the relay.
  QString nsFake_, vethFake_;
  bool madeFake_ = false;
  bool relayed_ = false;
  void RunRelay(int namespaceFd, std::promise<bool>* bound);
  std::thread relay_;
  std::atomic<bool> relayStop_{false};
  std::atomic<int> withheld_{0};
  std::mutex ruleMutex_;
  RelayRule rule_;
};

}  // namespace fakecam
