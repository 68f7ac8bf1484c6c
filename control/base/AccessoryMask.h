#pragma once
// One bit per mountable unit, as the body reports them at connection.
#include <cstdint>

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
