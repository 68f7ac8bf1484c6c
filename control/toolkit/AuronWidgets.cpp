/*
 * Draws a set of touch widgets with style sheets and pictures, and runs a text-entry popup over a
 * dimmed full screen. The buttons and the line edit take a scale from their own height on each
 * resize, then rebuild style sheet, font and layout from design sizes times that scale. The popup
 * is two dialogs: the overlay builds the inner dialog, hands it the limits in exec(), copies the
 * accepted text out and deletes it. Text widgets and the inner dialog reach the touch keyboard
 * through two shared hooks, installed once for the whole set.
 */
#include "AuronWidgets.h"

#include "SkinEnv.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

namespace {
// The hooks and the runner are function-local statics, so they exist from the first call on,
// whatever order the program's globals are built in, and start out empty.
std::function<void()>& ShowHook() {
  static std::function<void()> hook;
  return hook;
}
std::function<void()>& HideHook() {
  static std::function<void()> hook;
  return hook;
}
AuronExTextInputDialog::Runner& CurrentRunner() {
  static AuronExTextInputDialog::Runner runner;
  return runner;
}

// The picture scaled into the label as the texture of its button-role brush.
void SetPictureBrush(QLabel* label, const QString& path) {
  // The label needs its final size before this runs, because the texture is made for exactly that
  // size.
  QPalette pal = label->palette();
  const QPixmap pm = LoadPixmap(path);
  if (pm.isNull()) {
    pal.setBrush(QPalette::All, QPalette::Button, QBrush(Qt::transparent));
  } else {
    // The picture is centred on a transparent canvas as large as the label, since a brush texture
    // smaller than the area would repeat as tiles. A 100x100 picture in a 94x59 label scales to
    // 59x59 and is drawn at x = (94 - 59) / 2 = 17, y = 0.
    const QPixmap scaled = pm.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap canvas(label->size());
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.drawPixmap((canvas.width() - scaled.width()) / 2, (canvas.height() - scaled.height()) / 2, scaled);
    // Painting has to end before the canvas is handed to the brush.
    p.end();
    pal.setBrush(QPalette::All, QPalette::Button, QBrush(canvas));
  }
  label->setPalette(pal);
  label->setBackgroundRole(QPalette::Button);
  // A plain label does not paint its background role; without this the brush would stay invisible.
  label->setAutoFillBackground(true);
}

void ReplaceLayout(QWidget* w, QLayout* layout) {
  // Qt refuses a second layout on a widget that still has one, so the old one goes first. Deleting
  // a layout takes nested layouts with it but leaves the child widgets alive for the new one.
  delete w->layout();
  w->setLayout(layout);
}

// Lays the children out now: the layout is rebuilt inside a resize.
void Activate(QWidget* w) {
  if (w->layout()) {
    w->layout()->setGeometry(w->rect());
  }
}
}  // namespace

// Both hooks are replaced together; passing an empty function turns that call into a no-op.
void SetAuronTouchKeyboard(std::function<void()> show, std::function<void()> hide) {
  ShowHook() = std::move(show);
  HideHook() = std::move(hide);
}
void AuronShowTouchKeyboard() {
  if (ShowHook()) ShowHook()();
}
void AuronHideTouchKeyboard() {
  if (HideHook()) HideHook()();
}

// A design height of zero or less gives 1.0 instead of a division by zero. A 168 pixel high widget
// designed for 112 gets 1.5.
double AuronScale(int height, int designHeight) {
  return designHeight > 0 ? static_cast<double>(height) / designHeight : 1.0;
}
// The two differ on fractions: 3 at scale 0.5 is 1.5, which gives 1 here and 2 from AuronRound.
// The style sheets use the truncated form.
int AuronLen(double n, double s) { return static_cast<int>(n * s); }
int AuronRound(double n, double s) { return static_cast<int>(std::lround(n * s)); }

