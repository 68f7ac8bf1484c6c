#pragma once
// The server process: command-line check, hidden window and its messages, the
// command thread that runs every client request, the heartbeat that watches the
// registered client processes, and the automatic stop. Its code is kept by
// concern: MainObject.cpp (process, window, timer, heartbeat), CommandThread.cpp
// (requests, reply waits, client registration and cleanup), StringCommands.cpp,
// OpticsFiles.cpp.
#include "CommExeInfo.h"
#include "CommMsgBuffer.h"
#include "DeviceTable.h"
#include "Event.h"
#include "InstanceLock.h"
#include "LinkLayout.h"
#include "MessageWindow.h"
#include "MsgController.h"
#include "ServerStartLock.h"
#include "StringCommandText.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ka7::server {

inline constexpr uint32_t kAutoStopTimerId = 999;
// How long the server waits for its own window to handle a message it sends.
inline constexpr int kServerSendTimeoutMs = 10000;
// The simulator's window thread may take a while to come up the first time.
inline constexpr int kShowWindowTimeoutMs = 30000;
inline constexpr int kAutoStopMs = 60000;
// The result of a request of a kind the server does not know.
inline constexpr int kUnknownRequest = -11;
// StartServiceW's answer when the server cannot serve the host (it is ending).
inline constexpr int kNotServed = -2;
// The process tests' server only: test runs may shorten (never lengthen) the
// automatic stop with this variable.
inline constexpr char kAutoStopEnv[] = "KA7_SERVER_AUTOSTOP_MS";
inline constexpr char kRefusedAlone[] = "You can not run by itself.";
inline constexpr char kRefusedNoPid[] = "There is no process ID.";
// Also what the client that started the server tells its host.
inline constexpr const char* kRefusedSecond = link::kAnotherServerRunning;
// One server per user and name prefix: a lock the kernel drops when its holder ends.
inline constexpr char kServerInstanceLock[] = "KA7SDK_SERVER_INSTANCE";
// A server still on its way out holds the lock this long at most before the new one gives up.
inline constexpr int kInstanceWaitMs = 10000;
// A server of another runtime folder that still serves is given this long to end
// (its last client may just have gone) before this one refuses.
inline constexpr int kServingServerWaitMs = 2500;
// The process tests' server only: the file name of the simulator library in the
// server's folder, so that a stand-in library can take its place.
inline constexpr char kSimulatorFileEnv[] = "KA7_TEST_SIMULATOR_FILE";

// The two seams of the process tests live in ServerSeams.cpp, which the program
// links in one of two builds: the shipped program reads no variable at all.
// The simulator library's file name: the real one, or (tests' server only) a bare
// file name from kSimulatorFileEnv. Never a path: the library always comes from
// the server's own folder.
std::string SimulatorFileName();

// The automatic-stop period: kAutoStopMs, or (tests' server only) a shorter value
// of at least 100 ms from kAutoStopEnv.
int AutoStopPeriodMs();
// Checks the command line; returns an empty text when the server may run, else the refusal.
std::string CheckCommandLine(const std::string& commandLine);
// Upper-case hex bytes with a comma after every `group` bytes (none at the end).
std::string FormatHexBytes(const uint8_t* bytes, int length, int group);

class CSDKHardBeat {
 public:
  ~CSDKHardBeat();
  // 0, or the errno value when its thread cannot be started (said in the log).
  int Start(platform::MessageWindow* window);
  void Stop();
  void Wake() { wake_.Set(); }
  bool running() const { return running_; }

 private:
  void _HardBeatProc();

  link::CCommMsgBuffer view_;
  platform::MessageWindow* window_ = nullptr;
  platform::Event close_, wake_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

class CSDKMainObject : public CJMicDriverRequestInterface {
 public:
  // The real transports: the simulator library beside the program, USB bodies.
  CSDKMainObject();
  // Tests: scripted transports and lists of USB bodies.
  explicit CSDKMainObject(BodyAccess access);
  ~CSDKMainObject() override;
  CSDKMainObject(const CSDKMainObject&) = delete;
  CSDKMainObject& operator=(const CSDKMainObject&) = delete;

  // The whole life of the server. Returns the loop's quit code, or 0 when it
  // refused to run (then refused() is set) or had no window; 1 when a thread
  // it needs could not be started (it then ended in order, said in its log).
  int Run(const std::string& commandLine);
  bool refused() const { return refused_; }
  // It refused because another server serves the names.
  bool refusedForAnother() const { return refusedForAnother_; }
  void Stop();

  int StartServiceW(uint32_t processId, uint64_t objectValue);
  int StopService(uint32_t processId, uint64_t objectValue);
  // The table work runs at once; the body's part (busy flag, switches) runs on the
  // command thread, so that the message loop never waits for the command lock and
  // never holds a body that a device-list refresh may replace.
  int ClientCleanup(int clientRow);

  CSDKMsgController& messageController() { return msg_; }
  DeviceTable& devices() { return table_; }

  // The request interface of the bodies.
  int WaitResponse(int deviceIndex, int sequence, uint8_t* reply) override;
  std::recursive_timed_mutex& GetCommandLock() override { return commandLock_; }
  int NextUnansweredEntry(link::RequestRecord* out, int start) override { return msg_.NextUnansweredEntry(out, start); }

