/*
 * Runs commands 315 to 326, which store and look up alignments, compute beam positions, read and
 * set inversion and mounting, and move the units through a list of points. Run checks the pointers
 * and hands the raw buffers to one handler per command; several handlers write their results back
 * into the input structure. The alignment handlers turn the host's fields into a record key and
 * hold the database open through a scoped object. tableLock_ guards the tables that LoadTables
 * replaces, moveLock_ lets one point list run at a time, and threadLock_ guards the handle of the
 * background move thread.
 */
#include "TirfCommands.h"

#include "DataSetPlan.h"
#include "Folders.h"
#include "LibraryAttach.h"
#include "Logger.h"
#include "MicDeviceBase.h"
#include "ThreadPolicy.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace ka7::driver {
namespace {

constexpr const char* kTirfHandler = "CMicDedicatedCmd::MIC_DedicatedCommand_Tirf";
// The ids must stay consecutive: IsTirfCommand tests them as a range, and Run picks a log name
// with id - kRemove, so 318 takes names[2].
constexpr int kSetDataPath = 315, kRemove = 316, kGetAlign = 317, kSetAlign = 318, kGetXY = 319, kMoveRound = 320,
              kSetInvert = 321, kGetInvert = 322, kSetMounted = 323, kGetMounted = 324, kTimeFor = 325,
              kMoveList = 326;
// The database could not be opened or written.
constexpr int kDatabaseUnavailable = MIC_RESULT_UNAVAILABLE;
// Indexed by unit number minus 1, in step with kInvertQueries, which reads back the same unit's
// pair of values.
constexpr const char* kInvertCodes[3] = {"1418", "141C", "1420"};
constexpr const char* kInvertQueries[3] = {"1C18", "1C1C", "1C20"};

// Nearest integer, halves away from zero; out-of-range values are clamped, NaN gives 0.
int32_t Round32(double v) {
  // Infinities leave here too and give 0, not a limit.
  if (!std::isfinite(v)) return 0;
  // Clamping comes before the cast because the rounded value must fit in 32 bits. A value just
  // inside still fits: 2147483646.7 rounds to 2147483647.
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::lround(v));
}

// Stops at the first zero or after `units` characters, so a field filled to its end without a
// terminator is still read within that bound.
std::u16string FieldText(const char16_t* field, int units) {
  std::u16string r;
  for (int i = 0; i < units && field[i] != 0; ++i) r += field[i];
  return r;
}

// Clears the whole field first so that no tail of a longer earlier text remains, then copies at
// most units - 1 characters. With 32 units, 31 can be used and the last stays zero as the
// terminator.
void PutField(char16_t* field, int units, const std::u16string& text) {
  std::memset(field, 0, static_cast<size_t>(units) * sizeof(char16_t));
  for (int i = 0; i + 1 < units && i < static_cast<int>(text.size()); ++i) field[i] = text[i];
}

struct HostKey {
  std::u16string name, objective;
  int32_t number;
  double wavelength;
};

// A template because the alignment structure and the position request are different types that
// carry the same four key fields.
template <typename R>
HostKey KeyOf(const R& r) {
  return {FieldText(r.szName, 63), FieldText(r.szObjective, 33), r.iNumber, r.dWavelength};
}

// Store, Load and Remove must all get their key from here, or a stored alignment would not be
// found again. The number keeps its low 16 bits, so 65537 and 1 give the same key, and the record
// holds at most 10 units of the objective's name.
TirfAlignRecord RecordKey(const HostKey& k) {
  TirfAlignRecord rec;
  rec.SetName(k.name);
  rec.SetNumber(static_cast<int16_t>(k.number & 0xFFFF));
  rec.SetObjective(k.objective);
  rec.SetDouble(tirfrec::kWavelength, k.wavelength);
  return rec;
}

void LogKey(const char* command, const HostKey& k) {
  log::Logger().Printf(1, " --> %s: Key[%s,%d,%s,%f].", command, log::Narrow(k.name.c_str()).c_str(), k.number,
                       log::Narrow(k.objective.c_str()).c_str(), k.wavelength);
}

// Holds the database open (and its mutex) for a command.
class OpenDatabase {
 public:
  // Open returns true only to the call that opened the file, so a second object nested inside a
  // first reports not ok, and its destructor leaves the outer hold alone. Test ok() before using
  // the database.
  explicit OpenDatabase(TirfAlignDatabase& db) : db_(db), opened_(db.Open()) {}
  // Close also writes a changed index back and releases the mutex, so every return path of a
  // handler that opened the database ends with both done.
  ~OpenDatabase() {
    if (opened_) db_.Close();
  }
  bool ok() const { return opened_; }

