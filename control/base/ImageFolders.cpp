/*
 * Builds the list on the first call and returns that same list by reference on each later one.
 */
#include "ImageFolders.h"

const QStringList& ProgramImageFolders() {
  static const QStringList folders{
      QStringLiteral(":/Microscope/Images1dp/"), QStringLiteral(":/Microscope/Images/"),
      QStringLiteral(":/Design/"),              QStringLiteral(":/AssistGuide/Images/"),
      QStringLiteral(":/AssistGuide/Area/"),    QStringLiteral(":/Microscope/ObsImages/")};
  return folders;
}