QString AuronCloseButtonStyle(const QString& background, const QString& border, double s) {
  // Each arg() fills the lowest-numbered marker left, so the calls must keep the order of the
  // markers. The margin part is a string of its own and starts again at %1.
  const int m = AuronLen(12, s);
  return QStringLiteral("QPushButton{background-color:%1; border:%2px solid %3; border-radius:%4px; ")
             .arg(background)
             .arg(AuronLen(3, s))
             .arg(border)
             .arg(AuronLen(10, s)) +
         QStringLiteral("margin:%1px %2px %3px %4px;}").arg(m).arg(m).arg(m).arg(m) +
         QStringLiteral("QPushButton:pressed{background-color:#c8c8c8; border-color:#232323;}");
}

// Style sheets list margins as top, right, bottom, left, while QMargins is built as left, top,
// right, bottom; hence the order of the arg() calls.
QString AuronEnhancedButtonStyle(const QMargins& mg, double s) {
  return QStringLiteral(
             "QPushButton{background-color:#373737; border:%1px solid #232323; border-radius:%2px; "
             "margin:%3px %4px %5px %6px;}")
             .arg(AuronLen(3, s))
             .arg(AuronLen(10, s))
             .arg(AuronLen(mg.top(), s))
             .arg(AuronLen(mg.right(), s))
             .arg(AuronLen(mg.bottom(), s))
             .arg(AuronLen(mg.left(), s)) +
         QStringLiteral("QPushButton:pressed{background-color:#c8c8c8;}");
}

QString AuronStdButtonStyle(double s) {
  // The checked:pressed selector is more specific than the later checked rule, so a checked button
  // still shows the dark border while held down. With pressed alone, the later rule would win and
  // keep the checked border colour.
  return QStringLiteral("QPushButton{background-color:#373737; border:%1px solid #232323; border-radius:%2px;}")
             .arg(AuronLen(3, s))
             .arg(AuronLen(10, s)) +
         QStringLiteral(
             "QPushButton:pressed,QPushButton:checked:pressed{background-color:#c8c8c8; border-color:#232323;}") +
         QStringLiteral("QPushButton:checked,QPushButton:checked:disabled{border-color:#d0e06e;}");
}

QString AuronLineEditStyle(const QMargins& mg, double s) {
  return QStringLiteral(
             "QLineEdit{background-color:#a0a0a0; color:#1e1e1e; border:0px; padding:0px %1px; "
             "margin:%2px %3px %4px %5px;}")
      .arg(AuronLen(10, s))
      .arg(AuronLen(mg.top(), s))
      .arg(AuronLen(mg.right(), s))
      .arg(AuronLen(mg.bottom(), s))
      .arg(AuronLen(mg.left(), s));
}

// ---------------------------------------------------------------- widgets

// Texts may come from language files in the user's folder: never rich text.
AuronLabel::AuronLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
AuronLabel::~AuronLabel() = default;

AuronCloseButton::AuronCloseButton(QWidget* parent, const QString& borderColour, const QString& backgroundColour)
    : QPushButton(parent), background(backgroundColour), border(borderColour) {
  // The buttons of this set never take the focus. In the text dialog a press would otherwise pull
  // it from the line edit, whose editingFinished signal accepts the dialog, so that erasing or
  // closing could end as an acceptance.
  setFocusPolicy(Qt::NoFocus);
  icon = new AuronLabel(this);
}
AuronCloseButton::~AuronCloseButton() = default;

void AuronCloseButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  scale = AuronScale(height(), 84);
  setStyleSheet(AuronCloseButtonStyle(background, border, scale));
  auto* grid = new QGridLayout;
  const int m = AuronRound(11, scale);
  grid->setContentsMargins(m, m, m, m);
  ReplaceLayout(this, grid);
  grid->addWidget(icon, 0, 0, Qt::AlignCenter);
  const int side = AuronRound(62, scale);
  // The fixed size comes before the picture, which is scaled to the label's current size.
  icon->setFixedSize(side, side);
  SetPictureBrush(icon, QStringLiteral(":/Qm88/Widget/Image/close_c_M.png"));
  Activate(this);
}

AuronEnhancedButton::AuronEnhancedButton(QWidget* parent, const QMargins& m) : QPushButton(parent), margins(m) {
  setFocusPolicy(Qt::NoFocus);
  setMinimumSize(116, 112);
  caption = new AuronLabel(this);
  caption->setText(QStringLiteral("OK"));
  caption->setAlignment(Qt::AlignCenter);
}
AuronEnhancedButton::~AuronEnhancedButton() = default;

void AuronEnhancedButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  scale = AuronScale(height(), 112);
  QFont f = caption->font();
  // QFont accepts only pixel sizes above zero, so a very low button is held at 1.
  f.setPixelSize(std::max(1, AuronLen(fontPixelSize, scale)));
  caption->setFont(f);
  setStyleSheet(AuronEnhancedButtonStyle(margins, scale));
  caption->setStyleSheet(QStringLiteral("QLabel{color:#f4f4f4; border:%1px solid #f4f4f4; border-radius:%2px;}")
                             .arg(AuronLen(4, scale))
                             .arg(AuronLen(8, scale)));
  auto* grid = new QGridLayout;
  // The 3 added on each side is the design width of the style sheet's border, so the caption
  // starts inside it.
  grid->setContentsMargins(AuronRound(margins.left() + 3, scale), AuronRound(margins.top() + 3, scale),
                           AuronRound(margins.right() + 3, scale), AuronRound(margins.bottom() + 3, scale));
  ReplaceLayout(this, grid);
  grid->addWidget(caption, 0, 0);
  Activate(this);
}

AuronStdButton::AuronStdButton(const QString& text, QWidget* parent, const QStringList& pics)
    : QPushButton(parent), pictures(pics) {
  setFocusPolicy(Qt::NoFocus);
  setFlat(true);
  setMinimumSize(116, 112);
  picture = new AuronLabel(this);
  caption = new AuronLabel(this);
  caption->setText(text);
  picture->setAlignment(Qt::AlignCenter);
  caption->setAlignment(Qt::AlignCenter);
  picture->setStyleSheet(QStringLiteral("QLabel{color:#f4f4f4;}"));
  caption->setStyleSheet(QStringLiteral("QLabel{color:#f4f4f4;}"));
  // The base setChecked is not virtual, so this connection is what refreshes the picture after a
  // click. A checkable button has already toggled when clicked is emitted, so the slot sets the
  // state it already has and then redraws.
  connect(this, &QPushButton::clicked, this, &AuronStdButton::setChecked);
}
AuronStdButton::~AuronStdButton() = default;

void AuronStdButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  scale = AuronScale(height(), 112);
  QFont f = caption->font();
  f.setPixelSize(std::max(1, AuronLen(captionFontSize, scale)));
  caption->setFont(f);
  setStyleSheet(AuronStdButtonStyle(scale));
  // At scale 1 the column fills 7 + 59 + 6 + 26 + 12 = 110 of the 112 pixel height: top margin,
  // picture, spacing, caption, bottom margin.
  picture->setFixedSize(AuronRound(94, scale), AuronRound(59, scale));
  caption->setFixedHeight(AuronLen(26, scale));
  ShowPicture();
  auto* outer = new QGridLayout;
  outer->setContentsMargins(0, 0, 0, 0);
  ReplaceLayout(this, outer);
  auto* inner = new QGridLayout;
  inner->setContentsMargins(AuronRound(5, scale), AuronRound(7, scale), AuronRound(5, scale), AuronRound(12, scale));
  inner->setSpacing(AuronLen(6, scale));
  inner->addWidget(picture, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
  inner->addWidget(caption, 1, 0, Qt::AlignBottom | Qt::AlignHCenter);
  outer->addLayout(inner, 0, 0);
  Activate(this);
}

// Hides the base slot rather than overriding it: a call through a QPushButton pointer changes the
// state but leaves the old picture.
void AuronStdButton::setChecked(bool on) {
  QPushButton::setChecked(on);
  ShowPicture();
}

void AuronStdButton::ShowPicture() {
  if (pictures.isEmpty()) {
    SetPictureBrush(picture, QString());
    return;
  }
  // The second picture is used only when the list holds exactly two; with any other count the
  // first one stays for both states.
  SetPictureBrush(picture, isChecked() && pictures.size() == 2 ? pictures[1] : pictures[0]);
}

