#pragma once
// Handlers of the command families beyond the system commands: the queries a
// control program asks at connection, the stored settings of every unit, the
// I/O lines and scans, the light sources and the unit moves.
#include <optional>
#include <string>

#include "SampleBody.h"
#include "SimCmdExec.h"

namespace ka7::sim {

// Firmware version queries (0800-0888).
int SimCmd_FirmwareVersion(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
// Change counter pages (0400, 0C00).
int SimCmd_ChangeCounters(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
// Network settings (50xx, 58xx).
int SimCmd_Network(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
// Mounted equipment (1000-1014, 1800-1814).
int SimCmd_Equipment(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Physical range queries (28xx).
int SimCmd_PhysicalRange(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Optical element names, objective records and epi LED wavelengths (1100-1138, 1900-1938).
int SimCmd_OpticalNames(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Nosepiece toggle mode, Z feedback mode and position skips (1500-1514, 1D00-1D14).
int SimCmd_UnitSwitches(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
// Unit speeds and custom speed tables (1700-1718, 1F00-1F18).
int SimCmd_UnitSpeeds(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Body switches, programmable buttons and displays (0300-0330, 0B00-0B30).
int SimCmd_BodySwitches(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Nosepiece toggles, soft-limit switches, stored positions, TIRF directions (1400-1420, 1C00-1C20).
int SimCmd_StageMemory(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Stage limits, Z escape and initial positions (1300-1330, 1B00-1B30; 1B14 is acknowledged elsewhere).
int SimCmd_StageLimits(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Nosepiece limit, upper X/Y limits, ZLK options, Dia LED levels, LED modes
// (1200, 1208-1214, 121C, 1238, 123C and their queries).
int SimCmd_LimitOptions(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Observation settings per objective (6000-6200, 6800-6A00).
int SimCmd_Observation(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Observation-mode presets and their recall (4001-42FF, 4901-4A28).
int SimCmd_ModePresets(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Objective focus and coaxial correction (1204, 1220-122A, 1A04, 1A20-1A34).
int SimCmd_Corrections(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Epi LED unit, Fervolux steps and camera switch (23F4, 23F8, 23FC).
int SimCmd_LightSources(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// TTL drive settings (3700-373F, 3F00-3F3F but 3F04, 3F0C, 3F14).
int SimCmd_Ttl(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Focus-offset search and simulated readings (D340, D342, D350, D9A0, D9CB, D9D0, DA03).
int SimCmd_FocusSearch(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
// The pseudo-random readings: the firmware's generator, one sequence per thread.
int SimRandom();

// Control-box and extension-box I/O lines (3300-3514, 3B00-3D14).
int SimCmd_IoLines(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Z-print scan (3600, 3604, 3608, 360C, 3610, 3E14).
int SimCmd_ZPrintScan(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
// Ends a running scan at its next step (the library's disconnect).
void StopZPrintScan();

// The PWS unit's switches (23D0, 23D1).
int SimCmd_Pws(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Batch speed settings (17FF) and the multi-unit move (21FF).
int SimCmd_BatchSpeed(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
int SimCmd_MultiMove(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Absolute unit moves (D1xx).
int SimCmd_AbsoluteMove(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Initialise (D0xx but D09C) and relative (D2xx) moves.
int SimCmd_InitialiseOrRelative(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// Emulated body keys (23D4) and the command text of a key-function number.
int SimCmd_KeyEmulation(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);
std::optional<std::string> LookupKeyCommand(int key);

// Vectorial Z and XY moves and the Z escape (23A0, 23AF).
int SimCmd_Vectorial(CKa7SimCmdExec& w, const uint8_t packet[64], int captured);

// An accepted answer whose bytes from 6 the caller has filled.
int SendFilledReply(CKa7SimCmdExec& w, const uint8_t reply[64], int captured);

}  // namespace ka7::sim