 private:
  TirfAlignDatabase& db_;
  bool opened_;
};

}  // namespace

// The database folder ends with "/" because TirfAlignDatabase expects that. mutexName is not set
// here and keeps the default that TirfFolders gives it.
TirfFolders DefaultTirfFolders() {
  TirfFolders f;
  f.database = GetSharedDataFolderA() + "/Ka7TIRF/";
  f.tables = platform::ExpandWindowsPath("%programdata%\\Ka7TIRF\\");
  f.settingsFile = SdkSettings::File();
  return f;
}

bool IsTirfCommand(int id) { return id >= kSetDataPath && id <= kMoveList; }

// Size in bytes of the block that Run casts `in` to, so it must change together with the handlers.
// 321 takes a unit and two values, 12 bytes; 323 takes six positions, 24 bytes. The result is 0
// for the data path, which arrives as a string, and for the two queries, which have no input.
size_t TirfInputSize(int id) {
  switch (id) {
    case kRemove: case kGetAlign: case kSetAlign: return sizeof(TirfAlignUserData);
    case kGetXY: case kMoveRound: return sizeof(TirfXYPositionRequest);
    case kSetInvert: return 3 * sizeof(int32_t);
    case kSetMounted: return 6 * sizeof(int32_t);
    case kTimeFor: return sizeof(TirfMoveTimeRequest);
    case kMoveList: return sizeof(TirfMovePointList);
    default: return 0;
  }
}

size_t TirfOutputSize(int id) {
  switch (id) {
    case kGetInvert: case kGetMounted: return 6 * sizeof(int32_t);
    default: return 0;
  }
}

// True for the commands whose handlers take the input by non-const reference and put results in
// it. A handler that starts writing to its input must be added here.
bool TirfWritesInput(int id) {
  return id == kGetAlign || id == kSetAlign || id == kGetXY || id == kMoveRound || id == kTimeFor;
}

// db_ is built from folders_, not from the parameter, which has already been moved from. This
// needs folders_ to be declared before db_ in the class.
TirfCommandFamily::TirfCommandFamily(ICommandTextLayer& body, ITirfDevice& device, TirfFolders folders)
    : body_(body), device_(device), folders_(std::move(folders)), db_(folders_.database, folders_.mutexName) {}

// The move thread works through a captured `this`, so it must have ended before the members go
// away.
TirfCommandFamily::~TirfCommandFamily() { JoinMoveThread(); }

// Safe to call repeatedly: after a join the handle is no longer joinable. The caller must not hold
// moveLock_, since the thread may still be waiting for it in MoveProc.
void TirfCommandFamily::JoinMoveThread() {
  std::lock_guard<std::mutex> t(threadLock_);
  if (moveThread_.joinable()) moveThread_.join();
}

// The files are read into locals without the lock, then moved in together under tableLock_.
// Commands therefore don't wait for file access and never see a half-loaded table.
void TirfCommandFamily::LoadTables(uint64_t accessoryMask) {
  platform::MakeDirs(folders_.tables);
  TirfWavelengthTable w;
  w.Load(folders_.tables + kTirfWavelengthFile);
  TirfObjectiveList o;
  o.Load(folders_.tables + kTirfObjectiveFile);
  TirfMoveTimeTable m;
  m.Load(folders_.tables + kTirfMoveTimeFile);
  const TirfModulePositions p = ReadTirfModulePositions(folders_.settingsFile, accessoryMask);
  std::lock_guard<std::mutex> lock(tableLock_);
  wavelengths_ = std::move(w);
  objectives_ = std::move(o);
  moveTimes_ = std::move(m);
  modules_ = p;
}

void TirfCommandFamily::OnClosing() {
  // The device already reports closing: a running list ends after its current point.
  { std::lock_guard<std::recursive_mutex> wait(moveLock_); }
  // The wait above has already released moveLock_; joining while holding it would block a thread
  // that has yet to take it.
  JoinMoveThread();
}

// Returns a copy, so the caller can use the six positions after the lock is gone.
TirfModulePositions TirfCommandFamily::modulePositions() {
  std::lock_guard<std::mutex> lock(tableLock_);
  return modules_;
}

