#pragma once
// The camera's GenICam description as it travels: the location text in the
// camera's URL registers, the file name it gives, and the ZIP archive it is
// stored in. Plain C++ (and zlib), so that the parsers can be fuzzed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace genicam {

// "Local:<file name>;<hex address>;<hex length>", optionally followed by a
// "?SchemaVersion=..." query, which is ignored.
struct DescriptionLocation {
  std::string fileName;
  uint32_t address = 0;
  int16_t length = 0;  // read as signed 16 bits: above 0x7FFF gives 0
};

// The text of a URL register: up to its first zero byte, at most `size` bytes.
std::string UrlRegisterText(const uint8_t* data, size_t size);

// False unless the text splits (at ":" and ";") into at least four parts, the
// first exactly "Local" and the address and length valid hexadecimal numbers.
bool ParseDescriptionLocation(std::string_view text, DescriptionLocation& out);

// A file name the camera gives may only name a file inside the data folder:
// not empty, no "/" or "\", not "." or "..", no control characters.
bool IsPlainFileName(std::string_view name);

// The stored name: a ".zip" found after the first character is cut there and
// ".xml" appended.
std::string StoredDescriptionName(const std::string& fileName);

// The description as served starts with a ZIP local file header: an archive.
// Anything else is taken for the plain XML text.
bool IsZipArchive(const uint8_t* data, size_t size);
// The plain text's size without the zero bytes that pad it to whole words.
size_t PlainDescriptionSize(const uint8_t* data, size_t size);

enum class ZipResult {
  Ok,
  NotZip,          // no local file header at the start, or the header runs past the data
  NotDeflated,     // the first entry uses another method than deflate
  Truncated,       // the data ended before the end of the deflate stream
  TooLarge,        // the output would pass the cap
  StreamError,
  DataError,       // corrupt data, dictionary request, memory error
};

// Largest description accepted; real descriptions stay far below.
constexpr size_t kMaxDescriptionBytes = 16u * 1024u * 1024u;

// Inflates the first entry of a ZIP archive (raw deflate after its local
// header, the header's sizes not used). Reads only [data, data + size) and
// writes at most `outputCap` bytes; on any failure `out` is left empty.
ZipResult InflateFirstZipEntry(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                               size_t outputCap = kMaxDescriptionBytes);

}  // namespace genicam
