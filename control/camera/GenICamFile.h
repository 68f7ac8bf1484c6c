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

// What one description may hold. A real camera's description holds some tens
// of thousands of elements, about as many attributes (mostly Name and
// NameSpace), a few namespace declarations on its root, some hundreds of
// comments and rarely a processing instruction, in well under 4 MiB (one
// served within the 32 KiB a camera's location can give is below 1 MiB).
// Each bound leaves a wide margin over that; reading a description within
// all of them takes well under a second and memory a few times its size.
struct DescriptionLimits {
  size_t bytes = kMaxDescriptionBytes;
  uint32_t depth = 64;                // element nesting; real ones go about six deep
  uint32_t elements = 300000;
  uint32_t attributes = 300000;       // in the whole text
  uint32_t elementAttributes = 64;    // on one element (a reader's work grows with their square)
  uint32_t namespaces = 32;           // namespace declarations in the whole text
  uint32_t comments = 50000;
  uint32_t instructions = 100;        // processing instructions, the XML declaration among them
  // Longest text between markup, comment, processing instruction, CDATA
  // section or tag (its attribute values with it): a reader takes each as one
  // piece (real ones: a few kilobytes of tool tip at most).
  size_t run = 1u << 20;
};

// One pass over the raw text, before an XML reader sees it: false, with the
// reason, when the text holds more than the limits allow (or a longer run of
// one kind than `run` bytes), is in an encoding
// other than UTF-8 or one that keeps ASCII as it is (US-ASCII, ISO-8859-1,
// windows-1252), or holds a document type declaration (a description has
// none; it could declare entities). For every part of the text an XML reader
// takes as well-formed, it counts as the reader counts; malformed text within
// the limits passes (refusing it is the reader's part).
bool DescriptionShapeWithin(const uint8_t* data, size_t size, const DescriptionLimits& limits, std::string* why);

// Inflates the first entry of a ZIP archive (raw deflate after its local
// header, the header's sizes not used). Reads only [data, data + size) and
// writes at most `outputCap` bytes; on any failure `out` is left empty.
ZipResult InflateFirstZipEntry(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                               size_t outputCap = kMaxDescriptionBytes);

}  // namespace genicam
