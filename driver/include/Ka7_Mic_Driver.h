/*
 * Ka7_Mic_Driver: the interface of the driver library for host programs.
 *
 * Sixteen plain C functions over the library's single device object. Every
 * function returns a 32-bit signed result: 0 success, or one of MIC_RESULT_*.
 * Records are the host's memory; the library copies what it needs and keeps no
 * pointer into them after a call returns. Callbacks run on the library's own
 * threads, never on the thread that called an export.
 *
 * Text is UTF-16 (char16_t). All records are little-endian with fixed layouts.
 * This header compiles as C11 and as C++.
 *
 * The library logs into files of the process's own. A host that ends with
 * exit() or quick_exit() (one of its threads still waiting in a call, say)
 * finds every line in the file and the end line last; one that ends with
 * _exit() or _Exit() loses the lines of its last moment and the end line.
 */
#ifndef KA7_MIC_DRIVER_H
#define KA7_MIC_DRIVER_H

#include <stdint.h>

#include "Ka7UsageBits.h"

#ifdef __cplusplus
#include <cstddef>
#define KA7_MIC_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#include <stdbool.h>
#include <stddef.h>
#include <uchar.h>
#define KA7_MIC_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#if defined(KA7_MIC_DRIVER_BUILD)
#define MIC_API __attribute__((visibility("default")))
#else
#define MIC_API
#endif

/* Results. */
#define MIC_RESULT_OK 0
#define MIC_RESULT_REFUSED (-1)          /* refused by the body (refusal 4 or 6) */
#define MIC_RESULT_OUT_OF_RANGE (-4)
#define MIC_RESULT_NOT_FOUND (-5)        /* name, mask or device not found; command not offered */
#define MIC_RESULT_MISSING_PARAM (-6)
#define MIC_RESULT_REFUSED_3 (-8)        /* refused by the body (refusal 3) */
#define MIC_RESULT_UNAVAILABLE (-9)      /* device missing, unavailable or held by another client;
                                            any other failure */
#define MIC_RESULT_DEVICE_ERROR (-10)    /* device error, already connected or nothing open */
/* RUN_WID_INITIATE: the immersion dispenser is not mounted or a sequence is running. */
#define MIC_RESULT_WID_MISSING_OR_RUNNING (-100)

/* Results and records of the focus-holding, stage and move commands. */
#define MIC_RESULT_ABORTED (-8)          /* RUN_XY_ASYNCMOVE / CALIBRATION_XY_ASYNCMOVE stopped by
                                            STOP_XY_ASYNCMOVE or by MIC_Close; also a waited
                                            MOVE_TIRF_XYPOSITIONS cut short by MIC_Close */
#define MIC_RESULT_NO_ESCAPE (-10)       /* REFOCUS_ZDRIVE without a cancelled Z escape */
#define MIC_AF_ZPRINT_ENTRIES 3000
#define MIC_AF_ZPRINT_UNUSED_Z (-999000)
/* GET_AF_ZPOSITION: the start of the last RUN_AF_ZPRINT (entry 0), 48004 bytes. */
typedef struct MIC_AF_ZPRINT_RECORD {
  int32_t count;
  int32_t time[MIC_AF_ZPRINT_ENTRIES];      /* us since RESET_AF_TIMESTAMP; -1 unused */
  int32_t reserved1[MIC_AF_ZPRINT_ENTRIES];
  int32_t z[MIC_AF_ZPRINT_ENTRIES];         /* 0.01 um; MIC_AF_ZPRINT_UNUSED_Z unused */
  int32_t reserved2[MIC_AF_ZPRINT_ENTRIES];
} MIC_AF_ZPRINT_RECORD;
/* GET_/SET_X_, _Y_ and _Z_CUSTOM_SPEED. With prescaler, second speed and both ramp
 * values 0 a set takes `speed` as a speed and derives the register values. */
typedef struct MIC_CUSTOM_SPEED {
  int32_t index;  /* 0..9 */
  int32_t speed;
  int32_t secondSpeed;
  int32_t rampValue1;
  int32_t rampValue2;
  int32_t prescaler;
  int32_t limitValue;
} MIC_CUSTOM_SPEED;
/* RUN_XY_ASYNCMOVE: speed steps 1-9 fixed, 10-19 custom speeds 0-9, 0 the axis stays. */
typedef struct MIC_XY_ASYNC_MOVE {
  int32_t x, xSpeed, y, ySpeed;
} MIC_XY_ASYNC_MOVE;

/* Event codes of the dedicated callback (MIC_DedicatedCallback) and their payloads. */
#define MIC_EVENT_SHUTTER_KINDS 8           /* two uint64: the shutter kinds of the two turrets */
#define MIC_EVENT_ACCESSORY_MASK 10         /* uint64: the new accessory mask */
#define MIC_EVENT_TURRET_KINDS 14           /* two int32 */
#define MIC_EVENT_AVAILABILITY 15           /* int32: the body's availability word */
#define MIC_EVENT_BRANCH_KINDS 20           /* three int32 */
#define MIC_EVENT_TRIGGER_COUNTS 30         /* two int32 masks: rising and falling edges of one step */
#define MIC_EVENT_BODY_DATA_SAVED 36        /* int32: 0 or 1, which of the two save counters moved */
#define MIC_EVENT_MOVING_STATUS 38          /* two uint64: the moving word and the TIRF count */
#define MIC_EVENT_KEPT_Z_POSITION 39        /* int32: the Z position kept over an escape */
#define MIC_EVENT_SOFT_LIMIT_ENABLE_X 40    /* int32 */
#define MIC_EVENT_SOFT_LIMIT_ENABLE_Y 41    /* int32 */
#define MIC_EVENT_SOFT_LIMIT_ENABLE_Z 42    /* int32 */
#define MIC_EVENT_PAGE3_BYTE35_LOW 81       /* int32: the low nibble; only while enabled by the I/O family */
#define MIC_EVENT_PAGE3_BYTE35_HIGH 82      /* int32: the high nibble; only while enabled by the I/O family */
#define MIC_EVENT_PROGRAMMABLE_BUTTONS 90   /* int32: mask of the buttons that changed */
#define MIC_EVENT_IO_PAGE4_BYTE20 100       /* int32: bits 0-1; 100 to 102 only while the I/O events are on */
#define MIC_EVENT_IO_PAGE4_BYTE19_BIT2 101  /* int32 */
#define MIC_EVENT_IO_PAGE4_BYTE19_BIT0 102  /* int32 */

/* Event codes of the general callback (MIC_GeneralCallback), with a MIC_DATA record. */
#define MIC_GENERAL_EVENT_POSITION_DURING_DATA_SET 0
#define MIC_GENERAL_EVENT_POSITION 1        /* changed items; also the posted Z of WaitForZLK */
#define MIC_GENERAL_EVENT_ZLK_STATUS 5      /* the focus-holding status */

