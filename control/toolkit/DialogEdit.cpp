/*
 * Builds two popups, one for entering text and one for choosing a picture. In the first, Layout
 * pushes the fields into the editor it shows and the change slots copy typing back into `text`,
 * with `inLayout` keeping the two directions apart. In the second, RefreshFileLists has to run
 * before Layout, since BuildPictures draws from the lists and indexes it leaves. Clicks reach
 * buttonClicked as one code, which either marks a picture or switches the type and rebuilds the
 * picture area.
 */
#include "DialogEdit.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "AuronWidgets.h"
#include "DataFolders.h"
#include "ProcessFlags.h"
#include "DialogEnv.h"
#include "LanguageTable.h"
#include "Utilities.h"

namespace {

constexpr DesignCode kTypeButton = 0x2020500000000200ULL;
constexpr DesignCode kPictureButton = 0x2010040000000001ULL;

// Amber: read at once on the dark popup, and not the red of a fault.
const QColor kRefusalColour(255, 190, 60);

const char* kEditorSheet =
    "QLineEdit, QPlainTextEdit { background-color: #262626; color: #ffffff; border: 1px solid #8a8a8a;"
    " border-radius: 4px; selection-background-color: #009cf4; padding: 2px 6px; }";

}  // namespace

// Both editors are children of the dialog and stay hidden until Layout shows the one that
// multiLine selects.
DialogEdit::DialogEdit(QWidget* parent)
    : DialogBase(parent), multiLineEditor(new QPlainTextEdit(this)), lineEditor(new QLineEdit(this)) {
  buttonSeparators = false;
  multiLineEditor->hide();
  lineEditor->hide();
  multiLineEditor->setStyleSheet(QString::fromLatin1(kEditorSheet));
  lineEditor->setStyleSheet(QString::fromLatin1(kEditorSheet));
  connect(multiLineEditor, &QPlainTextEdit::textChanged, this, &DialogEdit::edtMultiChanged);
  connect(lineEditor, &QLineEdit::textChanged, this, &DialogEdit::edtLineChanged);
  if (ExecType == kExecQm88) lineEditor->installEventFilter(this);
}

// Installed on lineEditor in one ExecType alone. exec() blocks until the overlay closes; a result
// of 1 goes through setText, so textChanged updates `text` and the button as typing would. Another
// result leaves the field as it was.
bool DialogEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEditor && event->type() == QEvent::MouseButtonPress && !lineEditor->isReadOnly()) {
    AuronExTextInputDialog overlay(titleText, lineEditor->text(), this, 1.0);
    overlay.setMaxLength(lineEditor->maxLength());
    overlay.setValidator(lineEditor->validator());
    if (overlay.exec() == 1) lineEditor->setText(overlay.textValue());
  }
  return DialogBase::eventFilter(watched, event);
}

// Gaps between the lines, the lines themselves, and a margin above and below. Unscaled, two lines
// give 4 + 26 + 48 = 78.
int DialogEdit::MessageExtraHeight(int k, double s) {
  if (k < 1) return 0;
  return (k - 1) * Scaled(4, s) + k * Scaled(13, s) + 2 * Scaled(24, s);
}

