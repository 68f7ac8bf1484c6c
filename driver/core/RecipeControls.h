#pragma once
// The recipe engine's settings that the data-set preparation commands change
// while its thread runs: the enable status, the delays after each kind of
// trigger, the I/O edge settings and the data-set-done hand-over.
#include "Event.h"

#include <atomic>
#include <cstdint>

namespace ka7::driver {

struct RecipeControls {
  RecipeControls() {
    enable.CreateLocal(platform::Event::Kind::ManualReset);
    dataSetDone.CreateLocal(platform::Event::Kind::AutoReset);
  }
  RecipeControls(const RecipeControls&) = delete;
  RecipeControls& operator=(const RecipeControls&) = delete;

  std::atomic<int32_t> status{0};  // 1 = enabled
  platform::Event enable;          // set while the status is 1
  // Milliseconds after a control-box line, an extension-box line and a software trigger.
  std::atomic<uint32_t> controlDelay[8] = {};
  std::atomic<uint32_t> extensionDelay[16] = {};
  std::atomic<uint32_t> softwareDelay{0};
  // Trigger edges of the two boxes as last read from the body.
  std::atomic<int32_t> edgeControl{0}, edgeExtension{0};
  // While 1 a finished data set is not handed over.
  std::atomic<int32_t> modeWord{0};
  platform::Event dataSetDone;
};

}  // namespace ka7::driver
