#pragma once
// Settings that the body keeps for the control program: its own unit
// settings (each sent with a body command of its own, hence the iSetNNNN
// names), lamp and shutter assignment, system name and access password, four
// stored stage positions, slots, part codes, the epi unit table, body
// information, the assist camera's address and the two crop rectangles.
#include <QList>
#include <QRect>
#include <QString>
#include <cstdint>

inline constexpr uint64_t QMC_DEDICATED_MASK_SYSTEM_NAME = 1ull << 56;
inline constexpr uint64_t QMC_DEDICATED_MASK_PASSWORD = 1ull << 57;
inline constexpr uint64_t QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS = 1ull << 58;
inline constexpr uint64_t QMC_DEDICATED_MASK_CROP = 1ull << 59;

inline constexpr int32_t kUnsetCoordinate = -999999;

// A stored stage position. Kind: 1 X and Y, 2 Z, 3 nothing usable, other
// values X, Y and Z.
struct MemoryXYZ {
  int32_t iPosKind = 0;
  int32_t iZ = kUnsetCoordinate;  // 0.01 um
  int32_t iX = kUnsetCoordinate;  // 0.1 um
  int32_t iY = kUnsetCoordinate;  // 0.1 um
};

struct QmcSlot {
  uint8_t bFlag[7] = {0, 0, 0, 0, 0, 0, 0};
  int32_t iValue[7] = {1, 1, 0, 1, 0, 1, 1};
};
void InitQmcSlot(QmcSlot& slot);

struct QmcPartCode {
  QString sPartCode;  // blank or "Unmount" when nothing is mounted
  int32_t iPartKind = 0;
};

struct QmcUnitEntry {
  int32_t iEquipmentItem = -1;
  QString sName;
  uint8_t bMounted = 0;
};

struct QmcBodyInfo {
  uint64_t uiInfoMask = 0;   // bits 0..6 select the network fields below
  QString sVersion;          // firmware version
  int32_t iInfoValue[3] = {0, 0, 0};
  QString sInfoText[2];
  QString sIPv4Address;      // bit 0
  QString sIPv4Mask;         // bit 1
  QString sIPv4Gateway;      // bit 2
  QString sIPv6Address;      // bit 3
  int32_t iIPv6Prefix = 0;   // bit 4
  QString sMACAddress;
  QString sCircuit;
  int32_t iDHCP = 0;         // bit 5
  int32_t iIPVersion = 1;    // bit 6
};

