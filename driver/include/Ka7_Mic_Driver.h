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
#define MIC_RESULT_UNAVAILABLE (-9)      /* device missing, unavailable or held by another client */
#define MIC_RESULT_DEVICE_ERROR (-10)    /* device error, already connected or nothing open */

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
#define MIC_METADATA_MASK_EQUIPMENT_CONTROL KA7_USAGE_MASK(20)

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

/* value: the address of a MIC_METADATA copy, valid during the call: uiMetaDataUsageMask names what changed,
 * uiEquipmentControlMask the control modes and uiEquipmentUsageMask the equipment records that changed. */
typedef void (*MIC_MetaDataCallback)(uint64_t value);
/* record: a MIC_DATA whose first word is the data usage mask. */
typedef void (*MIC_GeneralCallback)(uint32_t eventCode, uint64_t* record);
typedef void (*MIC_DedicatedCallback)(uint32_t eventCode, int32_t* param);
/* One 64-byte status page, or 64 zero bytes when the body's availability changed. */
typedef void (*MIC_StatusCallback)(const uint8_t packet[64]);

MIC_API int32_t MIC_Close(void);
MIC_API int32_t MIC_Convert_Dev2Phys(uint64_t dataMask, int32_t deviceValue, double* physical);
MIC_API int32_t MIC_Convert_GetParams(uint64_t dataMask, double* factor, uint32_t unitLength, char16_t* unit);
MIC_API int32_t MIC_Convert_Phys2Dev(uint64_t dataMask, double physical, int32_t* deviceValue);
MIC_API int32_t MIC_DataGet(MIC_DATA* data);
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
