/*
 * Translates a programmable function number into the accessory bit of the unit it works on. The
 * number selects a table row, and the row's category, in some cases with its sub-category, selects
 * the bit. External shutters also depend on the assignment in g_sDedicated, so their answer can
 * change while the table stays the same.
 */
#include "PrgFuncDevices.h"

#include "AccessoryMask.h"
#include "QmcDedicated.h"

namespace {
uint64_t ShutterAccessory(int32_t assignment) {
  switch (assignment) {
    case 1: return ACC_SHUTTER_EPI;
    case 2: return ACC_SHUTTER_DIA;
    case 3: return ACC_SHUTTER_AUX;
    default: return 0;
  }
}
}  // namespace

uint64_t GetDeviceNames(const PrgFuncTable& table, int n) {
  if (table.rows.isEmpty()) return 0;
  // An unknown number keeps the first row. In a table that has only been cleared or read from
  // file, that is the placeholder, whose "-----" category matches nothing and gives 0.
  const PrgFuncRow* row = &table.rows.first();
  for (const PrgFuncRow& r : table.rows)
    if (r.iNumber == n) {
      row = &r;
      break;
    }
  const QString& c = row->sCategory;
  const QString& sub = row->sSubCategory;
  struct Simple {
    const char* category;
    uint64_t bit;
  };
  static const Simple kSimple[] = {
      {"Nosepiece", ACC_NOSEPIECE},         {"Condenser", ACC_CONDENSER},
      {"Condenser Shutter", ACC_CONDENSER}, {"Filter Turret 1", ACC_TURRET1},
      {"Filter Turret 2", ACC_TURRET2},     {"BA Filter Wheel 1", ACC_BARRIER1},
      {"BA Filter Wheel 2", ACC_BARRIER2},  {"Light Path", ACC_LIGHTPATH},
      {"Z Drive", ACC_ZSTAGE},              {"XY Stage", ACC_XYSTAGE},
      {"DIA LED", ACC_DIA_LAMP},            {"DIA Halogen", ACC_DIA_LAMP},
      {"ZLK", ACC_ZLK},                     {"Tube Base", ACC_EYEPIECE_TUBEBASE},
      {"Sub Branch", ACC_MOSA_SUB_BRANCH},  {"X-PRONO", ACC_EPI_LED},
      {"Fervolux", ACC_FERVOLUX},           {"Brisa", ACC_BRISA},
  };
  // Categories are compared exactly, including case, so a new spelling in the table needs its own
  // entry.
  for (const Simple& s : kSimple)
    if (c == QLatin1String(s.category)) return s.bit;
  if (c == QLatin1String("Main Branch")) return n == 151 ? ACC_MOSA_MAIN_BRANCH1 : ACC_MOSA_MAIN_BRANCH2;
  if (c == QLatin1String("External Shutter")) {
    // With the default assignment of 1, Shutter1 gives ACC_SHUTTER_EPI.
    if (sub == QLatin1String("Shutter1")) return ShutterAccessory(g_sDedicated.iShutterTurret1);
    if (sub == QLatin1String("Shutter2")) return ShutterAccessory(g_sDedicated.iShutterTurret2);
    return 0;
  }
  if (c == QLatin1String("FL Shutter")) {
    if (sub == QLatin1String("Shutter1")) return ACC_TURRET_SHUTTER1;
    if (sub == QLatin1String("Shutter2")) return ACC_TURRET_SHUTTER2;
    return 0;
  }
  return 0;
}
