/*
 * Runs the wizard's single-shot waits on two Qt timers that share one callback, and keeps the
 * process-wide pointer to the wizard host.
 */
#include "WizardTimers.h"

#include "WizardHost.h"

namespace {
WizardHost* g_wizardHost = nullptr;
}

void SetWizardHost(WizardHost* host) { g_wizardHost = host; }
WizardHost* GetWizardHost() { return g_wizardHost; }

QtWizardTimers::QtWizardTimers(QObject* parent) : QObject(parent) {
  clock_.start();
  for (QTimer& t : timers_) {
    t.setSingleShot(true);
    connect(&t, &QTimer::timeout, this, [this] {
      // Looked up at the timeout, so the handler may be set or replaced after construction.
      if (fire) fire();
    });
  }
}

void QtWizardTimers::Start(int id, int ms) {
  if (id < 0 || id > 1) return;
  timers_[id].start(ms);
}

void QtWizardTimers::Stop(int id) {
  if (id < 0 || id > 1) return;
  timers_[id].stop();
}

bool QtWizardTimers::Active(int id) const { return id >= 0 && id <= 1 && timers_[id].isActive(); }
