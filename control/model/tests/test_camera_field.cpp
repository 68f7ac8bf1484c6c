// The assist camera's field at the sample.
#include <gtest/gtest.h>

#include "AppConfig.h"
#include "CameraField.h"
#include "QmcRecords.h"

// Saves the four globals that the field calculation reads and restores them afterwards, so the
// optics set here don't leak into other tests.
class UtilitiesCameraField : public ::testing::Test {
 protected:
  void SetUp() override {
    savedConfig_ = g_appConfig;
    savedData_ = g_sData;
    savedMeta_ = g_sMetaData;
    savedDedicated_ = g_sDedicated;
    g_appConfig.cameraFieldWidth = 24000.0f;
    g_appConfig.cameraFieldHeight = 18000.0f;
    g_appConfig.cameraWidthFactor = 2.0f;
    // Positions count from 1 while sObjective counts from 0, so position 1 uses the 10x objective
    // set below.
    g_sData.iNosepiece = 1;
    g_sData.iBertrandLens = 0;
    g_sMetaData.sObjective[0].dMagnification = 10.0;
    g_sMetaData.sObjective[0].dNA = 0.5;
    g_sDedicated.rCrop = QRect();
    g_sDedicated.rCropBertrand = QRect();
  }
  void TearDown() override {
    g_appConfig = savedConfig_;
    g_sData = savedData_;
    g_sMetaData = savedMeta_;
    g_sDedicated = savedDedicated_;
  }
  AppConfig savedConfig_;
  QmcData savedData_;
  QmcMetaData savedMeta_;
  QmcDedicated savedDedicated_;
};

TEST_F(UtilitiesCameraField, FieldFollowsCropAndObjective) {
  // No crop width and a 10x objective: a tenth of the field at magnification 1.
  EXPECT_DOUBLE_EQ(CameraFieldWidth(), 2400.0);
  EXPECT_DOUBLE_EQ(CameraFieldHeight(), 1800.0);
  EXPECT_DOUBLE_EQ(CameraFieldWidthOpt(false), 2400.0);
  // The flag applies cameraWidthFactor: 2400 times 2.
  EXPECT_DOUBLE_EQ(CameraFieldWidthOpt(true), 4800.0);

  // The field shrinks with the crop width. Width 640 halves 2400 to 1200 and width 320 quarters it
  // to 600, so 1280 stands for the full field.
  g_sDedicated.rCrop = QRect(0, 0, 640, 480);
  g_sDedicated.rCropBertrand = QRect(100, 100, 320, 240);
  struct Case {
    int port;
    double width, height;
  };
  // Bertrand lens position 1 switches to its own crop; 0 and 2 keep the normal one.
  const Case cases[] = {{0, 1200.0, 900.0}, {1, 600.0, 450.0}, {2, 1200.0, 900.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    g_sData.iBertrandLens = c.port;
    EXPECT_DOUBLE_EQ(CameraFieldWidth(), c.width);
    EXPECT_DOUBLE_EQ(CameraFieldHeight(), c.height);
  }

  // Without a known objective the magnification counts as 1.
  g_sData.iBertrandLens = 0;
  g_sData.iNosepiece = 0;
  // The 640 crop still applies: 24000 halved, with no division by 10.
  EXPECT_DOUBLE_EQ(CameraFieldWidth(), 12000.0);
}

TEST_F(UtilitiesCameraField, DepthOfFieldOfTheObjective) {
  EXPECT_DOUBLE_EQ(DepthOfField(1), 11.0);
  EXPECT_DOUBLE_EQ(DepthOfField(1), GetDepthOfField(1));
}
