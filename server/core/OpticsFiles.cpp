// The optics database files the server publishes to its clients by number, and the
// check, download and update of the database against a Ka7-E body.
#include "OpticsFiles.h"

#include "DevicePacket.h"
#include "FileOps.h"
#include "Folders.h"
#include "JMicDevice.h"
#include "Ka7OpticsDatabase.h"
#include "Logger.h"
#include "MainObject.h"
#include "ModulePath.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ka7::server {

const char* const kOpticalFileNames[kOpticalFileCount] = {
    "ObjectiveNames.txt",      "Condensers.txt", "FilterBlockNames.txt", "BarrierFilterNames.txt",
    "DichroicMirrorNames.txt", "EXPHNames.txt",  "Ka7_PDB.txt"};

const PdbItem kPdbItemTable[kPdbItemCount] = {
    {"ZLK Range", 0x00, false},        {"ZLK Range Mag", 0x01, false},    {"LED Culc Shift", 0x14, false},
    {"ZLK Timeout", 0x03, false},      {"Z speed Upp", 0x04, false},      {"Z speed Low", 0x05, false},
    {"Z speed Ofs", 0x06, false},      {"Ol Speed Upp", 0x07, false},     {"Ol Speed Low", 0x08, false},
    {"Ol Speed Ofs", 0x09, false},     {"Ol Lim En", 0x0A, false},        {"Signal ThL", 0x10, false},
    {"Signal ThH", 0x11, false},       {"LED Def Pow", 0x12, false},      {"LED Pow Max", 0x13, false},
    {"Pix Chk Range", 0x02, false},    {"Ol Dry Gl Offset", 0x15, false}, {"Ol Dry Pl Offset", 0x16, false},
    {"Ol Lim Lower", 0x17, false},     {"Ol Lim Upper", 0x18, false},     {"ZLK Gain", 0x19, false},
    {"Ol Speed P", 0x1A, false},       {"Ol Speed I", 0x1B, false},       {"Ol Speed D", 0x1C, false},
    {"Z Speed P", 0x1D, false},        {"Z Speed I", 0x1E, false},        {"Z Speed D", 0x1F, false},
    {"yobi1", 0x20, false},            {"yobi2", 0x21, false},            {"Obj Code", 0x30, true},
};

namespace {

constexpr size_t kLineMax = 511;
// A database file is a hundred short lines: anything far larger is not one.
constexpr int64_t kFileMax = 4 * 1024 * 1024;

bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  std::string raw;
  if (!platform::ReadFileBytes(path, &raw, kFileMax)) return false;
  size_t from = 0;
  while (from < raw.size()) {
    size_t nl = raw.find('\n', from);
    std::string line = raw.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kLineMax) line.resize(kLineMax);
    lines->push_back(std::move(line));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return true;
}

bool IsCutChar(char c) { return c == ' ' || static_cast<uint8_t>(c) <= 15; }

std::string TrimField(const std::string& s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  size_t e = s.size();
  while (e > b && IsCutChar(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string FirstField(const std::string& line) {
  std::string f = TrimField(line.substr(0, line.find(',')));
  for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return f;
}

// Column k (1-30): the text after the k-th comma up to the next comma or the line end.
bool Column(const std::string& line, int k, std::string* out) {
  size_t pos = 0;
  for (int i = 0; i < k; ++i) {
    pos = line.find(',', pos);
    if (pos == std::string::npos) return false;
    ++pos;
  }
  *out = line.substr(pos, line.find(',', pos) == std::string::npos ? std::string::npos : line.find(',', pos) - pos);
  return true;
}

bool IsRefused(const uint8_t* reply) { return (reply[1] & 0xF0) == 0xE0 && (reply[1] & 0x0F) != 0; }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool ReadPdbVersion(const std::string& path, std::string* version) {
  version->clear();
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines)) return false;
  for (const auto& line : lines) {
    if (FirstField(line) != "ID00") continue;
    std::string v;
    if (Column(line, 30, &v)) *version = TrimField(v).substr(0, 8);
    break;
  }
  return true;
}

bool CountPdbRecords(const std::string& path) {
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines)) return false;
  int count = 0;
  for (const auto& line : lines) {
    std::string v;
    if (FirstField(line).rfind("ID", 0) == 0 && Column(line, 30, &v) && !v.empty()) ++count;
  }
  return count >= kPdbRecordCount;
}

double PdbVersionValue(const std::string& version) {
  if (version.size() <= 4) return 0;
  return std::strtod(version.c_str() + 4, nullptr);
}

