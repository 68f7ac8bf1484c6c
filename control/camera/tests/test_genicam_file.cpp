// The description's location text, the file name it gives, and the ZIP
// archive it comes in (archives made by Info-ZIP zip and Python's zipfile).
#include <gtest/gtest.h>
#include <zlib.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>

#include "GenICamFile.h"
#include "GigECamApi.h"
#include "NeedsTools.h"

namespace {

// Each row is parsed into a fresh record and the fields are compared only where the parse must
// succeed. Address and length are hexadecimal without a prefix, so "10000" reads as 0x10000
// (65536), and letters count in either case (3e67, 1E8C). A query after the length or a fourth
// part is ignored.
TEST(DescriptionLocation, ParsesLocalLocationsOnly) {
  const struct {
    const char* text;
    bool ok;
    const char* name;
    uint32_t address;
    // Signed 16 bits, so 7FFF (32767) is the largest length a row keeps. One more, 8000, would be
    // negative; the parse still succeeds there but reports 0.
    int16_t length;
  } cases[] = {
      {"Local:cam.zip;10000;3e67", true, "cam.zip", 0x10000, 0x3E67},
      {"Local:cam.zip;A0000;1E8C?SchemaVersion=1.1.0", true, "cam.zip", 0xA0000, 0x1E8C},
      {"Local:cam.zip;10000;7FFF", true, "cam.zip", 0x10000, 0x7FFF},
      {"Local:cam.zip;10000;8000", true, "cam.zip", 0x10000, 0},  // signed 16 bits: too long reads as 0
      {"Local:cam.zip;10000;3e67;extra", true, "cam.zip", 0x10000, 0x3E67},
      {"Local:cam.zip;10000", false, "", 0, 0},  // three parts
      {"Local:cam.zip", false, "", 0, 0},
      {"", false, "", 0, 0},
      {"local:cam.zip;10000;100", false, "", 0, 0},
      {"File:cam.zip;10000;100", false, "", 0, 0},
      {"Web:http://x/y.zip;1;1", false, "", 0, 0},
      {"Local:cam.zip;xyz;100", false, "", 0, 0},
      {"Local:cam.zip;100;", false, "", 0, 0},
      {"Local:cam.zip;100;123456789012", false, "", 0, 0},  // does not fit 32 bits
  };
  for (const auto& c : cases) {
    genicam::DescriptionLocation loc;
    // The fatal form ends the test at the first wrong verdict, so fields of a location that failed
    // to parse are not compared below.
    ASSERT_EQ(genicam::ParseDescriptionLocation(c.text, loc), c.ok) << c.text;
    // The empty name and zeros in the refused rows are only fillers: nothing is required of the
    // record's contents after a refusal.
    if (!c.ok) continue;
    EXPECT_EQ(loc.fileName, c.name) << c.text;
    EXPECT_EQ(loc.address, c.address) << c.text;
    EXPECT_EQ(loc.length, c.length) << c.text;
  }
}

// The register is a block of bytes that may or may not hold a terminator, so both the first zero
// and the given size have to end the text.
TEST(DescriptionLocation, UrlRegisterTextEndsAtFirstZeroOrSize) {
  // The x behind the zero must not show up: four bytes go in, two characters come out.
  const uint8_t withZero[] = {'L', 'o', 0, 'x'};
  EXPECT_EQ(genicam::UrlRegisterText(withZero, sizeof withZero), "Lo");
  // No terminator at all. Only the size ends this text, and a function that looked for a zero
  // would run off the array.
  const uint8_t full[] = {'a', 'b', 'c'};
  EXPECT_EQ(genicam::UrlRegisterText(full, sizeof full), "abc");
  // A null pointer with a nonzero size gives an empty string, so the pointer is checked by itself
  // and not inferred from the size.
  EXPECT_EQ(genicam::UrlRegisterText(nullptr, 4), "");
}

// The name comes from the location text and must name one file directly in the folder. Slashes,
// backslashes, control characters (line feed, 0x7F) and the whole names "." and ".." are refused.
// Two leading dots alone are no reason for refusal: "..zip" is an ordinary name and passes.
TEST(DescriptionLocation, FileNameMustStayInTheDataFolder) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"camera.zip", true},         {"Vendor_Model-1.0.xml", true}, {"..zip", true},
      {"../camera.zip", false},     {"..", false},                  {".", false},
      {"", false},                  {"/etc/passwd", false},         {"sub/camera.zip", false},
      {"..\\camera.zip", false},    {"C:\\x.zip", false},           {"a\nb.zip", false},
      {"a\x7f.zip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(genicam::IsPlainFileName(c.name), c.ok) << c.name;
}

