/*
 * Fills one list for each shuttle switch and each button from the store, and turns a user's choice
 * into a text command that the command object runs. The lists themselves never write the store;
 * the constructor does so just to replace shuttle modes that an older firmware number does not
 * offer.
 */
#include "SimPrgButtonsDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <cstdio>
#include <cstdlib>

#include "KeyFunctions.h"
#include "SimUtil.h"
#include "SimWidgets.h"

namespace ka7::simwin {

using namespace sim;

// Switch 2 gets no entry 5, so list positions and mode numbers differ; callers have to go by the
// item data, not the index.
std::vector<std::pair<int, std::string>> ShuttleEntries(int sw, bool withShutterOnly) {
  std::vector<std::pair<int, std::string>> e = {{1, "1:FL1"}, {2, "2:FL2"}, {3, "3:BA1"}, {4, "4:BA2"}};
  if (sw == 1) e.push_back({5, "5:Ex.PH"});
  e.push_back({6, "6:Fervolux"});
  if (withShutterOnly) {
    e.push_back({7, "7:FL1<Shutter only opens>"});
    e.push_back({8, "8:FL2<Shutter only opens>"});
  }
  return e;
}

std::string ButtonCommandText(bool shuttle, int index, int number) {
  char t[32];
  std::snprintf(t, sizeof t, shuttle ? "0324,%d,%d" : "0310,%d,%d", index, number);
  return t;
}

SimPrgButtonsDialog::SimPrgButtonsDialog(CKa7SimData& store, CKa7SimCmdEvent& main, QWidget* owner)
    : QDialog(owner) {
  setWindowTitle("Programmable Button");
  auto* g = new QGridLayout(this);
  const char* names[8] = {"FnL", "FnR", "Joy1", "Joy2", "Joy3", "Joy4", "Joy5", "Joy6"};
  const int v = store.MainFirmwareNumber();
  const bool newer = v != 0 && v > 120;
  if (!newer) {
    // Modes 7 and 8 have no list entry here, so findData would return -1 and leave the list blank.
    // This changes the store as soon as the dialog is built.
    if (store.Img(img::Ka7Shuttle_Switch1Mode) > 6) store.SetImg(img::Ka7Shuttle_Switch1Mode, 1);
    if (store.Img(img::Ka7Shuttle_Switch2Mode) > 6) store.SetImg(img::Ka7Shuttle_Switch2Mode, 2);
  }
  for (int s = 1; s <= 2; ++s) {
    auto* c = new QComboBox(this);
    for (const auto& [n, t] : ShuttleEntries(s, newer)) c->addItem(Latin(t), n);
    c->setCurrentIndex(c->findData(store.Img(s == 1 ? img::Ka7Shuttle_Switch1Mode : img::Ka7Shuttle_Switch2Mode)));
    shuttles_[s - 1] = c;
    g->addWidget(new QLabel(QString("Shuttle Switch%1").arg(s), this), 8 + s, 0);
    g->addWidget(c, 8 + s, 1);
    // The activated signal comes from user choices alone, so selecting the stored mode above sends
    // no command.
    connect(c, qOverload<int>(&QComboBox::activated), this, [&main, c, s] {
      main.RunTextCommand(simsetup::ToU16(ButtonCommandText(true, s, ComboData(c))).c_str());
    });
  }
  const bool joy = store.Live(lv::acc::JOY) != 0;
  for (int b = 1; b <= 8; ++b) {
    auto* c = new QComboBox(this);
    for (int i = 0; i < kKeyFunctionCount; ++i) {
      const char16_t* t = KeyFunctionRow(i);
      // An empty row ends the table early.
      if (!t[0]) break;
      std::string s;
      for (const char16_t* p = t; *p; ++p) s.push_back(static_cast<char>(*p));
      // The number starts at the second character of the text, hence the + 1; it becomes the item
      // data that findData searches.
      c->addItem(Latin(s), std::atoi(s.c_str() + 1));
    }
    const int idx = c->findData(store.Img(img::PrgButtonFunction + 4 * (b - 1)));
    // A stored function without an entry shows as the first one; the store keeps its value until
    // the user picks.
    c->setCurrentIndex(idx < 0 ? 0 : idx);
    c->setEnabled(joy);
    keys_[b - 1] = c;
    g->addWidget(new QLabel(names[b - 1], this), b - 1, 0);
    g->addWidget(c, b - 1, 1);
    connect(c, qOverload<int>(&QComboBox::activated), this, [&main, c, b] {
      main.RunTextCommand(simsetup::ToU16(ButtonCommandText(false, b, ComboData(c))).c_str());
    });
  }
}

}  // namespace ka7::simwin
