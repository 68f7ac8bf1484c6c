// The in-house widget set: sizes from height, the text-entry overlay's results.
#include "AuronWidgets.h"

#include <QIntValidator>

#include <gtest/gtest.h>

namespace {
// Counts the show and hide requests of the widgets. The callbacks capture this object's address,
// so it must not be copied and has to be declared before the dialogs that use it; locals are
// destroyed in reverse order.
struct KeyboardCount {
  int shown = 0, hidden = 0;
  KeyboardCount() {
    SetAuronTouchKeyboard([this] { ++shown; }, [this] { ++hidden; });
  }
  ~KeyboardCount() { SetAuronTouchKeyboard(nullptr, nullptr); }
};

// Puts a function in place of the inner dialog's run, so a test presses the buttons itself. The
// runner is static state, and clearing it here keeps it out of the next test.
struct RunnerScope {
  explicit RunnerScope(AuronExTextInputDialog::Runner r) { AuronExTextInputDialog::SetRunner(std::move(r)); }
  ~RunnerScope() { AuronExTextInputDialog::SetRunner(nullptr); }
};
}  // namespace

TEST(Auron, StdButtonDoublesEverySizeAtTwiceItsHeight) {
  AuronStdButton b(QStringLiteral("ERASE"), nullptr, {});
  // Scale 2.0 at height 224 makes 112 the height of scale 1, so the caption's 44 pixel font is 22
  // there.
  b.resize(232, 224);
  b.show();
  EXPECT_DOUBLE_EQ(b.scale, 2.0);
  EXPECT_TRUE(b.styleSheet().contains(QLatin1String("border:6px solid #232323; border-radius:20px;")));
  EXPECT_EQ(b.caption->font().pixelSize(), 44);
  EXPECT_EQ(b.picture->size(), QSize(188, 118));
  EXPECT_EQ(b.caption->height(), 52);
  EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
  // A checkable button with two pictures shows the second while checked.
  AuronStdButton two(QStringLiteral("X"), nullptr,
                     {QStringLiteral(":/Qm88/Widget/Image/close_c_M.png"), QStringLiteral(":/no/such.png")});
  two.setCheckable(true);
  two.resize(116, 112);
  two.setChecked(true);
  EXPECT_TRUE(two.isChecked());
}

TEST(Auron, StyleSheetsAtScale) {
  EXPECT_EQ(AuronCloseButtonStyle("transparent", "#646464", 1.0),
            "QPushButton{background-color:transparent; border:3px solid #646464; border-radius:10px; "
            "margin:12px 12px 12px 12px;}QPushButton:pressed{background-color:#c8c8c8; border-color:#232323;}");
  EXPECT_TRUE(AuronLineEditStyle(QMargins(0, 36, 0, 36), 0.5).contains(QLatin1String("padding:0px 5px; margin:18px 0px 18px 0px;")));
  // QMargins takes left, top, right, bottom, while the style sheet wants top, right, bottom, left:
  // (1,2,3,4) doubled is written 4 6 8 2.
  EXPECT_TRUE(AuronEnhancedButtonStyle(QMargins(1, 2, 3, 4), 2.0).contains(QLatin1String("margin:4px 6px 8px 2px;")));
  EXPECT_EQ(AuronRound(62, 1.25), 78);  // 77.5 rounds away from zero
  // The same 77.5 is cut to 77 here, so the two helpers can differ by a pixel.
  EXPECT_EQ(AuronLen(62, 1.25), 77);
}

TEST(Auron, InnerDialogGeometryAndHeaderLines) {
  KeyboardCount kb;
  AuronTextInputDialog d(QStringLiteral("Name"), QStringLiteral("abc"), nullptr, 1.0);
  EXPECT_EQ(d.width(), 720);
  EXPECT_EQ(d.pos(), QPoint(600, 120));
  // Constructing the dialog is enough to ask for the keyboard; it was neither shown nor run.
  EXPECT_EQ(kb.shown, 1);
  EXPECT_EQ(AuronTextInputDialog::HeaderFootLines(1.0), QList<bool>({true, false, false}));
  EXPECT_EQ(AuronTextInputDialog::HeaderFootLines(1.5), QList<bool>({true, true, false, false, false}));
  d.clickedEraseButton();
  EXPECT_TRUE(d.textValue().isEmpty());
}

TEST(Auron, OverlayConfirmsAnEmptyText) {
  KeyboardCount kb;
  RunnerScope runner([](AuronTextInputDialog* d) {
    d->eraseButton->click();
    d->okButton->click();
    return d->result();
  });
  AuronExTextInputDialog overlay(QStringLiteral("Title"), QStringLiteral("old"), nullptr, 1.0);
  EXPECT_TRUE(overlay.isFullScreen());
  EXPECT_NEAR(overlay.windowOpacity(), 0.5, 0.01);
  EXPECT_EQ(overlay.exec(), 1);
  // An empty text is a valid answer: only the 1 from exec tells it from a closed dialog, whose
  // text is empty too.
  EXPECT_TRUE(overlay.textValue().isEmpty());
  EXPECT_FALSE(overlay.isVisible());
  // The inner dialog is gone once exec returns, so results are read from the overlay.
  EXPECT_TRUE(overlay.inner.isNull());
  EXPECT_EQ(overlay.exec(), 0);  // a second run shows nothing
}

TEST(Auron, OverlayClosedKeepsNoText) {
  KeyboardCount kb;
  RunnerScope runner([](AuronTextInputDialog* d) {
    d->lineEdit->setText(QStringLiteral("typed"));
    d->closeButton->click();
    return d->result();
  });
  AuronExTextInputDialog overlay(QStringLiteral("Title"), QStringLiteral("old"), nullptr, 1.0);
  EXPECT_EQ(overlay.exec(), 0);
  // Neither the typed text nor the initial "old" comes back.
  EXPECT_TRUE(overlay.textValue().isEmpty());
  EXPECT_GE(kb.hidden, 1);
}

TEST(Auron, MaximumLengthAndValidatorReachTheLineEdit) {
  // The inner dialog is reachable only during the run, so the runner copies its settings out. No
  // line edit reports -1, which would show that the runner was not called.
  int seenLength = -1;
  bool seenValidator = false;
  RunnerScope runner([&](AuronTextInputDialog* d) {
    seenLength = d->lineEdit->maxLength();
    seenValidator = d->lineEdit->validator() != nullptr;
    d->okButton->click();
    return d->result();
  });
  {
    AuronExTextInputDialog overlay(QStringLiteral("T"), QStringLiteral("12"), nullptr, 1.0);
    overlay.setMaxLength(0);
    EXPECT_EQ(overlay.exec(), 1);
    EXPECT_EQ(seenLength, 32767);  // the line edit's own limit stays
    EXPECT_FALSE(seenValidator);
    EXPECT_EQ(overlay.textValue(), "12");
  }
  // Declared before the overlay that is given its address, so it outlives it.
  QIntValidator v(0, 99);
  AuronExTextInputDialog overlay(QStringLiteral("T"), QStringLiteral("12"), nullptr, 1.0);
  overlay.setMaxLength(5);
  overlay.setValidator(&v);
  overlay.exec();
  EXPECT_EQ(seenLength, 5);
  EXPECT_TRUE(seenValidator);
}