// `folder` serves the data path command alone; the others use `in` or `out`. The null checks have
// to come before the switch, which dereferences the pointers without testing them. An id outside
// the family gives MIC_RESULT_NOT_FOUND.
int TirfCommandFamily::Run(int id, void* in, const std::u16string* folder, void* out) {
  auto& L = log::Logger();
  if (id == kSetDataPath) return SetDataPath(folder);
  if (id >= kRemove && id <= kMoveRound && !in) {
    static const char* names[] = {"REMOVE_TIRF_ALIGN_DATA", "GET_TIRF_ALIGN_USER", "SET_TIRF_ALIGN_USER",
                                  "GET_TIRF_XYPOSITION", "MOVE_TIRF_XYROUND"};
    L.Printf(-1, " --> %s: Input parameter is missing.", names[id - kRemove]);
    return LX_ERR_POINTER;
  }
  if ((id == kSetInvert || id == kSetMounted || id == kTimeFor || id == kMoveList) && !in) {
    L.Printf(-1, "%s: InParam is null, Ret = %d", kTirfHandler, LX_ERR_POINTER);
    return LX_ERR_POINTER;
  }
  if ((id == kGetInvert || id == kGetMounted) && !out) {
    L.Printf(-1, "%s: OutParam is null, Ret = %d", kTirfHandler, LX_ERR_POINTER);
    return LX_ERR_POINTER;
  }
  switch (id) {
    case kRemove: return RemoveAlign(*static_cast<const TirfAlignUserData*>(in));
    case kGetAlign: return GetAlign(*static_cast<TirfAlignUserData*>(in));
    case kSetAlign: return SetAlign(*static_cast<TirfAlignUserData*>(in));
    case kGetXY: return GetXYPosition(*static_cast<TirfXYPositionRequest*>(in), "GET_TIRF_XYPOSITION");
    case kMoveRound: return GetXYPosition(*static_cast<TirfXYPositionRequest*>(in), "GET_TIRF_XYPOSITION");
    case kSetInvert: return SetInvert(static_cast<const int32_t*>(in));
    case kGetInvert: return GetInvert(static_cast<int32_t*>(out));
    case kSetMounted: return SetMounted(static_cast<const int32_t*>(in));
    case kGetMounted: {
      const TirfModulePositions p = modulePositions();
      std::memcpy(out, p.data(), sizeof(int32_t) * 6);
      return 0;
    }
    case kTimeFor: return TimeForMovement(*static_cast<TirfMoveTimeRequest*>(in));
    case kMoveList: return MoveList(*static_cast<const TirfMovePointList*>(in));
    default: return MIC_RESULT_NOT_FOUND;
  }
}

// Null gives the pointer error; an empty or overlong text gives the invalid-argument error, before
// the database is touched.
int TirfCommandFamily::SetDataPath(const std::u16string* folder) {
  auto& L = log::Logger();
  if (!folder) {
    L.Printf(-1, "%s: InParam is null, Ret = %d", kTirfHandler, LX_ERR_POINTER);
    return LX_ERR_POINTER;
  }
  const std::string text = log::Narrow(folder->c_str());
  if (folder->empty() || folder->size() > kTirfFolderMostUnits) {
    L.Printf(-1, " --> SET_TIRF_ALIGN_DATAPATH: the folder is empty or longer than %d characters.",
             kTirfFolderMostUnits);
    return LX_ERR_INVALIDARG;
  }
  // On false the database has changed nothing, so the earlier folder stays in use.
  if (!db_.SetDataFolder(platform::ExpandWindowsPath(text))) return LX_ERR_INVALIDARG;
  L.Printf(1, " --> SET_TIRF_ALIGN_DATAPATH(%s).", text.c_str());
  return 0;
}

int TirfCommandFamily::RemoveAlign(const TirfAlignUserData& in) {
  const TirfAlignRecord key = RecordKey(KeyOf(in));
  OpenDatabase open(db_);
  if (!open.ok()) {
    log::Logger().Printf(-1, " --> REMOVE_TIRF_ALIGN_DATA: the alignment database cannot be opened.");
    return kDatabaseUnavailable;
  }
  // An extra hold on a mutex this call already owns through Open. It is re-entrant, so this does
  // not block, but it needs its own Unlock.
  if (!db_.Lock()) return kDatabaseUnavailable;
  // The result is ignored on purpose of the return code: removing an alignment that is not there
  // also returns 0.
  db_.Remove(key);
  db_.Unlock();
  return 0;
}

