// Language files: load order, version refresh of the user's copies, lookup
// rules, reload, and the shipped set.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include "LanguageFile.h"
#include "LanguageTable.h"

namespace {

// `data` must bring its own line ends. With `closed` the file ends in the ZZZZZZZ key; without it
// the table adds " (NEOF)" to the caption, which the load order and reload tests rely on.
QByteArray LangFile(const QString& caption, const QString& version, const QByteArray& data,
                    bool closed = true) {
  QByteArray out = ";; test file\r\n[Information]\r\nVersion=" + version.toUtf8() + "\r\nCaption=" +
                   caption.toUtf8() + "\r\n\r\n[Data]\r\n" + data;
  if (closed) out += "ZZZZZZZ=end\r\n";
  return out;
}

// ASSERT_TRUE needs a void function and leaves only this helper, so after a failed open the test
// itself goes on. The file is closed when `f` goes out of scope, so the bytes are on disk before
// the table reads them.
void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// A file that is missing or cannot be opened reads as empty bytes, so a caller's comparison fails
// with a message instead of stopping the run.
QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Names(const LanguageTable& t) {
  QStringList out;
  for (const LanguageEntry& e : t.Entries()) out.append(e.name);
  return out;
}

// Gives each test its own empty data folder, shipped folder and table. The table is declared last,
// so it is destroyed before the two folders are removed from disk.
class LanguageFolders : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with a folder that
  // could not be made.
  void SetUp() override {
    ASSERT_TRUE(data_.isValid());
    ASSERT_TRUE(shipped_.isValid());
    table_.SetDataFolder(data_.path());
    table_.SetResourceFolder(shipped_.path());
  }
  QString DataPath(const QString& name) const { return data_.path() + QLatin1Char('/') + name; }
  QString ShippedPath(const QString& name) const { return shipped_.path() + QLatin1Char('/') + name; }

  QTemporaryDir data_;
  QTemporaryDir shipped_;
  LanguageTable table_;
};

}  // namespace

// The expected orders put English, Japanese and Chinese at places 0, 1 and 2, each looked for only
// from its own place on. In the second row there is no English, Japanese is already at place 1,
// and Chinese at place 0 lies before its place 2, so both stay. The third row shows that case does
// not matter for the match.
TEST(LanguageOrder, FirstThreeMovedOnlyFromTheirPlaceOnwards) {
  struct Row {
    QStringList files;
    QStringList order;
  };
  const Row rows[] = {
      {{"German.lang", "Chinese.lang", "Japanese.lang", "English.lang"},
       {"English.lang", "Japanese.lang", "Chinese.lang", "German.lang"}},
      {{"Japanese.lang", "Chinese.lang"}, {"Chinese.lang", "Japanese.lang"}},
      {{"zulu.lang", "english.lang", "Bengali.lang"}, {"english.lang", "Bengali.lang", "zulu.lang"}},
      {{"French.lang", "Chinese.lang", "English.lang"}, {"English.lang", "Chinese.lang", "French.lang"}},
      {{}, {}},
  };
  for (const Row& row : rows) EXPECT_EQ(OrderLanguageFiles(row.files), row.order) << row.files.join(',').toStdString();
}

// "1.10" beats "1.9" because 10 is greater than 9, and a missing part counts as zero, so "1.2"
// equals "1.2.0". The last row has equal numbers, and there the letters behind them decide.
TEST(LanguageVersion, ComparedNumericallyPartByPart) {
  struct Row {
    const char* a;
    const char* b;
    int sign;
  };
  const Row rows[] = {
      {"1.10", "1.9", 1}, {"1.9", "1.10", -1}, {"2.0", "2.0", 0},   {"1.2", "1.2.0", 0},
      {"1.2.1", "1.2", 1}, {"", "1.0", -1},    {"10.0", "9.99", 1}, {"1.0b", "1.0a", 1},
  };
  for (const Row& row : rows) {
    const int c = CompareVersions(QString::fromLatin1(row.a), QString::fromLatin1(row.b));
    // Only the sign of the result counts: the difference of the two comparisons turns any positive
    // number into 1 and any negative one into -1.
    EXPECT_EQ((c > 0) - (c < 0), row.sign) << row.a << " vs " << row.b;
  }
}

