#include "MainWindow.h"

#include "AppConfig.h"
#include "LogWriter.h"
#include "Startup.h"
#include "Utilities.h"

#include <QResizeEvent>

MainWindow::MainWindow(const QString& styleSheet, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Ka7 Control"));
  setStyleSheet(styleSheet);
  setAttribute(Qt::WA_StyledBackground, true);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
  setPalette(pal);
  const float s = UiScale > 0.0f ? UiScale : 1.0f;
  resize(static_cast<int>(1024 * s), static_cast<int>(768 * s));

  SetMainWindowForShots(this);

  // Lines gathered before the log writer was running.
  for (const QString& line : g_appConfig.startupLogLines) g_LogWriter.writeLine(line, 1);
}

MainWindow::~MainWindow() { SetMainWindowForShots(nullptr); }

void MainWindow::Terminate() {}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (ExecType == kExecFullSize || ExecType == kExecQm88) UpdateRemoconButtonRows(event->size().height());
}
