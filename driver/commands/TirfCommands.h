#pragma once
// The TIRF family (ids 315-326): alignments kept in the shared database and
// evaluated with the optics tables, incidence angles turned into beam positions,
// the TIRF units' axis inversion and mounting, movement-time estimates, and point
// lists driven through the TIRF axes, synchronously or on the family's one move thread.
#include "CommandTextLayer.h"
#include "Ka7_Mic_Driver.h"
#include "TirfAlignDatabase.h"
#include "TirfOptics.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ka7::driver {

// What the family asks of the device beyond command texts.
class ITirfDevice {
 public:
  virtual ~ITirfDevice() = default;
  virtual uint64_t AccessoryMask() = 0;
  // Not false while the device closes (a running point list stops).
  virtual bool IsClosing() = 0;
  // Magnification of an objective code (first 8 characters compared); 0 when not known.
  virtual double ObjectiveMagnification(const std::u16string& code) = 0;
  // A speed outside 1-9 becomes the remembered one of its axis; one inside is remembered.
  virtual void FillTirfSpeeds(int32_t speeds[6]) = 0;
  // Local time as "YYYY/MM/DD hh:mm".
  virtual std::u16string DateText() = 0;
};

struct TirfFolders {
  std::string database;  // the alignment database, ends with "/"
  std::string tables;    // the three table files, ends with "/"
  std::string settingsFile;
  std::string mutexName = kTirfMutexName;
};
// The library's own folders: "<data>/Orvel/Shared/Data/Ka7/Ka7TIRF/" and "<data>/Ka7TIRF/".
TirfFolders DefaultTirfFolders();

bool IsTirfCommand(int id);  // 315-326
// Bytes of the host's input record (0: text or none) and of the output the command fills.
size_t TirfInputSize(int id);
size_t TirfOutputSize(int id);
// Commands that write results back into their input record.
bool TirfWritesInput(int id);
inline constexpr int kTirfFolderMostUnits = 512;

class TirfCommandFamily {
 public:
  TirfCommandFamily(ICommandTextLayer& body, ITirfDevice& device, TirfFolders folders);
  // Waits for a running point list.
  ~TirfCommandFamily();
  TirfCommandFamily(const TirfCommandFamily&) = delete;
  TirfCommandFamily& operator=(const TirfCommandFamily&) = delete;

  // `in` is the host's record (checked readable, and writable where the command writes
  // back) or null; `folder` the host's text for 315 (null when missing); `out` is
  // writable for TirfOutputSize bytes, or null.
  int Run(int id, void* in, const std::u16string* folder, void* out);

  // At each device open (not on a body that has no TIRF tables): the three tables and
  // the module positions for the body's accessories.
  void LoadTables(uint64_t accessoryMask);
  // At close: lets a running list see the close and waits for it.
  void OnClosing();

  // One point list, on the calling thread (under the move lock).
  int MoveProc(const TirfMovePointList& list);
  bool MoveThreadRunning() const { return moveRunning_.load(); }
  // Waits for the move thread to end (bounded by the list); true when none runs.
  void JoinMoveThread();

  TirfAlignDatabase& database() { return db_; }
  TirfWavelengthTable& wavelengths() { return wavelengths_; }
  TirfMoveTimeTable& moveTimes() { return moveTimes_; }
  TirfObjectiveList& objectives() { return objectives_; }
  TirfModulePositions modulePositions();
  const TirfFolders& folders() const { return folders_; }

 private:
  int SetDataPath(const std::u16string* folder);
  int RemoveAlign(const TirfAlignUserData& in);
  int GetAlign(TirfAlignUserData& io);
  int SetAlign(TirfAlignUserData& io);
  int GetXYPosition(TirfXYPositionRequest& io, const char* name);
  int SetInvert(const int32_t* in);
  int GetInvert(int32_t* out);
  int SetMounted(const int32_t* in);
  int TimeForMovement(TirfMoveTimeRequest& io);
  int MoveList(const TirfMovePointList& list);

  ICommandTextLayer& body_;
  ITirfDevice& device_;
  TirfFolders folders_;
  TirfAlignDatabase db_;
  // The tables are replaced at open while commands may read them.
  std::mutex tableLock_;
  TirfWavelengthTable wavelengths_;
  TirfMoveTimeTable moveTimes_;
  TirfObjectiveList objectives_;
  TirfModulePositions modules_{};
  // One point list at a time; re-entrant since a synchronous list holds it around MoveProc.
  std::recursive_mutex moveLock_;
  std::mutex threadLock_;
  std::thread moveThread_;
  std::atomic<bool> moveRunning_{false};
};

}  // namespace ka7::driver
