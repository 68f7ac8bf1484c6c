/*
 * Answers the pads' questions about the body by asking the active link or the global mirrors at
 * each call. Nothing is cached, so one stateless static object serves every caller.
 */
#include "PadBody.h"

#include "ActiveLink.h"
#include "PadLayouts.h"
#include "QmcDedicated.h"

namespace {

class ModelView final : public PadBodyView {
 public:
  uint64_t AccessoryMask() const override { return ActiveAccessoryMask(); }
  int BodyModel() const override { return g_iBodyModel; }
  uint8_t StatusByte(int page, int index) const override { return ActiveStatusByte(page, index); }
  bool FirmwareAtLeast(const QString& tag) const override { return ActiveFirmwareAtLeast(tag); }
  // An index outside 0 to 7 gives 0 instead of an out-of-bounds read.
  int ProgramFunction(int index) const override {
    return index >= 0 && index < 8 ? g_sDedicated.iSet0310[index] : 0;
  }
};

}  // namespace

const PadBodyView& ModelPadBodyView() {
  static const ModelView view;
  return view;
}

void InstallPadBodyView() { SetPadBodyView(&ModelPadBodyView()); }
