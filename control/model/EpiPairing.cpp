/*
 * Decides from recorded part codes whether a module has its illuminator within the Mosa layers
 * chosen by a bit mask. A module in slot k is paired only with illuminator k of the same layer.
 * The checks return 0 for success, so their results must not be read as booleans.
 */
#include "EpiPairing.h"

#include "NamePredicates.h"
#include "PartCodes.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"

namespace {

struct Layer {
  int bit;
  int mainBranch;
  int firstModule;
  int firstIlluminator;
};
// Item numbers advance with the slot: k = 2 in the lower layer pairs module 54 with illuminator
// 58.
const Layer kLayers[] = {{kLayerUpper, 40, 42, 46}, {kLayerLower, 50, 52, 56}};

const QString& Code(const QmcDedicated& r, int item) { return r.sPartCodeTable[item].sPartCode; }
// Blank (only "-" and blanks) or "Unmount" is no unit.
bool Mounted(const QmcDedicated& r, int item) { return !IsBlankOrUnmount(Code(r, item)); }

bool ClassicFL(const QString& c) {
  return IsOneOf(c, {PartRole::EpiFLModule, PartRole::EpiFLLargeFieldModule});
}
bool NewerFL(const QString& c) {
  return IsOneOf(c, {PartRole::EpiFL2Module, PartRole::EpiFL3Module, PartRole::EpiFLLargeField2Module});
}
bool TirfType(const QString& c) {
  return IsOneOf(c, {PartRole::TirfModule, PartRole::TovrelTirfModule, PartRole::HalvekModule,
                     PartRole::MotorizedTirfModule});
}

// 0 when some selected layer has a module of the kind in slot k with an
// illuminator in slot k that passes `lit`.
template <class Kind, class Lit>
int AnySlot(const QmcDedicated& r, int layers, Kind kind, Lit lit) {
  // A mask with neither layer bit skips both layers and ends in 1.
  for (const Layer& layer : kLayers) {
    if (!(layers & layer.bit)) continue;
    for (int k = 0; k < 3; ++k)
      if (kind(Code(r, layer.firstModule + k)) && lit(layer.firstIlluminator + k)) return 0;
  }
  return 1;
}

}  // namespace

int CheckEpiFlIllumination(const QmcDedicated& r, int layers, bool attachmentCounts) {
  for (const Layer& layer : kLayers) {
    if (!(layers & layer.bit)) continue;
    // The attachment settles the answer at once: if item 40 holds it and illuminator 48 is
    // missing, the result is 2 even when the lower layer is selected too and has a lit module.
    if (attachmentCounts && Code(r, layer.mainBranch) == PartCodeOf(PartRole::SimpleEpiAttachment))
      return Mounted(r, layer.firstIlluminator + 2) ? 0 : 2;
    for (int k = 0; k < 3; ++k)
      if (ClassicFL(Code(r, layer.firstModule + k)) && Mounted(r, layer.firstIlluminator + k)) return 0;
  }
  return 1;
}

int CheckEpiFlModuleBrisa(const QmcDedicated& r, int layers) {
  return AnySlot(r, layers, NewerFL,
                 [&](int item) { return Code(r, item) == PartCodeOf(PartRole::BrisaLedSystem); });
}

int CheckTirfModuleIlluminator(const QmcDedicated& r, int layers) {
  return AnySlot(r, layers, TirfType, [&](int item) { return Mounted(r, item); });
}

int FindCatalogueObjective(const QmcMetaData& record, const QString& partCode) {
  // Without this test an empty code would match the first entry whose own code is empty.
  if (partCode.isEmpty()) return -1;
  const QList<QmcObjective>& list = record.sCatalogue.sObjectives;
  for (int i = 0; i < list.size(); ++i)
    if (list.at(i).sPartCode == partCode) return i;
  return -1;
}
