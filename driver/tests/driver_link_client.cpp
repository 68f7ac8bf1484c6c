// A driver client process for the link tests; its roles are in kUsage.
#include "DevicePacket.h"
#include "OrvelDevices.h"
#include "ToolUsage.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace ka7;

namespace {

// Manual-reset keeps the event set, so a test that starts waiting after this call still sees it.
// False means the event could not be opened.
bool Signal(const std::string& name) {
  platform::Event e;
  if (e.Open(name, platform::Event::Kind::ManualReset, true) != 0) return false;
  e.Set();
  return true;
}

// The "busy" role once its body is connected through `dev` (row and device index set).
int BusyHost(driver::COrvelDevice& dev, const std::string& tag) {
  // Set until it is this host's: the body may still report the flag of a host
  // before it for a moment, and then the server leaves it as it is.
  auto mine = [&] {
    // The record is read at the offsets of link::EventSlot. Copying the two fields out with memcpy
    // avoids a misaligned or wrongly typed read from the byte buffer.
    uint8_t busy[driver::kBusyRecordSize];
    dev.GetBusyInfo(busy);
    int32_t value = 0, owner = -1;
    std::memcpy(&value, busy + offsetof(link::EventSlot, busyValue), 4);
    std::memcpy(&owner, busy + offsetof(link::EventSlot, busyOwner), 4);
    // Both parts matter: a nonzero value with another host's row is a flag left from before, and
    // this row with value 0 is a flag not set yet.
    return value != 0 && owner == dev.clientRow;
  };
  char answer[256];
  // Up to 200 commands are sent, each followed by a 50 ms pause, so the flag gets at least 10 s to
  // become this host's. The command is repeated because a single one may be ignored while the old
  // flag stands.
  for (int tries = 0; !mine(); ++tries) {
    if (tries == 200 || !dev.SendServerCommand("Ka7IsBusy(0,1)", answer, 255, driver::kExchangeTimeoutMs)) return 7;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Sent without a matching ReceiveBinary, so its answer stays uncollected while the loop below
  // makes complete round trips with packets of its own.
  uint8_t left[64] = {1, 0, 0x0A, 0x00};
  if (dev.SendBinary("busy", left) != 0) return 7;
  platform::Event mark;
  // The mark event is opened before ready is signalled, so a test that reacts to ready can set
  // mark at once and this process already holds it.
  if (mark.Open("mark_" + tag, platform::Event::Kind::ManualReset, true) != 0 || !Signal("ready_" + tag)) return 6;
  bool failed = false;
  // Three states share this variable: the default value means mark has not been seen, an ordinary
  // time is when ran_TAG falls due, and max() means it has been signalled. With mark seen at
  // second 10, it is due at second 13 and then never again.
  std::chrono::steady_clock::time_point ranAt{};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    uint8_t packet[64] = {1, 0, 0x0A, 0x00}, reply[64] = {};
    // After the first failure no more packets go out, so failed_TAG is signalled once. The loop
    // itself goes on, because ran_TAG must still follow a mark set later. The exit code stays 0:
    // the test learns of the failure from the event.
    if (!failed && (dev.SendBinary("busy", packet) != 0 || dev.ReceiveBinary("busy", packet, reply) != 0)) {
      failed = true;
      Signal("failed_" + tag);
    }
    if (ranAt == std::chrono::steady_clock::time_point{} && mark.IsSet())
      ranAt = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    if (ranAt != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() >= ranAt) {
      ranAt = std::chrono::steady_clock::time_point::max();
      Signal("ran_" + tag);
    }
    if (failed) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // nothing more to learn
  }
  return 0;
}

// Callers invoke this in their return statement, so their locals, and the locks, slots or rows
// these hold, stay alive during the wait. A test can then kill the process while it still holds
// them. Returns 6 if the ready event cannot be opened.
int Stay(const char* readyName) {
  platform::Event ready;
  if (ready.Open(readyName, platform::Event::Kind::ManualReset, true) != 0) return 6;
  ready.Set();
  // Local to this process and set by nobody, so the wait lasts its full 60 s unless the process is
  // killed.
  platform::Event never;
  never.CreateLocal(platform::Event::Kind::ManualReset);
  never.Wait(60000);
  return 0;
}

}  // namespace

