#pragma once
// One bit per mountable unit, as the body reports them at connection.
#include <cstdint>

#include "Ka7UsageBits.h"
#include "MaskBit.h"

inline constexpr uint64_t ACC_ZSTAGE = 0x1;
inline constexpr uint64_t ACC_XYSTAGE = 0x2;
inline constexpr uint64_t ACC_NOSEPIECE = 0x4;
inline constexpr uint64_t ACC_CONDENSER = 0x8;
inline constexpr uint64_t ACC_TURRET1 = 0x10;
inline constexpr uint64_t ACC_TURRET_SHUTTER1 = 0x20;
inline constexpr uint64_t ACC_TURRET2 = 0x40;
inline constexpr uint64_t ACC_TURRET_SHUTTER2 = 0x80;
inline constexpr uint64_t ACC_LIGHTPATH = 0x100;
inline constexpr uint64_t ACC_ZLK = 0x200;
inline constexpr uint64_t ACC_SHUTTER_EPI = 0x400;
inline constexpr uint64_t ACC_SHUTTER_DIA = 0x800;
inline constexpr uint64_t ACC_SHUTTER_AUX = 0x1000;
inline constexpr uint64_t ACC_FERVOLUX = 0x8000;
inline constexpr uint64_t ACC_OPTZOOM = 0x10000;
inline constexpr uint64_t ACC_JOY = 0x20000;
inline constexpr uint64_t ACC_BARRIER1 = 0x80000;
inline constexpr uint64_t ACC_BARRIER2 = 0x100000;
inline constexpr uint64_t ACC_DIA_LAMP = 0x200000;
inline constexpr uint64_t ACC_EYEPIECE_CAMERAPORT = 0x400000;
inline constexpr uint64_t ACC_EYEPIECE_TUBEBASE = 0x800000;
inline constexpr uint64_t ACC_CORRECTION_COLLAR = 0x1000000;
inline constexpr uint64_t ACC_MOSA_MAIN_BRANCH1 = 0x2000000;
inline constexpr uint64_t ACC_MOSA_MAIN_BRANCH2 = 0x4000000;
inline constexpr uint64_t ACC_MOSA_SUB_BRANCH = 0x8000000;
inline constexpr uint64_t ACC_DIC_PRISM = 0x10000000;
inline constexpr uint64_t ACC_DIC_POLARIZER = 0x20000000;
inline constexpr uint64_t ACC_ANALYZER_SLOT = 0x40000000;
inline constexpr uint64_t ACC_EPI_LED = 0x80000000ull;
inline constexpr uint64_t ACC_EXTENSION_BOX = 0x100000000ull;
inline constexpr uint64_t ACC_BERTRAND_LENS = 0x200000000ull;
inline constexpr uint64_t ACC_BRISA = 0x400000000ull;


// The data usage bits each mounted unit brings, in the numbering of the
// program's data record (its analyzer is bit 36; the driver library's
// analyzer bit 37 names no field of it). One row per unit and one table for
// both users, so that the two columns cannot drift apart: `data` is what the
// link keeps of the body's data record, `mode` what a stored observation mode
// holds of the unit (nothing of the stages, focus holding, aux shutter,
// Fervolux, epi LED, camera port or collar; the DIC prism by its own unit
// rather than by the nosepiece).
struct AccessoryDataBits {
  uint64_t accessory;
  uint64_t data;
  uint64_t mode;
};

namespace accessorybits {
using ka7::Bit;
inline constexpr uint64_t kZ = Bit(KA7_DATA_BIT_ZPOSITION) | Bit(KA7_DATA_BIT_ZESCAPE) |
                               Bit(KA7_DATA_BIT_ZREFERENCE) | Bit(KA7_DATA_BIT_ZLIMIT_STATE);
inline constexpr uint64_t kXY = Bit(KA7_DATA_BIT_XPOSITION) | Bit(KA7_DATA_BIT_YPOSITION) |
                                Bit(KA7_DATA_BIT_XREFERENCE) | Bit(KA7_DATA_BIT_YREFERENCE) |
                                Bit(KA7_DATA_BIT_XLIMIT_STATE) | Bit(KA7_DATA_BIT_YLIMIT_STATE);
inline constexpr uint64_t kZlk = Bit(KA7_DATA_BIT_ZLK_SWITCH) | Bit(KA7_DATA_BIT_ZLK_OFFSET) |
                                 Bit(KA7_MIC_BIT_ZLK_STATUS) | Bit(KA7_DATA_BIT_ZLK_DM);
inline constexpr uint64_t kFervolux =
    Bit(KA7_DATA_BIT_FERVOLUX_POS) | Bit(KA7_DATA_BIT_FERVOLUX_SHUTTER) | Bit(KA7_DATA_BIT_FERVOLUX_SWITCH);
inline constexpr uint64_t kDiaLamp = Bit(KA7_DATA_BIT_DIALAMP_SWITCH) | Bit(KA7_DATA_BIT_DIALAMP_POS);
inline constexpr uint64_t kEpiLed =
    Bit(KA7_DATA_BIT_EPILED_UNIT) | Bit(KA7_DATA_BIT_EPILED_POS) | Bit(KA7_DATA_BIT_EPILED_SWITCH);
inline constexpr uint64_t kBrisa = Bit(KA7_QMC_BIT_BRISA_POS) | Bit(KA7_QMC_BIT_BRISA_SWITCH);
// A unit whose bits are the same in the data record and in a mode.
constexpr AccessoryDataBits Both(uint64_t accessory, uint64_t bits) { return {accessory, bits, bits}; }
constexpr AccessoryDataBits DataOnly(uint64_t accessory, uint64_t bits) { return {accessory, bits, 0}; }
}  // namespace accessorybits

