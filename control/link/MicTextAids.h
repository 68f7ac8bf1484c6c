#pragma once
// Record rules the parsers need that the state model does not offer yet; each
// keeps the model's meaning and goes when the model has it.
#include <QString>
#include <cstdint>

#include "QmcMetaData.h"

namespace mictext {

// Data usage bits of the units an accessory mask implies (0 in start mode 2).
uint64_t AccessoryToDataUsageMask(uint64_t accessoryMask);
// Index of the "S_" catalogue objective with that part code, or -1.
int FindCatalogueObjective(const QmcMetaData& record, const QString& partCode);

}  // namespace mictext
