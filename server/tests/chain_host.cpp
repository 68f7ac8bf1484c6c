// A host of the driver library for the tests of many hosts on one server; its
// roles are in kUsage.
#include "CommMsgBuffer.h"
#include "Event.h"
#include "NamedMutex.h"
#include "HostDriverLibrary.h"
#include "Ka7_Mic_Driver.h"
#include "ToolUsage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Lib : ka7::testing::HostDriverLibrary {
  decltype(&MIC_DedicatedCommand) command = nullptr;

  bool Load(const char* path) { return HostDriverLibrary::Load(path) && Bind(command, "MIC_DedicatedCommand"); }

  int Open() { return OpenSimulator(); }

  int Command(const char16_t* name, const void* in, void* out) {
    DedicatedCommandParam p{};
    for (size_t i = 0; name[i] && i < 255; ++i) p.command[i] = name[i];
    p.param = reinterpret_cast<uintptr_t>(in);
    return command(&p, out);
  }

  // A query text and its answer text.
  int Query(const std::u16string& text, std::u16string* answer) {
    char16_t reply[512] = {};
    const int r = Command(MIC_CMD_GET_USER_COMMAND, text.c_str(), reply);
    answer->assign(reply);
    return r;
  }

  // A packet of `code` with `mark` as its first parameter, sent and its answer
  // fetched; `sent` receives the packet as sent (with its sequence number).
  int RoundTrip(uint16_t code, uint32_t mark, uint8_t sent[64], uint8_t answer[64], bool collect = true) {
    uint8_t packet[64] = {1, 0, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    for (int i = 0; i < 4; ++i) packet[6 + i] = static_cast<uint8_t>(mark >> (24 - 8 * i));
    int r = Command(MIC_CMD_SEND_BINARY_DATA_TO_MIC, packet, sent);
    if (r != 0 || !collect) return r;
    return Command(MIC_CMD_RECIVE_BINARY_DATA_FROM_MIC, sent, answer);
  }
};

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Queries whose answers the victims' opens and calls do not change.
const char16_t* const kQueries[] = {u"0800,1", u"5820", u"0B00", u"0A04"};
// Codes of the binary round trips: queries the body answers at once, whatever
// their parameter.
const uint16_t kPacketCodes[] = {0x0A00, 0x0B00, 0x0A04};

bool Signal(const char* name) {
  ka7::platform::Event ready;
  if (ready.Open(name, ka7::platform::Event::Kind::ManualReset, true) != 0) return false;
  ready.Set();
  return true;
}

int Steady(Lib& lib, int ms, uint32_t seed, const char* readyName, int64_t limitMs) {
  if (lib.Open() != 0) return 4;
  std::map<std::u16string, std::u16string> expected;
  for (const char16_t* q : kQueries) {
    std::u16string answer;
    if (lib.Query(q, &answer) != 0) return 7;
    expected[q] = answer;
  }
  if (!Signal(readyName)) return 5;
  std::mt19937 random(seed);
  int ok = 0, errors = 0, wrong = 0;
  int64_t longest = 0;
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (uint32_t n = 1; Clock::now() < until; ++n) {
    const auto start = Clock::now();
    bool good = false, failed = false;
    std::string what;
    if (random() % 2) {
      const std::u16string q = kQueries[random() % std::size(kQueries)];
      std::u16string answer;
      failed = lib.Query(q, &answer) != 0;
      good = !failed && answer == expected[q];
      what = "query " + Narrow(q) + ": '" + Narrow(answer) + "', not '" + Narrow(expected[q]) + "'";
    } else {
      const uint16_t code = kPacketCodes[random() % std::size(kPacketCodes)];
      uint8_t sent[64] = {}, answer[64] = {};
      failed = lib.RoundTrip(code, n, sent, answer) != 0;
      const int sentSeq = sent[60] << 8 | sent[61], seq = answer[60] << 8 | answer[61];
      const int answerCode = answer[2] << 8 | answer[3];
      good = !failed && seq == sentSeq && sentSeq != 0 && answerCode == code;
      char text[96];
      std::snprintf(text, sizeof text, "packet %04X seq %04X: answer %04X seq %04X", code, sentSeq, answerCode, seq);
      what = text;
    }
    const int64_t took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    longest = std::max(longest, took);
    if (good) {
      ++ok;
    } else if (failed) {
      ++errors;
      std::fprintf(stderr, "%s: call %u failed: %s\n", readyName, n, what.c_str());
    } else {
      ++wrong;
      std::fprintf(stderr, "%s: call %u answered wrong: %s\n", readyName, n, what.c_str());
    }
    if (took > limitMs)
      std::fprintf(stderr, "%s: call %u took %lld ms: %s\n", readyName, n, static_cast<long long>(took), what.c_str());
  }
  std::printf("%s: %d right, %d failed, %d wrong, longest %lld ms\n", readyName, ok, errors, wrong,
              static_cast<long long>(longest));
  lib.close();
  if (wrong > 0) return 8;
  if (longest > limitMs) return 9;
  return errors > 0 ? 7 : 0;
}

