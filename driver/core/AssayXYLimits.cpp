/*
 * Keeps stage targets inside a rectangle chosen by the objective code. ClampToAssayXYLimits finds
 * the rectangle and passes each axis named in the usage mask to Clamp, which corrects the record
 * in place and logs the old and new value.
 */
#include "AssayXYLimits.h"

#include "Ka7UsageBits.h"
#include "Logger.h"

#include <map>

namespace ka7::driver {
namespace {

// Built when the library is loaded. The smaller the working distance, the less
// of the stage the objective may sweep under a plate.
const std::map<std::u16string, AssayXYLimits>& Table() {
  // Initialised once, on the first call; C++ guarantees that for a local static even when several
  // threads arrive together.
  static const std::map<std::u16string, AssayXYLimits> table = {
      {u"OB04X01", {-570000, -375000, 570000, 375000}},
      {u"OB10X01", {-487500, -276000, 487500, 276000}},
      {u"OB20X01", {-476020, -264520, 476020, 264520}},
      {u"OB20X02", {-473350, -261850, 473350, 261850}},
      {u"OB40X01", {-472000, -260500, 472000, 260500}},
      {u"OB40X02", {-472000, -260500, 472000, 260500}},
      {u"OB60X01", {-472000, -260500, 472000, 260500}},
      {u"OB60X02", {-472000, -260500, 472000, 260500}},
      {u"OB100X01", {-472000, -260500, 472000, 260500}},
  };
  return table;
}

// Needs low <= high, so that at most one branch applies. For OB10X01 an X target of -500000
// becomes -487500; a target equal to a limit is left alone. changed is only ever set, so one flag
// can gather both axes.
void Clamp(const std::string& code, char axis, int32_t low, int32_t high, int32_t* target, bool* changed) {
  if (*target < low) {
    log::Logger().Printf(5, "*** ASSAY MODE ON *** %c Position over Assay Mode Lower Limit. [%s][%d -> %d]", axis,
                         code.c_str(), *target, low);
    *target = low;
    *changed = true;
  }
  if (*target > high) {
    log::Logger().Printf(5, "*** ASSAY MODE ON *** %c Position over Assay Mode Upper Limit. [%s][%d -> %d]", axis,
                         code.c_str(), *target, high);
    *target = high;
    *changed = true;
  }
}

}  // namespace

std::optional<AssayXYLimits> FindAssayXYLimits(const std::u16string& objectiveCode) {
  const auto& table = Table();
  const auto it = table.find(objectiveCode);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

bool ClampToAssayXYLimits(const std::u16string& objectiveCode, MIC_DATA* record) {
  if (!record) return false;
  const auto limits = FindAssayXYLimits(objectiveCode);
  // No rectangle means no restriction here: the record stays as it is and the result is the same
  // false as for a target already inside.
  if (!limits) return false;
  const std::string code = log::Narrow(objectiveCode.c_str());
  bool changed = false;
  // A field whose mask bit is clear is neither checked nor altered.
  if (record->uiDataUsageMask & MIC_DATA_MASK_XPOSITION)
    Clamp(code, 'X', limits->xLowest, limits->xHighest, &record->iXPOSITION, &changed);
  if (record->uiDataUsageMask & MIC_DATA_MASK_YPOSITION)
    Clamp(code, 'Y', limits->yLowest, limits->yHighest, &record->iYPOSITION, &changed);
  return changed;
}

}  // namespace ka7::driver