// A missing alignment is not an error: the command returns 0 with count, centre, angle, index and
// date all zero or empty. The key fields of `io` are left alone, and so are the iX and iY entries
// past iCount.
int TirfCommandFamily::GetAlign(TirfAlignUserData& io) {
  auto& L = log::Logger();
  const HostKey k = KeyOf(io);
  TirfAlignRecord rec = RecordKey(k);
  std::vector<TirfPoint> points;
  bool found = false;
  {
    // The inner scope closes the database as soon as the data is copied out, so other processes
    // don't wait during the conversion and logging.
    OpenDatabase open(db_);
    if (!open.ok()) {
      L.Printf(-1, " --> GET_TIRF_ALIGN_USER: the alignment database cannot be opened.");
      return kDatabaseUnavailable;
    }
    found = db_.Load(&rec, &points);
  }
  if (!found) {
    // Drops the key fields that were set for the lookup, so the output below is built from zeros.
    rec = TirfAlignRecord{};
    points.clear();
  }
  if (points.size() > MIC_TIRF_ALIGN_MAX_POINTS) {
    L.Printf(-1, " --> GET_TIRF_ALIGN_USER: %zu points stored; the first %d returned.", points.size(),
             MIC_TIRF_ALIGN_MAX_POINTS);
    points.resize(MIC_TIRF_ALIGN_MAX_POINTS);
  }
  io.iCenterX = Round32(rec.Double(tirfrec::kCentreX));
  io.iCenterY = Round32(rec.Double(tirfrec::kCentreY));
  io.dCriticalAngle = rec.Double(tirfrec::kCriticalAngle);
  io.dRefractiveIndex = rec.Double(tirfrec::kIndexUsed);
  io.iCount = static_cast<int32_t>(points.size());
  PutField(io.szDate, 32, rec.Date());
  LogKey("GET_TIRF_ALIGN_USER", k);
  L.Printf(1, " --> GET_TIRF_ALIGN_USER: dTirfReflactiveIndex %f.", io.dRefractiveIndex);
  for (size_t i = 0; i < points.size(); ++i) {
    io.iX[i] = Round32(points[i].x);
    io.iY[i] = Round32(points[i].y);
    L.Printf(10, " --> GET_TIRF_ALIGN_USER: Data %zu[%f,%f].", i + 1, points[i].x, points[i].y);
  }
  return 0;
}