TEST(LanguageVersion, ShorterRewriteLeavesNoTrailingBytes) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/English.lang");
  // The old version text is much longer than the new one. Comparing the whole file afterwards
  // shows both that the line changed and that nothing of the old, longer content is left at the
  // end.
  Write(path, "[Information]\r\nVersion=1.22.333.4444-with-a-long-tail\r\nCaption=English\r\n[Data]\r\nA=1\r\n");
  ASSERT_TRUE(RewriteVersionLine(path, QStringLiteral("1.9")));
  EXPECT_EQ(Read(path), QByteArray("[Information]\r\nVersion=1.9\r\nCaption=English\r\n[Data]\r\nA=1\r\n"));

  // Only the first version line changes; a file without one stays as it is.
  Write(path, "Version=a\r\nVersion=b\r\n");
  ASSERT_TRUE(RewriteVersionLine(path, QStringLiteral("2")));
  EXPECT_EQ(Read(path), QByteArray("Version=2\r\nVersion=b\r\n"));
  // Having no version line is no failure: the call returns true and the bytes stay the same. Only
  // the file that does not exist gives false.
  Write(path, "[Information]\r\nCaption=x\r\n");
  ASSERT_TRUE(RewriteVersionLine(path, QStringLiteral("2")));
  EXPECT_EQ(Read(path), QByteArray("[Information]\r\nCaption=x\r\n"));
  EXPECT_FALSE(RewriteVersionLine(dir.path() + QStringLiteral("/missing.lang"), QStringLiteral("2")));
}

TEST_F(LanguageFolders, UserCopyIsKeptOnlyWhenItsVersionIsReallyNewer) {
  struct Row {
    const char* userVersion;
    bool kept;
  };
  // The application is "1.9"; a plain text comparison would call "1.10" older.
  const Row rows[] = {{"1.10", true}, {"1.9", false}, {"1.8", false}, {"", false}, {"2", true}};
  // The shipped file has an empty version. The copy is expected to carry the application's "1.9"
  // instead, which is what lets a later load compare it.
  Write(ShippedPath("English.lang"), LangFile("English", "", "K=shipped\r\n"));
  for (const Row& row : rows) {
    const QByteArray user = LangFile("English", QString::fromLatin1(row.userVersion), "K=user\r\n");
    // Written anew for each row, because the load of an earlier row may have replaced the user's
    // copy.
    Write(DataPath("English.lang"), user);
    table_.LoadLanguage(QStringLiteral("1.9"));
    table_.SetLanguage(QStringLiteral("English"));
    // An equal version is not enough to keep the copy: "1.9" against "1.9" is replaced just like
    // "1.8" and the empty version, while "1.10" and "2" stay byte for byte.
    if (row.kept) {
      EXPECT_EQ(Read(DataPath("English.lang")), user) << row.userVersion;
      EXPECT_EQ(table_.Text(QStringLiteral("K")), "user");
    } else {
      EXPECT_EQ(Read(DataPath("English.lang")), LangFile("English", "1.9", "K=shipped\r\n")) << row.userVersion;
      EXPECT_EQ(table_.Text(QStringLiteral("K")), "shipped");
      EXPECT_TRUE(table_.LoadLog().join('\n').contains("English.lang copied and overwrite version. 1.9"));
    }
  }
}

