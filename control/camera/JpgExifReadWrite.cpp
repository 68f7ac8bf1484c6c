/*
 * Builds a JPEG with an Exif segment in memory, then commits it to disk in one step. BuildFile
 * encodes a thumbnail, lays out three directories through AppendEntry and puts the finished
 * segment in front of the separately encoded picture. Offsets count from the TIFF header and come
 * from the running member nextOffset, so entries must be appended in the order their bytes are
 * later joined. An empty byte array signals failure up to writeJpegWithExif, which then opens no
 * file.
 */
#include "JpgExifReadWrite.h"

#include <QBuffer>
#include <QImageWriter>
#include <QSaveFile>

#include "LogWriter.h"

namespace {

constexpr uint16_t kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7;

// Fixed identification; plain ASCII, so its Shift-JIS bytes are its characters.
const char kMake[] = "ORVEL";
const char kModel[] = "Qm88-Ka7AssistCam";
const char kExifVersion[] = "0230";
const char kFlashpixVersion[] = "0100";

QByteArray Le16(uint16_t v) {
  QByteArray b(2, '\0');
  b[0] = char(v & 0xFF);
  b[1] = char(v >> 8);
  return b;
}

// Shifting, rather than copying memory, gives little-endian bytes on any host: 300 becomes 2C 01
// 00 00.
QByteArray Le32(uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
  return b;
}

QByteArray Rational(uint32_t numerator, uint32_t denominator) { return Le32(numerator) + Le32(denominator); }

// A SHORT of count 1: the value and two zero bytes.
QByteArray Short1(uint16_t v) { return Le16(v) + QByteArray(2, '\0'); }

QByteArray AsciiValue(const char* text) { return QByteArray(text) + QByteArray(1, '\0'); }

QByteArray Encode(const QImage& image, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return {};
  QImageWriter writer(&buffer, "jpg");
  writer.setQuality(quality);
  if (!writer.write(image)) return {};
  return bytes;
}

void ExifLog(const QString& text) { g_LogWriter.writeLine(text, 1); }

}  // namespace

JpgExifReadWrite::JpgExifReadWrite(QObject* parent) : QObject(parent) {}

int JpgExifReadWrite::TypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7:
      return 1;
    case 3: case 8:
      return 2;
    case 4: case 9: case 11:
      return 4;
    case 5: case 10: case 12:
      return 8;
    default:
      return 0;
  }
}

// Values of up to four bytes sit in the entry itself, padded with zeros; for longer ones the entry
// holds only their offset. The first string takes 6 bytes with its terminator, so it lands at 110
// and moves nextOffset to 116. A value shorter than count times the type size would shift all
// later data away from its offsets.
void JpgExifReadWrite::AppendEntry(QByteArray& entries, QByteArray& area, uint16_t tag, uint16_t type, uint32_t count,
                                   const QByteArray& value) {
  entries += Le16(tag) + Le16(type) + Le32(count);
  const uint32_t size = count * static_cast<uint32_t>(TypeSize(type));
  if (size <= 4) {
    QByteArray field = value.left(4);
    field.append(QByteArray(4 - field.size(), '\0'));
    entries += field;
    return;
  }
  entries += Le32(nextOffset);
  nextOffset += size;
  area += value.left(static_cast<qsizetype>(size));
}