bool IsSafePdbVersion(const std::string& v) {
  if (v.empty() || v.size() > 8 || v == "." || v == "..") return false;
  return std::all_of(v.begin(), v.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

int PdbFile::Dialogue(uint16_t code, int32_t record, const uint8_t* extra, int extraLength, uint8_t reply[64]) {
  uint8_t packet[kBodyPacketSize];
  BuildBodyPacket(packet, code, {record}, body_->ControllerType());
  if (extra) std::memcpy(packet + 10, extra, static_cast<size_t>(extraLength));
  const int r = body_->SendAndWait(packet, reply);  // sequence 0 fails there (-11)
  if (r != 0) return r;
  return IsRefused(reply) ? -1 : 0;
}

int PdbFile::Check() {
  auto& L = log::Logger();
  if (!body_ || body_->ControllerType() != kControllerKa7E) return -1;
  if (path_.empty() || !platform::FileExists(path_)) {
    L.Printf(-1, "Ka7 SDK can't found pdb file.");
    return -1;
  }
  uint8_t reply[kBodyPacketSize];
  if (Dialogue(0xE830, 0, nullptr, 0, reply) != 0) return -1;
  char text[11] = {};
  std::memcpy(text, reply + 6, 10);
  const std::string bodyVersion = text;
  // The version names a file beside the shipped one: nothing else may come of it.
  if (!IsSafePdbVersion(bodyVersion)) {
    L.Printf(-1, "Ka7 PDB : the body's version '%s' is not a usable file name.", bodyVersion.c_str());
    return -1;
  }
  published_ = FolderOf(path_) + bodyVersion + ".txt";
  std::string copyVersion, fileVersion;
  if (CountPdbRecords(published_)) ReadPdbVersion(published_, &copyVersion);
  ReadPdbVersion(path_, &fileVersion);
  L.Printf(1, "Ka7 PDB : FW['%s'], SDK File[Org:'%s',Temp:'%s']", bodyVersion.c_str(), fileVersion.c_str(),
           copyVersion.c_str());
  const double bodyValue = PdbVersionValue(bodyVersion);
  if (bodyValue < 1.0) {
    L.Printf(1, "Ka7 PDB : Fail to FW version.");
    return 0;
  }
  const double best = std::max(PdbVersionValue(copyVersion), PdbVersionValue(fileVersion));
  if (bodyValue > best) return 1;
  if (best > bodyValue) return 2;
  return 0;
}

int PdbFile::Download() {
  auto& L = log::Logger();
  if (!body_ || body_->ControllerType() != kControllerKa7E) return 0;
  if (CountPdbRecords(published_)) return 1;
  platform::RemoveFile(published_);
  L.Printf(1, "Ka7 PDB : Download to '%s' ", published_.c_str());
  // Built in a file of our own under a fresh name in the private runtime folder,
  // then put in place in one step.
  platform::ExclusiveFile temp;
  if (!temp.Create(platform::RuntimeDir(), "PDB_Temporary")) return 0;
  uint8_t reply[kBodyPacketSize];
  for (int record = 0; record < kPdbRecordCount; ++record) {
    char head[8];
    std::snprintf(head, sizeof head, "ID%02d", record);
    std::string line = head;
    int read = 0;
    for (const PdbItem& item : kPdbItemTable) {
      line += ',';
      if (Dialogue(static_cast<uint16_t>(0xE800 | item.code), record, nullptr, 0, reply) != 0) {
        // The gap stays empty: readers find the items after it by counting commas.
        L.Printf(-1, "Ka7 PDB : Download error.(%s) ", item.name);
        continue;
      }
      ++read;
      if (item.text) {
        char text[47] = {};
        std::memcpy(text, reply + 6, 46);
        std::string value = std::string(text).substr(0, 8);
        if (record >= 1) value = optics::ScramblePdbText(value);
        // A separator inside the text would shift every column after it.
        value = value.substr(0, value.find_first_of(",\r\n"));
        line += value;
      } else {
        line += std::to_string(link::GetBE32(reply + 6));
      }
    }
    if (read > 0 && !temp.Write(line + "\n")) return 0;
  }
  if (!temp.Close() || !platform::CopyFileAtomic(temp.path(), published_)) {
    L.Printf(-1, "Ka7 PDB : Download could not be written to '%s'.", published_.c_str());
    return 0;
  }
  L.Printf(1, "Ka7 PDB : Download is finished. ");
  return 1;
}

int PdbFile::Update() {
  auto& L = log::Logger();
  if (!body_ || body_->ControllerType() != kControllerKa7E) return 0;
  std::string version;
  if (!ReadPdbVersion(path_, &version)) return 0;
  std::vector<std::string> lines;
  if (!ReadLines(path_, &lines)) return 0;
  L.Printf(1, "Ka7 PDB : Update to '%s' ", version.c_str());
  uint8_t reply[kBodyPacketSize];
  int written = 0, failed = 0;
  for (const auto& line : lines) {
    const std::string first = FirstField(line);
    if (first.size() < 3 || first.rfind("ID", 0) != 0) continue;
    char* end = nullptr;
    const long record = std::strtol(first.c_str() + 2, &end, 10);
    if (end == first.c_str() + 2 || record < 1 || record >= kPdbRecordCount) continue;
    for (int k = 0; k < kPdbItemCount; ++k) {
      const PdbItem& item = kPdbItemTable[k];
      std::string column;
      Column(line, k + 1, &column);
      uint8_t extra[8] = {};
      int length = 4;
      if (item.text) {
        const std::string text = optics::UnscramblePdbText(column);
        std::memcpy(extra, text.data(), std::min<size_t>(8, text.size()));
        length = 8;
      } else {
        link::PutBE32(extra, static_cast<uint32_t>(std::strtol(TrimField(column).c_str(), nullptr, 10)));
      }
      if (Dialogue(static_cast<uint16_t>(0xE000 | item.code), static_cast<int32_t>(record), extra, length, reply) != 0)
      {
        L.Printf(-1, "Ka7 PDB : Update error.(%s) ", item.name);
        ++failed;
      } else
        ++written;
    }
  }
  if (written > 0) {
    // Only a complete update carries the new version: a body stamped after a partial
    // one would count as up to date and never get the missing items.
    if (failed == 0) {
      uint8_t extra[8] = {};
      std::memcpy(extra, version.data(), std::min<size_t>(8, version.size()));
      if (Dialogue(0xE030, 0, extra, 8, reply) != 0) L.Printf(-1, "Ka7 PDB : Update error.(Version) ");
    } else {
      L.Printf(-1, "Ka7 PDB : Update incomplete (%d items failed): the version is not written.", failed);
    }
    if (Dialogue(0x0104, 10, nullptr, 0, reply) != 0) L.Printf(-1, "Ka7 PDB : Update error.(Save) ");
  }
  published_ = path_;
  L.Printf(1, "Ka7 PDB : Update is finished. ");
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The files by number

std::string CSDKMainObject::ProgramDataFolder() {
  if (programDataFolder_.empty()) {
    // The folder above the program's own, then Data/Ka7.
    std::string exe = platform::ExecutablePath();
    std::string folder = exe.substr(0, exe.rfind('/'));
    folder = folder.substr(0, folder.rfind('/'));
    programDataFolder_ = folder + "/Data/Ka7";
  }
  platform::MakeDirs(programDataFolder_);
  return programDataFolder_;
}

int CSDKMainObject::GetOpticalFilePath(int number, char* text) {
  text[0] = 0;
  if (number < 0 || number >= kOpticalFileCount) return -11;
  if (!opticalPaths_[number].empty()) {
    std::snprintf(text, link::kPayloadSize, "%s", opticalPaths_[number].c_str());
    return 0;
  }
  auto& L = log::Logger();
  if (sharedDataFolder_.empty())
    sharedDataFolder_ = platform::ExpandWindowsPath("%programdata%\\Orvel\\Shared\\Data\\Ka7");
  platform::MakeDirs(sharedDataFolder_);
  const std::string source = ProgramDataFolder() + "/" + kOpticalFileNames[number];
  std::string destination = sharedDataFolder_ + "/" + kOpticalFileNames[number];
  if (number == kPdbFileNumber) {
    std::string version;
    ReadPdbVersion(source, &version);
    if (!IsSafePdbVersion(version)) {
      // Only a version that names a plain file may choose where the copy goes.
      L.Printf(5, " The shipped optics database '%s' has no usable version ('%s').", source.c_str(), version.c_str());
      return -1;
    }
    destination = sharedDataFolder_ + "/" + version + ".txt";
  }
  if (!platform::FileExists(source) || !platform::CopyFileAtomic(source, destination))
    L.Printf(5, " Fail to CopyFile: '%s'", source.c_str());
  if (!platform::FileExists(destination)) return -1;
  opticalPaths_[number] = destination;
  std::snprintf(text, link::kPayloadSize, "%s", destination.c_str());
  return 0;
}

}  // namespace ka7::server
