/*
 * Gives compile-time names to byte positions in two flat buffers, so code can read and write
 * fields by adding an offset to a block's base address instead of using structs. Names under lv
 * count from the start of the live state and names under img from the start of the settings image,
 * so an offset is meaningful only with its own block. Array entries are reached by adding a stride
 * to a base, and an array's room is the distance to the next offset. The static_asserts check the
 * block ends and a few borders, so an overlap between other fields would still compile.
 */
#pragma once
// Byte layouts of the simulated body's two memory blocks: the settings image
// (saved raw as "Ka7Simulator.bin") and the live state. Every integer is a
// little-endian int32 at the offset given here.
#include <cstddef>
#include <cstdint>

namespace ka7::sim {

// The image is stored raw, so these offsets are also the file format: moving a field or changing
// this size makes existing files read wrongly.
inline constexpr size_t kSettingsImageSize = 311076;
inline constexpr size_t kLiveStateSize = 1248;
// A prefix of the live state, ending where the au fields begin. The 72 bytes from 1176 to 1247 are
// therefore outside the temporary file.
inline constexpr size_t kTempStateSize = 1176;  // the part the temporary state file holds
// Both blocks must divide into whole int32 words: 77769 for the image and 312 for the live state.
static_assert(kSettingsImageSize % 4 == 0 && kLiveStateSize % 4 == 0);

// Live state offsets.
namespace lv {
namespace acc {  // mounted units
// The run is not contiguous. It fills 0 to 167, then Analyzer, DSC1, DSC2 and Main continue at 628
// after the counters and masks, so a loop from Nosepiece to Main would run through those too.
inline constexpr int Nosepiece = 0, Condenser = 4, DicPolarizer = 8, Turret1 = 12, Turret1_Motorized = 16,
                     Turret1_Shutter = 20, Turret2 = 24, Turret2_Motorized = 28, Turret2_Shutter = 32,
                     FilterwheelBarrier1 = 36, FilterwheelBarrier2 = 40, LightPath = 44, ZStage = 48, XStage = 52,
                     Encoder = 56, YStage = 60, Shutter1 = 64, Shutter2 = 68, Dia_LED = 72, Dia_Halogen = 76,
                     Eyepiece_TubeBase = 80, Correction_Collar = 84, Correction_CollarType = 88, ZLK = 92,
                     MOSA_MainBranch1 = 96, MOSA_MainBranch1_Motorized = 100, MOSA_MainBranch2 = 104,
                     MOSA_MainBranch2_Motorized = 108, MOSA_SubBranch1 = 112, OPT_Zoom = 116, Analyzer_Slot = 120,
                     Epi_LED = 124, Fervolux = 128, Extension_Box = 132, JOY = 136, PWSUnit = 140, BottomUnit = 144,
                     ZLKOffsetHandle = 148, TIRF1 = 152, TIRF2 = 156, TIRF3 = 160, Brisa = 164, Analyzer = 628,
                     DSC1 = 632, DSC2 = 636, Main = 640;
}  // namespace acc
// The spacing sets the array sizes: ChangeCounters has 400 bytes, or 100 int32 words, before
// ChangeMaskA, and each mask has 28 bytes, or 7 words. One word more in ChangeMaskB would
// overwrite acc::Analyzer at 628.
inline constexpr int UpdateCounter = 168, ChangeCounters = 172, ChangeMaskA = 572, ChangeMaskB = 600;
namespace st {  // positions and states
// Several names also exist in acc with another offset, so keep the namespace when using them:
// acc::Turret1_Shutter is 20, while st::Turret1_Shutter is 668.
inline constexpr int NosepieceTarget = 644, Nosepiece_Pos = 648, nDicPrism = 652, Condenser_Pos = 656,
                     DicPolarizer = 660, Turret1_Pos = 664, Turret1_Shutter = 668, Turret2_Pos = 672,
                     Turret2_Shutter = 676, FilterwheelBarrier1_Pos = 680, FilterwheelBarrier2_Pos = 684,
                     LightPath_Pos = 688, BottomUnit = 692, Shutter1 = 696, Shutter2 = 700, ZStage_Pos = 704,
                     ZStage_Target = 708, ZStage_Disp = 712, XStage_Pos = 716, XStage_Disp = 720, YStage_Pos = 724,
                     YStage_Disp = 728, Dia_LED_Pos = 732, Dia_LED_Switch = 736, Dia_Halogen_Switch = 740,
                     Dia_Halogen_Pos = 744, Eyepiece_TubeBase_Port = 748, Eyepiece_TubeBase = 752,
                     MOSA_MainBranch1 = 756, MOSA_MainBranch2 = 760, MOSA_SubBranch = 764, Correction_Collar_Pos = 768,
                     OPT_Zoom = 772, Analyzer_Slot = 776, BertrandLens = 780, Camera = 784, Epi_LED_Unit = 788,
                     Epi_LED1_Pos = 792, Epi_LED1_Switch = 796, Epi_LED2_Pos = 800, Epi_LED2_Switch = 804,
                     Epi_LED3_Pos = 808, Epi_LED3_Switch = 812, Epi_LED4_Pos = 816, Epi_LED4_Switch = 820,
                     Fervolux_Switch = 824, Fervolux_Shutter = 828, Fervolux_Pos = 832,
                     // The four status flags of the command families.
    Page2Flag0 = 836, Page2Flag1 = 840, Page2Flag2 = 844, XYKnobSpeed = 848, Nosepiece_Rotation = 852,
                     Nosepiece_ToggleMode = 856, Nosepiece_ToggleEnable = 860, ZStage_Limit = 864, ZStage_Escape = 868,
                     ZStage_Escape_BeforePos = 872, ZStage_Reset = 876, ZStage_FBMode = 880, XStage_Limit = 884,
                     YStage_Limit = 888, XYStage_Escape = 892, XYStage_Reset = 896, Correction_Collar_Limit = 900,
                     Moving_Nosepiece = 904, Moving_Condenser = 908, Moving_Turret1 = 912, Moving_Turret2 = 916,
                     Moving_FilterwheelBarrier1 = 920, Moving_FilterwheelBarrier2 = 924, Moving_LightPath = 928,
                     Moving_ZStage = 932, Moving_XStage = 936, Moving_YStage = 940, Moving_Eyepiece_TubeBase = 944,
                     Moving_Correction_Collar = 948, Moving_MOSA_MainBranch1 = 952, Moving_MOSA_MainBranch2 = 956,
                     Moving_MOSA_SubBranch = 960,
                     // The four status words of the command families.
    PWSS_Switch = 964, PWSA_Switch = 968, StartSwitch = 972, StopSwitch = 976;
// Lets the movement flags be walked as an array at kMovingFirst + 4 * i, with i from 0 to 14. For
// example, i = 7 gives 932, Moving_ZStage, and i = 14 gives 960, the last one. The count must
// follow if a flag is added to the run. The ZLK and TIRF movement flags lie elsewhere and are not
// covered.
inline constexpr int kMovingFirst = Moving_Nosepiece, kMovingCount = 15;
}  // namespace st
namespace rz {  // focus holding and recipe
// Gr2ChangeMaskA and Gr2ChangeMaskB have 12 bytes each, three int32 words, against seven words for
// the masks at 572 and 600, so a loop bound cannot be shared between the two pairs.
inline constexpr int CPU_Version = 980, FPGA_HNK_Version = 984, FPGA_CTL1_Version = 988, FPGA_CTL2_Version = 992,
                     ZLK_Offset_Limit = 996, ZLK_Dish = 1000, ZLK_Type = 1004, ZLK_Offset = 1008, ZLK_Run = 1012,
                     ZLK_JP = 1016, ZLK_FB_OL = 1020, ZLK_FB_Z = 1024, ZLK_Disable = 1028, ZLK_OBJ_ERR = 1032,
                     ZLK_Status_Focus = 1036, ZLK_Status_Switch = 1040, ZLK_Status_LED = 1044, ZLK_Status_DM = 1048,
                     ZLK_LED_Over = 1052, ZLK_LED_Under = 1056, ZLK_ERR = 1060, Moving_ZLK = 1064,
                     Moving_ZLK_Offset = 1068, Moving_ZLK_DM = 1072, ZLK_ERR_INFO = 1076, ZLK_LED_Pos = 1080,
                     Control_Box = 1084, Extension_Box = 1088, Control_BoxSignal = 1092, Extension_BoxSignal = 1096,
                     Recipe_Status = 1100, Recipe_NextSheetNo = 1104, Recipe_Error = 1108, Recipe_LoopCount = 1112,
                     RecipeAuxFlag = 1116, Recipe_RunMode = 1120, Recipe_RunStatus = 1124,
                     ObservationRevolver_Enable = 1128, ObservationAuto_Enable = 1132,
                     ObservationTurretShutter_Enable = 1136, MainSwitch = 1140, Word1144 = 1144, Word1148 = 1148,
                     Gr2ChangeMaskA = 1152, Gr2ChangeMaskB = 1164;
}  // namespace rz
namespace au {  // add-on units
// These 18 words start exactly at kTempStateSize, so a buffer of only that size does not contain
// them.
inline constexpr int TIRF1X = 1176, TIRF1Y = 1180, TIRF2X = 1184, TIRF2Y = 1188, TIRF3X = 1192, TIRF3Y = 1196,
                     TIRF1InvertX = 1200, TIRF1InvertY = 1204, TIRF2InvertX = 1208, TIRF2InvertY = 1212,
                     TIRF3InvertX = 1216, TIRF3InvertY = 1220, Moving_TIRF1X = 1224, Moving_TIRF1Y = 1228,
                     Moving_TIRF2X = 1232, Moving_TIRF2Y = 1236, Moving_TIRF3X = 1240, Moving_TIRF3Y = 1244;
}  // namespace au
// Ties the last field to the block size: 1244 + 4 = 1248. A field appended after it needs a larger
// kLiveStateSize.
static_assert(au::Moving_TIRF3Y + 4 == kLiveStateSize);
// The 12 is the byte length of Gr2ChangeMaskB, so the prefix ends just after its third word: 1164
// + 12 = 1176.
static_assert(rz::Gr2ChangeMaskB + 12 == kTempStateSize);
}  // namespace lv

// Settings image offsets.
namespace img {
// Record n, counted from 0, is at 64 + 144 * n. Nine fit: the last starts at 1216 and ends at
// 1360, where IP_address begins.
inline constexpr int VersionText = 0, UnitVersions = 64, UnitVersionSize = 144;
inline constexpr int IP_address = 1360, Subnet_mask = 1376, Gateway_address = 1392, IPV6_address = 1408,
                     IPV6_Prefix = 1440, MAC_address = 1448, Board_No = 1504;
inline constexpr int ZStage_UpperLimit = 1568, ZStage_LowerLimit = 1572, ZStage_EnableLimit = 1576,
                     ZStage_EscapePos = 1580, ZEscapeParkPos = 1584, XStage_UpperLimit = 1588, XStage_LowerLimit = 1592,
                     XStage_EnableLimit = 1596, YStage_UpperLimit = 1600, YStage_LowerLimit = 1604,
                     YStage_EnableLimit = 1608, NosepieceToggle1_1 = 1612, NosepieceToggle1_2 = 1616,
                     NosepieceToggle2_1 = 1620, NosepieceToggle2_2 = 1624, NosepieceDir = 1628,
                     NosepieceLimitSwitch = 1632, NosepieceDirEnable = 1636, Condenser_ShutterPos = 1640;
// ZStage_Collar1 is followed by room for six int32 words up to 1672, and CollarSpeedTable takes
// 240 bytes, the same length as each of the X, Y and Z speed tables.
inline constexpr int ZStage_EnableCollar = 1644, ZStage_Collar1 = 1648, CollarSpeedTable = 1672;
inline constexpr int XStage_Speed = 1912, YStage_Speed = 1916, ZStage_Speed = 1920, XStage_Tolerance = 1924,
                     YStage_Tolerance = 1928, ZStage_Tolerance = 1932, ZStage_EscapeSetting = 1936, XMemory = 1960,
                     YMemory = 1976, ZMemory = 1992, XSpeedTable = 2008, YSpeedTable = 2248, ZSpeedTable = 2488;
// Only the first and last revolver switches are named. The 20 bytes between them make one int32
// per position, so position n is at 2792 + 4 * (n - 1), and n = 6 gives 2812.
inline constexpr int ZStage_JOY_KNOB_e = 2728, ZStage_JOY_KNOB_b = 2732, ZStage_JOY_KNOB_s = 2736,
                     ZKnobExtraSetting = 2740, Setting0214 = 2744, ZKnobRunMode = 2748, XStage_JOY_KNOB_e = 2752,
                     XStage_JOY_KNOB_s = 2756, XStage_JOY_KNOB_m = 2760, XKnobDirection = 2764,
                     YStage_JOY_KNOB_e = 2768, YStage_JOY_KNOB_s = 2772, YStage_JOY_KNOB_m = 2776,
                     YKnobDirection = 2780, XYKnobRunMode = 2784, XYCoaxial_Enabled = 2788,
                     XYCoaxial_Revolver1_Enabled = 2792, XYCoaxial_Revolver6_Enabled = 2812;
inline constexpr int ShowSimulator = 2888, Protocol_LAN = 2892, Ka7Busy = 2896, Ka7BusyAux = 2900, Buzzer = 2904,
                     PanelLED = 2908, DicLedMode = 2912, DiaVolNob = 2916, Ka7Read_Mode = 2920, Ka7Body_FDsiable = 2924,
                     Ka7Shuttle_Switch1Mode = 2944, Ka7Shuttle_Switch2Mode = 2948, JoyDisplayMode = 2952,
                     Ethernet_SendMode = 2956, OLknob_e = 2960, OLknob_d = 2964, OLknob_m = 2968,
                     XYKnobSpeed_Revolver_Enable = 2972, FLShutterInitPos = 3028, LightPathInitPos = 3032;
inline constexpr int TTL_ZStage_OInterval = 3048;
// ModePresetNames starts at an odd offset, 24043, so it cannot be reached by indexing the image as
// int32 words; address it in bytes.
inline constexpr int ModePresetEnables = 3548, ModePresetValues = 13788, ModePresetNames = 24043;
inline constexpr int PrgButtonFunction = 24184, ControlArea = 24244, JoyLcdPageCount = 24492;
// The two boxes differ in size: the Control_Box wave and pulse areas have 32 bytes each, room for
// 8 int32 words, while Extension_BoxWave has 64 bytes, room for 16.
inline constexpr int Control_BoxWave = 24496, Control_BoxPulse = 24528, Extension_BoxWave = 24560,
                     Extension_BoxPulse = 24624, Control_BoxEdge = 24784, Extension_BoxEdge = 24788,
                     IOTrigger_Enable = 24792, Sim_IOSignalTime = 24796;
inline constexpr int ParamDb = 25000, ParamDbRecordSize = 1040, ParamDbRecords = 99;
// The base is one entry before the first used one: entry 1 is at 291240 and entry 100 at 293022.
// Because the stride is 18, even-numbered entries are not 4-byte aligned.
inline constexpr int ManualUnits = 291222, ManualUnitSize = 18;  // entry n (1-100) at ManualUnits + 18n
// Each name table spans 1280 bytes, ten slots of NameSlot bytes. Slot i, from 0 to 9, is at base +
// 128 * i, so CondenserNames slot 3 is at 296024. An index of 10 lands in whatever follows.
// ObjectiveExtraValue and EPI_LED_Wavelength are not name tables: they have 40 bytes each, room
// for ten int32 words.
inline constexpr int ObjectiveNames = 293040, ObjectiveExtraValue = 294320, ObjectiveNames2 = 294360,
                     CondenserNames = 295640, FilterBlock1_Names = 296920, FilterBlock2_Names = 298200,
                     Ba1Filter_Names = 299480, Ba2Filter_Names = 300760, LightPath_Prism = 302040,
                     ExternalPH_Ring = 303320, Mosa_MainBranch1 = 304600, Mosa_MainBranch2 = 305880, DIC_Prism = 307160,
                     OPT_Zoom = 308440, DSC = 309720, EPI_LED_Wavelength = 311000;
inline constexpr int NameSlot = 128;
inline constexpr int InjectErrorCount = 311040, InjectErrorCode = 311044, NoResponse = 311048;
static_assert(NoResponse + 4 <= static_cast<int>(kSettingsImageSize));
// Compares with entry 1 rather than the ManualUnits base, since entry 0 is not used. The records
// end at 25000 + 99 * 1040 = 127960, well below it.
static_assert(ParamDb + ParamDbRecords * ParamDbRecordSize <= ManualUnits + ManualUnitSize);
// The factor is 101 because entries count from 1 to 100. This border is exact: 291222 + 1818 =
// 293040, so one more entry would run into ObjectiveNames.
static_assert(ManualUnits + 101 * ManualUnitSize <= ObjectiveNames);
}  // namespace img

}  // namespace ka7::sim
