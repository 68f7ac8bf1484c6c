#pragma once
// The picture of the simulated assist camera: a fluorescence field of cell
// nuclei that drift slowly and change from red to green as they go through
// their cycle, as a BayerRG8 frame like the real camera's. The same time gives
// the same picture, so tests can tell frames apart by their time alone.
#include <QtGlobal>
#include <cstdint>

namespace simcam {

// Fills `bayer` (width x height bytes, RGGB) with the field at `timeMs`.
void RenderFrame(uint8_t* bayer, int width, int height, qint64 timeMs);

// The frame period of the simulated stream for a frame rate; 200 ms for a
// rate of 0 or less, never below 10 ms.
int FramePeriodMs(float rate);

}  // namespace simcam