int Victim(Lib& lib, uint32_t seed, const char* readyName) {
  if (lib.Open() != 0) return 4;
  if (readyName && !Signal(readyName)) return 5;
  std::mt19937 random(seed);
  const auto until = Clock::now() + std::chrono::seconds(60);
  for (uint32_t n = 1; Clock::now() < until; ++n) {
    uint8_t sent[64], answer[64];
    std::u16string text;
    switch (random() % 3) {
      case 0:
        lib.Query(kQueries[random() % std::size(kQueries)], &text);
        break;
      case 1:  // its answer left for whoever reads it
        lib.RoundTrip(kPacketCodes[random() % std::size(kPacketCodes)], n, sent, answer, false);
        break;
      default:
        lib.RoundTrip(kPacketCodes[random() % std::size(kPacketCodes)], n, sent, answer);
        break;
    }
  }
  return 0;
}

// The open's message to a host the server's table has no room for.
bool RefusedAsABeyondHost(int result, const char16_t* message) {
  return result == -10 && std::u16string(message).find(u"host processes are open already") != std::u16string::npos;
}

// One checked call: a query or a round trip, at random. 0 right, 7 failed, 8 wrong.
int CheckedCall(Lib& lib, std::mt19937& random, std::map<std::u16string, std::u16string>& expected, uint32_t n) {
  if (random() % 2) {
    const std::u16string q = kQueries[random() % std::size(kQueries)];
    std::u16string answer;
    if (lib.Query(q, &answer) != 0) return 7;
    return answer == expected[q] ? 0 : 8;
  }
  const uint16_t code = kPacketCodes[random() % std::size(kPacketCodes)];
  uint8_t sent[64] = {}, answer[64] = {};
  if (lib.RoundTrip(code, n, sent, answer) != 0) return 7;
  const bool own = sent[60] == answer[60] && sent[61] == answer[61] && (sent[60] | sent[61]) != 0 &&
                   (answer[2] << 8 | answer[3]) == code;
  return own ? 0 : 8;
}

