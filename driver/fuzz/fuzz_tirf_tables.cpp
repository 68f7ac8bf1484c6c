// The TIRF table files (refractive index by wavelength, movement time by
// distance, the objectives that may be aligned) lie in the shared data folder:
// any bytes through their readers and the look-ups the TIRF commands make.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFolder.h"
#include "TirfOptics.h"

using namespace ka7::driver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzfolder::Put("tirf.txt", data, size);
  TirfWavelengthTable wavelengths;
  wavelengths.Load(path);
  if (wavelengths.pairs().empty()) __builtin_trap();  // the built-in table when the file gives none
  TirfMoveTimeTable times;
  times.Load(path);
  TirfObjectiveList objectives;
  objectives.Load(path);
  for (double x : {0.0, 1.0, 405.0, 488.0, 640.0, 1e4, -5.0, 1e300}) {
    (void)wavelengths.IndexFor(x);
    (void)times.TimeFor(x);
  }
  for (const TirfPair& p : times.pairs()) (void)times.TimeFor(p.first);
  for (const std::u16string& code : objectives.codes())
    if (!objectives.Contains(code)) __builtin_trap();
  return 0;
}
