#pragma once
// The server process: command-line check, hidden window and its messages, the
// command thread that runs every client request, the heartbeat that watches the
// registered client processes, and the automatic stop.
#include "Bodies.h"
#include "CommExeInfo.h"
#include "CommMsgBuffer.h"
#include "Event.h"
#include "LinkLayout.h"
#include "MessageWindow.h"
#include "MsgController.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ka7::server {

inline constexpr uint32_t kAutoStopTimerId = 999;
inline constexpr int kAutoStopMs = 60000;
// Test runs may shorten (never lengthen) the automatic stop with this variable.
inline constexpr char kAutoStopEnv[] = "KA7_SERVER_AUTOSTOP_MS";
inline constexpr char kRefusedAlone[] = "You can not run by itself.";
inline constexpr char kRefusedNoPid[] = "There is no process ID.";

// The automatic-stop period: kAutoStopMs, or a shorter value of at least 100 ms from kAutoStopEnv.
int AutoStopPeriodMs();
// Checks the command line; returns an empty text when the server may run, else the refusal.
std::string CheckCommandLine(const std::string& commandLine);
// Upper-case hex bytes with a comma after every `group` bytes (none at the end).
std::string FormatHexBytes(const uint8_t* bytes, int length, int group);

// A string command "Name(a,b,...)": cut at the last ")" and then at the last "(";
// every argument read as a decimal integer (none reads as 0), at most 128.
struct StringCommand {
  std::string name;
  std::vector<int> args;
};
StringCommand ParseStringCommand(const std::string& text);

class CSDKMainObject;

class CSDKHardBeat {
 public:
  explicit CSDKHardBeat(CSDKMainObject& owner) : owner_(owner) {}
  ~CSDKHardBeat();
  void Start(platform::MessageWindow* window);
  void Stop();
  void Wake() { wake_.Set(); }
  bool running() const { return running_; }

 private:
  void _HardBeatProc();

  CSDKMainObject& owner_;
  link::CCommMsgBuffer view_;
  platform::MessageWindow* window_ = nullptr;
  platform::Event close_, wake_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

class CSDKMainObject {
 public:
  explicit CSDKMainObject(std::unique_ptr<IBodyTable> bodies = MakeLoopbackBodyTable());
  ~CSDKMainObject();
  CSDKMainObject(const CSDKMainObject&) = delete;
  CSDKMainObject& operator=(const CSDKMainObject&) = delete;

  // The whole life of the server. Returns the loop's quit code, or 0 when it
  // refused to run (then refused() is set) or had no window.
  int Run(const std::string& commandLine);
  bool refused() const { return refused_; }
  void Stop();

  int StartServiceW(uint32_t processId, uint64_t objectValue);
  int StopService(uint32_t processId, uint64_t objectValue);
  int ClientCleanup(int clientRow);

  CSDKMsgController& messageController() { return msg_; }
  std::mutex& GetCommandLock() { return commandLock_; }

 private:
  friend class CSDKHardBeat;
  int64_t ServerWindowProc(const platform::WindowMessage& m, const platform::MessageSender& from);
  void AutoStopTimerProc(uint32_t id);
  void _SDKCommandProc();
  void Receive_CmdMsg(const link::RequestRecord& copy);
  void SendPacket(link::RequestRecord& copy);
  void WaitForReplyFromDevice(link::RequestRecord& copy);
  void ExecutionString(link::RequestRecord& copy);
  int ExecuteStringCommand(int clientRow, const std::string& name, const std::vector<int>& args, char* text);
  IBody* UsableBodyOfRow(int clientRow, int* deviceIndex);
  IBody* SlotBody(int slot);

  std::atomic<int> stopFlag_{1};
  bool refused_ = false;
  std::thread commandThread_;
  std::mutex commandLock_;
  platform::MessageWindow window_;
  std::atomic<bool> autoStopArmed_{false};
  std::unique_ptr<IBodyTable> bodies_;
  CSDKMsgController msg_;
  link::CCommExeInfo exeInfo_;
  CSDKHardBeat heartbeat_{*this};
};

}  // namespace ka7::server
