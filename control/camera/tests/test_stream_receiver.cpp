// The camera front end over a scripted back end and a clock moved by hand:
// try loops, the start-retry watch and the no-image watchdog with their
// delays, the measured frame rate, the frame buffers, the camera table and
// the parameter family's rules.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <map>

#include "AppConfig.h"
#include "Defaults.h"
#include "FrontEndDoubles.h"
#include "GigECamApi.h"
#include "SimulatedCamera.h"
#include "StreamReceiver.h"
#include "TestSupport.h"

namespace {

// The own client as a script: every call is recorded; results come from
// per-operation queues (0 when empty). Open, close, start and stop set the
// program-wide flags as the real client does.
class ScriptedClient : public OwnClientBackEnd {
 public:
  // Every call is logged by the exact text handed to Next, arguments included where the override
  // puts them in, so a test can check order as well as number. Tests clear it to start a new
  // count.
  QStringList calls;
  // The keys are the same texts as in `calls`. A key that does not match exactly, such as
  // "SetCamGain" for a call logged as "SetCamGain(5)", leaves its script unused and the call
  // succeeds with 0.
  std::map<QString, QList<int>> results;
  quint8 cameras = 1;
  quint32 width = 1280, height = 960;
  StreamSignals stream;

  // Logs the call first, then takes the front of that operation's queue. Results are used up: with
  // {-1} the first call fails and the second returns 0, which is how a test scripts a step that
  // recovers on its next try.
  int Next(const QString& op) {
    calls << op;
    QList<int>& q = results[op];
    return q.isEmpty() ? 0 : q.takeFirst();
  }
  int Count(const QString& op) const { return int(calls.count(op)); }

