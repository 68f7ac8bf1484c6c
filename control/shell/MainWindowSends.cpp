// The send service itself (MicSendService): the one place the link's
// requests are made and its queue is followed. The program's forms send
// through SendToBody alone; this source alone is built as the service's own
// (KA7_THE_SEND_SERVICE_SOURCE), where its marks let it call the link.
#include "MainWindow.h"

#include <QEventLoop>
#include <QPointer>

#include <memory>
#include <utility>

#include "LogWriter.h"
#include "MainWindowRules.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "QmcModeData.h"
#include "WidgetMicroscopeBase.h"

using namespace mainwindow;

namespace {

void Log(const QString& text, int level = 1) {
  MainWindow::WatchLog(text, level);
  g_LogWriter.writeLine(text, level);
}

}  // namespace

KA7_THE_SEND_SERVICE_BEGIN
int MainWindow::MicSendData(const QmcData& data, bool dropWhenBusy) {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link) return 0;
  if (dropWhenBusy &&
      DropBusyRequest(link->m_iQueued, link->m_iAnswered, link->m_iRefused, link->m_elapsedQueue.elapsed(),
                      link->QueueBoundMs())) {
    link->NoteNotSent(NotSentBecause::kBusy);
    return 0;
  }
  Log(QStringLiteral("### MicSendData."));
  return link->SendDataChange(data);
}

int MainWindow::MicSendMetaData(const QmcMetaData& meta) {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link) return 0;
  if (SoftLimitsRefused(meta)) return -1;
  QmcMetaData copy = meta;
  return link->SendMetaData(copy);
}

int MainWindow::MicSendDedicated(const QmcDedicated& dedicated) {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link) return 0;
  QmcDedicated copy = dedicated;
  return link->SendDedicated(copy);
}

int MainWindow::MicSendMode(const QmcModeData& mode) {
  WidgetMicroscopeBase* link = ActiveLink();
  return link ? link->SendMode(mode) : 0;
}

int MainWindow::MicSendCommand(const QString& command) {
  WidgetMicroscopeBase* link = ActiveLink();
  return link ? link->SendCommandText(command, true) : 0;
}

void MainWindow::MicSendFollowUpCommands() {
  if (WidgetMicroscopeBase* link = ActiveLink()) link->SendFollowUpCommands();
}

int MainWindow::MicSendCommandList(const QStringList& texts) {
  WidgetMicroscopeBase* link = ActiveLink();
  return link ? link->SendCommandList(texts) : 0;
}

int MainWindow::MicSendCameraPower(int value) {
  WidgetMicroscopeBase* link = ActiveLink();
  return link ? link->SendCameraPower(value) : 0;
}

int MainWindow::MicSendAll(const QmcMetaData& meta, const QmcDedicated& dedicated, const QmcModeData& modes) {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link) return 0;
  // The link narrows the masks of what it reads back: it gets copies.
  QmcMetaData m = meta;
  QmcDedicated d = dedicated;
  return link->SendAll(m, d, modes);
}

void MainWindow::MicReloadEpiLed() {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link) return;
  Log(QStringLiteral("### MicReloadEpiLed."));
  link->SendEpiLedReload();
}

SendEnd MainWindow::WaitForSendEnd() {
  const QPointer<WidgetMicroscopeBase> link = ActiveLink();
  if (!link) return SendEnd::NotSent(NotSentBecause::kNotConnected);
  const int watch = link->WatchQueue();
  if (!link->EndOf(watch)) {
    // Bounded by the link: it gives the body up when it stops answering.
    QEventLoop loop;
    connect(link, &WidgetMicroscopeBase::queueEnded, &loop, [&] {
      if (link->EndOf(watch)) loop.quit();
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  // Still under way: the program is ending.
  const SendEnd end = link ? link->EndOf(watch).value_or(SendEnd::Lost()) : SendEnd::Lost();
  if (link) link->Unwatch(watch);
  return end;
}

void MainWindow::FollowSendEnd(QObject* context, std::function<void(const SendEnd&)> then) {
  const QPointer<WidgetMicroscopeBase> link = ActiveLink();
  if (!link) {
    then(SendEnd::NotSent(NotSentBecause::kNotConnected));
    return;
  }
  const int watch = link->WatchQueue(false);
  if (const std::optional<SendEnd> end = link->EndOf(watch)) {
    link->Unwatch(watch);
    then(*end);
    return;
  }
  // Every watch ends, answered or with the queue; one whose sender has gone
  // is let go then.
  const QPointer<QObject> follower = context;
  const bool hasContext = context != nullptr;
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(link, &WidgetMicroscopeBase::queueEnded, link,
                        [link, watch, follower, hasContext, connection, then = std::move(then)] {
                          const std::optional<SendEnd> end = link->EndOf(watch);
                          if (!end) return;
                          link->Unwatch(watch);
                          QObject::disconnect(*connection);
                          if (!hasContext || follower) then(*end);
                        });
}
KA7_THE_SEND_SERVICE_END
