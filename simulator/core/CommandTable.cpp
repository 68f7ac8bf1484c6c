/*
 * Turns the lists of hexadecimal command codes into table rows, each binding a code to its handler
 * and to a flag that says whether an internal caller waits for the command to finish. The table is
 * built once, on first use, and keeps the order of the text. Lookups then walk it from the front
 * and return a pointer to the row. A new code needs both an entry in the lists and a rule in
 * HandlerFor, otherwise it is either not found or answered as not supported.
 */
#include "CommandTable.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

// The codes of the table's rows, in table order, one group per command family.
const char* const kRowGroups[] = {
    // System commands and operator settings.
    "0100 0104 0108 010C 0200 0204 0A04 0208 0A08 020C 0A0C 0210 0A10 0214 0A14 0218 0A18 021C 0A1C 0220 0A20 "
    "0224 0A24 0228 0A28 022C 0A2C 0230 0A30 0234 0A34 0238 0A38 023C 0A3C 0240 0A40",
    // Body switches, programmable buttons and displays.
    "0300 0B00 0304 0B04 0308 0B08 0310 0B10 0314 0B14 0318 0B18 031C 0B1C 0320 0B20 0324 0B24 0328 0B28 032C 0B2C "
    "0330 0B30",
    // Change counter pages.
    "0400 0C00",
    // Firmware version queries.
    "0800 0810 0880 0804 0814 0820 0824 0828 0884 0808 0818 0888",
    // Equipment.
    "1000 1800 1004 1804 1008 1808 100C 180C 1010 1810 1014 1814",
    // Optical element names and objective records.
    "1100 1900 1104 1904 1108 1908 110C 190C 1110 1910 1114 1914 1118 1918 111C 191C 1120 1920 1124 1924 1128 1928 "
    "112C 192C 1130 1930 1134 1934 1138 1938",
    // Soft-limit switches, stored positions and TIRF direction.
    "1400 1C00 1404 1C04 1408 1C08 140C 1C0C 1410 1C10 1414 1C14 1418 1C18 141C 1C1C 1420 1C20",
    // Nosepiece toggle mode, Z feedback mode and position skips.
    "1500 1D00 1504 1D04 1508 1D08 150C 1D0C 1510 1D10 1514 1D14",
    // Physical range queries.
    "2880 2883 2888 2889 288C 288D 288E 288F 2890 2891 2892 2893 2894 2895 2898 289C 28A0 28A8 28AC 28B0 28B1 28B4 "
    "28B5 28B6 28B7 28B8 28B9 28BC 28C0 28C1 28C2 28C8 28C9 28CA 28CB 28F0 28F1 28F2 28F3",
    // Objective focus, coaxial correction, limits, ZLK options, Dia LED levels and LED modes.
    "1200 1A00 1204 1A04 1208 1A08 120C 1A0C 1210 1A10 1214 1A14 1222 122A 121C 1A1C 1220 1A20 1224 1A24 1228 1A28 "
    "1A2C 1A30 1A34 1238 1A38 123C 1A3C",
    // Stage limits, Z escape and initial positions.
    "1300 1B00 1304 1B04 1308 1B08 130C 1B0C 1310 1B10 1312 1B12 1314 1B14 1318 1B18 131C 1B1C 1320 1B20 1324 1B24 "
    "1328 1B28 132C 1B2C 1330 1B30",
    // Unit speeds and custom speed tables.
    "1700 1F00 1704 1F04 1708 1F08 170C 1F0C 1710 1F10 1714 1F14 1718 1F18",
    // Batch speed settings and multi-unit move.
    "17FF 21FF",
    // Vectorial moves, light sources and body-key emulation.
    "23A0 23AF 23F4 23F8 23FC 23D0 23D1 23D4",
    // Observation modes, settings per objective, I/O lines, Z-print scan, TTL and network settings.
    "3300 3B00 3304 3B04 3308 3B08 330C 3B0C 3310 3B10 3400 3C00 3404 3C04 3408 3C08 340C 3C0C 3410 3C10 3414 3C14 "
    "3500 3D00 3504 3D04 3508 3D08 350C 3D0C 3510 3D10 3514 3D14 3700 3F00 3701 3F01 3704 3F04 3F05 3708 3F08 3709 "
    "3F09 370C 3F0C 3F0D 3710 3F10 3711 3F11 3714 3F14 3F15 373F 3F3F 3600 3604 3608 360C 3610 3E14 4001 4002 4003 "
    "4004 4005 4006 4007 4008 4101 4102 4103 4104 4105 4106 4107 4108 4901 4902 4903 4904 4905 4906 4907 4908 4201 "
    "4202 4203 4204 4205 4206 4207 4208 4211 4212 4213 4214 4215 4216 4217 4218 42FF 4221 4222 4223 4224 4225 4226 "
    "4227 4228 4A01 4A02 4A03 4A04 4A05 4A06 4A07 4A08 4A11 4A12 4A13 4A14 4A15 4A16 4A17 4A18 4A21 4A22 4A23 4A24 "
    "4A25 4A26 4A27 4A28 5000 5004 5008 5010 5014 5018 5020 5024 5028 50FF 5800 5804 5808 5810 5814 5818 5820 5824 "
    "5828 5840 5844 5848 5850 5854 58FF 6000 6800 6004 6804 600C 680C 6100 6900 6200 6A00",
    // Codes acknowledged without effect.
    "C100 C900 C104 C904 C108 C908 C10C C90C C110 C910 C114 C914 C118 C918 C11C C91C C120 C920 C124 C924 C128 C928 "
    "C12C C92C C130 C930 C134 C934 C138 C938 C13C C93C C140 C940 C144 C944 C148 C948 C14C C94C C150 C950",
    // Initialise, absolute and relative unit moves.
    "D09C D0B6 D0B7 D0C4 D0C5 D080 D083 D088 D089 D08C D08D D08E D08F D090 D091 D092 D093 D094 D095 D098 D0A0 D0A8 "
    "D0AC D0B0 D0B1 D0B4 D0B5 D0B8 D0B9 D0BC D0C0 D0C1 D0C2 D0C8 D0C9 D0CA D0CB D0D8 D0D9 D0DA D0DB D0DC D0DD D0F0 "
    "D0F1 D0F2 D0F3 D19C D1B6 D1B7 D1C4 D1C5 D180 D183 D188 D189 D18C D18D D18E D18F D190 D191 D192 D193 D194 D195 "
    "D198 D1A0 D1A8 D1AC D1B0 D1B1 D1B4 D1B5 D1B8 D1B9 D1BC D1C0 D1C1 D1C2 D1C8 D1C9 D1CA D1CB D1D8 D1D9 D1DA D1DB "
    "D1DC D1DD D1E0 D1E1 D1E2 D1E3 D1E4 D1F0 D1F1 D1F2 D1F3 D29C D2B6 D2B7 D2C4 D2C5 D280 D283 D288 D289 D28C D28D "
    "D28E D28F D290 D291 D292 D293 D294 D295 D298 D2A0 D2A8 D2AC D2B0 D2B1 D2B4 D2B5 D2B8 D2B9 D2BC D2C0 D2C1 D2C2 "
    "D2C8 D2C9 D2CA D2CB D2D8 D2D9 D2DA D2DB D2DC D2DD D2F0 D2F1 D2F2 D2F3",
    // Focus-offset search and simulated readings.
    "D340 D342 D350 D9A0 D9CB D9D0 DA03",
    // Temporary state file.
    "FFFF",
};

