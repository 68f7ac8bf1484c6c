/*
 * Sends files to another machine, or receives them from one, over a single TCP connection and
 * shows the progress in a status label. A send runs from StartSend through clientConnected and
 * SendFiles to FinishSend. A receive runs from StartReceive to serverConnection, which asks the
 * user; ReadAvailable then feeds reader_, StoreFile writes each finished file and FinishReceive
 * sorts them into received_ and refused_. The slots test sending_, receiveMode_, asking_ and
 * incoming_ to tell whether an event still counts. Received files last until Stop, the next
 * accepted sender or the destructor, so they must be taken on completed(1).
 */
#include "DialogFileTransfer.h"

#include <algorithm>

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QScreen>
#include <QScrollArea>
#include <QTcpServer>
#include <QTcpSocket>

#include "AddressText.h"
#include "AppConfig.h"
#include "CustomControls.h"
#include "DialogEdit.h"
#include "DialogEnv.h"
#include "DialogList.h"
#include "DialogMsgBox.h"
#include "EntryRules.h"
#include "FileOps.h"
#include "ModelLog.h"
#include "MsgBoxRules.h"
#include "Settings.h"
#include "SettingsFileTexts.h"
#include "SettingsParts.h"
#include "SharedPopups.h"
#include "StreamSocket.h"
#include "DesignCode.h"

using settingsfiles::Text;

namespace {

// Sent with subDialogOpened for both popups, the address entry and the list of listen addresses.
// The three codes below it are the ones buttonClicked tells apart.
constexpr int kReceiverEntryCode = 4402;
constexpr int kReceiverButton = 4001;
constexpr int kListenButton = 4003;
constexpr int kCloseEntry = 4002;
// Text flags of the status label. SetStatusText measures with the label's own flags, so a change
// here changes the measured height along with the drawing.
constexpr int kAlignLeftTopWrap = 0x1021;
// A receive reads what has arrived in pieces of this size; Qt buffers at most
// this much of a sender's data that has not been read yet.
constexpr qint64 kReadPiece = 64 * 1024;
// 1 MiB, or 16 pieces. It counts most while the user is being asked: nothing is read then, and
// once the buffer is full TCP flow control holds the sender back instead of memory growing.
constexpr qint64 kReadBuffer = 1024 * 1024;

void TransferLog(const QString& text) { ModelLog(QStringLiteral("File transfer: ") + text, 1); }

// Milliseconds since the first call, which itself starts the clock. Only differences between two
// results mean anything. An elapsed timer is used because a change of the system time must not
// make a sender look stalled.
qint64 SteadyMs() {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed();
}

// Why a message was refused, in words the user can act on.
QString ReasonText(const transfer::RefusalDetail& d) {
  using transfer::NameFault;
  using transfer::RefusalCause;
  // There is no default case: a cause without a case of its own ends at the empty text after the
  // switch. The texts take d.value as what was sent and d.bound as the limit, so both must be
  // filled for the causes that print them.
  switch (d.cause) {
    case RefusalCause::None:
      return QString();
    case RefusalCause::Damaged:
      return Text("XFR_MSG_0014", "The message is damaged: it is no file transfer of this program.");
    case RefusalCause::TooManyFiles:
      return Text("XFR_MSG_0015", "It announces %1 files, more than the %2 one transfer may hold.")
          .arg(d.value)
          .arg(d.bound);
    case RefusalCause::NameTooLongSent:
      return Text("XFR_MSG_0016", "A file name of %1 characters, longer than the %2 a name may have.")
          .arg(d.value)
          .arg(d.bound);
    case RefusalCause::BadName:
      switch (d.fault) {
        case NameFault::None:
          return QString();
        case NameFault::Empty:
          return Text("XFR_MSG_0017", "The name is empty.");
        case NameFault::NotBare:
          return Text("XFR_MSG_0018",
                      "The name holds a folder, \"..\", a leading dot, a colon or a control character.");
        case NameFault::TooLong:
          return Text("XFR_MSG_0019", "The name is too long to store: %1 bytes, at most %2.").arg(d.value).arg(d.bound);
        case NameFault::NotLog:
          return Text("XFR_MSG_0020", "Not a log file: the name does not end in \".log\".");
        case NameFault::NotSettings:
          return Text("XFR_MSG_0021", "Not a settings file: the name does not end in \".ini\".");
      }
      return QString();
    case RefusalCause::NegativeSize:
      return Text("XFR_MSG_0022", "A size of %1 bytes is not valid.").arg(d.value);
    case RefusalCause::FileTooLarge:
      // Both texts go in with one arg() call, which replaces %1 and %2 in a single pass.
      return Text("XFR_MSG_0023", "The file holds %1, more than the %2 one file may hold.")
          .arg(transfer::SizeText(d.value), transfer::SizeText(d.bound));
    case RefusalCause::TotalTooLarge:
      return Text("XFR_MSG_0024", "The files together would hold more than %1, the most one transfer may hold.")
          .arg(transfer::SizeText(d.bound));
  }
  return QString();
}

// Empty when the machine has no configured interface; StartReceive then reports a listen error
// instead of listening on every address.
QString FirstAddress() {
  return g_appConfig.interfaces.isEmpty() ? QString() : g_appConfig.interfaces.first().address;
}

}  // namespace

DialogFileTransfer::DialogFileTransfer(QWidget* parent)
    : DialogScroll(parent), client_(new QTcpSocket(this)), server_(new QTcpServer(this)) {
  // Both ends connect directly. Without this Qt would apply the application's proxy setting, which
  // has no place between two machines that address each other by IP.
  client_->setProxy(QNetworkProxy::NoProxy);
  server_->setProxy(QNetworkProxy::NoProxy);
  connect(client_, &QTcpSocket::connected, this, &DialogFileTransfer::clientConnected);
  connect(client_, &QTcpSocket::disconnected, this, &DialogFileTransfer::clientDisconnected);
  connect(client_, &QAbstractSocket::errorOccurred, this, &DialogFileTransfer::clientError);
  connect(client_, &QTcpSocket::bytesWritten, this, [this] { SendWritten(); });
  connect(client_, &QTcpSocket::readyRead, this, &DialogFileTransfer::ReceiverSideChanged);
  connect(server_, &QTcpServer::newConnection, this, &DialogFileTransfer::serverConnection);
  // Single shot, and started again at each stage: on connecting, after the write, and once the
  // last byte is out. The bound therefore holds for each stage and not for the send as a whole.
  sendTimer_.setSingleShot(true);
  connect(&sendTimer_, &QTimer::timeout, this, [this] {
    if (!sending_) return;
    TransferLog(QStringLiteral("no answer from %1 within %2 ms").arg(receiverAddress_).arg(sendTimeoutMs_));
    FinishSend(false, {Text("SET_MSG_0035", "Connection error."),
                       Text("XFR_MSG_0005", "No answer from %1.").arg(receiverAddress_)});
  });
  // The rate is judged on every read, and by this tick while nothing comes.
  connect(&rateTimer_, &QTimer::timeout, this, &DialogFileTransfer::serverRead);
  if (g_iScreenType != 0) resize(Scaled(600, DialogScale()), height());
  if (!g_appConfig.interfaces.isEmpty())
    receiverAddress_ = transfer::NetworkAddressText(g_appConfig.interfaces.first().address,
                                                    g_appConfig.interfaces.first().mask);
  listenAddress_ = FirstAddress();
  temporaryParent_ = QDir::tempPath();
}