// Checks the objective and the point count first, then evaluates the points, fills `io`, and
// stores. The results are in `io` before the database is opened, so the host has them even when
// storing fails.
int TirfCommandFamily::SetAlign(TirfAlignUserData& io) {
  auto& L = log::Logger();
  const HostKey k = KeyOf(io);
  LogKey("SET_TIRF_ALIGN_USER", k);
  L.Printf(1, " --> SET_TIRF_ALIGN_USER: dTirfReflactiveIndex %f.", io.dRefractiveIndex);
  bool listed;
  {
    std::lock_guard<std::mutex> lock(tableLock_);
    listed = objectives_.Contains(k.objective);
  }
  if (!listed) {
    L.Printf(-1, " --> SET_TIRF_ALIGN_USER: Corresponding object does not exist(%s).",
             log::Narrow(k.objective.c_str()).c_str());
    return LX_ERR_INVALIDARG;
  }
  if (io.iCount <= 0) {
    L.Printf(-1, " --> SET_TIRF_ALIGN_USER: There is no data.");
    return LX_ERR_INVALIDARG;
  }
  if (io.iCount > MIC_TIRF_ALIGN_MAX_POINTS) {
    L.Printf(-1, " --> SET_TIRF_ALIGN_USER: %d points; the record holds at most %d.", io.iCount,
             MIC_TIRF_ALIGN_MAX_POINTS);
    return LX_ERR_INVALIDARG;
  }
  std::vector<TirfPoint> points(static_cast<size_t>(io.iCount));
  for (int i = 0; i < io.iCount; ++i) {
    points[i] = {static_cast<double>(io.iX[i]), static_cast<double>(io.iY[i])};
    L.Printf(10, " --> SET_TIRF_ALIGN_USER: Data %d[%d,%d].", i + 1, io.iX[i], io.iY[i]);
  }
  double n;
  {
    std::lock_guard<std::mutex> lock(tableLock_);
    n = wavelengths_.IndexFor(k.wavelength);
  }
  const double magnification = device_.ObjectiveMagnification(k.objective);
  const TirfAlignResult r =
      EvaluateTirfAlignment(k.objective, magnification, n, points.data(), io.iCount, device_.DateText());
  L.Printf(10, " --> SET_TIRF_ALIGN_USER: RI_Sample %f", r.sampleIndex);
  // A positive index from the host is kept and stored as the one used; zero or less is replaced by
  // the evaluated one. The evaluated index is stored separately in either case.
  if (io.dRefractiveIndex <= 0) io.dRefractiveIndex = r.sampleIndex;
  io.dCriticalAngle = r.criticalAngle;
  io.iCenterX = Round32(r.circle.centreX);
  io.iCenterY = Round32(r.circle.centreY);
  PutField(io.szDate, 32, r.date);
  L.Printf(10, " --> SET_TIRF_ALIGN_USER: Step1");

  TirfAlignRecord rec = RecordKey(k);
  rec.SetDouble(tirfrec::kMagnification, magnification);
  rec.SetDouble(tirfrec::kIndexUsed, io.dRefractiveIndex);
  // The record keeps the centre unrounded, while `io` gets whole steps. GetXYPosition adds its
  // offset to the unrounded value and rounds once.
  rec.SetDouble(tirfrec::kCentreX, r.circle.centreX);
  rec.SetDouble(tirfrec::kCentreY, r.circle.centreY);
  rec.SetDouble(tirfrec::kRadius, r.circle.radius);
  rec.SetDouble(tirfrec::kSampleIndex, r.sampleIndex);
  rec.SetDouble(tirfrec::kCriticalAngle, r.criticalAngle);
  rec.SetFlag(1);
  rec.SetDate(r.date);  // GET hands back the date of the evaluation

  OpenDatabase open(db_);
  if (!open.ok()) {
    L.Printf(-1, " --> SET_TIRF_ALIGN_USER: the alignment database cannot be opened; nothing stored.");
    return kDatabaseUnavailable;
  }
  // The record goes first because its slot decides which point file is written. Both steps run
  // under the one hold taken above, so another process cannot come in between them.
  const int slot = db_.Store(rec);
  if (slot < kTirfFirstSlot) {
    L.Printf(-1, " --> SET_TIRF_ALIGN_USER: the alignment could not be stored.");
    return kDatabaseUnavailable;
  }
  if (!db_.WritePoints(slot, points)) return kDatabaseUnavailable;
  return 0;
}

// Takes the centre from the stored alignment, but the index and magnification from the current
// tables and device. The beam's radius follows from theta, and phi in degrees gives its direction
// around the centre.
int TirfCommandFamily::GetXYPosition(TirfXYPositionRequest& io, const char* name) {
  auto& L = log::Logger();
  const HostKey k = KeyOf(io);
  L.Printf(1, " --> %s: Key[%s,%d,%s,%f], Data[%f,%f].", name, log::Narrow(k.name.c_str()).c_str(), k.number,
           log::Narrow(k.objective.c_str()).c_str(), k.wavelength, io.dTheta, io.dPhi);
  TirfAlignRecord rec = RecordKey(k);
  {
    OpenDatabase open(db_);
    if (!open.ok() || !db_.Load(&rec, nullptr)) return MIC_RESULT_UNAVAILABLE;
  }
  double n;
  {
    std::lock_guard<std::mutex> lock(tableLock_);
    n = wavelengths_.IndexFor(k.wavelength);
  }
  const double m = device_.ObjectiveMagnification(k.objective);
  // Written as a negated test so that NaN is refused along with zero and negative values.
  if (!(m > 0)) {
    // Without a magnification there is no beam radius to compute.
    L.Printf(-1, " --> %s: the objective %s is not in the objectives table.", name,
             log::Narrow(k.objective.c_str()).c_str());
    return LX_ERR_INVALIDARG;
  }
  const double radius = TirfRadiusSteps(m, n, io.dTheta);
  const double phi = io.dPhi * M_PI / 180;
  // With radius 1000, phi 90 and centre (50, -20), the cosine is about 0 and the sine 1, which
  // gives X 50 and Y 980.
  io.iX = Round32(radius * std::cos(phi) + rec.Double(tirfrec::kCentreX));
  io.iY = Round32(radius * std::sin(phi) + rec.Double(tirfrec::kCentreY));
  L.Printf(10, " --> %s: Out[%d,%d].", name, io.iX, io.iY);
  return 0;
}

