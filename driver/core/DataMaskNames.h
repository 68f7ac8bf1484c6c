#pragma once
// The names of the data usage-mask bits as a host knows them
// (MIC_DATA_MASK_...), for the driver's log.
namespace ka7::driver {

// The name of usage-mask bit `bit` (0-63); null for a bit without one.
const char* DataMaskName(int bit);

}  // namespace ka7::driver
