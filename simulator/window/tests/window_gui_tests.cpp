// The simulator window on its own thread inside the process, as the server runs
// it: started by ShowGui, refreshed by the core's posts, joined by Disconnect.
// This executable makes no application object of its own, as the server does not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QDialog>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <iterator>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "Event.h"
#include "SimGui.h"
#include "SimLogWindow.h"
#include "SimMain.h"
#include "SimMainWindow.h"
#include "SimSettingsWindow.h"
#include "SimTestSupport.h"
#include "SimWidgets.h"

using namespace ka7;
using namespace ka7::simwin;
using namespace ka7::sim::lv;

namespace {

class RecordingAnswerer : public ISimAnswerer {
 public:
  std::vector<std::string> told;
  void Inform(QWidget*, const char* c, const char* t) override { told.push_back(std::string(c) + ": " + t); }
  bool Ask(QWidget*, const char*, const char*) override { return false; }
};

class SimGuiThread : public ::testing::Test {
 protected:
  simtest::ScopedTestEnv env_;
  std::unique_ptr<sim::CKa7SimMain> sim_;
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    sim::SetSimGuiFactory(&MakeSimGui);
    sim_ = std::make_unique<sim::CKa7SimMain>();
    ASSERT_EQ(sim_->Connect(), 0);
  }
  void TearDown() override {
    if (sim_) sim_->Disconnect();
    sim_.reset();
    sim::SetSimGuiFactory(nullptr);
  }
  CKa7SimGUI* Gui() { return static_cast<CKa7SimGUI*>(sim_->Store.WindowHandle.load()); }
};

}  // namespace

TEST_F(SimGuiThread, ShowGuiStartsTheWindowThreadAndDisconnectJoinsIt) {
  EXPECT_EQ(sim_->Store.WindowHandle.load(), nullptr);  // no window before ShowGui
  ASSERT_EQ(sim_->ShowGui(nullptr, 1), 0);
  CKa7SimGUI* gui = Gui();
  ASSERT_NE(gui, nullptr);
  EXPECT_TRUE(gui->ThreadRunning());
  EXPECT_EQ(sim_->Store.StatusChangedMsg.load(), 2024u);
  EXPECT_EQ(sim_->Store.RefreshAllMsg.load(), 2025u);
  bool visible = false, threadOk = false;
  ASSERT_TRUE(gui->RunOnWindowThread([&](SimMainWindow& w) {
    visible = w.isVisible();
    threadOk = QThread::currentThread() == w.thread() && QApplication::instance() != nullptr;
  }));
  EXPECT_TRUE(visible);
  EXPECT_TRUE(threadOk);
  ASSERT_EQ(sim_->Disconnect(), 0);
  EXPECT_EQ(sim_->Store.WindowHandle.load(), nullptr);
  EXPECT_EQ(sim_->ShowGui(nullptr, 1), -1);  // the window object went with the connection
  // A new connection brings a new window.
  ASSERT_EQ(sim_->Connect(), 0);
  EXPECT_EQ(sim_->ShowGui(nullptr, 1), 0);
}

TEST_F(SimGuiThread, ABurstOfStatusPostsGivesOneRefresh) {
  ASSERT_EQ(sim_->ShowGui(nullptr, 1), 0);
  CKa7SimGUI* gui = Gui();
  ASSERT_NE(gui, nullptr);
  const int before = gui->StatusRefreshes();
  // Hold the window thread while the core's threads post, as a long move would.
  platform::Event hold, held;
  hold.CreateLocal(platform::Event::Kind::ManualReset);
  held.CreateLocal(platform::Event::Kind::ManualReset);
  std::thread blocker([&] { gui->RunOnWindowThread([&](SimMainWindow&) { held.Set(); hold.Wait(10000); }, 15000); });
  ASSERT_TRUE(held.Wait(10000));
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < 25; ++i) sim_->Store.SignalChange(false);
    });
  for (auto& t : posters) t.join();
  hold.Set();
  blocker.join();
  EXPECT_EQ(gui->StatusRefreshes(), before + 1);
  // A hidden window refreshes nothing.
  ASSERT_EQ(sim_->ShowGui(nullptr, 2), 0);
  ASSERT_TRUE(gui->RunOnWindowThread([](SimMainWindow&) {}));
  const int hidden = gui->StatusRefreshes();
  for (int i = 0; i < 10; ++i) sim_->Store.SignalChange(false);
  ASSERT_TRUE(gui->RunOnWindowThread([](SimMainWindow&) {}));
  EXPECT_EQ(gui->StatusRefreshes(), hidden);
}

