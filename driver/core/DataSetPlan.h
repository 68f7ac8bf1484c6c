#pragma once
// One data set turned into command texts: speed/tolerance batches (17FF) and
// batched moves (21FF), kept in separate lists so that the runner can close
// shutters before a move, move the nosepiece alone, and open shutters and switch
// focus holding on only after the move.
#include "Ka7_Mic_Driver.h"

#include <string>
#include <vector>

namespace ka7::driver {

inline constexpr int kBatchMoveItems = 9;
inline constexpr int kZlkSwitchOnFlag = 1;
inline constexpr int kZlkSwitchOffFlag = 2;

struct DataSetCommandPlan {
  // Complete "17FF,..." texts.
  std::vector<std::string> settingsBatches;
  // Item texts of 21FF commands.
  std::vector<std::string> nosepieceItems;
  std::vector<std::string> moveItems;
  std::vector<std::string> beforeMoveItems;  // shutters closing
  std::vector<std::string> afterMoveItems;   // shutters opening
  // Complete "23FC,%d" texts, sent without waiting.
  std::vector<std::string> cameraCommands;
  std::string zlkSwitchOff, zlkSwitchOn;
  int zlkFlags = 0;

  // Inputs: the record and the body's wiring.
  MIC_DATA record{};
  int shutterKindB0 = 0, shutterKindB1 = 0;  // 0 none, 1 epi, 2 dia, 3 aux
  int diaLampType = 0;                        // 1 selects units B6/B7
};

// Fills the lists from the record; a plan that already holds anything is left as it is.
void BuildBatchMoveCommand(DataSetCommandPlan& plan);

// "21FF,a,b,..." commands of at most nine items each, in the order given.
std::vector<std::string> BatchMoveCommands(const std::vector<std::string>& items);

// The plan's waited-for commands in sending order, before the focus-holding switch-on:
// settings batches, the nosepiece alone, then switch-off, before-move, move and after-move items.
std::vector<std::string> PlanMainCommands(const DataSetCommandPlan& plan);
// The part of those after the nosepiece: switch-off, before-move, move and after-move items.
std::vector<std::string> PlanMoveCommands(const DataSetCommandPlan& plan);

}  // namespace ka7::driver
