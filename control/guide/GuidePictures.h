#pragma once
// Where a page picture that a scenario names is read from. A bare file name is
// one of the program's own pictures; a path is taken only when it is absolute
// and names a file in the user's own picture folder (the data folder's
// "Images"), after "..", links and repeated separators are resolved. Nothing
// outside these folders is opened.
#include <QString>

enum class GuidePictureState {
  Found,    // `path` is the picture to show
  Missing,  // a name the picture folders may hold, but do not
  Refused,  // a name that points outside the picture folders
};

struct GuidePicture {
  GuidePictureState state = GuidePictureState::Missing;
  QString path;
};

GuidePicture FindGuidePicture(const QString& name);

// The last part of a picture name, for a page that cannot show the picture:
// the name the user chose, without the folders it was looked for in.
QString GuidePictureLabel(const QString& name);