void DialogEdit::Layout(int mode) {
  const double s = DialogScale();
  const int g = Scaled(4, s);
  const int m = Scaled(24, s);
  const int line = Scaled(13, s);
  // Undoes the growth of the previous pass before a new one is added, or the popup would get
  // taller with each Layout that has messages. A zero width means there is nothing to undo.
  if (savedSize.width() > 0) {
    resize(savedSize);
    savedSize = QSize(0, 0);
  }
  const QStringList lines = refusal.isEmpty() ? messages : messages + QStringList{refusal};
  const int k = static_cast<int>(lines.size());
  const int extra = MessageExtraHeight(k, s);
  if (k >= 1) {
    savedSize = size();
    qDebug().nospace() << "DialogEdit::Layout " << width() << "," << height();
    resize(width(), height() + extra);
  }
  // Runs after the resize so that contentRect takes in the message lines; their height is then
  // taken off again to get the edit area.
  DialogBase::Layout(mode);
  // The setters below can emit textChanged. Without this flag the slots could write an editor's
  // old contents over `text` before it has been shown.
  inLayout = true;
  QRect editArea = contentRect;
  editArea.setHeight(contentRect.height() - extra);
  if (text.size() > maxLength) text = text.left(maxLength);
  multiLineEditor->hide();
  lineEditor->hide();
  QFont font = lineEditor->font();
  font.setPixelSize(qMax(1, static_cast<int>(editFontSize * s)));

  QRect editRect = editArea;
  if (!multiLine) {
    if (!labelText.isEmpty()) {
      if (DesignBase* label = design.Create(this, kPlainLabel, QStringLiteral("labelText"), nullptr)) {
        label->setText(labelText);
        label->fontPixelSize = 18;
        label->textColor = Qt::white;
        label->textFlags = kTextRightMiddle;
        QFont labelFont = label->font();
        SetSkinPixelSize(labelFont, 18);
        labelFont.setBold(label->bold);
        const QFontMetrics fm(labelFont);
        // Two X widths pad the caption and a third separates it from the field. With a 100 pixel
        // caption and a 10 pixel X, w is 120 and the field's left edge moves by 130; its right
        // edge stays, so it narrows by as much.
        const int w = fm.horizontalAdvance(labelText + QStringLiteral("XX"));
        label->setGeometry(editArea.left(), editArea.top(), w, editArea.height());
        editRect.setLeft(editRect.left() + w + fm.horizontalAdvance(QLatin1Char('X')));
      }
    }
    lineEditor->setFont(font);
    // One line of text: the field is as tall as two lines of its font at
    // most, centred in the edit area, not a box filling the whole popup.
    const int fieldHeight = qMin(editRect.height(), QFontMetrics(font).height() * 2);
    editRect = QRect(editRect.left(), editRect.top() + (editRect.height() - fieldHeight) / 2, editRect.width(), fieldHeight);
    lineEditor->setGeometry(editRect);
    lineEditor->setMaxLength(maxLength);
    lineEditor->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    lineEditor->setInputMethodHints(password ? (Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText)
                                             : (Qt::ImhSensitiveData | Qt::ImhNoPredictiveText));
    lineEditor->setText(text);
    // edtLineChanged is muted during Layout, so the state of the second button is set here
    // directly.
    SetButtonEnabled(1, !text.isEmpty() || !requireText);
    lineEditor->show();
  } else {
    multiLineEditor->setFont(font);
    multiLineEditor->setPlainText(text);
    multiLineEditor->setGeometry(editArea);
    multiLineEditor->show();
  }

  const int left = multiLine ? editArea.left() : editRect.left();
  int top = editArea.bottom() + m;
  for (int i = 0; i < k; ++i) {
    // The refusal was appended last, so when there is one it is the final line.
    const bool refused = !refusal.isEmpty() && i == k - 1;
    const QString name = refused ? QStringLiteral("labelRefusal") : QStringLiteral("labelMessage%1").arg(i + 1);
    if (DesignBase* label = design.Create(this, kPlainLabel, name, nullptr)) {
      label->setText(lines.at(i));
      label->fontPixelSize = 13;
      label->textColor = refused ? kRefusalColour : QColor(Qt::white);
      label->textFlags = kTextLeftMiddle;
      // Centred where it always was, with room for the descenders of a
      // fallback font (an underscore in a Japanese line).
      label->setGeometry(QRect(QPoint(left, top - g / 2), QPoint(contentRect.right(), top + line + g / 2)));
    }
    top += line + g;
  }
  inLayout = false;
}

// The next Layout then leaves the refusal out. savedSize is kept, so that pass also takes back the
// added height.
void DialogEdit::hideEvent(QHideEvent* event) {
  refusal.clear();
  DialogBase::hideEvent(event);
}

void DialogEdit::edtLineChanged(const QString& value) {
  if (inLayout) return;
  text = value;
  if (requireText) SetButtonEnabled(1, !text.isEmpty());
}

// QPlainTextEdit has no length limit of its own, so the tail is cut here: with maxLength 1024, a
// paste that makes 1030 characters keeps the first 1024. The blocker stops setPlainText from
// calling this slot again, and the cursor is moved because setPlainText puts it at the start.
void DialogEdit::edtMultiChanged() {
  if (inLayout) return;
  text = multiLineEditor->toPlainText();
  if (text.size() > maxLength) {
    text = text.left(maxLength);
    const QSignalBlocker block(multiLineEditor);
    multiLineEditor->setPlainText(text);
    multiLineEditor->moveCursor(QTextCursor::End);
  }
}

// ---------------------------------------------------------------------------

DialogImage::DialogImage(QWidget* parent) : DialogScroll(parent) {
  // Both paths end in a slash because file names are appended to them directly. The index into
  // folders is also the pictureType that shows that folder.
  folders[0] = QStringLiteral(":/AssistGuide/Images/");
  folders[1] = GetDataFolder() + QStringLiteral("/Images/");
}

