#pragma once
// A body as the guide engine sees it, kept in a file: the body model, the
// accessory mask and the four status pages of its link, how each unit is run,
// and the state model's records (in the form of the settings file's DATA group). ka7guide
// puts such a body in the program's place and asks the program's own
// questions of it; the file is written from the program connected to the body.
#include <QString>
#include <QStringList>

// Writes the body the program holds now. False when it could not be written.
bool WriteGuideBody(const QString& path);

// Puts the body of the file in the program's place: the state model's
// records and body model, and a link in use that answers with the file's
// accessory mask and status pages. False (the program's state untouched)
// when the file is not a body file; `why` says what is wrong.
bool UseGuideBody(const QString& path, QString* why = nullptr);

// The mounted units of the body in the program's place, one line each: the
// unit's name and how it is set (motorized, intelligent, by hand).
QStringList GuideBodyUnits();