int Hold(Lib& lib, const std::string& tag) {
  using ka7::platform::Event;
  Event retry, stop, mark;
  if (retry.Open("retry_" + tag, Event::Kind::ManualReset, true) != 0 ||
      stop.Open("stop_" + tag, Event::Kind::ManualReset, true) != 0 ||
      mark.Open("mark_" + tag, Event::Kind::ManualReset, true) != 0)
    return 5;
  for (bool refusedOnce = false;;) {
    int32_t count = 0;
    uint32_t* types = nullptr;
    lib.deviceList(&count, &types);
    uint64_t accessories = 0;
    char16_t message[64] = {};
    const int r = lib.open(0, &accessories, 64, message);
    if (r == 0) break;
    if (!RefusedAsABeyondHost(r, message)) {
      std::fprintf(stderr, "%s: open %d '%s'\n", tag.c_str(), r, Narrow(message).c_str());
      return 4;
    }
    if (refusedOnce) return 4;  // refused again when told to retry
    refusedOnce = true;
    if (!Signal(("refused_" + tag).c_str())) return 5;
    if (ka7::platform::WaitForAny({retry, stop}, 90000) != 0) return 3;
  }
  std::map<std::u16string, std::u16string> expected;
  for (const char16_t* q : kQueries)
    if (lib.Query(q, &expected[q]) != 0) return 7;
  if (!Signal(("ready_" + tag).c_str())) return 5;
  std::mt19937 random(static_cast<uint32_t>(tag.size() * 7919));
  int code = 0;
  bool marked = false;
  Clock::time_point ranUntil{};
  const auto until = Clock::now() + std::chrono::seconds(90);
  for (uint32_t n = 1; !stop.IsSet() && Clock::now() < until; ++n) {
    if (const int c = CheckedCall(lib, random, expected, n); c != 0 && code == 0) {
      code = c;
      std::fprintf(stderr, "%s: call %u %s\n", tag.c_str(), n, c == 7 ? "failed" : "answered wrong");
    }
    if (!marked && mark.IsSet()) {
      marked = true;
      ranUntil = Clock::now() + std::chrono::seconds(3);
    }
    if (marked && ranUntil != Clock::time_point{} && Clock::now() >= ranUntil) {
      ranUntil = {};
      if (!Signal(("ran_" + tag).c_str())) return 5;
    }
  }
  lib.close();
  return code;
}

// Loaded and the server found, it waits for GO, so that several hosts open at the
// same moment; then it opens the simulated body and closes it.
int OpenAtOnce(Lib& lib, const char* loadedName, const char* goName) {
  using ka7::platform::Event;
  int32_t count = 0;
  uint32_t* types = nullptr;
  if (lib.deviceList(&count, &types) != 0) return 4;
  Event go;
  if (go.Open(goName, Event::Kind::ManualReset, true) != 0 || !Signal(loadedName)) return 5;
  if (!go.Wait(60000)) return 3;
  uint64_t accessories = 0;
  char16_t message[64] = {};
  if (const int r = lib.open(0, &accessories, 64, message); r != 0) {
    std::fprintf(stderr, "%s: open %d '%s'\n", goName, r, Narrow(message).c_str());
    return 4;
  }
  return lib.close() == 0 ? 0 : 7;
}

// Takes a named lock the hosts share and keeps it until killed (60 s at most).
// With `queuedName`, signals it just before it asks for the lock, and waits for
// it as long as it keeps it.
int TakeLock(const char* name, const char* lockedName, const char* queuedName) {
  using ka7::platform::NamedMutex;
  NamedMutex lock;
  if (lock.Open(name, true, NamedMutex::Order::Arrival) != 0) return 4;
  if (queuedName && !Signal(queuedName)) return 5;
  const NamedMutex::Status got = lock.Lock(queuedName ? 60000 : 10000);
  if (got != NamedMutex::Status::Acquired && got != NamedMutex::Status::Abandoned) return 4;
  if (!Signal(lockedName)) return 5;
  std::this_thread::sleep_for(std::chrono::seconds(60));
  lock.Unlock();
  return 0;
}

// Opens, sets the step and the switch of one epi LED channel by a data set that
// does not ask for the channel (the selection found is put back), and closes.
int StepChannel(Lib& lib, int channel, int step, int on) {
  decltype(&MIC_DataSet) dataSet = nullptr;
  if (!lib.Bind(dataSet, "MIC_DataSet")) return 6;
  if (const int r = lib.Open(); r != 0) {
    std::fprintf(stderr, "step: open %d\n", r);
    return 4;
  }
  MIC_DATA want{};
  want.uiDataUsageMask = MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_EPILED_SWITCH;
  want.iEPI_LEDUnit = channel;
  if (channel >= 1 && channel <= 4) {
    want.iEPI_LEDPos[channel - 1] = step;
    want.iEPI_LEDSwitch[channel - 1] = on;
  }
  MIC_DATA result{};
  const int r = dataSet(&want, &result, false);
  if (r != 0) std::fprintf(stderr, "step: data set %d\n", r);
  return lib.close() == 0 && r == 0 ? 0 : 7;
}

