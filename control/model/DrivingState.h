#pragma once
// Whether the program drives a body. Requests are sent only then; otherwise
// (the program's own simulation, or the manual Ka7-U body) the request
// builders write their values straight into the mirrors, or drop them.

// The offline flag is set, or the body model is 2 (Ka7-U).
bool IsOfflineOrManualBody();
