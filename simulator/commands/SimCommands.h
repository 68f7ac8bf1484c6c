#pragma once
// Handlers of the command families, as the command table binds them.
#include "SimCmdExec.h"

namespace ka7::sim {

// System commands and operator settings (0100-010C, 0200, 0204/0A04-0240/0A40).
int SimCmd_System(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
int SimCmd_OperatorSetting(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
// Temporary state file (FFFF).
int SimCmd_FFFF(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
// Codes the body knows but does not simulate: acknowledged on the E body.
int SimCmdAcceptIfTypeE(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
// Families whose simulation is not built: refused as not supported, never acknowledged.
int SimCmdNotSupported(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Shared by the families.
int32_t Param(const uint8_t packet[64], int index);  // value 1 at bytes 6-9, value 2 at 10-13 ...
int AcceptReply(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, const int32_t* values = nullptr,
                int count = 0);
int Refuse(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int number);

}  // namespace ka7::sim