struct QmcDedicated {
  uint64_t uiDedicatedUsageMask = 0;
  uint64_t uiDedicatedUsageMask2 = 0;
  int32_t iSet0204 = 1;                    // bit 0, buzzer
  int32_t iSet0208 = 1;                    // bit 1, panel LED
  int32_t iSet020C = 1;                    // bit 2
  int32_t iSet0210[4] = {3, 3, 1, 0};      // bit 3, focus knob
  int32_t iSet0214 = 1;                    // bit 4
  int32_t iSet0218[3] = {1, 1, 0};         // bit 5
  int32_t iSet021C[2] = {1, 1};            // bit 6
  int32_t iSet0220[3] = {1, 0, 0};         // bit 7
  int32_t iSet0224 = 0;                    // bit 8, the body's lock (busy) setting
  int32_t iSet0228 = 1;                    // bit 44
  int32_t iSet022C = 0;                    // bit 45
  int32_t iSet0230 = 2;                    // bit 46
  int32_t iSet0234 = 0;                    // bit 48
  int32_t iSet0238 = 1;                    // bit 49
  int32_t iSet023C = 0;                    // bit 50
  int32_t iSet0240 = 0;                    // bit 51
  int32_t iSet0300 = 1;                    // bit 9, read mode
  int32_t iSet0304[4] = {0, 0, 0, 0};      // bit 10, panel disable switches
  int32_t iSet0308 = 0;                    // bit 11, joystick disable
  int32_t iSet0310[8] = {};                // bit 12, program-function numbers
  int32_t iSet0314[2] = {0, 0};            // bit 13
  int32_t iSet0318[10][3] = {{1, 2, 7}, {3, 16, 17}, {14, 15, 0}, {13, 18, 19}};  // bit 14
  int32_t iSet031C = 4;                    // bit 15
  int32_t iSet0324[2] = {1, 2};            // bit 16, shuttle switch modes
  int32_t iSet032C = 0;                    // mask 2 bit 0
  int32_t iSet0330 = 0;                    // bit 63, survives InitQmcDedicated
  int32_t iDIALampType = 0;                // bit 19
  int32_t iShutterTurret1 = 1;             // bit 20: 1 epi, 2 dia, 3 aux
  int32_t iShutterTurret2 = 2;             // bit 21
  int32_t iBarrier1Type = 2;               // bit 43: 1 left, 2 right, 3 top
  int32_t iBarrier2Type = 1;               // bit 43
  QString sSystemName;                     // bit 56
  QString sPassword;                       // bit 57; never logged
  int32_t iSet1200[2] = {0, 0};            // bits 22, 23
  int32_t iSet1210 = 0;                    // bit 24
  int32_t iSet1214 = 0;                    // bit 25
  int32_t iSet1204 = 0;                    // bit 26
  int32_t iSet1220 = 0;                    // bit 27
  int32_t iSet1220Table[2][6] = {};        // bit 27
  int32_t iSet1224 = 0;                    // bit 28
  int32_t iSet1228 = 0;                    // bit 29
  int32_t iSet1228Table[3][6] = {};        // bit 29
  int32_t iSet1238 = 0;                    // mask 2 bit 1
  int32_t iSet123C = 0;                    // mask 2 bit 2
  int32_t iSet1300[6] = {};                // bit 30, Z escape settings
  int32_t iSet1310 = 0;                    // bit 31
  int32_t iSet1314 = 0;                    // bit 32
  int32_t iSet1318 = 1;                    // bit 34
  int32_t iSet131C = 1;                    // bit 47
  int32_t iSet1320 = 0;                    // bit 62
  int32_t iSet1324 = 1;                    // mask 2 bit 3
  int32_t iSet1328 = 1;                    // mask 2 bit 4
  int32_t iSet132C = 1;                    // mask 2 bit 5
  int32_t iSet1330 = 1;                    // mask 2 bit 6
  int32_t iSet1400[2][2] = {{1, 2}, {1, 3}};  // bit 36, nosepiece toggle pairs
  MemoryXYZ sStoredPos[4];                 // bit 60 the Z values, bit 61 X and Y
  int32_t iSet1500 = 0;                    // bit 35
  int32_t iSet1504 = 0;                    // bit 33
  int32_t iSet1508 = 0;                    // bit 37
  int32_t iSet150C = 0;                    // bit 38
  int32_t iSet1510 = 0;                    // bit 39
  int32_t iSet1514 = 0;                    // bit 40
  int32_t iSet1704 = 0;                    // bit 41
  int32_t iSet1708 = 0;                    // bit 42
  int32_t iSet121C[6] = {23, 23, 23, 23, 23, 23};  // bit 52
  int32_t iSet6000 = 0;                    // bit 53
  int32_t iSet6004 = 1;                    // bit 55
  int32_t iSet600C = 0;                    // mask 2 bit 7
  QmcSlot sSlot[6];                        // bit 54
  QmcPartCode sPartCodeTable[100];         // bit 18, by equipment item
  QmcUnitEntry sUnit[2][6];                // bit 18
  QmcBodyInfo sBodyInfo;                   // bit 17
  QString sAssistCameraMAC;                // bit 58
  QRect rCrop;                             // bit 59
  QRect rCropBertrand;                     // bit 59, while the Bertrand lens is in
  int32_t iSetLast = 0;                    // mask 2 bit 8

  QmcDedicated();
};

// Both masks 0 and every field to its default; the kinds of the stored
// positions and iSet0330 are kept.
void InitQmcDedicated(QmcDedicated& record);

// The equipment items whose part codes the program records, in order.
QList<int> GetEquipmentItems(const QmcDedicated& record);

// Data usage bit of the shutter that filter turret 1 (2) drives: 0x400 epi,
// 0x800 dia, 0x1000 aux, 0 for any other assignment.
uint64_t GetShutter1UsageBit(const QmcDedicated& record);
uint64_t GetShutter2UsageBit(const QmcDedicated& record);

extern QmcDedicated g_sDedicated;