AuronLineEdit::AuronLineEdit(const QString& text, QWidget* parent, const QMargins& m)
    : QLineEdit(text, parent), margins(m) {
  setMinimumHeight(112);
}
// Inside the text dialog this hides the keyboard again after the dialog's own destructor did, so
// the hide hook must bear repeated calls.
AuronLineEdit::~AuronLineEdit() { AuronHideTouchKeyboard(); }

void AuronLineEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) AuronShowTouchKeyboard();
  QLineEdit::mousePressEvent(event);
}

void AuronLineEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  const double s = AuronScale(height(), 112);
  QFont f = font();
  f.setPixelSize(std::max(1, AuronLen(25, s)));
  setFont(f);
  setStyleSheet(AuronLineEditStyle(margins, s));
}

// Keeps Qt's built-in edit menu from opening; the ignored event goes on to the parent.
void AuronLineEdit::contextMenuEvent(QContextMenuEvent* event) { event->ignore(); }

// ---------------------------------------------------------------- text input dialog

AuronTextInputDialog::AuronTextInputDialog(const QString& titleText, const QString& text, QWidget* parent, double s)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), scale(s) {
  setModal(true);
  setFixedWidth(AuronLen(720, s));
  // The dialog is a window of its own, so this is a screen position: scale 0.5 puts a 360 pixel
  // wide dialog at (300, 60).
  move(AuronLen(600, s), AuronLen(120, s));
  title = new QLabel(this);
  title->setTextFormat(Qt::PlainText);  // a title may be a language text
  title->setText(titleText);
  QFont tf = title->font();
  tf.setPixelSize(25);
  title->setFont(tf);
  title->setStyleSheet(QStringLiteral("QLabel{color:#f4f4f4;}"));
  closeButton = new AuronCloseButton(this, QStringLiteral("#646464"), QStringLiteral("transparent"));
  closeButton->setFixedSize(AuronRound(84, s), AuronRound(84, s));
  eraseButton = new AuronStdButton(tr("ERASE"), this, {QStringLiteral(":/Qm88/Widget/Image/tool(eraser)c_M.png")});
  // A fixed size also replaces the minimum set in the button's constructor, so scales below 1 can
  // shrink it.
  eraseButton->setFixedSize(AuronRound(116, s), AuronRound(112, s));
  okButton = new AuronEnhancedButton(this, QMargins(0, 0, 0, 0));
  okButton->setFixedSize(AuronRound(116, s), AuronRound(112, s));
  // The margins of 36 above and below leave a visible field 112 - 72 = 40 pixels high at scale 1.
  lineEdit = new AuronLineEdit(text, this, QMargins(0, 36, 0, 36));
  lineEdit->setFixedHeight(AuronLen(112, s));

  connect(closeButton, &QPushButton::clicked, this, &AuronTextInputDialog::reject);
  connect(eraseButton, &QPushButton::clicked, this, &AuronTextInputDialog::clickedEraseButton);
  connect(okButton, &QPushButton::clicked, this, &AuronTextInputDialog::editingFinished);
  // Qt emits this on Return and on loss of focus, and with a validator set only for acceptable
  // input.
  connect(lineEdit, &QLineEdit::editingFinished, this, &AuronTextInputDialog::editingFinished);

  // The keyboard comes up when the dialog is built, not when it is run; reject() or the destructor
  // takes it down.
  AuronShowTouchKeyboard();

  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  auto* top = new QGridLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  // Title and close button share one cell, so the title is centred on the full width and not on
  // what the button leaves.
  top->addWidget(title, 0, 0, Qt::AlignCenter);
  top->addWidget(closeButton, 0, 0, Qt::AlignRight);
  auto* bottom = new QGridLayout;
  const int m = AuronLen(18, s);
  bottom->setContentsMargins(m, m, m, m);
  bottom->setSpacing(m);
  bottom->addWidget(lineEdit, 0, 0, 1, 2);
  bottom->addWidget(eraseButton, 1, 0, Qt::AlignLeft);
  bottom->addWidget(okButton, 1, 1, Qt::AlignRight);
  box->addLayout(top);
  box->addLayout(bottom);
}

