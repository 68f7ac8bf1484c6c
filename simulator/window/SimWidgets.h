#pragma once
// Small widgets and helpers shared by the simulator's windows.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>
#include <functional>
#include <string>

#include "SimEditField.h"

namespace ka7::simwin {

// A numeric edit field: typed characters pass the field's rules, Enter and
// leaving the field commit, an accepted change is announced with committed(id).
class SimEdit : public QLineEdit {
  Q_OBJECT
 public:
  SimEdit(int id, QWidget* parent = nullptr);
  CEditFieldRules& rules() { return rules_; }
  void setup(EditKind kind, int chars, double lo, double hi, int decimals = 0);
  // Shows a value (commits only a changed text).
  void setValue(double v);
  int id() const { return id_; }
 signals:
  void committed(int id, int value);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void showRulesText();
  int id_;
  CEditFieldRules rules_;
};

// Selects item 0, then the first item whose data equals v.
void SelectComboItemByData(QComboBox* c, int v);
// Item data of the current item (0 when none).
int ComboData(QComboBox* c);

// A pair (or row) of radio buttons in their own group.
struct RadioPair {
  QRadioButton* a = nullptr;
  QRadioButton* b = nullptr;
  // Checks a, b or neither without signals.
  void show(int which);  // 1 a, 2 b, 0 neither
  void setEnabled(bool on);
};

// The windows of many controls keep them on a page inside a scroll area, so
// that on a screen lower or narrower than the page the window fits the screen
// and scrolls. ScrolledPage makes the page (lay the controls out on it);
// FitToScreen, once it is filled, sizes the window to the page or to the
// screen's free area, whichever is smaller.
QWidget* ScrolledPage(QWidget* window);
void FitToScreen(QWidget* window);

QString Latin(const std::string& s);
std::string Narrow(const QString& s);

// Modal questions and notes of the simulator windows; tests replace it.
class ISimAnswerer {
 public:
  virtual ~ISimAnswerer() = default;
  virtual void Inform(QWidget* owner, const char* caption, const char* text) = 0;
  virtual bool Ask(QWidget* owner, const char* caption, const char* text) = 0;
};
ISimAnswerer& Answerer();
void SetAnswerer(ISimAnswerer* a);  // null: the message boxes

}  // namespace ka7::simwin
