/*
 * Builds the editor form and moves data between its widgets and model_. Edits go into the model
 * whenever another preset is picked, but WriteBack is called just in accept, so leaving the dialog
 * another way skips that step. shown_ remembers which preset the widgets hold, because the list
 * has already moved on when its signal arrives.
 */
#include "SimPresetDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "SimWidgets.h"

namespace ka7::simwin {

SimPresetDialog::SimPresetDialog(sim::CKa7SimData& store, QWidget* owner)
    : QDialog(owner), s_(store), model_(store) {
  setWindowTitle("Mode Preset Edit");
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  list_ = new QComboBox(this);
  for (int i = 1; i <= 8; ++i) list_->addItem(QString::number(i), i);
  name_ = new QLineEdit(this);
  name_->setMaxLength(14);
  top->addWidget(new QLabel("Preset", this));
  top->addWidget(list_);
  top->addSpacing(20);
  top->addWidget(new QLabel("Name", this));
  top->addWidget(name_);
  top->addStretch();
  v->addLayout(top);
  auto* g = new QGridLayout;
  g->setHorizontalSpacing(10);
  for (int i = 0; i < 26; ++i) {
    // Rows fill two blocks of 13, each block three grid columns wide: i = 15 gives c = 3 and r =
    // 2.
    const int c = (i / 13) * 3, r = i % 13;
    g->addWidget(new QLabel(kPresetRows[i].label, this), r, c);
    values_[i] = new QLineEdit(this);
    values_[i]->setMaximumWidth(100);
    used_[i] = new QCheckBox(this);
    g->addWidget(values_[i], r, c + 1);
    g->addWidget(used_[i], r, c + 2);
  }
  v->addLayout(g);
  auto* row = new QHBoxLayout;
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  row->addStretch();
  row->addWidget(ok);
  v->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Connected after the list is filled, since adding the first item already changes the index and
  // would store widgets that do not exist yet. The old preset must be stored before the new one
  // overwrites the fields.
  connect(list_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int idx) {
    storeShown();
    showPreset(idx + 1);
  });
  showPreset(1);
}

void SimPresetDialog::showPreset(int n) {
  name_->setText(Latin(model_.Name(n)));
  for (int i = 0; i < 26; ++i) {
    values_[i]->setText(QString::number(model_.Value(n, kPresetRows[i].unit)));
    used_[i]->setChecked(model_.Used(n, kPresetRows[i].unit));
  }
  shown_ = n;
}

void SimPresetDialog::storeShown() {
  std::vector<std::string> values;
  std::vector<bool> used;
  for (int i = 0; i < 26; ++i) {
    values.push_back(Narrow(values_[i]->text()));
    used.push_back(used_[i]->isChecked());
  }
  model_.Store(shown_, Narrow(name_->text()), values, used);
}

void SimPresetDialog::accept() {
  storeShown();
  showPreset(list_->currentIndex() + 1);
  model_.WriteBack();
  QDialog::accept();
}

}  // namespace ka7::simwin
