// The INI profile functions, read back by python3's configparser on the same
// files: names without case, quotes dropped, defaults, and writes that keep the
// rest of the file (CRLF included) and replace it atomically.
#include "NeedsTools.h"
#include "Process.h"
#include "Profile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "TempFolders.h"

using namespace ka7::platform;

namespace {

// Runs the profile functions on real files in a scratch folder made anew for each test. CrossCheck
// compares what GetProfileString returns with a list written out by hand, then with the answers of
// a python3 child process that reads the same file. Script, queries and answers pass to and from
// that child as files in the scratch folder. Writes are judged by the raw bytes read back, so
// order, line ends and untouched entries count as much as values.
constexpr char kPython[] = "/usr/bin/python3";

// Reads each query (section, key, default) the way the Windows rules say, with
// configparser doing the parsing: sections matched without case, keys lowered
// by configparser itself, matching surrounding quotes dropped.
constexpr char kReader[] = R"PY(
import configparser, sys
cp = configparser.ConfigParser(interpolation=None, strict=False, comment_prefixes=(';',),
                               delimiters=('=',), default_section='\x00none')
with open(sys.argv[1], encoding='latin-1') as f:
    cp.read_file(f)
out = []
for q in open(sys.argv[2], encoding='latin-1').read().split('\n'):
    if not q:
        continue
    sec, key, default = q.split('\t')
    v = default
    for s in cp.sections():
        if s.strip().lower() == sec.lower():
            v = cp[s].get(key.lower(), fallback=default)
            break
    if len(v) >= 2 and v[0] in '"\'' and v[-1] == v[0]:
        v = v[1:-1]
    out.append(v)
open(sys.argv[3], 'w', encoding='latin-1').write('\n'.join(out) + '\n')
)PY";

// Each query travels to the reader as one line split at tabs, so no field may hold a tab or a line
// break.
struct Query {
  std::string section, key, fallback;
};

class PlatformProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ka7test::TempRoot() + "/ka7iniXXXXXX";
    // mkdtemp replaces the X's in place, so it needs the writable buffer of a string.
    dir_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  // configparser's answers to the queries.
  std::vector<std::string> Python(const std::string& ini, const std::vector<Query>& queries) {
    // Everything goes into dir_, so TearDown removes it along with the test's own files.
    const std::string script = dir_ + "/reader.py", q = dir_ + "/queries.txt", out = dir_ + "/answers.txt";
    Put(script, kReader);
    std::string text;
    for (const Query& x : queries) text += x.section + "\t" + x.key + "\t" + x.fallback + "\n";
    Put(q, text);
    Process p;
    EXPECT_EQ(Process::Spawn(kPython, {script, ini, q, out}, &p), 0);
    EXPECT_TRUE(p.WaitEnded(30000));
    const int st = p.WaitStatus();
    // WEXITSTATUS means something only after a normal exit, hence WIFEXITED first.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    std::vector<std::string> answers;
    // The reader ends its list with a line break, so an empty last answer still arrives as a line
    // and the count matches the queries.
    std::istringstream in(Read(out));
    std::string line;
    while (std::getline(in, line)) answers.push_back(line);
    return answers;
  }
  // expected is indexed alongside queries, so both lists need the same length and order.
  void CrossCheck(const std::string& ini, const std::vector<Query>& queries, const std::vector<std::string>& expected) {
    std::vector<std::string> ours;
    for (size_t i = 0; i < queries.size(); ++i) {
      ours.push_back(GetProfileString(ini, queries[i].section, queries[i].key, queries[i].fallback));
      EXPECT_EQ(ours[i], expected[i]) << queries[i].section << "/" << queries[i].key;
    }
    // This check comes after the comparison with expected, which therefore runs on machines
    // without python3 too.
    if (::access(kPython, X_OK) != 0)
      KA7_SKIP_FOR_WANT_OF(true, std::string("no ") + kPython + " to read the file with configparser");
    const auto py = Python(ini, queries);
    // Stops here when the child gave too few answers, since the loop below would read past the end
    // of py.
    ASSERT_EQ(py.size(), queries.size());
    for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(ours[i], py[i]) << queries[i].section << "/" << queries[i].key;
  }

  std::string dir_;
};