/* Names of the dedicated commands, for DedicatedCommandParam.command (compared exactly). */
#define MIC_CMD_SHOW_SIMULATION_WINDOW             u"SHOW_SIMULATION_WINDOW"
#define MIC_CMD_GET_IS_SIMULATION                  u"GET_IS_SIMULATION"
#define MIC_CMD_GET_SYSTEM_TYPE                    u"GET_SYSTEM_TYPE"
#define MIC_CMD_GET_VERSION                        u"GET_VERSION"
#define MIC_CMD_GET_CHECKSUM                       u"GET_CHECKSUM"
#define MIC_CMD_GET_PROGRAMNAME                    u"GET_PROGRAMNAME"
#define MIC_CMD_SET_USER_COMMAND                   u"SET_USER_COMMAND"
#define MIC_CMD_SET_USER_COMMAND_OVERLAPED         u"SET_USER_COMMAND_OVERLAPED"
#define MIC_CMD_GET_USER_COMMAND                   u"GET_USER_COMMAND"
#define MIC_CMD_GET_FILTERTURRET_MOUNTED_POS       u"GET_FILTERTURRET_MOUNTED_POS"
#define MIC_CMD_GET_FILTERTURRET1_MOUNTED_POS      u"GET_FILTERTURRET1_MOUNTED_POS"
#define MIC_CMD_GET_FILTERTURRET2_MOUNTED_POS      u"GET_FILTERTURRET2_MOUNTED_POS"
#define MIC_CMD_RUN_FILTERTURRET_TOPBOTTOM_EXCAHNGE u"RUN_FILTERTURRET_TOPBOTTOM_EXCAHNGE"
#define MIC_CMD_GET_MOSAMAINBRANCH_MOUNTED_POS     u"GET_MOSAMAINBRANCH_MOUNTED_POS"
#define MIC_CMD_GET_MOSAMAINBRANCH1_MOUNTED_POS    u"GET_MOSAMAINBRANCH1_MOUNTED_POS"
#define MIC_CMD_GET_MOSAMAINBRANCH2_MOUNTED_POS    u"GET_MOSAMAINBRANCH2_MOUNTED_POS"
#define MIC_CMD_RUN_MOSAMAINBRANCH_TOPBOTTOM_EXCAHNGE u"RUN_MOSAMAINBRANCH_TOPBOTTOM_EXCAHNGE"
#define MIC_CMD_RUN_ZLK_SEARCH_OFFSET              u"RUN_ZLK_SEARCH_OFFSET"
#define MIC_CMD_GET_HALOGEN_MOUNTED                u"GET_HALOGEN_MOUNTED"
#define MIC_CMD_SET_HALOGEN_MOUNTED                u"SET_HALOGEN_MOUNTED"
#define MIC_CMD_GET_SHUTTER1_PORT                  u"GET_SHUTTER1_PORT"
#define MIC_CMD_SET_SHUTTER1_PORT                  u"SET_SHUTTER1_PORT"
#define MIC_CMD_GET_SHUTTER2_PORT                  u"GET_SHUTTER2_PORT"
#define MIC_CMD_SET_SHUTTER2_PORT                  u"SET_SHUTTER2_PORT"
#define MIC_CMD_GET_XY_SOFTLIMIT_ENABLE            u"GET_XY_SOFTLIMIT_ENABLE"
#define MIC_CMD_SET_XY_SOFTLIMIT_ENABLE            u"SET_XY_SOFTLIMIT_ENABLE"
#define MIC_CMD_GET_Z_SOFTLIMIT_ENABLE             u"GET_Z_SOFTLIMIT_ENABLE"
#define MIC_CMD_SET_Z_SOFTLIMIT_ENABLE             u"SET_Z_SOFTLIMIT_ENABLE"
#define MIC_CMD_CLEAR_XY_SOFTLIMIT                 u"CLEAR_XY_SOFTLIMIT"
#define MIC_CMD_CLEAR_Z_SOFTLIMIT                  u"CLEAR_Z_SOFTLIMIT"
#define MIC_CMD_SET_Z_MEMORY                       u"SET_Z_MEMORY"
#define MIC_CMD_GET_Z_MEMORY                       u"GET_Z_MEMORY"
#define MIC_CMD_SET_XY_MEMORY                      u"SET_XY_MEMORY"
#define MIC_CMD_GET_XY_MEMORY                      u"GET_XY_MEMORY"
#define MIC_CMD_CLEAR_Z_MEMORY                     u"CLEAR_Z_MEMORY"
#define MIC_CMD_CLEAR_XY_MEMORY                    u"CLEAR_XY_MEMORY"
#define MIC_CMD_GET_NOSEPIECE_LIMITED              u"GET_NOSEPIECE_LIMITED"
#define MIC_CMD_SET_NOSEPIECE_LIMITED              u"SET_NOSEPIECE_LIMITED"
#define MIC_CMD_GET_NOSEPIECE_ROTATION             u"GET_NOSEPIECE_ROTATION"
#define MIC_CMD_SET_NOSEPIECE_ROTATION             u"SET_NOSEPIECE_ROTATION"
#define MIC_CMD_GET_NOSEPIECE_TOGGLE_POS           u"GET_NOSEPIECE_TOGGLE_POS"
#define MIC_CMD_SET_NOSEPIECE_TOGGLE_POS           u"SET_NOSEPIECE_TOGGLE_POS"
#define MIC_CMD_GET_NOSEPIECE_TOGGLE_ENABLE        u"GET_NOSEPIECE_TOGGLE_ENABLE"
#define MIC_CMD_SET_NOSEPIECE_TOGGLE_ENABLE        u"SET_NOSEPIECE_TOGGLE_ENABLE"
#define MIC_CMD_GET_ZDRIVE_FB_MODE                 u"GET_ZDRIVE_FB_MODE"
#define MIC_CMD_SET_ZDRIVE_FB_MODE                 u"SET_ZDRIVE_FB_MODE"
#define MIC_CMD_GET_SENSOR                         u"GET_SENSOR"
#define MIC_CMD_SET_SENSOR                         u"SET_SENSOR"
#define MIC_CMD_GET_NOSEPIECE_SKIP                 u"GET_NOSEPIECE_SKIP"
#define MIC_CMD_SET_NOSEPIECE_SKIP                 u"SET_NOSEPIECE_SKIP"
#define MIC_CMD_GET_CONDENSER_SKIP                 u"GET_CONDENSER_SKIP"
#define MIC_CMD_SET_CONDENSER_SKIP                 u"SET_CONDENSER_SKIP"
#define MIC_CMD_GET_TURRET1_SKIP                   u"GET_TURRET1_SKIP"
#define MIC_CMD_SET_TURRET1_SKIP                   u"SET_TURRET1_SKIP"
#define MIC_CMD_GET_TURRET2_SKIP                   u"GET_TURRET2_SKIP"
#define MIC_CMD_SET_TURRET2_SKIP                   u"SET_TURRET2_SKIP"
#define MIC_CMD_GET_ZLK_OFFSET_DIAL                u"GET_ZLK_OFFSET_DIAL"
#define MIC_CMD_SET_ZLK_OFFSET_DIAL                u"SET_ZLK_OFFSET_DIAL"
#define MIC_CMD_GET_ZLK_LED                        u"GET_ZLK_LED"
#define MIC_CMD_SET_ZLK_LED                        u"SET_ZLK_LED"
#define MIC_CMD_GET_ZLK_LED_SWITCH                 u"GET_ZLK_LED_SWITCH"
#define MIC_CMD_SET_ZLK_LED_SWITCH                 u"SET_ZLK_LED_SWITCH"
#define MIC_CMD_GET_ZLK_SENSOR_SSUB                u"GET_ZLK_SENSOR_SSUB"
#define MIC_CMD_GET_ZLK_CONTROL                    u"GET_ZLK_CONTROL"
#define MIC_CMD_SET_ZLK_CONTROL                    u"SET_ZLK_CONTROL"
#define MIC_CMD_GET_ZLK_DISH                       u"GET_ZLK_DISH"
#define MIC_CMD_SET_ZLK_DISH                       u"SET_ZLK_DISH"
#define MIC_CMD_GET_ZLK_PIEZO_Z_WAIT               u"GET_ZLK_PIEZO_Z_WAIT"
#define MIC_CMD_SET_ZLK_PIEZO_Z_WAIT               u"SET_ZLK_PIEZO_Z_WAIT"
#define MIC_CMD_START_ZLK_DATA                     u"START_ZLK_DATA"
#define MIC_CMD_GET_ZLK_DATA_COUNT                 u"GET_ZLK_DATA_COUNT"
#define MIC_CMD_GET_ZLK_DATA                       u"GET_ZLK_DATA"
#define MIC_CMD_RUN_ZLK_SIGNAL_SEQ                 u"RUN_ZLK_SIGNAL_SEQ"
#define MIC_CMD_RUN_PROGRAMMABLE_FUNCTION          u"RUN_PROGRAMMABLE_FUNCTION"
#define MIC_CMD_RUN_AF                             u"RUN_AF"
#define MIC_CMD_STOP_AF                            u"STOP_AF"
#define MIC_CMD_MOVE_AF_ZPRINT_POS                 u"MOVE_AF_ZPRINT_POS"
#define MIC_CMD_RUN_AF_ZPRINT                      u"RUN_AF_ZPRINT"
#define MIC_CMD_STOP_AF_ZPRIN                      u"STOP_AF_ZPRIN"
#define MIC_CMD_GET_AF_ZPRINT                      u"GET_AF_ZPRINT"
#define MIC_CMD_GET_AF_ZPOSITION                   u"GET_AF_ZPOSITION"
#define MIC_CMD_RESET_AF_TIMESTAMP                 u"RESET_AF_TIMESTAMP"
#define MIC_CMD_RUN_RELATIVE_NOSEPIECE             u"RUN_RELATIVE_NOSEPIECE"
#define MIC_CMD_RUN_RELATIVE_CONDENSER             u"RUN_RELATIVE_CONDENSER"
#define MIC_CMD_RUN_RELATIVE_TURRET1POS            u"RUN_RELATIVE_TURRET1POS"
#define MIC_CMD_RUN_RELATIVE_TURRET2POS            u"RUN_RELATIVE_TURRET2POS"
#define MIC_CMD_RUN_RELATIVE_FILTERWHEEL_BARRIER1  u"RUN_RELATIVE_FILTERWHEEL_BARRIER1"
#define MIC_CMD_RUN_RELATIVE_FILTERWHEEL_BARRIER2  u"RUN_RELATIVE_FILTERWHEEL_BARRIER2"
#define MIC_CMD_RUN_RELATIVE_LIGHTPATH             u"RUN_RELATIVE_LIGHTPATH"
#define MIC_CMD_RUN_RELATIVE_EYEPIECE_TUBEBASE     u"RUN_RELATIVE_EYEPIECE_TUBEBASE"
#define MIC_CMD_RUN_RELATIVE_DIA_LAMP_INTENSITY    u"RUN_RELATIVE_DIA_LAMP_INTENSITY"
#define MIC_CMD_RUN_RELATIVE_CORRECTION_COLLAR     u"RUN_RELATIVE_CORRECTION_COLLAR"
#define MIC_CMD_RUN_RELATIVE_ZPOSITION             u"RUN_RELATIVE_ZPOSITION"
#define MIC_CMD_RUN_RELATIVE_XPOSITION             u"RUN_RELATIVE_XPOSITION"
#define MIC_CMD_RUN_RELATIVE_YPOSITION             u"RUN_RELATIVE_YPOSITION"
#define MIC_CMD_RUN_RELATIVE_ZLK_OFFSET            u"RUN_RELATIVE_ZLK_OFFSET"
#define MIC_CMD_RUN_RELATIVE_ZLK_LED               u"RUN_RELATIVE_ZLK_LED"
#define MIC_CMD_RUN_RELATIVE_ZLK_DM                u"RUN_RELATIVE_ZLK_DM"
#define MIC_CMD_RUN_XY_VECTORIAL_TRANSFER          u"RUN_XY_VECTORIAL_TRANSFER"
#define MIC_CMD_RUN_Z_VECTORIAL_TRANSFER           u"RUN_Z_VECTORIAL_TRANSFER"
#define MIC_CMD_RUN_XY_ASYNCMOVE                   u"RUN_XY_ASYNCMOVE"
#define MIC_CMD_STOP_XY_ASYNCMOVE                  u"STOP_XY_ASYNCMOVE"
#define MIC_CMD_CALIBRATION_XY_ASYNCMOVE           u"CALIBRATION_XY_ASYNCMOVE"
#define MIC_CMD_WaitForZLK                         u"WaitForZLK"
#define MIC_CMD_WaitForDevice                      u"WaitForDevice"
#define MIC_CMD_GET_ZDRIVE_KEEP_POS                u"GET_ZDRIVE_KEEP_POS"
#define MIC_CMD_SET_ZDRIVE_KEEP_POS                u"SET_ZDRIVE_KEEP_POS"
#define MIC_CMD_CANCEL_ZDRIVE_ESCAPE               u"CANCEL_ZDRIVE_ESCAPE"
#define MIC_CMD_REFOCUS_ZDRIVE                     u"REFOCUS_ZDRIVE"
#define MIC_CMD_RUN_XDRIVE_TTL                     u"RUN_XDRIVE_TTL"
#define MIC_CMD_RUN_YDRIVE_TTL                     u"RUN_YDRIVE_TTL"
#define MIC_CMD_RUN_ZDRIVE_TTL                     u"RUN_ZDRIVE_TTL"
#define MIC_CMD_GET_XDRIVE_TTL                     u"GET_XDRIVE_TTL"
#define MIC_CMD_SET_XDRIVE_TTL                     u"SET_XDRIVE_TTL"
#define MIC_CMD_GET_YDRIVE_TTL                     u"GET_YDRIVE_TTL"
#define MIC_CMD_SET_YDRIVE_TTL                     u"SET_YDRIVE_TTL"
#define MIC_CMD_GET_ZDRIVE_TTL                     u"GET_ZDRIVE_TTL"
#define MIC_CMD_SET_ZDRIVE_TTL                     u"SET_ZDRIVE_TTL"
#define MIC_CMD_GET_ZDRIVE_TTL_COUNT               u"GET_ZDRIVE_TTL_COUNT"
#define MIC_CMD_GET_XDRIVE_TTL_COUNT               u"GET_XDRIVE_TTL_COUNT"
#define MIC_CMD_GET_YDRIVE_TTL_COUNT               u"GET_YDRIVE_TTL_COUNT"
#define MIC_CMD_GET_XDRIVE_TTL_FIRST               u"GET_XDRIVE_TTL_FIRST"
#define MIC_CMD_SET_XDRIVE_TTL_FIRST               u"SET_XDRIVE_TTL_FIRST"
#define MIC_CMD_GET_YDRIVE_TTL_FIRST               u"GET_YDRIVE_TTL_FIRST"
#define MIC_CMD_SET_YDRIVE_TTL_FIRST               u"SET_YDRIVE_TTL_FIRST"
#define MIC_CMD_GET_ZDRIVE_TTL_FIRST               u"GET_ZDRIVE_TTL_FIRST"
#define MIC_CMD_SET_ZDRIVE_TTL_FIRST               u"SET_ZDRIVE_TTL_FIRST"
#define MIC_CMD_GET_ZDRIVE_TTL_MODE                u"GET_ZDRIVE_TTL_MODE"
#define MIC_CMD_SET_ZDRIVE_TTL_MODE                u"SET_ZDRIVE_TTL_MODE"
#define MIC_CMD_GET_LAN_IP_ADDRESS                 u"GET_LAN_IP_ADDRESS"
#define MIC_CMD_GET_LAN_IPV6_ADDRESS               u"GET_LAN_IPV6_ADDRESS"
#define MIC_CMD_GET_LAN_IPV6_PREFIX                u"GET_LAN_IPV6_PREFIX"
#define MIC_CMD_GET_LAN_SUBNET_MASK                u"GET_LAN_SUBNET_MASK"
#define MIC_CMD_GET_LAN_GATEWAY_ADDRESS            u"GET_LAN_GATEWAY_ADDRESS"
#define MIC_CMD_GET_LAN_MAC_ADDRESS                u"GET_LAN_MAC_ADDRESS"
#define MIC_CMD_GET_LAN_BOARD_NO                   u"GET_LAN_BOARD_NO"
#define MIC_CMD_GET_CAMERA_MAC_ADDRESS             u"GET_CAMERA_MAC_ADDRESS"
#define MIC_CMD_SET_LAN_IP_ADDRESS                 u"SET_LAN_IP_ADDRESS"
#define MIC_CMD_SET_LAN_IPV6_ADDRESS               u"SET_LAN_IPV6_ADDRESS"
#define MIC_CMD_SET_LAN_IPV6_PREFIX                u"SET_LAN_IPV6_PREFIX"
#define MIC_CMD_SET_LAN_SUBNET_MASK                u"SET_LAN_SUBNET_MASK"
#define MIC_CMD_SET_LAN_GATEWAY_ADDRESS            u"SET_LAN_GATEWAY_ADDRESS"
#define MIC_CMD_SET_LAN_MAC_ADDRESS                u"SET_LAN_MAC_ADDRESS"
#define MIC_CMD_SET_LAN_BOARD_NO                   u"SET_LAN_BOARD_NO"
#define MIC_CMD_GET_DIA_LAMP_VOL                   u"GET_DIA_LAMP_VOL"
#define MIC_CMD_SET_DIA_LAMP_VOL                   u"SET_DIA_LAMP_VOL"
#define MIC_CMD_GET_ZESCAPE_SETTING                u"GET_ZESCAPE_SETTING"
#define MIC_CMD_SET_ZESCAPE_SETTING                u"SET_ZESCAPE_SETTING"
#define MIC_CMD_GET_ZESCAPE_POS                    u"GET_ZESCAPE_POS"
#define MIC_CMD_SET_ZESCAPE_POS                    u"SET_ZESCAPE_POS"
#define MIC_CMD_GET_CONDENSER_SHUTTER_POS          u"GET_CONDENSER_SHUTTER_POS"
#define MIC_CMD_SET_CONDENSER_SHUTTER_POS          u"SET_CONDENSER_SHUTTER_POS"
#define MIC_CMD_GET_FILTERSHUTTER_INITIALIZE_POS   u"GET_FILTERSHUTTER_INITIALIZE_POS"
#define MIC_CMD_SET_FILTERSHUTTER_INITIALIZE_POS   u"SET_FILTERSHUTTER_INITIALIZE_POS"
#define MIC_CMD_GET_LIGHTPATH_INITIALIZE_POS       u"GET_LIGHTPATH_INITIALIZE_POS"
#define MIC_CMD_SET_LIGHTPATH_INITIALIZE_POS       u"SET_LIGHTPATH_INITIALIZE_POS"
#define MIC_CMD_GET_MOSA1MAIN_INITIALIZE_POS       u"GET_MOSA1MAIN_INITIALIZE_POS"
#define MIC_CMD_SET_MOSA1MAIN_INITIALIZE_POS       u"SET_MOSA1MAIN_INITIALIZE_POS"
#define MIC_CMD_GET_MOSA2MAIN_INITIALIZE_POS       u"GET_MOSA2MAIN_INITIALIZE_POS"
#define MIC_CMD_SET_MOSA2MAIN_INITIALIZE_POS       u"SET_MOSA2MAIN_INITIALIZE_POS"
#define MIC_CMD_GET_MOSASUB_INITIALIZE_POS         u"GET_MOSASUB_INITIALIZE_POS"
#define MIC_CMD_SET_MOSASUB_INITIALIZE_POS         u"SET_MOSASUB_INITIALIZE_POS"
#define MIC_CMD_GET_X_CUSTOM_SPEED                 u"GET_X_CUSTOM_SPEED"
#define MIC_CMD_SET_X_CUSTOM_SPEED                 u"SET_X_CUSTOM_SPEED"
#define MIC_CMD_GET_Y_CUSTOM_SPEED                 u"GET_Y_CUSTOM_SPEED"
#define MIC_CMD_SET_Y_CUSTOM_SPEED                 u"SET_Y_CUSTOM_SPEED"
#define MIC_CMD_GET_Z_CUSTOM_SPEED                 u"GET_Z_CUSTOM_SPEED"
#define MIC_CMD_SET_Z_CUSTOM_SPEED                 u"SET_Z_CUSTOM_SPEED"
#define MIC_CMD_GET_CORRECTION_COLLAR_CUSTOM_SPEED u"GET_CORRECTION_COLLAR_CUSTOM_SPEED"
#define MIC_CMD_SET_CORRECTION_COLLAR_CUSTOM_SPEED u"SET_CORRECTION_COLLAR_CUSTOM_SPEED"
#define MIC_CMD_GET_COAXIAL_CORRECTION_ENABLE      u"GET_COAXIAL_CORRECTION_ENABLE"
#define MIC_CMD_SET_COAXIAL_CORRECTION_ENABLE      u"SET_COAXIAL_CORRECTION_ENABLE"
#define MIC_CMD_GET_COAXIAL_CORRECTION_POS         u"GET_COAXIAL_CORRECTION_POS"
#define MIC_CMD_SET_COAXIAL_CORRECTION_POS         u"SET_COAXIAL_CORRECTION_POS"
#define MIC_CMD_GET_COAXIAL_CORRECTION_XPOSITION   u"GET_COAXIAL_CORRECTION_XPOSITION"
#define MIC_CMD_GET_COAXIAL_CORRECTION_YPOSITION   u"GET_COAXIAL_CORRECTION_YPOSITION"
#define MIC_CMD_SET_COAXIAL_CORRECTION_XYPOSITION  u"SET_COAXIAL_CORRECTION_XYPOSITION"
#define MIC_CMD_GET_FOCUS_CORRECTION_ENABLE        u"GET_FOCUS_CORRECTION_ENABLE"
#define MIC_CMD_SET_FOCUS_CORRECTION_ENABLE        u"SET_FOCUS_CORRECTION_ENABLE"
#define MIC_CMD_GET_FOCUS_CORRECTION_ZPOSITION     u"GET_FOCUS_CORRECTION_ZPOSITION"
#define MIC_CMD_SET_FOCUS_CORRECTION_ZPOSITION     u"SET_FOCUS_CORRECTION_ZPOSITION"
#define MIC_CMD_GET_FOCUS_CORRECTION               u"GET_FOCUS_CORRECTION"
#define MIC_CMD_SET_FOCUS_CORRECTION               u"SET_FOCUS_CORRECTION"
#define MIC_CMD_GET_TURRET1_TORQUE                 u"GET_TURRET1_TORQUE"
#define MIC_CMD_SET_TURRET1_TORQUE                 u"SET_TURRET1_TORQUE"
#define MIC_CMD_GET_TURRET2_TORQUE                 u"GET_TURRET2_TORQUE"
#define MIC_CMD_SET_TURRET2_TORQUE                 u"SET_TURRET2_TORQUE"
#define MIC_CMD_SET_KNOB_Z_ENABLE                  u"SET_KNOB_Z_ENABLE"
#define MIC_CMD_GET_KNOB_Z_ENABLE                  u"GET_KNOB_Z_ENABLE"
#define MIC_CMD_SET_KNOB_X_ENABLE                  u"SET_KNOB_X_ENABLE"
#define MIC_CMD_GET_KNOB_X_ENABLE                  u"GET_KNOB_X_ENABLE"
#define MIC_CMD_SET_KNOB_Y_ENABLE                  u"SET_KNOB_Y_ENABLE"
#define MIC_CMD_GET_KNOB_Y_ENABLE                  u"GET_KNOB_Y_ENABLE"
#define MIC_CMD_SET_KNOB_Z_SETTING                 u"SET_KNOB_Z_SETTING"
#define MIC_CMD_GET_KNOB_Z_SETTING                 u"GET_KNOB_Z_SETTING"
#define MIC_CMD_SET_KNOB_Z_RUN_MODE                u"SET_KNOB_Z_RUN_MODE"
#define MIC_CMD_GET_KNOB_Z_RUN_MODE                u"GET_KNOB_Z_RUN_MODE"
#define MIC_CMD_SET_KNOB_X_SETTING                 u"SET_KNOB_X_SETTING"
#define MIC_CMD_GET_KNOB_X_SETTING                 u"GET_KNOB_X_SETTING"
#define MIC_CMD_SET_KNOB_Y_SETTING                 u"SET_KNOB_Y_SETTING"
#define MIC_CMD_GET_KNOB_Y_SETTING                 u"GET_KNOB_Y_SETTING"
#define MIC_CMD_SET_KNOB_X_DIRECTION               u"SET_KNOB_X_DIRECTION"
#define MIC_CMD_SET_KNOB_Y_DIRECTION               u"SET_KNOB_Y_DIRECTION"
#define MIC_CMD_GET_KNOB_X_DIRECTION               u"GET_KNOB_X_DIRECTION"
#define MIC_CMD_GET_KNOB_Y_DIRECTION               u"GET_KNOB_Y_DIRECTION"
#define MIC_CMD_SET_KNOB_XY_RUN_MODE               u"SET_KNOB_XY_RUN_MODE"
#define MIC_CMD_GET_KNOB_XY_RUN_MODE               u"GET_KNOB_XY_RUN_MODE"
#define MIC_CMD_SET_KNOB_Z_SPEED                   u"SET_KNOB_Z_SPEED"
#define MIC_CMD_GET_KNOB_Z_SPEED                   u"GET_KNOB_Z_SPEED"
#define MIC_CMD_SET_KNOB_X_SPEED                   u"SET_KNOB_X_SPEED"
#define MIC_CMD_GET_KNOB_X_SPEED                   u"GET_KNOB_X_SPEED"
#define MIC_CMD_SET_KNOB_Y_SPEED                   u"SET_KNOB_Y_SPEED"
#define MIC_CMD_GET_KNOB_Y_SPEED                   u"GET_KNOB_Y_SPEED"
#define MIC_CMD_GET_FRONTPANEL_LED_SWITCH          u"GET_FRONTPANEL_LED_SWITCH"
#define MIC_CMD_SET_FRONTPANEL_LED_SWITCH          u"SET_FRONTPANEL_LED_SWITCH"
#define MIC_CMD_GET_DIC_LED_MODE                   u"GET_DIC_LED_MODE"
#define MIC_CMD_SET_DIC_LED_MODE                   u"SET_DIC_LED_MODE"
#define MIC_CMD_SET_XYNOB_SPEED_REVOLVER_INTERLOCK_ENABLE u"SET_XYNOB_SPEED_REVOLVER_INTERLOCK_ENABLE"
#define MIC_CMD_GET_XYNOB_SPEED_REVOLVER_INTERLOCK_ENABLE u"GET_XYNOB_SPEED_REVOLVER_INTERLOCK_ENABLE"
#define MIC_CMD_SET_IO_CONTROL_BOX                 u"SET_IO_CONTROL_BOX"
#define MIC_CMD_GET_IO_CONTROL_BOX                 u"GET_IO_CONTROL_BOX"
#define MIC_CMD_SET_IO_EXTENSION_BOX               u"SET_IO_EXTENSION_BOX"
#define MIC_CMD_GET_IO_EXTENSION_BOX               u"GET_IO_EXTENSION_BOX"
#define MIC_CMD_GET_IO_CONTROL_BOX_WAVEFORM        u"GET_IO_CONTROL_BOX_WAVEFORM"
#define MIC_CMD_SET_IO_CONTROL_BOX_WAVEFORM        u"SET_IO_CONTROL_BOX_WAVEFORM"
#define MIC_CMD_GET_IO_EXTENSION_BOX_WAVEFORM      u"GET_IO_EXTENSION_BOX_WAVEFORM"
#define MIC_CMD_SET_IO_EXTENSION_BOX_WAVEFORM      u"SET_IO_EXTENSION_BOX_WAVEFORM"
#define MIC_CMD_SET_IO_CONTROLBOX_WIRE_CONNECTION  u"SET_IO_CONTROLBOX_WIRE_CONNECTION"
#define MIC_CMD_GET_IO_CONTROLBOX_WIRE_CONNECTION  u"GET_IO_CONTROLBOX_WIRE_CONNECTION"
#define MIC_CMD_SET_IO_EXTENSIONBOX_WIRE_CONNECTION u"SET_IO_EXTENSIONBOX_WIRE_CONNECTION"
#define MIC_CMD_GET_IO_EXTENSIONBOX_WIRE_CONNECTION u"GET_IO_EXTENSIONBOX_WIRE_CONNECTION"
#define MIC_CMD_GET_IO_CONTROLBOX_FUNCTION_BUTTON  u"GET_IO_CONTROLBOX_FUNCTION_BUTTON"
#define MIC_CMD_SET_IO_CONTROLBOX_FUNCTION_BUTTON  u"SET_IO_CONTROLBOX_FUNCTION_BUTTON"
#define MIC_CMD_GET_IO_EXTENSIONBOX_FUNCTION_BUTTON u"GET_IO_EXTENSIONBOX_FUNCTION_BUTTON"
#define MIC_CMD_SET_IO_EXTENSIONBOX_FUNCTION_BUTTON u"SET_IO_EXTENSIONBOX_FUNCTION_BUTTON"
#define MIC_CMD_GET_IO_CONTROLBOX_TRIGGER_EDGE     u"GET_IO_CONTROLBOX_TRIGGER_EDGE"
#define MIC_CMD_SET_IO_CONTROLBOX_TRIGGER_EDGE     u"SET_IO_CONTROLBOX_TRIGGER_EDGE"
#define MIC_CMD_GET_IO_EXTENSIONBOX_TRIGGER_EDGE   u"GET_IO_EXTENSIONBOX_TRIGGER_EDGE"
#define MIC_CMD_SET_IO_EXTENSIONBOX_TRIGGER_EDGE   u"SET_IO_EXTENSIONBOX_TRIGGER_EDGE"
#define MIC_CMD_GET_IO_CONTROLBOX_OUT_TYPE         u"GET_IO_CONTROLBOX_OUT_TYPE"
#define MIC_CMD_SET_IO_CONTROLBOX_OUT_TYPE         u"SET_IO_CONTROLBOX_OUT_TYPE"
#define MIC_CMD_GET_IO_EXTENSIONBOX_OUT_TYPE       u"GET_IO_EXTENSIONBOX_OUT_TYPE"
#define MIC_CMD_SET_IO_EXTENSIONBOX_OUT_TYPE       u"SET_IO_EXTENSIONBOX_OUT_TYPE"
#define MIC_CMD_GET_IO_SIGNAL                      u"GET_IO_SIGNAL"
#define MIC_CMD_GET_IO_OUT_SIGNAL                  u"GET_IO_OUT_SIGNAL"
#define MIC_CMD_SET_IO_OUT_SIGNAL                  u"SET_IO_OUT_SIGNAL"
#define MIC_CMD_GET_IO_OUT_PULSE                   u"GET_IO_OUT_PULSE"
#define MIC_CMD_SET_IO_OUT_PULSE                   u"SET_IO_OUT_PULSE"
#define MIC_CMD_SET_SOFTWARE_TRIGGER               u"SET_SOFTWARE_TRIGGER"
#define MIC_CMD_RUN_MODE_PRESET                    u"RUN_MODE_PRESET"
#define MIC_CMD_CLEAR_MODE_PRESET_ENABLE           u"CLEAR_MODE_PRESET_ENABLE"
#define MIC_CMD_SET_MODE_PRESET_ENABLE             u"SET_MODE_PRESET_ENABLE"
#define MIC_CMD_GET_MODE_PRESET_ENABLE             u"GET_MODE_PRESET_ENABLE"
#define MIC_CMD_SET_MODE_PRESET_NAME               u"SET_MODE_PRESET_NAME"
#define MIC_CMD_GET_MODE_PRESET_NAME               u"GET_MODE_PRESET_NAME"
#define MIC_CMD_SET_MODE_PRESET_ADDRESS            u"SET_MODE_PRESET_ADDRESS"
#define MIC_CMD_GET_MODE_PRESET_ADDRESS            u"GET_MODE_PRESET_ADDRESS"
#define MIC_CMD_SET_STATUS_CALLBACK_FROM_MIC       u"SET_STATUS_CALLBACK_FROM_MIC"
#define MIC_CMD_GET_STATUS_CALLBACK_FROM_MIC       u"GET_STATUS_CALLBACK_FROM_MIC"
#define MIC_CMD_SEND_BINARY_DATA_TO_MIC            u"SEND_BINARY_DATA_TO_MIC"
#define MIC_CMD_RECIVE_BINARY_DATA_FROM_MIC        u"RECIVE_BINARY_DATA_FROM_MIC"
#define MIC_CMD_GET_BINARY_COUNTER_FROM_MIC        u"GET_BINARY_COUNTER_FROM_MIC"
#define MIC_CMD_SET_GENERALCALLBACK_SP             u"SET_GENERALCALLBACK_SP"
#define MIC_CMD_GET_GENERALCALLBACK_SP             u"GET_GENERALCALLBACK_SP"
#define MIC_CMD_GET_LR_SHUTTLE_SWITCH              u"GET_LR_SHUTTLE_SWITCH"
#define MIC_CMD_SET_LR_SHUTTLE_SWITCH              u"SET_LR_SHUTTLE_SWITCH"
#define MIC_CMD_GET_PROGRAMMABLE_SWITCH            u"GET_PROGRAMMABLE_SWITCH"
#define MIC_CMD_SET_PROGRAMMABLE_SWITCH            u"SET_PROGRAMMABLE_SWITCH"
#define MIC_CMD_GET_PROGRAMMABLE_SWITCH_ENABLE     u"GET_PROGRAMMABLE_SWITCH_ENABLE"
#define MIC_CMD_SET_PROGRAMMABLE_SWITCH_ENABLE     u"SET_PROGRAMMABLE_SWITCH_ENABLE"
#define MIC_CMD_GET_JOY_SWITCH_ENABLE              u"GET_JOY_SWITCH_ENABLE"
#define MIC_CMD_SET_JOY_SWITCH_ENABLE              u"SET_JOY_SWITCH_ENABLE"
#define MIC_CMD_GET_BODY_SWITCH_ENABLE             u"GET_BODY_SWITCH_ENABLE"
#define MIC_CMD_SET_BODY_SWITCH_ENABLE             u"SET_BODY_SWITCH_ENABLE"
#define MIC_CMD_SET_FUNCBUTTON_EVENT_TYPE          u"SET_FUNCBUTTON_EVENT_TYPE"
#define MIC_CMD_GET_NUM_OF_CAMERAS                 u"GET_NUM_OF_CAMERAS"
#define MIC_CMD_GET_LIGHTPATH_NAME                 u"GET_LIGHTPATH_NAME"
#define MIC_CMD_GET_NOSEPIECE_TYPE                 u"GET_NOSEPIECE_TYPE"
#define MIC_CMD_GET_ZLK_TYPE                       u"GET_ZLK_TYPE"
#define MIC_CMD_GET_STAGE_TYPE                     u"GET_STAGE_TYPE"
#define MIC_CMD_GET_OBJECTIVES_LIST                u"GET_OBJECTIVES_LIST"
#define MIC_CMD_GET_OBJECTIVES_LIST_SIZE           u"GET_OBJECTIVES_LIST_SIZE"
#define MIC_CMD_GET_OPTICSPARTS_LIST               u"GET_OPTICSPARTS_LIST"
#define MIC_CMD_GET_OPTICSPARTS_LIST_SIZE          u"GET_OPTICSPARTS_LIST_SIZE"
#define MIC_CMD_GET_ACCESSORYMASK                  u"GET_ACCESSORYMASK"
#define MIC_CMD_GET_ERRORMASK                      u"GET_ERRORMASK"
#define MIC_CMD_SaveMetadatas                      u"SaveMetadatas"
#define MIC_CMD_SET_KA7_BUSY                       u"SET_KA7_BUSY"
#define MIC_CMD_GET_KA7_BUSY_DATASET_IS_LOCKED     u"GET_KA7_BUSY_DATASET_IS_LOCKED"
#define MIC_CMD_GET_KA7_BUSY                       u"GET_KA7_BUSY"
#define MIC_CMD_SET_KA7_BUZZER                     u"SET_KA7_BUZZER"
#define MIC_CMD_GET_KA7_BUZZER                     u"GET_KA7_BUZZER"
#define MIC_CMD_SET_FUNCTION_BUTTON_EVENT          u"SET_FUNCTION_BUTTON_EVENT"
#define MIC_CMD_GET_FUNCTION_BUTTON_EVENT          u"GET_FUNCTION_BUTTON_EVENT"
#define MIC_CMD_SET_OBSERVATION_NOSEPIECE_ENABLE   u"SET_OBSERVATION_NOSEPIECE_ENABLE"
#define MIC_CMD_GET_OBSERVATION_NOSEPIECE_ENABLE   u"GET_OBSERVATION_NOSEPIECE_ENABLE"
#define MIC_CMD_SET_OBSERVATION_TURRET_SHUTTER_ENABLE u"SET_OBSERVATION_TURRET_SHUTTER_ENABLE"
#define MIC_CMD_GET_OBSERVATION_TURRET_SHUTTER_ENABLE u"GET_OBSERVATION_TURRET_SHUTTER_ENABLE"
#define MIC_CMD_SET_OBSERVATION_OPTICAL_ELEMENT_AUTO u"SET_OBSERVATION_OPTICAL_ELEMENT_AUTO"
#define MIC_CMD_GET_OBSERVATION_OPTICAL_ELEMENT_AUTO u"GET_OBSERVATION_OPTICAL_ELEMENT_AUTO"
#define MIC_CMD_SET_OBSERVATION_OPTICAL_ELEMENT_ENABLE u"SET_OBSERVATION_OPTICAL_ELEMENT_ENABLE"
#define MIC_CMD_GET_OBSERVATION_OPTICAL_ELEMENT_ENABLE u"GET_OBSERVATION_OPTICAL_ELEMENT_ENABLE"
#define MIC_CMD_SET_OBSERVATION_OPTICAL_ELEMENT_POS u"SET_OBSERVATION_OPTICAL_ELEMENT_POS"
#define MIC_CMD_GET_OBSERVATION_OPTICAL_ELEMENT_POS u"GET_OBSERVATION_OPTICAL_ELEMENT_POS"
#define MIC_CMD_RUN_INITIALIZE_UNIT                u"RUN_INITIALIZE_UNIT"
#define MIC_CMD_FACTORY_RESET                      u"FACTORY_RESET"
#define MIC_CMD_FACTORY_RESET_DEBUG                u"FACTORY_RESET_DEBUG"
#define MIC_CMD_GET_DATASETPREPARE_STATUS          u"GET_DATASETPREPARE_STATUS"
#define MIC_CMD_SET_DATASETPREPARE_STATUS          u"SET_DATASETPREPARE_STATUS"
#define MIC_CMD_GET_DATASETPREPARE_DELAYTIME       u"GET_DATASETPREPARE_DELAYTIME"
#define MIC_CMD_SET_DATASETPREPARE_DELAYTIME       u"SET_DATASETPREPARE_DELAYTIME"
#define MIC_CMD_RUN_WID_INITIATE                   u"RUN_WID_INITIATE"
#define MIC_CMD_RUN_WID_REPLENISH                  u"RUN_WID_REPLENISH"
#define MIC_CMD_RUN_WID_DISCHARGE                  u"RUN_WID_DISCHARGE"
#define MIC_CMD_STOP_WID_SEQUENCE                  u"STOP_WID_SEQUENCE"
#define MIC_CMD_SET_TIRF_ALIGN_DATAPATH            u"SET_TIRF_ALIGN_DATAPATH"
#define MIC_CMD_REMOVE_TIRF_ALIGN_DATA             u"REMOVE_TIRF_ALIGN_DATA"
#define MIC_CMD_GET_TIRF_ALIGN_USER                u"GET_TIRF_ALIGN_USER"
#define MIC_CMD_SET_TIRF_ALIGN_USER                u"SET_TIRF_ALIGN_USER"
#define MIC_CMD_GET_TIRF_XYPOSITION                u"GET_TIRF_XYPOSITION"
#define MIC_CMD_MOVE_TIRF_XYROUND                  u"MOVE_TIRF_XYROUND"
#define MIC_CMD_SET_TIRF_INVERTPOSITION            u"SET_TIRF_INVERTPOSITION"
#define MIC_CMD_GET_TIRF_INVERTPOSITION            u"GET_TIRF_INVERTPOSITION"
#define MIC_CMD_SET_TIRF_MOUNTED_POS               u"SET_TIRF_MOUNTED_POS"
#define MIC_CMD_GET_TIRF_MOUNTED_POS               u"GET_TIRF_MOUNTED_POS"
#define MIC_CMD_GET_TIRF_TIMEFORMOVEMENT           u"GET_TIRF_TIMEFORMOVEMENT"
#define MIC_CMD_MOVE_TIRF_XYPOSITIONS              u"MOVE_TIRF_XYPOSITIONS"
#define MIC_CMD_GET_LOG_MAXCOUNT                   u"GET_LOG_MAXCOUNT"
#define MIC_CMD_SET_LOG_MAXCOUNT                   u"SET_LOG_MAXCOUNT"
#define MIC_CMD_GET_MOVING_STATE_NOTIFICATION      u"GET_MOVING_STATE_NOTIFICATION"
#define MIC_CMD_SET_MOVING_STATE_NOTIFICATION      u"SET_MOVING_STATE_NOTIFICATION"
#define MIC_CMD_GET_DIALAMP_SWITCH_DELAYTIME       u"GET_DIALAMP_SWITCH_DELAYTIME"
#define MIC_CMD_SET_DIALAMP_SWITCH_DELAYTIME       u"SET_DIALAMP_SWITCH_DELAYTIME"
#define MIC_CMD_SET_BRISA_ASYNC_MODE               u"SET_BRISA_ASYNC_MODE"
#define MIC_CMD_GET_BRISA_ASYNC_MODE               u"GET_BRISA_ASYNC_MODE"
#define MIC_CMD_SET_BRISA_TRIGGER_ENABLE           u"SET_BRISA_TRIGGER_ENABLE"
#define MIC_CMD_GET_BRISA_TRIGGER_ENABLE           u"GET_BRISA_TRIGGER_ENABLE"
#define MIC_CMD_SET_BRISA_REMOCON_DISPLAY          u"SET_BRISA_REMOCON_DISPLAY"
#define MIC_CMD_GET_BRISA_REMOCON_DISPLAY          u"GET_BRISA_REMOCON_DISPLAY"
#define MIC_CMD_SET_BRISA_EVENTS_ENABLE            u"SET_BRISA_EVENTS_ENABLE"
#define MIC_CMD_GET_BRISA_EVENTS_ENABLE            u"GET_BRISA_EVENTS_ENABLE"
#define MIC_CMD_SETUP_SIMULATOR_CONFIG             u"SETUP_SIMULATOR_CONFIG"
#define MIC_CMD_GET_JOY_DISPLAY_MODE               u"GET_JOY_DISPLAY_MODE"
#define MIC_CMD_SET_JOY_DISPLAY_MODE               u"SET_JOY_DISPLAY_MODE"
#define MIC_CMD_GET_DATASET_VERIFY                 u"GET_DATASET_VERIFY"
#define MIC_CMD_SET_DATASET_VERIFY                 u"SET_DATASET_VERIFY"
#define MIC_CMD_SET_ASSAY_MODE                     u"SET_ASSAY_MODE"
#define MIC_CMD_SET_INCUBATOR_MOUNT                u"SET_INCUBATOR_MOUNT"
#define MIC_CMD_GET_INCUBATOR_MOUNT                u"GET_INCUBATOR_MOUNT"
/* Beside the table: a host that selects the epi LED channels itself (over the binary channel)
 * tells the server that its walk over them begins (param 1) or ends (param 0), as a data set's walk
 * does, so that should the host end in between the server selects the channel found again. Out: an
 * int32 (may be null), the channel the walk is to end on, 0 none. MIC_RESULT_NOT_FOUND: not taken
 * (a server of an older build). */
