#pragma once
#include <QString>

// The program's version: "3.02.117" in full, "3.02" without the build number.
QString GetVersionText(bool full);