// The tests run from top to bottom and the first match decides. Many commands come as two codes
// that differ only in bit 0x0800, so masks with 0xF7 in the high byte send both to one handler. A
// few codes are carved out of their family's range so that they fall through to the plain
// acknowledgement near the end. This runs only while the table is built, so its cost does not
// matter per request.
SimCommandHandler HandlerFor(int code) {
  if (code == 0x0100 || code == 0x0104 || code == 0x0108 || code == 0x010C || code == 0x0200) return SimCmd_System;
  if ((code >= 0x0204 && code <= 0x0240) || (code >= 0x0A04 && code <= 0x0A40)) return SimCmd_OperatorSetting;
  if (code == 0xFFFF) return SimCmd_FFFF;
  if ((code & 0xFF00) == 0x0800) return SimCmd_FirmwareVersion;
  if (code == 0x0400 || code == 0x0C00) return SimCmd_ChangeCounters;
  // The mask drops bit 0x0800 and the low five bits, so it accepts 1000-101F and 1800-181F. For
  // example 0x1814 & 0xF7E0 is 0x1000.
  if ((code & 0xF7E0) == 0x1000) return SimCmd_Equipment;
  // Keeps the whole low byte free, so 50FF and 58FF match along with the numbered settings.
  if ((code & 0xF700) == 0x5000) return SimCmd_Network;
  if ((code & 0xFF00) == 0x2800) return SimCmd_PhysicalRange;
  if (code >= 0x1100 && code <= 0x1138) return SimCmd_OpticalNames;
  if (code >= 0x1900 && code <= 0x1938) return SimCmd_OpticalNames;
  if ((code & 0xF7E0) == 0x1500) return SimCmd_UnitSwitches;
  // 17FF does not match here, since 0x17FF & 0xF7E0 is 0x17E0. It gets its own handler further
  // down.
  if ((code & 0xF7E0) == 0x1700) return SimCmd_UnitSpeeds;
  // With 0xF7C0 six low bits are free, which covers 0300-033F and 0B00-0B3F.
  if ((code & 0xF7C0) == 0x0300) return SimCmd_BodySwitches;
  if ((code & 0xF7C0) == 0x1400) return SimCmd_StageMemory;
  // 1B14 would pass the mask but is only acknowledged, so it must be kept out here. Its partner
  // 1314 stays with the stage limits.
  if ((code & 0xF7C0) == 0x1300 && code != 0x1B14) return SimCmd_StageLimits;
  if ((code & 0xF000) == 0x6000) return SimCmd_Observation;
  if (code == 0x23F4 || code == 0x23F8 || code == 0x23FC) return SimCmd_LightSources;
  if (code == 0x23D0 || code == 0x23D1) return SimCmd_Pws;
  if (code == 0x23D4) return SimCmd_KeyEmulation;
  if (code == 0x23A0 || code == 0x23AF) return SimCmd_Vectorial;
  if (code == 0x17FF) return SimCmd_BatchSpeed;
  if (code == 0x21FF) return SimCmd_MultiMove;
  if ((code >> 8) == 0xD1) return SimCmd_AbsoluteMove;
  // D09C is left out because it is merely acknowledged, while D29C goes to this handler like the
  // other D2 codes.
  if (((code >> 8) == 0xD0 && code != 0xD09C) || (code >> 8) == 0xD2) return SimCmd_InitialiseOrRelative;
  if ((code >= 0x3300 && code <= 0x3514) || (code >= 0x3B00 && code <= 0x3D14)) return SimCmd_IoLines;
  if ((code >= 0x3600 && code <= 0x3610) || code == 0x3E14) return SimCmd_ZPrintScan;
  if (code == 0xD340 || code == 0xD342 || code == 0xD350 || code == 0xD9A0 || code == 0xD9CB || code == 0xD9D0 ||
      code == 0xDA03)
    return SimCmd_FocusSearch;
  // 3F04, 3F0C and 3F14 are acknowledged below. Their neighbours 3F05, 3F0D and 3F15 do belong
  // here.
  if (((code >> 8) == 0x37 || (code >> 8) == 0x3F) && code != 0x3F04 && code != 0x3F0C && code != 0x3F14)
    return SimCmd_Ttl;
  if ((code >= 0x4001 && code <= 0x4008) || (code >> 8) == 0x41 || (code >> 8) == 0x42 || (code >> 8) == 0x49 ||
      (code >> 8) == 0x4A)
    return SimCmd_ModePresets;
  // These codes share the 12xx and 1Axx range with the limit options and follow no simple mask, so
  // they are listed one by one.
  switch (code) {
    case 0x1204: case 0x1A04: case 0x1220: case 0x1A20: case 0x1222: case 0x1A2C: case 0x1224: case 0x1A24:
    case 0x1228: case 0x1A28: case 0x122A: case 0x1A30: case 0x1A34:
      return SimCmd_Corrections;
    default:
      break;
  }
  // Clearing bit 0x0800 lets one label stand for both codes of a pair: 0x1A38 becomes 0x1238.
  switch (code & ~0x0800) {
    case 0x1200: case 0x1208: case 0x120C: case 0x1210: case 0x1214: case 0x121C: case 0x1238: case 0x123C:
      return SimCmd_LimitOptions;
    default:
      break;
  }
  // Collects the codes excluded above together with the C1xx and C9xx groups.
  if (code == 0x1B14 || code == 0x3F04 || code == 0x3F0C || code == 0x3F14 || code == 0xD09C ||
      (code >= 0xC100 && code <= 0xC150) || (code >= 0xC900 && code <= 0xC950))
    return SimCmdAcceptIfTypeE;
  // A listed code that no rule claims still gets a row, so it reaches this handler instead of the
  // not-in-table refusal in CKa7SimCmdExec::Execute.
  return SimCmdNotSupported;
}

