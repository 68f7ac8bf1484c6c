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

// The usage bits of the dedicated settings, named by the field they mark
// (iSetNNNN by its set command). The table of QmcDedicatedSettings.h gives
// each its row: command, field and follow-up group.
// uiDedicatedUsageMask:
inline constexpr uint64_t QMC_DEDICATED_MASK_0204 = 1ull << 0;
inline constexpr uint64_t QMC_DEDICATED_MASK_0208 = 1ull << 1;
inline constexpr uint64_t QMC_DEDICATED_MASK_020C = 1ull << 2;
inline constexpr uint64_t QMC_DEDICATED_MASK_0210 = 1ull << 3;
inline constexpr uint64_t QMC_DEDICATED_MASK_0214 = 1ull << 4;
inline constexpr uint64_t QMC_DEDICATED_MASK_0218 = 1ull << 5;
inline constexpr uint64_t QMC_DEDICATED_MASK_021C = 1ull << 6;
inline constexpr uint64_t QMC_DEDICATED_MASK_0220 = 1ull << 7;
inline constexpr uint64_t QMC_DEDICATED_MASK_0224 = 1ull << 8;
inline constexpr uint64_t QMC_DEDICATED_MASK_0300 = 1ull << 9;
inline constexpr uint64_t QMC_DEDICATED_MASK_0304 = 1ull << 10;
inline constexpr uint64_t QMC_DEDICATED_MASK_0308 = 1ull << 11;
inline constexpr uint64_t QMC_DEDICATED_MASK_0310 = 1ull << 12;
inline constexpr uint64_t QMC_DEDICATED_MASK_0314 = 1ull << 13;
inline constexpr uint64_t QMC_DEDICATED_MASK_0318 = 1ull << 14;
inline constexpr uint64_t QMC_DEDICATED_MASK_031C = 1ull << 15;
inline constexpr uint64_t QMC_DEDICATED_MASK_0324 = 1ull << 16;
inline constexpr uint64_t QMC_DEDICATED_MASK_VERSION = 1ull << 17;  // firmware version, identification, network block
inline constexpr uint64_t QMC_DEDICATED_MASK_PART_CODES = 1ull << 18;  // with the epi unit table
inline constexpr uint64_t QMC_DEDICATED_MASK_DIA_LAMP_TYPE = 1ull << 19;
inline constexpr uint64_t QMC_DEDICATED_MASK_SHUTTER_TURRET1 = 1ull << 20;
inline constexpr uint64_t QMC_DEDICATED_MASK_SHUTTER_TURRET2 = 1ull << 21;
inline constexpr uint64_t QMC_DEDICATED_MASK_1200 = 1ull << 22;
inline constexpr uint64_t QMC_DEDICATED_MASK_1200_SECOND = 1ull << 23;  // the second value of 1200
inline constexpr uint64_t QMC_DEDICATED_MASK_1210 = 1ull << 24;
inline constexpr uint64_t QMC_DEDICATED_MASK_1214 = 1ull << 25;
inline constexpr uint64_t QMC_DEDICATED_MASK_1204 = 1ull << 26;
inline constexpr uint64_t QMC_DEDICATED_MASK_1220 = 1ull << 27;
inline constexpr uint64_t QMC_DEDICATED_MASK_1224 = 1ull << 28;
inline constexpr uint64_t QMC_DEDICATED_MASK_1228 = 1ull << 29;
inline constexpr uint64_t QMC_DEDICATED_MASK_1300 = 1ull << 30;
inline constexpr uint64_t QMC_DEDICATED_MASK_1310 = 1ull << 31;
inline constexpr uint64_t QMC_DEDICATED_MASK_1314 = 1ull << 32;
inline constexpr uint64_t QMC_DEDICATED_MASK_1504 = 1ull << 33;
inline constexpr uint64_t QMC_DEDICATED_MASK_1318 = 1ull << 34;
inline constexpr uint64_t QMC_DEDICATED_MASK_1500 = 1ull << 35;
inline constexpr uint64_t QMC_DEDICATED_MASK_1400 = 1ull << 36;
inline constexpr uint64_t QMC_DEDICATED_MASK_1508 = 1ull << 37;
inline constexpr uint64_t QMC_DEDICATED_MASK_150C = 1ull << 38;
inline constexpr uint64_t QMC_DEDICATED_MASK_1510 = 1ull << 39;
inline constexpr uint64_t QMC_DEDICATED_MASK_1514 = 1ull << 40;
inline constexpr uint64_t QMC_DEDICATED_MASK_1704 = 1ull << 41;
inline constexpr uint64_t QMC_DEDICATED_MASK_1708 = 1ull << 42;
inline constexpr uint64_t QMC_DEDICATED_MASK_BARRIER_SIDES = 1ull << 43;  // iBarrier1Type and iBarrier2Type
inline constexpr uint64_t QMC_DEDICATED_MASK_0228 = 1ull << 44;
inline constexpr uint64_t QMC_DEDICATED_MASK_022C = 1ull << 45;
inline constexpr uint64_t QMC_DEDICATED_MASK_0230 = 1ull << 46;
inline constexpr uint64_t QMC_DEDICATED_MASK_131C = 1ull << 47;
inline constexpr uint64_t QMC_DEDICATED_MASK_0234 = 1ull << 48;
inline constexpr uint64_t QMC_DEDICATED_MASK_0238 = 1ull << 49;
inline constexpr uint64_t QMC_DEDICATED_MASK_023C = 1ull << 50;
inline constexpr uint64_t QMC_DEDICATED_MASK_0240 = 1ull << 51;
inline constexpr uint64_t QMC_DEDICATED_MASK_121C = 1ull << 52;
inline constexpr uint64_t QMC_DEDICATED_MASK_6000 = 1ull << 53;
inline constexpr uint64_t QMC_DEDICATED_MASK_SLOTS = 1ull << 54;  // 6100 and 6200
inline constexpr uint64_t QMC_DEDICATED_MASK_6004 = 1ull << 55;
inline constexpr uint64_t QMC_DEDICATED_MASK_SYSTEM_NAME = 1ull << 56;
inline constexpr uint64_t QMC_DEDICATED_MASK_PASSWORD = 1ull << 57;
inline constexpr uint64_t QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS = 1ull << 58;
inline constexpr uint64_t QMC_DEDICATED_MASK_CROP = 1ull << 59;
inline constexpr uint64_t QMC_DEDICATED_MASK_STORED_Z = 1ull << 60;   // 1410
inline constexpr uint64_t QMC_DEDICATED_MASK_STORED_XY = 1ull << 61;  // 1414
inline constexpr uint64_t QMC_DEDICATED_MASK_1320 = 1ull << 62;
inline constexpr uint64_t QMC_DEDICATED_MASK_0330 = 1ull << 63;
// uiDedicatedUsageMask2:
inline constexpr uint64_t QMC_DEDICATED_MASK2_032C = 1ull << 0;
inline constexpr uint64_t QMC_DEDICATED_MASK2_1238 = 1ull << 1;
inline constexpr uint64_t QMC_DEDICATED_MASK2_123C = 1ull << 2;
inline constexpr uint64_t QMC_DEDICATED_MASK2_1324 = 1ull << 3;
inline constexpr uint64_t QMC_DEDICATED_MASK2_1328 = 1ull << 4;
inline constexpr uint64_t QMC_DEDICATED_MASK2_132C = 1ull << 5;
inline constexpr uint64_t QMC_DEDICATED_MASK2_1330 = 1ull << 6;
inline constexpr uint64_t QMC_DEDICATED_MASK2_600C = 1ull << 7;
inline constexpr uint64_t QMC_DEDICATED_MASK2_REGISTER90 = 1ull << 8;  // iSetLast
// The settings of the body's panels.
inline constexpr uint64_t QMC_DEDICATED_MASK2_PANELS =
    QMC_DEDICATED_MASK2_032C | QMC_DEDICATED_MASK2_1238 | QMC_DEDICATED_MASK2_123C;
