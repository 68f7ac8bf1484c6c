#pragma once
// The question the guide screens ask before they leave a custom guide with
// edits not yet saved: Yes writes the user scenario file, No reloads it (the
// edits are dropped), Cancel stays. Every road out of the guide wizard asks
// it, the phone's group list included.

// True when the caller may leave: nothing was unsaved, the edits were written
// or dropped. False on Cancel, and when the file could not be written (the
// user is told, and the edits stay unsaved where they are).
bool AskSaveCustomData();