#define MIC_CMD_SET_EPI_LED_WALK                   u"SET_EPI_LED_WALK"

/* Sub-mask bits of MIC_DATA: TIRF axes in uiTirfSubMask, Brisa channels in uiBrisaSubMask. */
#define MIC_DATA_SUBMASK_TIRF1_XPOSITION KA7_USAGE_MASK(0)
#define MIC_DATA_SUBMASK_TIRF1_YPOSITION KA7_USAGE_MASK(1)
#define MIC_DATA_SUBMASK_TIRF2_XPOSITION KA7_USAGE_MASK(2)
#define MIC_DATA_SUBMASK_TIRF2_YPOSITION KA7_USAGE_MASK(3)
#define MIC_DATA_SUBMASK_TIRF3_XPOSITION KA7_USAGE_MASK(4)
#define MIC_DATA_SUBMASK_TIRF3_YPOSITION KA7_USAGE_MASK(5)
#define MIC_DATA_SUBMASK_BRISA1_SWITCH KA7_USAGE_MASK(6)
#define MIC_DATA_SUBMASK_BRISA2_SWITCH KA7_USAGE_MASK(7)
#define MIC_DATA_SUBMASK_BRISA3_SWITCH KA7_USAGE_MASK(8)
#define MIC_DATA_SUBMASK_BRISA4_SWITCH KA7_USAGE_MASK(9)
#define MIC_DATA_SUBMASK_BRISA1_POS KA7_USAGE_MASK(10)
#define MIC_DATA_SUBMASK_BRISA2_POS KA7_USAGE_MASK(11)
#define MIC_DATA_SUBMASK_BRISA3_POS KA7_USAGE_MASK(12)
#define MIC_DATA_SUBMASK_BRISA4_POS KA7_USAGE_MASK(13)

