// What an entry says it takes, read from its validator's pattern.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "EntryNotes.h"
#include "LanguageTable.h"

namespace {

using namespace entrynotes;

// No row expects both a name and a range: name rows carry 1, 0 as their bounds, and range rows
// carry -1 as their length.
struct PatternCase {
  const char* pattern;
  int nameLength;     // -1: no name
  const char* signs;  // of a name
  int low, high;      // whole-number range; low > high: none
};

// The patterns of the program's entries, and some that are neither a name nor a range.
const PatternCase kPatterns[] = {
    {"[-+/*\\=!#$%&'^~|@()\\[\\]{}<>._ 0-9a-zA-Z]{0,16}", 16, "! # $ % & ' ( ) * + - . / < = > @ [ ] ^ _ { | } ~", 1, 0},
    {"[-+/*%&(). 0-9a-zA-Z]{0,14}", 14, "% & ( ) * + - . /", 1, 0},
    {"[-+\\=!#$%&'^~@()\\[\\]{}, 0-9a-zA-Z]{0,30}", 30, "! # $ % & ' ( ) + , - = @ [ ] ^ { } ~", 1, 0},
    {"[\\x20-\\x2B\\x2D-\\x7E]{0,64}", 64,
     "! \" # $ % & ' ( ) * + - . / : ; < = > ? @ [ \\ ] ^ _ ` { | } ~", 1, 0},
    {"[.:0-9a-fA-F]{0,39}", -1, "", 1, 0},
    {"[1-9]?[0-9]|100", -1, "", 0, 100},
    {"0|[1-9][0-9]{0,2}", -1, "", 0, 999},
    {"[0-9]?[0-9](\\.[0-9][0-9]?[1-9]?)?", -1, "", 1, 0},
    {"[0-9]{0,3}|5000", -1, "", 1, 0},  // a gap between 999 and 5000
    {"-?[0-9]+", -1, "", 1, 0},         // unbounded
};

TEST(EntryNotes, NamesAndRangesAreReadFromThePattern) {
  for (const PatternCase& c : kPatterns) {
    SCOPED_TRACE(c.pattern);
    const QString pattern = QString::fromLatin1(c.pattern);
    EXPECT_EQ(NameLength(pattern), c.nameLength);
    if (c.nameLength > 0) {
      // The text is compared whole, so order counts too: signs come in ASCII order with one blank
      // between them. In the first pattern the backslash only escapes the equals sign, so no
      // backslash is expected; the fourth leaves out \x2C, so its list has no comma.
      EXPECT_EQ(SignsOf(pattern).toStdString(), c.signs);
      // Every sign listed is taken, and nothing that is not a letter, digit or blank besides.
      const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
      // Covers the printable ASCII characters after the blank. One character is enough to test,
      // since each name pattern is a single class repeated from 0 up to its limit.
      for (char ch = 0x21; ch < 0x7F; ++ch) {
        const QChar q = QLatin1Char(ch);
        if (q.isLetterOrNumber()) continue;
        // Splitting at the blanks compares whole entries, and the equality fails both for a sign
        // listed but refused and for one taken but not listed.
        EXPECT_EQ(re.match(QString(q)).hasMatch(), SignsOf(pattern).split(' ').contains(QString(q))) << ch;
      }
    }
    // Starts with values no row expects, so a call that returns true without writing the bounds
    // fails below.
    int low = 7, high = 3;
    const bool range = WholeNumberRange(pattern, &low, &high);
    EXPECT_EQ(range, c.low <= c.high);
    // For 0|[1-9][0-9]{0,2}, a lone 0 or a nonzero digit with up to two more gives 0 to 999.
    if (range && c.low <= c.high) {
      EXPECT_EQ(low, c.low);
      EXPECT_EQ(high, c.high);
    }
  }
}

// The language table is one shared instance, so the chosen language would outlast a test. Each
// test here starts in English, and TearDown puts English back after the loop that ends on Chinese.
class EntryNotesText : public ::testing::Test {
 protected:
  void SetUp() override {
    LanguageTable& languages = LanguageTable::instance();
    // Loads only into an empty table; entries that are already there are kept.
    if (languages.Entries().empty()) languages.LoadLanguage(QString());
    languages.SetLanguage(QStringLiteral("English"));
  }
  void TearDown() override { LanguageTable::instance().SetLanguage(QStringLiteral("English")); }
};

TEST_F(EntryNotesText, ANameSaysItsLengthAndCharactersAndANumberItsRange) {
  EXPECT_EQ(NotesFor(QStringLiteral("[-+/*%&(). 0-9a-zA-Z]{0,14}")),
            (QStringList{"Up to 14 characters.", "Letters A-Z and a-z without accents, digits and blanks,",
                         "and these signs: % & ( ) * + - . /"}));
  // Without a blank in the class, the second line must say "and digits" instead of "digits and
  // blanks".
  EXPECT_EQ(NotesFor(QStringLiteral("[-+a-zA-Z0-9]{0,4}")),
            (QStringList{"Up to 4 characters.", "Letters A-Z and a-z without accents, and digits,",
                         "and these signs: + -"}));
  EXPECT_EQ(NotesFor(QStringLiteral("[1-9]?[0-9]|100")), QStringList{"A whole number from 0 to 100."});
  EXPECT_TRUE(NotesFor(QStringLiteral("[.:0-9a-fA-F]{0,39}")).isEmpty());
  EXPECT_TRUE(NotesFor(QString()).isEmpty());
}

// Every language says it, with the numbers and signs in their places.
TEST_F(EntryNotesText, EveryLanguageSaysIt) {
  for (const char* language : {"English", "Japanese", "Chinese"}) {
    SCOPED_TRACE(language);
    LanguageTable::instance().SetLanguage(QString::fromLatin1(language));
    const QStringList name = NotesFor(QStringLiteral("[-+/*%&(). 0-9a-zA-Z]{0,14}"));
    // Stops here on a wrong size, because the lines below index all three entries.
    ASSERT_EQ(name.size(), 3);
    EXPECT_TRUE(name[0].contains("14"));
    EXPECT_TRUE(name[1].contains("A-Z")) << name[1].toStdString();
    EXPECT_TRUE(name[2].contains("% & ( ) * + - . /")) << name[2].toStdString();
    const QStringList range = NotesFor(QStringLiteral("0|[1-9][0-9]{0,2}"));
    ASSERT_EQ(range.size(), 1);
    EXPECT_TRUE(range[0].contains("0") && range[0].contains("999")) << range[0].toStdString();
    // A placeholder left unfilled would show as %1 or %2. The sign list has a percent sign too,
    // but a blank follows it, so it does not trip this check.
    for (const QString& line : name + range)
      EXPECT_FALSE(line.contains("%1") || line.contains("%2")) << line.toStdString();
  }
}

}  // namespace