DialogFileTransfer::~DialogFileTransfer() {
  sendTimer_.stop();
  rateTimer_.stop();
  // Cleared before abort(), which emits disconnected at once on a connected socket:
  // clientDisconnected would otherwise run FinishSend and open a message box from inside the
  // destructor.
  sending_ = false;
  client_->abort();
  receiveMode_ = false;
  server_->close();
  if (incoming_) incoming_->abort();
  // Removes the folder that the paths in received_ point into, so no path handed out earlier is
  // valid after this.
  DiscardReceive();
  received_.clear();
}

bool DialogFileTransfer::Listening() const { return server_->isListening(); }
// 0 means not listening. Otherwise it is the port really bound, which differs from port_ when that
// is 0 and the system picks one.
quint16 DialogFileTransfer::ListeningPort() const { return server_->isListening() ? server_->serverPort() : 0; }

// Same order and length as ReceivedNames, so one index fits both. The files exist only as long as
// receiveFolder_ does.
QStringList DialogFileTransfer::ReceivedPaths() const {
  QStringList paths;
  for (const TransferFile& f : received_) paths << f.path;
  return paths;
}

QStringList DialogFileTransfer::ReceivedNames() const {
  QStringList names;
  for (const TransferFile& f : received_) names << f.name;
  return names;
}

void DialogFileTransfer::Layout(int code) {
  DialogScroll::Layout(code);
  layoutCode_ = code;
  // Bit 0 of the code picks the direction: odd sends, even receives. Of the codes told apart here,
  // 3 sends settings and 2 receives settings (see serverConnection); another odd code is titled as
  // a log, and another even one takes logs.
  sendMode_ = (code & 1) != 0;
  const double s = DialogScale();
  const int h = Scaled(48, s);
  const int w = contentWidget->width();
  auto label = [&](const QString& name, const QRect& rect, const QString& text, int pixels, int flags) {
    DesignBase* l = design.Create(contentWidget, kPlainLabel, name, scrollArea);
    if (!l) return;
    l->setGeometry(rect);
    l->fontPixelSize = pixels;
    l->textColor = Qt::white;
    l->textFlags = flags;
    l->setText(text);
    l->show();
  };
  int y = 0;
  if (sendMode_ && !sendList_.isEmpty()) {
    label(QStringLiteral("labelFile"), QRect(0, 0, w, h),
          code == 3 ? Text("SET_ITM_0162", "Settings") : Text("SET_ITM_0175", "Log"), 18, kTextLeftMiddle);
    auto* file = new QLineEdit(contentWidget);
    file->setObjectName(QStringLiteral("editFile"));
    file->setReadOnly(true);
    file->setStyleSheet(QStringLiteral("color: #C0C0C0"));
    QStringList names;
    for (const QString& path : sendList_) names << transfer::BaseNameOfPath(path);
    // The paths are cut to their names and joined into one line: "/x/a.log" and "/x/b.log" show as
    // "a.log/b.log". The field is for reading only; StartSend works from sendList_.
    file->setText(names.join(QLatin1Char('/')));
    file->setGeometry(0, h, w, h);
    file->show();
    label(QStringLiteral("labelSend"), QRect(0, 2 * h, w, h), Text("SET_ITM_0139", "Destination IP address"), 18,
          kTextLeftMiddle);
    auto* receiver = new CustomEditButton(contentWidget);
    receiver->setObjectName(QStringLiteral("editReceiver"));
    receiver->setStyleSheet(QString::fromLatin1(settingsfiles::kRowButtonSheet));
    receiver->setText(receiverAddress_);
    receiver->setGeometry(0, 3 * h, w, h);
    QFont font = receiver->font();
    SetSkinPixelSize(font, 20);
    receiver->setFont(font);
    connect(receiver, &QPushButton::clicked, this, [this] { buttonClicked(kReceiverButton); });
    receiver->show();
    // Four rows are used above, and half a row is left as a gap: with h at 48 the status starts at
    // 216.
    y = h * 9 / 2;
  }
  // A PC with several addresses receives on the one its user chooses.
  if (!sendMode_ && g_appConfig.interfaces.size() > 1) {
    label(QStringLiteral("labelListen"), QRect(0, 0, w, h), Text("XFR_ITM_0001", "Receive on"), 18, kTextLeftMiddle);
    auto* listen = new CustomPushButton(contentWidget);
    listen->setObjectName(QStringLiteral("buttonListen"));
    listen->setStyleSheet(QString::fromLatin1(settingsfiles::kRowButtonSheet));
    for (const NetworkInterfaceEntry& nif : g_appConfig.interfaces) listen->AddItem(nif.address, nif.address);
    // indexOf gives -1 when listenAddress_ is not among the interfaces, so no entry is then
    // chosen.
    listen->SetCurrentIndex(int(listen->itemTexts.indexOf(listenAddress_)));
    listen->setGeometry(0, h, w, h);
    QFont font = listen->font();
    SetSkinPixelSize(font, 20);
    listen->setFont(font);
    connect(listen, &QPushButton::clicked, this, [this] { buttonClicked(kListenButton); });
    listen->show();
    // Two rows and half a row of gap: 120 with h at 48. With a single interface there is nothing
    // to choose, y stays 0 and the status starts at the top.
    y = h * 5 / 2;
  }
  const QString first =
      sendMode_ ? Text("SET_MSG_0042",
                       "To send the selected settings to device, please follow the procedure below.\n1. Fill the box "
                       "above with the IP address which is displayed on the destination smart device after pressing "
                       "\"Receive\" button.\n2. Press \"Send\" button to start the transferring.")
                : WaitingText();
  // Created empty: SetStatusText looks the label up by name and needs its width and font before it
  // can break the text. The two rows given here become the least height it may shrink to.
  label(QStringLiteral("labelStatus"), QRect(0, y, contentWidget->width(), 2 * h), QString(), 13, kAlignLeftTopWrap);
  statusHeight_ = 2 * h;
  SetStatusText(first);

  QSize screen(1024, 768);
  if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->size();
  // An invisible cover as large as the primary screen, hidden until a popup opens. It lies between
  // this dialog and the popup, so a click beside the popup lands on it and closes the popup.
  if (auto* ghost = qobject_cast<DesignButton*>(design.Create(this, kCoverButton, QStringLiteral("Ghost"), nullptr))) {
    ghost->firstHitOnly = true;
    ghost->setGeometry(QRect(QPoint(0, 0), screen));
    ghost->hide();
    connect(ghost, &DesignButton::clicked, this, [this] { buttonClicked(kCloseEntry); });
  }
}

