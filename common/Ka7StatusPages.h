#pragma once
// The body's four 64-byte status pages: where each field stands. The simulated
// body writes them; the driver library, the server and the control program
// read them. One byte a field unless said; multi-byte values are big-endian
// unless marked "low byte first". Field names follow the units and states
// they carry.
#include <cstdint>

namespace ka7::status {

inline constexpr int kPageSize = 64;
inline constexpr int kPageCount = 4;

// The head of every page.
inline constexpr int kBodyCode = 0;  // kBodyCodeE, kBodyCodeA or kBodyCodeU (pages 3 and 4: always E)
inline constexpr int kKind = 1;      // the page number in the high nibble
inline constexpr int kTick = 2;      // the hand-out time in tenths of a second, low 8 bits
inline constexpr int kContents = 3;  // the page's own fields, from here to its end
inline constexpr uint8_t kBodyCodeE = 0x40, kBodyCodeA = 0x41, kBodyCodeU = 0x42;
inline constexpr uint8_t kKindPage1 = 0x10, kKindPage2 = 0x20, kKindPage3 = 0x30, kKindPage4 = 0x40;

// Page 1: the mounted units.
namespace page1 {
inline constexpr int Nosepiece = 4, Condenser = 5, DicPolarizer = 6, Turret1 = 7, Turret1_Motorized = 8,
                     Turret1_Shutter = 9, Turret2 = 10, Turret2_Motorized = 11, Turret2_Shutter = 12,
                     FilterwheelBarrier1 = 13, FilterwheelBarrier2 = 14, LightPath = 15, ZStage = 16,
                     XStage = 17,  // bit 0 the X stage, bit 1 its encoder
                     YStage = 18, Shutter1 = 19, Shutter2 = 20, Dia_LED = 21, Dia_Halogen = 22,
                     Eyepiece_TubeBase = 23,
                     Correction_Collar = 24,  // bit 0 the collar, bit 4 its type
                     ZLK = 25, MOSA_MainBranch1 = 26, MOSA_MainBranch1_Motorized = 27, MOSA_MainBranch2 = 28,
                     MOSA_MainBranch2_Motorized = 29, MOSA_SubBranch1 = 30, OPT_Zoom = 31, Analyzer_Slot = 32,
                     Epi_LED = 33, Fervolux = 34, Extension_Box = 35, JOY = 36, PWSUnit = 37, BottomUnit = 38,
                     ZLKOffsetHandle = 39, TIRF1 = 40, TIRF2 = 41, TIRF3 = 42, Brisa = 43;
// The change marks: the low byte of each group, seven groups of each kind.
inline constexpr int ChangeMaskA = 48, ChangeMaskB = 55, kChangeMaskGroups = 7;
inline constexpr int UpdateCounter = 62;  // 16 bits
}  // namespace page1

// Page 2: positions and states.
namespace page2 {
inline constexpr int Nosepiece_Pos = 3;            // bits 0-3; bit 4 the DIC prism
inline constexpr int Condenser_Pos = 4;            // bits 0-3; bit 4 the DIC polarizer
inline constexpr int Turret1_Pos = 5;              // bits 0-3; bit 4 the turret's shutter
inline constexpr int Turret2_Pos = 6;              // the same
inline constexpr int FilterwheelBarrier_Pos = 7;   // bits 0-3 wheel 1, bits 4-7 wheel 2
inline constexpr int LightPath_Pos = 8;            // bits 0-3; bits 4-7 the bottom unit
inline constexpr int Shutters = 9;                 // bits 0-3 shutter 1, bits 4-7 shutter 2
inline constexpr int ZStage_Pos = 10, ZStage_Disp = 14, XStage_Pos = 18, XStage_Disp = 22, YStage_Pos = 26,
                     YStage_Disp = 30;             // 32 bits each
inline constexpr int Dia_LED_Pos = 34;             // 16 bits
inline constexpr int Dia_LED_Switch = 36, Dia_Halogen_Switch = 37;
inline constexpr int Dia_Halogen_Pos = 38;         // 16 bits
inline constexpr int Eyepiece_TubeBase = 40;       // bits 0-3 the camera port, bits 4-7 the turret
inline constexpr int MOSA_Branches = 41;           // bits 0-1 main 1, 2-3 main 2, 4-5 sub
inline constexpr int Correction_Collar_Pos = 42;   // 16 bits
inline constexpr int Optics = 44;                  // bits 0-1 zoom, 2 analyzer slot, 4 Bertrand lens, 6 camera
inline constexpr int Epi_LED = 45;                 // bits 0-3 the unit, 4-6 its position, 7 its switch
inline constexpr int Fervolux = 46;                // bit 0 switch, 1 shutter, bits 4-6 position
inline constexpr int MainSwitch = 47;              // the A body only
inline constexpr int Flags = 48;                   // bits 0-2 the three page flags, bit 4 the XY knob speed
inline constexpr int Nosepiece_Rotation = 49;      // bits 0-1 the rotation type; 4-5 the toggle mode; 6-7 (or 7) the direction
inline constexpr int ZStage_State = 50;            // bits 0-1 limit, 4 escape, 5 reset, 7 feedback mode
inline constexpr int XYStage_State = 51;           // bits 0-1 X limit, 4-5 Y limit, 6 escape, 7 reset
inline constexpr int Correction_Collar_Limit = 52;
inline constexpr int Moving = 58;                  // bits 0-7 of byte 58, then bits 0-6 of byte 59
inline constexpr int PWS_Switches = 60;            // bit 0 PWSS, bit 1 PWSA
}  // namespace page2

// Page 3: focus holding, I/O lines and recipes (not on the A body).
namespace page3 {
inline constexpr int Nosepiece_Kind = 4;           // 0x11 when bits 0 and 4 of the nosepiece accessory are set
inline constexpr int Nosepiece = 5;                // the nosepiece accessory, 16 bits
inline constexpr int ZLK_Setup = 7;                // bits 0-1 offset limit, 4 dish, 5 type
inline constexpr int ZLK_Offset = 8;               // 32 bits
inline constexpr int ZLK_Status = 12;              // 16 bits
inline constexpr int ZLK_Moving = 14;              // bit 0 the unit, 1 the offset, 2 the mirror
inline constexpr int ZLK_ERR_INFO = 15, Control_Box = 18;
inline constexpr int Extension_Box = 19;           // 16 bits, low byte first
inline constexpr int Ka7Busy = 21, Control_BoxSignal = 23;
inline constexpr int Extension_BoxSignal = 24;     // 16 bits, low byte first
inline constexpr int RecipeAuxFlag = 26;
inline constexpr int Recipe_Run = 28;              // bits 0-3 mode, bit 4 status
inline constexpr int MainSwitch = 29;
inline constexpr int Observation_Enable = 30;      // bit 0 revolver, bit 1 auto
inline constexpr int ObservationTurretShutter_Enable = 31, Recipe_Status = 32;
inline constexpr int Recipe_Sheet = 33;            // bits 0-2 the next sheet, bit 7 the error
inline constexpr int Recipe_LoopCount = 34;
inline constexpr int StartStopSwitch = 35;         // bit 0 start, bit 4 stop
inline constexpr int Fixed = 42;                   // six bytes: 0x10, 0, 0x10, 0, 0x10, 0
// The versions, 16 bits each. The simulated body writes its Gr2ChangeMaskA
// groups into bytes 48 to 50 instead, and so only the low byte of FPGA_HNK's.
inline constexpr int CPU_Version = 48, FPGA_HNK_Version = 50, FPGA_CTL1_Version = 52;
inline constexpr int Gr2ChangeMaskA = 48, Gr2ChangeMaskB = 56, kGr2ChangeMaskGroups = 3;
}  // namespace page3

// Page 4: add-on units (not on the A body).
namespace page4 {
inline constexpr int TIRF = 3;                     // six 16-bit values: TIRF1 X, Y, TIRF2 X, Y, TIRF3 X, Y
inline constexpr int LED_Connect = 18;             // bit 0 remote control, bit 1 microscope
inline constexpr int LED_Panel = 19;               // bit 0 remote display, 1 buzzer, 2 trigger
inline constexpr int LED_SyncMode = 20;
inline constexpr int LED_ChannelSwitch = 23;       // two bytes: bits 0 and 4 of each, channels 1 to 4
inline constexpr int LED_ChannelIntensity = 25;    // four bytes, channels 1 to 4
inline constexpr int LED_MultiRef = 29;            // bit n: LED unit n has a reference
inline constexpr int Moving_TIRF = 58;             // bits 0-5, in the order of the TIRF values
}  // namespace page4

}  // namespace ka7::status
