/*
 * Gives the guide screens their shared helpers for files, colours, captions and guide state.
 * AgReloadXml ties the file part together: it restores the user scenario file where needed, has
 * the scenario set read it and then tells the slots about the equipment. The colour functions and
 * the state questions read the globals afresh on each call, so a screen that keeps an answer must
 * ask again after the guide mode changes.
 */
#include "AgUtilities.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "ActiveLink.h"
#include "AppConfig.h"
#include "CAutoDomParser.h"
#include "DataFolders.h"
#include "GuidePictures.h"
#include "GuideState.h"
#include "LanguageTable.h"
#include "QmcData.h"
#include "QmcMetaData.h"
#include "ScenarioSet.h"

// A colon splits even a short caption, while a blank is tried only when the text exceeds the
// limit. If either half is still too long, the whole caption is cut by length instead. line2 is
// written only when a second part remains, so the caller should preset it.
int AgSplitCaption(QString& line1, QString& line2, int maxLength, uint8_t hyphenate) {
  const QString caption = line1;
  const int n = static_cast<int>(caption.size());
  const int m = maxLength;
  const int colon = static_cast<int>(caption.indexOf(QLatin1Char(':')));
  const int blank = static_cast<int>(caption.indexOf(QLatin1Char(' ')));
  QString first, second;
  bool byLength = false;
  if (colon >= 0) {
    first = caption.left(colon + 1);
    second = caption.mid(colon + 1);
  } else {
    if (n <= m) return 0;
    if (blank < 0) {
      byLength = true;
    } else {
      first = caption.left(blank);
      second = caption.mid(blank + 1);
    }
  }
  if (!byLength && (first.size() > m || second.size() > m)) byLength = true;
  if (byLength) {
    // A caption under one and a half limits is cut at two thirds, which avoids a tiny second line.
    // With a limit of 10, 14 characters split into 6 and 8, whereas 16 split into 10 and 6. The
    // hyphen comes on top of the cut, and a caption beyond twice the limit leaves a second line
    // that is still too long.
    const int k = std::clamp(n < (3 * m) / 2 ? (2 * m) / 3 : m, 0, n);
    first = caption.left(k);
    second = caption.mid(k);
    if (hyphenate == 1 && !first.isEmpty() && !second.isEmpty() && first.back() != QLatin1Char(' ') &&
        second.front() != QLatin1Char(' '))
      first += QLatin1Char('-');
  }
  first = first.trimmed();
  second = second.trimmed();
  if (first.isEmpty()) {
    if (!second.isEmpty()) line1 = second;
  } else {
    line1 = first;
    if (!second.isEmpty()) line2 = second;
  }
  return 1;
}

bool AgCopyXml() { return AgCopyXmlFrom(GetWizardModeXmlResource()); }

bool AgCopyXmlFrom(const QString& source) {
  // Written whole or not at all: a copy cut short must not take the place of
  // the user's guides.
  const QString target = GetWizardModeXmlPath();
  QFile in(source);
  if (in.open(QIODevice::ReadOnly)) {
    // One byte beyond the limit is requested, so an oversized file shows by its length without
    // being read whole.
    const QByteArray bytes = in.read(CAutoDomParser::kMaxFileBytes + 1);
    QSaveFile out(target);
    if (in.error() == QFileDevice::NoError && !CAutoDomParser::TooLarge(bytes.size()) &&
        out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit()) {
      // Permissions come after the commit, which is what puts the new file at the target path.
      SetFullPermissions(target);
      return true;
    }
  }
  qDebug() << "*** AgCopyXml : ERROR!!";
  return false;
}

void AgDateTimeText(QString& text) {
  // The argument is both input and output, so the digits are copied first: 20240315093005 becomes
  // 2024/03/15 09:30:05. A short input leaves empty pieces between the separators.
  const QString t = text;
  text = t.mid(0, 4) + QLatin1Char('/') + t.mid(4, 2) + QLatin1Char('/') + t.mid(6, 2) + QLatin1Char(' ') +
         t.mid(8, 2) + QLatin1Char(':') + t.mid(10, 2) + QLatin1Char(':') + t.mid(12, 2);
}

QColor AgPanelColour() {
  if (g_iCustomGuideMode != 0) return QColor(0, 56, 144, 255);
  return g_appConfig.testContentsLight ? QColor(240, 240, 240, 255) : QColor(48, 48, 48, 255);
}

QColor AgTextColour() {
  if (g_iCustomGuideMode != 0) return QColor(255, 255, 255, 255);
  return g_appConfig.testContentsLight ? QColor(48, 48, 48, 255) : QColor(255, 255, 255, 255);
}

AgPictureNotShownLook AgPictureNotShownColours() {
  const QColor page = AgPanelColour();
  // Towards the middle grey: lighter on a dark page, darker on a light one.
  const int towards = page.lightness() < 128 ? 1 : -1;
  // A page of grey 48 gives a back of 64 and a frame of 104; grey 240 gives 224 and 184.
  auto shade = [&](int by) {
    auto ch = [&](int v) { return std::clamp(v + towards * by, 0, 255); };
    return QColor(ch(page.red()), ch(page.green()), ch(page.blue()));
  };
  return {shade(16), shade(56), AgTextColour()};
}

