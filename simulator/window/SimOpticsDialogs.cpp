/*
 * Runs two modal-style edit forms over the same cycle: the widgets hold one position at a time,
 * and a model object takes the texts of a position when it is left and supplies those of the next.
 * The field shown_ remembers which position the widgets belong to, so storing has to come before
 * showing. Catalogue files fill the drop-down lists, and in the objective form a matching order
 * number also fills and locks the other fields. The Update buttons store what is on screen, tell
 * the model to update and close the form.
 */
#include "SimOpticsDialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "SimWidgets.h"

namespace ka7::simwin {

namespace {

// With NoInsert a typed text stays in the edit field and never becomes a list item, so the lists
// hold only what the code put there.
QComboBox* EditableCombo(QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->setMinimumWidth(160);
  return c;
}

// Adds a text unless an item already begins with it (case-insensitive).
void AddUnique(QComboBox* c, const std::string& t) {
  // Without this return an empty text would become a blank item in a list that has no items yet.
  if (t.empty()) return;
  const QString q = Latin(t);
  for (int i = 0; i < c->count(); ++i)
    if (c->itemText(i).startsWith(q, Qt::CaseInsensitive)) return;
  c->addItem(q);
}

// Changes only the edit field, not the selected item, so a text that is not in the list can be
// shown too.
void SetText(QComboBox* c, const std::string& t) { c->setEditText(Latin(t)); }
std::string Text(const QComboBox* c) { return Narrow(c->currentText()); }

// The order is the bit order of the mask: entry i stands for 1 << i, so entry 4 is 0x0010.
const char* const kMaskNames[9] = {"BF    (0x0001)", "BL    (0x0002)", "PH    (0x0004)", "DIC   (0x0008)",
                                   "Vrex(0x0010)",   "IMSI  (0x0020)", "TIRF  (0x0040)", "EXPH (0x0080)",
                                   "DF     (0x0100)"};

}  // namespace

SimObjectiveDialog::SimObjectiveDialog(sim::CKa7SimData& store, QWidget* owner, const std::string& cataloguePath)
    : QDialog(owner), s_(store), model_(store) {
  setWindowTitle("Objective Settings");
  catalogue_ = ReadObjectiveCatalogue(cataloguePath.empty() ? CataloguePath("ObjectiveNames.txt") : cataloguePath);
  auto* v = new QVBoxLayout(this);
  auto* g = new QGridLayout;
  int r = 0;
  int col = 0;
  // Holds r and col by reference: each call moves one row down, and changing col later sends the
  // following rows to the other column.
  auto row = [&](const char* label, QWidget* w) {
    g->addWidget(new QLabel(label, this), r, col);
    g->addWidget(w, r++, col + 1);
  };
  pos_ = new QComboBox(this);
  for (int i = 1; i <= 6; ++i) pos_->addItem(QString::number(i), i);
  row("Position", pos_);
  order_ = EditableCombo(this);
  mag_ = EditableCombo(this);
  na_ = new QLineEdit(this);
  zlk_ = new QComboBox(this);
  // These labels count from 1 but zlkIndex is the item index, so "2:Enable" is index 1. In the
  // collar and DF lists label and index agree.
  zlk_->addItems({"1:Disable", "2:Enable", "3:Enable(plastic)"});
  model_box_ = EditableCombo(this);
  wd_ = new QLineEdit(this);
  usage_ = EditableCombo(this);
  type_ = EditableCombo(this);
  collar_ = new QComboBox(this);
  collar_->addItems({"0:None", "1:Manual", "2:Auto"});
  df_ = new QComboBox(this);
  df_->addItems({"0:None", "1:Dry", "2:Oil", "3:DryOil"});
  row("Order Number", order_);
  row("Magnification", mag_);
  row("Numerical Aperture", na_);
  row("IsZLKEnabled", zlk_);
  row("Objective Model", model_box_);
  row("Working Distance", wd_);
  row("Usage", usage_);
  row("Objective Type", type_);
  // The optics record in a second column.
  r = 1;
  // Columns 2 and 3 now take the rows, starting beside "Order Number" because r is back at 1.
  col = 2;
  g->setColumnMinimumWidth(2, 130);
  row("Correction collar", collar_);
  const char* modNames[7] = {"PH Module", "ExPH Module", "DIC Module", "DIC Slider", "DIC Module HR", "DIC Slider HR",
                             "Vrex Module"};
  for (int i = 0; i < 7; ++i) {
    modules_[i] = EditableCombo(this);
    row(modNames[i], modules_[i]);
  }
  row("DF Module", df_);
  v->addLayout(g);
  auto* maskBox = new QGroupBox("Observation Mask", this);
  auto* ml = new QGridLayout(maskBox);
  for (int i = 0; i < 9; ++i) {
    mask_[i] = new QCheckBox(kMaskNames[i], maskBox);
    ml->addWidget(mask_[i], i / 3, i % 3);
  }
  v->addWidget(maskBox);
  auto* buttons = new QHBoxLayout;
  auto* def = new QPushButton("Default", this);
  auto* upd = new QPushButton("Update", this);
  buttons->addStretch();
  buttons->addWidget(def);
  buttons->addWidget(upd);
  v->addLayout(buttons);
  // Lists from the catalogue.
  for (size_t i = 0; i < catalogue_.size(); ++i) {
    const std::string& l = catalogue_[i];
    // The item data keeps the row in catalogue_. The sort below moves the items, so an item's
    // place in the list no longer tells its row.
    order_->addItem(Latin(ExtractField(l, 0)), static_cast<int>(i));
    std::string m = ExtractField(l, 6);
    if (m.size() == 1) m = " " + m;  // so that 4 sorts before 10
    AddUnique(mag_, m);
    AddUnique(model_box_, ExtractField(l, 1));
    AddUnique(usage_, ExtractField(l, 3));
    AddUnique(type_, ExtractField(l, 2));
    // Fields 12 to 17 go to the first six module lists in the order of modNames; the seventh takes
    // field 19.
    for (int k = 0; k < 6; ++k) AddUnique(modules_[k], ExtractField(l, 12 + k));
    AddUnique(modules_[6], ExtractField(l, 19));
  }
  for (QComboBox* c : {order_, mag_, model_box_, usage_, type_}) c->model()->sort(0);
  // The signal comes after pos_ has moved, while shown_ still names the old position. StoreShown
  // must run first, since ShowPosition overwrites both shown_ and the widgets.
  connect(pos_, qOverload<int>(&QComboBox::activated), this, [this](int idx) {
    StoreShown();
    ShowPosition(idx + 1);
  });
  connect(order_, qOverload<int>(&QComboBox::activated), this, [this] { MatchCatalogue(); });
  connect(def, &QPushButton::clicked, this, [this] { Default(); });
  connect(upd, &QPushButton::clicked, this, [this] { Update(); });
  // Opens on the live nosepiece position, or on 1 when that value is outside 1 to 6. The lists
  // must be filled by now, because ShowPosition looks the order number up in them.
  const int p = s_.Live(sim::lv::st::Nosepiece_Pos);
  ShowPosition(p >= 1 && p <= 6 ? p : 1);
}

void SimObjectiveDialog::ShowView(const ObjectiveView& v) {
  SetText(order_, v.order);
  SetText(mag_, v.magnification);
  na_->setText(Latin(v.aperture));
  zlk_->setCurrentIndex(v.zlkIndex);
  SetText(model_box_, v.model);
  wd_->setText(Latin(v.workingDistance));
  SetText(usage_, v.usage);
  SetText(type_, v.type);
  // No widget shows this value; it is kept here so that ReadView can hand it back.
  extra_ = v.extra;
  collar_->setCurrentIndex(v.collarIndex);
  // Box i shows bit i: a mask of 0x0011 ticks boxes 0 and 4, BF and Vrex.
  for (int i = 0; i < 9; ++i) mask_[i]->setChecked((v.mask >> i) & 1);
  const std::string* mods[7] = {&v.ph, &v.exph, &v.dic, &v.dicSlider, &v.dicHr, &v.dicSliderHr, &v.vrex};
  for (int i = 0; i < 7; ++i) SetText(modules_[i], *mods[i]);
  df_->setCurrentIndex(v.dfIndex);
}

// The reverse of ShowView. The list of module fields must keep the same order in both, or texts
// would change places between modules.
ObjectiveView SimObjectiveDialog::ReadView() const {
  ObjectiveView v;
  v.order = Text(order_);
  v.magnification = Text(mag_);
  v.aperture = Narrow(na_->text());
  v.zlkIndex = zlk_->currentIndex();
  v.model = Text(model_box_);
  v.workingDistance = Narrow(wd_->text());
  v.usage = Text(usage_);
  v.type = Text(type_);
  v.extra = extra_;
  v.collarIndex = collar_->currentIndex();
  v.mask = 0;
  for (int i = 0; i < 9; ++i)
    if (mask_[i]->isChecked()) v.mask |= 1 << i;
  std::string* mods[7] = {&v.ph, &v.exph, &v.dic, &v.dicSlider, &v.dicHr, &v.dicSliderHr, &v.vrex};
  for (int i = 0; i < 7; ++i) *mods[i] = Text(modules_[i]);
  v.dfIndex = df_->currentIndex();
  return v;
}

void SimObjectiveDialog::ShowPosition(int p) {
  shown_ = p;
  {
    const QSignalBlocker b(pos_);
    pos_->setCurrentIndex(p - 1);
  }
  ShowView(model_.Show(p));
  // When the stored order number is in the catalogue, the catalogue entry replaces the values just
  // shown.
  MatchCatalogue();
}

void SimObjectiveDialog::StoreShown() { model_.Store(shown_, ReadView()); }

// Tries the whole text first, matching case, then takes eight typed characters as the beginning of
// an order number; the first such item in the sorted list wins. With no match, entry stays -1 and
// the fields are opened for editing.
bool SimObjectiveDialog::MatchCatalogue() {
  const QString typed = order_->currentText();
  int entry = -1;
  const int idx = order_->findText(typed);
  if (idx >= 0) entry = order_->itemData(idx).toInt();
  else if (typed.size() == 8)
    for (int i = 0; i < order_->count(); ++i)
      if (order_->itemText(i).startsWith(typed)) {
        entry = order_->itemData(i).toInt();
        break;
      }
  const bool found = entry >= 0 && entry < static_cast<int>(catalogue_.size());
  if (found) ShowView(ObjectiveFromCatalogue(catalogue_[static_cast<size_t>(entry)]));
  // A catalogue objective is read-only; any other can be filled in by hand.
  for (QWidget* w : std::initializer_list<QWidget*>{mag_, na_, zlk_, model_box_, wd_, usage_, type_, collar_, df_})
    w->setEnabled(!found);
  // The order box is in none of these lists, so the number can be changed whether or not it
  // matched.
  for (QComboBox* m : modules_) m->setEnabled(!found);
  for (QCheckBox* c : mask_) c->setEnabled(!found);
  return found;
}

// Does not call StoreShown: that would write the texts still on screen over the reloaded model.
void SimObjectiveDialog::Default() {
  model_.Reload();
  ShowPosition(pos_->currentIndex() + 1);
}

// Storing comes first because ShowPosition refills the widgets from the model, and edits not yet
// stored would be lost.
void SimObjectiveDialog::Update() {
  StoreShown();
  ShowPosition(shown_);
  model_.Update();
  accept();
}

SimOtherNamesDialog::SimOtherNamesDialog(sim::CKa7SimData& store, QWidget* owner, const std::string& folder)
    : QDialog(owner), s_(store), model_(store) {
  setWindowTitle("Other");
  // An empty folder selects the default catalogue location.
  auto path = [&folder](const char* name) {
    return folder.empty() ? CataloguePath(name) : folder + "/" + name;
  };
  const auto cond = ReadNameCatalogue(path("Condensers.txt"), false);
  const auto blocks = ReadNameCatalogue(path("FilterBlockNames.txt"), true);
  const auto barriers = ReadNameCatalogue(path("BarrierFilterNames.txt"), true);
  auto* v = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Position", this), 0, 1);
  grid->addWidget(new QLabel("Short Name", this), 0, 2);
  grid->addWidget(new QLabel("Long Name", this), 0, 3);
  for (int g = 0; g < 6; ++g) {
    pos_[g] = new QComboBox(this);
    for (int n = 1; n <= kNameGroups[g].positions; ++n) pos_[g]->addItem(QString::number(n), n);
    short_[g] = EditableCombo(this);
    long_[g] = EditableCombo(this);
    long_[g]->setMinimumWidth(260);
    grid->addWidget(new QLabel(kNameGroups[g].title, this), g + 1, 0);
    grid->addWidget(pos_[g], g + 1, 1);
    grid->addWidget(short_[g], g + 1, 2);
    grid->addWidget(long_[g], g + 1, 3);
    // Group 1 uses the condenser list, 2 and 3 share the filter blocks, 4 and 5 the barrier
    // filters; group 0 has no file and gets the fixed names below.
    const std::vector<NameItem>* items = g == 1 ? &cond : (g == 2 || g == 3) ? &blocks : (g >= 4) ? &barriers : nullptr;
    if (g == 0)
      for (const char* t : {"EYE", "R100", "B100", "L100", "AUX"}) {
        short_[g]->addItem(t);
        long_[g]->addItem(t);
      }
    if (items)
      for (const NameItem& it : *items) {
        short_[g]->addItem(Latin(it.shortName));
        // Entries without a long name are skipped and the two lists are sorted separately, so
        // equal rows in them need not belong together.
        if (!it.longName.empty()) long_[g]->addItem(Latin(it.longName));
      }
    short_[g]->model()->sort(0);
    long_[g]->model()->sort(0);
    pos_[g]->setCurrentIndex(model_.OpeningPosition(g) - 1);
    // One handler serves all six groups: those whose position did not move are stored and shown
    // again at the same position.
    connect(pos_[g], qOverload<int>(&QComboBox::activated), this, [this] {
      StoreAll();
      ShowAll();
    });
  }
  v->addLayout(grid);
  auto* row = new QHBoxLayout;
  auto* upd = new QPushButton("Update", this);
  row->addStretch();
  row->addWidget(upd);
  v->addLayout(row);
  connect(upd, &QPushButton::clicked, this, [this] { Update(); });
  // Sets shown_ for every group, which StoreAll relies on from the first position change.
  ShowAll();
}

// Takes over the positions now selected, so a text not stored beforehand is replaced by the
// model's.
void SimOtherNamesDialog::ShowAll() {
  for (int g = 0; g < 6; ++g) {
    shown_[g] = pos_[g]->currentIndex() + 1;
    const NameItem it = model_.Show(g, shown_[g]);
    short_[g]->setEditText(Latin(it.shortName));
    long_[g]->setEditText(Latin(it.longName));
  }
}

// Goes by shown_ and not by pos_: after a change from 2 to 5 the box already says 5, but the texts
// still belong to 2.
void SimOtherNamesDialog::StoreAll() {
  // The positions being left get what their combos hold.
  for (int g = 0; g < 6; ++g) model_.Store(g, shown_[g], Text(short_[g]), Text(long_[g]));
}

void SimOtherNamesDialog::Update() {
  StoreAll();
  ShowAll();
  model_.Update();
  accept();
}

}  // namespace ka7::simwin
