// Dye names as a person reads them: the dye list's markup (a numeric character
// reference, charges and counts in braces) becomes the characters it stands
// for, in the wizard's dye choice and wherever the chosen dye is named.
#include <gtest/gtest.h>

#include "DialogList.h"
#include "DyeFiles.h"
#include "FilterGraph.h"
#include "WizardFixture.h"
#include "WizardRules.h"

using namespace wizardtest;

namespace {

TEST(DyeNames, TheListsMarkupBecomesTheCharactersItMeans) {
  const struct {
    const char* raw;
    const char16_t* shown;
  } cases[] = {
      {"FITC goat anti&#150 mouse IgG-pH 8.0", u"FITC goat anti\u2013mouse IgG-pH 8.0"},
      {"Texas Red-X goat anti&#150 mouse IgG antibody-pH 7.2", u"Texas Red-X goat anti\u2013mouse IgG antibody-pH 7.2"},
      {"a&#150;b", u"a\u2013b"},            // ended by a semicolon
      {"a&#151b", u"a\u2014b"},             // ended by the next character
      {"&#233tude", u"\u00e9tude"},          // a plain code point
      {"Fluo-3-Ca{2+}", u"Fluo-3-Ca\u00b2\u207a"},
      {"Fura-2_Ca{2+}-free", u"Fura-2_Ca\u00b2\u207a-free"},
      {"Lucifer yellow CH-H{2}O", u"Lucifer yellow CH-H\u2082O"},
      {"SO{4}{2-}", u"SO\u2084\u00b2\u207b"},
      {"Na{+}", u"Na\u207a"},
      // What is no markup stays as written.
      {"EGFP", u"EGFP"},
      {"a{b}c", u"a{b}c"},
      {"a{}c", u"a{}c"},
      {"Ca{2+", u"Ca{2+"},
      {"&#", u"&#"},
      {"&#x41", u"&#x41"},
      {"&#129 x", u"&#129 x"},  // a code the page leaves empty
      {"&#5 x", u"&#5 x"},      // a control character
      {"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(DyeDisplayName(QString::fromUtf8(c.raw)), QString::fromUtf16(c.shown)) << c.raw;
}

TEST(DyeNames, EveryShippedNameReadsWithoutMarkup) {
  const QList<GraphComboEntry> entries = LoadGraphCombo();
  ASSERT_EQ(entries.size(), 46);
  int changed = 0;
  for (const GraphComboEntry& e : entries) {
    const QString shown = DyeDisplayName(e.name);
    EXPECT_FALSE(shown.contains(QLatin1String("&#")) || shown.contains(QLatin1Char('{')) ||
                 shown.contains(QLatin1Char('}')))
        << shown.toStdString();
    if (shown != e.name) ++changed;
  }
  EXPECT_EQ(changed, 10) << "five names with an en dash, five with charges or counts";
}

// The wizard's dye choice, through its buttons: the rows of the list and the
// graph's caption show the dye names as they read.
TEST_F(WizardTest, TheDyeChoiceShowsTheNamesAsTheyRead) {
  Open(3);
  FrameView v;
  v.dyeFrameKind = 1;
  v.dye.set = 1;
  Show(v);
  ASSERT_TRUE(form->Graph()->isVisible());
  auto choose = [&](int level, const QString& row) {
    Tap(W(QStringLiteral("GraphButton%1").arg(level + 1)));
    DialogList* list = form->DyeListDialog();
    ASSERT_TRUE(list->isVisible());
    int index = -1;
    for (int r = 0; r < list->texts.size(); ++r)
      if (list->texts[r] == row) index = r;
    ASSERT_GE(index, 0) << row.toStdString() << " in " << list->texts.join(QLatin1Char('|')).toStdString();
    list->SetCheckedOnly(index);
    form->popupButtonClicked(1);
  };
  ASSERT_NO_FATAL_FAILURE(choose(0, QStringLiteral("Molecular Probes")));
  ASSERT_NO_FATAL_FAILURE(choose(1, QStringLiteral("F")));
  // The rows of the third level: every name as it reads.
  Tap(W(QStringLiteral("GraphButton3")));
  const QStringList rows = form->DyeListDialog()->texts;
  form->popupButtonClicked(0);
  EXPECT_TRUE(rows.contains(QString::fromUtf16(u"FITC goat anti\u2013mouse IgG-pH 8.0"))) << rows.join('|').toStdString();
  EXPECT_TRUE(rows.contains(QString::fromUtf16(u"Fluo-3-Ca\u00b2\u207a"))) << rows.join('|').toStdString();
  for (const QString& row : rows) EXPECT_FALSE(row.contains(QLatin1String("&#")) || row.contains(QLatin1Char('{')));
  ASSERT_NO_FATAL_FAILURE(choose(2, QString::fromUtf16(u"FITC goat anti\u2013mouse IgG-pH 8.0")));
  // The spectrum file is still the list's own.
  EXPECT_EQ(g_sWizardView.dye.fileName, "FITC goat anti--150 mouse IgG-pH 8.0.txt");
  EXPECT_EQ(W(QStringLiteral("GraphLabel"))->GetText(), QString::fromUtf16(u"FITC goat anti\u2013mouse IgG-pH 8.0"));
  ASSERT_NO_FATAL_FAILURE(choose(1, QStringLiteral("L")));
  EXPECT_EQ(W(QStringLiteral("GraphLabel"))->GetText(), QString::fromUtf16(u"Lucifer yellow CH-H\u2082O"));
  EXPECT_EQ(W(QStringLiteral("GraphButton3"))->texts.value(1), wizard::ShortDyeLabel(QStringLiteral("Lucifer yellow")));
}

}  // namespace