// Files that exist only in the data folder are loaded too, but must pass the same checks: with the
// application at "2.0", German at 3.0 gets in, Dutch at 1.0 does not, and Blank fails for its
// missing caption although it is newer.
TEST_F(LanguageFolders, LoadOrderNeofAndFilesLeftOut) {
  for (const char* name : {"English", "Japanese", "Chinese"})
    Write(ShippedPath(QString::fromLatin1(name) + ".lang"), LangFile(QString::fromLatin1(name), "", "K=v\r\n"));
  Write(DataPath("German.lang"), LangFile("Deutsch", "3.0", "K=v\r\nCUT=ab", false));  // cut short
  Write(DataPath("Dutch.lang"), LangFile("Nederlands", "1.0", "K=v\r\n"));             // not newer
  Write(DataPath("Blank.lang"), LangFile("", "3.0", "K=v\r\n"));                       // no caption
  Write(DataPath("notes.txt"), "x");
  table_.LoadLanguage(QStringLiteral("2.0"));

  // The entry name comes from the file name and not from the caption: German.lang is "German" here
  // while its caption reads "Deutsch".
  EXPECT_EQ(Names(table_), QStringList({"English", "Japanese", "Chinese", "German"}));
  EXPECT_EQ(table_.Entries().back().caption, "Deutsch (NEOF)");
  EXPECT_EQ(table_.Entries().front().caption, "English");
  EXPECT_TRUE(QFile::exists(DataPath("Dutch.lang")));  // left on disk, not loaded
  QStringList names, captions;
  // The two lists run in parallel, so a caption at one index belongs to the name at the same
  // index.
  table_.GetEntryList(names, captions);
  EXPECT_EQ(captions, QStringList({"English", "Japanese", "Chinese", "Deutsch (NEOF)"}));
}

TEST_F(LanguageFolders, TextRules) {
  // These are C++ literals, so the file itself holds a backslash and an n in LINES and backslashes
  // before the quotes in QUOTE. The lookup turns them into a line break and plain quotes. QUOTED
  // shows that the outer quotes are dropped while the blanks inside them stay.
  Write(ShippedPath("English.lang"),
        LangFile("English", "",
                 "COMMA=1,000 cells, a,b\r\n"
                 "LINES=one\\ntwo\r\n"
                 "QUOTE=say \\\"hi\\\"\r\n"
                 "QUOTED=\"  padded  \"\r\n"
                 "ARG=%1 of %2, %1\r\n"
                 "RICH=<b>bold</b>\r\n"));
  Write(ShippedPath("Japanese.lang"), LangFile("Japanese", "", "ARG=%1 / %2\r\n"));
  table_.LoadLanguage(QStringLiteral("1"));

  EXPECT_EQ(table_.Text("COMMA"), "COMMA");  // no language selected: the key
  // With nothing selected the name falls back to English, although the text lookup above falls
  // back to the key. Both checks must come before SetLanguage.
  EXPECT_EQ(table_.LanguageName(), "English");
  table_.SetLanguage(QStringLiteral("English"));
  EXPECT_EQ(table_.Text("COMMA"), "1,000 cells, a,b");  // commas as written
  EXPECT_EQ(table_.Text("LINES"), "one\r\ntwo");
  EXPECT_EQ(table_.Text("QUOTE"), "say \"hi\"");
  EXPECT_EQ(table_.Text("QUOTED"), "  padded  ");
  EXPECT_EQ(table_.Text("RICH"), "<b>bold</b>");  // data, returned as it stands
  EXPECT_EQ(table_.Text("MISSING_KEY"), "MISSING_KEY");
  // Both places of %1 are filled by the one argument, and %2 is left for a later step.
  EXPECT_EQ(table_.TextArg("ARG", "10x"), "10x of %2, 10x");
  // The last argument is an entry index: 1 is Japanese here, read although English is the selected
  // language.
  EXPECT_EQ(table_.TextArg("ARG", "5", 1), "5 / %2");

  EXPECT_EQ(table_.TextAssist("ARG"), "%1 of %2, %1");  // no guide language: interface language
  table_.SetLanguageAssist(QStringLiteral("Japanese"));
  EXPECT_EQ(table_.TextAssist("ARG"), "%1 / %2");
  EXPECT_EQ(table_.AssistLanguageName(), "Japanese");
  // A name that does not match also drops the guide language chosen before, so the index goes back
  // to -1 instead of staying at Japanese.
  table_.SetLanguageAssist(QStringLiteral("japanese"));  // names match exactly
  EXPECT_EQ(table_.AssistIndex(), -1);

  table_.ToggleKeyDisplay();
  EXPECT_EQ(table_.Text("REM_MSG_0006"), "REM_MSG_0006");
  // The second toggle switches the key display off again; otherwise the marking check below would
  // get a key instead of the text.
  table_.ToggleKeyDisplay();
  table_.SetMarking(true);
  EXPECT_EQ(table_.Text("LINES"), "one\r\ntwo@");
  // Texts put together outside the table get the same "@" through AddMark, which changes the
  // string in place.
  QString built = QStringLiteral("x");
  table_.AddMark(built);
  EXPECT_EQ(built, "x@");
}

