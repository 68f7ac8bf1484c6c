// The JPEG Exif writer: the segment and TIFF layout at the offsets the file
// format fixes, the thumbnail sizes, repeatable output, atomic replacement,
// and two independent Exif readers reading every tag back without a warning.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "AppConfig.h"
#include "Defaults.h"
#include "JpgExifReadWrite.h"
#include "TestSupport.h"

namespace {

// A new QImage holds uninitialised memory, so the fill has to cover the whole rectangle before the
// ellipse and the line are drawn. Without it the pixels, and the files encoded from them, could
// differ from run to run.
QImage Frame(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(image.rect(), QColor(20, 30, 40));
  p.setPen(QPen(Qt::yellow, 5));
  p.drawEllipse(QPoint(w / 2, h / 2), w / 4, h / 4);
  p.drawLine(0, 0, w, h);
  return image;
}

// Little-endian, as the TIFF part is written: bytes 2C 01 give 0x012C = 300. The casts to uint8_t
// keep a byte of 0x80 or more from being sign-extended over the other half. The caller keeps at +
// 1 inside the array.
uint16_t U16(const QByteArray& b, qsizetype at) { return uint8_t(b[at]) | uint16_t(uint8_t(b[at + 1])) << 8; }
uint32_t U32(const QByteArray& b, qsizetype at) { return U16(b, at) | uint32_t(U16(b, at + 2)) << 16; }

// The value field of the entry with `tag` in the IFD at TIFF offset `ifd`.
uint32_t Entry(const QByteArray& file, uint32_t ifd, uint16_t tag, uint16_t* type = nullptr) {
  // TIFF offsets count from the byte after the two-byte SOI, the APP1 marker, its length and the
  // six-byte identifier: 2 + 2 + 2 + 6 = 12.
  const qsizetype base = 12;
  const uint16_t n = U16(file, base + ifd);
  for (uint16_t i = 0; i < n; ++i) {
    // An IFD is a two-byte count followed by 12-byte entries: tag at 0, type at 2, count at 4,
    // value or offset at 8.
    const qsizetype e = base + ifd + 2 + 12 * i;
    if (U16(file, e) == tag) {
      if (type) *type = U16(file, e + 2);
      // Four bytes are read whatever the type, so a SHORT compares equal only if the two bytes
      // after it are zero.
      return U32(file, e + 8);
    }
  }
  // This failure does not end the test. The caller goes on with 0 as value or offset, so later
  // failures may only follow from this one.
  ADD_FAILURE() << "no tag " << std::hex << tag;
  return 0;
}

TEST(ExifWriter, LayoutOfAFullFrame) {
  JpgExifReadWrite writer;
  const QByteArray file = writer.BuildFile(Frame(1280, 960));
  ASSERT_GT(file.size(), 400);
  EXPECT_EQ(file.left(4), QByteArray("\xFF\xD8\xFF\xE1", 4));
  EXPECT_EQ(file.mid(6, 6), QByteArray("Exif\0\0", 6));
  // Little-endian mark, the number 42, and the first IFD at offset 8. The explicit length is
  // needed because the literal contains zero bytes.
  EXPECT_EQ(file.mid(12, 8), QByteArray("II\x2A\x00\x08\x00\x00\x00", 8));
  EXPECT_EQ(file.mid(12 + 110, 6), QByteArray("ORVEL\0", 6));
  EXPECT_EQ(file.mid(12 + 116, 18), QByteArray("Qm88-Ka7AssistCam\0", 18));
  // IFD0 has eight entries: 8 + 2 + 8 * 12 = 106 is its link to the next IFD, and its data starts
  // at 110. Make takes 6 bytes, Model 18, and the two resolutions 8 each, which puts the Exif IFD
  // at 150.
  EXPECT_EQ(Entry(file, 8, 0x010F), 110u);
  EXPECT_EQ(Entry(file, 8, 0x0110), 116u);
  EXPECT_EQ(Entry(file, 8, 0x011A), 134u);
  EXPECT_EQ(Entry(file, 8, 0x011B), 142u);
  EXPECT_EQ(U32(file, 12 + 134), 300u);
  EXPECT_EQ(U32(file, 12 + 138), 1u);
  const uint32_t e = Entry(file, 8, 0x8769);
  EXPECT_EQ(e, 150u);
  const uint32_t i = U32(file, 12 + 106);
  EXPECT_EQ(i, 228u);
  EXPECT_EQ(Entry(file, e, 0xA002), 1280u);
  EXPECT_EQ(Entry(file, e, 0xA003), 960u);
  // Read by position, so this must be the first entry of the Exif IFD. Its four characters fit the
  // value field and are stored there instead of an offset.
  EXPECT_EQ(file.mid(12 + e + 2 + 8, 4), QByteArray("0230"));
  EXPECT_EQ(Entry(file, i, 0x011A), 306u);
  EXPECT_EQ(Entry(file, i, 0x011B), 314u);
  EXPECT_EQ(U32(file, 12 + 306), 72u);
  const uint32_t j = Entry(file, i, 0x0201);
  const uint32_t t = Entry(file, i, 0x0202);
  EXPECT_EQ(j, 322u);
  // The segment length counts itself, the identifier and the TIFF structure.
  const uint32_t app1 = uint32_t(uint8_t(file[4])) << 8 | uint8_t(file[5]);
  // 2 + 6 + 322 + t. JPEG stores this length high byte first, unlike the TIFF fields, and its 16
  // bits limit the thumbnail to 65535 - 330 = 65205 bytes.
  EXPECT_EQ(app1, 330u + t);
  EXPECT_EQ(file.mid(12 + j, 2), QByteArray("\xFF\xD8", 2));
  EXPECT_EQ(file.mid(12 + j + t - 2, 2), QByteArray("\xFF\xD9", 2));
  EXPECT_EQ(app1 + 4, 12 + j + t) << "the main image follows the thumbnail";
  // The main image goes on from its first marker after the JFIF segment.
  EXPECT_EQ(uint8_t(file[12 + j + t]), 0xFF);
  EXPECT_NE(uint8_t(file[12 + j + t + 1]), 0xE0);
  QImage thumbnail;
  ASSERT_TRUE(thumbnail.loadFromData(file.mid(12 + j, t), "JPG"));
  EXPECT_EQ(thumbnail.size(), QSize(320, 240));
  QImage whole;
  ASSERT_TRUE(whole.loadFromData(file, "JPG"));
  EXPECT_EQ(whole.size(), QSize(1280, 960));
}

TEST(ExifWriter, ThumbnailFitsInside320By240) {
  // The aspect ratio is kept: the square frame is limited by the height of 240, and the 160 by 120
  // frame is enlarged twofold.
  struct Case {
    QSize frame, thumbnail;
  } cases[] = {{{1280, 960}, {320, 240}}, {{1000, 1000}, {240, 240}}, {{160, 120}, {320, 240}}};
  for (const Case& c : cases) {
    JpgExifReadWrite writer;
    const QByteArray file = writer.BuildFile(Frame(c.frame.width(), c.frame.height()));
    // IFD1 stays at 228 for every frame size, because nothing stored before it changes length with
    // the picture.
    const uint32_t j = Entry(file, 228, 0x0201), t = Entry(file, 228, 0x0202);
    QImage thumbnail;
    ASSERT_TRUE(thumbnail.loadFromData(file.mid(12 + j, t), "JPG")) << c.frame.width();
    EXPECT_EQ(thumbnail.size(), c.thumbnail) << c.frame.width();
  }
}

TEST(ExifWriter, SameFrameWritesIdenticalFilesAndReplacesOnlyOnSuccess) {
  QTemporaryDir dir;
  SetDefaultSettings();
  g_appConfig.logLevel = 1;
  LogCapture log;
  const QString a = dir.filePath("a.jpg"), b = dir.filePath("b.jpg");
  const QImage frame = Frame(640, 480);
  JpgExifReadWrite writer;
  ASSERT_TRUE(writer.writeJpegWithExif(a, frame));
  // A fresh writer must match one that is used again, so nothing in the file may depend on the
  // time, the path or the object.
  ASSERT_TRUE(JpgExifReadWrite().writeJpegWithExif(b, frame));
  QFile fa(a), fb(b);
  ASSERT_TRUE(fa.open(QIODevice::ReadOnly));
  ASSERT_TRUE(fb.open(QIODevice::ReadOnly));
  const QByteArray first = fa.readAll();
  EXPECT_EQ(first, fb.readAll());
  EXPECT_EQ(log.Matching("[[Qm88]] Result [1]").size(), 2);

  // A frame that cannot be encoded leaves the existing file as it was.
  EXPECT_FALSE(writer.writeJpegWithExif(a, QImage()));
  // Reopening by path matters: a handle opened earlier could go on showing the old content after
  // the file had been replaced.
  fa.close();
  ASSERT_TRUE(fa.open(QIODevice::ReadOnly));
  EXPECT_EQ(fa.readAll(), first);
  EXPECT_EQ(log.Matching("[[Qm88]] Result [0]").size(), 1);
  // So does a folder that cannot be written.
  EXPECT_FALSE(writer.writeJpegWithExif(dir.filePath("missing/c.jpg"), frame));
  EXPECT_FALSE(QFile::exists(dir.filePath("missing/c.jpg")));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file left";
}

QString RunTool(const QString& program, const QStringList& arguments, QString* errors) {
  QProcess p;
  p.start(program, arguments);
  if (!p.waitForFinished(30000)) return {};
  // Stored before the exit code is looked at, so a failing tool's message reaches the caller.
  // After a time-out or a failed start the string keeps its earlier text.
  if (errors) *errors = QString::fromUtf8(p.readAllStandardError());
  return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

TEST(ExifWriter, ExiftoolAndExiv2ReadEveryTagWithoutAWarning) {
  const QString exiftool = QStandardPaths::findExecutable("exiftool");
  const QString exiv2 = QStandardPaths::findExecutable("exiv2");
  ASSERT_FALSE(exiftool.isEmpty()) << "exiftool is installed by the test command";
  ASSERT_FALSE(exiv2.isEmpty()) << "exiv2 is installed by the test command";
  QTemporaryDir dir;
  const QString path = dir.filePath("frame.jpg");
  ASSERT_TRUE(JpgExifReadWrite().writeJpegWithExif(path, Frame(1280, 960)));
  if (qEnvironmentVariableIsSet("KA7_KEEP_EXIF")) QFile::copy(path, qEnvironmentVariable("KA7_KEEP_EXIF"));

  QString errors;
  const auto read = [&](const QStringList& arguments) {
    const QString json = RunTool(exiftool, arguments, &errors);
    EXPECT_FALSE(json.isEmpty()) << errors.toStdString();
    return QJsonDocument::fromJson(json.toUtf8()).array().at(0).toObject();
  };
  // -n gives numbers instead of words, -a keeps duplicate tags, and -G1 prefixes the group, which
  // separates the 300 of IFD0 from the 72 of IFD1.
  const QJsonObject tags = read({"-j", "-n", "-a", "-G1", path});
  // exiftool's own validation finds no error and no (minor) warning.
  EXPECT_EQ(read({"-j", "-validate", path}).value("Validate").toString(), "OK");
  EXPECT_EQ(tags.value("IFD0:Make").toString(), "ORVEL");
  EXPECT_EQ(tags.value("IFD0:Model").toString(), "Qm88-Ka7AssistCam");
  EXPECT_EQ(tags.value("IFD0:Orientation").toInt(), 1);
  EXPECT_EQ(tags.value("IFD0:XResolution").toInt(), 300);
  EXPECT_EQ(tags.value("IFD0:ResolutionUnit").toInt(), 2);
  EXPECT_EQ(tags.value("IFD0:YCbCrPositioning").toInt(), 1);
  EXPECT_EQ(tags.value("ExifIFD:ExifVersion").toVariant().toString(), "0230");
  EXPECT_EQ(tags.value("ExifIFD:FlashpixVersion").toVariant().toString(), "0100");
  EXPECT_EQ(tags.value("ExifIFD:ColorSpace").toInt(), 1);
  EXPECT_EQ(tags.value("ExifIFD:ExifImageWidth").toInt(), 1280);
  EXPECT_EQ(tags.value("ExifIFD:ExifImageHeight").toInt(), 960);
  EXPECT_EQ(tags.value("IFD1:Compression").toInt(), 6);
  EXPECT_EQ(tags.value("IFD1:XResolution").toInt(), 72);
  EXPECT_GT(tags.value("IFD1:ThumbnailLength").toInt(), 0);
  EXPECT_FALSE(tags.contains("ExifTool:Warning")) << tags.value("ExifTool:Warning").toString().toStdString();
  EXPECT_FALSE(tags.contains("ExifTool:Error"));

  const QString listing = RunTool(exiv2, {"-pa", "-K", "Exif.Image.Make", "-K", "Exif.Photo.PixelXDimension", "-K",
                                      "Exif.Thumbnail.JPEGInterchangeFormatLength", path},
                              &errors);
  // exiv2 reports warnings on standard error, even when it exits with 0.
  EXPECT_TRUE(errors.trimmed().isEmpty()) << errors.toStdString();
  // The columns are key, type, count and value; the count of 6 is five letters and the closing
  // zero.
  EXPECT_TRUE(listing.contains(QRegularExpression("Exif.Image.Make\\s+Ascii\\s+6\\s+ORVEL"))) << listing.toStdString();
  EXPECT_TRUE(listing.contains(QRegularExpression("Exif.Photo.PixelXDimension\\s+Short\\s+1\\s+1280")))
      << listing.toStdString();
  EXPECT_TRUE(listing.contains("Exif.Thumbnail.JPEGInterchangeFormatLength")) << listing.toStdString();
}

}  // namespace
