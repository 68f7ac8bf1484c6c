/*
 * Takes a camera description from its location text to XML that may be handed to a reader. The
 * location parser yields name, address and length; the served bytes are then either inflated as a
 * ZIP entry or trimmed of padding, and the shape check measures the resulting text against limits.
 * The functions keep no state between calls and do no file or camera access, so the caller decides
 * the order and must run the name and shape checks itself.
 */
#include "GenICamFile.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace genicam {

namespace {

constexpr uint32_t kLocalFileHeader = 0x04034B50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kChunk = 1024;

uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The whole text must be one number: from_chars stops at the first character that is no hex digit,
// and the end test then fails. "1F" gives 31, while "0x1F", a leading space or a value above 32
// bits is refused.
bool ParseHex(std::string_view text, uint32_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

bool IsXmlSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text at `i` (not past `size`) begins with `s`.
bool At(const uint8_t* data, size_t size, size_t i, std::string_view s) {
  // The test i <= size comes first because size - i is unsigned and would wrap to a huge number.
  return i <= size && size - i >= s.size() && std::memcmp(data + i, s.data(), s.size()) == 0;
}

// Where `s` begins at or after `from`; `size` when it does not.
size_t Find(const uint8_t* data, size_t size, size_t from, std::string_view s) {
  if (from >= size) return size;
  const std::string_view rest(reinterpret_cast<const char*>(data) + from, size - from);
  const size_t at = rest.find(s);
  return at == std::string_view::npos ? size : from + at;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The XML declaration at the start names no encoding, or one in which every
// ASCII character is the byte it is in ASCII and no other byte stands for
// one: the raw scan then sees the structure the reader sees.
bool EncodingReadable(const uint8_t* data, size_t size, size_t start, std::string* why) {
  // The space after "<?xml" matters: "<?xml-stylesheet" is a different instruction. With no
  // declaration there is no encoding to judge, so the text passes.
  if (!At(data, size, start, "<?xml") || start + 5 >= size || !IsXmlSpace(data[start + 5])) return true;
  const size_t end = Find(data, size, start, "?>");
  size_t i = start + 5;
  // Walks the name="value" pairs of the declaration. Each break means the syntax was not
  // understood and leaves the decision to the search for "encoding" below the loop.
  while (i < end) {
    while (i < end && IsXmlSpace(data[i])) ++i;
    if (i >= end) break;
    const size_t nameStart = i;
    while (i < end && !IsXmlSpace(data[i]) && data[i] != '=') ++i;
    const std::string_view name(reinterpret_cast<const char*>(data) + nameStart, i - nameStart);
    while (i < end && IsXmlSpace(data[i])) ++i;
    if (i >= end || data[i] != '=') break;
    ++i;
    while (i < end && IsXmlSpace(data[i])) ++i;
    if (i >= end || (data[i] != '"' && data[i] != '\'')) break;
    const uint8_t quote = data[i++];
    const size_t valueStart = i;
    while (i < end && data[i] != quote) ++i;
    if (i >= end) break;
    const std::string value = Lower({reinterpret_cast<const char*>(data) + valueStart, i - valueStart});
    ++i;
    if (name != "encoding") continue;
    if (value == "utf-8" || value == "utf8" || value == "us-ascii" || value == "ascii" || value == "iso-8859-1" ||
        value == "latin1" || value == "windows-1252")
      return true;
    *why = "an encoding the program does not read (" + value + ")";
    return false;
  }
  // What the declaration says could not be read here: an encoding named in
  // it is then none the program reads.
  if (Find(data, end, start, "encoding") < end) {
    *why = "an XML declaration the program does not read";
    return false;
  }
  return true;
}

}  // namespace

bool DescriptionShapeWithin(const uint8_t* data, size_t size, const DescriptionLimits& limits, std::string* why) {
  std::string reason;
  // Returns false so that each refusal is a single return statement; the reason is dropped when
  // the caller passed no `why`.
  const auto refuse = [why](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  if (size > limits.bytes) return refuse("larger than " + std::to_string(limits.bytes) + " bytes");
  if (size == 0) return true;
  if (!data) return refuse("no text");
  // UTF-16 and UTF-32 (with or without their marks) hold zero bytes; XML text never does.
  if (std::memchr(data, 0, size)) return refuse("a zero byte (not UTF-8 text)");
  if (At(data, size, 0, "\xFE\xFF") || At(data, size, 0, "\xFF\xFE")) return refuse("UTF-16 text");
  const size_t start = At(data, size, 0, "\xEF\xBB\xBF") ? 3 : 0;
  if (!EncodingReadable(data, size, start, &reason)) return refuse(reason);

  uint64_t elements = 0, attributes = 0, namespaces = 0, comments = 0, instructions = 0;
  uint64_t depth = 0;
  const auto tooLong = [&](size_t from, size_t to, const char* what) {
    // Both ends are clamped because callers add the terminator's length to what Find returned. For
    // an unclosed comment `to` is size + 3, and the run is measured only to the real end of the
    // text.
    if (std::min(to, size) - std::min(from, size) <= limits.run) return false;
    reason = std::string(what) + " longer than " + std::to_string(limits.run) + " bytes";
    return true;
  };
  size_t i = start;
  while (i < size) {
    const void* open = std::memchr(data + i, '<', size - i);
    const size_t next = open ? static_cast<size_t>(static_cast<const uint8_t*>(open) - data) : size;
    if (tooLong(i, next, "a text")) return refuse(reason);
    if (!open) break;
    i = next;
    if (At(data, size, i, "<!--")) {
      if (++comments > limits.comments) return refuse("more than " + std::to_string(limits.comments) + " comments");
      // The search starts behind the four characters of "<!--", so that their own dashes cannot
      // serve as part of the closing "-->".
      const size_t end = Find(data, size, i + 4, "-->");
      if (tooLong(i, end + 3, "a comment")) return refuse(reason);
      // Without a terminator this lies past the size, which ends the outer loop.
      i = end + 3;
      continue;
    }
    if (At(data, size, i, "<![CDATA[")) {
      const size_t end = Find(data, size, i + 9, "]]>");
      if (tooLong(i, end + 3, "a CDATA section")) return refuse(reason);
      i = end + 3;
      continue;
    }
    // Comments and CDATA sections also begin with "<!", so this test must stay after theirs.
    if (At(data, size, i, "<!")) return refuse("a document type declaration");
    if (At(data, size, i, "<?")) {
      if (++instructions > limits.instructions)
        return refuse("more than " + std::to_string(limits.instructions) + " processing instructions");
      const size_t end = Find(data, size, i + 2, "?>");
      if (tooLong(i, end + 2, "a processing instruction")) return refuse(reason);
      i = end + 2;
      continue;
    }
    if (At(data, size, i, "</")) {
      // A stray end tag at depth 0 is ignored; decrementing the unsigned counter would wrap it and
      // trip the depth limit.
      if (depth > 0) --depth;
      const void* close = std::memchr(data + i, '>', size - i);
      const size_t end = close ? static_cast<size_t>(static_cast<const uint8_t*>(close) - data) + 1 : size;
      if (tooLong(i, end, "a tag")) return refuse(reason);
      i = end;
      continue;
    }
    // A start tag: its name, then attributes up to the ">" outside their values.
    if (++elements > limits.elements) return refuse("more than " + std::to_string(limits.elements) + " elements");
    uint64_t own = 0;
    bool ended = false, empty = false;
    size_t j = i + 1;
    while (j < size) {
      const uint8_t c = data[j];
      // A quoted value is skipped in one step, so a ">" or "=" inside it neither ends the tag nor
      // counts as an attribute. An unclosed quote moves j to the end and leaves `ended` false.
      if (c == '"' || c == '\'') {
        const void* quote = j + 1 < size ? std::memchr(data + j + 1, c, size - j - 1) : nullptr;
        j = quote ? static_cast<size_t>(static_cast<const uint8_t*>(quote) - data) + 1 : size;
        continue;
      }
      if (c == '>') {
        ended = true;
        // In "<a/>" the character before ">" is "/", so the element has no end tag to wait for and
        // must not raise the depth.
        empty = data[j - 1] == '/';
        ++j;
        break;
      }
      if (c == '=') {
        // Values are already skipped, so each "=" seen here stands for one attribute.
        if (++own > limits.elementAttributes)
          return refuse("more than " + std::to_string(limits.elementAttributes) + " attributes on one element");
        if (++attributes > limits.attributes)
          return refuse("more than " + std::to_string(limits.attributes) + " attributes");
        ++j;
        continue;
      }
      if (IsXmlSpace(c)) {
        while (j < size && IsXmlSpace(data[j])) ++j;
        // The character after "xmlns" is checked so that a name such as "xmlnsfoo" is not counted.
        // j stays on the name, and its "=" is still counted as an attribute afterwards.
        if (At(data, size, j, "xmlns") && j + 5 < size && (data[j + 5] == ':' || data[j + 5] == '=' || IsXmlSpace(data[j + 5])) &&
            ++namespaces > limits.namespaces)
          return refuse("more than " + std::to_string(limits.namespaces) + " namespace declarations");
        continue;
      }
      ++j;
    }
    if (tooLong(i, j, "a tag")) return refuse(reason);
    // A tag that never closes ends the scan without a refusal, since malformed text is left to the
    // reader.
    if (!ended) break;
    // Tested before the increment so that empty elements count as a level too: inside 64 open
    // elements even "<a/>" is refused at the default limit.
    if (depth + 1 > limits.depth)
      return refuse("elements nested deeper than " + std::to_string(limits.depth) + " levels");
    if (!empty) ++depth;
    i = j;
  }
  return true;
}

std::string UrlRegisterText(const uint8_t* data, size_t size) {
  if (!data) return {};
  const void* zero = std::memchr(data, 0, size);
  const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
  return std::string(reinterpret_cast<const char*>(data), n);
}

bool ParseDescriptionLocation(std::string_view text, DescriptionLocation& out) {
  // GenICam allows a query after the length ("?SchemaVersion=1.1.0").
  if (const size_t q = text.find('?'); q != std::string_view::npos) text = text.substr(0, q);
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Runs one step past the last character so that the final part, which has no separator behind
  // it, is also stored.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ':' || text[i] == ';') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() < 4 || parts[0] != "Local") return false;
  uint32_t address = 0;
  uint32_t length = 0;
  // Both numbers go into locals first, so `out` is unchanged on failure. "Local:cam.zip;8000;1F4"
  // gives address 0x8000 and length 500; parts after the fourth are ignored.
  if (!ParseHex(parts[2], address) || !ParseHex(parts[3], length)) return false;
  out.fileName = std::string(parts[1]);
  out.address = address;
  out.length = length > 0x7FFF ? 0 : static_cast<int16_t>(length);
  return true;
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and fall under the 0x20 test,
    // refusing every non-ASCII name.
    const auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
  });
}

std::string StoredDescriptionName(const std::string& fileName) {
  const size_t pos = fileName.find(".zip");
  // The first match counts and case matters: "a.zip.zip" becomes "a.xml", while "a.ZIP" and ".zip"
  // stay as they are.
  if (pos == std::string::npos || pos == 0) return fileName;
  return fileName.substr(0, pos) + ".xml";
}

bool IsZipArchive(const uint8_t* data, size_t size) {
  return data && size >= 4 && LoadLe32(data) == kLocalFileHeader;
}

// DescriptionShapeWithin refuses any zero byte, so padded text must be cut to this size before
// that check.
size_t PlainDescriptionSize(const uint8_t* data, size_t size) {
  if (!data) return 0;
  while (size > 0 && data[size - 1] == 0) --size;
  return size;
}

ZipResult InflateFirstZipEntry(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t outputCap) {
  out.clear();
  if (!data || size < kLocalHeaderSize || LoadLe32(data) != kLocalFileHeader) return ZipResult::NotZip;
  if (LoadLe16(data + 8) != Z_DEFLATED) return ZipResult::NotDeflated;
  // The data begins behind the fixed header, the name (length at 26) and the extra field (length
  // at 28): a 7-byte name and no extra field give 30 + 7 = 37.
  const size_t offset = kLocalHeaderSize + LoadLe16(data + 26) + LoadLe16(data + 28);
  if (offset > size) return ZipResult::NotZip;

  z_stream zs{};
  // Negative window bits select raw deflate, since a ZIP entry carries no zlib header or trailer.
  if (inflateInit2(&zs, -15) != Z_OK) return ZipResult::StreamError;
  std::vector<uint8_t> result;
  uint8_t piece[kChunk];
  size_t consumed = offset;
  ZipResult status = ZipResult::Ok;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0) {
      if (consumed >= size) {
        status = ZipResult::Truncated;
        break;
      }
      // Input goes in by pieces of at most 1024 bytes, so the narrowing to uInt loses nothing:
      // 2500 bytes are fed as 1024, 1024 and 452.
      const size_t feed = std::min(kChunk, size - consumed);
      zs.next_in = const_cast<Bytef*>(data + consumed);
      zs.avail_in = static_cast<uInt>(feed);
      consumed += feed;
    }
    zs.next_out = piece;
    zs.avail_out = sizeof piece;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR) {
      status = ZipResult::DataError;
      break;
    }
    if (rc == Z_STREAM_ERROR) {
      status = ZipResult::StreamError;
      break;
    }
    // Z_BUF_ERROR only means no progress with this input; more input follows
    // or the loop ends as truncated.
    const size_t produced = sizeof piece - zs.avail_out;
    // Tested before the insert, so the result never passes the cap. With a cap of 1500, a first
    // piece of 1024 fits; a second of 1024 exceeds the remaining 476 and stops the loop.
    if (produced > outputCap - std::min(outputCap, result.size())) {
      status = ZipResult::TooLarge;
      break;
    }
    result.insert(result.end(), piece, piece + produced);
  }
  // Failures inside the loop break instead of returning, so that zlib's state is released on every
  // path.
  inflateEnd(&zs);
  if (status == ZipResult::Ok) out.swap(result);
  return status;
}

}  // namespace genicam
