#pragma once
#include <QString>

// The suite's version as the build gives it, the one every program's
// "--version" says: "3.0.2.117".
QString GetProductVersion();
// The program's version: "3.02.117" in full, "3.02" without the build number.
QString GetVersionText(bool full);
