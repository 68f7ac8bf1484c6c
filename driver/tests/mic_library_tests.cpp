// The shared library as hosts see it: its dynamic symbol table and a plain C
// host that loads it by absolute path and drives it against the real server.
#include "ServerTestSupport.h"

#include <array>
#include <cstdio>
#include <set>
#include <string>

using ka7::testing::LinkTest;

namespace {

// Runs a command line (test-owned paths only) and collects its standard output.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 512> buf;
  while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
  ::pclose(p);
  return out;
}

class MicLibrary : public LinkTest {
 protected:
  static std::string LibraryPath() { return BinDir() + "/libKa7_Mic_Driver.so"; }
};

}  // namespace

TEST_F(MicLibrary, ExactlyTheSixteenFunctionsAreExported) {
  const std::string out = Capture("nm -D --defined-only '" + LibraryPath() + "'");
  ASSERT_FALSE(out.empty());
  std::set<std::string> names;
  size_t from = 0;
  while (from < out.size()) {
    const size_t end = out.find('\n', from);
    const std::string line = out.substr(from, end == std::string::npos ? std::string::npos : end - from);
    from = end == std::string::npos ? out.size() : end + 1;
    const size_t space = line.rfind(' ');
    if (space == std::string::npos) continue;
    const char type = line.size() > 17 ? line[17] : ' ';
    std::string name = line.substr(space + 1);
    if (const size_t at = name.find('@'); at != std::string::npos) name.resize(at);
    // Version nodes of the script are absolute symbols, not code.
    if (type == 'A') continue;
    EXPECT_EQ(type, 'T') << line;
    names.insert(name);
  }
  const std::set<std::string> expected = {
      "MIC_Close",          "MIC_Convert_Dev2Phys",     "MIC_Convert_GetParams", "MIC_Convert_Phys2Dev",
      "MIC_DataGet",        "MIC_DataSet",              "MIC_DataSetPrepare",    "MIC_DedicatedCallbackSet",
      "MIC_DedicatedCommand", "MIC_GeneralCallbackSet", "MIC_GetDeviceList",     "MIC_MetaDataCallbackSet",
      "MIC_MetadataGet",    "MIC_MetadataSet",          "MIC_Open",              "MIC_SimulatorOpen"};
  EXPECT_EQ(names, expected);
}

TEST_F(MicLibrary, APlainCHostDrivesTheLibraryThroughTheServer) {
  auto& host = Start(BinDir() + "/mic_c_host", {LibraryPath()});
  ASSERT_TRUE(host.WaitEnded(60000)) << "the C host did not finish";
  EXPECT_EQ(ExitCode(host), 0) << "see the step number on its stderr";
}
