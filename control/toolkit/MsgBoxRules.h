#pragma once
// The message box's rules: which buttons a mask shows with which captions,
// how texts split into lines, and the answer for a button index.
#include <QList>
#include <QPair>
#include <QRect>
#include <QString>
#include <QStringList>

// Codes of the message-box buttons (the standard dialog-button values).
enum MsgBoxButton : int {
  kMsgOk = 0x400,
  kMsgYes = 0x4000,
  kMsgNo = 0x10000,
  kMsgCancel = 0x400000,
};

// The answer when no button chose: a box that could not be shown or was
// closed otherwise. Cancel, so that nothing a question guards runs unasked.
constexpr int kMsgNoAnswer = kMsgCancel;

using CaptionOverrides = QList<QPair<int, QString>>;

struct MsgBoxButtons {
  QStringList captions;
  QList<int> codes;
};

// Buttons of `mask` from left to right (Cancel, OK, No, Yes); the first
// override of a code replaces its default caption.
MsgBoxButtons BuildMsgBoxButtons(int mask, const CaptionOverrides& overrides);
// The overrides of accept-back mode.
CaptionOverrides AcceptBackOverrides();
// The code of button `index`; kMsgNoAnswer outside the buttons.
int MsgBoxButtonCode(const QList<int>& codes, int index);
// Every text split at each line feed: "A\n\nB" gives three lines, a trailing
// line feed an empty last line, an empty text one empty line.
QStringList SplitMessageLines(const QStringList& texts);

struct MsgBoxTextLayout {
  QRect textArea;
  int lineHeight = 0;
  QSize contentSize;
};
// Where the lines go inside the frame's content rectangle.
MsgBoxTextLayout LayoutMessageText(const QRect& contentRect, int lineCount, int fontSize, double scale,
                                   int screenType);
// Default font size of the message text: normal and accept-back mode.
int MsgBoxFontSize(bool acceptBack, int screenType);
