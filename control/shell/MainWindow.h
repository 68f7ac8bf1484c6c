#pragma once
// The main window: the frame that owns the forms and switches between them.
#include <QWidget>

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(const QString& styleSheet, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Stops the network search and the assist camera before the window goes.
  void Terminate();

 protected:
  void resizeEvent(QResizeEvent* event) override;
};