  CAM_API_STATUS Sys_Initialize() override { return Next("Sys_Initialize"); }
  CAM_API_STATUS Sys_GetNumOfCameras(quint8* count) override {
    // One queue scripts three outcomes: 0 reports `cameras` with success, a positive entry reports
    // no cameras but still success, and a negative entry is returned as a failure of the call
    // itself.
    const int r = Next("Sys_GetNumOfCameras");
    // A result above 0 scripts "none found this time".
    *count = r > 0 ? 0 : cameras;
    return r > 0 ? 0 : r;
  }
  CAM_API_STATUS Cam_GetInformation(int index, CameraInfo* info) override {
    *info = {};
    // The last byte is the index, so the cameras of one search differ in their addresses: index 1
    // reads 00.11.1C.AB.CD.01 in the camera table.
    const uint8_t mac[6] = {0x00, 0x11, 0x1C, 0xAB, 0xCD, static_cast<uint8_t>(index)};
    std::copy(std::begin(mac), std::end(mac), info->macAddress);
    return Next("Cam_GetInformation");
  }
  CAM_API_STATUS CamOpen(int) override {
    // The open flag is raised on success alone; a scripted failure leaves it as it was.
    const int r = Next("CamOpen");
    if (r == 0) GigECamApi::_is_camera_open = true;
    return r;
  }
  CAM_API_STATUS CamClose(int) override {
    // The flag falls before the scripted result is taken, so even a close that reports failure
    // leaves the camera marked closed.
    GigECamApi::_is_camera_open = false;
    return Next("CamClose");
  }
  CAM_API_STATUS CamSetHeartbeat(int disable) override { return Next(QString("CamSetHeartbeat(%1)").arg(disable)); }
  // The camera answers that control is ours unless told otherwise.
  CAM_API_STATUS CamGetAccessPrivilege(quint32* p) override {
    *p = privilege;
    return Next("CamGetAccessPrivilege");
  }
  // Has no scripted result and emits no stream signal, unlike StrmStop. What a test sees announced
  // after a drop therefore has to come from the front end itself.
  void CamDrop() override {
    calls << "CamDrop";
    GigECamApi::_is_streaming = false;
    GigECamApi::_is_camera_open = false;
  }
  bool DescriptionFromStoredCopy() const override { return storedCopy; }
  // Clearing `storedCopy` here is what ends the fallback: after one reading from the camera,
  // DescriptionFromStoredCopy answers false, so a further failure finds no stored copy to replace.
  void ReadDescriptionFromCamera() override {
    calls << "ReadDescriptionFromCamera";
    storedCopy = false;
  }
  // Handed out by CamGetAccessPrivilege. The tests use 2 for control that is still ours and 0 for
  // control that has gone to another.
  quint32 privilege = 2;
  bool storedCopy = false;
  float rate = 5.0f;
  CAM_API_STATUS StrmOpen(int, QObject*) override { return Next("StrmOpen"); }
  // The flag is set before the signal goes out, so a slot that runs during the emit already finds
  // the stream marked as running. A failed start changes no flag and announces nothing.
  CAM_API_STATUS StrmStart() override {
    const int r = Next("StrmStart");
    if (r == 0) {
      GigECamApi::_is_streaming = true;
      emit stream.SetIsStreamingOn();
    }
    return r;
  }
  // Stopping clears the flag and announces the end before the scripted result is taken, so a
  // failed stop looks the same to listeners as a good one.
  CAM_API_STATUS StrmStop() override {
    GigECamApi::_is_streaming = false;
    emit stream.SetIsStreamingOff();
    return Next("StrmStop");
  }
  CAM_API_STATUS StrmClose() override { return Next("StrmClose"); }
  // The whole destination is filled with the frame index, so the first byte tells a test which
  // frame it received. The index is cut to eight bits: frame 257 would read as 1.
  CAM_API_STATUS GetImage(uchar* destination, ushort frame_index, qint64 capacity) override {
    const int r = Next("GetImage");
    if (r == 0 && destination) std::fill(destination, destination + capacity, uchar(frame_index));
    return r;
  }
  // With handOver set, frames come as blocks of `handOverBytes` bytes, each
  // holding its frame index, instead of being copied; `handedOut` keeps track
  // of every block given.
  bool handOver = false;
  // Matches the default width and height at one byte a pixel, 1228800 bytes, so a block is large
  // enough to be shown directly unless a test makes it smaller.
  size_t handOverBytes = 1280 * 960;
  // Weak pointers, so that this record does not itself keep a block alive; expired() then shows
  // that the receiver has let go of it.
  std::vector<std::weak_ptr<PixelBlock>> handedOut;
  CAM_API_STATUS TakeImage(ushort frame_index, PixelRef* frame) override {
    // Returns before Next, so a refused hand-over is neither logged nor uses up a result. The
    // copying GetImage that follows takes the entry meant for that frame.
    if (!handOver) return GigECamApi::kNoHandOver;
    // Shares the "GetImage" queue and log name with the copying path, which lets the same failure
    // script run against both.
    const int r = Next("GetImage");
    if (r == 0) {
      *frame = std::make_shared<PixelBlock>(handOverBytes, uchar(frame_index));
      handedOut.push_back(*frame);
    }
    return r;
  }
  StreamSignals* Stream() override { return &stream; }
  CAM_API_STATUS GetCamWidth(quint32* v) override { *v = width; return Next("GetCamWidth"); }
  CAM_API_STATUS GetCamHeight(quint32* v) override { *v = height; return Next("GetCamHeight"); }
  CAM_API_STATUS GetCamRoi(quint32* w, quint32* h, quint32* x, quint32* y) override {
    *w = width, *h = height, *x = 0, *y = 0;
    return Next("GetCamRoi");
  }
  // The new size is kept whatever the scripted result, and the offsets are dropped: GetCamRoi
  // reports them as 0.
  CAM_API_STATUS SetCamRoi(quint32 w, quint32 h, quint32, quint32) override {
    width = w, height = h;
    return Next("SetCamRoi");
  }
  CAM_API_STATUS GetCamPixelFormat(quint32* v) override { *v = StreamReceiver::kBayerRG8; return Next("GetCamPixelFormat"); }
  CAM_API_STATUS SetCamPixelFormat(quint32) override { return Next("SetCamPixelFormat"); }
  // Reports `rate`, not the value last set, so a test can have the camera run at another rate than
  // the one asked for.
  CAM_API_STATUS GetCamAcquisitionFrameRate(float* v) override { *v = rate; return Next("GetCamAcquisitionFrameRate"); }
  CAM_API_STATUS SetCamAcquisitionFrameRate(float) override { return Next("SetCamAcquisitionFrameRate"); }
  CAM_API_STATUS GetCamFirmwareVersion(QString* v) override { *v = "1.0"; return Next("GetCamFirmwareVersion"); }
  CAM_API_STATUS SetCamGain(float g) override { return Next(QString("SetCamGain(%1)").arg(g)); }
  CAM_API_STATUS SetCamGainAuto(int v) override { return Next(QString("SetCamGainAuto(%1)").arg(v)); }
  CAM_API_STATUS SetCamGamma(float g) override { return Next(QString("SetCamGamma(%1)").arg(g)); }
  // Selector 2 gives 0.5 and the others 1.5, so a test notices if red and blue are swapped.
  CAM_API_STATUS GetCamBalanceRatio(int selector, float* v) override {
    *v = selector == 2 ? 0.5f : 1.5f;
    return Next(QString("GetCamBalanceRatio(%1)").arg(selector));
  }
  CAM_API_STATUS SetCamBalanceRatio(int selector, float v) override {
    return Next(QString("SetCamBalanceRatio(%1,%2)").arg(selector).arg(v));
  }
};

// Gives each test a receiver that owns a scripted client and a manual clock. `client_` and
// `clock_` are borrowed pointers into it and are dead once `receiver_` is reset.
class FrontEnd : public ::testing::Test {
 protected:
  // Some tests call this again for each row of a table. It renews the settings, flags, client,
  // clock and receiver, but not `host_`, `frames_`, `rates_` or `log_`, which go on collecting
  // unless the test resets them.
  void SetUp() override {
    SetDefaultSettings();
    g_appConfig.logLevel = 2;
    g_appConfig.acquisitionFrameRate = 5.0f;
    // These flags are program-wide statics, so a value left by an earlier test would make the
    // receiver refuse to open or start.
    GigECamApi::_is_camera_open = false;
    GigECamApi::_is_streaming = false;
    auto client = std::make_unique<ScriptedClient>();
    auto clock = std::make_unique<ManualClock>();
    // The raw pointers have to be taken before the moves below, which leave `client` and `clock`
    // empty.
    client_ = client.get();
    clock_ = clock.get();
    receiver_ = std::make_unique<StreamReceiver>(nullptr, &host_, std::move(client), nullptr, std::move(clock));
    host_.receiver = receiver_.get();
    // A null frame is how the receiver says that the live image has ended; it is recorded as -1.
    // Other frames are recorded by their first byte, which for the scripted client is the frame
    // index.
    QObject::connect(receiver_.get(), &StreamReceiver::readyFrame, [this](uchar* frame, double rate) {
      frames_ << (frame ? int(frame[0]) : -1);
      rates_ << rate;
    });
  }

  void TearDown() override {
    // Destroys the receiver while the fixture's lists still exist. They are declared after
    // `receiver_` and would otherwise be destroyed before it, leaving the readyFrame slot above
    // with nothing valid to write to.
    receiver_.reset();
    GigECamApi::_is_camera_open = false;
    GigECamApi::_is_streaming = false;
  }

  // A failed ASSERT here leaves just this helper, not the calling test; a caller that must stop as
  // well wraps the call in ASSERT_NO_FATAL_FAILURE.
  void OpenAndStart() {
    ASSERT_TRUE(receiver_->on_camera_find());
    ASSERT_TRUE(receiver_->on_camera_open(0));
    ASSERT_TRUE(receiver_->on_stream_start(5.0f, StreamReceiver::kBayerRG8));
  }

  // Streaming stopped, a failed fetch and a time-out: each logged, none shown.
  void ExpectFetchFailuresDeliverNothing() {
    // Frames 1, 2 and 3 take these results in turn. The first is logged as not ready, the other
    // two with their codes, the time-out appearing as ret=11.
    client_->results["GetImage"] = {GigECamApi::kStreamingStopped, -1, GigECamApi::kFrameTimeout};
    for (int i = 1; i <= 3; ++i) receiver_->on_completeStructured(ushort(i));
    EXPECT_TRUE(frames_.isEmpty());
    EXPECT_EQ(log_.Matching("[[CCC]] Camera get image failed. (not ready)").size(), 1);
    EXPECT_EQ(log_.Matching("[[CCC]] Camera get image error...!  ret=-1").size(), 1);
    EXPECT_EQ(log_.Matching("[[CCC]] Camera get image error...!  ret=11").size(), 1);
  }