// Built from listenAddress_ at the time of the call, so it has to be set again whenever that
// address changes, as listenListClicked does.
QString DialogFileTransfer::WaitingText() const {
  return Text("SET_MSG_0043",
              "Waiting for connection.\nIP address of this device is %1.\nPlease press \"Send\" button on "
              "the source device, and follow the procedure displayed on it.")
      .arg(listenAddress_);
}

// The status is broken into lines that fit the dialog's width, a long name
// within itself, and the label grows (the content scrolls) to show them all.
void DialogFileTransfer::SetStatusText(const QString& text) {
  // The text is kept unbroken, even when there is no label yet to show it.
  statusText_ = text;
  DesignBase* status = design.find(QStringLiteral("labelStatus"));
  if (!status) return;
  const QFont font = StatusFont();
  const QStringList lines = WrapToWidth(text.split(QLatin1Char('\n')), font, status->width());
  // Measured as drawn: Japanese and Chinese lines come from a taller fallback font.
  const QFontMetrics metrics(font);
  // The rectangle is 1 << 20 pixels tall so that only the width limits the text and the result is
  // the height it really needs.
  const QRect drawn = metrics.boundingRect(QRect(0, 0, status->width(), 1 << 20), status->textFlags,
                                           lines.join(QLatin1Char('\n')));
  // The largest of three heights wins. With a least height of 96, eight lines spaced 16 apart
  // (128) and a drawn height of 140, the label becomes 140 tall; a short text keeps 96.
  const int height = std::max({statusHeight_, int(lines.size()) * metrics.lineSpacing(), drawn.height()});
  status->ResizeWithTextRect(status->width(), height);
  // The content is never smaller than the viewport; only a status that reaches below it makes the
  // dialog scroll.
  contentWidget->resize(contentWidget->width(), qMax(scrollArea->viewport()->height(), status->y() + height));
  status->setText(lines.join(QLatin1Char('\n')), true);
}

// Must match the font the label draws with, since both the line breaks and the shortening of names
// are measured with it. Without a label it is the default font.
QFont DialogFileTransfer::StatusFont() const {
  QFont font;
  if (DesignBase* status = design.find(QStringLiteral("labelStatus"))) {
    SetSkinPixelSize(font, status->fontPixelSize);
    font.setWeight(status->bold ? QFont::Bold : QFont::Normal);
  }
  return font;
}

// Puts a file name, and a reason if there is one, into a translated line, with a long name
// shortened in the middle so that its start and its ending stay readable. Pass a null reason only
// with a form that has no %2.
QString DialogFileTransfer::FileLine(const char* key, const char* english, const QString& name,
                                     const QString& reason) const {
  const QString form = Text(key, english);
  const QString printable = PrintableText(name);
  QString shown = printable;
  if (DesignBase* status = design.find(QStringLiteral("labelStatus"))) {
    // Only the text before the reason has to share a line with the name; the reason may wrap. For
    // "%1: refused. %2" that leaves ": refused." to be measured.
    const qsizetype reasonAt = form.indexOf(QStringLiteral("%2"));
    QString around = reasonAt < 0 ? form : form.left(reasonAt);
    around.remove(QStringLiteral("%1"));
    const QFontMetrics metrics(StatusFont());
    // The name gets what the fixed text leaves, but at least half the width. In a label 500 wide,
    // fixed text of 80 leaves 420; fixed text of 300 would leave 200, so 250 is used and the line
    // wraps.
    const int room = qMax(status->width() - metrics.horizontalAdvance(around.trimmed()), status->width() / 2);
    shown = metrics.elidedText(printable, Qt::ElideMiddle, room);
  }
  // The two-argument arg() matters here: a file may be called "%2.ini", and a second arg() call
  // would put the reason inside its name.
  return reason.isNull() ? form.arg(shown) : form.arg(shown, reason);
}

QStringList DialogFileTransfer::RefusalLines(const QString& peer, const transfer::RefusalDetail& detail) const {
  QStringList lines{Text("XFR_MSG_0003", "The files from %1 were refused.").arg(peer)};
  const QString reason = ReasonText(detail);
  // A name, where one is to blame, with the reason after it; the reason alone otherwise.
  if (detail.name.isEmpty()) lines << reason;
  else lines << FileLine("XFR_MSG_0011", "%1: refused. %2", detail.name, reason);
  lines << Text("XFR_MSG_0009", "Nothing was kept.");
  return lines;
}

// ---------------------------------------------------------------- the receiver's address

void DialogFileTransfer::buttonClicked(int code) {
  // The cover sends one close code for both popups, so listenListOpen_ decides which one is meant.
  // Any other code opens the address entry.
  if (code == kListenButton) ShowListenList(true);
  else if (code == kCloseEntry && listenListOpen_) ShowListenList(false);
  else ShowReceiverEdit(code != kCloseEntry);
}

// Reports true even with no popup open. That case is harmless to the address entry, since
// ShowReceiverEdit(false) touches it only while it is visible, but subDialogOpened(false) is
// emitted all the same.
bool DialogFileTransfer::closeNestedPopup() {
  if (listenListOpen_) ShowListenList(false);
  else ShowReceiverEdit(false);
  return true;
}

