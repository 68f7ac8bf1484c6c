#include "MicTextAids.h"

#include "AccessoryMask.h"
#include "LinkEnv.h"

namespace mictext {

uint64_t AccessoryToDataUsageMask(uint64_t acc) {
  if (LinkExecType() == kExecAssistCameraMode) return 0;
  struct Row {
    uint64_t accessory;
    int bits[2];
  };
  static const Row kRows[] = {
      {ACC_NOSEPIECE, {3, -1}},          {ACC_CONDENSER, {8, -1}},         {ACC_TURRET1, {4, -1}},
      {ACC_TURRET_SHUTTER1, {5, -1}},    {ACC_TURRET2, {6, -1}},           {ACC_TURRET_SHUTTER2, {7, -1}},
      {ACC_LIGHTPATH, {9, -1}},          {ACC_BARRIER1, {24, -1}},         {ACC_BARRIER2, {25, -1}},
      {ACC_DIA_LAMP, {26, 27}},          {ACC_SHUTTER_EPI, {10, -1}},      {ACC_SHUTTER_DIA, {11, -1}},
      {ACC_BRISA, {42, 43}},             {ACC_EYEPIECE_TUBEBASE, {29, -1}}, {ACC_MOSA_MAIN_BRANCH1, {31, -1}},
      {ACC_MOSA_MAIN_BRANCH2, {32, -1}}, {ACC_MOSA_SUB_BRANCH, {33, -1}},  {ACC_OPTZOOM, {21, -1}},
      {ACC_DIC_PRISM, {34, -1}},         {ACC_DIC_POLARIZER, {35, -1}},    {ACC_ANALYZER_SLOT, {36, -1}},
      {ACC_BERTRAND_LENS, {41, -1}},
  };
  uint64_t mask = 0;
  for (const Row& r : kRows)
    if (acc & r.accessory)
      for (int b : r.bits)
        if (b >= 0) mask |= uint64_t(1) << b;
  return mask;
}

int FindCatalogueObjective(const QmcMetaData& record, const QString& partCode) {
  const QList<QmcObjective>& list = record.sCatalogue.sObjectives;
  for (int i = 0; i < list.size(); ++i)
    if (list.at(i).sPartCode == partCode) return i;
  return -1;
}

}  // namespace mictext