// in[0] is the unit, counted from 1; in[1] and in[2] go to the body as they are, without a range
// check here.
int TirfCommandFamily::SetInvert(const int32_t* in) {
  const int unit = in[0];
  if (unit < 1 || unit > 3) {
    log::Logger().Printf(-1, "%s: Range error.[%d: %d~%d]", kTirfHandler, unit, 1, 3);
    return LX_ERR_INVALIDARG;
  }
  log::Logger().Printf(10, " --> SET_TIRF_INVERTPOSITION: %d,[%d,%d].", unit, in[1], in[2]);
  return body_.SetValues(kInvertCodes[unit - 1], 2, in + 1);
}

int TirfCommandFamily::GetInvert(int32_t* out) {
  // Cleared first so that, when a query fails partway, the units not yet read show 0. Unit 2, for
  // example, fills out[2] and out[3].
  std::memset(out, 0, 6 * sizeof(int32_t));
  for (int u = 0; u < 3; ++u) {
    int32_t v[2] = {};
    const int r = body_.GetValues(kInvertQueries[u], 2, v);
    if (r != 0) return r;
    out[2 * u] = v[0];
    out[2 * u + 1] = v[1];
  }
  return 0;
}

// The six values are two layers of three positions, each holding a unit number from 1 to 3, or 0.
// All checks finish before anything is sent to the body.
int TirfCommandFamily::SetMounted(const int32_t* in) {
  auto& L = log::Logger();
  TirfModulePositions p;
  for (int i = 0; i < 6; ++i) {
    if (in[i] < 0 || in[i] > 3) {
      L.Printf(-1, "%s: Range error.[%d: %d~%d]", kTirfHandler, in[i], 0, 3);
      return LX_ERR_INVALIDARG;
    }
    p[i] = in[i];
  }
  // The range check above keeps the index within the four counters. Zero may repeat; a unit may
  // appear once across both layers.
  int seen[4] = {};
  for (int32_t v : p) ++seen[v];
  for (int u = 1; u <= 3; ++u)
    if (seen[u] > 1) {
      L.Printf(10, " --> Duplicate values of Mosa%d:", u);
      return LX_ERR_INVALIDARG;
    }
  L.Printf(10, " --> Mosa1(%d,%d,%d) Mosa2(%d,%d,%d)", p[0], p[1], p[2], p[3], p[4], p[5]);
  // A unit on the third position of either layer runs with its second axis inverted.
  for (int u = 1; u <= 3; ++u) {
    // For positions 1,0,2 and 0,3,0, unit 2 sits at p[2] and gets {0,1}; units 1 and 3 get {0,0}.
    // A unit that is not mounted also gets {0,0}.
    const int32_t pair[2] = {0, (p[2] == u || p[5] == u) ? 1 : 0};
    const int r = body_.SetValues(kInvertCodes[u - 1], 2, pair);
    if (r != 0) return r;  // the body did not take it: the stored mounting stays as it was
  }
  {
    std::lock_guard<std::mutex> lock(tableLock_);
    modules_ = p;
  }
  platform::MakeDirs(GetSharedDataFolderA());
  // A failed write is logged but does not fail the command: the body and modules_ already have the
  // new mounting.
  if (!WriteTirfModulePositions(folders_.settingsFile, p))
    L.Printf(-1, " --> SET_TIRF_MOUNTED_POS: cannot write %s.", folders_.settingsFile.c_str());
  return 0;
}

// The axes count as moving together, so the slower one sets the time. Converting to double before
// subtracting keeps far-apart positions from overflowing 32 bits.
int TirfCommandFamily::TimeForMovement(TirfMoveTimeRequest& io) {
  const double dx = std::fabs(static_cast<double>(io.iEndX) - io.iStartX);
  const double dy = std::fabs(static_cast<double>(io.iEndY) - io.iStartY);
  std::lock_guard<std::mutex> lock(tableLock_);
  io.dTime = std::max(moveTimes_.TimeFor(dx), moveTimes_.TimeFor(dy));
  return 0;
}

