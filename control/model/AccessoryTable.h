#pragma once
// The accessory table (bit and key of every mountable unit), the unit names on
// screen, and how each unit is controlled: intelligent, motorized, manual or
// not mounted, from the link's accessory mask, the body model, the control
// modes of the metadata and the recorded part codes.
#include <QString>
#include <cstdint>
#include <functional>

#include "AccessoryMask.h"
#include "ControlByAccessory.h"

// ControlMode values; -1 is "not mounted".
enum : int32_t {
  emmsIntelligent = 0,
  emmsMotorized = 1,
  emmsManual = 2,
};

// Entries of QmcMetaData::iControlMode: one control mode per device (0..11),
// then where the layered units sit (12..14).
enum ControlModeIndex : int {
  kCtlNosepiece = 0,
  kCtlCondenser = 1,
  kCtlTurret1 = 2,
  kCtlTurret2 = 3,
  kCtlTurret1Shutter = 4,
  kCtlTurret2Shutter = 5,
  kCtlLightPath = 6,
  kCtlMosa1 = 7,
  kCtlMosa2 = 8,
  kCtlMosaSub = 9,
  kCtlXYStage = 10,
  kCtlTubeBase = 11,
  kCtlTurretPlacement = 12,  // UpperTurretNumber: the filter turret (1 or 2) in the upper layer
  kCtlBranchPlacement = 13,  // MainBranch1Layer: 1 upper, 2 lower
  kCtlSubBranchHost = 14,    // SubBranchHost: the main branch (1 or 2) carrying the sub branch
};
inline constexpr int kControlModeDeviceCount = 12;

struct AccessoryRow {
  uint64_t bit = 0;
  QString key;  // "ACC_ZSTAGE" ...
};
inline constexpr int kAccessoryTableRows = 32;

// Fills the 32 rows once; later calls change nothing.
void InitAccessoryTable();
const AccessoryRow* AccessoryTable();

// Texts of the interface language by key; the shell installs the language
// table's lookup. Without one, the English captions are used.
void SetAccessoryTextSource(std::function<QString(const QString& key)> source);
// The caption of one accessory bit; empty for a value that is not exactly one
// row's bit.
QString GetAccessoryName(uint64_t bit);
// The English caption of a key; empty for an unknown key.
QString EnglishAccessoryCaption(const QString& key);

// Writes `mode` into the twelve device entries of g_sMetaData's control modes.
void SetAllControlModes(int32_t mode);