  // Opens the link and builds the device table, as Run does before its loop;
  // false without the link. Tests then serve requests with DispatchRequest.
  bool OpenLink();
  // Run's end once its loop is left (or it never began): the window and the
  // bodies let go, the threads joined, the shared objects removed; `code`.
  int EndInOrder(int code);
  // Where the shipped optics files are read from (default: the folder above the
  // program's own, then Data/Ka7). Tests point it at a copy of their own.
  void SetProgramDataFolder(const std::string& folder) { programDataFolder_ = folder; }
  // Starts the command thread as Run does (once): 0, or the errno value when
  // it cannot be started (said in the log).
  int StartCommandThread();
  // A thread the server needs could not be started: it ends in order (its
  // message loop quits; the bodies are let go, the hosts told, the shared
  // objects removed), once.
  void EndForWantOfThread() override;
  // Runs one request (a private copy of the record) under the command lock, as
  // the command thread does: write-back, ACK and RES included when `viaRecord`
  // (a request from a slot is answered in its slot instead).
  // A packet from a slot (`handedPosition` given) whose reply comes at once is
  // answered with the reply filed: *handedPosition is its cache entry, else -1.
  void DispatchRequest(link::RequestRecord& copy, bool viaRecord = true, int* handedPosition = nullptr);

 private:
  int64_t ServerWindowProc(const platform::WindowMessage& m, const platform::MessageSender& from);
  void AutoStopTimerProc(uint32_t id);
  // SIGTERM, SIGINT or SIGHUP came: the loop ends and the server with it, in order.
  void EndOnSignal();
  void _SDKCommandProc();
  // One pass over the request slots: each posted one served once, in turn.
  // Whether one was served.
  bool ServeRequestSlots();
  // Takes the request of the shared record and serves it; false when the server stops.
  bool ServeSharedRecord();
  // Serves what other hosts asked for while a reply wait reads nothing (command
  // thread only): the shared record unless the wait is its own, queued
  // cleanups, the request slots. Whether anything was served.
  bool ServeOthersMeanwhile();
  void Receive_CmdMsg(const link::RequestRecord& copy);
  void SendPacket(link::RequestRecord& copy);
  // After a packet is sent to a body whose replies come at once: reads replies
  // (filing each in the cache) until the packet's own comes, for at most
  // kHandOverMs. Its cache entry, or -1 when it did not come in time.
  int HandOverReply(const link::RequestRecord& sent);
  // Files a reply read from a body for the client row that read it; its cache position or < 0.
  int FileReply(const uint8_t reply[link::kPacketSize], int clientRow);
  // Whether a request other than slot `served`'s waits (in a slot or the shared record).
  bool OtherRequestsWaiting(const link::RequestSlotTable& t, int served);
  // The replies hosts took from the cache themselves since the last request.
  void CollectTakenReplies();
  void WaitForReplyFromDevice(link::RequestRecord& copy);
  // The next reply of a body whose reads are bounded, waited for as long as one
  // read of the transport would be (or what is left of msLeft, < 0: none), in
  // slices: a request whose host has ended stops within one (kErrRequesterGone).
  // `meanwhile` (may be empty) runs between slices; when it answers true the
  // read ends (kErrFiledMeanwhile).
  int ReadNextReply(CJMicDevice* body, uint8_t reply[link::kPacketSize], int msLeft,
                    const std::function<bool()>& meanwhile = {});
  // Whether the process that made the request being served has ended.
  bool RequesterGone() const;
  // Whether the cache holds a command with this number sent by a client of the body.
  bool SentToBody(int sequence, int device);
  void ExecutionString(link::RequestRecord& copy);
  int ExecuteStringCommand(int clientRow, const std::string& name, const std::vector<int>& args, char* text);
  int ConnectBody(int slot);
  int GetOpticalFilePath(int number, char* text);
  std::string ProgramDataFolder();
  CJMicDevice* UsableBodyOfRow(int clientRow, int* deviceIndex);
  CJMicDevice* SlotBody(int slot);

  // The body's part of a client cleanup, decided on the thread that asked for it.
  struct BodyCleanup {
    int clientRow;
    int device;     // the body it concerns (device index), kFreeRow for none
    int rowDevice;  // the device index the count of bound rows is taken for
    int bound;      // rows bound to rowDevice when the cleanup was asked for
    bool walksOnly = false;  // only the epi LED walks of hosts that have gone
  };
  void RunBodyCleanup(const BodyCleanup& c);  // command thread, under the command lock
  // Where the host of a row stands, for its walks over the epi LED channels.
  CJMicDevice::Host HostOf(int clientRow, uint32_t processId);
  // Queues a cleanup (or runs it, on the command thread or without one).
  void QueueBodyCleanup(const BodyCleanup& c);
  void RunQueuedCleanups();
  // Command thread: the requests hosts that have ended left posted in their
  // slots are answered unserved and the slots freed.
  void EndRequestsOfEndedHosts();
  bool OnCommandThread() const;

  // Optics files: filled on first use, on the command thread only.
  std::string sharedDataFolder_, programDataFolder_;
  std::string opticalPaths_[7];
  std::atomic<int> stopFlag_{1};
  int nextSlot_ = 0;  // where the next pass over the request slots starts (command thread)
  uint32_t requester_ = 0;  // process of the request being served, 0 unknown (command thread)
  bool servingRecord_ = false;  // a request of the shared record is being served (command thread)
  bool refused_ = false;
  bool refusedForAnother_ = false;
  std::atomic<bool> threadMissing_{false};  // a thread could not be started: the server ends
  std::thread commandThread_;
  std::atomic<std::thread::id> commandThreadId_{};
  std::mutex cleanupLock_;  // guards cleanups_ only
  std::vector<BodyCleanup> cleanups_;
  platform::Event cleanupEvent_;  // auto reset: wakes the command thread for cleanups_
  std::recursive_timed_mutex commandLock_;
  platform::MessageWindow window_;
  std::atomic<bool> autoStopArmed_{false};
  CSDKMsgController msg_;
  DeviceTable table_;
  link::CCommExeInfo exeInfo_;
  platform::InstanceLock instance_{kServerInstanceLock};  // held for the whole life of the process
  CSDKHardBeat heartbeat_;
};

}  // namespace ka7::server
