#pragma once
// Part codes of the units that the body's status pages identify (the equipment
// set-up from status and the control-mode queries by status), named by role.
// They complete the roles of PartCodes.h; comparisons are exact and
// case-sensitive.
#include <QString>

#include <cstdint>

enum class StatusRole {
  PrecenteredLamphouse,      // DIA_Lamp
  LedLamphouse,              // DIA_Lamp, LED lamp house for dia illumination
  MotorizedStage,            // Stage, without encoders
  MotorizedStageEncoders,    // Stage
  IntelligentDICNosepiece,   // Nosepiece
  MotorizedDICNosepiece,     // Nosepiece
  ZlkNosepiece,              // Nosepiece, focus holding with motorized nosepiece
  ZlkNosepieceMP,            // Nosepiece, the MP variant
  ZlkNosepieceAutoCollar,    // Nosepiece, for the automatic correction collar
  IntelligentFilterTurret,   // FL_Turret_Upper / FL_Turret_Lower
  MotorizedFilterTurret,
  MotorizedHQFilterTurret,
  MotorizedFilterTurret6,    // the six-position motorized turret
  MotorizedQuadFilterTurret, // the quad-band motorized turret
  Analyzer,                  // Analyzer
  MotorizedExPhTubeBase,     // Tube_Base, motorized, for external phase contrast
  PortTubeBase,              // Tube_Base, with camera port
  AssistTubeBase,            // Tube_Base, assist eyepiece base unit
  MainBranch,                // Branch1
  MotorizedMainBranch,       // Branch1
  MotorizedSubBranch,        // Branch2
  MotorizedBarrierWheel,     // BA_Left / BA_Right
  Count
};

const QString& StatusPartCode(StatusRole role);

// The motorized nosepiece that page 3's two nosepiece bytes name, or Count for
// a pair no nosepiece reports. The equipment set-up and the control-mode query
// read the same pair, so they must agree.
StatusRole MotorizedNosepieceRole(uint8_t kind, uint8_t variant);
