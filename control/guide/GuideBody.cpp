/*
 * Saves the body in use to an INI file, and puts such a file in the place of a connected body.
 * Writing gathers the global records, the accessory mask and the status pages of the active link.
 * Reading fills local copies, checks them, and only then replaces the globals and makes a
 * file-backed link the active one. The unit list is built from the accessory table and each unit's
 * control mode.
 */
#include "GuideBody.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <array>
#include <type_traits>

#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "QmcRecords.h"
#include "RecordSettings.h"

namespace {

constexpr int kPages = ka7::status::kPageCount, kPageBytes = ka7::status::kPageSize;
// A body file is a few dozen KiB; anything far beyond is not one.
constexpr qint64 kMaxBodyFileBytes = 4 * 1024 * 1024;

QString PageKey(int page) { return QStringLiteral("BODY/PAGE%1").arg(page); }

// How each unit is run (the link sets these from status page 1), which the
// settings file's DATA group keeps only for the three placements.
const QString kControlModesKey = QStringLiteral("BODY/CONTROL_MODES");
// Taken from the array's type, so it follows the record. If the array changes length, files saved
// before fail the count check on reading.
constexpr int kControlModes = int(std::extent_v<decltype(QmcMetaData::iControlMode)>);

// The usage masks of the records, which the settings file's DATA group leaves out.
struct MaskKey {
  // Exactly one of the three member pointers is set in a row, and it tells which record holds the
  // mask.
  const char* key;
  uint64_t QmcData::*data;
  uint64_t QmcMetaData::*meta;
  uint64_t QmcDedicated::*dedicated;
};
// Writing and reading both walk this table, so a new row is saved and also becomes required: a
// file without its key is refused.
const MaskKey kMasks[] = {
    {"BODY/DATA_MASK", &QmcData::uiDataUsageMask, nullptr, nullptr},
    {"BODY/META_MASK", nullptr, &QmcMetaData::uiMetaDataUsageMask, nullptr},
    {"BODY/DEDICATED_MASK", nullptr, nullptr, &QmcDedicated::uiDedicatedUsageMask},
    {"BODY/DEDICATED_MASK2", nullptr, nullptr, &QmcDedicated::uiDedicatedUsageMask2},
};

// The pointer leads into the caller's own record, so the same lookup serves to read a mask and to
// store one.
uint64_t* MaskOf(const MaskKey& k, QmcData& data, QmcMetaData& meta, QmcDedicated& dedicated) {
  if (k.data) return &(data.*k.data);
  if (k.meta) return &(meta.*k.meta);
  return &(dedicated.*k.dedicated);
}

// The link in use of a body read from a file: its mask and pages, no firmware.
class FileLink final : public ActiveLinkView {
 public:
  uint64_t mask = 0;
  std::array<std::array<uint8_t, kPageBytes>, kPages> pages{};
  uint64_t AccessoryMask() const override { return mask; }
  bool FirmwareAtLeast(const QString&) const override { return false; }
  // Pages count from 1 and bytes from 0, so page 1, index 0 is pages[0][0]. Anything outside the
  // range reads as 0.
  uint8_t StatusByte(int page, int index) const override {
    return page >= 1 && page <= kPages && index >= 0 && index < kPageBytes ? pages[page - 1][index] : 0;
  }
};

// Lives until the program ends, because the active link keeps pointing at it after UseGuideBody
// returns.
FileLink& Link() {
  static FileLink link;
  return link;
}

}  // namespace

bool WriteGuideBody(const QString& path) {
  // QSettings merges into a file that exists, so keys of an earlier save would otherwise survive.
  QFile::remove(path);
  // The body's password stays with the body.
  QmcDedicated dedicated = g_sDedicated;
  dedicated.sPassword.clear();
  SaveMicData(path, &g_sData, &g_sMetaData, &dedicated, nullptr);
  QSettings file(path, QSettings::IniFormat);
  file.setValue(QStringLiteral("BODY/MODEL"), g_iBodyModel);
  // Hexadecimal without a prefix, as the reader parses it in base 16: a mask of 31 is stored as
  // 1f.
  file.setValue(QStringLiteral("BODY/ACCESSORIES"), QString::number(ActiveAccessoryMask(), 16));
  QmcData data = g_sData;
  QmcMetaData meta = g_sMetaData;
  for (const MaskKey& k : kMasks)
    file.setValue(QString::fromLatin1(k.key), QString::number(*MaskOf(k, data, meta, dedicated), 16));
  QStringList modes;
  for (int32_t m : g_sMetaData.iControlMode) modes << QString::number(m);
  file.setValue(kControlModesKey, modes.join(QLatin1Char(' ')));
  for (int p = 1; p <= kPages; ++p) {
    QByteArray page(kPageBytes, '\0');
    for (int i = 0; i < kPageBytes; ++i) page[i] = static_cast<char>(ActiveStatusByte(p, i));
    file.setValue(PageKey(p), QString::fromLatin1(page.toHex()));
  }
  // Writes now, so that status() can report a failed write; left to the destructor, the failure
  // would go unseen.
  file.sync();
  return file.status() == QSettings::NoError;
}