/* MIC_METADATA usage bit of the control-mode block. */
#define MIC_METADATA_MASK_EQUIPMENT_CONTROL KA7_USAGE_MASK(KA7_MIC_META_BIT_EQUIPMENT_CONTROL)

/* Positions and states of the body's units; which items count is said by uiDataUsageMask.
 * Z in 0.01 um, X and Y in 0.1 um. Reserved bytes are 0 from a host and never interpreted. */
typedef struct MIC_DATA {
  uint64_t uiDataUsageMask;
  uint8_t reserved8[16];
  int32_t iZPOSITION;
  int32_t iZSpeed;
  int32_t iZTolerance;
  int32_t iXPOSITION;
  int32_t iXSpeed;
  int32_t iXTolerance;
  int32_t iYPOSITION;
  int32_t iYSpeed;
  int32_t iYTolerance;
  int32_t iNOSEPIECE;
  int32_t iTURRET1POS;
  int32_t iTURRET1SHUTTER;
  int32_t iTURRET2POS;
  int32_t iTURRET2SHUTTER;
  int32_t iCONDENSER;
  int32_t iFILTERWHEEL_BARRIER1;
  int32_t iFILTERWHEEL_BARRIER2;
  int32_t iLIGHTPATH;
  int32_t iSHUTTER_EPI;
  int32_t iSHUTTER_DIA;
  int32_t iSHUTTER_AUX;
  int32_t iDIA_LAMP_Switch;
  int32_t iDIA_LAMP_Pos;
  int32_t iFERVOLUX_POS;
  int32_t iFERVOLUX_SHUTTER;
  int32_t iFERVOLUX_SWITCH;
  int32_t iEPI_LEDPos[4];
  int32_t iEPI_LEDUnit;
  int32_t iEPI_LEDSwitch[4];
  int32_t iZLK_SWITCH;
  int32_t iZLK_OFFSET;
  int32_t iZLK_DM;
  int32_t iZLK_STATUS;
  int32_t iEYEPIECE_TUBEBASECamPort;
  int32_t iEYEPIECE_TUBEBASETurret;
  int32_t iMOSA_MAINBranch1;
  int32_t iMOSA_MAINBranch2;
  int32_t iMOSA_SUBBranch;
  int32_t iCORRECTION_COLLAR;
  int32_t iNosepieceFlag;
  int32_t iCondenserFlag;
  int32_t iMagChanger;
  int32_t iZEscape;
  int32_t iPortFlag;
  int32_t iANALYZER_POS;
  int32_t iBertrandLens;
  int32_t iCamera;
  int32_t iUnitState55;
  int32_t iZMoveState;
  int32_t iXMoveState;
  int32_t iYMoveState;
  uint8_t reserved252[4];
  int32_t iZPosition2;
  int32_t iXPosition2;
  int32_t iYPosition2;
  int32_t iPWSS_Switch;
  int32_t iPWSS_Speed;
  int32_t iPWSA_Switch;
  int32_t iPWSA_Speed;
  uint8_t reserved284[4];
  uint64_t uiTirfSubMask;
  int32_t iTirf1XSpeed;
  int32_t iTirf1XPOSITION;
  int32_t iTirf1YSpeed;
  int32_t iTirf1YPOSITION;
  int32_t iTirf2XSpeed;
  int32_t iTirf2XPOSITION;
  int32_t iTirf2YSpeed;
  int32_t iTirf2YPOSITION;
  int32_t iTirf3XSpeed;
  int32_t iTirf3XPOSITION;
  int32_t iTirf3YSpeed;
  int32_t iTirf3YPOSITION;
  uint8_t reserved344[128];
  uint64_t uiBrisaSubMask;
  int32_t iBRISA1_SWITCH;
  int32_t iBRISA2_SWITCH;
  int32_t iBRISA3_SWITCH;
  int32_t iBRISA4_SWITCH;
  int32_t iBRISA1_POS;
  int32_t iBRISA2_POS;
  int32_t iBRISA3_POS;
  int32_t iBRISA4_POS;
  uint8_t reserved512[800];
} MIC_DATA;