// sBodyInfo.uiInfoMask, the network settings:
inline constexpr uint64_t QMC_BODY_INFO_MASK_IPV4_ADDRESS = 1ull << 0;
inline constexpr uint64_t QMC_BODY_INFO_MASK_IPV4_MASK = 1ull << 1;
inline constexpr uint64_t QMC_BODY_INFO_MASK_IPV4_GATEWAY = 1ull << 2;
inline constexpr uint64_t QMC_BODY_INFO_MASK_IPV6_ADDRESS = 1ull << 3;
inline constexpr uint64_t QMC_BODY_INFO_MASK_IPV6_PREFIX = 1ull << 4;
inline constexpr uint64_t QMC_BODY_INFO_MASK_DHCP = 1ull << 5;
inline constexpr uint64_t QMC_BODY_INFO_MASK_IP_VERSION = 1ull << 6;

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
  uint64_t uiInfoMask = 0;   // selects the network settings
  QString sVersion;          // firmware version
  int32_t iInfoValue[3] = {0, 0, 0};
  QString sInfoText[2];
  QString sIPv4Address;
  QString sIPv4Mask;
  QString sIPv4Gateway;
  QString sIPv6Address;
  int32_t iIPv6Prefix = 0;
  QString sMACAddress;
  QString sCircuit;
  int32_t iDHCP = 0;
  int32_t iIPVersion = 1;
};