void DialogImage::ResetSelection() {
  pictureType = 3;
  selectedPicture.clear();
  liveAvailable = false;
}

// Finds the stored choice again in the form buttonClicked writes: a bare file name for folder 0,
// folder plus name for folder 1. Without a match the index stays -1 and no picture is marked.
void DialogImage::RefreshFileLists() {
  for (int t = 0; t < 2; ++t) {
    selectedIndex[t] = -1;
    fileLists[t] = ListImageFiles(folders[t]);
    for (int i = 0; i < fileLists[t].size(); ++i) {
      const QString candidate = t == 0 ? fileLists[t].at(i) : folders[t] + fileLists[t].at(i);
      if (candidate == selectedPicture) {
        selectedIndex[t] = i;
        break;
      }
    }
  }
}

// The 6 held back matches what BuildPictures takes off the content width. Unscaled, an area of 700
// gives 694 / 136 = 5 columns. The floor of 1 matters because BuildPictures divides by the result.
int DialogImage::GridColumns(int areaWidth, double s) {
  const int cellW = Scaled(128, s) + 2 * Scaled(4, s);
  return qMax(1, (areaWidth - Scaled(6, s)) / cellW);
}

void DialogImage::Layout(int mode) {
  DialogBase::Layout(mode);
  const double s = DialogScale();
  QRect work = contentRect;
  if (buttonSeparators) work.setBottom(work.bottom() - Scaled(6, s));
  const int columnWidth = work.width() / 4;
  const QRect typeColumn(work.left(), work.top(), columnWidth, work.height());
  pictureRect = QRect(QPoint(typeColumn.right(), work.top()), work.bottomRight());
  if (DesignBase* back = MakeLabel(QStringLiteral("AreaBackLabel"), pictureRect, LighterColor(dialogBackColor, 32))) {
    back->borderWidth = 1;
    back->borderColor = DarkerColor(dialogBackColor, 64);
  }
  const int pad = Scaled(4, s);
  pictureRect.adjust(pad, pad, -pad, -pad);

  // The old area has to go before the pointer is overwritten, or it would remain a child of the
  // dialog beside the new one.
  DropScrollArea();
  scrollArea = new QScrollArea(this);
  scrollArea->setFrameShape(QFrame::NoFrame);
  scrollArea->viewport()->setAutoFillBackground(false);
  contentWidget = new QWidget();
  contentWidget->setAutoFillBackground(false);

  static const char* kTypeKeys[] = {"DIM0001", "DIM0002", "DIM0003", "DIM0004"};
  const int h = Scaled(48, s);
  const int img = Scaled(32, s);
  for (int i = 0; i < 4; ++i) {
    auto* b = qobject_cast<DesignButton*>(design.Create(this, kTypeButton, MakeIndexedName(QStringLiteral("TypeButton"), i), nullptr));
    if (!b) continue;
    b->setGeometry(typeColumn.left(), typeColumn.top() + i * h, columnWidth, h);
    b->imageRect = QRect(pad, (h - img) / 2, img, img);
    b->textRect = QRect(b->imageRect.right() + pad, 0, columnWidth - 2 * pad - img, h);
    b->setText(LanguageTable::instance().TextAssist(QString::fromLatin1(kTypeKeys[i])));
    b->textFlags = kTextLeftMiddle;
    b->fontPixelSize = 18;
    b->textColor = PictureViewerTextColour();
    b->group = 3;
    b->checked = (i == pictureType);
    b->down = false;
    b->pressed = false;
    if (i == 2) b->setEnabled(liveAvailable);
    // Type buttons report 0 to 3 and pictures 100 and up, so one slot can tell them apart.
    connect(b, &DesignButton::clicked, this, [this, i] { buttonClicked(i); });
  }
  BuildPictures();
  // The content widget was made without a parent; from here the scroll area owns it.
  scrollArea->setWidget(contentWidget);
  scrollArea->show();
  contentWidget->show();
}

// Pictures are recognised by the scroll area they were created with; the type buttons have none
// and stay. A null scrollArea would match those too, so buttonClicked checks it first. The walk
// runs backwards because removeAt shifts later entries, and each widget leaves the list before it
// is deleted.
void DialogImage::RemovePictures() {
  for (int i = static_cast<int>(design.widgets.size()) - 1; i >= 0; --i) {
    DesignBase* w = design.widgets[i];
    if (!w || w->scrollArea != scrollArea) continue;
    design.widgets.removeAt(i);
    w->disconnect();
    w->hide();
    w->setParent(nullptr);
    delete w;
  }
}