KA7_MIC_STATIC_ASSERT(sizeof(MIC_DATA) == 1312, "MIC_DATA is 1312 bytes");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_DATA, iZPOSITION) == 24, "MIC_DATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_DATA, iEPI_LEDPos) == 128, "MIC_DATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_DATA, iEPI_LEDSwitch) == 148, "MIC_DATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_DATA, iZLK_SWITCH) == 164, "MIC_DATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_DATA, iZLK_STATUS) == 176, "MIC_DATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_DATA, iCORRECTION_COLLAR) == 200, "MIC_DATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_DATA, iANALYZER_POS) == 224, "MIC_DATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_DATA, iYMoveState) == 248, "MIC_DATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_DATA, iZPosition2) == 256, "MIC_DATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_DATA, iPWSA_Speed) == 280, "MIC_DATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_DATA, uiTirfSubMask) == 288, "MIC_DATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_DATA, iTirf3YPOSITION) == 340, "MIC_DATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_DATA, uiBrisaSubMask) == 472, "MIC_DATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_DATA, iBRISA4_POS) == 508, "MIC_DATA layout");

/* Optics metadata of the body. The blocks between the named fields belong to the
 * metadata commands; a host reads them by the block bits of uiMetaDataUsageMask. */
