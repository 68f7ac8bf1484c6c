#pragma once
// The optics files the server publishes to its clients by number, and the optics
// database kept in step with a Ka7-E body's own copy.
#include <cstdint>
#include <string>
#include <vector>

#include "OpticsFileText.h"

namespace ka7::server {

class CJMicDevice;

inline constexpr int kOpticalFileCount = 7;
inline constexpr int kPdbFileNumber = 6;
// File names by number; number 6 is the shipped database, published under its version.
extern const char* const kOpticalFileNames[kOpticalFileCount];

// False when the file cannot be read or is far larger than any database.
bool ReadPdbLines(const std::string& path, std::vector<std::string>* lines);
// True when the file could be opened; `version` as PdbVersionOf.
bool ReadPdbVersion(const std::string& path, std::string* version);
// True when the file holds at least 96 record lines with a column 30.
bool CountPdbRecords(const std::string& path);

class PdbFile {
 public:
  // `path` is the shipped copy in the shared data folder.
  PdbFile(std::string path, CJMicDevice* body) : path_(path), published_(std::move(path)), body_(body) {}
  // -1 not applicable or failed, 0 nothing to do, 1 download, 2 update.
  int Check();
  // 1 when run, 0 when not applicable or the file could not be written/read.
  int Download();
  int Update();
  const std::string& path() const { return path_; }
  const std::string& publishedPath() const { return published_; }

 private:
  // One item dialogue: 0, or the failure (a refusal counts as one).
  int Dialogue(uint16_t code, int32_t record, const uint8_t* extra, int extraLength, uint8_t reply[64]);

  std::string path_, published_;
  CJMicDevice* body_;
};

}  // namespace ka7::server