TEST_F(SimGuiThread, RefreshShowsTheStoreAndTheListActsOnTheBody) {
  ASSERT_EQ(sim_->ShowGui(nullptr, 1), 0);
  CKa7SimGUI* gui = Gui();
  sim_->Store.SetLive(st::Condenser_Pos, 3);
  sim_->Store.SignalChange(true);
  // The full refresh comes 200 ms after the request.
  int shown = -1;
  for (int i = 0; i < 100 && shown != 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gui->RunOnWindowThread([&](SimMainWindow& w) { shown = ComboData(w.combo(1045)); });
  }
  EXPECT_EQ(shown, 3);
  // Choosing an item writes the store (the body picks it up from there).
  ASSERT_TRUE(gui->RunOnWindowThread([](SimMainWindow& w) {
    QComboBox* c = w.combo(1045);
    c->setCurrentIndex(c->findData(5));
    emit c->activated(c->currentIndex());
  }));
  EXPECT_EQ(sim_->Store.Live(st::Condenser_Pos), 5);
}

// The offscreen screen is lower than the main and settings windows' controls:
// each window, its frame included, fits the screen's free area and scrolls to
// the controls it cannot show at once.
TEST_F(SimGuiThread, TheWindowsFitALowScreenAndScrollToEveryControl) {
  ASSERT_EQ(sim_->ShowGui(nullptr, 1), 0);
  CKa7SimGUI* gui = Gui();
  struct Seen {
    QSize window, free, page, pageHint;
    bool scrolls = false;
  } seen[2];
  ASSERT_TRUE(gui->RunOnWindowThread([&](SimMainWindow& w) {
    QWidget* windows[2] = {&w, w.settingsWindow()};
    for (int i = 0; i < 2; ++i) {
      QWidget* window = windows[i];
      if (!window->isVisible()) window->show();
      QApplication::processEvents();
      seen[i].window = window->frameGeometry().size();
      seen[i].free = window->screen()->availableGeometry().size();
      auto* area = window->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
      if (!area || !area->widget()) continue;
      seen[i].page = area->widget()->size();
      seen[i].pageHint = area->widget()->sizeHint();
      seen[i].scrolls = area->verticalScrollBar()->maximum() > 0;
    }
  }));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "main window" : "settings window");
    EXPECT_LE(seen[i].window.width(), seen[i].free.width());
    EXPECT_LE(seen[i].window.height(), seen[i].free.height()) << "runs off the screen";
    ASSERT_FALSE(seen[i].page.isEmpty()) << "no scrolled page";
    EXPECT_GE(seen[i].page.height(), seen[i].pageHint.height()) << "controls squeezed";
    EXPECT_TRUE(seen[i].scrolls);
  }
}

TEST_F(SimGuiThread, HidingTheSettingsWindowEndsItsOpenDialog) {
  ASSERT_EQ(sim_->ShowGui(nullptr, 1), 0);
  CKa7SimGUI* gui = Gui();
  ASSERT_NE(gui, nullptr);
  // The settings window in front, and its objective dialog opened the way a click
  // opens it: a modal loop on the window thread.
  ASSERT_TRUE(gui->RunOnWindowThread([](SimMainWindow& w) {
    w.SwapWindows(1);
    for (QPushButton* b : w.settingsWindow()->findChildren<QPushButton*>())
      if (b->text() == "Objective") QTimer::singleShot(0, b, &QPushButton::click);
  }));
  auto openDialogs = [&] {
    int n = -1;
    gui->RunOnWindowThread([&](SimMainWindow& w) {
      n = 0;
      for (QDialog* d : w.settingsWindow()->findChildren<QDialog*>()) n += d->isVisible() ? 1 : 0;
    });
    return n;
  };
  int open = 0;
  for (int i = 0; i < 200 && open == 0; ++i) open = openDialogs();
  ASSERT_EQ(open, 1);
  // The core hides everything: the dialog goes with the window.
  ASSERT_EQ(sim_->ShowGui(nullptr, 2), 0);
  int left = 1;
  for (int i = 0; i < 200 && left != 0; ++i) left = openDialogs();
  EXPECT_EQ(left, 0);
  // The window thread is free again: Disconnect joins it without waiting out a dialog.
  ASSERT_EQ(sim_->Disconnect(), 0);
}