typedef struct MIC_METADATA {
  uint64_t uiMetaDataUsageMask;
  uint8_t blocks8[9568];
  uint64_t uiEquipmentControlMask;
  int32_t iNosepieceControl;          /* control bit 0 */
  int32_t iCondenserControl;          /* 1 */
  int32_t iTurret1Control;            /* 3 */
  int32_t iTurret1ShutterControl;     /* 4 */
  int32_t iTurret2Control;            /* 5 */
  int32_t iTurret2ShutterControl;     /* 6 */
  int32_t iAnalyzerSlotControl;       /* 45 */
  int32_t iMosaMainBranch1Control;    /* 12 */
  int32_t iMosaMainBranch2Control;    /* 13 */
  int32_t iMosaSubBranchControl;      /* 14 */
  int32_t iPolarizerControl;          /* 38 */
  int32_t iStageControl;              /* 39 */
  int32_t iEyepieceCameraPortControl; /* 42 */
  int32_t iUnit1Control;              /* 48 */
  int32_t iUnit2Control;              /* 49 */
  int32_t iUnit3Control;              /* 50 */
  uint64_t uiEquipmentUsageMask;
  uint8_t blocks9656[1656];
} MIC_METADATA;

KA7_MIC_STATIC_ASSERT(sizeof(MIC_METADATA) == 11312, "MIC_METADATA is 11312 bytes");
KA7_MIC_STATIC_ASSERT(sizeof(MIC_AF_ZPRINT_RECORD) == 48004, "MIC_AF_ZPRINT_RECORD is 48004 bytes");
KA7_MIC_STATIC_ASSERT(sizeof(MIC_CUSTOM_SPEED) == 28, "MIC_CUSTOM_SPEED is 28 bytes");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_METADATA, uiEquipmentControlMask) == 9576, "MIC_METADATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_METADATA, iNosepieceControl) == 9584, "MIC_METADATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_METADATA, iUnit3Control) == 9644, "MIC_METADATA layout");
KA7_MIC_STATIC_ASSERT(offsetof(MIC_METADATA, uiEquipmentUsageMask) == 9648, "MIC_METADATA layout");