// The list is a popup shared through the host, so it is filled and connected on each opening and
// disconnected on closing. The subDialogOpened signal tells the owner of both changes.
void DialogFileTransfer::ShowListenList(bool open) {
  SharedPopupHost* host = GetSharedPopupHost();
  DesignBase* ghost = design.find(QStringLiteral("Ghost"));
  auto* listen = findChild<CustomPushButton*>(QStringLiteral("buttonListen"));
  if (open) {
    auto* list = host && listen ? qobject_cast<DialogList*>(host->PrepareSubDialog(kSharedListPopup)) : nullptr;
    if (!list) return;
    // The cover is raised first and the list after it; in the other order the cover would take the
    // clicks meant for the list.
    if (ghost) {
      ghost->show();
      ghost->raise();
    }
    list->rowDesignCode = kChoiceRows;
    list->SetButtonTexts({Text("SET_BTN_CANCEL", "Cancel"), Text("SET_BTN_OK", "OK")});
    connect(list, &DialogBase::PressedPopupButton, this, &DialogFileTransfer::listenListClicked);
    DesignBase* caption = design.find(QStringLiteral("labelListen"));
    list->SetTitleText(caption ? caption->GetText() : QString());
    list->ClearItems();
    for (int r = 0; r < listen->itemTexts.size(); ++r) {
      list->AddRow(listen->itemTexts.at(r), listen->itemValues.value(r));
      list->colours.last() = Qt::white;
    }
    list->SetCheckedOnly(listen->currentIndex);
    // The popup has a parent of its own, so this dialog's top left corner is taken to screen
    // coordinates and from there into that parent's.
    const QPoint at = mapToGlobal(QPoint(0, 0));
    list->move(list->parentWidget() ? list->parentWidget()->mapFromGlobal(at) : at);
    list->show();
    list->raise();
    list->Layout(-1);
    listenListOpen_ = true;
    emit subDialogOpened(true, kReceiverEntryCode);
    return;
  }
  if (ghost) ghost->hide();
  if (DialogBase* list = host ? host->GetSubDialog(kSharedListPopup) : nullptr) {
    // Drops every connection from the list to this dialog. One left behind would deliver the
    // answers given to the popup's next user here, and another opening would call
    // listenListClicked twice for one press.
    if (listenListOpen_) disconnect(list, nullptr, this, nullptr);
    list->hide();
  }
  listenListOpen_ = false;
  emit subDialogOpened(false, -1);
}

void DialogFileTransfer::listenListClicked(int index) {
  SharedPopupHost* host = GetSharedPopupHost();
  auto* list = host ? qobject_cast<DialogList*>(host->GetSubDialog(kSharedListPopup)) : nullptr;
  auto* listen = findChild<CustomPushButton*>(QStringLiteral("buttonListen"));
  // Read before the list is closed below, while it still holds this dialog's rows and choice.
  const QString chosen = list ? list->LastCheckedText() : QString();
  ShowListenList(false);
  // Listening moves to the chosen address; a sender being served is not cut.
  if (index != 1 || !listen || chosen.isEmpty() || chosen == listenAddress_ || incoming_ || asking_) return;
  listen->SetCurrentIndex(int(listen->itemTexts.indexOf(chosen)));
  listenAddress_ = chosen;
  // StartReceive returns at once while receiveMode_ is set and keeps a server that already
  // listens, so both must be undone before it can bind the new address. If no receive was open,
  // only the address changes and the next StartReceive uses it.
  const bool wasReceiving = receiveMode_;
  receiveMode_ = false;
  server_->close();
  // Set before StartReceive, so that a listen error it reports is not overwritten by the waiting
  // text.
  SetStatusText(WaitingText());
  if (wasReceiving) StartReceive();
}

// Opens or closes the shared text entry for the destination address, in the same manner as
// ShowListenList. Everything the entry depends on is set before Layout(0), as another user of the
// popup may have left other values.
void DialogFileTransfer::ShowReceiverEdit(bool open) {
  SharedPopupHost* host = GetSharedPopupHost();
  DesignBase* ghost = design.find(QStringLiteral("Ghost"));
  auto* receiver = findChild<CustomEditButton*>(QStringLiteral("editReceiver"));
  if (open) {
    auto* edit = host && receiver ? qobject_cast<DialogEdit*>(host->PrepareSubDialog(kSharedEditPopup)) : nullptr;
    if (!edit) return;
    if (ghost) {
      ghost->show();
      ghost->raise();
    }
    edit->SetButtonTexts({Text("SET_BTN_CANCEL", "Cancel"), Text("SET_BTN_OK", "OK")});
    connect(edit, &DialogBase::PressedPopupButton, this, &DialogFileTransfer::editDialogClicked);
    DesignBase* send = design.find(QStringLiteral("labelSend"));
    edit->SetTitleText(send ? send->GetText() : Text("SET_ITM_0139", "Destination IP address"));
    edit->maxLength = 260;
    edit->editFontSize = 48;
    edit->multiLine = false;
    edit->password = false;
    edit->labelText.clear();
    // The entry takes every key and judges the address at OK: a key filter
    // made another address of what was typed without a word ("192,168,0,10"
    // became 192168010, which is 11.116.64.74).
    edit->SetValidator(nullptr);
    edit->messages = settings::EntryRuleNotes(settings::EntryRule::kHostAddress);
    edit->refusal.clear();
    edit->text = receiver->text();
    const QPoint at = mapToGlobal(QPoint(0, 0));
    edit->move(edit->parentWidget() ? edit->parentWidget()->mapFromGlobal(at) : at);
    edit->show();
    edit->raise();
    edit->Layout(0);
    emit subDialogOpened(true, kReceiverEntryCode);
    return;
  }
  if (ghost) ghost->hide();
  if (DialogBase* edit = host ? host->GetSubDialog(kSharedEditPopup) : nullptr) {
    // A hidden entry is left alone: closing can be asked for when this dialog never opened it.
    if (edit->isVisible()) {
      disconnect(edit, nullptr, this, nullptr);
      edit->hide();
    }
  }
  emit subDialogOpened(false, -1);
}

