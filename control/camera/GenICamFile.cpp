#include "GenICamFile.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace genicam {

namespace {

constexpr uint32_t kLocalFileHeader = 0x04034B50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kChunk = 1024;

uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

bool ParseHex(std::string_view text, uint32_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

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
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ':' || text[i] == ';') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() < 4 || parts[0] != "Local") return false;
  uint32_t address = 0;
  uint32_t length = 0;
  if (!ParseHex(parts[2], address) || !ParseHex(parts[3], length)) return false;
  out.fileName = std::string(parts[1]);
  out.address = address;
  out.length = length > 0x7FFF ? 0 : static_cast<int16_t>(length);
  return true;
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
  });
}

std::string StoredDescriptionName(const std::string& fileName) {
  const size_t pos = fileName.find(".zip");
  if (pos == std::string::npos || pos == 0) return fileName;
  return fileName.substr(0, pos) + ".xml";
}

bool IsZipArchive(const uint8_t* data, size_t size) {
  return data && size >= 4 && LoadLe32(data) == kLocalFileHeader;
}

size_t PlainDescriptionSize(const uint8_t* data, size_t size) {
  if (!data) return 0;
  while (size > 0 && data[size - 1] == 0) --size;
  return size;
}

ZipResult InflateFirstZipEntry(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t outputCap) {
  out.clear();
  if (!data || size < kLocalHeaderSize || LoadLe32(data) != kLocalFileHeader) return ZipResult::NotZip;
  if (LoadLe16(data + 8) != Z_DEFLATED) return ZipResult::NotDeflated;
  const size_t offset = kLocalHeaderSize + LoadLe16(data + 26) + LoadLe16(data + 28);
  if (offset > size) return ZipResult::NotZip;

  z_stream zs{};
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
    if (produced > outputCap - std::min(outputCap, result.size())) {
      status = ZipResult::TooLarge;
      break;
    }
    result.insert(result.end(), piece, piece + produced);
  }
  inflateEnd(&zs);
  if (status == ZipResult::Ok) out.swap(result);
  return status;
}

}  // namespace genicam