/* Input record of MIC_DedicatedCommand. A host may pass a longer record; bytes from
 * 520 on are not read by the library's own commands. */
typedef struct DedicatedCommandParam {
  char16_t command[256]; /* name, zero-terminated, at most 255 units */
  uint64_t param;        /* the command's input: a pointer or, for a few commands, the value */
} DedicatedCommandParam;

KA7_MIC_STATIC_ASSERT(sizeof(DedicatedCommandParam) == 520, "DedicatedCommandParam is 520 bytes");
KA7_MIC_STATIC_ASSERT(offsetof(DedicatedCommandParam, param) == 512, "DedicatedCommandParam layout");

/* Counters of raised page-1 status bits: counter[g][i] for bit i of page-1 bytes 48+g / 55+g. */
typedef struct BinaryCounters {
  uint32_t counter[7][8];
} BinaryCounters;

KA7_MIC_STATIC_ASSERT(sizeof(BinaryCounters) == 224, "BinaryCounters is 224 bytes");

/* TIRF commands: the host records (SET/GET_TIRF_ALIGN_USER, REMOVE_TIRF_ALIGN_DATA,
 * GET_TIRF_XYPOSITION, MOVE_TIRF_XYROUND, GET_TIRF_TIMEFORMOVEMENT, MOVE_TIRF_XYPOSITIONS).
 * An alignment's key: name, number (kept as 16 bits), objective code, wavelength. */