// Index 1 is OK, the second of the two button texts; any other index closes the entry and leaves
// the address as it was.
void DialogFileTransfer::editDialogClicked(int index) {
  SharedPopupHost* host = GetSharedPopupHost();
  auto* edit = host ? qobject_cast<DialogEdit*>(host->GetSubDialog(kSharedEditPopup)) : nullptr;
  if (index == 1 && edit)
    if (auto* receiver = findChild<CustomEditButton*>(QStringLiteral("editReceiver"))) {
      const QString typed = edit->lineEditor ? edit->lineEditor->text() : edit->text;
      // What is no address is refused under the entry, which stays open with it.
      const std::optional<QString> taken = settings::TakenEntryText(settings::EntryRule::kHostAddress, typed);
      if (!taken) {
        // The typed text is put back before the entry is laid out again, so that the user corrects
        // it instead of starting over.
        edit->text = typed;
        edit->refusal = settings::EntryRefusal(typed);
        edit->Layout(0);
        if (edit->lineEditor) edit->lineEditor->setFocus();
        return;
      }
      // Changes only the button. StartSend reads the address from there and copies it to
      // receiverAddress_ when a send really starts.
      receiver->setText(*taken);
    }
  ShowReceiverEdit(false);
}

// ---------------------------------------------------------------- sending

