/*
 * Turns a picture name into a file to open by one of two ways: a bare name is searched in the
 * program's image folders in order, while a name with a separator has to resolve to a file
 * directly in the user's picture folder.
 */
#include "GuidePictures.h"

#include <QDir>
#include <QFileInfo>

#include "DataFolders.h"
#include "ImageFolders.h"

GuidePicture FindGuidePicture(const QString& name) {
  GuidePicture out;
  if (name.isEmpty()) return out;
  QString n = name;
  n.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (!n.contains(QLatin1Char('/'))) {
    // Both names exist as directories in any folder, so the search below would report them as
    // found.
    if (n == QLatin1String(".") || n == QLatin1String("..")) {
      out.state = GuidePictureState::Refused;
      return out;
    }
    for (const QString& folder : ProgramImageFolders())
      if (QFileInfo::exists(folder + n)) {
        out.state = GuidePictureState::Found;
        out.path = folder + n;
        return out;
      }
    return out;
  }
  const QFileInfo file(n);
  out.state = GuidePictureState::Refused;
  if (!file.isAbsolute()) return out;
  const QString folder = QDir(GetDataFolder() + QStringLiteral("/Images")).canonicalPath();
  // An absent folder has an empty canonical path, which would equal that of any other absent
  // parent below.
  if (folder.isEmpty()) return out;
  // A file that is there is compared by its canonical path; one that is not,
  // by the folder its cleaned path names.
  const QString path = file.canonicalFilePath();
  if (path.isEmpty()) {
    const QString parent = QFileInfo(QDir::cleanPath(n)).absolutePath();
    if (QDir(parent).canonicalPath() == folder) out.state = GuidePictureState::Missing;
    return out;
  }
  const QFileInfo resolved(path);
  // Links are resolved by now, so a link leading elsewhere is refused, as is a file in a
  // subfolder.
  if (resolved.path() != folder) return out;
  if (!resolved.isFile()) {
    out.state = GuidePictureState::Missing;
    return out;
  }
  out.state = GuidePictureState::Found;
  out.path = path;
  return out;
}

QString GuidePictureLabel(const QString& name) {
  QString n = name;
  n.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return n.section(QLatin1Char('/'), -1);
}