// Opens, signals READY, then steps every epi LED channel by data sets that do
// not ask for the channel (each walks the channels and puts back the one it
// found), between steps 2 and 5, one after the other until killed (60 s at most).
int WalkChannels(Lib& lib, const char* readyName) {
  decltype(&MIC_DataSet) dataSet = nullptr;
  if (!lib.Bind(dataSet, "MIC_DataSet")) return 6;
  if (const int r = lib.Open(); r != 0) {
    std::fprintf(stderr, "walk: open %d\n", r);
    return 4;
  }
  if (!Signal(readyName)) return 5;
  const auto until = Clock::now() + std::chrono::seconds(60);
  for (int n = 0; Clock::now() < until; ++n) {
    MIC_DATA want{};
    want.uiDataUsageMask = MIC_DATA_MASK_EPILED_POS;
    for (int k = 0; k < 4; ++k) want.iEPI_LEDPos[k] = n % 2 ? 2 : 5;
    MIC_DATA result{};
    if (const int r = dataSet(&want, &result, false); r != 0) {
      std::fprintf(stderr, "walk: data set %d\n", r);
      lib.close();
      return 7;
    }
  }
  return lib.close() == 0 ? 0 : 7;
}

// Opens, signals READY, waits for GO, then reads the epi LED channels until
// CHANNEL shows STEP and SWITCH (10 s at most): 0 when it does, 8 when not.
int ReportChannel(Lib& lib, const char* readyName, const char* goName, int channel, int step, int on) {
  using ka7::platform::Event;
  decltype(&MIC_DataGet) dataGet = nullptr;
  if (!lib.Bind(dataGet, "MIC_DataGet")) return 6;
  if (lib.Open() != 0) return 4;
  Event go;
  if (go.Open(goName, Event::Kind::ManualReset, true) != 0 || !Signal(readyName)) return 5;
  if (!go.Wait(60000)) return 3;
  if (channel < 1 || channel > 4) return 64;
  MIC_DATA now{};
  const auto until = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    now = MIC_DATA{};
    now.uiDataUsageMask = MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_EPILED_SWITCH;
    const int r = dataGet(&now);
    if (r == 0 && now.iEPI_LEDPos[channel - 1] == step && now.iEPI_LEDSwitch[channel - 1] == on) break;
    if (Clock::now() >= until) {
      std::fprintf(stderr, "report: channel %d at step %d, switch %d (get %d)\n", channel,
                   now.iEPI_LEDPos[channel - 1], now.iEPI_LEDSwitch[channel - 1], r);
      lib.close();
      return 8;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lib.close() == 0 ? 0 : 7;
}

// The first host of a server: opens the simulated body and stops itself (as at a
// debugger's breakpoint), or ends itself with `signal`, while the server,
// connecting the body for this open, selects the epi LED channels one after the
// other: once the body's page 2, as the hosts read it, shows a channel other
// than the first one it showed. Once continued, it closes. 3 when no such page
// came within 30 s.
int OpenStoppedInTheConnection(Lib& lib, int signal) {
  int32_t count = 0;
  uint32_t* types = nullptr;
  if (lib.deviceList(&count, &types) != 0) return 4;
  ka7::link::CCommMsgBuffer view;
  if (!view.Init(false)) return 5;
  std::atomic<bool> opened{false};
  bool stopped = false;
  std::thread watch([&] {
    int found = 0;
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!opened && Clock::now() < until) {
      ka7::link::DeviceArea a{};
      view.ReadSteady([&] { std::memcpy(&a, &view.buffer()->devices[0], sizeof a); });
      const int shown = a.statusPages[1][45] & 7;
      if (a.available == 1 && shown >= 1 && shown <= 4) {
        if (found == 0) {
          found = shown;
        } else if (shown != found) {
          stopped = true;
          ::kill(::getpid(), signal);
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  uint64_t accessories = 0;
  char16_t message[64] = {};
  const int r = lib.open(0, &accessories, 64, message);
  opened = true;
  watch.join();
  if (r != 0) {
    std::fprintf(stderr, "stopped-open: open %d '%s'\n", r, Narrow(message).c_str());
    return 4;
  }
  const int closed = lib.close();
  if (!stopped) return 3;
  return closed == 0 ? 0 : 7;
}

// Opens, disables the programmable switches BUTTONS, reads them back disabled,
// signals READY and waits for the event CLOSE (60 s at most), then closes
// without enabling them again (or is killed before).
int DisableSwitches(Lib& lib, const char* readyName, const char* closeName, const std::vector<int32_t>& buttons) {
  using ka7::platform::Event;
  if (const int r = lib.Open(); r != 0) {
    std::fprintf(stderr, "disable-switches: open %d\n", r);
    return 4;
  }
  for (const int32_t button : buttons) {
    const int32_t in[2] = {button, 0};
    int32_t out[8] = {};
    if (const int r = lib.Command(MIC_CMD_SET_PROGRAMMABLE_SWITCH_ENABLE, in, out); r != 0) {
      std::fprintf(stderr, "disable-switches: switch %d: %d\n", button, r);
      return 7;
    }
  }
  int32_t enabled[8] = {};
  if (lib.Command(MIC_CMD_GET_PROGRAMMABLE_SWITCH_ENABLE, nullptr, enabled) != 0) return 7;
  for (const int32_t button : buttons)
    if (button < 1 || button > 8 || enabled[button - 1] != 0) {
      std::fprintf(stderr, "disable-switches: switch %d reads enabled\n", button);
      return 8;
    }
  Event close;
  if (close.Open(closeName, Event::Kind::ManualReset, true) != 0 || !Signal(readyName)) return 5;
  if (!close.Wait(60000)) return 3;
  return lib.close() == 0 ? 0 : 7;
}

// What a forked child of a host finds: BEFORE is what the host did before it
// forked ("load" nothing, "convert" a conversion, "list" the device list,
// "open-close" an open and a close, "open" an open it keeps). The child (with
// DAEMON, the grandchild of a child that started a session of its own, as a
// daemon detaches) lists, opens, makes a command and a data read, closes and
// tells the parent through a pipe; the parent writes that line and, when it
// kept its open, its own command's result after the child's end to REPORT.
int ForkAfter(Lib& lib, const std::string& before, bool daemon, const char* reportPath) {
  decltype(&MIC_DataGet) dataGet = nullptr;
  decltype(&MIC_Convert_Dev2Phys) dev2phys = nullptr;
  if (!lib.Bind(dataGet, "MIC_DataGet") || !lib.Bind(dev2phys, "MIC_Convert_Dev2Phys")) return 6;
  int32_t count = 0;
  uint32_t* types = nullptr;
  uint64_t mounted = 0;
  char16_t message[64] = {};
  if (before == "convert") {
    double um = 0;
    if (dev2phys(MIC_DATA_MASK_XPOSITION, 10, &um) != 0 || um != 1.0) return 7;
  } else if (before == "list") {
    if (lib.deviceList(&count, &types) != 0) return 7;
  } else if (before == "open-close" || before == "open") {
    if (lib.Open() != 0) return 4;
    if (before == "open-close" && lib.close() != 0) return 7;
  } else if (before != "load") {
    return 64;
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return 7;
  const pid_t child = ::fork();
  if (child < 0) return 7;
  if (child == 0) {
    ::close(pipeFds[0]);
    if (daemon) {
      if (::setsid() < 0) ::_exit(1);
      const pid_t grandchild = ::fork();
      if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    }
    const int listed = lib.deviceList(&count, &types);
    const int opened = lib.open(0, &mounted, 64, message);
    int32_t systemType = 0;
    const int commanded = lib.Command(MIC_CMD_GET_SYSTEM_TYPE, nullptr, &systemType);
    MIC_DATA data{};
    data.uiDataUsageMask = MIC_DATA_MASK_XPOSITION;
    const int read = dataGet(&data);
    const int closed = lib.close();
    char line[512];
    const int n = std::snprintf(line, sizeof line, "child %d: list %d open %d '%s' command %d data %d close %d\n",
                                static_cast<int>(::getpid()), listed, opened, Narrow(message).c_str(), commanded,
                                read, closed);
    const bool told = ::write(pipeFds[1], line, static_cast<size_t>(n)) == n;
    std::exit(told ? 0 : 1);  // the library's exit handler and static objects run here
  }
  ::close(pipeFds[1]);
  std::string report;
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    char chunk[256];
    const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
    if (n <= 0) break;  // every writer has ended
    report.append(chunk, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "fork: the child ended with status %d\n", status);
    return 7;
  }
  if (before == "open") {
    int32_t systemType = 0;
    report += "parent: command " + std::to_string(lib.Command(MIC_CMD_GET_SYSTEM_TYPE, nullptr, &systemType)) + "\n";
    if (lib.close() != 0) return 7;
  }
  FILE* out = std::fopen(reportPath, "w");
  if (!out) return 7;
  const bool written = std::fputs(report.c_str(), out) >= 0;
  return std::fclose(out) == 0 && written ? 0 : 7;
}

}  // namespace

constexpr char kUsage[] =
    "Usage: server_chain_host ROLE LIB ARGS...\n"
    "A host of the driver library for the tests of many hosts on one server: it\n"
    "binds the library by absolute path, as a host program does, and opens the\n"
    "simulated body.\n"
    "  steady LIB MS SEED READY LIMIT   opens, learns the answers of a few queries,\n"
    "                                   signals READY, then for MS milliseconds makes\n"
    "                                   string queries and binary round trips at random\n"
    "                                   and checks every answer: a query must answer as\n"
    "                                   it did, a binary answer must carry the code and\n"
    "                                   the sequence number of its own packet. Prints\n"
    "                                   \"ok errors wrong longest-ms\" to stdout.\n"
    "  victim LIB SEED [READY]          opens (signals READY after the open, when\n"
    "                                   given), then queries, sends and round trips at\n"
    "                                   random until killed (60 s at most).\n"
    "  hold LIB TAG                     opens and signals ready_TAG, or, refused as a\n"
    "                                   host beyond the server's table, signals\n"
    "                                   refused_TAG and opens again when retry_TAG is\n"
    "                                   set; open, it makes checked queries and round\n"
    "                                   trips until stop_TAG is set (90 s at most),\n"
    "                                   then closes. Once mark_TAG is set it goes on\n"
    "                                   for 3 s more and then signals ran_TAG.\n"
    "  open LIB LOADED GO               reads the device list, signals LOADED, waits\n"
    "                                   for the event GO (60 s at most), then opens\n"
    "                                   the simulated body and closes it.\n"
    "  lock LIB NAME LOCKED [QUEUED]    takes the named lock NAME (of the kind that\n"
    "                                   serves in arrival order), signals LOCKED and\n"
    "                                   keeps it until killed (60 s at most); with\n"
    "                                   QUEUED, signals it first and waits for the\n"
    "                                   lock up to 60 s.\n"
    "  step LIB CHANNEL STEP SWITCH     opens, sets epi LED channel CHANNEL to STEP\n"
    "                                   and SWITCH by a data set that leaves the\n"
    "                                   selected channel as it found it, and closes.\n"
    "  stopped-open LIB [killed]        the first host of a server: opens the\n"
    "                                   simulated body and stops itself (SIGSTOP;\n"
    "                                   with \"killed\" ends itself with SIGKILL)\n"
    "                                   while the server, connecting the body, walks\n"
    "                                   its epi LED channels; continued, it closes\n"
    "                                   (exit 3 when no walk was seen within 30 s).\n"
    "  walk LIB READY                   opens, signals READY, then steps every epi LED\n"
    "                                   channel between steps 2 and 5 by data sets that\n"
    "                                   walk the channels and put back the one found,\n"
    "                                   until killed (60 s at most).\n"
    "  report LIB READY GO CHANNEL STEP SWITCH\n"
    "                                   opens, signals READY, waits for GO (60 s at\n"
    "                                   most), then reads the epi LED channels until\n"
    "                                   CHANNEL shows STEP and SWITCH (10 s at most;\n"
    "                                   else exit 8), and closes.\n"
    "  fork LIB BEFORE REPORT [daemon]\n"
    "                                   does BEFORE (load: nothing, convert: a\n"
    "                                   conversion, list: the device list, open-close:\n"
    "                                   opens and closes, open: opens) and forks; the\n"
    "                                   child (with \"daemon\", the grandchild of a\n"
    "                                   child in a session of its own) lists, opens,\n"
    "                                   makes a command and a data read and closes;\n"
    "                                   its results and, after BEFORE \"open\", the\n"
    "                                   parent's command after the child's end go to\n"
    "                                   the file REPORT.\n"
    "  disable-switches LIB READY CLOSE BUTTON...\n"
    "                                   opens, disables the programmable switches\n"
    "                                   BUTTON... (1-8), reads them back disabled\n"
    "                                   (else exit 8), signals READY, waits for the\n"
    "                                   event CLOSE (60 s at most) and closes without\n"
    "                                   enabling them again.\n"
    "Exit codes: 0 fine, 3 refused (and never opened) or no GO or CLOSE, 4 the open\n"
    "(or the lock) failed, 5 no READY, LOADED, LOCKED or QUEUED event, 6 the\n"
    "library did not load, 7 a call failed, 8 an answer belonged to another call\n"
    "(or a switch read enabled), 9 a call took longer than LIMIT ms, 64 usage.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  if (argc < 3) return Ka7Usage(kUsage, stderr, 64);
  const std::string role = argv[1];
  Lib lib;
  if (!lib.Load(argv[2])) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 6;
  }
  if (role == "steady" && argc >= 7)
    return Steady(lib, std::atoi(argv[3]), static_cast<uint32_t>(std::atoi(argv[4])), argv[5], std::atoll(argv[6]));
  if (role == "hold" && argc >= 4) return Hold(lib, argv[3]);
  if (role == "open" && argc >= 5) return OpenAtOnce(lib, argv[3], argv[4]);
  if (role == "lock" && argc >= 5) return TakeLock(argv[3], argv[4], argc >= 6 ? argv[5] : nullptr);
  if (role == "stopped-open")
    return OpenStoppedInTheConnection(lib, argc >= 4 && std::strcmp(argv[3], "killed") == 0 ? SIGKILL : SIGSTOP);
  if (role == "report" && argc >= 8)
    return ReportChannel(lib, argv[3], argv[4], std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
  if (role == "walk" && argc >= 4) return WalkChannels(lib, argv[3]);
  if (role == "step" && argc >= 6) return StepChannel(lib, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  if (role == "disable-switches" && argc >= 6) {
    std::vector<int32_t> buttons;
    for (int i = 5; i < argc; ++i) buttons.push_back(std::atoi(argv[i]));
    return DisableSwitches(lib, argv[3], argv[4], buttons);
  }
  if (role == "fork" && argc >= 5) return ForkAfter(lib, argv[3], argc >= 6 && std::strcmp(argv[5], "daemon") == 0, argv[4]);
  if (role == "victim" && argc >= 4) return Victim(lib, static_cast<uint32_t>(std::atoi(argv[3])), argc >= 5 ? argv[4] : nullptr);
  return Ka7Usage(kUsage, stderr, 64);
}