// Holds the awkward forms on purpose: spaces around '=' and inside a header, paired and unpaired
// quotes, an empty value, and a value with its own '='.
const char kSettings[] =
    "; Ka7 settings\r\n"
    "[LOG]\r\n"
    "Log_Level = 5\r\n"
    "log_maxcount=600\r\n"
    "\r\n"
    "[Busy]\r\n"
    "WAIT_TIME=\"8001\"\r\n"
    "Quoted='single'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "[ ASSIST_CAM ]\r\n"
    "CameraIP = 10.0.0.5\r\n"
    "Inner=a=b\r\n";

}  // namespace

TEST_F(PlatformProfile, ReadsLikeConfigparserWithTheWindowsRules) {
  const std::string ini = dir_ + "/Ka7SdkSettings.ini";
  Put(ini, kSettings);
  // An empty value is still a value: "Empty" gives "", not "dflt". Half keeps its quote because no
  // second one closes it, and Inner splits at the first '=' only, giving "a=b".
  CrossCheck(ini,
             {{"LOG", "LOG_LEVEL", "10"},
              {"log", "Log_MaxCount", "100"},
              {"BUSY", "wait_time", "1500"},
              {"busy", "quoted", "-"},
              {"Busy", "half", "-"},
              {"Busy", "Empty", "dflt"},
              {"Missing", "x", "dflt"},
              {"LOG", "missing", "dflt"},
              {"assist_cam", "cameraip", "0.0.0.0"},
              {"ASSIST_CAM", "inner", ""}},
             {"5", "600", "8001", "single", "\"open", "", "dflt", "dflt", "10.0.0.5", "a=b"});
  EXPECT_EQ(GetProfileInt(ini, "busy", "WAIT_TIME", 1500), 8001);
  EXPECT_EQ(GetProfileInt(ini, "busy", "quoted", 7), 0);  // no digits
  EXPECT_EQ(GetProfileInt(ini, "LOG", "nothing", -3), -3);
  // A file that does not exist reads like a missing key: the default comes back.
  EXPECT_EQ(GetProfileInt(dir_ + "/none.ini", "LOG", "Log_Level", 10), 10);
  // Names come back in file order, trimmed but with the case they have in the file.
  EXPECT_EQ(GetProfileSectionNames(ini), (std::vector<std::string>{"LOG", "Busy", "ASSIST_CAM"}));
  EXPECT_EQ(GetProfileKeys(ini, "log"), (std::vector<std::string>{"Log_Level", "log_maxcount"}));
}

TEST_F(PlatformProfile, WritesKeepTheFileAndItsLineEnds) {
  const std::string ini = dir_ + "/Ka7SdkSettings.ini";
  Put(ini, kSettings);
  // The line is rewritten under the key name already in the file: "Log_Level = 5" becomes
  // "Log_Level=8", without the spaces and not as LOG_LEVEL.
  ASSERT_TRUE(WriteProfileString(ini, "log", "LOG_LEVEL", "8"));       // existing key, other case
  ASSERT_TRUE(WriteProfileInt(ini, "BUSY", "New_Key", -4));             // new key in a section
  ASSERT_TRUE(WriteProfileString(ini, "TIRF", "Module1Pos1", "12"));   // new section
  ASSERT_TRUE(DeleteProfileKey(ini, "Busy", "Quoted"));
  const std::string text = Read(ini);
  // rfind with position 0 can match only at the start, so this tests that the text begins with
  // these lines, comment included.
  EXPECT_EQ(text.rfind("; Ka7 settings\r\n[LOG]\r\nLog_Level=8\r\nlog_maxcount=600\r\n", 0), 0u) << text;
  // Counts all line feeds and those with a carriage return before them; equal counts mean that no
  // write left a bare line feed.
  size_t lf = 0, crlf = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') ++lf, crlf += i > 0 && text[i - 1] == '\r';
  EXPECT_EQ(lf, crlf);
  // A new key goes after the last key of its section, ahead of the next header, which keeps its
  // inner spaces.
  EXPECT_NE(text.find("Empty=\r\nNew_Key=-4\r\n[ ASSIST_CAM ]"), std::string::npos) << text;
  CrossCheck(ini,
             {{"LOG", "log_level", "x"}, {"busy", "new_key", "x"}, {"tirf", "module1pos1", "x"},
              {"Busy", "Quoted", "gone"}, {"Busy", "WAIT_TIME", "x"}},
             {"8", "-4", "12", "gone", "8001"});
  // No temporary file is left beside it.
  int entries = 0;
  // The settings file itself ends in ".ini" with no dot after it, so only names that continue past
  // it are counted.
  if (DIR* d = ::opendir(dir_.c_str())) {
    while (dirent* e = ::readdir(d)) entries += std::string(e->d_name).find(".ini.") != std::string::npos;
    ::closedir(d);
  }
  EXPECT_EQ(entries, 0);
  ASSERT_TRUE(DeleteProfileSection(ini, "busy"));
  EXPECT_EQ(GetProfileString(ini, "Busy", "WAIT_TIME", "none"), "none");
  // The section that followed the deleted one must survive with its keys.
  EXPECT_EQ(GetProfileString(ini, "ASSIST_CAM", "CameraIP", "none"), "10.0.0.5");
}