QByteArray JpgExifReadWrite::BuildFile(const QImage& image) {
  nextOffset = 0;
  byteOrder = 1;  // "II": every number of the TIFF structure little-endian
  if (image.isNull()) return {};

  // Smaller frames are enlarged: the thumbnail always fills 320 x 240 as far as its aspect allows.
  const QImage small = image.scaled(320, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  const QByteArray thumbnail = Encode(small, -1);
  if (thumbnail.isEmpty()) return {};
  const uint32_t t = static_cast<uint32_t>(thumbnail.size());

  const QByteArray tiffHeader = QByteArray("II", 2) + Le16(42) + Le32(8);
  // The first data area follows the 8-byte header, the 2-byte count, 96 bytes of entries and the
  // 4-byte link to the next directory. kIfd0Entries has to match the AppendEntry calls below, and
  // TIFF wants tags in ascending order.
  nextOffset = 8 + 2 + kIfd0Entries * 12 + 4;  // 110

  QByteArray ifd0, ifd0Area;
  const QByteArray make = AsciiValue(kMake), model = AsciiValue(kModel);
  AppendEntry(ifd0, ifd0Area, 0x010F, kAscii, uint32_t(make.size()), make);
  AppendEntry(ifd0, ifd0Area, 0x0110, kAscii, uint32_t(model.size()), model);
  AppendEntry(ifd0, ifd0Area, 0x0112, kShort, 1, Short1(1));
  AppendEntry(ifd0, ifd0Area, 0x011A, kRational, 1, Rational(300, 1));
  AppendEntry(ifd0, ifd0Area, 0x011B, kRational, 1, Rational(300, 1));
  AppendEntry(ifd0, ifd0Area, 0x0128, kShort, 1, Short1(2));
  AppendEntry(ifd0, ifd0Area, 0x0213, kShort, 1, Short1(1));
  // The two strings and two resolutions take 6 + 18 + 8 + 8 bytes, so this is 150. The pointer
  // entry fits inline and does not move it.
  const uint32_t exifOffset = nextOffset;  // E
  AppendEntry(ifd0, ifd0Area, 0x8769, kLong, 1, Le32(exifOffset));
  nextOffset += 2 + kExifEntries * 12 + 4;

  QByteArray exif, exifArea;
  AppendEntry(exif, exifArea, 0x9000, kUndefined, 4, QByteArray(kExifVersion, 4));
  AppendEntry(exif, exifArea, 0x9101, kUndefined, 4, QByteArray("\x01\x02\x03\x00", 4));
  AppendEntry(exif, exifArea, 0xA000, kUndefined, 4, QByteArray(kFlashpixVersion, 4));
  AppendEntry(exif, exifArea, 0xA001, kShort, 1, Short1(1));
  AppendEntry(exif, exifArea, 0xA002, kShort, 1, Short1(static_cast<uint16_t>(image.width())));
  AppendEntry(exif, exifArea, 0xA003, kShort, 1, Short1(static_cast<uint16_t>(image.height())));

  // 150 plus the 78 bytes just reserved gives 228; the Exif values all fit inline, so exifArea
  // stays empty.
  const uint32_t ifd1Offset = nextOffset;  // I
  nextOffset += 2 + kIfd1Entries * 12 + 4;
  QByteArray ifd1, ifd1Area;
  AppendEntry(ifd1, ifd1Area, 0x0103, kShort, 1, Short1(6));
  AppendEntry(ifd1, ifd1Area, 0x011A, kRational, 1, Rational(72, 1));
  AppendEntry(ifd1, ifd1Area, 0x011B, kRational, 1, Rational(72, 1));
  AppendEntry(ifd1, ifd1Area, 0x0128, kShort, 1, Short1(2));
  const uint32_t thumbnailOffset = nextOffset;  // J
  AppendEntry(ifd1, ifd1Area, 0x0201, kLong, 1, Le32(thumbnailOffset));
  AppendEntry(ifd1, ifd1Area, 0x0202, kLong, 1, Le32(t));

  // The segment length field holds 16 bits; a thumbnail that does not fit
  // would make a file no reader understands.
  const uint32_t app1Length = nextOffset + 8 + t;
  // With J at 322 the length is 330 + t, which leaves the thumbnail at most 65205 bytes. The added
  // 8 are the length field itself and the 6-byte Exif identifier.
  if (app1Length > 0xFFFF) return {};

  QByteArray file;
  file += QByteArray("\xFF\xD8\xFF\xE1", 4);
  // JPEG segment lengths are big-endian, unlike the TIFF numbers inside.
  file += char(app1Length >> 8);
  file += char(app1Length & 0xFF);
  file += QByteArray("Exif\0\0", 6);
  file += tiffHeader + Le16(kIfd0Entries) + ifd0 + Le32(ifd1Offset) + ifd0Area;
  file += Le16(kExifEntries) + exif + Le32(0) + exifArea;
  file += Le16(kIfd1Entries) + ifd1 + Le32(0) + ifd1Area;
  file += thumbnail;

  ExifLog(QStringLiteral("[[Qm88]] Image Save"));
  const QByteArray main = Encode(image, 100);
  // The encoder's own start-of-image marker and its 18-byte JFIF segment give
  // way to the Exif segment above.
  if (main.size() <= 20 || static_cast<uint8_t>(main[2]) != 0xFF || static_cast<uint8_t>(main[3]) != 0xE0 ||
      main[4] != 0 || main[5] != 16)
    return {};
  // The 20 bytes skipped are the start marker (2), the segment marker (2) and the 16 its length
  // covers.
  file += main.mid(20);
  return file;
}

bool JpgExifReadWrite::writeJpegWithExif(const QString& fileName, const QImage& image) {
  ExifLog(QStringLiteral("[[Qm88]] Write Exif Start"));
  const QByteArray file = BuildFile(image);
  bool result = false;
  if (!file.isEmpty()) {
    ExifLog(QStringLiteral("[[Qm88]] Save File"));
    QSaveFile save(fileName);
    // A short write counts as failure; without a commit QSaveFile discards what was written.
    if (save.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && save.write(file) == file.size())
      result = save.commit();
  } else if (image.isNull()) {
    ExifLog(QStringLiteral("[[Qm88]] Image Save"));
  }
  ExifLog(QStringLiteral("[[Qm88]] Result [%1]").arg(result ? 1 : 0));
  ExifLog(QStringLiteral("[[Qm88]] Write Exif End"));
  return result;
}