TEST_F(SimGuiThread, SimulatorResetAsksThenStartsFromTheDefaults) {
  struct Answer : RecordingAnswerer {
    bool yes = false;
    std::vector<std::string> asked;
    bool Ask(QWidget*, const char* c, const char* t) override {
      asked.push_back(std::string(c) + ": " + t);
      return yes;
    }
  } answers;
  SetAnswerer(&answers);
  ASSERT_EQ(sim_->ShowGui(nullptr, 1), 0);
  CKa7SimGUI* gui = Gui();
  ASSERT_NE(gui, nullptr);
  sim_->Store.SetLive(st::Condenser_Pos, 5);
  sim_->Store.SaveSettings();
  const std::string ini = sim_->Store.IniPath();
  ASSERT_TRUE(std::filesystem::exists(ini));
  bool reset = true;
  ASSERT_TRUE(gui->RunOnWindowThread([&](SimMainWindow& w) { reset = w.settingsWindow()->ResetSimulator(); }));
  EXPECT_FALSE(reset);  // No keeps everything
  EXPECT_EQ(sim_->Store.Live(st::Condenser_Pos), 5);
  EXPECT_TRUE(std::filesystem::exists(ini));
  answers.yes = true;
  ASSERT_TRUE(gui->RunOnWindowThread([&](SimMainWindow& w) { reset = w.settingsWindow()->ResetSimulator(); }));
  EXPECT_TRUE(reset);
  EXPECT_EQ(sim_->Store.Live(st::Condenser_Pos), 1);
  ASSERT_EQ(answers.asked.size(), 2u);
  EXPECT_EQ(answers.asked[0], "Ka7 SIM Initialize: Are you sure you want to initialize?");
  SetAnswerer(nullptr);
}

TEST_F(SimGuiThread, LogDropNeedsTheKeysUntilTheReplayWindowExists) {
  ASSERT_EQ(sim_->ShowGui(nullptr, 1), 0);
  CKa7SimGUI* gui = Gui();
  const std::string dir = std::string(std::getenv("XDG_DATA_HOME"));
  const std::string log = dir + "/DebugKa7_1.log";
  std::ofstream(log) << "2026-12-12 22:00:00.000 Ka7 Start Log ----\r\n"
                     << "2026-12-12 22:00:00.001 Ka7 Something\r\n"
                     << "2026-12-12 22:00:00.002 Ka7  Send[0] ->: 0100100400000000\r\n";
  bool loaded = true;
  int lines = -1;
  ASSERT_TRUE(gui->RunOnWindowThread([&](SimMainWindow& w) { loaded = w.DropFiles({log}, false); }));
  EXPECT_FALSE(loaded);
  ASSERT_TRUE(gui->RunOnWindowThread([&](SimMainWindow& w) {
    loaded = w.DropFiles({log}, true);
    lines = w.logWindow()->list()->count();
  }));
  EXPECT_TRUE(loaded);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(sim_->Store.SimulationMode.load(), 1);  // shown: the replay drives the body
  ASSERT_TRUE(gui->RunOnWindowThread([&](SimMainWindow& w) {
    w.logWindow()->hide();
    loaded = w.DropFiles({log}, false);  // once it exists, any drop is taken
  }));
  EXPECT_TRUE(loaded);
}

namespace {
// Presses the window's "Show Setup" with the set-up program looked for in `folder`.
bool PressShowSetup(CKa7SimGUI* gui, const std::string& folder) {
  return gui->RunOnWindowThread([&](SimMainWindow& w) {
    w.setSetupFolder(folder);
    for (QPushButton* b : w.findChildren<QPushButton*>())
      if (b->text() == "Show Setup") b->click();
  });
}
}  // namespace

TEST_F(SimGuiThread, ShowSetupButtonStartsTheProgramBesideTheLibrary) {
  ASSERT_EQ(sim_->ShowGui(nullptr, 1), 0);
  CKa7SimGUI* gui = Gui();
  RecordingAnswerer answers;
  SetAnswerer(&answers);
  const std::string dir = std::string(std::getenv("XDG_DATA_HOME")) + "/bin";
  std::filesystem::create_directories(dir);
  const std::string marker = dir + "/ran";
  const std::string prog = dir + "/OrvelKa7SimSetup";
  // Written aside and moved, so the marker never exists while still empty.
  std::ofstream(prog) << "#!/bin/sh\necho \"$0\" > '" << marker << ".new'\nmv '" << marker << ".new' '" << marker
                      << "'\n";
  ::chmod(prog.c_str(), 0755);
  ASSERT_TRUE(PressShowSetup(gui, dir));
  for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string line;
  std::getline(std::ifstream(marker), line);
  EXPECT_EQ(line, prog);
  ASSERT_EQ(answers.told.size(), 1u);
  SetAnswerer(nullptr);
}

