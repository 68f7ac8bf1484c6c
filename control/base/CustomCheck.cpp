/*
 * Turns a custom check into a flat value list and back: the mask, seven names, then 41 integers,
 * 49 values in all. Reading and writing walk the integers through one shared template, so their
 * stored order cannot differ; the names are listed separately in each and must be kept in the same
 * order.
 */
#include "CustomCheck.h"

#include <algorithm>

namespace {
// The stored order of the integer fields: the condenser is written before the
// turret positions although it follows them in the record.
template <class Check, class Op>
void ForEachCheckInt(Check& c, Op&& op) {
  for (auto* v : {&c.iTurret1Shutter, &c.iTurret2Shutter, &c.iLightPath, &c.iShutterEpi,
                  &c.iShutterDIA, &c.iDIALampPos, &c.iDIALampSwitch, &c.iFervoluxPos,
                  &c.iFervoluxShutter})
    op(v, 1);
  op(c.iEpiLedPos, 4);
  op(c.iEpiLedSwitch, 4);
  for (auto* v : {&c.iTubeBaseCamPort, &c.iMosaMainBranch1, &c.iMosaMainBranch2,
                  &c.iMosaSubBranch, &c.iDICPrism, &c.iDICPolarizer, &c.iZoom, &c.iAnalyzer,
                  &c.iBertrandLens, &c.iNosepiece, &c.iCondenser, &c.iTurret1Pos, &c.iTurret2Pos,
                  &c.iBarrier1, &c.iBarrier2, &c.iTubeBaseTurret})
    op(v, 1);
  op(c.iBrisaPos, 4);
  op(c.iBrisaSwitch, 4);
}
}  // namespace

int ReadCustomCheck(CustomCheck& c, const QVariantList& list, int start) {
  start = std::max(0, start);
  int pos = start;
  const int size = int(list.size());
  if (pos >= size) return 0;
  c.uiDataUsageMask = list.at(pos++).toULongLong();
  for (QString* s : {&c.sObjective, &c.sTurret1, &c.sTurret2, &c.sCondenser, &c.sBarrier1,
                     &c.sBarrier2, &c.sTubeBaseTurret}) {
    // Fields beyond the end of the list keep the values the caller's record already had.
    if (pos >= size) return pos - start;
    *s = list.at(pos++).toString();
  }
  // Needed because the walk cannot be broken off: with two values left at a group of four, later
  // single fields would otherwise take them.
  bool stopped = false;
  ForEachCheckInt(c, [&](int32_t* values, int count) {
    if (stopped || size - pos < count) {
      stopped = true;
      return;
    }
    for (int i = 0; i < count; ++i) values[i] = list.at(pos++).toInt();
  });
  return pos - start;
}

// Appends to the list passed in, so reading back needs that list's former size as the start.
QVariantList WriteCustomCheck(const CustomCheck& c, QVariantList list) {
  list << QVariant::fromValue<qulonglong>(c.uiDataUsageMask);
  for (const QString* s : {&c.sObjective, &c.sTurret1, &c.sTurret2, &c.sCondenser, &c.sBarrier1,
                           &c.sBarrier2, &c.sTubeBaseTurret})
    list << *s;
  ForEachCheckInt(c, [&](const int32_t* values, int count) {
    for (int i = 0; i < count; ++i) list << values[i];
  });
  return list;
}
