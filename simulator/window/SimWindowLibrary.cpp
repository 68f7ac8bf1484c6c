// The one export of libKa7SimulatorWindow.so: the simulator library loads it
// when its window is first shown and makes the window object through it,
// handing the table of body functions the window calls.
#include "SimBodyImports.h"
#include "SimGui.h"

extern "C" __attribute__((visibility("default"))) ka7::sim::ISimGui* Ka7SimWindowMake(
    ka7::sim::CKa7SimMain* main, const ka7::sim::SimWindowImports* imports) {
  if (!main || !ka7::simwin::UseBodyImports(imports)) return nullptr;
  return ka7::simwin::MakeSimGui(*main).release();
}