// The set-up program's OK (1002) arrives as exit code 234; the window reads
// it so and collects the program as soon as it ends, leaving no zombie
// behind until the next press.
TEST_F(SimGuiThread, AnEndedSetupProgramIsCollectedAndItsOkRead) {
  ASSERT_EQ(sim_->ShowGui(nullptr, 1), 0);
  CKa7SimGUI* gui = Gui();
  RecordingAnswerer answers;
  SetAnswerer(&answers);
  const std::string dir = std::string(std::getenv("XDG_DATA_HOME")) + "/bin";
  std::filesystem::create_directories(dir);
  const std::string marker = dir + "/pid";
  const std::string prog = dir + "/OrvelKa7SimSetup";
  for (const auto& [code, outcome] : {std::pair{1002, SetupOutcome::Ok}, std::pair{2, SetupOutcome::Cancelled},
                                      std::pair{7, SetupOutcome::Failed}}) {
    SCOPED_TRACE(code);
    std::filesystem::remove(marker);
    std::ofstream(prog) << "#!/bin/sh\necho $$ > '" << marker << ".new'\nmv '" << marker << ".new' '" << marker
                        << "'\nexit " << code << "\n";
    ::chmod(prog.c_str(), 0755);
    ASSERT_TRUE(PressShowSetup(gui, dir));
    for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_t pid = 0;
    std::ifstream(marker) >> pid;
    ASSERT_GT(pid, 0);
    // A zombie still answers signal 0; a collected process is gone.
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
      gone = ::kill(pid, 0) != 0 && errno == ESRCH;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the ended set-up program was not collected";
    std::optional<SetupOutcome> seen;
    ASSERT_TRUE(gui->RunOnWindowThread([&](SimMainWindow& w) { seen = w.lastSetupOutcome(); }));
    EXPECT_EQ(seen, outcome);
  }
  SetAnswerer(nullptr);
}

TEST(SimSetupOutcome, ExitCodesAsAParentSeesThem) {
  EXPECT_EQ(SetupOutcomeOf(234 << 8), SetupOutcome::Ok);
  EXPECT_EQ(SetupOutcomeOf(2 << 8), SetupOutcome::Cancelled);
  EXPECT_EQ(SetupOutcomeOf(0), SetupOutcome::Failed);
  EXPECT_EQ(SetupOutcomeOf(255 << 8), SetupOutcome::Failed);  // -1: the dialog could not be made
  EXPECT_EQ(SetupOutcomeOf(9), SetupOutcome::Failed);          // killed
  EXPECT_EQ(SetupOutcomeOf(-1), SetupOutcome::Failed);
}

// A window that is ended while its thread is still on its way up (its start
// took longer than Show waits, as under a slow debugger or a loaded machine):
// the request to end was posted to no loop and lost, the thread ran its loop
// for ever, and the object's end waited for it without end.
TEST_F(SimGuiThread, AWindowEndedWhileItsThreadStartsEnds) {
  auto gui = std::make_shared<CKa7SimGUI>(*sim_);
  gui->SetStartWaitMs(0);
  EXPECT_EQ(gui->Show(nullptr, 1), -1);  // not up at once
  EXPECT_TRUE(gui->ThreadRunning());
  // Ended on a thread of its own: a lost request must fail the test, not hang it.
  auto ended = std::make_shared<platform::Event>();
  ended->CreateLocal(platform::Event::Kind::ManualReset);
  std::thread([gui, ended]() mutable {
    gui.reset();
    ended->Set();
  }).detach();
  gui.reset();
  EXPECT_TRUE(ended->Wait(60000)) << "the window thread did not end";
}

TEST(SimGuiNoDisplay, ShowGuiFailsAndStartsNoThread) {
  simtest::ScopedTestEnv env;
  ::unsetenv("QT_QPA_PLATFORM");
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  sim::SetSimGuiFactory(&MakeSimGui);
  sim::CKa7SimMain sim;
  ASSERT_EQ(sim.Connect(), 0);
  EXPECT_EQ(sim.ShowGui(nullptr, 1), -1);
  EXPECT_EQ(sim.Store.WindowHandle.load(), nullptr);
  EXPECT_EQ(sim.Disconnect(), 0);
  sim::SetSimGuiFactory(nullptr);
}

#include <dlfcn.h>