bool UseGuideBody(const QString& path, QString* why) {
  auto fail = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  const QFile probe(path);
  // QSettings reports no error for a missing file, it just has no keys, so existence is tested
  // first.
  if (!probe.exists()) return fail(QStringLiteral("no such file"));
  if (probe.size() > kMaxBodyFileBytes) return fail(QStringLiteral("far larger than a body file"));
  QSettings file(path, QSettings::IniFormat);
  if (file.status() != QSettings::NoError) return fail(QStringLiteral("not an INI file"));
  bool ok = false;
  const int model = file.value(QStringLiteral("BODY/MODEL")).toInt(&ok);
  if (!ok || model < 0 || model > 2) return fail(QStringLiteral("no body model (BODY/MODEL 0, 1 or 2)"));
  FileLink read;
  read.mask = file.value(QStringLiteral("BODY/ACCESSORIES")).toString().toULongLong(&ok, 16);
  if (!ok) return fail(QStringLiteral("no accessory mask (BODY/ACCESSORIES)"));
  for (int p = 1; p <= kPages; ++p) {
    // fromHex skips characters that aren't hex digits and a missing key gives an empty array, so
    // the size check catches both damaged and absent pages.
    const QByteArray page = QByteArray::fromHex(file.value(PageKey(p)).toString().toLatin1());
    if (page.size() != kPageBytes) return fail(QStringLiteral("status page %1 is not %2 bytes").arg(p).arg(kPageBytes));
    for (int i = 0; i < kPageBytes; ++i) read.pages[p - 1][i] = static_cast<uint8_t>(page[i]);
  }
  QmcData data;
  QmcMetaData meta;
  QmcDedicated dedicated;
  if (!LoadMicData(path, &data, &meta, &dedicated, nullptr)) return fail(QStringLiteral("no body records (DATA)"));
  // Comes after LoadMicData, which fills the same records, so the masks from the BODY group are
  // the ones that stand.
  for (const MaskKey& k : kMasks) {
    const uint64_t mask = file.value(QString::fromLatin1(k.key)).toString().toULongLong(&ok, 16);
    if (!ok) return fail(QStringLiteral("no usage mask %1").arg(QString::fromLatin1(k.key)));
    *MaskOf(k, data, meta, dedicated) = mask;
  }
  const QStringList modes = file.value(kControlModesKey).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (modes.size() != kControlModes) return fail(QStringLiteral("no control modes (BODY/CONTROL_MODES)"));
  for (int i = 0; i < kControlModes; ++i) {
    meta.iControlMode[i] = modes[i].toInt(&ok);
    if (!ok) return fail(QStringLiteral("no control modes (BODY/CONTROL_MODES)"));
  }
  // Nothing below can fail. Each earlier return leaves the globals and the active link as they
  // were.
  g_iBodyModel = model;
  g_sData = data;
  g_sMetaData = meta;
  g_sDedicated = dedicated;
  // The local is copied into the lasting link before that is made active, as the local ends with
  // this call.
  Link() = read;
  SetActiveLinkView(&Link());
  return true;
}

QStringList GuideBodyUnits() {
  static const char* const kHow[] = {"intelligent", "motorized", "set by hand"};
  QStringList units;
  InitAccessoryTable();
  const AccessoryRow* rows = AccessoryTable();
  for (int i = 0; i < kAccessoryTableRows; ++i) {
    // The control value also indexes kHow, so the range must run from 0 to 2 in the order of its
    // words. Units with a control outside it are left out.
    const int c = GetControlByAccessory(rows[i].bit);
    if (c < emmsIntelligent || c > emmsManual) continue;
    units << QStringLiteral("%1 (%2)").arg(GetAccessoryName(rows[i].bit), QString::fromLatin1(kHow[c]));
  }
  return units;
}
