#pragma once
// Writes a captured frame as a JPEG file that carries an Exif block: fixed
// camera identification, resolution and colour information, the frame's pixel
// size and a 320 x 240 thumbnail. The whole file is built in memory and
// committed through a save file, so a half-written JPEG never shows under the
// target name and a failed write leaves an existing file as it was.
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <cstdint>

class JpgExifReadWrite : public QObject {
 public:
  explicit JpgExifReadWrite(QObject* parent = nullptr);

  // True only when the save file was committed.
  bool writeJpegWithExif(const QString& fileName, const QImage& image);

  // The file bytes the writer would commit, or empty when the image cannot be
  // encoded. Used by writeJpegWithExif; public so the layout can be checked.
  QByteArray BuildFile(const QImage& image);

  // TIFF value size of one value of a field type (1..12), 0 for others.
  static int TypeSize(uint16_t type);

  static constexpr uint32_t kIfd0Entries = 8;
  static constexpr uint32_t kExifEntries = 6;
  static constexpr uint32_t kIfd1Entries = 6;

 private:
  // One 12-byte entry; a value longer than four bytes goes to the data area at
  // `nextOffset` (handed out in entry order), and `area` receives it.
  void AppendEntry(QByteArray& entries, QByteArray& area, uint16_t tag, uint16_t type, uint32_t count,
                   const QByteArray& value);

  uint32_t nextOffset = 0;
  uint8_t byteOrder = 0;
};
