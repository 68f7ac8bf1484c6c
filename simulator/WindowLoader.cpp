#include "WindowLoader.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "ModulePath.h"
#include "SimWindowImports.h"
#include "TrustedFile.h"

namespace ka7::sim {
namespace {

// Filled when the library is loaded (constant data, nothing runs).
#define KA7_SIM_WINDOW_IMPORT_VALUE(field, function) function,
constexpr SimWindowImports kBodyImports = {sizeof(SimWindowImports),
                                           KA7_SIM_WINDOW_IMPORTS(KA7_SIM_WINDOW_IMPORT_VALUE)};
#undef KA7_SIM_WINDOW_IMPORT_VALUE

std::mutex g_loadLock;
WindowMakeFn g_make = nullptr;
std::atomic<bool> g_loaded{false};

// Loads the library once per process and keeps it: the toolkit it brings keeps
// per-thread data and plugins of the window thread until the process ends.
WindowMakeFn LoadWindowLibrary() {
  std::lock_guard<std::mutex> l(g_loadLock);
  if (g_make) return g_make;
  const std::string folder = platform::ModuleFolderOf(reinterpret_cast<const void*>(&LoadWindowLibrary));
  if (folder.empty()) {
    SimLog("simulator window: the library's own folder is unknown; no window");
    return nullptr;
  }
  const std::string path = folder + "/" + kWindowLibraryFile;
  std::string why;
  if (!platform::IsTrustedCodeFile(path, &why)) {
    SimLog("simulator window: %s not loaded: %s", path.c_str(), why.c_str());
    return nullptr;
  }
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* e = ::dlerror();
    SimLog("simulator window: %s not loaded: %s", path.c_str(), e ? e : "unknown error");
    return nullptr;
  }
  auto make = reinterpret_cast<WindowMakeFn>(::dlsym(handle, kWindowMakeSymbol));
  if (!make) {
    SimLog("simulator window: %s has no %s", path.c_str(), kWindowMakeSymbol);
    ::dlclose(handle);
    return nullptr;
  }
  g_make = make;
  g_loaded = true;
  return g_make;
}

// Stands for the window until it is first shown, then hands every call on.
class WindowOnDemand : public ISimGui {
 public:
  explicit WindowOnDemand(CKa7SimMain& main) : main_(main) {}

  int Show(void* parent, int show) override {
    if (!real_) {
      // Without a display the window could not be made: the toolkit stays unloaded.
      if (!SimDisplayAvailable()) {
        SimLog("simulator window: no display; the window is not shown");
        return -1;
      }
      WindowMakeFn make = LoadWindowLibrary();
      if (!make) return -1;
      real_.reset(make(&main_, &kBodyImports));
      if (!real_) {
        SimLog("simulator window: %s refused the body's table of functions (another build?)", kWindowLibraryFile);
        return -1;
      }
    }
    return real_->Show(parent, show);
  }

 private:
  CKa7SimMain& main_;
  std::unique_ptr<ISimGui> real_;
};

}  // namespace

bool WindowLibraryLoaded() { return g_loaded.load(); }

std::unique_ptr<ISimGui> MakeWindowOnDemand(CKa7SimMain& main) { return std::make_unique<WindowOnDemand>(main); }

}  // namespace ka7::sim
