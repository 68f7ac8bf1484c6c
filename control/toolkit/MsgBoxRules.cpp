/*
 * Works out the contents of a message box without a window. A button mask becomes captions and
 * codes in matching order, so the index of a pressed button leads back to its code. The texts
 * become single lines, whose number and font size then decide the layout.
 */
#include "MsgBoxRules.h"

#include "PopupGeometry.h"

// The table's order decides the placing, not the bit values. A mask of 0x4400 with "Delete" as
// override for Yes gives the captions OK, Delete and the codes 0x400, 0x4000. Other bits of the
// mask are ignored.
MsgBoxButtons BuildMsgBoxButtons(int mask, const CaptionOverrides& overrides) {
  static const struct {
    int code;
    const char* caption;
  } kOrder[] = {{kMsgCancel, "Cancel"}, {kMsgOk, "OK"}, {kMsgNo, "No"}, {kMsgYes, "Yes"}};
  MsgBoxButtons out;
  for (const auto& b : kOrder) {
    if (!(mask & b.code)) continue;
    QString caption = QString::fromLatin1(b.caption);
    for (const auto& o : overrides) {
      if (o.first == b.code) {
        caption = o.second;
        break;
      }
    }
    out.captions.append(caption);
    out.codes.append(b.code);
  }
  return out;
}

// Only the captions become alike: OK and Yes keep their own codes, so callers can still tell them
// apart.
CaptionOverrides AcceptBackOverrides() {
  return {{kMsgOk, QStringLiteral("Accept")},
          {kMsgCancel, QStringLiteral("Back")},
          {kMsgYes, QStringLiteral("Accept")},
          {kMsgNo, QStringLiteral("Back")}};
}

int MsgBoxButtonCode(const QList<int>& codes, int index) {
  return index >= 0 && index < codes.size() ? codes.at(index) : kMsgNoAnswer;
}

QStringList SplitMessageLines(const QStringList& texts) {
  QStringList lines;
  for (const QString& text : texts) {
    // Taken by value because the CR is cut from it. The split keeps empty parts, so blank lines
    // still take up their height.
    for (QString line : text.split(QLatin1Char('\n'))) {
      // Language texts break lines with CR LF; the CR is not part of the line.
      if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
      lines.append(line);
    }
  }
  return lines;
}

MsgBoxTextLayout LayoutMessageText(const QRect& contentRect, int lineCount, int fontSize, double scale,
                                   int screenType) {
  MsgBoxTextLayout out;
  const int margin = screenType == 0 || screenType == 1 ? Scaled(36, scale) : Scaled(12, scale);
  out.textArea = contentRect.adjusted(margin, margin, -margin, -margin);
  out.lineHeight = Scaled(2, scale) + Scaled(fontSize, scale);
  out.contentSize = QSize(out.textArea.width() - Scaled(6, scale),
                          qMax(out.lineHeight * lineCount, out.textArea.height()));
  return out;
}

int MsgBoxFontSize(bool acceptBack, int screenType) {
  const bool tablet = screenType == 0 || screenType == 1;
  if (acceptBack) return tablet ? 16 : 12;
  return tablet ? 22 : 18;
}
