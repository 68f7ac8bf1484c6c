#pragma once
// The metadata record with the custom catalogue sized as in `shape`: the
// readers of the settings files fill the lists they are given.
#include "QmcRecords.h"

inline QmcMetaData ShapedLike(const QmcMetaData& shape) {
  QmcMetaData r;
  r.sCustomCatalogue.SetObjectiveCount(int(shape.sCustomCatalogue.sObjectives.size()));
  for (int k = 0; k < QmcCatalogue::kNameListCount; ++k)
    r.sCustomCatalogue.SetNameCount(k, int(shape.sCustomCatalogue.sNames[k].size()));
  return r;
}