void DialogImage::BuildPictures() {
  const double s = DialogScale();
  const int pad = Scaled(4, s);
  scrollArea->setGeometry(pictureRect);
  if (pictureType == 0 || pictureType == 1) {
    const int t = pictureType;
    const int cellW = Scaled(128, s) + 2 * pad;
    const int cellH = Scaled(96, s) + 2 * pad;
    const int columns = GridColumns(pictureRect.width(), s);
    const int count = static_cast<int>(fileLists[t].size());
    // Rounds up: 11 pictures in 5 columns need (11 + 4) / 5 = 3 rows.
    const int rows = (count + columns - 1) / columns;
    contentWidget->resize(pictureRect.width() - Scaled(6, s), rows * cellH);
    for (int i = 0; i < count; ++i) {
      auto* b = qobject_cast<DesignButton*>(
          design.Create(contentWidget, kPictureButton, MakeIndexedName(QStringLiteral("Picture"), i), scrollArea));
      if (!b) continue;
      // In 5 columns, picture 7 lands in column 2 of row 1, both counted from 0.
      b->setGeometry((i % columns) * cellW, (i / columns) * cellH, cellW, cellH);
      b->imageRect = QRect(pad, pad, Scaled(128, s), Scaled(96, s));
      b->SetImage(folders[t] + fileLists[t].at(i));
      b->group = 4;
      b->borderWidth = i == selectedIndex[t] ? 8 : 0;
      b->borderColor = QColor(0, 156, 244);
      connect(b, &DesignButton::clicked, this, [this, i] { buttonClicked(100 + i); });
    }
    int value = 0;
    // Aims half a cell above the selected row, so part of the row before it shows. For row 3 and a
    // cell height of 104 that is 312 - 52 = 260; row 0 comes out negative and is raised to 0
    // below.
    if (selectedIndex[t] >= 0) value = (selectedIndex[t] / columns) * cellH - cellH / 2;
    scrollArea->verticalScrollBar()->setRange(0, qMax(0, contentWidget->height() - pictureRect.height()));
    scrollArea->verticalScrollBar()->setValue(value > 0 ? value : 0);
  } else {
    contentWidget->resize(pictureRect.size());
    auto* b = qobject_cast<DesignButton*>(
        design.Create(contentWidget, kPictureButton, MakeIndexedName(QStringLiteral("Picture"), 0), scrollArea));
    if (b) {
      // Types 2 and 3 have no files to list, so one passive panel, centred in the area, names the
      // choice.
      b->passive = true;
      const QSize panel(Scaled(320, s), Scaled(240, s));
      b->setGeometry(QRect(QPoint((pictureRect.width() - panel.width()) / 2, (pictureRect.height() - panel.height()) / 2), panel));
      b->fontPixelSize = 24;
      b->textColor = PictureViewerTextColour();
      b->borderWidth = 8;
      b->borderColor = QColor(0, 156, 244);
      const bool live = pictureType == 2;
      b->setText(LanguageTable::instance().TextAssist(QString::fromLatin1(live ? "DIM0003" : "DIM0004")));
      b->backColor = live ? QColor(40, 140, 40) : QColor(180, 50, 50);
    }
  }
}

// A picture click moves the border without a rebuild. Switching type leaves selectedPicture and
// both indexes alone, so a mark is drawn again on return to its folder.
void DialogImage::buttonClicked(int code) {
  qDebug() << "buttonClicked:" << code;
  if (code >= 100) {
    const int t = pictureType;
    if (t < 0 || t > 1) return;
    const int i = code - 100;
    if (i >= fileLists[t].size()) return;
    // The old mark is cleared before the new one is set, so clicking the marked picture again
    // leaves it marked.
    if (auto* old = design.find(MakeIndexedName(QStringLiteral("Picture"), selectedIndex[t]))) {
      old->borderWidth = 0;
      old->repaint();
    }
    selectedIndex[t] = i;
    if (auto* now = design.find(MakeIndexedName(QStringLiteral("Picture"), i))) {
      now->borderWidth = 8;
      now->borderColor = QColor(0, 156, 244);
      now->repaint();
    }
    selectedPicture = t == 0 ? fileLists[t].at(i) : folders[t] + fileLists[t].at(i);
    return;
  }
  if (code < 0 || code > 3) return;
  pictureType = code;
  // Before the first Layout the type is just recorded, and Layout builds the pictures for it.
  if (!scrollArea || !contentWidget) return;
  RemovePictures();
  BuildPictures();
}