TEST_F(LanguageFolders, ReloadPicksUpEditsAndKeepsEntriesWithoutCaption) {
  Write(ShippedPath("English.lang"), LangFile("English", "", "K=old\r\n"));
  Write(ShippedPath("Japanese.lang"), LangFile("Japanese", "", "K=old\r\n"));
  table_.LoadLanguage(QStringLiteral("1"));
  table_.SetLanguage(QStringLiteral("English"));
  // The edits go into the data folder's copies, which the load above made from the shipped files.
  // This one is not closed, so the new caption must also gain the NEOF suffix.
  Write(DataPath("English.lang"), LangFile("English UK", "1", "K=new\r\n", false));
  Write(DataPath("Japanese.lang"), LangFile("", "1", "K=new\r\n"));
  table_.ReloadCaptions();
  // The selection survives the reload: Text without an index still reads English, now with the new
  // content.
  EXPECT_EQ(table_.Text("K"), "new");
  EXPECT_EQ(table_.Entries()[0].caption, "English UK (NEOF)");
  // A file without a caption is not taken over in part: the Japanese entry keeps its old caption
  // and its old texts, although the edited file holds a new K.
  EXPECT_EQ(table_.Text("K", 1), "old");
  EXPECT_EQ(table_.Entries()[1].caption, "Japanese");

  // Clearing also drops the selection, so the lookup is back to returning the key.
  table_.Clear();
  EXPECT_TRUE(table_.Entries().empty());
  EXPECT_EQ(table_.LanguageIndex(), -1);
  EXPECT_EQ(table_.Text("K"), "K");
}

