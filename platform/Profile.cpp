/*
 * Reads and edits INI-style text files, loading the whole file at each call and keeping nothing in
 * between. Lookups split it into lines and walk them, tracking by the headers whether the wanted
 * section is open. Edits go through Change, which touches just the lines concerned, so that
 * comments, blank lines and the other lines' ends survive. Commit then puts the new text in place
 * by renaming a finished temporary file over the old one.
 */
#include "Profile.h"

#include "FileOps.h"
#include "Folders.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ka7::platform {
namespace {

// The casts matter: isspace is undefined for negative char values, such as bytes of UTF-8 text.
// Text of blanks alone gives "".
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Section and key names match without regard to case: "Port" finds "port=1".
bool Same(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// A header names a section only with a name: "[" or "[ ]" ends the section before
// it but is none itself, since no write could ever reach it.
bool IsSection(const std::string& name, const std::string& wanted) { return !name.empty() && Same(name, wanted); }

// One line of the file as read, with its line end kept apart.
struct Line {
  // Text and end joined, line after line, give the file back byte for byte.
  std::string text;
  std::string end;  // "\r\n", "\n" or "" (last line without end)
};

bool ReadLines(const std::string& file, std::vector<Line>* lines) {
  std::ifstream in(file, std::ios::binary);
  // False just for a file that cannot be opened; an empty one gives true and no lines.
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string all = ss.str();
  size_t from = 0;
  while (from < all.size()) {
    const size_t nl = all.find('\n', from);
    if (nl == std::string::npos) {
      lines->push_back({all.substr(from), ""});
      break;
    }
    // nl > from keeps the look back within this line. In "a=1\r\nb" the break is at 4, so the text
    // is 4 - 0 - 1 = 3 characters.
    const bool cr = nl > from && all[nl - 1] == '\r';
    lines->push_back({all.substr(from, nl - from - (cr ? 1 : 0)), cr ? "\r\n" : "\n"});
    from = nl + 1;
  }
  return true;
}

// "[name]" gives the trimmed name; anything else gives false.
bool SectionOf(const std::string& line, std::string* name) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return false;
  // Text after the ']' is ignored, and without one the rest of the line is the name: "[ Net ] x"
  // and "[Net" both give "Net".
  const size_t close = t.find(']');
  *name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// "key=value" gives the trimmed key and value; comments and other lines give false.
bool KeyOf(const std::string& line, std::string* key, std::string* value) {
  const std::string t = Trim(line);
  // Only ';' starts a comment: "#a=1" is a key named "#a".
  if (t.empty() || t[0] == ';') return false;
  // The first '=' splits, so a value may hold more of them: "url=a=b" gives "url" and "a=b".
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(t.substr(0, eq));
  if (value) *value = Trim(t.substr(eq + 1));
  return !key->empty();
}

bool Find(const std::string& file, const std::string& section, const std::string& key, std::string* value) {
  std::vector<Line> lines;
  if (!ReadLines(file, &lines)) return false;
  bool inSection = false;
  for (const Line& l : lines) {
    std::string name, k, v;
    if (SectionOf(l.text, &name)) {
      // Set anew at each header, so sections that repeat a name are searched as one, and the first
      // matching key wins.
      inSection = IsSection(name, section);
      continue;
    }
    if (!inSection || !KeyOf(l.text, &k, &v) || !Same(k, key)) continue;
    // Drops one pair of matching quotes after the trimming, so blanks inside them are kept. The
    // size check spares a lone quote.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    *value = v;
    return true;
  }
  return false;
}

// Writes the lines to a temporary file beside `file` and renames it over `file`.
bool Commit(const std::string& file, const std::vector<Line>& lines) {
  std::string data;
  for (const Line& l : lines) data += l.text + l.end;
  const size_t slash = file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
  // The result is not looked at: without the folder, creating the temporary file fails.
  if (!folder.empty() && folder != ".") MakeDirs(folder, 0755);
  std::string tmp;
  // Beside the target, because rename replaces a file in one step only within one file system:
  // readers see the old text or the new, never half.
  const int fd = CreateTemporaryBeside(file, kNewFileMode, &tmp);
  if (fd < 0) return false;
  // The file keeps the mode it has; a new one gets what the umask leaves.
  struct stat st{};
  if (::stat(file.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  size_t done = 0;
  // write may take less than asked or be interrupted by a signal, so it goes on from `done`.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Flushed to disk before the rename, so that after a crash the name does not lead to unwritten
  // data.
  const bool ok = done == data.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// The first line that has an end decides for added lines; a new file gets "\r\n".
std::string LineEndOf(const std::vector<Line>& lines) {
  for (const Line& l : lines)
    if (!l.end.empty()) return l.end;
  return "\r\n";
}

enum class Edit { Set, DeleteKey, DeleteSection };

bool Change(const std::string& file, const std::string& section, const std::string& key, const std::string& value,
            Edit edit) {
  std::vector<Line> lines;
  ReadLines(file, &lines);  // a missing file is an empty one
  const std::string eol = LineEndOf(lines);
  // The first section of that name, and where its last key line is.
  int sectionAt = -1, sectionEnd = -1, keyAt = -1;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    std::string name, k;
    if (SectionOf(lines[static_cast<size_t>(i)].text, &name)) {
      // Any next header ends the search, even "[ ]", so edits apply to the first section of that
      // name.
      if (sectionAt >= 0) break;
      if (IsSection(name, section)) sectionAt = sectionEnd = i;
      continue;
    }
    if (sectionAt < 0) continue;
    if (KeyOf(lines[static_cast<size_t>(i)].text, &k, nullptr)) {
      sectionEnd = i;
      if (keyAt < 0 && Same(k, key)) keyAt = i;
    }
  }
  switch (edit) {
    case Edit::DeleteSection: {
      // Nothing to delete counts as success, and the file is not rewritten.
      if (sectionAt < 0) return true;
      // Runs to the next header or the end of the file, so the section's comments and blank lines
      // go with it.
      size_t to = static_cast<size_t>(sectionAt) + 1;
      std::string name;
      while (to < lines.size() && !SectionOf(lines[to].text, &name)) ++to;
      lines.erase(lines.begin() + sectionAt, lines.begin() + static_cast<std::ptrdiff_t>(to));
      break;
    }
    case Edit::DeleteKey:
      if (keyAt < 0) return true;
      lines.erase(lines.begin() + keyAt);
      break;
    case Edit::Set:
      if (keyAt >= 0) {
        std::string k;
        // Keeps the key as the file spells it, and the line's own end: setting "port" to 2 turns "
        // Port = 1" into "Port=2".
        KeyOf(lines[static_cast<size_t>(keyAt)].text, &k, nullptr);
        lines[static_cast<size_t>(keyAt)].text = k + "=" + value;
      } else {
        // A last line without an end would otherwise run together with the one added after it.
        if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;
        if (sectionAt < 0) {
          lines.push_back({"[" + section + "]", eol});
          // Points at the new header, so the key lands right below it.
          sectionEnd = static_cast<int>(lines.size()) - 1;
        }
        lines.insert(lines.begin() + sectionEnd + 1, Line{key + "=" + value, eol});
      }
      break;
  }
  return Commit(file, lines);
}

// A blank name could not be found again, and a line break would split the line in two.
bool ValidName(const std::string& s) {
  return !Trim(s).empty() && s.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

std::string GetProfileString(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& defaultValue) {
  std::string v;
  // The default stands for a missing key or unreadable file; a key with nothing after '=' gives
  // "".
  return Find(file, section, key, &v) ? v : defaultValue;
}

int GetProfileInt(const std::string& file, const std::string& section, const std::string& key, int defaultValue) {
  std::string v;
  if (!Find(file, section, key, &v)) return defaultValue;
  // Reads the leading number: "12 ms" gives 12, and text without one gives 0, not the default.
  // Values beyond int are clamped: 3000000000 becomes 2147483647.
  const long long n = std::strtoll(v.c_str(), nullptr, 10);
  return static_cast<int>(n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : n);
}

std::vector<std::string> GetProfileSectionNames(const std::string& file) {
  std::vector<Line> lines;
  std::vector<std::string> out;
  ReadLines(file, &lines);
  for (const Line& l : lines) {
    std::string name;
    // In file order; a name used by two headers is listed twice.
    if (SectionOf(l.text, &name) && !name.empty()) out.push_back(name);
  }
  return out;
}

std::vector<std::string> GetProfileKeys(const std::string& file, const std::string& section) {
  std::vector<Line> lines;
  std::vector<std::string> out;
  ReadLines(file, &lines);
  bool in = false;
  for (const Line& l : lines) {
    std::string name, k;
    if (SectionOf(l.text, &name)) in = IsSection(name, section);
    else if (in && KeyOf(l.text, &k, nullptr)) out.push_back(k);
  }
  return out;
}

bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
  // A line break in a value would plant a key of its own.
  if (!ValidName(section) || !ValidName(key) || value.find_first_of("\r\n") != std::string::npos) return false;
  // Names are trimmed because the readers compare trimmed ones. The value is written as given but
  // trimmed when read, so outer blanks last only inside quotes.
  return Change(file, Trim(section), Trim(key), value, Edit::Set);
}

bool WriteProfileInt(const std::string& file, const std::string& section, const std::string& key, int value) {
  return WriteProfileString(file, section, key, std::to_string(value));
}

bool DeleteProfileKey(const std::string& file, const std::string& section, const std::string& key) {
  return Change(file, section, key, {}, Edit::DeleteKey);
}

bool DeleteProfileSection(const std::string& file, const std::string& section) {
  // The empty key matches no line, since KeyOf rejects empty keys; only the section is looked for.
  return Change(file, section, {}, {}, Edit::DeleteSection);
}

}  // namespace ka7::platform