// Everything from ".zip" on is replaced, including what follows it, so "cam.zip.old" becomes
// "cam.xml". A name without ".zip" stays as it is. So does ".zip" itself, which has nothing in
// front to keep.
TEST(DescriptionLocation, StoredNameReplacesZipWithXml) {
  EXPECT_EQ(genicam::StoredDescriptionName("cam.zip"), "cam.xml");
  EXPECT_EQ(genicam::StoredDescriptionName("cam.zip.old"), "cam.xml");
  EXPECT_EQ(genicam::StoredDescriptionName("cam.xml"), "cam.xml");
  EXPECT_EQ(genicam::StoredDescriptionName(".zip"), ".zip");
}

// ---- ZIP ----

QByteArray SampleXml() {
  // The result is well formed and the same on each call, so tests can compare inflated bytes with
  // it directly. It holds 1601 elements: the root and four for each of 400 registers.
  QByteArray xml = "<?xml version=\"1.0\"?>\n<RegisterDescription>\n";
  // Register i gets address 0x100 + 4 * i, so Reg1 is at 0x104 and Reg399 at 0x73c. The text comes
  // to about 41 KB, more than deflate's 32 KB window, yet it repeats enough to shrink well.
  for (int i = 0; i < 400; ++i)
    xml += "  <IntReg Name=\"Reg" + QByteArray::number(i) + "\"><Address>0x" + QByteArray::number(0x100 + 4 * i, 16) +
           "</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>\n";
  xml += "</RegisterDescription>\n";
  return xml;
}

