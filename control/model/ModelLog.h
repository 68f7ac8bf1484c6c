#pragma once
// The state model's log lines go to whatever sink the application installs
// (the shell's log writer); without one they are dropped.
#include <QString>
#include <functional>

using ModelLogSink = std::function<void(const QString& text, int level)>;

void SetModelLogSink(ModelLogSink sink);
void ModelLog(const QString& text, int level = 1);