namespace {

// The shipped body library, loaded and bound as the server binds it.
struct BodyLibrary {
  void* lib = ::dlopen(KA7_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  int (*connect)() = lib ? reinterpret_cast<int (*)()>(::dlsym(lib, "Connect")) : nullptr;
  int (*disconnect)() = lib ? reinterpret_cast<int (*)()>(::dlsym(lib, "Disconnect")) : nullptr;
  int (*show)(void*, int) = lib ? reinterpret_cast<int (*)(void*, int)>(::dlsym(lib, "ShowSimulatorGui")) : nullptr;
  bool Bound() const { return connect && disconnect && show; }
};

// Whether a window thread's application object appeared within 5 s.
bool ApplicationAppears() {
  for (int i = 0; i < 500; ++i) {
    if (QCoreApplication::instance()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

// The shipped library as the server binds it: ShowSimulatorGui starts the window
// (its application object appears in the process), Disconnect ends it again
// before the library is unloaded.
TEST(SimGuiLibrary, TheServerPathOpensAndClosesTheWindow) {
  simtest::ScopedTestEnv env;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  BodyLibrary body;
  ASSERT_NE(body.lib, nullptr) << ::dlerror();
  ASSERT_TRUE(body.Bound());
  ASSERT_EQ(body.connect(), 0);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);  // no window before it is asked for
  EXPECT_EQ(body.show(nullptr, 1), 0);
  EXPECT_TRUE(ApplicationAppears());
  EXPECT_EQ(body.show(nullptr, 0), 0);  // hiding keeps the window thread
  EXPECT_NE(QCoreApplication::instance(), nullptr);
  EXPECT_EQ(body.disconnect(), 0);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);  // the window thread has ended
  EXPECT_EQ(::dlclose(body.lib), 0);
}

// The window library stays loaded for the life of the process while the body
// library may be unloaded and loaded again, at another address: the window of
// the body loaded again must call that body, not the one that is gone.
TEST(SimGuiLibrary, TheWindowComesBackWhenTheBodyLibraryIsLoadedAgainElsewhere) {
  simtest::ScopedTestEnv env;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  void* lastBase = nullptr;
  void* reserved = MAP_FAILED;
  for (int round = 0; round < 2; ++round) {
    BodyLibrary body;
    ASSERT_NE(body.lib, nullptr) << ::dlerror();
    ASSERT_TRUE(body.Bound());
    Dl_info where{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(body.connect), &where), 0);
    ASSERT_NE(where.dli_fbase, lastBase) << "the body came back at the same address";
    lastBase = where.dli_fbase;
    ASSERT_EQ(body.connect(), 0) << round;
    EXPECT_EQ(body.show(nullptr, 1), 0) << round;
    EXPECT_TRUE(ApplicationAppears()) << round;
    EXPECT_EQ(body.disconnect(), 0) << round;
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << round;
    ASSERT_EQ(::dlclose(body.lib), 0) << round;
    if (round == 0) {
      ASSERT_EQ(::dlopen(KA7_SIM_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the body stayed loaded";
      // Taking the first page of where it was makes the next load land elsewhere.
      reserved = ::mmap(lastBase, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      ASSERT_EQ(reserved, lastBase);
    }
  }
  if (reserved != MAP_FAILED) ::munmap(reserved, 4096);
}

// A display named but out of reach (a closed X server): the window falls back
// instead of ending the host process, and Disconnect still ends its thread.
TEST(SimGuiNoDisplay, AnUnreachableDisplayDoesNotEndTheHost) {
  simtest::ScopedTestEnv env;
  ::unsetenv("QT_QPA_PLATFORM");
  ::unsetenv("WAYLAND_DISPLAY");
  int free = 90;
  while (free < 200 && std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(free))) ++free;
  ::setenv("DISPLAY", (":" + std::to_string(free)).c_str(), 1);
  sim::SetSimGuiFactory(&MakeSimGui);
  sim::CKa7SimMain sim;
  ASSERT_EQ(sim.Connect(), 0);
  EXPECT_EQ(sim.ShowGui(nullptr, 1), 0);
  EXPECT_EQ(sim.Disconnect(), 0);
  EXPECT_EQ(sim.Store.WindowHandle.load(), nullptr);
  sim::SetSimGuiFactory(nullptr);
}

TEST_F(SimGuiThread, ReplayOfARefusedAnswerSaysCommandError) {
  ASSERT_EQ(sim_->ShowGui(nullptr, 1), 0);
  CKa7SimGUI* gui = Gui();
  RecordingAnswerer answers;
  SetAnswerer(&answers);
  const std::string stamp = "2026-12-12 22:00:00.000 Ka7 ";
  int rowAfter = -1;
  ASSERT_TRUE(gui->RunOnWindowThread([&](SimMainWindow& w) {
    w.logWindow()->setLines({stamp + " Recv[0] <-: 01E7118000000000 <NG:1180-E7>\r\n",
                             stamp + " Recv[0] <-: 01A0D98000000001 <OK>\r\n"});
    w.logWindow()->list()->setCurrentRow(0);
    w.logWindow()->ReplaySelectedLine();
    rowAfter = w.logWindow()->list()->currentRow();
  }));
  ASSERT_EQ(answers.told.size(), 1u);
  EXPECT_EQ(answers.told[0], "Error: Command error!");
  EXPECT_EQ(rowAfter, 0);  // nothing replayed, the selection stays
  SetAnswerer(nullptr);
}

#include <cxxabi.h>
#include <elf.h>

#include "SimWindowImports.h"

namespace {

struct DefinedSymbol {
  std::string name;  // demangled
  unsigned char type;
  uint64_t size;
};

// The defined functions and data of a library's full symbol table (hidden ones too).
std::optional<std::vector<DefinedSymbol>> DefinedSymbols(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf64_Ehdr eh{};
  if (data.size() < sizeof eh) return std::nullopt;
  std::memcpy(&eh, data.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return std::nullopt;
  auto section = [&](size_t i) {
    Elf64_Shdr sh{};
    const size_t at = eh.e_shoff + i * sizeof(Elf64_Shdr);
    if (i < eh.e_shnum && at + sizeof sh <= data.size()) std::memcpy(&sh, data.data() + at, sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr sh = section(i);
    if (sh.sh_type != SHT_SYMTAB) continue;
    const Elf64_Shdr names = section(sh.sh_link);
    std::vector<DefinedSymbol> out;
    for (size_t at = sh.sh_offset; at + sizeof(Elf64_Sym) <= sh.sh_offset + sh.sh_size && at + sizeof(Elf64_Sym) <= data.size();
         at += sizeof(Elf64_Sym)) {
      Elf64_Sym s;
      std::memcpy(&s, data.data() + at, sizeof s);
      const unsigned char type = ELF64_ST_TYPE(s.st_info);
      if (s.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT && type != STT_TLS)) continue;
      if (names.sh_offset + s.st_name >= data.size()) continue;
      const char* raw = data.data() + names.sh_offset + s.st_name;
      int status = 0;
      char* plain = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
      out.push_back({status == 0 && plain ? plain : raw, type, s.st_size});
      std::free(plain);
    }
    return out;
  }
  return std::nullopt;  // stripped
}

// The export of the shipped window library beside the body library (loaded
// for the rest of the process, as the body loads it).
using WindowMake = sim::ISimGui* (*)(sim::CKa7SimMain*, const sim::SimWindowImports*);
WindowMake ShippedWindowMake() {
  const std::string body = KA7_SIM_LIBRARY;
  const std::string window = body.substr(0, body.rfind('/')) + "/libKa7SimulatorWindow.so";
  void* lib = ::dlopen(window.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  return lib ? reinterpret_cast<WindowMake>(::dlsym(lib, "Ka7SimWindowMake")) : nullptr;
}

// Whether a demangled name belongs to the simulated body (not to the window's own namespace).
bool OfTheBody(const std::string& name) {
  std::string n = name;
  for (const char* prefix : {"guard variable for ", "vtable for ", "typeinfo for ", "typeinfo name for "})
    if (n.rfind(prefix, 0) == 0) n.erase(0, std::strlen(prefix));
  return n.rfind("ka7::sim::", 0) == 0 || n.rfind("ka7::simsetup::", 0) == 0;
}

}  // namespace

// The window library calls the body only through the table the body hands it:
// it must carry none of the body's data (command table, scan and search state,
// the sample writer, the window factory, the key table) and none of its code
// beyond one short call through the table per function. Linking the body into
// it again puts both back (13 MB and every body global twice).
TEST(SimGuiLibrary, TheWindowLibraryCarriesNoneOfTheBodysCodeOrData) {
  const std::string body = KA7_SIM_LIBRARY;
  const std::string window = body.substr(0, body.rfind('/')) + "/libKa7SimulatorWindow.so";
  const auto windowSymbols = DefinedSymbols(window);
  const auto bodySymbols = DefinedSymbols(body);
  ASSERT_TRUE(windowSymbols && bodySymbols) << "no symbol table in " << window << " or " << body;

  // The check itself sees the body where it is.
  size_t bodyData = 0, bodyCode = 0;
  for (const auto& s : *bodySymbols) {
    if (!OfTheBody(s.name)) continue;
    if (s.type == STT_FUNC) bodyCode += s.size;
    else if (s.name.find("typeinfo") == std::string::npos && s.name.find("vtable") == std::string::npos) ++bodyData;
  }
  ASSERT_GT(bodyData, 20u);
  ASSERT_GT(bodyCode, 50000u);

  std::vector<std::string> data, large;
  size_t code = 0;
  for (const auto& s : *windowSymbols) {
    if (!OfTheBody(s.name)) continue;
    if (s.type != STT_FUNC) {
      // The type information of the interfaces the window implements holds no state.
      if (s.name.rfind("typeinfo", 0) != 0 && s.name.rfind("vtable", 0) != 0) data.push_back(s.name);
      continue;
    }
    code += s.size;
    if (s.size > 256) large.push_back(s.name + " (" + std::to_string(s.size) + " bytes)");
  }
  auto list = [](const std::vector<std::string>& v) {
    std::string out;
    for (size_t i = 0; i < v.size() && i < 20; ++i) out += "\n  " + v[i];
    return out;
  };
  EXPECT_TRUE(data.empty()) << data.size() << " body globals in the window library:" << list(data);
  EXPECT_TRUE(large.empty()) << large.size() << " body functions of more than a call through the table:" << list(large);
  EXPECT_LT(code, bodyCode / 20) << code << " bytes of body code in the window library, the body has " << bodyCode;
}

// A window library of another build takes another table layout: it makes no
// window rather than calling the body through the wrong slots.
TEST(SimGuiLibrary, AWindowLibraryRefusesATableOfAnotherLayout) {
  simtest::ScopedTestEnv env;
  const WindowMake make = ShippedWindowMake();
  ASSERT_NE(make, nullptr) << ::dlerror();
  sim::CKa7SimMain main;
  alignas(sim::SimWindowImports) unsigned char other[sizeof(sim::SimWindowImports) + 8] = {};
  const struct {
    const char* what;
    sim::CKa7SimMain* main;
    uint32_t size;  // 0: no table at all
  } cases[] = {
      {"no table", &main, 0},
      {"a shorter table", &main, sizeof(sim::SimWindowImports) - 8},
      {"a longer table", &main, sizeof(sim::SimWindowImports) + 8},
      {"no main object", nullptr, sizeof(sim::SimWindowImports)},
  };
  for (const auto& c : cases) {
    std::memcpy(other, &c.size, sizeof c.size);
    const auto* table = c.size ? reinterpret_cast<const sim::SimWindowImports*>(other) : nullptr;
    sim::ISimGui* gui = make(c.main, table);
    EXPECT_EQ(gui, nullptr) << c.what;
    delete gui;
  }
  EXPECT_EQ(main.Store.WindowHandle.load(), nullptr);
}

#include <QAbstractButton>
#include <functional>
#include <memory>

namespace {

// Runs fn on the thread of the window library's application object and waits
// for it (bounded); fn owns what it touches, so a late run harms nothing.
bool OnWindowLibraryThread(std::function<void()> fn, int timeoutMs = 10000) {
  auto done = std::make_shared<platform::Event>();
  done->CreateLocal(platform::Event::Kind::ManualReset);
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  QMetaObject::invokeMethod(app, [fn = std::move(fn), done] { fn(); done->Set(); }, Qt::QueuedConnection);
  return done->Wait(timeoutMs);
}

// The enabled button with this text among the window library's widgets (the
// settings window's own "Setting" stays disabled).
QAbstractButton* ButtonNamed(const QString& text) {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == text && b->isEnabled()) return b;
  return nullptr;
}

}  // namespace

// The table as the body library fills it, its names read in the body's namespace.
namespace ka7::sim {
namespace {
#define KA7_TEST_IMPORT_VALUE(field, function) function,
constexpr SimWindowImports kTestBodyImports = {sizeof(SimWindowImports),
                                               KA7_SIM_WINDOW_IMPORTS(KA7_TEST_IMPORT_VALUE)};
#undef KA7_TEST_IMPORT_VALUE
}  // namespace
}  // namespace ka7::sim

// The shipped window library drives this body only through the table it was
// handed: its settings check boxes, three body functions of one signature
// each, must change the body's own settings, each its own. A table slot
// called from the wrong function compiles, and only shows here.
TEST(SimGuiLibrary, TheShippedWindowsCheckBoxesChangeTheBodyThroughTheTable) {
  simtest::ScopedTestEnv env;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const WindowMake make = ShippedWindowMake();
  ASSERT_NE(make, nullptr) << ::dlerror();

  // This program's own body and the table the body library hands its window.
  const sim::SimWindowImports& kTable = sim::kTestBodyImports;
  sim::CKa7SimMain main;
  ASSERT_EQ(main.Connect(), 0);
  std::unique_ptr<sim::ISimGui> gui(make(&main, &kTable));
  ASSERT_NE(gui, nullptr);
  ASSERT_EQ(gui->Show(nullptr, 1), 0);
  ASSERT_TRUE(ApplicationAppears());

  // The main window's "Setting" button brings the settings window up.
  auto shown = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(OnWindowLibraryThread([shown] {
    QAbstractButton* setting = ButtonNamed("Setting");
    if (!setting) return;
    setting->click();
    QAbstractButton* available = ButtonNamed("IsAvailable");
    *shown = available && available->window()->isVisible();
  }));
  ASSERT_TRUE(*shown);

  const struct {
    const char* box;
    std::function<int32_t()> value;
  } cases[] = {
      {"IsAvailable", [&] { return main.Store.IsAvailable.load(); }},
      {"Simulate a I/O trigger", [&] { return main.Store.SimulateIOTrigger.load(); }},
      {"No Res", [&] { return main.Store.Img(sim::img::NoResponse); }},
  };
  // The settings window shows the body's values once its refresh has run.
  bool synced = false;
  for (int i = 0; i < 200 && !synced; ++i) {
    auto states = std::make_shared<std::vector<int>>();
    std::vector<QString> texts;
    for (const auto& c : cases) texts.push_back(c.box);
    ASSERT_TRUE(OnWindowLibraryThread([states, texts] {
      for (const auto& t : texts) {
        QAbstractButton* box = ButtonNamed(t);
        states->push_back(box ? (box->isChecked() ? 1 : 0) : -1);
      }
    }));
    synced = true;
    for (size_t k = 0; k < std::size(cases); ++k) synced = synced && (*states)[k] == (cases[k].value() != 0 ? 1 : 0);
    if (!synced) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(synced) << "the settings window never showed the body's values";

  for (const auto& c : cases) {
    std::vector<int32_t> before;
    for (const auto& each : cases) before.push_back(each.value());
    auto checked = std::make_shared<std::atomic<int>>(-1);
    const QString text = c.box;
    ASSERT_TRUE(OnWindowLibraryThread([checked, text] {
      QAbstractButton* box = ButtonNamed(text);
      if (!box) return;
      box->click();
      *checked = box->isChecked() ? 1 : 0;
    }));
    ASSERT_NE(checked->load(), -1) << c.box << ": no such check box";
    for (size_t i = 0; i < std::size(cases); ++i) {
      if (&cases[i] == &c) {
        EXPECT_NE(c.value(), before[i]) << c.box;
        EXPECT_EQ(c.value() != 0, checked->load() == 1) << c.box;
      } else {
        EXPECT_EQ(cases[i].value(), before[i]) << c.box << " changed " << cases[i].box;
      }
    }
  }
  gui.reset();
  EXPECT_EQ(main.Disconnect(), 0);
}

// The host half of SimGuiAtExit below: the process ends from the window thread itself.
TEST_F(SimGuiThread, ExitHostEndsFromTheWindowThread) {
  const char* log = std::getenv("KA7_TEST_EXIT_HOST_LOG");
  if (!log) GTEST_SKIP() << "the host half of SimGuiAtExit.ExitFromTheWindowThreadEndsCleanly";
  ASSERT_NE(std::freopen(log, "w", stderr), nullptr);
  ASSERT_EQ(sim_->ShowGui(nullptr, 1), 0);
  CKa7SimGUI* gui = Gui();
  ASSERT_NE(gui, nullptr);
  std::fprintf(stderr, "host: exiting\n");
  std::fflush(stderr);
  gui->RunOnWindowThread([](SimMainWindow&) { std::exit(0); });
  ADD_FAILURE() << "still running";
}

// A process may also end from the window thread (a handler of the window calling
// exit): the exit hook must not wait for the thread it runs on.
TEST(SimGuiAtExit, ExitFromTheWindowThreadEndsCleanly) {
  simtest::ScopedTestEnv env;
  const std::string log = env.root() + "/host.log";
  ::setenv("KA7_TEST_EXIT_HOST_LOG", log.c_str(), 1);
  const simtest::HostRun run =
      simtest::RunHost(simtest::SelfPath(), {"--gtest_filter=SimGuiThread.ExitHostEndsFromTheWindowThread"}, log, 60000);
  ::unsetenv("KA7_TEST_EXIT_HOST_LOG");
  ASSERT_TRUE(run.ended) << run.log;
  const size_t exiting = run.log.find("host: exiting");
  ASSERT_NE(exiting, std::string::npos) << run.log;
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0)
                                     << "\n" << run.log;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.log;
  for (const char* bad : {"another thread", "terminate called", "corrupt", "did not end"})
    EXPECT_EQ(run.log.find(bad, exiting), std::string::npos) << bad << " at exit in\n" << run.log;
}