bool DialogFileTransfer::StartSend() {
  // Returns true only when a connection attempt was started; how it ended comes later through
  // completed(0) or completed(-1). On false nothing was sent and completed is not emitted. The
  // socket and the listener are not used together: an open receive blocks a send.
  if (sending_ || receiveMode_) return false;
  auto* receiver = findChild<CustomEditButton*>(QStringLiteral("editReceiver"));
  const QString text = receiver ? receiver->text() : QString();
  // Only an address the program's one reader takes: a name would be looked
  // up, and the entry is for the address the other PC shows.
  const AddressReading reading = ReadAddress(text, AddressKinds::kIPv4OrIPv6);
  // An empty entry and a wrong one get the same message; only the wrong one is logged, with the
  // reader's reason.
  if (!reading.taken()) {
    if (!text.isEmpty())
      TransferLog(QStringLiteral("not an address: \"%1\": %2").arg(PrintableText(text), reading.why));
    settingsfiles::Ask({Text("SET_MSG_0028", "Please enter the destination IP address.")}, kMsgOk, kMsgOk);
    return false;
  }
  // Every file is read before anything is sent: a file that cannot be read
  // is not sent as an empty one that would replace the other PC's copy.
  QList<transfer::OutgoingFile> files;
  for (const QString& path : sendList_) {
    QFile file(path);
    transfer::OutgoingFile out{QFileInfo(path).fileName(), {}};
    bool ok = file.open(QIODevice::ReadOnly);
    // Skipped when open() failed. An empty piece can mean the end of the file or a failed read, so
    // the file's error state is asked to tell them apart.
    while (ok && !file.atEnd()) {
      const QByteArray piece = file.read(32768);
      if (piece.isEmpty() && file.error() != QFileDevice::NoError) ok = false;
      out.bytes.append(piece);
    }
    if (!ok) {
      TransferLog(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
      settingsfiles::Ask({Text("SET_MSG_0023", "Unable to open file."), QFileInfo(path).fileName()}, kMsgOk, kMsgOk);
      return false;
    }
    files << out;
  }
  if (files.isEmpty()) return false;
  message_ = transfer::BuildTransferMessage(files);
  // Aborted while sending_ is still false, so that a late signal from an earlier connection is
  // ignored and does not end the new send.
  client_->abort();
  sending_ = true;
  written_ = false;
  SetStatusText(Text("SET_MSG_0030", "Connect to host..."));
  // The button stays off until FinishSend or Stop turns it on again; every way out of a running
  // send has to pass one of them.
  SetButtonEnabled(1, false);
  // Kept as typed for the messages and the log; the connection itself uses the reader's form of
  // the address.
  receiverAddress_ = text;
  TransferLog(QStringLiteral("sending %1 file(s), %2 bytes, to %3 port %4")
          .arg(files.size())
          .arg(message_.size())
          .arg(reading.text)
          .arg(port_));
  // Unbuffered: the receiver's end of the connection is looked at before
  // Qt reads it, which would take an orderly close and a reset alike.
  client_->connectToHost(QHostAddress(reading.text), port_, QIODevice::ReadWrite | QIODevice::Unbuffered);
  sendTimer_.start(sendTimeoutMs_);
  return true;
}

void DialogFileTransfer::clientConnected() {
  if (!sending_) return;
  qDebug() << "### DialogFileTransfer::clientConnected";
  SetStatusText(Text("SET_MSG_0033", "Sending..."));
  SendFiles();
}

void DialogFileTransfer::SendFiles() {
  // True only if the socket took the whole message. Otherwise neither SendWritten nor
  // ReceiverSideChanged can count the send as complete, and it ends in failure.
  written_ = client_->write(message_) == message_.size();
  message_.clear();
  sendTimer_.start(sendTimeoutMs_);
  // Called by hand, because the write may already have left nothing pending, and a bytesWritten
  // that came during write() met written_ still false.
  SendWritten();
}

void DialogFileTransfer::SendWritten() {
  // Runs on every bytesWritten, so it returns until the last byte has left the socket's own
  // buffer. That the system has taken the bytes does not show that the receiver has them.
  if (!sending_ || !written_ || client_->bytesToWrite() > 0) return;
  // Everything is with the connection. The receiver closes it once it has
  // the last file (the message's only answer): that close is waited for,
  // within the bound, from the last byte on.
  sendTimer_.start(sendTimeoutMs_);
  TransferLog(QStringLiteral("every byte handed to the connection; waiting for %1 to close it").arg(receiverAddress_));
}

void DialogFileTransfer::ReceiverSideChanged() {
  if (!sending_) return;
  // A close by the other side also makes the socket readable, so this slot sees both data and the
  // end. The end is looked at without being read.
  switch (ka7::platform::PeekStreamPeerEnd(client_->socketDescriptor())) {
    case ka7::platform::StreamPeerEnd::kOpen:
      // The receiver sends nothing; whatever comes is not kept.
      client_->readAll();
      return;
    case ka7::platform::StreamPeerEnd::kClosed:
      // An orderly close counts as success only after the last byte. If it comes earlier, the
      // receiver gave up, and the case goes on to the failure below, just as a reset does.
      if (written_ && client_->bytesToWrite() == 0) {
        FinishSend(true, {});
        return;
      }
      break;
    case ka7::platform::StreamPeerEnd::kReset:
      break;
  }
  TransferLog(QStringLiteral("%1 ended the connection before it had taken the whole message").arg(receiverAddress_));
  FinishSend(false, {Text("SET_MSG_0034", "Connection is disconnected.")});
}

void DialogFileTransfer::clientDisconnected() {
  if (!sending_) return;
  // Gone without the orderly close after the last byte.
  FinishSend(false, {Text("SET_MSG_0034", "Connection is disconnected.")});
}

void DialogFileTransfer::clientError() {
  // An error and a disconnect may both be signalled for one broken connection. The first to arrive
  // runs FinishSend, which clears sending_, so the second stops here and the user sees one
  // message.
  if (!sending_) return;
  TransferLog(QStringLiteral("connection error: %1").arg(client_->errorString()));
  if (client_->error() == QAbstractSocket::RemoteHostClosedError) {
    FinishSend(false, {Text("SET_MSG_0034", "Connection is disconnected.")});
    return;
  }
  FinishSend(false, {Text("SET_MSG_0035", "Connection error."), client_->errorString()});
}

void DialogFileTransfer::FinishSend(bool ok, const QStringList& messageLines) {
  // Cleared first, as the abort() below can emit disconnected and would come back here through
  // clientDisconnected.
  sending_ = false;
  written_ = false;
  sendTimer_.stop();
  message_.clear();
  client_->abort();
  if (ok) {
    TransferLog(QStringLiteral("sent to %1").arg(receiverAddress_));
    SetStatusText(Text("SET_MSG_0002", "Sent."));
    SetButtonEnabled(1, true);
    emit completed(0);
    return;
  }
  SetStatusText(messageLines.value(0));
  SetButtonEnabled(1, true);
  // The status shows the first line only and the box shows them all. completed(-1) follows once
  // the user has answered, so its receiver may close the dialog without cutting the message short.
  settingsfiles::Ask(messageLines, kMsgOk, kMsgOk);
  emit completed(-1);
}

// ---------------------------------------------------------------- receiving

void DialogFileTransfer::StartReceive() {
  // Opens the listener and marks the receive as open. A server that is already listening is kept
  // as it is.
  if (sending_ || receiveMode_) return;
  if (!server_->isListening()) {
    const QHostAddress address(listenAddress_);
    // The tests run from left to right, so listen() is not tried with an empty address or with
    // text that is no address. On failure receiveMode_ stays false, and StartReceive can be called
    // again.
    if (listenAddress_.isEmpty() || address.isNull() || !server_->listen(address, port_)) {
      const QString why = listenAddress_.isEmpty() ? QStringLiteral("no network address") : server_->errorString();
      qDebug().noquote() << "### DialogFileTransfer::StartReceive:" << why;
      TransferLog(QStringLiteral("cannot listen on %1 port %2: %3").arg(listenAddress_).arg(port_).arg(why));
      SetStatusText(Text("SET_MSG_0031", "Server listen error!"));
      return;
    }
  }
  receiveMode_ = true;
  TransferLog(QStringLiteral("waiting on %1 port %2").arg(listenAddress_).arg(server_->serverPort()));
}

void DialogFileTransfer::Stop() {
  if (sending_) {
    // A stopped send ends silently: with sending_ cleared before abort(), no message box opens and
    // completed is not emitted.
    sending_ = false;
    written_ = false;
    sendTimer_.stop();
    message_.clear();
    client_->abort();
    SetButtonEnabled(1, true);
  }
  const bool wasReceiving = receiveMode_ || server_->isListening();
  // Cleared before the sender is dropped. Stop can run while serverConnection waits for the user's
  // answer, and that function tests incoming_ and receiveMode_ when it goes on.
  receiveMode_ = false;
  rateTimer_.stop();
  // Nothing listens once the receive is over.
  server_->close();
  if (incoming_) DropIncoming(QStringLiteral("receive closed"));
  // Deletes the received files from disk as well, so whoever wants them must copy them before
  // calling Stop.
  DiscardReceive();
  received_.clear();
  if (wasReceiving) TransferLog(QStringLiteral("stopped listening"));
}

QString DialogFileTransfer::PeerIPv4(const QTcpSocket* socket) const {
  bool ok = false;
  const quint32 v4 = socket->peerAddress().toIPv4Address(&ok);
  return ok ? QHostAddress(v4).toString() : QStringLiteral("0.0.0.0");
}

// The form for messages and the log, which keeps an IPv6 address readable instead of turning it
// into 0.0.0.0.
QString DialogFileTransfer::PeerText(const QTcpSocket* socket) const {
  bool ok = false;
  const quint32 v4 = socket->peerAddress().toIPv4Address(&ok);
  return ok ? QHostAddress(v4).toString() : socket->peerAddress().toString();
}

void DialogFileTransfer::serverConnection() {
  while (server_->hasPendingConnections()) {
    QTcpSocket* socket = server_->nextPendingConnection();
    if (!socket) break;
    socket->setProxy(QNetworkProxy::NoProxy);
    // Set before the question is asked, since data may arrive while the user is still deciding.
    socket->setReadBufferSize(kReadBuffer);
    const QString peer = PeerText(socket);
    // One sender at a time, and only while a receive is open.
    if (incoming_ || asking_ || !receiveMode_) {
      TransferLog(QStringLiteral("refused a connection from %1: %2")
              .arg(peer, receiveMode_ ? QStringLiteral("another sender is being served") : QStringLiteral("not receiving")));
      socket->abort();
      socket->deleteLater();
      continue;
    }
    incoming_ = socket;
    receivedBytes_ = 0;
    // Taken now: a sender that has written everything may be gone (and its
    // socket without a peer address) by the time the user answers.
    incomingPeer_ = peer;
    const QString peerIPv4 = PeerIPv4(socket);
    qDebug().noquote() << "### DialogFileTransfer::serverConnection" << peer;
    TransferLog(QStringLiteral("connection from %1").arg(peer));
    // The question runs its own event loop, so another connection can enter this function
    // meanwhile. It finds incoming_ and asking_ set and is turned away.
    asking_ = true;
    const bool accepted = settingsfiles::Ask({Text("XFR_MSG_0001", "Accept files from %1?").arg(peer)},
                                             kMsgYes | kMsgNo, kMsgYes);
    asking_ = false;
    // Empty here means that the receive was stopped during the question; the socket has been
    // dropped already and must not be touched.
    if (!incoming_) continue;
    if (!accepted || !receiveMode_) {
      DropIncoming(QStringLiteral("files from %1 not accepted").arg(peer));
      SetStatusText(Text("XFR_MSG_0002", "The files from %1 were not accepted.").arg(peer));
      continue;
    }
    // The files of the previous receive go only now: a sender that the user turns down does not
    // cost them.
    DiscardReceive();
    received_.clear();
    refused_.clear();
    const transfer::ReceiveKind kind = layoutCode_ == 2 ? transfer::ReceiveKind::Settings : transfer::ReceiveKind::Logs;
    reader_ = std::make_unique<transfer::TransferReader>(kind, peerIPv4, transfer::LimitsFor(kind));
    // Connected only after the answer, so no byte is read before the user agrees. The signals that
    // came earlier are lost, which the two calls at the end of the loop make up for.
    connect(socket, &QTcpSocket::readyRead, this, &DialogFileTransfer::serverRead);
    connect(socket, &QTcpSocket::disconnected, this, &DialogFileTransfer::SenderGone);
    SetStatusText(Text("SET_MSG_0036", "Receiving..."));
    // The time starts at the answer and not at the connection, so a user who thinks for a minute
    // does not make the sender look slow.
    lastBytesMs_ = NowMs();
    recentBytes_ = transfer::RecentBytes(receiveTimeoutMs_);
    recentBytes_.Start(lastBytesMs_);
    // A twentieth of the window, kept between 10 and 1000 ms: a window of 4000 gives 200, one of
    // 30000 gives 1000 instead of 1500, and one of 100 gives 10 instead of 5.
    rateTimer_.start(qBound(10, receiveTimeoutMs_ / 20, 1000));
    serverRead();
    // The sender may have written everything and left before its disconnected signal was
    // connected. SenderGone reads what remains before it judges. If serverRead has already ended
    // the receive, incoming_ is null and nothing happens.
    if (incoming_ && incoming_->state() != QAbstractSocket::ConnectedState) SenderGone();
  }
}

// Also called by rateTimer_. The rate is judged only if the receive is still running after the
// read.
void DialogFileTransfer::serverRead() {
  if (ReadAvailable()) CheckRate();
}

// Returns true while the receive goes on, and false once it has been finished, refused or failed,
// or when none is running. After false the caller must not use reader_ or incoming_, which may be
// gone.
bool DialogFileTransfer::ReadAvailable() {
  while (incoming_ && reader_ && incoming_->bytesAvailable() > 0) {
    const QByteArray piece = incoming_->read(kReadPiece);
    receivedBytes_ += piece.size();
    if (!piece.isEmpty()) {
      lastBytesMs_ = NowMs();
      recentBytes_.Add(lastBytesMs_, piece.size());
    }
    // One piece can complete several files or none. Those completed are stored before the refusal
    // is looked at; if the same piece also breaks a rule, they are discarded with the rest.
    const QList<transfer::ReceivedFile> files = reader_->Feed(piece);
    for (const transfer::ReceivedFile& file : files) {
      if (!StoreFile(file)) {
        FailReceive(QStringLiteral("\"%1\" could not be stored; nothing kept").arg(PrintableText(file.name)),
                    Text("XFR_MSG_0006", "The files from %1 could not be stored.").arg(incomingPeer_));
        return false;
      }
    }
    if (reader_->refusal() != transfer::Refusal::None) {
      const QString peer = incomingPeer_;
      TransferLog(QStringLiteral("refused the files from %1: %2; nothing kept").arg(peer, reader_->RefusalText()));
      DiscardReceive();
      DropIncoming(QStringLiteral("message refused"));
      // The lines are made from the reader's details, so the reader has to live until after this.
      SetStatusText(RefusalLines(peer, reader_->Detail()).join(QLatin1Char('\n')));
      reader_.reset();
      rateTimer_.stop();
      return false;
    }
    if (reader_->Done()) {
      FinishReceive();
      return false;
    }
  }
  // Everything that has arrived is used up, and the message is not complete yet.
  return incoming_ && reader_;
}

void DialogFileTransfer::SetClock(Clock clock) { clock_ = std::move(clock); }

// Every time in a receive must come from here: the window and lastBytesMs_ are compared with each
// other, and two clocks would not agree.
qint64 DialogFileTransfer::NowMs() const { return clock_ ? clock_() : SteadyMs(); }

// Returns true if it ended the receive. It sums the bytes over a window instead of timing the gaps
// between reads, as a sender with one byte now and then would never leave a long gap.
bool DialogFileTransfer::CheckRate() {
  if (!incoming_ || !reader_) return false;
  const qint64 now = NowMs();
  if (!recentBytes_.Below(now, kMinReceiveBytesPerSecond)) return false;
  const QString peer = incomingPeer_;
  // Nothing for half the window: the sender has stopped rather than slowed down.
  if (now - lastBytesMs_ >= receiveTimeoutMs_ / 2) {
    // With a window of 20000 ms, a silence of 10000 or more is reported as stopped and one of 9999
    // as too slow. Both end the receive; only the words differ.
    FailReceive(QStringLiteral("nothing from %1 for %2 ms; nothing kept").arg(peer).arg(now - lastBytesMs_),
                Text("XFR_MSG_0007", "The sender %1 stopped sending. Nothing was received.").arg(peer));
    return true;
  }
  FailReceive(QStringLiteral("%1 sent %2 bytes in the last %3 ms (%4 of %5 bytes in all), less than %6 bytes/s; "
                             "nothing kept")
                  .arg(peer)
                  .arg(recentBytes_.InWindow(now))
                  .arg(receiveTimeoutMs_)
                  .arg(receivedBytes_)
                  .arg(reader_->AnnouncedBytes())
                  .arg(kMinReceiveBytesPerSecond),
              Text("XFR_MSG_0008", "The sender %1 sent too slowly. Nothing was received.").arg(peer));
  return true;
}

// Ends the running receive with nothing kept and says why; the next sender can come.
void DialogFileTransfer::FailReceive(const QString& logText, const QString& status) {
  // The listener and receiveMode_ are left alone, which is what lets another sender connect after
  // a failure.
  rateTimer_.stop();
  TransferLog(logText);
  DiscardReceive();
  reader_.reset();
  DropIncoming(QStringLiteral("receive failed"));
  SetStatusText(status);
}

void DialogFileTransfer::SenderGone() {
  // The last bytes may still lie in the socket when the sender leaves. If they complete the
  // message, ReadAvailable finishes it as a success and there is nothing more to do.
  if (!ReadAvailable()) return;
  // Cut before the last file: nothing of this message is kept.
  rateTimer_.stop();
  // Logged before the clean-up below, which empties stored_ and drops the reader that these
  // numbers come from.
  TransferLog(QStringLiteral("the sender %1 left after %2 of %3 file(s); nothing kept")
          .arg(incomingPeer_)
          .arg(stored_.size())
          .arg(reader_->FileCount()));
  DiscardReceive();
  reader_.reset();
  DropIncoming(QStringLiteral("sender gone"));
  SetStatusText(Text("SET_MSG_0034", "Connection is disconnected."));
}

// The one place that gives up the current sender; it does nothing when there is none. Files and
// reader are not touched, so the callers deal with those.
void DialogFileTransfer::DropIncoming(const QString& logText, bool graceful) {
  QTcpSocket* socket = incoming_;
  incoming_ = nullptr;
  if (!socket) return;
  TransferLog(logText);
  // Disconnected before the socket is closed: its disconnected signal would otherwise call
  // SenderGone for a receive that has already been dealt with.
  disconnect(socket, nullptr, this, nullptr);
  // Only a receive that took the whole message ends in order: the sender
  // tells that from a reset, which every other end of a connection it has
  // written to is. (Reset before it has written, its connect would be tried
  // again at once; closed then, its write finds the connection gone.)
  if (graceful) {
    socket->close();
  } else {
    if (socket->bytesAvailable() > 0 || receivedBytes_ > 0) ka7::platform::ResetOnClose(socket->socketDescriptor());
    socket->abort();
  }
  // Not deleted at once, because this often runs inside a slot called by the socket itself.
  socket->deleteLater();
}

// Forgets the files of the current message and removes their folder. The list received_ is not
// cleared here, though its files lie in the same folder, so callers that may have entries there
// clear it too.
void DialogFileTransfer::DiscardReceive() {
  stored_.clear();
  // The test for an empty name is essential: QDir takes an empty path as the current directory,
  // and removeRecursively would delete that.
  if (!receiveFolder_.isEmpty()) QDir(receiveFolder_).removeRecursively();
  receiveFolder_.clear();
}

bool DialogFileTransfer::StoreFile(const transfer::ReceivedFile& file) {
  qDebug().noquote() << "### DialogFileTransfer: file" << PrintableText(file.name) << file.size;
  // Made for the first file only, so a message without files, or one refused before its first
  // file, leaves no folder behind.
  if (receiveFolder_.isEmpty()) {
    receiveFolder_ =
        QString::fromStdString(ka7::platform::MakePrivateFolder(temporaryParent_.toStdString(), "ka7transfer-"));
    if (receiveFolder_.isEmpty()) {
      TransferLog(QStringLiteral("no private folder under %1").arg(temporaryParent_));
      return false;
    }
  }
  // Built with an explicit length so that zero bytes in the data do not cut it short.
  const std::string bytes(file.data.constData(), size_t(file.data.size()));
  if (!ka7::platform::WriteNewFile(receiveFolder_.toStdString(), file.name.toStdString(), bytes, true)) return false;
  const QString path = receiveFolder_ + QLatin1Char('/') + file.name;
  // A second file of the same name replaced the first.
  for (qsizetype i = stored_.size() - 1; i >= 0; --i)
    if (stored_.at(i).name == file.name) stored_.removeAt(i);
  // Added at the end after the older entry was removed: names arriving as a, b, a are listed as b,
  // a, with the size of the second a.
  stored_ << TransferFile{file.name, path, file.size};
  return true;
}

void DialogFileTransfer::FinishReceive() {
  rateTimer_.stop();
  const QString peer = incomingPeer_;
  const bool settings = reader_ && layoutCode_ == 2;
  // Taken before the reader is dropped on the next line, since it decides the wording further
  // down.
  const int announced = reader_ ? reader_->FileCount() : 0;
  reader_.reset();
  received_.clear();
  refused_.clear();
  // Every file in the order it came, kept or not, and why not.
  QStringList files;
  for (const TransferFile& f : stored_) {
    // Only a settings file of this program goes on to the export folder.
    if (settings && !ReadIniDataVersion(f.path, true)) {
      TransferLog(QStringLiteral("\"%1\" from %2 is no settings file of this program; dropped").arg(f.name, peer));
      // Removed from the folder at once; the other files stay there for whoever handles
      // completed(1).
      QFile::remove(f.path);
      refused_ << RefusedTransferFile{f.name, Text("XFR_MSG_0004", "Not a settings file of this program.")};
      files << FileLine("XFR_MSG_0011", "%1: refused. %2", f.name, refused_.last().reason);
      continue;
    }
    received_ << f;
    files << FileLine("XFR_MSG_0010", "%1: received.", f.name);
  }
  // Only the list is emptied. DiscardReceive would delete the folder that received_ now points
  // into.
  stored_.clear();
  QStringList status;
  if (announced == 0) {
    // A message of no files: there is nothing to take on.
    status << Text("XFR_MSG_0012", "The sender %1 sent no files. Nothing was received.").arg(peer);
  } else {
    // "Received." only when something was: a receive of strangers' files alone kept nothing.
    if (!received_.isEmpty()) status << Text("SET_MSG_0037", "Received.");
    status << files;
    if (received_.isEmpty()) status << Text("XFR_MSG_0009", "Nothing was kept.");
  }
  SetStatusText(status.join(QLatin1Char('\n')));
  TransferLog(QStringLiteral("received %1 of %2 file(s) from %3").arg(received_.size()).arg(announced).arg(peer));
  // The orderly close is the sender's sign of success, even if some files were dropped above. It
  // comes before the message box below, so that the sender's timeout does not run out while the
  // user reads.
  DropIncoming(QStringLiteral("receive done"), true);
  // With nothing kept, completed is not emitted: the dialog stays open with its status and goes on
  // listening.
  if (!receiveMode_ || received_.isEmpty()) return;
  // The settings form takes the kept files on and closes this dialog: the
  // ones not kept are said first, while the user can still read why.
  if (!refused_.isEmpty()) {
    QStringList lines{Text("XFR_MSG_0013", "Not every file from %1 was kept:").arg(peer)};
    for (const RefusedTransferFile& f : refused_) lines << FileLine("XFR_MSG_0011", "%1: refused. %2", f.name, f.reason);
    // The dialog can be deleted while the box is open. The pointer then turns null, and no member
    // may be touched after that.
    const QPointer<DialogFileTransfer> self(this);
    // incoming_ is null by now, so this flag alone turns away a new sender, whose acceptance would
    // delete the files just received.
    asking_ = true;
    settingsfiles::Ask(lines, kMsgOk, kMsgOk);
    if (!self) return;
    asking_ = false;
  }
  // Tested again because Stop may have run while the box was open; it clears both, and there would
  // be nothing left to hand on.
  if (receiveMode_ && !received_.isEmpty()) emit completed(1);
}
