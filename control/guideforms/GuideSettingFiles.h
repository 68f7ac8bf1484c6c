#pragma once
// Guide setting files: dated copies of the user scenario file in the data
// folder, named by the local time of saving ("yyyyMMddhhmmss.xml"). The rules
// of naming, listing rows and choosing rows, without a window.
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

// The name a save at `now` gets. A name that `taken` reports as used (a
// second save within the same second) moves on to the next second no file
// holds, so both saves are kept and still sort in the order they were made.
// Empty when no name is free within a minute.
QString NewSettingFileName(const QDateTime& now, const std::function<bool(const QString& name)>& taken);

// The row of a listed file: "yyyy/MM/dd hh:mm:ss  :  comment".
QString SettingFileRowText(const QString& path, const QString& comment);

// The last checked row, -1 when none is checked.
int LastCheckedRow(const QList<bool>& checked);
// The checked rows, last first (files and observations go from the end so
// that the rows still to come keep their places).
QList<int> CheckedRowsLastFirst(const QList<bool>& checked);
