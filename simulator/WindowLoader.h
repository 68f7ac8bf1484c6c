#pragma once
// The simulator window lives in a library of its own beside this one, loaded
// the first time the window is to be shown on a display: a server without a
// display, or before anyone asks for the window, never loads the GUI toolkit.
#include <memory>
#include <string>

#include "SimMain.h"

namespace ka7::sim {

// The window library's file name, looked for in this library's own folder only.
inline constexpr char kWindowLibraryFile[] = "libKa7SimulatorWindow.so";
// Its one export: makes the window object for a main object, handed the body
// functions the window calls (nullptr on failure, or for a table of another build).
inline constexpr char kWindowMakeSymbol[] = "Ka7SimWindowMake";
struct SimWindowImports;
using WindowMakeFn = ISimGui* (*)(CKa7SimMain* main, const SimWindowImports* imports);

// Whether the window library has been loaded into this process.
bool WindowLibraryLoaded();

// The window object the core makes on Connect; it loads the library on its first Show.
std::unique_ptr<ISimGui> MakeWindowOnDemand(CKa7SimMain& main);

}  // namespace ka7::sim
