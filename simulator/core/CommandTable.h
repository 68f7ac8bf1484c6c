#pragma once
// The command table of the simulated body: 634 rows in a fixed order, searched
// from row 0 (the first row with a code wins).
#include <vector>

#include "SimCmdExec.h"

namespace ka7::sim {

inline constexpr size_t kCommandTableRows = 634;

const std::vector<SimCommandEntry>& CommandTable();
// The row of a code, or null when the table has none.
const SimCommandEntry* FindCommand(int code);

}  // namespace ka7::sim