inline constexpr AccessoryDataBits kAccessoryDataBits[] = {
    accessorybits::DataOnly(ACC_ZSTAGE, accessorybits::kZ),
    accessorybits::DataOnly(ACC_XYSTAGE, accessorybits::kXY),
    {ACC_NOSEPIECE, ka7::Bit(KA7_DATA_BIT_NOSEPIECE) | ka7::Bit(KA7_DATA_BIT_DIC_PRISM),
     ka7::Bit(KA7_DATA_BIT_NOSEPIECE)},
    accessorybits::Both(ACC_CONDENSER, ka7::Bit(KA7_DATA_BIT_CONDENSER)),
    accessorybits::Both(ACC_TURRET1, ka7::Bit(KA7_DATA_BIT_TURRET1POS)),
    accessorybits::Both(ACC_TURRET_SHUTTER1, ka7::Bit(KA7_DATA_BIT_TURRET1SHUTTER)),
    accessorybits::Both(ACC_TURRET2, ka7::Bit(KA7_DATA_BIT_TURRET2POS)),
    accessorybits::Both(ACC_TURRET_SHUTTER2, ka7::Bit(KA7_DATA_BIT_TURRET2SHUTTER)),
    accessorybits::Both(ACC_LIGHTPATH, ka7::Bit(KA7_DATA_BIT_LIGHTPATH)),
    accessorybits::DataOnly(ACC_ZLK, accessorybits::kZlk),
    accessorybits::Both(ACC_SHUTTER_EPI, ka7::Bit(KA7_DATA_BIT_SHUTTER_EPI)),
    accessorybits::Both(ACC_SHUTTER_DIA, ka7::Bit(KA7_DATA_BIT_SHUTTER_DIA)),
    accessorybits::DataOnly(ACC_SHUTTER_AUX, ka7::Bit(KA7_DATA_BIT_SHUTTER_AUX)),
    accessorybits::DataOnly(ACC_FERVOLUX, accessorybits::kFervolux),
    accessorybits::Both(ACC_OPTZOOM, ka7::Bit(KA7_DATA_BIT_ZOOM)),
    accessorybits::Both(ACC_BARRIER1, ka7::Bit(KA7_DATA_BIT_BARRIER1)),
    accessorybits::Both(ACC_BARRIER2, ka7::Bit(KA7_DATA_BIT_BARRIER2)),
    accessorybits::Both(ACC_DIA_LAMP, accessorybits::kDiaLamp),
    accessorybits::DataOnly(ACC_EYEPIECE_CAMERAPORT, ka7::Bit(KA7_DATA_BIT_TUBEBASE_CAMPORT)),
    accessorybits::Both(ACC_EYEPIECE_TUBEBASE, ka7::Bit(KA7_DATA_BIT_TUBEBASE_TURRET)),
    accessorybits::DataOnly(ACC_CORRECTION_COLLAR, ka7::Bit(KA7_DATA_BIT_CORRECTION_COLLAR)),
    accessorybits::Both(ACC_MOSA_MAIN_BRANCH1, ka7::Bit(KA7_DATA_BIT_MOSA_MAIN_BRANCH1)),
    accessorybits::Both(ACC_MOSA_MAIN_BRANCH2, ka7::Bit(KA7_DATA_BIT_MOSA_MAIN_BRANCH2)),
    accessorybits::Both(ACC_MOSA_SUB_BRANCH, ka7::Bit(KA7_DATA_BIT_MOSA_SUB_BRANCH)),
    {ACC_DIC_PRISM, 0, ka7::Bit(KA7_DATA_BIT_DIC_PRISM)},
    accessorybits::Both(ACC_DIC_POLARIZER, ka7::Bit(KA7_DATA_BIT_DIC_POLARIZER)),
    accessorybits::Both(ACC_ANALYZER_SLOT, ka7::Bit(KA7_QMC_BIT_ANALYZER)),
    accessorybits::DataOnly(ACC_EPI_LED, accessorybits::kEpiLed),
    accessorybits::Both(ACC_BERTRAND_LENS, ka7::Bit(KA7_DATA_BIT_BERTRAND_LENS)),
    accessorybits::Both(ACC_BRISA, accessorybits::kBrisa),
};

// The OR of one column over the units `accessories` holds.
inline constexpr uint64_t AccessoryBits(uint64_t accessories, uint64_t AccessoryDataBits::*column) {
  uint64_t bits = 0;
  for (const AccessoryDataBits& row : kAccessoryDataBits)
    if (accessories & row.accessory) bits |= row.*column;
  return bits;
}