constexpr char kUsage[] =
    "Usage: driver_link_client ROLE ARGS...\n"
    "A driver client process for the link tests. It links the driver's server-link\n"
    "code and lives beside OrvelKa7S, as the driver library will.\n"
    "  register READY              find or start the server, register, signal READY, stay\n"
    "  post-unwoken READY          register and connect the simulated body, then post a request\n"
    "                              in a request slot of its own without waking the server (as a\n"
    "                              host that ends between the two), signal READY, stay (to be killed)\n"
    "  connect DEVICE ROWS READY   also claim ROWS client rows on DEVICE, signal READY, stay\n"
    "  hold-exchange READY         take the exchange lock, signal READY, stay (to be killed)\n"
    "  hold-lock LOCK READY        take one of the link's other locks (plock, slock, clock,\n"
    "                              mlock or exeinfo) as a host does for a moment, signal READY,\n"
    "                              stay; mlock inside the exchange, with a SEND still to be\n"
    "                              taken; exeinfo the lock of the block that names the server\n"
    "  queue-exchange QUEUED READY signal QUEUED, then take the exchange lock (waiting up to\n"
    "                              30 s), signal READY, stay (to be killed)\n"
    "  roundtrips MS               find or start the server, connect the simulated body and\n"
    "                              send packets and collect their answers for MS milliseconds;\n"
    "                              prints the longest round trip in ms to stdout\n"
    "  roundtrips-any MS [LIMIT]   as roundtrips against a body that answers with its own values;\n"
    "                              with LIMIT, a round trip longer than LIMIT ms fails (exit 9)\n"
    "  random MS SEED              as roundtrips, but sends packets of random codes and bytes and\n"
    "                              asks for the answers of random sequence numbers, not checked\n"
    "  flood MS THREADS SEED WAIT  THREADS threads of one client at once: packets of random codes,\n"
    "                              some waited for with a time-out of WAIT ms, answers of numbers\n"
    "                              never sent, requests of kinds the server does not know and\n"
    "                              random server commands\n"
    "  unserved MS LIMIT           requests the server cannot serve (answers of numbers never sent,\n"
    "                              kinds it does not know), each refused within LIMIT ms (exit 9)\n"
    "  take-slots READY            claim every free request slot (as a table claim, not as the\n"
    "                              driver shares one per process), signal READY, stay\n"
    "  busy REGISTERED TAG         with REGISTERED 1 register and connect the simulated body as\n"
    "                              the library does, with 0 claim a row and connect it without\n"
    "                              ever registering; then set the body's busy flag, send a\n"
    "                              packet whose answer is left uncollected, signal ready_TAG and\n"
    "                              make round trips until killed; the first that fails signals\n"
    "                              failed_TAG; once mark_TAG is set, ran_TAG follows 3 s later\n"
    "\"Stay\" means: until killed, or 60 s at most. Exit codes: 0 fine, 2 no server,\n"
    "3 registration refused, 4 connect failed, 5 link not open, 7 a round trip failed,\n"
    "8 an answer belonged to another packet, 9 a round trip took too long, 64 usage.\n";