// With iWait set, the list runs in the calling thread, after any list already running, and its
// result is returned. Otherwise it runs in the background, and 0 means just that the thread
// started; a second background list is refused while one runs.
int TirfCommandFamily::MoveList(const TirfMovePointList& list) {
  if (list.iCount < 0 || list.iCount > MIC_TIRF_MOVE_MAX_POINTS) {
    log::Logger().Printf(-1, "%s: Range error.[%d: %d~%d]", kTirfHandler, list.iCount, 0, MIC_TIRF_MOVE_MAX_POINTS);
    return LX_ERR_INVALIDARG;
  }
  if (list.iWait != 0) {
    std::lock_guard<std::recursive_mutex> lock(moveLock_);
    return MoveProc(list);
  }
  std::lock_guard<std::mutex> t(threadLock_);
  if (moveRunning_.load()) return MIC_RESULT_DEVICE_ERROR;
  if (moveThread_.joinable()) moveThread_.join();  // ended: only its handle is left
  // Set before the thread starts; set afterwards, it could overwrite the false of a short list
  // that had already ended and block later ones.
  moveRunning_ = true;
  // The list is captured by value because the caller's structure need not outlive this call.
  const int err = platform::TryStartThread(moveThread_, [this, copy = list] {
    MoveProc(copy);
    moveRunning_ = false;
  });
  if (err != 0) {
    moveRunning_ = false;
    log::Logger().Printf(-1, "%s: the move thread cannot be started.[Err.%d]", kTirfHandler, err);
    return MIC_RESULT_DEVICE_ERROR;
  }
  return 0;
}

// Takes moveLock_ itself for the background path; the waiting path already holds it, which is why
// the mutex is recursive. A failed send does not stop the list: later points still go out, and the
// last non-zero code is returned.
int TirfCommandFamily::MoveProc(const TirfMovePointList& list) {
  log::TraceScope scope("CMicDedicatedCmd::_TIRFMove_Proc", ": Points=%d", list.iCount);
  std::lock_guard<std::recursive_mutex> lock(moveLock_);
  MIC_DATA rec{};
  rec.iZSpeed = rec.iZTolerance = rec.iXSpeed = rec.iXTolerance = rec.iYSpeed = rec.iYTolerance = -1;
  rec.uiDataUsageMask = MIC_DATA_MASK_TIRF;
  const uint64_t accessories = device_.AccessoryMask();
  // Two bits per unit, cleared when the unit's accessory bit (41 to 43) is missing. With mask 0x3F
  // and no unit 2, bits 2 and 3 drop out and 0x33 remains.
  uint64_t sub = list.uiTirfSubMask & 0x3F;
  for (int u = 1; u <= 3; ++u)
    if (!(accessories & (uint64_t{1} << (40 + u)))) sub &= ~(uint64_t{3} << (2 * (u - 1)));
  rec.uiTirfSubMask = sub;
  int32_t speeds[6] = {rec.iTirf1XSpeed, rec.iTirf1YSpeed, rec.iTirf2XSpeed,
                       rec.iTirf2YSpeed, rec.iTirf3XSpeed, rec.iTirf3YSpeed};
  device_.FillTirfSpeeds(speeds);
  int32_t* axis = &rec.iTirf1XSpeed;  // speed, position pairs
  for (int k = 0; k < 6; ++k) axis[2 * k] = speeds[k];
  if (sub == 0) return 0;
  const int count = std::min(std::max(list.iCount, 0), MIC_TIRF_MOVE_MAX_POINTS);
  int result = 0;
  for (int i = 0; i < count; ++i) {
    // Tested before each point, so closing lets the current point's commands finish and skips the
    // rest.
    if (device_.IsClosing()) {
      result = MIC_RESULT_ABORTED;
      break;
    }
    // All three units get the same target; uiTirfSubMask, set above, says which axes are meant.
    rec.iTirf1XPOSITION = rec.iTirf2XPOSITION = rec.iTirf3XPOSITION = list.iX[i];
    rec.iTirf1YPOSITION = rec.iTirf2YPOSITION = rec.iTirf3YPOSITION = list.iY[i];
    DataSetCommandPlan plan;
    plan.record = rec;
    BuildBatchMoveCommand(plan);
    // The settings go out before the move command of the same point.
    for (const std::string& batch : plan.settingsBatches)
      if (const int r = body_.SendText(batch.c_str()); r != 0) result = r;
    if (!plan.moveItems.empty()) {
      // The items are joined into one command, so two items A and B are sent as "21FF,A,B".
      // Without items no move command is sent.
      std::string move = "21FF";
      for (const std::string& item : plan.moveItems) move += "," + item;
      if (const int r = body_.SendText(move.c_str()); r != 0) result = r;
    }
  }
  return result;
}

}  // namespace ka7::driver