AuronTextInputDialog::~AuronTextInputDialog() { AuronHideTouchKeyboard(); }

// Comparing an int with the fractional scale rounds the counts up: scale 1 gives one black and two
// grey rows, scale 1.5 gives two and three.
QList<bool> AuronTextInputDialog::HeaderFootLines(double s) {
  QList<bool> rows;
  for (int i = 0; i < s; ++i) rows << true;
  for (int i = 0; i < 2 * s; ++i) rows << false;
  return rows;
}

void AuronTextInputDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(80, 80, 80));
  const int header = AuronLen(82, scale);
  p.fillRect(QRect(0, 0, width(), header), QColor(120, 120, 120));
  // Works upwards from the header's last row: at scale 1 the header covers rows 0 to 81, with
  // black on 81 and grey on 80 and 79.
  int y = header - 1;
  for (bool black : HeaderFootLines(scale)) {
    p.setPen(QPen(black ? QColor(0, 0, 0) : QColor(75, 75, 75), 1, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(0, y, width() - 1, y);
    --y;
  }
}

void AuronTextInputDialog::reject() {
  AuronHideTouchKeyboard();
  QDialog::reject();
}

// Accepting does not hide the keyboard; that waits for the destructor.
void AuronTextInputDialog::editingFinished() { accept(); }
void AuronTextInputDialog::clickedEraseButton() { lineEdit->clear(); }
void AuronTextInputDialog::setMaxLength(int length) { lineEdit->setMaxLength(length); }
void AuronTextInputDialog::setValidator(const QValidator* validator) { lineEdit->setValidator(validator); }
QString AuronTextInputDialog::textValue() const { return lineEdit->text(); }

// ---------------------------------------------------------------- overlay

AuronExTextInputDialog::AuronExTextInputDialog(const QString& title, const QString& text, QWidget* parent,
                                               double scale)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setStyleSheet(QStringLiteral("QDialog{background-color:black;}"));
  // The opacity dims only this window. The inner dialog is a separate window and stays opaque.
  setWindowOpacity(0.5);
  setModal(true);
  inner = new AuronTextInputDialog(title, text, this, scale);
  showFullScreen();
}

// After exec() the pointer is already null and this does nothing; it matters for an overlay that
// was never run.
AuronExTextInputDialog::~AuronExTextInputDialog() { delete inner.data(); }

// An empty runner brings back the inner dialog's own exec().
void AuronExTextInputDialog::SetRunner(Runner runner) { CurrentRunner() = std::move(runner); }

// Both limits are only stored until exec() applies them. A length of zero or less sets no limit,
// and the validator is not owned, so it must outlive the run.
void AuronExTextInputDialog::setMaxLength(int length) { maxLength_ = length; }
void AuronExTextInputDialog::setValidator(const QValidator* validator) { validator_ = validator; }

int AuronExTextInputDialog::exec() {
  // An overlay runs once: exec() deletes the inner dialog, and a second call returns 0 here.
  if (!inner) return 0;
  if (maxLength_ > 0) inner->setMaxLength(maxLength_);
  if (validator_) inner->setValidator(validator_);
  const int result = CurrentRunner() ? CurrentRunner()(inner) : inner->exec();
  hide();
  // The text is copied before the inner dialog is deleted. The pointer is tested again because the
  // dialog may have been destroyed while its event loop ran; on any result but 1 textValue() keeps
  // its earlier value, at first empty.
  if (result == 1 && inner) result_ = inner->textValue();
  delete inner.data();
  return result;
}

QString AuronExTextInputDialog::textValue() const { return result_; }

AuronTextEdit::AuronTextEdit(QWidget* parent) : QTextEdit(parent) {}
AuronTextEdit::~AuronTextEdit() {
  // Unlike the line edit, this widget touches the keyboard only under this ExecType, so it can
  // serve other modes too.
  if (ExecType == kExecQm88) AuronHideTouchKeyboard();
}

void AuronTextEdit::mousePressEvent(QMouseEvent* event) {
  QTextEdit::mousePressEvent(event);
  if (ExecType == kExecQm88 && event->button() == Qt::LeftButton) AuronShowTouchKeyboard();
}
