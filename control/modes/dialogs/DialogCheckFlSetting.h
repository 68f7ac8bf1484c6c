#pragma once
// The epi module choice: the two layers of the Mosa epi unit, each with up to
// three modules, one button per module. The opener reads selectedValue when
// OK (bottom button 1) is pressed.
#include "BranchUnits.h"
#include "DialogBase.h"

class DialogCheckFlSetting : public DialogScroll {
  Q_OBJECT
 public:
  explicit DialogCheckFlSetting(QWidget* parent = nullptr);
  ~DialogCheckFlSetting() override;

  int initialValue = -1;
  int selectedValue = -1;
  int settingIndex = 0;  // 0 the Epi-FL setting, 1 the TIRF setting
  int layerCode = 0;
  bool inverted = false;
  IlluminatorEntry entries[6];
  QSize pictureSize;

  // The opener's preparation: title, which setting, and its current value.
  void Prepare(const QString& title, int index, int value);
  void Layout(int mode) override;

 public slots:
  void buttonClicked(int code);

 private:
  void LayoutPhone();
  void LayoutTablet();
};
