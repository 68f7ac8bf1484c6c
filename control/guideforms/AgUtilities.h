#pragma once
// Small functions the guide screens share: the user scenario file kept in
// place and reloaded, the screens' colours, guide setting files and picture
// files listed, captions and paths split, time stamps made readable, and a
// few questions about the guide state. They keep no state of their own.
#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "DialogEnv.h"  // MakeIndexedName: the screens' numbered widgets

// Splits the caption in `line1` into two lines of at most `maxLength`
// characters where it can: at its first colon (kept on line 1), else at its
// first blank, else by length (with a hyphen when `hyphenate` is 1). 0 when
// the caption was left as it is, 1 when it was split.
int AgSplitCaption(QString& line1, QString& line2, int maxLength, uint8_t hyphenate);

// The shipped scenario file, or `source`, copied over the user scenario file.
// False when the copy failed (the user file is then as the copy left it).
bool AgCopyXml();
bool AgCopyXmlFrom(const QString& source);

// "yyyyMMddhhmmss..." becomes "yyyy/MM/dd hh:mm:ss"; not validated.
void AgDateTimeText(QString& text);

QColor AgPanelColour();
QColor AgTextColour();
// A page picture that is not shown (not found, or refused): a panel a shade
// off the page's, a frame a shade further, and its name in the page's text
// colour, so that it reads as part of the page and not as an alarm.
struct AgPictureNotShownLook {
  QColor back, border, text;
};
AgPictureNotShownLook AgPictureNotShownColours();
// The text of a key in the guide's language.
QString AssistText(const char* key);
QString AssistText(const QString& key);

// Full paths of the guide setting files of the data folder, oldest first.
void AgListSettingFiles(QStringList& paths);
// Whether a folder entry's name is that of a guide setting file.
bool AgIsSettingFileName(const QString& name);
// Appends the picture file names of a folder (.bmp, .png, .jpg, .jpeg).
void AgListImageFiles(const QString& folder, QStringList& names);

// Data bits whose change rebuilds the visible guide screen: turrets,
// shutters, light path, branches, switches and epi LED channels, and the dia
// lamp's level (a page asks for light from the lamp); not stage or focus
// moves.
constexpr uint64_t AgDataRefreshMask() { return 0xEF00FB7FFFF0DFF8ull; }

bool AgAutoOperationAllowed();
bool AgIsTopButtonView();
bool AgCustomGuideActive();
bool AgCustomGuideUnsaved();
bool AgIsEnglish();
bool AgIsPartialScenario(int slot);

void AgSplitFolderFile(const QString& path, QString& folder, QString& file);
// The file a picture name of a scenario stands for: a plain name found in the
// program's picture folders, or a picture right inside the user's picture
// folder ("Images" in the data folder); empty for any other name, so that a
// scenario or guide setting file cannot show a file from elsewhere.
QString AgGuidePicturePath(const QString& name);
void AgSplitPath(const QString& path, QString& folder, QString& base, QString& extension);

// Reloads every scenario slot from the user scenario file (restored from the
// shipped one first when ASSIST/USER_CUSTOM is off or the file is missing)
// and gives the new step engines the current equipment. False when a copy
// failed; the set then holds whatever file was in place.
bool AgReloadXml(uint8_t autoOperation);
