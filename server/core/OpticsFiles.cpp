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

namespace {

bool IsRefused(const uint8_t* reply) { return (reply[1] & 0xF0) == 0xE0 && (reply[1] & 0x0F) != 0; }

// A database file is a hundred short lines: anything far larger is not one.
constexpr int64_t kFileMax = 4 * 1024 * 1024;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool ReadPdbLines(const std::string& path, std::vector<std::string>* lines) {
  std::string raw;
  if (!platform::ReadFileBytes(path, &raw, kFileMax)) return false;
  *lines = SplitPdbLines(raw);
  return true;
}

bool ReadPdbVersion(const std::string& path, std::string* version) {
  version->clear();
  std::vector<std::string> lines;
  if (!ReadPdbLines(path, &lines)) return false;
  *version = PdbVersionOf(lines);
  return true;
}

bool CountPdbRecords(const std::string& path) {
  std::vector<std::string> lines;
  return ReadPdbLines(path, &lines) && PdbRecordLines(lines) >= kPdbRecordCount;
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
  std::vector<std::string> lines;
  if (!ReadPdbLines(path_, &lines)) return 0;
  const std::string version = PdbVersionOf(lines);
  L.Printf(1, "Ka7 PDB : Update to '%s' ", version.c_str());
  uint8_t reply[kBodyPacketSize];
  int written = 0, failed = 0;
  for (const PdbItemWrite& w : PdbUpdateWrites(lines)) {
    const PdbItem& item = kPdbItemTable[w.item];
    if (Dialogue(static_cast<uint16_t>(0xE000 | item.code), w.record, w.extra, w.length, reply) != 0) {
      L.Printf(-1, "Ka7 PDB : Update error.(%s) ", item.name);
      ++failed;
    } else
      ++written;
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
    sharedDataFolder_ = platform::SharedDataFolder();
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
  if (!platform::FileExists(source) || !platform::CopyFileAtomicIfChanged(source, destination))
    L.Printf(5, " Fail to CopyFile: '%s'", source.c_str());
  if (!platform::FileExists(destination)) return -1;
  opticalPaths_[number] = destination;
  std::snprintf(text, link::kPayloadSize, "%s", destination.c_str());
  return 0;
}

}  // namespace ka7::server
