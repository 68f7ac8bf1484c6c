#pragma once
// The epi-illumination stack: which module a Mosa branch unit brings into the
// light path, whether a branch unit suits the stand, the display names of the
// modules and the illuminators of a layer group.
#include <QString>

#include "QmcDedicated.h"
#include "QmcMetaData.h"

int GetMosaBranch1State();
int GetMosaBranch2State();
bool IsMosaBranch1Usable();
bool IsMosaBranch2Usable();

// The equipment item of module m (1..3) of the layer that branch b sits in;
// -1 when there is none.
int MosaModuleItem(int branch, int module, const QmcMetaData& meta, const QmcDedicated& dedicated);
// Display name of that module from the given records.
void GetEpiModuleName(QString& out, int branch, int module, const QmcMetaData& meta, const QmcDedicated& dedicated);
// The same from the mirrors; with `translate` clear the raw part code ("-----"
// when there is no slot).
void GetMosaModuleName(QString& out, int branch, int module, bool translate);

struct IlluminatorEntry {
  QString name;
  bool mounted = false;
};
// 0 none, 1 upper layer only, 2 lower only, 3 both.
int GetIlluminatorList(int group, IlluminatorEntry entries[6], bool checkPartCodes, bool resolve);
int GetLowerTurretFilterState();
bool IsUnitGroupIndex(int index);
