#pragma once
// Whether the mounted equipment allows an observation method. Each check
// tests in a fixed order and stops at the first failed test: 0 with `error`
// naming the test, or 1 with `error` untouched (callers preset it to -1).
// The error numbers are read by the guide scenarios and stay as they are.
#include <cstdint>

int CheckModeBF(int32_t& error, int guide);
// variant 0 tests both DIC texts of an objective, 1 only the first, 2 only the second.
int CheckModeDIC(int32_t& error, int variant, int guide);
int CheckModeDF(int32_t& error);
int CheckModeExPh(int32_t& error);
int CheckModeEpiFL(int32_t& error, int guide);
int CheckModeIMSI(int32_t& error, int guide);
int CheckModeVrex(int32_t& error, int guide);
int CheckModePh(int32_t& error, int guide);
int CheckModeTIRF(int32_t& error);

// The barrier wheel of that type (wheel 1 first), when in the accessory mask:
// 1 when it has an open position, 0 when not; -1 when no wheel has the type.
int CheckBarrierType1();
int CheckBarrierType2();
int CheckBarrierType3();

// 2 an objective of the method has its condenser position; 1 the condenser
// names are not valid; -2 candidates without one; -1 no candidate (or an empty
// nosepiece range); 0 the objective entries are not valid.
int HasDICObjectiveWithCondenser(int variant);
int HasPhaseObjectiveWithCondenser();
int HasVrexObjectiveWithCondenser();

// The objective at `position` carries `flag` and the condenser has the
// position its condition names (the second DIC text when `second` is set).
bool HasCondenserForObjective(int position, uint32_t flag, bool second);