// Walks each group with strtol, which stops at the space after a code. The string pieces of a
// group are joined by the language, so every piece but the last must end in a space or two codes
// would run together into one number.
std::vector<SimCommandEntry> BuildTable() {
  std::vector<SimCommandEntry> rows;
  for (const char* group : kRowGroups) {
    const char* p = group;
    while (*p) {
      char* end = nullptr;
      const long code = std::strtol(p, &end, 16);
      // Text that is not hexadecimal would leave the pointer where it is. Leaving the group here
      // prevents an endless loop, but drops the rest of that group.
      if (end == p) break;
      // For these codes WaitIfSynchronous holds the internal caller until the worker has finished.
      const bool wait = code == 0x17FF || code == 0xD180 || code == 0xD198;
      rows.push_back({static_cast<uint64_t>(code), HandlerFor(static_cast<int>(code)), wait ? 1u : 0u});
      p = end;
      while (*p == ' ') ++p;
    }
  }
  return rows;
}

}  // namespace

// The static local is initialised once even when several workers ask at the same time. The table
// is not changed afterwards, so row pointers stay valid and readers need no lock.
const std::vector<SimCommandEntry>& CommandTable() {
  static const std::vector<SimCommandEntry> table = BuildTable();
  return table;
}

// The mask lets a code that passed through a signed 16-bit value still match: 0xD180 held as
// -11904 becomes 0xD180 again. If a code were listed twice, the earlier row would win.
const SimCommandEntry* FindCommand(int code) {
  for (const SimCommandEntry& row : CommandTable())
    if (row.code == static_cast<uint64_t>(code & 0xFFFF)) return &row;
  return nullptr;
}

}  // namespace ka7::sim
