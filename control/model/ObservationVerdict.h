#pragma once
// The check of an observation method against the body as it is, and the one
// data change that prepares the body for it. Both only read the state model's
// mirrors (data, metadata, dedicated record and the accessory mask of the
// link in use): the check mode shows the verdict and sends the change, and
// the guide holds its last page by the same verdict, so that the two never
// judge a method differently.
#include <QList>
#include <cstdint>

#include "QmcData.h"

// The epi module a value of the epi light-path setting names: the layer
// (true: upper) and the path r (-1 for the unset value).
struct EpiPath {
  bool upper = true;
  int r = -1;
};
EpiPath EpiPathOfSetting(int value);
// SETTING/CHECK_MODE_EPI_LIGHTPATH_<n> (-1 when unset).
int EpiLightPathSetting(int n);

// An observation method as the check takes it.
struct ObservationMethod {
  int method = -1;          // the one-hot method bit (1 BF, 2 Epi-FL, 4 Ph ... 256 DF)
  uint8_t dicVariant = 0;   // method 8: 0 DIC, 1 DIC HR
  int epiSetting = -1;      // the epi module (light-path setting value) of methods 2 and 64
  bool assistCameraOpen = false;
};

struct ObservationVerdict {
  // Units whose unsuitable positions the verdict lists, in list order.
  enum Unit { kNosepiece, kCondenser, kTurret1, kTurret2, kBarrier1, kBarrier2, kLightPath, kTubeBase, kUnitCount };
  // Data usage bits of the units whose state prevents the method, and of
  // those that should be changed, switched off or taken out of the path.
  uint64_t errorMask = 0;
  uint64_t accessoryMask = 0;
  // Per unit, the positions (from 1) that do not suit the method.
  QList<int> lists[kUnitCount];
  uint64_t Marks() const { return errorMask | accessoryMask; }
};

ObservationVerdict EvaluateObservation(const ObservationMethod& method);

// The change request that moves every unit the method needs (and the body
// can move) into place; usage mask 0 when there is nothing to change or the
// method has no preparation.
QmcData ObservationPreparation(const ObservationMethod& method);

// The unit (accessory bit) whose state a data usage bit of the verdict names;
// 0 for a bit the verdict never marks.
uint64_t UnitOfVerdictBit(int bit);