#define MIC_TIRF_ALIGN_MAX_POINTS 3600
#define MIC_TIRF_MOVE_MAX_POINTS 360
typedef struct TirfAlignUserData {
  char16_t szName[64];          /* at most 63 characters */
  int32_t iNumber;
  char16_t szObjective[34];     /* at most 9 characters */
  double dWavelength;           /* nm */
  int32_t iCount;               /* 0..3600 */
  int32_t iX[3600];             /* TIRF axis steps */
  int32_t iY[3600];
  int32_t reserved29012;
  double dRefractiveIndex;      /* SET: 0 or less asks for the sample index */
  int32_t iCenterX;
  int32_t iCenterY;
  double dCriticalAngle;        /* degrees */
  char16_t szDate[32];
} TirfAlignUserData;
KA7_MIC_STATIC_ASSERT(sizeof(TirfAlignUserData) == 29104, "TirfAlignUserData is 29104 bytes");
KA7_MIC_STATIC_ASSERT(offsetof(TirfAlignUserData, dWavelength) == 200, "TirfAlignUserData layout");
KA7_MIC_STATIC_ASSERT(offsetof(TirfAlignUserData, iY) == 14612, "TirfAlignUserData layout");
KA7_MIC_STATIC_ASSERT(offsetof(TirfAlignUserData, dRefractiveIndex) == 29016, "TirfAlignUserData layout");
KA7_MIC_STATIC_ASSERT(offsetof(TirfAlignUserData, szDate) == 29040, "TirfAlignUserData layout");

typedef struct TirfXYPositionRequest {
  char16_t szName[64];
  int32_t iNumber;
  char16_t szObjective[34];
  double dWavelength;
  double dTheta;                /* incidence angle, degrees */
  double dPhi;                  /* azimuth, degrees */
  int32_t iX;                   /* out */
  int32_t iY;                   /* out */
} TirfXYPositionRequest;
KA7_MIC_STATIC_ASSERT(sizeof(TirfXYPositionRequest) == 232, "TirfXYPositionRequest is 232 bytes");

typedef struct TirfMoveTimeRequest {
  int32_t reserved0;
  int32_t iStartX, iStartY, iEndX, iEndY;
  int32_t reserved20;
  double dTime;                 /* out, ms */
} TirfMoveTimeRequest;
KA7_MIC_STATIC_ASSERT(sizeof(TirfMoveTimeRequest) == 32, "TirfMoveTimeRequest is 32 bytes");

typedef struct TirfMovePointList {
  int32_t iWait;                /* not 0: moves before returning; 0: on the library's move thread */
  int32_t reserved4;
  uint64_t uiTirfSubMask;       /* MIC_DATA_SUBMASK_TIRF* bits */
  int32_t iCount;               /* 0..360 */
  int32_t iX[360];
  int32_t iY[360];
  int32_t reserved2900;
} TirfMovePointList;
KA7_MIC_STATIC_ASSERT(sizeof(TirfMovePointList) == 2904, "TirfMovePointList is 2904 bytes");
KA7_MIC_STATIC_ASSERT(offsetof(TirfMovePointList, iY) == 1460, "TirfMovePointList layout");

/* value: the address of a MIC_METADATA copy, valid during the call: uiMetaDataUsageMask names what changed,
 * uiEquipmentControlMask the control modes and uiEquipmentUsageMask the equipment records that changed. */
typedef void (*MIC_MetaDataCallback)(uint64_t value);
/* record: a MIC_DATA whose first word is the data usage mask. */
typedef void (*MIC_GeneralCallback)(uint32_t eventCode, uint64_t* record);
typedef void (*MIC_DedicatedCallback)(uint32_t eventCode, int32_t* param);
/* One 64-byte status page, or 64 zero bytes when the body's availability changed. */
typedef void (*MIC_StatusCallback)(const uint8_t packet[64]);

/* In a process forked from one that had the body open as it forked (opened and not closed, lost since
 * or not), that connection is the parent's, not the child's: every function but the three conversions
 * returns at once, MIC_RESULT_DEVICE_ERROR (-10) from the open, close, device list, callback setters and
 * metadata set, MIC_RESULT_UNAVAILABLE (-9) from the others, and an open's message reads "The parent
 * process had it open when it forked this one.". A child that needs a body while its parent has one open
 * runs a program (exec) that loads the library anew. A child of a process without one open (it only
 * loaded the library, listed the bodies or converted values, or closed before it forked) makes a
 * connection of its own with its list and open, as any process does. Either way the child writes log
 * files of its own from its first call, and its end (exit, or returning from main) leaves the parent's
 * connection and log as they are. */
MIC_API int32_t MIC_Close(void);
MIC_API int32_t MIC_Convert_Dev2Phys(uint64_t dataMask, int32_t deviceValue, double* physical);
MIC_API int32_t MIC_Convert_GetParams(uint64_t dataMask, double* factor, uint32_t unitLength, char16_t* unit);
MIC_API int32_t MIC_Convert_Phys2Dev(uint64_t dataMask, double physical, int32_t* deviceValue);
/* Fills the items of data->uiDataUsageMask that the body has from its status (its uiDataUsageMask then
 * names them). MIC_RESULT_UNAVAILABLE (-9), with nothing filled, when the body is not available or its
 * status pages have not come yet (a re-connection of the body). Also -9 when MIC_DATA_MASK_EPILED_POS or
 * MIC_DATA_MASK_EPILED_SWITCH asks for an epi LED channel other than the selected one that the server has
 * not told (not learned yet, or a server started by an older build): the record is filled all the same,
 * and those channels' entries read -1, never a step or switch the body does not have. */
MIC_API int32_t MIC_DataGet(MIC_DATA* data);
/* Moves or sets the items of data->uiDataUsageMask. Items the body does not carry out are left out of the
 * set without an error: a unit moved by hand on this body (the Ka7-A's nosepiece, condenser, filter turrets
 * and their shutters, a stage without motors: control mode other than motorized; on every body the DIC
 * prism, DIC polarizer, analyzer slot and Bertrand lens, which the record only reports), a unit not
 * mounted, what the body model does not drive (the Ka7-A's Z, light path and Z escape), the analyzer
 * unless a motorized filter turret holds it, and the read-only items. A set of only such items returns 0
 * and moves nothing; result then holds the present positions of the items asked for that the body has (its
 * uiDataUsageMask names them). The library's log names each item left out and says why; the control modes
 * are in MIC_METADATA (MIC_METADATA_MASK_EQUIPMENT_CONTROL). */
MIC_API int32_t MIC_DataSet(MIC_DATA* data, MIC_DATA* result, bool callbackRequired);
MIC_API int32_t MIC_DataSetPrepare(MIC_DATA* data, uint64_t ioTrigger, uint64_t counter);
MIC_API int32_t MIC_DedicatedCallbackSet(MIC_DedicatedCallback callback);
MIC_API int32_t MIC_DedicatedCommand(DedicatedCommandParam* in, void* out);
MIC_API int32_t MIC_GeneralCallbackSet(MIC_GeneralCallback callback);
MIC_API int32_t MIC_GetDeviceList(int32_t* count, uint32_t** controllerTypes);
MIC_API int32_t MIC_MetaDataCallbackSet(MIC_MetaDataCallback callback);
MIC_API int32_t MIC_MetadataGet(MIC_METADATA* data);
MIC_API int32_t MIC_MetadataSet(MIC_METADATA* data);
MIC_API int32_t MIC_Open(int32_t index, uint64_t* accessoryMask, uint32_t messageLength, char16_t* message);
MIC_API int32_t MIC_SimulatorOpen(int32_t ignored, uint64_t* accessoryMask, uint32_t messageLength, char16_t* message);

#ifdef __cplusplus
}
#endif

#endif /* KA7_MIC_DRIVER_H */