QString AssistText(const char* key) { return AssistText(QString::fromLatin1(key)); }

QString AssistText(const QString& key) { return LanguageTable::instance().TextAssist(key); }

bool AgIsSettingFileName(const QString& name) {
  // Fourteen digits and the four characters of .xml make 18.
  if (name.size() != 18 || name.startsWith(QLatin1Char('.'))) return false;
  if (!name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) return false;
  for (int i = 0; i < 14; ++i)
    if (name[i] < QLatin1Char('0') || name[i] > QLatin1Char('9')) return false;
  return true;
}

void AgListSettingFiles(QStringList& paths) {
  paths.clear();
  const QString folder = GetDataFolder();
  const QDir dir(folder);
  if (folder.isEmpty() || !dir.exists()) return;
  // Digit names of equal length sort by time when sorted by name, which gives the oldest-first
  // order.
  const QStringList names = dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : names)
    if (AgIsSettingFileName(name)) paths << folder + QLatin1Char('/') + name;
}

void AgListImageFiles(const QString& folder, QStringList& names) {
  const QDir dir(folder);
  if (folder.isEmpty() || !dir.exists()) return;
  static const QStringList kSuffixes{QStringLiteral("bmp"), QStringLiteral("png"), QStringLiteral("jpg"),
                                     QStringLiteral("jpeg")};
  const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& entry : entries) {
    const QString name = entry.fileName();
    if (name.startsWith(QLatin1Char('.'))) continue;
    const int dot = static_cast<int>(name.lastIndexOf(QLatin1Char('.')));
    if (dot < 0) continue;
    // Only the part after the last dot counts, in upper or lower case, so a.b.PNG is listed.
    if (kSuffixes.contains(name.mid(dot + 1), Qt::CaseInsensitive)) names << name;
  }
}

bool AgAutoOperationAllowed() { return !(g_iCustomGuideMode == 1 || g_iBodyModel == 2); }

bool AgIsTopButtonView() { return g_sWizardView.blockCount >= 2 && g_sWizardView.blockButtons[1].shown == 0; }

bool AgCustomGuideActive() { return g_iCustomGuideMode > 0; }

// DialogObservation sets the mode to 3 after an edit, which makes both this and
// AgCustomGuideActive true.
bool AgCustomGuideUnsaved() { return g_iCustomGuideMode > 1; }

bool AgIsEnglish() { return LanguageTable::instance().AssistLanguageName() == QLatin1String("English"); }

bool AgIsPartialScenario(int slot) { return slot >= 6 && slot <= 9; }

namespace {
bool IsSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }
}  // namespace

// Both outputs are cleared before the path is read, so neither may be the same string as the path.
void AgSplitFolderFile(const QString& path, QString& folder, QString& file) {
  folder.clear();
  file.clear();
  for (int p = static_cast<int>(path.size()) - 1; p >= 0; --p) {
    if (!IsSeparator(path[p])) continue;
    folder = path.left(p + 1);
    file = path.mid(p + 1);
    break;
  }
  if (file.isEmpty()) file = path;
}

void AgSplitPath(const QString& path, QString& folder, QString& base, QString& extension) {
  folder.clear();
  base.clear();
  extension.clear();
  int end = static_cast<int>(path.size());  // the base name ends here
  for (int p = end - 1; p >= 0; --p) {
    const QChar c = path[p];
    if (c == QLatin1Char('.') && extension.isEmpty() && end == path.size()) {
      extension = path.mid(p);
      end = p;
      continue;
    }
    if (IsSeparator(c)) {
      folder = path.left(p + 1);
      base = path.mid(p + 1, end - p - 1);
      return;
    }
  }
  base = path.left(end);
}

bool AgReloadXml(uint8_t autoOperation) {
  const QString file = GetWizardModeXmlPath();
  bool copied = true;
  if (g_appConfig.assistUserCustom) {
    if (!QFileInfo::exists(file)) {
      qDebug() << "*** AgReloadXml : Copy XML because not exist file.";
      copied = AgCopyXml();
    }
  } else {
    // With user customising off, each reload copies the shipped file over the user file.
    copied = AgCopyXml();
  }
  // Only the value 1 is turned into 0 when automatic operation is not allowed; other values pass
  // through.
  const int automatic = autoOperation == 1 && !AgAutoOperationAllowed() ? 0 : autoOperation;
  g_pAutoMode = nullptr;
  ScenarioSet* set = GuideScenarios();
  if (!set) return copied;
  // A data folder that takes no copy (full, read-only): the shipped guides serve.
  set->ReloadModel(automatic, copied ? file : GetWizardModeXmlResource());
  // Must follow ReloadModel, because the new step engines do not know the equipment yet.
  set->ForEachSlot(ActiveAccessoryMask(), g_sMetaData, g_sData);
  return copied;
}

QString AgGuidePicturePath(const QString& name) {
  const GuidePicture picture = FindGuidePicture(name);
  return picture.state == GuidePictureState::Found ? picture.path : QString();
}
