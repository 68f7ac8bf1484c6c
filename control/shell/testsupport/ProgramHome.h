#pragma once
// A private home for the program in a test or a picture tool: its folders
// and shared-object prefix in a temporary folder, and a settings file; and
// the program's start-up in it.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ka7test {

// Points the XDG folders and the shared-object prefix into `home`
// (`tag` keeps one run's shared objects apart from another's in the same
// process) and writes `settings` as the program's settings file. False, with
// the reason in `why`, when the file cannot be written.
bool PrepareProgramHome(const QTemporaryDir& home, const char* tag, const QByteArray& settings, QString* why);

// Start-up as "Ka7Control" runs it, or "Ka7Control /Unlimited" (the README's
// command); false when it fails.
bool InitProgram(bool unlimited);
// Start-up with these switches ("/AssistCamera=Simulator", ...).
bool InitProgram(const QStringList& switches);

}  // namespace ka7test
