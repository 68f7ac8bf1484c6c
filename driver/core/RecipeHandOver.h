#pragma once
// The hand-over of a finished data set to the recipe engine.
#include "Event.h"

#include <atomic>
#include <cstdint>

namespace ka7::driver {

struct RecipeHandOver {
  RecipeHandOver() { dataSetDone.CreateLocal(platform::Event::Kind::AutoReset); }
  RecipeHandOver(const RecipeHandOver&) = delete;
  RecipeHandOver& operator=(const RecipeHandOver&) = delete;

  // While 1 a finished data set is not handed over.
  std::atomic<int32_t> modeWord{0};
  platform::Event dataSetDone;
};

}  // namespace ka7::driver
