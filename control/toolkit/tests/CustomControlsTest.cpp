// The settings-row push buttons and combo box.
#include "CustomControls.h"
#include "ToolkitTestEnv.h"

#include <QImage>
#include <QRegularExpressionValidator>

#include <gtest/gtest.h>

TEST(CustomPushButton, ShowsTheChosenEntry) {
  CustomPushButton b;
  EXPECT_EQ(b.currentIndex, -1);
  EXPECT_TRUE(b.text().isEmpty());
  EXPECT_FALSE(b.autoDefault());
  b.AddItem("Off", 0);
  b.AddItem("Low", 1);
  b.AddItem("Also low", 1);
  EXPECT_TRUE(b.text().isEmpty());  // adding does not change the shown text
  b.SetCurrentValue(1);
  EXPECT_EQ(b.currentIndex, 1);  // the first of two equal values
  EXPECT_EQ(b.text(), "Low");
  b.AddItem("High", 2);
  EXPECT_EQ(b.text(), "Low");
  b.SetCurrentValue(QVariant(QStringLiteral("none")));
  EXPECT_EQ(b.currentIndex, -1);
  EXPECT_TRUE(b.text().isEmpty());
  b.SetCurrentIndex(5);
  EXPECT_EQ(b.currentIndex, 5);
  EXPECT_TRUE(b.text().isEmpty());
  b.SetCurrentIndex(0);
  EXPECT_EQ(b.text(), "Off");
}

TEST(CustomEditButton, CarriesItsValidator) {
  CustomEditButton b;
  EXPECT_EQ(b.validator, nullptr);
  QRegularExpressionValidator v(QRegularExpression(QStringLiteral("[.:0-9a-fA-F]{0,39}")));
  b.validator = &v;
  int pos = 0;
  QString ok = QStringLiteral("fe80::1"), bad = QStringLiteral("host name");
  EXPECT_EQ(b.validator->validate(ok, pos), QValidator::Acceptable);
  EXPECT_EQ(b.validator->validate(bad, pos), QValidator::Invalid);
  EXPECT_FALSE(b.autoDefault());
}

TEST(CustomComboBox, RowIconKeepsTouchHeight) {
  ScopedUiScale scale(1.5f);
  CustomComboBox c;
  EXPECT_EQ(c.iconSize(), QSize(1, 63));
  EXPECT_FALSE(c.itemIcon.isNull());
}

// A row too narrow for its entry (a long objective name) draws it shortened
// with an ellipsis rather than cut through a letter; the entry stays whole.
TEST(CustomPushButton, ATooLongEntryIsDrawnWithAnEllipsis) {
  const QString name = QStringLiteral("4:PlanFluor/40x/0.75/Dry/N2/NR/Ph2/PFL140/DIC N2");
  struct Case {
    int width;
    bool shortened;
  };
  for (const Case& c : {Case{2000, false}, Case{200, true}}) {
    SCOPED_TRACE(c.width);
    CustomPushButton b;
    b.setStyleSheet(QStringLiteral("text-align: left; padding-left: 8px;"));
    b.resize(c.width, 32);
    b.AddItem(name, 4);
    b.SetCurrentIndex(0);
    EXPECT_EQ(b.text(), name);
    QImage drawn(b.size(), QImage::Format_ARGB32);
    b.render(&drawn);
    const QString shown = b.ShownText();
    EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.shortened) << shown.toStdString();
    EXPECT_TRUE(name.startsWith(shown.chopped(c.shortened ? 1 : 0)));
    // What is drawn is the shortened text.
    b.setText(shown);
    QImage expected(b.size(), QImage::Format_ARGB32);
    b.render(&expected);
    EXPECT_EQ(drawn, expected);
  }
}
