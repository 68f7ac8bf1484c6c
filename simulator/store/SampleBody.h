#pragma once
// The configured body a new user meets: a simulated body whose settings
// files do not exist yet gets its mounted units, objectives from 4x to 100x
// oil, filter cubes, condenser, barrier and prism positions, the equipment
// code of every slot, the functions of its programmable buttons and three
// observation modes, for the Ka7-E (controller type 11) or the Ka7-A (13).
// The one home of that body: written on the first run and by the set-up
// program's "Reset sim data"; never over settings files that exist.
#include <string>

namespace ka7::sim {

class CKa7SimData;

// True when the settings folder holds neither Ka7Simulator.ini nor
// Ka7Simulator.bin (a first run, or after "Reset sim data").
bool HasNoSettingsFiles(CKa7SimData& store);

// Writes the sample body of a controller type into the store's image and
// live state: mounted units, optics names and records, equipment codes and
// barrier wheel sides, button functions, observation-mode presets and the
// epi LED wavelengths. Everything else stays as it is.
void ApplySampleBody(CKa7SimData& store, int controllerType);

// The first run: the sample body goes into the store when no settings file
// exists. True when it was applied.
bool ApplySampleBodyOnFirstRun(CKa7SimData& store);

// An objective slot whose two records are exactly those the earlier build's
// sample body stored for one of its objectives (a lens feature "FL", no
// external phase ring) gets the records the sample holds now, the catalogue's,
// each such slot logged; any other record stays. Run at every load of the
// settings, so that a stored body of the earlier build serves its rings.
// The number of slots brought up.
int BringEarlierSampleObjectivesUp(CKa7SimData& store);

// The focus-holding sensor sweep sample ("sample_data.csv" beside the shared
// data): a heading, then sweeps of the sensor signal over the offset range
// recorded at Z positions on a 10 um grid. Written when absent; true when
// the file exists afterwards.
bool WriteSampleSweepFile();
// The same on a thread of its own, so that a first connection does not wait
// for the file: started when the file is absent (at most one such thread),
// waited for by whoever reads the file, joined as the body disconnects.
void StartSampleSweepFile();
// False when the write is still running after timeoutMs.
bool WaitSampleSweepFile(int timeoutMs);
void JoinSampleSweepFile();
// Its place, "%programdata%/Orvel/Shared/Data/sample_data.csv"; empty without
// a data folder.
std::string SampleFilePath();
std::string SampleSweepText();

// The Z positions the sweep sample holds: from kSweepFirstZ to kSweepLastZ in
// steps of kSweepZStep (0.01 um units), each with kSweepLines readings.
inline constexpr int kSweepFirstZ = 0, kSweepLastZ = 1000000, kSweepZStep = 1000, kSweepLines = 120;

}  // namespace ka7::sim