// A file that cannot be opened looks the same as an empty one. Callers therefore assert that the
// tool which writes the file succeeded before they read it.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the program started, ended within 30 seconds, did not crash and returned 0. The
// working directory makes relative names in the arguments resolve in the given folder, so archives
// land beside desc.xml.
bool RunTool(const QString& program, const QStringList& args, const QString& folder) {
  QProcess p;
  p.setWorkingDirectory(folder);
  p.start(program, args);
  // The order matters: exit status and exit code mean something only once the process has
  // finished, and the && chain stops at a timeout or a failed start.
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Each test gets its own temporary folder holding desc.xml, and the same bytes in memory to
// compare the inflated result with. Tests write their archives into that folder, so they cannot
// see one another's files.
class ZipArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no tool is started in a folder
    // that does not exist.
    ASSERT_TRUE(dir_.isValid());
    xml_ = SampleXml();
    // The file object is local to SetUp: its destructor flushes and closes desc.xml before a test
    // starts a tool that reads it.
    QFile f(dir_.filePath("desc.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml_);
  }
  // Owns the folder and deletes it with its contents when the fixture is destroyed, so the
  // archives need no cleanup.
  QTemporaryDir dir_;
  QByteArray xml_;
};

TEST_F(ZipArchives, InfoZipArchiveInflates) {
  // An empty string means the program is not on the search path; the skip has to come before the
  // first use of this path.
  const QString zip = QStandardPaths::findExecutable("zip");
  if (zip.isEmpty()) KA7_SKIP_FOR_WANT_OF(true, "Info-ZIP zip is not installed");
  ASSERT_TRUE(RunTool(zip, {"-q", "-X", "-9", "a.zip", "desc.xml"}, dir_.path()));
  const QByteArray archive = ReadFile(dir_.filePath("a.zip"));
  // The whole archive goes in, central directory included, and only the entry's content may come
  // out.
  EXPECT_EQ(GigECamApi::ZipUncompress(archive), xml_);
  // From a pipe zip writes a data descriptor and no sizes in the header.
  ASSERT_TRUE(RunTool("/bin/sh", {"-c", "cat desc.xml | zip -q -X b.zip -"}, dir_.path()));
  // With no sizes in the header, the end of the deflate stream itself has to tell where the entry
  // ends. An inflater that took the header's size would see 0 bytes here.
  EXPECT_EQ(GigECamApi::ZipUncompress(ReadFile(dir_.filePath("b.zip"))), xml_);
}

// One Python run writes three archives: c.zip with two deflated entries, d.zip written to a stream
// that cannot seek, and e.zip with a stored entry. The first two must give back the description;
// the third must be refused with a result of its own.
TEST_F(ZipArchives, PythonZipfileArchivesInflate) {
  const QString python = QStandardPaths::findExecutable("python3");
  if (python.isEmpty()) KA7_SKIP_FOR_WANT_OF(true, "python3 is not installed");
  // The pieces join into one program, so each needs its own line feed, and the blanks inside the
  // quotes are Python's block structure. The Pipe class offers no seeking, which forces zipfile to
  // put the sizes behind the data instead of going back to the header.
  const QString script = QStringLiteral(
      "import io, zipfile\n"
      "data = open('desc.xml', 'rb').read()\n"
      "with zipfile.ZipFile('c.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('first.xml', data)\n"
      "    z.writestr('second.xml', b'<other/>')\n"
      "class Pipe(io.RawIOBase):\n"
      "    def __init__(self): self.out = bytearray()\n"
      "    def writable(self): return True\n"
      "    def write(self, b): self.out += b; return len(b)\n"
      "p = Pipe()\n"
      "with zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    with z.open('streamed.xml', 'w') as f: f.write(data)\n"
      "open('d.zip', 'wb').write(bytes(p.out))\n"
      "with zipfile.ZipFile('e.zip', 'w', zipfile.ZIP_STORED) as z:\n"
      "    z.writestr('stored.xml', data)\n");
  // All three archives come from this one run, so a script that fails at any point stops the test
  // before an archive is read.
  ASSERT_TRUE(RunTool(python, {"-c", script}, dir_.path()));
  EXPECT_EQ(GigECamApi::ZipUncompress(ReadFile(dir_.filePath("c.zip"))), xml_);  // first entry only
  EXPECT_EQ(GigECamApi::ZipUncompress(ReadFile(dir_.filePath("d.zip"))), xml_);  // streamed, data descriptor
  std::vector<uint8_t> out;
  const QByteArray stored = ReadFile(dir_.filePath("e.zip"));
  // Called directly and not through ZipUncompress, because the reason for the refusal is what
  // counts: the archive is valid, but its entry is not compressed.
  EXPECT_EQ(genicam::InflateFirstZipEntry(reinterpret_cast<const uint8_t*>(stored.constData()), stored.size(), out),
            genicam::ZipResult::NotDeflated);
  // The stored bytes are not handed over as a fallback: a refusal leaves the output empty.
  EXPECT_TRUE(out.empty());
}

// A minimal archive around raw deflate data, made here so that every field can be bent.
QByteArray MakeZip(const QByteArray& content, int level = 9, const QByteArray& name = "x.xml",
                   const QByteArray& extra = {}) {
  // Negative window bits make zlib write raw deflate data without its own header and checksum,
  // which is the form a ZIP entry holds.
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The bound is the worst case for these settings, so it is asked for after deflateInit2. With
  // that much room a single call with Z_FINISH can take all the input and end the stream.
  QByteArray raw(static_cast<qsizetype>(deflateBound(&zs, content.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
  zs.avail_in = static_cast<uInt>(content.size());
  zs.next_out = reinterpret_cast<Bytef*>(raw.data());
  zs.avail_out = static_cast<uInt>(raw.size());
  deflate(&zs, Z_FINISH);
  // Cuts the buffer from the worst case to the bytes written. The count is read from the stream
  // state, so this comes before deflateEnd.
  raw.truncate(static_cast<qsizetype>(zs.total_out));
  deflateEnd(&zs);
  // The fixed part of a local file header is 30 bytes. What is not set below stays zero, so
  // checksum and sizes are 0 as in a streamed archive, and no central directory follows the data.
  QByteArray header(30, '\0');
  // ZIP numbers have their low byte first: a name length of 8 is written as 08 00, and 0x1234
  // would be 34 12.
  auto put16 = [&](int at, int v) {
    header[at] = static_cast<char>(v & 0xFF);
    header[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  header[0] = 'P';
  header[1] = 'K';
  header[2] = 3;
  header[3] = 4;
  // Method 8 at offset 8 marks the entry as deflated; a zero left here would mean stored.
  put16(8, 8);
  put16(26, static_cast<int>(name.size()));
  put16(28, static_cast<int>(extra.size()));
  // The data starts at 30 plus both lengths, so a reader has to add name and extra to find it.
  return header + name + extra + raw;
}

// Runs the inflater and checks its result, then returns the output whatever the result was, so
// callers can also check that a refusal left nothing behind. The cap is the largest output
// accepted, in bytes.
std::vector<uint8_t> Inflate(const QByteArray& zip, genicam::ZipResult expected, size_t cap = genicam::kMaxDescriptionBytes) {
  std::vector<uint8_t> out;
  EXPECT_EQ(genicam::InflateFirstZipEntry(reinterpret_cast<const uint8_t*>(zip.constData()), zip.size(), out, cap),
            expected);
  return out;
}

TEST(ZipInflate, HeaderFieldsAndDataBoundaries) {
  const QByteArray xml = SampleXml();
  // The name has 8 bytes and the extra field 9, so the deflate data starts at 30 + 8 + 9 = 47. The
  // cut and the corrupted byte below rely on that sum; change the name or the extra field and both
  // must follow.
  const QByteArray good = MakeZip(xml, 9, "name.xml", QByteArray(9, 'e'));
  const std::vector<uint8_t> out = Inflate(good, genicam::ZipResult::Ok);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out.data()), out.size()), xml);

  // Cut anywhere inside the deflate data: refused, and nothing is read past the cut
  // (the copy below is exactly as long as the cut; ASan guards it in the fuzz build).
  for (qsizetype cut : {good.size() - 1, good.size() - 7, good.size() / 2, qsizetype(47)}) {
    // The cut at 47 keeps the complete header and no data byte. It still counts as truncated and
    // not as a foreign file, because the header alone can be read.
    const QByteArray part = good.left(cut);
    std::vector<uint8_t> exact(part.begin(), part.end());
    std::vector<uint8_t> o;
    EXPECT_EQ(genicam::InflateFirstZipEntry(exact.data(), exact.size(), o), genicam::ZipResult::Truncated) << cut;
    // Output inflated before the cut was reached is dropped, so a partial description cannot pass
    // for a whole one.
    EXPECT_TRUE(o.empty());
  }
  // One byte less than the fixed header: nothing in it may be trusted, so this is no archive
  // rather than a truncated one.
  Inflate(good.left(29), genicam::ZipResult::NotZip);
  Inflate(QByteArray(), genicam::ZipResult::NotZip);
  Inflate(QByteArray("<?xml version=\"1.0\"?><x/>"), genicam::ZipResult::NotZip);
  // Name and extra lengths that point past the data.
  QByteArray longName = good.left(30);
  // Both bytes of the name length become FF, which is 65535. The 30 bytes at hand pass as a
  // header, but the data would start far past their end.
  longName[26] = char(0xFF);
  longName[27] = char(0xFF);
  Inflate(longName, genicam::ZipResult::NotZip);
  QByteArray corrupt = good;
  // The low bit of FF marks a last block and the next two, both set, are the block type that
  // deflate reserves.
  corrupt[30 + 8 + 9] = char(0xFF);  // first deflate byte: invalid block type
  Inflate(corrupt, genicam::ZipResult::DataError);
}

// Deflate shrinks a run of zeros about a thousandfold, so 8 MiB fit in less than 16 KiB. The size
// of an archive therefore says little about its output, and the inflater has to watch the output
// as it grows.
TEST(ZipInflate, OutputCapStopsAZipBomb) {
  const QByteArray zeros(8 * 1024 * 1024, '\0');
  const QByteArray bomb = MakeZip(zeros);
  ASSERT_LT(bomb.size(), 16 * 1024);
  EXPECT_TRUE(Inflate(bomb, genicam::ZipResult::TooLarge, 1024 * 1024).empty());
  // The cap is inclusive: an output of exactly 8388608 bytes passes with that cap and is refused
  // with one byte less, and then nothing is returned.
  EXPECT_EQ(Inflate(bomb, genicam::ZipResult::Ok, zeros.size()).size(), size_t(zeros.size()));
  EXPECT_TRUE(Inflate(bomb, genicam::ZipResult::TooLarge, zeros.size() - 1).empty());
}


// The raw pass before a reader sees a description: what it counts, and that
// it counts as an XML reader does.
genicam::DescriptionLimits SmallLimits() {
  // Limits small enough for a one-line text to reach them. Each is the largest value still
  // allowed: three levels pass and four do not. The run limit holds for one text, comment, CDATA
  // section, instruction or tag by itself.
  genicam::DescriptionLimits l;
  l.bytes = 4096;
  l.depth = 3;
  l.elements = 5;
  l.attributes = 6;
  l.elementAttributes = 3;
  l.namespaces = 1;
  l.comments = 2;
  l.instructions = 2;
  l.run = 64;
  return l;
}

// Adapts a byte array to the pointer and size the check takes. The size is passed on, so a text
// with zero bytes in it is checked to its end.
bool Within(const QByteArray& text, const genicam::DescriptionLimits& limits, std::string* why = nullptr) {
  return genicam::DescriptionShapeWithin(reinterpret_cast<const uint8_t*>(text.constData()), size_t(text.size()),
                                         limits, why);
}

// Each refused row goes past one limit or breaks one rule, and the reported reason must name it.
TEST(DescriptionShape, CountsWhatTheTextHoldsAgainstItsLimits) {
  struct Case {
    const char* what;
    QByteArray text;
    // The expected verdict is derived from this text too, so a refused row must not leave it
    // empty.
    const char* why;  // empty: within
  };
  // For the run limit the delimiters count: a comment is 4 + 58 + 3 = 65 bytes, a CDATA section 9
  // + 53 + 3, an instruction 4 + 59 + 2 and the closing tag 3 + 61 + 1. The start tag has 6 + 56 +
  // 3 = 65 and passes with one value byte less. The UTF-16 row gives its length of 10 explicitly,
  // since a plain literal would end at its first zero byte.
  const Case cases[] = {
      {"within every limit", R"(<?xml version="1.0"?><a x="1"><b y="2" z="3"/><!--c--></a>)", ""},
      {"quotes hold > and =", R"(<a x=">=>" y='=">'/>)", ""},
      {"four attributes on one element", R"(<a x="=" y="=" z="=" w="="/>)", "more than 3 attributes on one element"},
      {"seven attributes in all", R"(<r a="1" b="1"><e a="1" b="1"/><e a="1" b="1"/><e a="1"/></r>)",
       "more than 6 attributes"},
      {"markup in comments, CDATA and instructions is text",
       R"(<r><!-- <e a="1" b="1" c="1" d="1"/><e/><e/><e/><e/><e/> --><![CDATA[<e a="1" b="1" c="1" d="1"/>]]><?p <e a="1" b="2" c="3" d="4"/>?></r>)",
       ""},
      {"three levels", "<a><b><c/></b></a>", ""},
      {"four levels, the last an empty element", "<a><b><c><d/></c></b></a>", "nested deeper than 3 levels"},
      {"six elements", "<a><b/><b/><b/><b/><b/></a>", "more than 5 elements"},
      {"three comments", "<a><!----><!----><!----></a>", "more than 2 comments"},
      {"the declaration and two instructions", R"(<?xml version="1.0"?><?a?><?b?><r/>)",
       "more than 2 processing instructions"},
      {"two namespace declarations", R"(<r xmlns="u" xmlns:p="v"/>)", "more than 1 namespace declarations"},
      {"an attribute that only begins like one", R"(<r xmlnsx="1" xmlns="u"/>)", ""},
      {"a document type", R"(<!DOCTYPE r [<!ENTITY e "x">]><r>&e;</r>)", "a document type declaration"},
      {"ISO-8859-1", R"(<?xml version="1.0" encoding='ISO-8859-1'?><r/>)", ""},
      {"UTF-8 with its mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", ""},
      {"UTF-16 declared", R"(<?xml version="1.0" encoding="UTF-16"?><r/>)", "an encoding the program does not read (utf-16)"},
      {"UTF-7 declared with blanks", R"(<?xml version="1.0" encoding = "utf-7" ?><r/>)",
       "an encoding the program does not read (utf-7)"},
      {"an encoding that cannot be read", R"(<?xml version="1.0" encoding=utf-7?><r/>)",
       "an XML declaration the program does not read"},
      {"UTF-16 with its mark", QByteArray("\xFF\xFE<\0r\0/\0>\0", 10), "a zero byte"},
      {"UTF-16 mark alone", "\xFF\xFE<r/>", "UTF-16 text"},
      {"larger than the limit", "<r>" + QByteArray(4096, 'x') + "</r>", "larger than 4096 bytes"},
      {"malformed within the limits: the reader's part", R"(<a x="1")", ""},
      {"a text of 65 bytes", "<r>" + QByteArray(65, 't') + "</r>", "a text longer than 64 bytes"},
      {"text of 64 bytes before the root", QByteArray(64, ' ') + "<r/>", ""},
      {"a comment of 65 bytes", "<r><!--" + QByteArray(58, 'c') + "--></r>", "a comment longer than 64 bytes"},
      {"a CDATA section of 65 bytes", "<r><![CDATA[" + QByteArray(53, 'c') + "]]></r>",
       "a CDATA section longer than 64 bytes"},
      {"an instruction of 65 bytes", "<r><?p " + QByteArray(59, 'p') + "?></r>",
       "a processing instruction longer than 64 bytes"},
      {"an attribute value in a tag of 65 bytes", "<r a=\"" + QByteArray(56, 'v') + "\"/>", "a tag longer than 64 bytes"},
      {"a tag of 64 bytes", "<r a=\"" + QByteArray(55, 'v') + "\"/>", ""},
      {"a closing tag of 65 bytes", "<r></r" + QByteArray(61, ' ') + ">", "a tag longer than 64 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_EQ(Within(c.text, SmallLimits(), &why), *c.why == 0) << why;
    // A part of the reason is enough. An empty part is found in any string, so this line checks
    // nothing in the accepted rows. The encoding is reported in lower case, whatever case the
    // declaration used.
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

// What a reader sees in a text up to its first error.
struct ReaderCounts {
  // The depth and the attributes on one element are maxima over the text; the other fields are
  // totals.
  uint32_t elements = 0, attributes = 0, elementAttributes = 0, namespaces = 0, comments = 0, instructions = 0,
           depth = 0;
};
ReaderCounts CountWithReader(const QByteArray& text) {
  ReaderCounts n;
  QXmlStreamReader reader(text);
  // With namespace processing on, Qt keeps namespace declarations out of the attribute list, and
  // the raw pass, which counts them as attributes, would seem to differ.
  reader.setNamespaceProcessing(false);
  uint32_t depth = 0;
  // An error also ends the loop, so for a malformed text the counts cover what came before it.
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      // Qt reports the start of the document even when the text has no declaration; only a version
      // shows that there was one.
      case QXmlStreamReader::StartDocument:
        // The raw pass counts the declaration with the instructions.
        if (!reader.documentVersion().isEmpty()) ++n.instructions;
        break;
      case QXmlStreamReader::StartElement: {
        ++n.elements;
        // Raised before the comparison, so the root is at depth 1.
        n.depth = std::max(n.depth, ++depth);
        const QXmlStreamAttributes attributes = reader.attributes();
        n.attributes += uint32_t(attributes.size());
        n.elementAttributes = std::max(n.elementAttributes, uint32_t(attributes.size()));
        for (const QXmlStreamAttribute& a : attributes)
          if (a.qualifiedName() == QLatin1String("xmlns") || a.qualifiedName().startsWith(QLatin1String("xmlns:")))
            ++n.namespaces;
        break;
      }
      // Qt reports an end for an empty element as well, so the depth returns to its old value
      // without a special case.
      case QXmlStreamReader::EndElement:
        --depth;
        break;
      case QXmlStreamReader::Comment:
        ++n.comments;
        break;
      case QXmlStreamReader::ProcessingInstruction:
        ++n.instructions;
        break;
      default:
        break;
    }
  }
  return n;
}

// At limits equal to what a reader counts the text passes; one less on any
// of them and it is refused: the raw pass and the reader see one structure.
TEST(DescriptionShape, CountsAsAReaderCounts) {
  // The second sample puts markup where it must not count: in a comment, a quoted value, an
  // instruction and a CDATA section. A reader finds 9 elements, 10 attributes with at most 3 on
  // one element, depth 4, 2 namespaces, 1 comment and 2 instructions.
  const QByteArray samples[] = {
      SampleXml(),
      R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription xmlns="http://www.genicam.org/GenApi/Version_1_1" xmlns:xsi="x" ModelName="M">
  <!-- a comment with <tags a="1"> in it -->
  <IntReg Name="A" Comment='quote " and > and = inside'><Address>0x10</Address><Length>4</Length></IntReg>
  <?pi with <e a="1"/> ?>
  <Text><![CDATA[<not b="2" c="3"> an element ]]></Text>
  <Deep><Deeper><Deepest x = "1" y= '2' z ="3"/></Deeper></Deep>
  <Space  a = "1"
          b = "2"  />
</RegisterDescription>)",
  };
  for (const QByteArray& text : samples) {
    const ReaderCounts n = CountWithReader(text);
    // Guards the comparison: a reader that stopped early on an error would give tiny counts, and
    // the limits made from them would prove nothing.
    ASSERT_GT(n.elements, 2u);
    genicam::DescriptionLimits exact;
    exact.depth = n.depth;
    exact.elements = n.elements;
    exact.attributes = n.attributes;
    exact.elementAttributes = n.elementAttributes;
    // Where a sample has none of a kind, the limit becomes 1 instead of 0, as for namespaces and
    // comments in the first sample.
    exact.namespaces = std::max(n.namespaces, 1u);
    exact.comments = std::max(n.comments, 1u);
    exact.instructions = std::max(n.instructions, 1u);
    std::string why;
    EXPECT_TRUE(Within(text, exact, &why)) << why;
    // Takes a pointer to the member to lower, so one body serves all seven limits. It works on a
    // copy of the exact limits, which leaves the lowered one as the only possible cause of a
    // refusal.
    const auto less = [&](uint32_t genicam::DescriptionLimits::*limit, uint32_t count) {
      // A count of 0 cannot go lower: the unsigned subtraction would wrap to 4294967295 and the
      // text would pass.
      if (count == 0) return;
      genicam::DescriptionLimits l = exact;
      l.*limit = count - 1;
      EXPECT_FALSE(Within(text, l)) << count;
    };
    less(&genicam::DescriptionLimits::depth, n.depth);
    less(&genicam::DescriptionLimits::elements, n.elements);
    less(&genicam::DescriptionLimits::attributes, n.attributes);
    less(&genicam::DescriptionLimits::elementAttributes, n.elementAttributes);
    less(&genicam::DescriptionLimits::namespaces, n.namespaces);
    less(&genicam::DescriptionLimits::comments, n.comments);
    less(&genicam::DescriptionLimits::instructions, n.instructions);
  }
}

}  // namespace
