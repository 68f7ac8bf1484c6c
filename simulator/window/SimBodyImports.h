#pragma once
// The window library's way into the simulated body: every body function it
// calls goes through the table the body hands it (SimWindowImports.h).
namespace ka7::sim {
struct SimWindowImports;
}

namespace ka7::simwin {

// Takes the table of the body about to make a window; false (and nothing
// taken) when the table is missing or of another layout.
bool UseBodyImports(const sim::SimWindowImports* imports);

}  // namespace ka7::simwin
