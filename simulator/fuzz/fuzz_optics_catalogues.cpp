// The optics catalogue files lie in the shared data folder, installation data
// the system does not ship: any contents through the objective catalogue (first
// byte even) or a name catalogue (odd), each entry taken into the optics
// dialogs' slots as a choice of the user would, and written to the store.
// Every slot stays within the 127 characters a record holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FileOps.h"
#include "FuzzBody.h"
#include "SimData.h"
#include "SimOpticsRules.h"

using namespace ka7::simwin;

namespace {

const std::string& Folder() { return fuzzbody::RunFolder(); }

void Check(const std::string& text) {
  if (text.size() > 127) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string path = Folder() + "/catalogue.txt";
  if (!ka7::platform::WriteFileAtomic(path, data + 1, size - 1)) __builtin_trap();
  static ka7::sim::CKa7SimData store;
  if (data[0] % 2 == 0) {
    const std::vector<std::string> entries = ReadObjectiveCatalogue(path);
    if (entries.size() > static_cast<size_t>(kCatalogueMax)) __builtin_trap();
    CObjectiveModel model(store);
    int p = 1;
    for (const std::string& line : entries) {
      const ObjectiveView v = ObjectiveFromCatalogue(line);
      model.Store(p, v);
      Check(model.First(p));
      Check(model.Second(p));
      (void)model.Show(p);
      p = p % 6 + 1;
    }
    model.Update();
  } else {
    const std::vector<NameItem> names = ReadNameCatalogue(path, (data[0] & 2) != 0);
    if (names.size() > static_cast<size_t>(kCatalogueMax)) __builtin_trap();
    COtherNamesModel model(store);
    int n = 0;
    for (const NameItem& item : names) {
      const int group = n % 6, pos = n / 6 % 10 + 1;
      model.Store(group, pos, item.shortName, item.longName);
      (void)model.Show(group, pos);
      ++n;
    }
    model.Update();
  }
  return 0;
}
