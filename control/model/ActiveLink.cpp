/*
 * Keeps the pointer to the installed link view and forwards the state model's questions to it,
 * answering 0 or false without one.
 */
#include "ActiveLink.h"

int32_t g_iBodyModel = 0;

namespace {
const ActiveLinkView*& View() {
  static const ActiveLinkView* view = nullptr;
  return view;
}
}  // namespace

void SetActiveLinkView(const ActiveLinkView* view) { View() = view; }

uint64_t ActiveAccessoryMask() { return View() ? View()->AccessoryMask() : 0; }

bool ActiveFirmwareAtLeast(const QString& tag) { return View() && View()->FirmwareAtLeast(tag); }

bool ActiveBodyIsSimulated() { return View() && View()->SimulatedBody(); }

uint8_t ActiveStatusByte(int page, int index) {
  // Pages count from 1 but bytes from 0; anything outside those ranges gives 0 and never reaches
  // the view.
  if (!View() || page < 1 || page > ka7::status::kPageCount || index < 0 || index >= ka7::status::kPageSize) return 0;
  return View()->StatusByte(page, index);
}