// Roles are tried in order of how much they need: the lock holders only open the link, take-slots
// and "busy 0" also need a server, and the rest are registered clients. A known role with too few
// arguments matches no branch and ends at the usage text, exit 64, after going through the server
// start and registration.
int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  if (argc < 3) return Ka7Usage(kUsage, stderr, 64);
  const std::string role = argv[1];
  driver::COrvelDevices devices;
  if (role == "hold-exchange") {
    driver::COrvelMsgController c;
    if (!c.OpenLink()) return 5;
    // The controller is still in scope during Stay, so a kill there leaves the exchange lock held
    // by a dead process.
    if (!c.LockExchange(10000)) return 5;
    return Stay(argv[2]);
  }
  if (role == "hold-lock" && argc >= 4) {
    driver::COrvelMsgController c;
    if (!c.OpenLink()) return 5;
    const std::string which = argv[2];
    // Declared outside the selection below because m may point to it until the process ends. It is
    // opened for "exeinfo" alone; the other locks belong to the controller.
    platform::NamedMutex exeInfo;
    if (which == "exeinfo" && exeInfo.Open(link::ExeInfoMutexName(), false) != 0) return 5;
    platform::NamedMutex* m = which == "plock"     ? &c.buffer().plock()
                              : which == "slock"   ? &c.buffer().slock()
                              : which == "clock"   ? &c.buffer().clock()
                              : which == "mlock"   ? &c.prc().mlock()
                              : which == "exeinfo" ? &exeInfo
                                                   : nullptr;
    // An unknown lock name is turned away before anything is locked.
    if (!m) return 64;
    // The exchange lock comes first, then mlock, which puts the held mlock inside an exchange.
    if (which == "mlock" && !c.LockExchange(10000)) return 5;
    if (m->Lock(10000) != platform::NamedMutex::Status::Acquired) return 5;
    // Inside an exchange: a request sent earlier and now given up (the record's
    // message index is moved under MLOCK), its SEND still to be taken.
    if (which == "mlock") c.prc().sendEvent().Set();
    return Stay(argv[3]);
  }
  if (role == "queue-exchange" && argc >= 4) {
    driver::COrvelMsgController c;
    if (!c.OpenLink()) return 5;
    platform::Event queued;
    if (queued.Open(argv[2], platform::Event::Kind::ManualReset, true) != 0) return 6;
    // Set before the lock is asked for, so QUEUED says only that the wait is about to begin. The
    // test therefore also waits until this process is in state S before it releases the lock.
    queued.Set();
    if (!c.LockExchange(30000)) return 5;
    return Stay(argv[3]);
  }
  // The result is 0 when a server was started and 1 when one was already running; a negative value
  // is a failure.
  if (devices.FindOrStartServer() < 0) return 2;
  if (role == "take-slots") {
    link::CCommRequestSlots slots;
    if (!slots.Open()) return 5;
    // The claimed indexes are not kept: the table records each slot's owner, and a negative result
    // means no free slot is left.
    while (slots.Claim() >= 0) {
    }
    return Stay(argv[2]);
  }
  if (role == "busy" && argc >= 4 && std::string(argv[2]) == "0") {
    // A host the server never registered: a row of its own, the body connected through it.
    driver::COrvelDevice dev;
    dev.deviceNumber = 0;
    if (!dev.OpenLink()) return 5;
    int row = -1;
    {
      // One lock covers both the search and the write; otherwise two hosts could pick the same
      // free row. The block ends before Connect is sent, so the table lock is not held during an
      // exchange with the server.
      link::CCommMsgBuffer::TableLock tables(dev.buffer());
      auto& rows = dev.buffer().buffer()->clients;
      // A processId of 0 marks a free row. The row < 0 condition stops the search at the first
      // one, so a single row is taken.
      for (int r = 0; r < link::kClientRows && row < 0; ++r)
        if (rows[r].processId == 0) {
          rows[r] = {-1, static_cast<uint32_t>(::getpid()), dev.linkObject()};
          row = r;
        }
    }
    if (row < 0) return 4;
    // Connect(0) names only the device; BusyHost later compares this row with the owner of the
    // busy flag.
    dev.clientRow = row;
    char answer[256];
    if (!dev.SendServerCommand("Connect(0)", answer, 255, driver::kExchangeTimeoutMs)) return 4;
    // The same value that devices.Connect leaves in a connected body, so BusyHost starts alike on
    // both paths.
    dev.deviceIndex = -1;
    return BusyHost(dev, argv[3]);
  }
  devices.StartWatch();
  // The address serves as a plain number to register under; the tests also pass 1 and 2.
  if (!devices.RegisterProcess(reinterpret_cast<uintptr_t>(&devices))) return 3;
  if (role == "register") return Stay(argv[2]);
  if (role == "post-unwoken") {
    // Connected as the library's open leaves a host (the server watches it from then on).
    devices.Refresh();
    if (devices.Connect(0) != 1) return 4;
    link::CCommRequestSlots slots;
    if (!slots.Open()) return 5;
    // A slot claimed straight from the table, apart from the one the driver shares within the
    // process, so the half-made request does not disturb the driver's own exchanges.
    const int i = slots.Claim();
    if (i < 0) return 5;
    link::RequestSlot& s = slots.table()->slots[i];
    std::memset(&s.request, 0, sizeof s.request);
    s.request.type = link::kRequestWaitReply;
    s.request.clientRow = -1;
    s.request.result = -1;
    s.request.timeout = 1000;
    s.stamp = 1;
    // The state is stored last, so whoever reads kSlotPosted also sees the completed request. No
    // event is set afterwards: the request stays posted with nobody told of it.
    s.state.store(link::kSlotPosted);
    return Stay(argv[2]);
  }
  // Any second argument other than "0" arrives here, with the process already registered and
  // watched.
  if (role == "busy" && argc >= 4) {
    devices.Refresh();
    if (devices.Connect(0) != 1) return 4;
    // The pointer is borrowed from devices, which outlives BusyHost because both end with main.
    driver::COrvelDevice* dev = devices.Device(0);
    if (!dev) return 4;
    return BusyHost(*dev, argv[3]);
  }
  if (role == "random" && argc >= 4) {
    devices.Refresh();
    if (devices.Connect(0) != 1) return 4;
    driver::COrvelDevice* dev = devices.Device(0);
    if (!dev) return 4;
    // The same seed gives the same series of bytes and choices; how much of it is used depends on
    // the time allowed.
    std::mt19937 random(static_cast<uint32_t>(std::atoi(argv[3])));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
    while (std::chrono::steady_clock::now() < until) {
      uint8_t packet[64];
      for (uint8_t& b : packet) b = static_cast<uint8_t>(random());
      // The first two bytes are put back to the fixed values the other roles use, so the
      // randomness falls on the code, the data and the sequence number.
      packet[0] = 1;
      packet[1] = 0;
      // Results are dropped on purpose, as random packets may well be refused. Exit 0 says that
      // the calls came back, not that they succeeded.
      if (random() % 2) {
        dev->SendBinary("random", packet);
      } else {
        uint8_t answer[64];
        dev->ReceiveBinary("random", packet, answer);
      }
    }
    devices.Close();
    return 0;
  }
  if (role == "flood" && argc >= 6) {
    devices.Refresh();
    if (devices.Connect(0) != 1) return 4;
    driver::COrvelDevice* dev = devices.Device(0);
    if (!dev) return 4;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
    // Out-of-range counts are pulled in rather than refused: 0 runs one thread, 100 runs 32.
    const int threads = std::clamp(std::atoi(argv[3]), 1, 32);
    const uint32_t seed = static_cast<uint32_t>(std::atoi(argv[4]));
    const int waitMs = std::atoi(argv[5]);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([dev, until, seed, waitMs, t] {
        // Each thread gets its own series. Seed 1 uses 977 to 1008 at most and seed 2 starts at
        // 1954, so runs with neighbouring seeds do not share one.
        std::mt19937 random(seed * 977 + static_cast<uint32_t>(t));
        while (std::chrono::steady_clock::now() < until) {
          uint8_t packet[64];
          for (uint8_t& b : packet) b = static_cast<uint8_t>(random());
          packet[0] = 1;
          packet[1] = 0;
          uint8_t answer[64] = {};
          switch (random() % 5) {
            case 0:
              dev->SendBinary("flood", packet);
              break;
            case 1:
              dev->ReceiveBinary("flood", packet, answer);  // a number never sent, most likely
              break;
            case 2: {
              // Its own packet, whose answer may never come, waited for with a
              // time-out of its own.
              if (!dev->LockExchange(driver::kExchangeTimeoutMs)) break;
              int16_t seq = 0;
              // The first request fills seq and the second waits for that number. The exchange
              // lock is held from before the send until the answer is read, so no other thread's
              // exchange comes between. A failed send skips the wait but still reaches the unlock.
              if (dev->Request(link::kRequestPacket, packet, 64, &seq, waitMs) &&
                  dev->Request(link::kRequestWaitReply, answer, 64, &seq, waitMs))
                dev->Response(answer, 64);
              dev->UnlockExchange();
              break;
            }
            case 3: {
              // A kind of request the server does not know.
              int16_t param = static_cast<int16_t>(random());
              // Gives kinds 4 to 1003.
              if (dev->Request(4 + static_cast<int>(random() % 1000), packet, 64, &param, driver::kExchangeTimeoutMs))
                dev->Response(answer, 64);
              break;
            }
            default: {
              char text[48];
              std::snprintf(text, sizeof text, "Flood%u(%d,%d)", static_cast<unsigned>(random() % 1000),
                            static_cast<int>(random() % 100), static_cast<int>(random() % 100));
              // The null buffer of length 0 says that no reply text is wanted.
              dev->SendServerCommand(text, nullptr, 0, driver::kExchangeTimeoutMs);
              break;
            }
          }
        }
      });
    // The workers use dev, which belongs to devices, so all of them must have ended before Close.
    for (auto& w : workers) w.join();
    devices.Close();
    return 0;
  }
  if (role == "unserved" && argc >= 4) {
    devices.Refresh();
    if (devices.Connect(0) != 1) return 4;
    driver::COrvelDevice* dev = devices.Device(0);
    if (!dev) return 4;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
    const int64_t limitMs = std::atoi(argv[3]);
    int code = 0, n = 0;
    while (code == 0 && std::chrono::steady_clock::now() < until) {
      const auto start = std::chrono::steady_clock::now();
      uint8_t packet[64] = {1, 0, 0x0A, 0x00}, answer[64] = {};
      // Numbers the body never got from anybody: the high ones the driver never hands out first.
      link::SetPacketSequence(packet, static_cast<uint16_t>(0xF000 + (++n % 0x0FFF)));
      bool served = false;
      // Odd passes ask for an answer nobody is owed, even passes send a request of kind 9.
      if (n % 2) {
        served = dev->ReceiveBinary("unserved", packet, answer) == 0;
      } else {
        int16_t param = 0;
        served = dev->Request(9, packet, 64, &param, driver::kExchangeTimeoutMs);
      }
      const int64_t ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      // Success is turned round here: a refusal is the expected result, so a served request ends
      // the run with 7. A refusal after exactly limitMs still passes.
      if (served) {
        std::fprintf(stderr, "request %d was served\n", n);
        code = 7;
      } else if (ms > limitMs) {
        std::fprintf(stderr, "request %d was refused after %lld ms\n", n, static_cast<long long>(ms));
        code = 9;
      }
    }
    devices.Close();
    return code;
  }
  // "roundtrips-any": the body is a real one (the simulator) that answers the
  // query with its own values: only the code and the sequence number are checked.
  const bool anyBody = role == "roundtrips-any";
  if (role == "roundtrips" || anyBody) {
    devices.Refresh();
    if (devices.Connect(0) != 1) return 4;
    driver::COrvelDevice* dev = devices.Device(0);
    if (!dev) return 4;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
    // 0 means no limit. Plain "roundtrips" ignores a LIMIT argument.
    const int64_t limitMs = anyBody && argc >= 4 ? std::atoi(argv[3]) : 0;
    int n = 0, code = 0;
    int64_t longestMs = 0;
    while (code == 0 && std::chrono::steady_clock::now() < until) {
      const auto start = std::chrono::steady_clock::now();
      // A parameter of our own in every packet: the answer must carry it back.
      uint8_t packet[64] = {1, 0, 0x0A, 0x00};
      // The process id sits above the low 12 bits and the trip number is mixed in below: process
      // 0x4D2 sends 0x4D2001 on its first trip. An answer meant for another client or an earlier
      // trip thus shows up as a different value. From trip 4096 on, the number reaches into the
      // id's bits.
      const uint32_t mark = (static_cast<uint32_t>(::getpid()) << 12) ^ static_cast<uint32_t>(++n);
      link::PutBE32(packet + 6, mark);
      uint8_t reply[64] = {};
      if (dev->SendRawPacket(packet, reply) != 0) {
        std::fprintf(stderr, "round trip %d failed\n", n);
        // The code 0x0A00 is what bytes 2 and 3 of the packet hold. A real body replaces the
        // parameter with its own value, so the mark is compared only for the simulated one.
        code = 7;
      } else if ((!anyBody && static_cast<uint32_t>(link::GetBE32(reply + 6)) != mark) ||
                 link::PacketSequence(reply) != link::PacketSequence(packet) || link::PacketCode(reply) != 0x0A00) {
        std::fprintf(stderr, "round trip %d: the answer of another packet\n", n);
        code = 8;
      }
      const int64_t ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      // Failed trips count too, so the printed maximum includes the time a failure took.
      longestMs = std::max(longestMs, ms);
      // Checked only after a good trip, so 9 does not overwrite a 7 or 8.
      if (code == 0 && limitMs > 0 && ms > limitMs) {
        std::fprintf(stderr, "round trip %d took %lld ms\n", n, static_cast<long long>(ms));
        code = 9;
      }
    }
    // Printed on failure as well. Messages go to stderr, which leaves this number alone on stdout
    // for the caller to parse.
    std::printf("%lld\n", static_cast<long long>(longestMs));
    devices.Close();
    return code;
  }
  if (role == "connect" && argc >= 5) {
    devices.Refresh();
    const int device = std::atoi(argv[2]);
    const int rows = std::atoi(argv[3]);
    // Each row needs a controller of its own. Holding them by pointer keeps their addresses fixed
    // while the vector grows, and the vector keeps them alive, with their rows, during Stay.
    std::vector<std::unique_ptr<driver::COrvelMsgController>> controllers;
    for (int i = 0; i < rows; ++i) {
      controllers.push_back(std::make_unique<driver::COrvelMsgController>());
      // One refused row fails the whole role before READY is signalled, so READY means that all
      // the rows asked for are held.
      if (devices.Connect(*controllers.back(), device) != 1) return 4;
    }
    return Stay(argv[4]);
  }
  return Ka7Usage(kUsage, stderr, 64);
}