// A data folder that takes no copy (full, read-only, a file where it should
// be) leaves no language without its texts: the shipped file is read where it
// is shipped, for a reload too, and the load says why. (Every text showed as
// its key: the languages whose copy failed were dropped.)
TEST_F(LanguageFolders, AShippedFileTheFolderTakesNoCopyOfIsReadWhereItIsShipped) {
  struct Case {
    const char* name;
    std::function<QString()> folder;  // the data folder, set up to refuse
    QStringList refused;              // the languages whose copy it refuses
  };
  // The setups are functions, so each one touches the disk only when its case runs and not while
  // the list is built.
  const Case cases[] = {
      {"a file where the folder should be",
       [&] {
         // "blocked" is a plain file, so no folder can exist below it and neither language can be
         // copied.
         Write(DataPath("blocked"), "x");
         return DataPath("blocked/data");
       },
       {"English", "Japanese"}},
      {"one name taken by a folder, an old copy of the other replaced",
       [&] {
         // A folder with the name English.lang keeps a file from being written there, while
         // Japanese.lang beside it can still be replaced. Its old copy is version 1.0 against the
         // application's 1.9 and has another text for K, so a replaced copy can be told from a
         // kept one.
         QDir().mkpath(DataPath("one/English.lang"));
         Write(DataPath("one/Japanese.lang"), LangFile("日本語", "1.0", "K=古い\r\n"));
         return DataPath("one");
       },
       {"English"}},
  };
  Write(ShippedPath("English.lang"), LangFile("English", "", "K=shipped\r\nL=two\r\n"));
  Write(ShippedPath("Japanese.lang"), LangFile("日本語", "", "K=出荷\r\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table_.SetDataFolder(c.folder());
    table_.LoadLanguage(QStringLiteral("1.9"));
    ASSERT_EQ(Names(table_), QStringList({"English", "Japanese"}));
    table_.SetLanguage(QStringLiteral("English"));
    EXPECT_EQ(table_.Text(QStringLiteral("K")), "shipped");
    EXPECT_EQ(table_.Text(QStringLiteral("K"), 1), "出荷");
    EXPECT_EQ(table_.Entries()[1].caption, "日本語");
    EXPECT_FALSE(table_.CopyRefusal().isEmpty());
    const QString log = table_.LoadLog().join('\n');
    for (const QString& name : c.refused)
      EXPECT_TRUE(log.contains(name + ".lang cannot be written to " + table_.DataFolder() + " (" +
                               table_.CopyRefusal()))
          << log.toStdString();
    // One line is expected for each refused language and none for the others: two in the first
    // case, one in the second.
    EXPECT_EQ(log.count("the shipped file is read instead"), c.refused.size()) << log.toStdString();
    // The reload has no English copy to read in either case, so this shows that the entry still
    // finds the shipped file.
    table_.ReloadCaptions();
    EXPECT_EQ(table_.Text(QStringLiteral("L")), "two");
    EXPECT_EQ(table_.Text(QStringLiteral("K"), 1), "出荷");
  }
  // A folder that takes the copies again says nothing of a refusal.
  table_.SetDataFolder(data_.path());
  // The table still holds the reason from the last case, so this load must reset it.
  table_.LoadLanguage(QStringLiteral("1.9"));
  EXPECT_TRUE(table_.CopyRefusal().isEmpty());
  EXPECT_TRUE(QFile::exists(DataPath("English.lang")));
}

TEST(LanguageShipped, EveryLanguageHoldsEveryKeyInOrder) {
  QTemporaryDir data;
  LanguageTable table;
  table.SetDataFolder(data.path());
  // No resource folder is set here, so the load takes the program's own shipped files and copies
  // them into `data`, where keysOf reads them back.
  table.LoadLanguage(QStringLiteral("1.0"));
  ASSERT_EQ(Names(table), QStringList({"English", "Japanese", "Chinese"}));
  EXPECT_EQ(table.Entries()[1].caption, QString::fromUtf8("日本語"));
  EXPECT_EQ(table.Entries()[2].caption, QString::fromUtf8("中文简体"));

  QHash<QString, QHash<QString, QString>> raw;  // file -> key -> value as written
  // Returns the keys in file order with repeats kept, so comparing two lists finds missing, extra,
  // doubled and misplaced keys. It also fills `raw`, which the argument check below needs, so it
  // must have run for all three languages before that.
  auto keysOf = [&](const QString& name) {
    QStringList keys;
    const QByteArray bytes = Read(data.path() + QLatin1Char('/') + name + QStringLiteral(".lang"));
    EXPECT_FALSE(bytes.contains("\r\n\r\n\r\n"));
    // Equal counts mean that each line feed has a carriage return before it. The check above
    // allows one blank line but not two in a row.
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << name.toStdString();
    bool inData = false;
    for (const QByteArray& line : bytes.split('\n')) {
      if (line.startsWith("[Data]")) inData = true;
      else if (inData && line.contains('=')) {
        // Cut at the first equals sign, so a value may hold further ones. Splitting at line feeds
        // leaves a carriage return at the end, which is removed from the value.
        const QString key = QString::fromUtf8(line.left(line.indexOf('=')));
        keys.append(key);
        raw[name][key] = QString::fromUtf8(line.mid(line.indexOf('=') + 1)).remove(QLatin1Char('\r'));
      }
    }
    return keys;
  };
  const QStringList english = keysOf(QStringLiteral("English"));
  // Without this, three empty key lists would compare as equal and the loops below would check
  // nothing.
  EXPECT_GT(english.size(), 100);
  EXPECT_EQ(keysOf(QStringLiteral("Japanese")), english);
  EXPECT_EQ(keysOf(QStringLiteral("Chinese")), english);
  // A translation keeps every argument the program fills in and every line
  // break the screen layout was made for.
  static const QRegularExpression kArg(QStringLiteral("%[1-9]"));
  // Gives the different arguments of a text in sorted order, because a translation may change
  // their order or repeat one: "%2 of %1, %1" gives "%1 %2".
  auto argsOf = [](const QString& v) {
    QStringList args;
    for (auto it = kArg.globalMatch(v); it.hasNext();) args.append(it.next().captured());
    args.sort();
    args.removeDuplicates();
    return args.join(QLatin1Char(' ')).toStdString();
  };
  for (const QString& name : {QStringLiteral("Japanese"), QStringLiteral("Chinese")}) {
    for (const QString& key : english) {
      if (!raw[name].contains(key)) continue;  // reported by the key list above
      const QString en = raw[QStringLiteral("English")][key];
      const QString tr = raw[name][key];
      EXPECT_EQ(argsOf(tr), argsOf(en)) << key.toStdString() << " in " << name.toStdString();
      // The raw values are as written in the file, so a line break is still a backslash and an n,
      // which is the two-character text counted here.
      EXPECT_EQ(tr.count(QStringLiteral("\\n")), en.count(QStringLiteral("\\n")))
          << key.toStdString() << " in " << name.toStdString();
    }
  }
  EXPECT_EQ(english.last(), "ZZZZZZZ");
  for (int lang = 0; lang < 3; ++lang) {
    for (const QString& key : english) {
      const QString text = table.Text(key, lang);
      // A missing key comes back as the key itself, so this finds both empty and missing texts.
      EXPECT_FALSE(text.isEmpty() || text == key) << key.toStdString() << " in " << lang;
      // Stricter than the raw check above for %1, since repeats count here: a translation may not
      // use it twice where the English text has it once.
      EXPECT_EQ(text.count(QStringLiteral("%1")), table.Text(key, 0).count(QStringLiteral("%1")))
          << key.toStdString() << " in " << lang;
    }
    EXPECT_EQ(table.Text(QStringLiteral("ZZZZZZZ"), lang),
              QStringLiteral("A 'B' \"C\" %1 D \r\n This code is for debug!"));
  }
  // The copies carry the application's version.
  LanguageFile copy;
  ASSERT_TRUE(copy.Load(data.path() + QStringLiteral("/Chinese.lang")));
  EXPECT_EQ(copy.Value(QStringLiteral("Information"), QStringLiteral("Version")), "1.0");
}

// The English text a source gives with a language key, for a table without
// it, is the English file's text of that key: a text written in two places
// drifts apart, and a user without the file would read other words. Every
// call of a text function with a key and a literal text, and every
// {key, text} pair of a table, in the program's sources counts.
TEST(LanguageShipped, EveryEnglishTextInTheSourcesIsTheEnglishFilesText) {
  LanguageTable table;
  table.UseShippedLanguage(QStringLiteral("English"));
  ASSERT_TRUE(table.HasLanguage(QStringLiteral("English")));
  static const QString kLiteral = QString::fromLatin1(R"re("(?:[^"\\\n]|\\.)*")re");
  // Finds a function name containing Text, or an opening brace, followed by a key and one or more
  // literals side by side. `Text("A_1", "one " "two")` gives the key A_1 and both literals, which
  // are joined to "one two" below. Blanks between the parts include line ends, so a call spread
  // over several lines is found too.
  static const QRegularExpression kPair(
      QString::fromLatin1(R"re((?:\b\w*Text\w*\(|\{)\s*"([A-Z][A-Z0-9_]*)"\s*,\s*((?:%1\s*)+)[,)}])re").arg(kLiteral));
  static const QRegularExpression kOneLiteral(QString::fromLatin1(R"re("((?:[^"\\]|\\.)*)")re"));
  static const QRegularExpression kCode(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9_]*")));
  // The C++ escapes the sources use in such texts.
  auto unescaped = [](const QString& text, bool* ok) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i] != QLatin1Char('\\') || i + 1 == text.size()) {
        out += text[i];
        continue;
      }
      const QChar c = text[++i];
      if (c == QLatin1Char('n')) out += QLatin1Char('\n');
      else if (c == QLatin1Char('t')) out += QLatin1Char('\t');
      else if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('\'')) out += c;
      else *ok = false;
    }
    return out;
  };
  int checked = 0;
  QDirIterator files(QStringLiteral(KA7_CONTROL_SOURCES), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                     QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    // Within the sources: the checkout's own path may hold a folder named so.
    const QString inside = QLatin1Char('/') + QDir(QStringLiteral(KA7_CONTROL_SOURCES)).relativeFilePath(path);
    // The slash put in front lets a folder at the top match as well: "tests/a.cpp" is looked at as
    // "/tests/a.cpp".
    if (inside.contains(QStringLiteral("/tests/")) || inside.contains(QStringLiteral("/fuzz/"))) continue;
    const QString source = QString::fromUtf8(Read(path));
    for (auto it = kPair.globalMatch(source); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      const QString key = m.captured(1);
      QString literal;
      for (auto part = kOneLiteral.globalMatch(m.captured(2)); part.hasNext();) literal += part.next().captured(1);
      bool ok = true;
      const QString english = unescaped(literal, &ok);
      // The table gives a line break as "\r\n", the sources as "\n": the same break.
      const QString fromFile = table.Text(key, 0).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      // A table pair of two codes ({"ENA0001", "LHD10500"}), or of a key the
      // file does not hold, is no key with its text.
      if (m.captured(0).startsWith(QLatin1Char('{')) && (fromFile == key || kCode.match(english).hasMatch())) continue;
      const std::string where =
          key.toStdString() + " in " + QDir(QStringLiteral(KA7_CONTROL_SOURCES)).relativeFilePath(path).toStdString();
      EXPECT_TRUE(ok) << where << ": an escape this test does not read: " << literal.toStdString();
      EXPECT_NE(fromFile, key) << where << ": no such key in English.lang";
      EXPECT_EQ(english.toStdString(), fromFile.toStdString()) << where;
      ++checked;
    }
  }
  // The sources hold some hundreds: a pattern that finds few has gone blind.
  EXPECT_GT(checked, 200);
}

TEST(LanguageFileRead, RefusesOversizedFilesAndSurvivesJunk) {
  LanguageFile file;
  file.Parse(QByteArray("\xEF\xBB\xBF[Data]\nK=v\n=novalue\nnoequals\n[broken\nK=second\n\x00\xff\xfe=x\n", 44));
  // The byte order mark before the first section header must not hide that section.
  EXPECT_EQ(file.Value(QStringLiteral("Data"), QStringLiteral("K")), "v");
  // A line with nothing before its equals sign must not leave an entry under an empty key.
  EXPECT_FALSE(file.Contains(QStringLiteral("Data"), QString()));
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/Huge.lang");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Resizing gives a file one byte over the limit without writing its content. The block closes
    // it before Load opens the same path.
    ASSERT_TRUE(f.resize(LanguageFile::kMaxBytes + 1));
  }
  QString error;
  EXPECT_FALSE(file.Load(path, &error));
  EXPECT_TRUE(error.contains("too large"));
}