  LogCapture log_;
  RecordingHost host_;
  ScriptedClient* client_ = nullptr;
  ManualClock* clock_ = nullptr;
  std::unique_ptr<StreamReceiver> receiver_;
  QList<int> frames_;
  QList<double> rates_;
};

TEST_F(FrontEnd, DefaultTryLoopsOfStartAndStop) {
  OpenAndStart();
  EXPECT_EQ(client_->Count("StrmOpen"), 1);
  EXPECT_EQ(client_->Count("StrmStart"), 1);
  // The camera's heartbeat check stays on for the whole stream: a client that
  // dies mid-stream must not leave the camera locked.
  EXPECT_EQ(client_->Count("CamSetHeartbeat(1)"), 0);
  // Forgets any waits of the start, so that the check below covers the stop alone.
  clock_->sleeps.clear();
  ASSERT_TRUE(receiver_->on_stream_stop());
  EXPECT_EQ(client_->Count("CamSetHeartbeat(1)"), 0);
  // A step that succeeded is not made again.
  EXPECT_EQ(client_->Count("StrmStop"), 1);
  EXPECT_EQ(client_->Count("StrmClose"), 1);
  EXPECT_TRUE(clock_->sleeps.isEmpty());
  EXPECT_TRUE(log_.Matching("[[CCC]] on_stream_stop  Retry[2/3]...").isEmpty());
  EXPECT_EQ(log_.Matching("[[CCC]] on_stream_stop OUT").size(), 1);
}

TEST_F(FrontEnd, TryLoopsStopAtTheFirstSuccessAndReportTheLastFailure) {
  struct Case {
    const char* name;
    const char* op;
    // Points at the setting that holds the number of tries for this step, so each row can set its
    // own.
    int* retry;
    QList<int> results;
    bool started;
    int calls;
    const char* line;
  };
  // The queues are longer than the tries need where the step succeeds early: with {0, 0, -1} the
  // loop must stop after one call and never reach the -1. With {-1, -1, 0} the third try succeeds
  // and the start as a whole does too.
  const Case cases[] = {
      {"open succeeds at once", "StrmOpen", &g_appConfig.testStreamOpenRetry, {0, 0, -1}, true, 1,
       "[[CCC]] on_stream_start OUT"},
      {"open fails first only", "StrmOpen", &g_appConfig.testStreamOpenRetry, {-1, -1, 0}, true, 3,
       "[[CCC]] on_stream_start OUT"},
      {"open fails every time", "StrmOpen", &g_appConfig.testStreamOpenRetry, {-1, -1, -1}, false, 3,
       "[[CCC]] on_stream_start - StrmOpen Error"},
      {"start fails every time", "StrmStart", &g_appConfig.testStreamStartRetry, {7, 7, 7}, false, 3,
       "[[CCC]] on_stream_start - clean up [[HeartBeatON and StrmClose]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh receiver and client for each row. This comes before the retry count is set because
    // SetUp puts the default settings back.
    SetUp();
    LogCapture log;
    *c.retry = 3;
    client_->results[c.op] = c.results;
    ASSERT_TRUE(receiver_->on_camera_find());
    ASSERT_TRUE(receiver_->on_camera_open(0));
    EXPECT_EQ(receiver_->on_stream_start(5.0f), c.started);
    EXPECT_EQ(client_->Count(c.op), c.calls);
    // The line for the third try must appear exactly when three calls were made, so a row that
    // succeeds at once also proves that no needless retry was announced.
    EXPECT_EQ(log.Matching(QString("[[CCC]] on_stream_start %1 Retry[3/3]...").arg(c.op)).size(), c.calls == 3 ? 1 : 0);
    EXPECT_FALSE(log.Matching(c.line).isEmpty());
    if (QString(c.op) == "StrmStart") {
      // The clean-up closed the stream; the heartbeat check was never off.
      EXPECT_EQ(client_->Count("CamSetHeartbeat(1)"), 0);
      EXPECT_EQ(client_->Count("StrmClose"), 1);
    }
    TearDown();
  }
}

// A setting the camera does not have (its description gives no register for
// it) is passed over with a line; any other failure of the step (in each of
// its tries, at the open) fails it.
TEST_F(FrontEnd, SettingsTheCameraDoesNotHaveArePassedOver) {
  struct Case {
    const char* op;
    bool atOpen;
    const char* line;
  };
  // The gamma and gain keys carry the values that the open sends under the default settings, 0.5
  // and 5. If those defaults change, the keys must follow, or the scripted results are never used.
  const Case cases[] = {
      {"SetCamGamma(0.5)", true, "[[CCC]] on_camera_open  Error SetCamGamma"},
      {"SetCamGain(5)", true, "[[CCC]] on_camera_open  Error SetCamGain"},
      {"SetCamGainAuto(0)", true, "[[CCC]] on_camera_open  Error SetCamGainAuto"},
      {"SetCamAcquisitionFrameRate", false, "[[CCC]] on_stream_start - SetCamAcquisitionFrameRate Error"},
      {"GetCamAcquisitionFrameRate", false, "[[CCC]] on_stream_start - GetCamAcquisitionFrameRate Error"},
  };
  for (const Case& c : cases) {
    for (const CAM_API_STATUS status : {GigECamApi::kNoSuchFeature, -1}) {
      const bool absent = status == GigECamApi::kNoSuchFeature;
      SCOPED_TRACE(std::string(c.op) + (absent ? " absent" : " failing"));
      SetUp();
      LogCapture log;
      // One result for each of three tries, so a step that is repeated cannot recover by itself
      // and the row tests lasting failure.
      client_->results[c.op] = {status, status, status};
      ASSERT_TRUE(receiver_->on_camera_find());
      const bool opened = receiver_->on_camera_open(0);
      const bool started = opened && receiver_->on_stream_start(5.0f, StreamReceiver::kBayerRG8);
      // For a lasting -1, a setting made at the open fails the open, while a frame rate call lets
      // the camera open and then fails the start. A missing feature fails neither.
      EXPECT_EQ(opened, absent || !c.atOpen);
      EXPECT_EQ(started, absent);
      EXPECT_EQ(log.Matching(QString(c.line) + ": not on this camera, passed over").size(), absent ? 1 : 0);
      // The same text is logged once in both variants; what tells them apart is the passed-over
      // ending checked above.
      EXPECT_EQ(log.Matching(c.line).size(), 1);
      TearDown();
    }
  }
}

TEST_F(FrontEnd, DiscoveryEndsAtItsFirstSuccess) {
  client_->results["Sys_GetNumOfCameras"] = {1};  // none the first time
  ASSERT_TRUE(receiver_->on_camera_find());
  EXPECT_EQ(client_->Count("Sys_GetNumOfCameras"), 2);
  EXPECT_EQ(log_.Matching("[[CCC]] on_camera_find  Retry[").size(), 1);
  EXPECT_EQ(log_.Matching("[[CCC]] on_camera_find  Retry[2/3]...").size(), 1);
  // One wait of 100 ms lies between the empty search and the successful one, and none follows the
  // success.
  EXPECT_EQ(clock_->sleeps, QList<int>({100}));
  EXPECT_EQ(receiver_->cameraCount, 1);
  EXPECT_EQ(log_.Matching("[[CCC]] on_camera_find  1 - 00.11.1C.AB.CD.00").size(), 1);

  // Three empty searches use up all the tries, so this time the search fails.
  client_->results["Sys_GetNumOfCameras"] = {1, 1, 1};
  EXPECT_FALSE(receiver_->on_camera_find());
  EXPECT_EQ(log_.Matching("[[CCC]] on_camera_find  No camera").size(), 1);
}

TEST_F(FrontEnd, StartRetryWatchRestartsUntilTheFirstFrame) {
  g_appConfig.testStreamRetryInterval = 100;
  OpenAndStart();
  // First restart 100 + 1000/5 ms after the start, then every 5 x 100 + 200 ms.
  EXPECT_EQ(clock_->started[FrontEndClock::kRetryTimer], QList<int>({300}));
  EXPECT_FALSE(clock_->IsActive(FrontEndClock::kNoImageTimer));
  // Stops one millisecond short of the 300 ms, then steps onto it, which pins the delay exactly.
  clock_->Advance(299);
  EXPECT_EQ(client_->Count("StrmStart"), 1);
  clock_->Advance(1);
  EXPECT_EQ(client_->Count("StrmStart"), 2);
  // Two more periods of 700 ms bring restarts two and three; with the original start that makes
  // four calls of StrmStart.
  clock_->Advance(700 * 2);
  EXPECT_EQ(client_->Count("StrmStart"), 4);
  // The watch is armed again after each restart, hence four entries for three restarts: the last
  // 700 is still running when the frame arrives.
  EXPECT_EQ(clock_->started[FrontEndClock::kRetryTimer], QList<int>({300, 700, 700, 700}));
  EXPECT_EQ(log_.Matching("[[CCC]] Camera live restart...please wait (700msec)").size(), 3);
  // The restarts reach the front end as streaming announcements.
  EXPECT_EQ(frames_.count(-1), 3);
  // The first frame ends the watch and reports how many restarts it took. The long advance
  // afterwards shows that no restart is left pending.
  receiver_->on_completeStructured(9);
  EXPECT_EQ(log_.Matching("[[CCC]] Camera start retry  count=3").size(), 1);
  EXPECT_FALSE(clock_->IsActive(FrontEndClock::kRetryTimer));
  clock_->Advance(5000);
  EXPECT_EQ(client_->Count("StrmStart"), 4);
}

TEST_F(FrontEnd, FirstFrameWithoutRestartsLogsNoRetryCount) {
  g_appConfig.testStreamRetryInterval = 100;
  OpenAndStart();
  receiver_->on_completeStructured(1);
  EXPECT_TRUE(log_.Matching("[[CCC]] Camera start retry").isEmpty());
}

TEST_F(FrontEnd, NoImageWatchdogFedByEveryFrameInMode2) {
  g_appConfig.testStreamReceiveWait = 2000;
  g_appConfig.testStreamUnreachMessage = false;
  OpenAndStart();
  // Thirty frames at 200 ms span 6 seconds, three times the 2000 ms wait, so the watchdog stays
  // quiet only if each frame starts its wait again.
  for (int i = 1; i <= 30; ++i) {
    clock_->Advance(200);
    receiver_->on_completeStructured(ushort(i));
  }
  EXPECT_TRUE(host_.codes.isEmpty());
  // The full wait with no frame now passes once, and the host is given code 3.
  clock_->Advance(2000);
  EXPECT_EQ(host_.codes, QList<int>({3}));
  EXPECT_EQ(log_.Matching("[[CCC]] No receive image Error (2000msec)").size(), 1);
  EXPECT_EQ(host_.restarts, 0) << "no message wanted: no restart";
  EXPECT_FALSE(GigECamApi::_is_streaming) << "the main window stopped the stream";
}

TEST_F(FrontEnd, WatchdogModeOneCoversTheFirstFrameOnly) {
  g_appConfig.testStreamReceiveWait = 2000;
  g_appConfig.testStreamReceiveWaitMode = 1;
  OpenAndStart();
  clock_->Advance(500);
  receiver_->on_completeStructured(1);
  // Thirty times the wait passes without another frame. In this mode the frame at 500 ms has
  // already ended the watch, so nothing is reported.
  clock_->Advance(60000);
  EXPECT_TRUE(host_.codes.isEmpty());
}

TEST_F(FrontEnd, WatchdogRestartDecisions) {
  struct Case {
    const char* name;
    int liveOnOff;
    bool oneShot;
    bool unreach;
    bool frameSeen;
    int restarts;
    QStringList live;
    QStringList messages;
  };
  // The rows differ in which rule decides. The live on/off test restarts without a message, a
  // one-shot gets its own message and no restart, and without the unreach setting there is
  // neither. Otherwise it depends on whether a frame was seen: before the first the user is asked
  // and the camera restarted, after it live is aborted.
  const Case cases[] = {
      {"live on/off test", 1, false, true, false, 1, {}, {}},
      {"one-shot", 0, true, true, false, 0, {}, {"Failed to capture the image."}},
      {"no message wanted", 0, false, false, false, 0, {}, {}},
      {"no frame yet: the user retries", 0, false, true, false, 1, {"Failed to start live."}, {}},
      {"after frames: aborted", 0, false, true, true, 0, {"Live is aborted."}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    LogCapture log;
    // SetUp does not renew the host, so its messages and restart count are cleared by replacing
    // it; the new one then needs the receiver pointer again.
    host_ = RecordingHost();
    host_.receiver = receiver_.get();
    g_appConfig.testStreamReceiveWait = 1000;
    g_appConfig.testLiveOnOffInterval = c.liveOnOff;
    g_appConfig.testStreamUnreachMessage = c.unreach;
    host_.oneShot = c.oneShot;
    OpenAndStart();
    if (c.frameSeen) receiver_->on_completeStructured(1);
    clock_->Advance(1000);
    EXPECT_EQ(host_.restarts, c.restarts);
    EXPECT_EQ(host_.liveMessages, c.live);
    EXPECT_EQ(host_.messages, c.messages);
    if (c.restarts) {
      EXPECT_EQ(log.Matching("[[CCC]] RestartCamera OK").size(), 1);
    }
    TearDown();
  }
}

TEST_F(FrontEnd, SecondTimeOutWithoutFrameSaysRetried) {
  g_appConfig.testStreamReceiveWait = 1000;
  g_appConfig.testLiveOnOffInterval = 1;
  OpenAndStart();
  clock_->Advance(1000);
  EXPECT_EQ(host_.restarts, 1);
  // The restart's own waits (two stop retries, 10 ms each) come first.
  clock_->Advance(1020);
  EXPECT_EQ(host_.restarts, 2);
  // The text without the ending matches both time-outs, so the two counts together show that just
  // one of them, the second, carries the ending.
  EXPECT_EQ(log_.Matching("[[CCC]] No receive image Error (1000msec)").size(), 2);
  EXPECT_EQ(log_.Matching("[[CCC]] No receive image Error (1000msec) ...Retried").size(), 1);
}

// A camera gone during live (it does not answer, or another holds control,
// as a camera started again does) is let go within about a second of its
// last frame, or half a second past a slow rate's frame period: the live
// image ends and the stream reads stopped, without a word to a camera that
// cannot answer. One that still holds us in control is left streaming, for
// the no-image watchdog to judge.
TEST_F(FrontEnd, ACameraGoneDuringLiveIsLetGoWithinASecond) {
  struct Case {
    const char* what;
    int status;
    quint32 privilege;
    float rate;
    // Milliseconds without a frame before the camera is asked. At 5 frames a second, 200 + 500 =
    // 700 is below the one-second floor, so 1000 holds; at 1 frame a second, 1000 + 500 gives
    // 1500.
    int askedAfter;
    bool lost;
  };
  const Case cases[] = {
      {"no answer", -1, 0, 5.0f, 1000, true},
      {"control taken by another", 0, 0, 5.0f, 1000, true},
      {"still ours", 0, 2, 5.0f, 1000, false},
      {"no answer at one frame a second", -1, 0, 1.0f, 1500, true},
  };
  // Keeps the no-image watchdog well out of the times tested here, so that what ends the stream is
  // the lost-camera check.
  g_appConfig.testStreamReceiveWait = 60000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client_->rate = c.rate;
    // One receiver serves all the rows, and a search is refused while a camera is open. Each row
    // must therefore end with the camera closed, by the drop or by the explicit stop and close.
    ASSERT_NO_FATAL_FAILURE(OpenAndStart());
    ASSERT_EQ(receiver_->LostAfterMs(), c.askedAfter);
    // The log runs on over all the rows, so the row's own line is counted as a difference.
    const qsizetype saidBefore = log_.Matching("[[CCC]] Camera lost: ").size();
    QSignalSpy lost(receiver_.get(), &StreamReceiver::cameraLost);
    // Created after the start, so the announcement that streaming began is not counted and the one
    // entry expected below is the end of the stream.
    QSignalSpy status(receiver_.get(), &StreamReceiver::streamStatusChanged);
    receiver_->on_completeStructured(1);
    frames_.clear();
    client_->calls.clear();
    client_->privilege = c.privilege;
    client_->results["CamGetAccessPrivilege"] = {c.status};
    clock_->Advance(c.askedAfter - 1);
    EXPECT_EQ(client_->Count("CamGetAccessPrivilege"), 0) << "asked while a frame may still come";
    clock_->Advance(1);
    EXPECT_EQ(client_->Count("CamGetAccessPrivilege"), 1);
    EXPECT_EQ(lost.count(), c.lost ? 1 : 0);
    if (c.lost) {
      EXPECT_EQ(frames_, QList<int>({-1})) << "the live image ends";
      ASSERT_EQ(status.count(), 1);
      EXPECT_FALSE(status.first().first().toBool());
      EXPECT_EQ(client_->Count("CamDrop"), 1);
      EXPECT_EQ(client_->Count("StrmStop") + client_->Count("StrmClose") + client_->Count("CamClose"), 0)
          << "nothing sent to a camera that is gone";
      EXPECT_FALSE(GigECamApi::_is_camera_open);
      EXPECT_FALSE(GigECamApi::_is_streaming);
      EXPECT_TRUE(host_.codes.isEmpty());
      // A timer left running would later act on a camera that has been let go.
      for (int t = 0; t < FrontEndClock::kTimers; ++t) EXPECT_FALSE(clock_->IsActive(FrontEndClock::Timer(t))) << t;
      EXPECT_EQ(log_.Matching("[[CCC]] Camera lost: ").size(), saidBefore + 1);
    } else {
      EXPECT_TRUE(frames_.isEmpty());
      EXPECT_TRUE(GigECamApi::_is_streaming);
      // Asked again only a full wait after that answer.
      clock_->Advance(c.askedAfter - 1);
      EXPECT_EQ(client_->Count("CamGetAccessPrivilege"), 1);
      // The repeat question must come within one further watch period once the full wait has
      // passed.
      clock_->Advance(StreamReceiver::kLostWatchMs);
      EXPECT_EQ(client_->Count("CamGetAccessPrivilege"), 2);
      ASSERT_TRUE(receiver_->on_stream_stop());
      ASSERT_TRUE(receiver_->on_camera_close());
    }
    clock_->Advance(10000);
    EXPECT_LE(client_->Count("CamGetAccessPrivilege"), 2) << "no questions once stopped";
  }
}

// A stored copy of the description that no longer opens the camera gives way
// to the camera's own: the open is made once more with that; a description
// read from the camera is not read again.
TEST_F(FrontEnd, AStoredDescriptionThatNoLongerOpensTheCameraIsReadFromTheCamera) {
  struct Case {
    const char* what;
    bool storedCopy;
    // Three failures use up the tries of the region step, so the open fails with that description;
    // the next read then gives 0, which lets the second open succeed.
    QList<int> roiReads;  // results of the region reads, in turn (then 0)
    bool opened;
    int opens;
  };
  const Case cases[] = {
      {"the stored copy", true, {-1, -1, -1}, true, 2},
      {"the camera's own", false, {-1, -1, -1}, false, 1},
      // One late answer is tried again, as the other steps are.
      {"the camera's own, one read failing", false, {-1}, true, 1},
  };
  // One search is enough for all rows, since each leaves the camera closed again.
  ASSERT_TRUE(receiver_->on_camera_find());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client_->calls.clear();
    client_->storedCopy = c.storedCopy;
    client_->results["GetCamRoi"] = c.roiReads;
    EXPECT_EQ(receiver_->on_camera_open(0), c.opened);
    EXPECT_EQ(client_->Count("CamOpen"), c.opens);
    // The description is read from the camera once for the second open and not at all when there
    // was a single open.
    EXPECT_EQ(client_->Count("ReadDescriptionFromCamera"), c.opens - 1);
    if (c.opened) {
      if (c.opens > 1) {
        EXPECT_LT(client_->calls.indexOf("CamClose"), client_->calls.indexOf("ReadDescriptionFromCamera"))
            << "the camera opened with the copy is closed first";
      }
      EXPECT_EQ(receiver_->openStatus, 0);
      ASSERT_TRUE(receiver_->on_camera_close());
    } else {
      // Nothing of a failed open is kept: the camera's control is given back.
      EXPECT_EQ(client_->Count("CamClose"), 1);
      EXPECT_FALSE(GigECamApi::_is_camera_open) << "a failed open was left open";
      EXPECT_EQ(receiver_->openStatus, GigECamApi::kOpenStepFailed);
      // The check above does not stop the test, so the flag is forced down to keep a failure here
      // from making the next row's open be refused.
      GigECamApi::_is_camera_open = false;
    }
  }
}

TEST_F(FrontEnd, MeasuredRateAfterTheFirstFrame) {
  OpenAndStart();
  receiver_->on_completeStructured(1);
  clock_->Advance(500);
  receiver_->on_completeStructured(2);
  // Nine more steps of 500 ms give ten intervals over 5 seconds for eleven frames, a steady 2.0.
  // The first frame has no interval before it and reports 0.
  for (int i = 3; i <= 11; ++i) {
    clock_->Advance(500);
    receiver_->on_completeStructured(ushort(i));
  }
  ASSERT_EQ(rates_.size(), 11);
  EXPECT_EQ(rates_[0], 0.0);
  EXPECT_DOUBLE_EQ(rates_[1], 2.0);
  EXPECT_DOUBLE_EQ(rates_[10], 2.0);
  EXPECT_EQ(frames_.mid(0, 3), QList<int>({1, 2, 3}));
  // A streaming announcement starts the count again.
  receiver_->on_streamingOn();
  // Frame 12 follows the announcement and counts as a first frame again, so its rate is 0 although
  // earlier frames exist.
  clock_->Advance(100);
  receiver_->on_completeStructured(12);
  EXPECT_EQ(rates_.last(), 0.0);
}

TEST_F(FrontEnd, AbortCountDropsFramesFromItsCountOn) {
  g_appConfig.testImageReceiveAbortCount = 3;
  OpenAndStart();
  // With a count of 3, frames 1 and 2 pass while 3, 4 and 5 are dropped, each with its own line.
  for (int i = 1; i <= 5; ++i) receiver_->on_completeStructured(ushort(i));
  EXPECT_EQ(frames_, QList<int>({1, 2}));
  EXPECT_EQ(log_.Matching("[[CCC]] on_completeStructured  over ImageReceiveAbortCount(3)").size(), 3);
}

TEST_F(FrontEnd, FetchFailuresDeliverNothing) {
  OpenAndStart();
  ExpectFetchFailuresDeliverNothing();
}

TEST_F(FrontEnd, HandedOverFramesAreShownWithoutCopyAndGivenBackOnTheThirdAdvance) {
  client_->handOver = true;
  OpenAndStart();
  QList<const uchar*> shown;
  // Keeps the bare addresses to compare with the blocks' own data, which proves that no copy was
  // made. They must not be read once the block has gone back.
  QObject::connect(receiver_.get(), &StreamReceiver::readyFrame, [&](uchar* frame, double) { shown << frame; });
  for (int i = 1; i <= 3; ++i) receiver_->on_completeStructured(ushort(i));
  ASSERT_EQ(client_->handedOut.size(), 3u);
  EXPECT_EQ(frames_, QList<int>({1, 2, 3}));
  for (int i = 0; i < 3; ++i) {
    const PixelRef block = client_->handedOut[i].lock();
    ASSERT_TRUE(block) << "frame " << i + 1 << " is still held";
    EXPECT_EQ(shown[i], block->data()) << "frame " << i + 1 << " is shown from the block itself";
  }
  EXPECT_EQ(receiver_->CurrentFrame(), shown.last());
  // No buffer of its own was needed.
  EXPECT_EQ(receiver_->frameBufferSizes, (std::array<qint32, 3>{0, 0, 0}));
  // The fourth frame takes the first one's slot: that block goes back.
  receiver_->on_completeStructured(4);
  // Three slots are used in turn: frame 4 replaces frame 1, while 2 and 3 stay valid for whoever
  // is still drawing them.
  EXPECT_TRUE(client_->handedOut[0].expired());
  EXPECT_FALSE(client_->handedOut[1].expired());
  EXPECT_FALSE(client_->handedOut[2].expired());
  // A failed fetch still turns the slot: the second frame goes back too, and
  // nothing is shown.
  client_->results["GetImage"] = {-1};
  receiver_->on_completeStructured(5);
  EXPECT_TRUE(client_->handedOut[1].expired());
  EXPECT_EQ(frames_, QList<int>({1, 2, 3, 4}));
  EXPECT_EQ(log_.Matching("[[CCC]] Camera get image error...!  ret=-1").size(), 1);
  // The front end's end gives back what it holds.
  const std::vector<std::weak_ptr<PixelBlock>> handed = client_->handedOut;
  // The client goes with the receiver, so `client_` must not be used from here on; the weak
  // pointers were copied out beforehand for that reason.
  receiver_.reset();
  for (const auto& block : handed) EXPECT_TRUE(block.expired());
}

TEST_F(FrontEnd, HandedOverFrameSmallerThanThePictureIsCopied) {
  client_->handOver = true;
  client_->handOverBytes = 100;
  OpenAndStart();
  receiver_->on_completeStructured(7);
  ASSERT_EQ(frames_, QList<int>({7}));
  // Read as width x height bytes by the main window: never the short block.
  EXPECT_EQ(receiver_->frameBufferSizes[receiver_->currentBuffer], 1280 * 960);
  EXPECT_EQ(receiver_->CurrentFrame(), receiver_->frameBuffers[receiver_->currentBuffer].get());
  // The short block is not kept in a slot after the copy but goes back at once.
  EXPECT_TRUE(client_->handedOut[0].expired());
}

TEST_F(FrontEnd, FetchFailuresDeliverNothingWhenHandedOverToo) {
  client_->handOver = true;
  OpenAndStart();
  ExpectFetchFailuresDeliverNothing();
}

TEST_F(FrontEnd, FrameBuffersOnlyGrow) {
  OpenAndStart();
  for (int i = 1; i <= 3; ++i) receiver_->on_completeStructured(ushort(i));
  // 1280 x 960 at one byte a pixel is 1228800. Three frames are needed because each buffer is
  // allocated on its own turn.
  EXPECT_EQ(receiver_->frameBufferSizes, (std::array<qint32, 3>{1228800, 1228800, 1228800}));
  const uchar* first = receiver_->frameBuffers[0].get();
  // 640 x 480 needs 307200 bytes, which fits the existing buffers, so neither their sizes nor the
  // address of the first may change.
  receiver_->width = 640;
  receiver_->height = 480;
  for (int i = 4; i <= 6; ++i) receiver_->on_completeStructured(ushort(i));
  EXPECT_EQ(receiver_->frameBufferSizes, (std::array<qint32, 3>{1228800, 1228800, 1228800}));
  EXPECT_EQ(receiver_->frameBuffers[0].get(), first);
  // A wider format needs three bytes a pixel; each buffer grows on its turn.
  receiver_->width = 1280;
  receiver_->height = 960;
  receiver_->pixelFormat = 0x02180014;
  receiver_->on_completeStructured(7);
  // 1228800 x 3 = 3686400. Frame 7 falls on index 1, as frames 1 and 4 did, and the other two
  // buffers keep their size until their turn comes.
  EXPECT_EQ(receiver_->frameBufferSizes, (std::array<qint32, 3>{1228800, 3686400, 1228800}));
}

TEST_F(FrontEnd, CameraTable) {
  client_->cameras = 2;
  ASSERT_TRUE(receiver_->on_camera_find());
  EXPECT_EQ(receiver_->GetCameraList(), QStringList({"00.11.1C.AB.CD.00", "00.11.1C.AB.CD.01"}));
  EXPECT_EQ(receiver_->FindCamera("00.11.1C.AB.CD.01"), 1);
  // Addresses are compared with case, so the lower-case form is not found and gives -1.
  EXPECT_EQ(receiver_->FindCamera("00.11.1c.ab.cd.01"), -1);
  CameraInfo info;
  // Index 2 lies past the two cameras found. Byte 1 is 0x11 for each scripted camera, so a 0 there
  // shows that a blank entry came back.
  receiver_->GetCameraInfo(2, &info);
  EXPECT_EQ(info.macAddress[1], 0);
  receiver_->GetCameraInfo(1, &info);
  EXPECT_EQ(info.macAddress[5], 1);
  // Open while open: refused with true, the index unchanged.
  ASSERT_TRUE(receiver_->on_camera_open(1));
  // Another camera cannot be opened over the open one; asking for the open one again is no error.
  EXPECT_FALSE(receiver_->on_camera_open(0));
  EXPECT_EQ(receiver_->cameraIndex, 1u);
  EXPECT_TRUE(receiver_->on_camera_open(1));
  // Both refusals log the line, including the one for the camera already open, which still returns
  // true.
  EXPECT_EQ(log_.Matching("[[CCC]] on_camera_open  Error opened").size(), 2);
  EXPECT_FALSE(receiver_->on_camera_find());
  EXPECT_EQ(log_.Matching("[[CCC]] on_camera_find  skip (opened)").size(), 1);
}

TEST_F(FrontEnd, StartWhileStreamingOrClosedIsRefused) {
  EXPECT_FALSE(receiver_->on_stream_start());
  OpenAndStart();
  const int calls = int(client_->calls.size());
  EXPECT_FALSE(receiver_->on_stream_start());
  // The refusal comes before any call to the client, so a running stream is not disturbed.
  EXPECT_EQ(client_->calls.size(), calls);
  EXPECT_EQ(log_.Matching("[[CCC]] on_stream_start skip  (!_is_camera_open || _is_streaming)").size(), 2);
}

TEST_F(FrontEnd, GainGammaAndWhiteBalanceRules) {
  OpenAndStart();
  client_->calls.clear();
  // A gain of 0 asks for automatic gain and sends no value. For any real gain, automatic is
  // switched off first and the value sent after it.
  EXPECT_TRUE(receiver_->set_CamGain(0.0f));
  EXPECT_EQ(client_->calls, QStringList({"SetCamGainAuto(2)"}));
  client_->calls.clear();
  EXPECT_TRUE(receiver_->set_CamGain(5.0f));
  EXPECT_EQ(client_->calls, QStringList({"SetCamGainAuto(0)", "SetCamGain(5)"}));
  client_->calls.clear();
  // A negative gamma is refused before the camera is asked, while 0 is a valid value and is sent.
  EXPECT_FALSE(receiver_->set_CamGamma(-0.1f));
  EXPECT_TRUE(client_->calls.isEmpty());
  EXPECT_TRUE(receiver_->set_CamGamma(0.0f));
  EXPECT_EQ(client_->calls, QStringList({"SetCamGamma(0)"}));
  float red = 0, blue = 0;
  EXPECT_TRUE(receiver_->get_CamBalanceWhite(&red, &blue));
  EXPECT_FLOAT_EQ(red, 1.5f);
  EXPECT_FLOAT_EQ(blue, 0.5f);
  EXPECT_TRUE(client_->calls.contains("GetCamBalanceRatio(0)"));
  EXPECT_EQ(log_.Matching("[[CCC]] StreamReceiver::get_CamBalanceWhite OUT  Red=1.5000,Blue=0.5000").size(), 1);
  // Red, selector 0, succeeds and blue fails once. One entry is enough to fail the call, so this
  // step is not tried again.
  client_->results["SetCamBalanceRatio(2,0.75)"] = {-1};
  EXPECT_FALSE(receiver_->set_CamBalanceWhite(1.25f, 0.75f));
  EXPECT_EQ(log_.Matching("[[CCC]] StreamReceiver::set_CamBalanceWhite  Blue Error").size(), 1);
}

TEST_F(FrontEnd, SimulatedCamera) {
  receiver_->simulated = true;
  EXPECT_TRUE(receiver_->on_camera_find());
  // No camera is listed, yet the search and the open both succeed in this mode.
  EXPECT_EQ(receiver_->cameraCount, 0);
  EXPECT_TRUE(receiver_->on_camera_open(0));
  EXPECT_TRUE(GigECamApi::_is_camera_open);
  EXPECT_TRUE(receiver_->on_stream_start());
  EXPECT_TRUE(frames_.isEmpty()) << "the simulated start sends nothing";
  float red = 0, blue = 0, t = 0;
  EXPECT_TRUE(receiver_->get_CamBalanceWhite(&red, &blue));
  EXPECT_EQ(red, 1.0f);
  EXPECT_EQ(blue, 1.0f);
  EXPECT_FALSE(receiver_->get_CamExposureTime(&t));
  receiver_->on_completeStructuredSim(0);
  EXPECT_EQ(frames_.size(), 1);
  EXPECT_TRUE(receiver_->on_stream_stop());
  EXPECT_EQ(frames_.last(), -1) << "the simulated stop ends the live image";
  EXPECT_FALSE(clock_->IsActive(FrontEndClock::kSimFrameTimer));
  EXPECT_FALSE(client_->calls.contains("StrmStart"));
  EXPECT_TRUE(receiver_->on_camera_close());
  EXPECT_FALSE(GigECamApi::_is_camera_open);
}

TEST_F(FrontEnd, SimulatedCameraDrawsMovingFramesAtTheRateAsked) {
  receiver_->simulated = true;
  ASSERT_TRUE(receiver_->on_camera_open(0));
  QList<QByteArray> pictures;
  // The picture is copied because the frame's buffer is used again for later frames.
  QObject::connect(receiver_.get(), &StreamReceiver::readyFrame, [&](uchar* frame, double) {
    if (frame) pictures << QByteArray(reinterpret_cast<const char*>(frame), int(receiver_->FrameBytes()));
  });
  ASSERT_TRUE(receiver_->on_stream_start(10.0f, StreamReceiver::kBayerRG8));
  // At 10 frames a second the period is 1000 / 10 = 100 ms. The timer is started once and repeats,
  // so one second brings ten frames.
  EXPECT_EQ(clock_->started[FrontEndClock::kSimFrameTimer], QList<int>({100}));
  EXPECT_EQ(receiver_->width, 1280u);
  EXPECT_EQ(receiver_->height, 960u);
  clock_->Advance(1000);
  ASSERT_EQ(pictures.size(), 10);
  EXPECT_EQ(pictures.first().size(), 1280 * 960);
  // Something is in the picture, and it moves from frame to frame.
  const auto lit = [](const QByteArray& p) { return std::count_if(p.cbegin(), p.cend(), [](char c) { return uchar(c) > 80; }); };
  // At least a fiftieth of the picture, 24576 pixels, must be brighter than 80, so a blank or
  // nearly blank frame fails.
  EXPECT_GT(lit(pictures.first()), 1280 * 960 / 50);
  EXPECT_NE(pictures.first(), pictures.last());
  EXPECT_NEAR(rates_.last(), 10.0, 1.5);
  // The same time draws the same picture.
  QByteArray again(1280 * 960, 0);
  // The clock has not moved since the last frame was drawn, so drawing at the present time must
  // give that frame byte for byte.
  simcam::RenderFrame(reinterpret_cast<uint8_t*>(again.data()), 1280, 960, clock_->NowMs());
  EXPECT_EQ(again, pictures.last());
  ASSERT_TRUE(receiver_->on_stream_stop());
  clock_->Advance(1000);
  EXPECT_EQ(pictures.size(), 10) << "no frame after the stop";
  // A rate of 0 falls back to 200 ms, and 1000 frames a second, which would be 1 ms, is held at 10
  // ms.
  EXPECT_EQ(simcam::FramePeriodMs(0.0f), 200);
  EXPECT_EQ(simcam::FramePeriodMs(1000.0f), 10);
}

TEST_F(FrontEnd, VendorSdkModeFindsNoSdkCamera) {
  g_appConfig.testTeliCamSdk = true;
  EXPECT_FALSE(receiver_->on_camera_initialize());
  EXPECT_FALSE(receiver_->on_camera_find());
  EXPECT_EQ(receiver_->cameraCount, 0);
  EXPECT_EQ(client_->Count("Sys_GetNumOfCameras"), 0);
  EXPECT_EQ(log_.Matching("[[CCC]] on_camera_find  No camera").size(), 1);
  // Open falls back to the own client, as the SDK never initialised.
  EXPECT_TRUE(receiver_->on_camera_open(0));
  EXPECT_EQ(client_->Count("CamOpen"), 1);
  // The settings object is program-wide, so the switch is put back for whatever runs next.
  g_appConfig.testTeliCamSdk = false;
}

}  // namespace
