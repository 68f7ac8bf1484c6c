/*
 * Scales the configured camera field by the crop in use, relative to a 1280 x 960 frame, and
 * divides it by the objective's magnification.
 */
#include "CameraField.h"

#include "AppConfig.h"
#include "QmcRecords.h"

namespace {

const QRect& ApplicableCrop() {
  return g_sData.iBertrandLens == 1 ? g_sDedicated.rCropBertrand : g_sDedicated.rCrop;
}

}  // namespace

double CameraFieldWidth() {
  const int width = ApplicableCrop().width();
  // A crop width of 0 counts as 1280, so the configured field stays unscaled; a width of 640
  // halves it.
  return double(g_appConfig.cameraFieldWidth) * (width != 0 ? width : 1280) / 1280.0 /
         GetObjectiveMagnification(0);
}

double CameraFieldHeight() {
  const int height = ApplicableCrop().height();
  return double(g_appConfig.cameraFieldHeight) * (height != 0 ? height : 960) / 960.0 /
         GetObjectiveMagnification(0);
}

double CameraFieldWidthOpt(bool withFactor) {
  const double width = CameraFieldWidth();
  return withFactor ? width * double(g_appConfig.cameraWidthFactor) : width;
}

double DepthOfField(int nosepiecePosition) { return GetDepthOfField(nosepiecePosition); }

