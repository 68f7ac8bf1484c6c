#pragma once
// The logs the program and the driver write, read whole: those of a data
// folder, and those of the test's private home ($XDG_DATA_HOME).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// The files of `pattern` in `folder`, joined in name order; a file that cannot
// be read adds nothing.
inline QString LogsOfAFolder(const QString& folder, const QString& pattern) {
  const QDir dir(folder);
  QString all;
  for (const QString& name : dir.entryList({pattern}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) all += QString::fromUtf8(file.readAll());
  }
  return all;
}

// The program's logs in its data folder `folder`.
inline QString ProgramLogsIn(const QString& folder) {
  return LogsOfAFolder(folder, QStringLiteral("ka7control_*.log"));
}

// A folder below the private home's data folder.
inline QString FolderOfTheHome(const QString& below) {
  return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + below;
}

// The program's logs in the private home.
inline QString ProgramLogsOfTheHome() { return ProgramLogsIn(FolderOfTheHome(QStringLiteral("/Orvel/Ka7 Control"))); }

// What the driver libraries of the hosts logged in the private home: their
// calls and the servers they started.
inline QString DriverLogsOfTheHome() {
  return LogsOfAFolder(FolderOfTheHome(QStringLiteral("/Orvel/Shared/Data/Ka7/Log")), QStringLiteral("DebugKa7Mic_*"));
}

// Removes the program's logs from the private home, so that the next run's
// log is read alone.
inline void RemoveProgramLogsOfTheHome() {
  QDir dir(FolderOfTheHome(QStringLiteral("/Orvel/Ka7 Control")));
  for (const QString& name : dir.entryList({QStringLiteral("ka7control_*.log")}, QDir::Files)) dir.remove(name);
}