TEST_F(PlatformProfile, NewFilesUseCrLfAndRefusedWritesChangeNothing) {
  // The folder "sub" does not exist yet, so the first write has to create it.
  const std::string ini = dir_ + "/sub/new.ini";
  ASSERT_TRUE(WriteProfileString(ini, "ASSIST_CAM", "CameraIP", "0.0.0.0"));
  EXPECT_EQ(Read(ini), "[ASSIST_CAM]\r\nCameraIP=0.0.0.0\r\n");
  // A line break would plant a second key; names must not be blank.
  EXPECT_FALSE(WriteProfileString(ini, "ASSIST_CAM", "CameraIP", "1\r\nEvil=1"));
  EXPECT_FALSE(WriteProfileString(ini, " ", "k", "v"));
  EXPECT_FALSE(WriteProfileString(ini, "s", "", "v"));
  EXPECT_EQ(Read(ini), "[ASSIST_CAM]\r\nCameraIP=0.0.0.0\r\n");
  // Root passes permission checks, so the refusal can't be provoked as root. Mode 0500 forbids new
  // files in the folder but leaves the old file itself writable, so the write fails only because
  // it needs a new file there. Mode 0700 is put back so that TearDown can delete the contents.
  if (::geteuid() != 0) {
    ::chmod((dir_ + "/sub").c_str(), 0500);
    EXPECT_FALSE(WriteProfileString(ini, "ASSIST_CAM", "CameraIP", "1.2.3.4"));
    ::chmod((dir_ + "/sub").c_str(), 0700);
    EXPECT_EQ(GetProfileString(ini, "ASSIST_CAM", "CameraIP", ""), "0.0.0.0");
  }
  // An LF file stays LF.
  const std::string lf = dir_ + "/lf.ini";
  Put(lf, "[A]\nx=1\n");
  ASSERT_TRUE(WriteProfileString(lf, "A", "y", "2"));
  EXPECT_EQ(Read(lf), "[A]\nx=1\ny=2\n");
}

// Every section name the reader reports can be written to and read back; a
// header without a name ("[", "[]", "[ ]") is no section, but still ends the one
// before it, so its keys belong to no section.
TEST_F(PlatformProfile, ReportedSectionsAreWritableAndNamelessHeadersAreNone) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  // The last case has two edges: "[ ]]" ends at its first ']' and so has a blank name, while "[B"
  // counts as section B without a closing bracket.
  const Case cases[] = {
      {"[", {}},
      {"[]\r\n", {}},
      {"[ ]\r\nk=v\r\n", {}},
      {"[\r\n[A]\r\nx=1\r\n", {"A"}},
      {"[A]\r\nx=1\r\n[\r\ny=2\r\n", {"A"}},
      {"[ ]]\r\n[B\r\nz=3\r\n", {"B"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string ini = dir_ + "/nameless" + std::to_string(n++) + ".ini";
    Put(ini, c.text);
    SCOPED_TRACE(c.text);
    const auto names = GetProfileSectionNames(ini);
    EXPECT_EQ(names, c.names);
    // An empty section name must not reach the k=v that stands under "[ ]" in the third case.
    EXPECT_EQ(GetProfileString(ini, "", "k", "dflt"), "dflt");
    EXPECT_TRUE(GetProfileKeys(ini, "").empty());
    // In the fifth case y=2 follows a bare "[", so it must not be found in section A.
    EXPECT_EQ(GetProfileString(ini, "A", "y", "dflt"), "dflt");
    for (const std::string& name : names) {
      ASSERT_TRUE(WriteProfileString(ini, name, "probe", "7")) << name;
      EXPECT_EQ(GetProfileInt(ini, name, "probe", 0), 7) << name;
    }
    // A new section written after a nameless header reads back as written.
    ASSERT_TRUE(WriteProfileString(ini, "New", "k", "1"));
    EXPECT_EQ(GetProfileString(ini, "New", "k", "dflt"), "1");
    EXPECT_EQ(GetProfileSectionNames(ini).back(), "New");
  }
}