// Which command sets each field, and which usage bit marks it, is the table
// of QmcDedicatedSettings.h.
struct QmcDedicated {
  uint64_t uiDedicatedUsageMask = 0;
  uint64_t uiDedicatedUsageMask2 = 0;
  int32_t iSet0204 = 1;                    // buzzer
  int32_t iSet0208 = 1;                    // panel LED
  int32_t iSet020C = 1;                    // transmitted-lamp voltage knob
  int32_t iSet0210[4] = {3, 3, 1, 0};      // focus knob
  int32_t iSet0214 = 1;
  int32_t iSet0218[3] = {1, 1, 0};         // stage knob X (the third value also Y)
  int32_t iSet021C[2] = {1, 1};            // stage knob Y
  int32_t iSet0220[3] = {1, 0, 0};         // knob on the objective side
  int32_t iSet0224 = 0;                    // the body's lock (busy) setting
  int32_t iSet0228 = 1;
  int32_t iSet022C = 0;
  int32_t iSet0230 = 2;
  int32_t iSet0234 = 0;
  int32_t iSet0238 = 1;
  int32_t iSet023C = 0;
  int32_t iSet0240 = 0;
  int32_t iSet0300 = 1;                    // read mode
  int32_t iSet0304[4] = {0, 0, 0, 0};      // panel disable switches
  int32_t iSet0308 = 0;                    // joystick disable
  int32_t iSet0310[8] = {};                // program-function numbers
  int32_t iSet0314[2] = {0, 0};
  int32_t iSet0318[10][3] = {{1, 2, 7}, {3, 16, 17}, {14, 15, 0}, {13, 18, 19}};
  int32_t iSet031C = 4;
  int32_t iSet0324[2] = {1, 2};            // shuttle switch modes
  int32_t iSet032C = 0;
  int32_t iSet0330 = 0;                    // survives InitQmcDedicated
  int32_t iDIALampType = 0;
  int32_t iShutterTurret1 = 1;             // 1 epi, 2 dia, 3 aux
  int32_t iShutterTurret2 = 2;
  int32_t iBarrier1Type = 2;               // 1 left, 2 right, 3 top
  int32_t iBarrier2Type = 1;
  QString sSystemName;
  QString sPassword;                       // never logged
  int32_t iSet1200[2] = {0, 0};            // nosepiece direction and a second value
  int32_t iSet1210 = 0;
  int32_t iSet1214 = 0;
  int32_t iSet1204 = 0;                    // correction collar linked to Z
  int32_t iSet1220 = 0;
  int32_t iSet1220Table[2][6] = {};
  int32_t iSet1224 = 0;                    // XY coaxial knob enable
  int32_t iSet1228 = 0;
  int32_t iSet1228Table[3][6] = {};
  int32_t iSet1238 = 0;
  int32_t iSet123C = 0;
  int32_t iSet1300[6] = {};                // Z escape settings
  int32_t iSet1310 = 0;                    // Z escape position
  int32_t iSet1314 = 0;
  int32_t iSet1318 = 1;                    // condenser shutter position
  int32_t iSet131C = 1;                    // nosepiece direction enable
  int32_t iSet1320 = 0;                    // initial position: filter shutter
  int32_t iSet1324 = 1;                    // light path
  int32_t iSet1328 = 1;                    // main branch 1
  int32_t iSet132C = 1;                    // main branch 2
  int32_t iSet1330 = 1;                    // sub branch
  int32_t iSet1400[2][2] = {{1, 2}, {1, 3}};  // nosepiece toggle pairs
  MemoryXYZ sStoredPos[4];
  int32_t iSet1500 = 0;
  int32_t iSet1504 = 0;
  int32_t iSet1508 = 0;                    // position skip: nosepiece
  int32_t iSet150C = 0;                    // condenser
  int32_t iSet1510 = 0;                    // filter turret 1
  int32_t iSet1514 = 0;                    // filter turret 2
  int32_t iSet1704 = 0;                    // filter turret 1 speed
  int32_t iSet1708 = 0;                    // filter turret 2 speed
  int32_t iSet121C[6] = {23, 23, 23, 23, 23, 23};  // LED voltage by nosepiece position
  int32_t iSet6000 = 0;
  int32_t iSet6004 = 1;
  int32_t iSet600C = 0;
  QmcSlot sSlot[6];
  QmcPartCode sPartCodeTable[100];         // by equipment item
  QmcUnitEntry sUnit[2][6];                // marked with the part codes
  QmcBodyInfo sBodyInfo;
  QString sAssistCameraMAC;
  QRect rCrop;
  QRect rCropBertrand;                     // while the Bertrand lens is in
  int32_t iSetLast = 0;                    // incubator present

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
