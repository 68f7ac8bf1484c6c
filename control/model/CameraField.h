#pragma once
// The assist camera's field at the sample, from the crop in use and the
// objective in place, and the objective's depth of field.

// Width and height in 0.1 um stage units.
double CameraFieldWidth();
double CameraFieldHeight();
double CameraFieldWidthOpt(bool withFactor);
double DepthOfField(int nosepiecePosition);
