#pragma once
// The programmable buttons dialog: key functions of the eight buttons and the
// functions of the two shuttle switches, each sent to the body as a command.
#include <QComboBox>
#include <QDialog>
#include <string>
#include <vector>

#include "SimCmdEvent.h"
#include "SimData.h"

namespace ka7::simwin {

// The entries of a shuttle-switch list (number, text) for switch 1 or 2.
std::vector<std::pair<int, std::string>> ShuttleEntries(int sw, bool withShutterOnly);
// "0310,b,n" or "0324,s,n".
std::string ButtonCommandText(bool shuttle, int index, int number);

class SimPrgButtonsDialog : public QDialog {
  Q_OBJECT
 public:
  SimPrgButtonsDialog(sim::CKa7SimData& store, sim::CKa7SimCmdEvent& main, QWidget* owner);
  QComboBox* buttonList(int b) const { return keys_[b - 1]; }
  QComboBox* shuttleList(int s) const { return shuttles_[s - 1]; }

 private:
  QComboBox* keys_[8];
  QComboBox* shuttles_[2];
};

}  // namespace ka7::simwin
