#pragma once
// The branch initial position: a picture of a Mosa main branch with its
// light path now, and three buttons, one per position the branch can start
// in, each named after the module there. The settings form sets it up,
// shows it and reads GetValue on OK.
#include <QImage>

#include "DialogBase.h"
#include "ModuleDialogRules.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"

class DialogMosaInit : public DialogBase {
  Q_OBJECT
 public:
  explicit DialogMosaInit(QWidget* parent = nullptr);
  ~DialogMosaInit() override;

  int itemCode = 0;       // 4291 main branch 1, 4292 main branch 2
  int pictureChoice = 1;  // 1 Upper, 2 Right, 3 Left
  bool intelliOff = true;
  bool subBranch = true;
  bool mirrored = false;
  int selectedValue = 1;
  QmcData data;
  QmcMetaData metaData;
  QmcDedicated dedicated;
  QPoint pictureOrigin;
  QSize margin;
  QImage pictures[3];

  virtual void SetIntelliOff(bool on) { intelliOff = on; }
  virtual void SetSubBranch(bool on) { subBranch = on; }
  virtual void SetMirrored(bool on) { mirrored = on; }
  virtual void SetValue(int value) { selectedValue = value; }
  virtual int GetValue() const { return selectedValue; }
  virtual void Refresh(bool place);
  void SetModules(const QmcData& d, const QmcMetaData& m, const QmcDedicated& e);
  void Layout(int code) override;

 signals:
  void subDialogOpened(bool opened, int code);

 public slots:
  void buttonClicked(int code);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void PlaceButtons();
  modes::MosaInitGeometry arranged_[2];  // normal, mirrored
};
