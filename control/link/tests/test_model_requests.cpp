// The state model's request texts as the link encodes them: every text that a
// request hands to the send services must become a frame with its code and
// arguments, or the body never sees it.
#include <gtest/gtest.h>

#include <cstring>

#include "ActiveLink.h"
#include "AppConfig.h"
#include "LightRequests.h"
#include "MicSendService.h"
#include "ProcessFlags.h"
#include "QmcFrame.h"
#include "QmcRecords.h"
#include "StageRequests.h"
#include "SystemRequests.h"

namespace {

// Stands in for the send service and keeps only command texts. Data, metadata, dedicated and mode
// sends are answered with fixed results and leave no trace in texts, so a request that used those
// paths would show up here as a missing text.
class TextRecorder : public MicSendService {
 public:
  QStringList texts;
  int MicSendData(const QmcData&, bool) override { return 1; }
  int MicSendMetaData(const QmcMetaData&) override { return 0; }
  int MicSendDedicated(const QmcDedicated&) override { return 1; }
  int MicSendMode(const QmcModeData&) override { return 1; }
  int MicSendCommand(const QString& c) override {
    texts << c;
    return 1;
  }
  int MicSendCommandList(const QStringList& l) override {
    // Appends the list's elements one by one, so texts holds one flat sequence in send order and
    // no longer shows which commands were sent together.
    texts << l;
    return 1;
  }
  void MicSendFollowUpCommands() override {}
  void MicReload() override {}
  void MicReloadEpiLed() override {}
};

class OutputsLink : public ActiveLinkView {
 public:
  uint64_t AccessoryMask() const override { return 0; }
  bool FirmwareAtLeast(const QString&) const override { return true; }
  // Only index 18 on page 3 reads as 1; every other status byte is 0, so the expected texts depend
  // on this one value.
  uint8_t StatusByte(int page, int index) const override { return page == 3 && index == 18 ? 0x01 : 0; }
};

class ModelRequestFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    g_bOffline = false;
    g_iBodyModel = 0;
    // Joystick state outlives a single test, so it is cleared here to keep the expected texts
    // independent of the order in which tests run.
    ResetJoystickState();
    SetMicSendService(&recorder);
    SetActiveLinkView(&link);
    QmcFrame::SetNextSequence(1);
  }
  void TearDown() override {
    // The recorder and link are members of the fixture, so both registrations must be dropped
    // before it is destroyed, or they would point at dead objects.
    SetMicSendService(nullptr);
    SetActiveLinkView(nullptr);
  }
  TextRecorder recorder;
  OutputsLink link;
};

}  // namespace

TEST_F(ModelRequestFrames, RemoteFunctionJoystickAndMacEncode) {
  SendRemoteButtonCommand(233, 0);
  SendJoystickXY(1, 0);
  SendJoystickZ(-1);
  EXPECT_TRUE(SetAssistCameraMACAddress(QStringLiteral("00:1A:2B:3C:4D")).Wait().Taken());
  StepEpiLedChannel(3, 2);
  // The order matters as well as the content. The MAC octets are given in hex but sent in decimal:
  // 1A becomes 26 and 4D becomes 77, with a 0 as the sixth argument.
  const QStringList expectedTexts = {"3500,3,1", "3508,3,0,0", "3300,5", "23D4,233,0",
                                     "23AF,2,1,0,1,0", "23AF,1,1,9,1,0", "23A0,0,10", "23A0,2,9",
                                     "5028,0,26,43,60,77,0", "5828", "0104,14",
                                     "23F4,3", "23F4,6", "23F4,3"};
  // Must stop the test on a mismatch, because the loop below indexes codes by position in texts.
  ASSERT_EQ(recorder.texts, expectedTexts);
  const uint16_t codes[] = {0x3500, 0x3508, 0x3300, 0x23D4, 0x23AF, 0x23AF, 0x23A0,
                            0x23A0, 0x5028, 0x5828, 0x0104, 0x23F4, 0x23F4, 0x23F4};
  for (int i = 0; i < recorder.texts.size(); ++i) {
    const QByteArray text = recorder.texts.at(i).toLatin1();
    SCOPED_TRACE(text.constData());
    QmcFrame frame;
    ASSERT_TRUE(frame.EncodeTextCommand(text.constData()));
    EXPECT_EQ(frame.GetCode(), codes[i]);
  }
  // The toggled output state, the output number and the MAC bytes arrive as numbers.
  QmcFrame frame;
  ASSERT_TRUE(frame.EncodeTextCommand("3300,5"));
  EXPECT_EQ(frame.GetArgLong(0), 5u);
  ASSERT_TRUE(frame.EncodeTextCommand("3500,3,1"));
  EXPECT_EQ(frame.GetArgLong(0), 3u);
  EXPECT_EQ(frame.GetArgLong(1), 1u);
  ASSERT_TRUE(frame.EncodeTextCommand("5028,0,26,43,60,77,0"));
  // These arguments are read as consecutive 16-bit words, unlike the 32-bit ones of 3300, 3500 and
  // 23AF.
  const uint16_t mac[] = {0, 26, 43, 60, 77, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(frame.GetArgWord(i), mac[i]) << i;
  ASSERT_TRUE(frame.EncodeTextCommand("23AF,1,2,9,2,9"));
  const uint32_t joystick[] = {1, 2, 9, 2, 9};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(frame.GetArgLong(i), joystick[i]) << i;
}

TEST_F(ModelRequestFrames, PasswordFitsItsRegisterField) {
  ASSERT_TRUE(SendSystemNameOrPassword(QStringLiteral("12345678")).Wait().Taken());
  ASSERT_EQ(recorder.texts.size(), 3);
  QmcFrame frame;
  ASSERT_TRUE(frame.EncodeTextCommand(recorder.texts.at(0).toLatin1().constData()));
  EXPECT_EQ(frame.GetCode(), 0x1000);
  char text[9] = {};
  // The characters start after the first 16-bit argument, hence the offset of 2. All eight bytes
  // are filled, so the terminator comes from the zeroed ninth element of text.
  std::memcpy(text, frame.Data() + qmc::kOffArgs + 2, 8);
  EXPECT_STREQ(text, "12345678");
  EXPECT_EQ(frame.GetArgWord(0), 98);
}
