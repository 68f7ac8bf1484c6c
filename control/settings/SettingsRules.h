#pragma once
// The settings form's rules that need no window: the item codes, the
// validators' patterns, the link-type list, which tabs a body offers, the
// body initialisation commands, the values the send step derives, the two
// upper-place choices, the wavelength text and the maintenance tap count.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

struct QmcMetaData;
struct QmcDedicated;

namespace settings {

// Form-level codes.
enum : int {
  kCodeHome = 0,
  kCodeXyz = 1000,
  kCodeAssistGuide = 2000,
  kCodeMenu = 4001,
  kCodeGhost = 4002,
  kCodeConnect = 4003,
  kTabFirst = 4005,
  kTabGeneral = 4005,
  kTabSystem = 4006,
  kTabConnection = 4007,
  kTabOptical = 4008,
  kTabOptional = 4009,
  kTabMovement = 4010,
  kTabLink = 4011,
  kTabController = 4012,
  kTabIndicator = 4013,
  kTabAssistCamera = 4014,
  kTabIlluminator = 4015,
  kTabFile = 4016,
  kTabInfo = 4017,
  kTabLast = 4017,
  kTabColumn = 4018,
  kCodeSend = 4019,
  kCodeConfiguration = 4046,
  kCodeInitialize = 4047,
  // The TIRF check's epi module, beside the Epi-FL one (shared dialog 125).
  kCodeTirfModule = 4430,
  kEpiPathPopup = 125,
  kCodeLangReload = 5102,
  kCodeLangChange = 5103,
  kCodeExit = 8000,
};
inline constexpr int kTabCount = kTabLast - kTabFirst + 1;
// The link states the form tells apart: connected to a body, and a body
// simulated inside the program.
inline constexpr int kLinkConnected = 8;
inline constexpr int kLinkSimulated = 9;

// The language key of a tab's button; null outside 4005..4017.
const char* TabKey(int tab);
// Whether a tab takes taps on this body and in this start mode.
bool TabEnabled(int tab, int bodyModel, int execType, uint64_t accessories);

// Patterns of the edit items' validators. The free-text character set with a
// length bound of 8, 10, 16 or 30.
QString NamePattern(int maxLength);
QString AddressPattern();
// One to three digits, no leading zero: 0 .. 999.
QString WavelengthPattern();
// One or two integer digits, optionally a point and one to three decimals,
// a third decimal never 0.
QString NaPattern();
// What a password may hold: the free-text set without the blank, 1..8.
QString PasswordPattern();
// What the password entry takes: any printable character, so that a blank or
// a comma is refused with a message instead of being dropped while typing.
QString PasswordEntryPattern();

// One entry of a popup choice.
struct Choice {
  QString text;
  QVariant value;
};

// The link types item 4026 offers (value = SETTING/PORT), in order.
QList<Choice> LinkTypeChoices(int execType, bool ethernet, bool ka7u, bool simulator);

// "0108,n" for n = 0..12; on a Ka7-A body (model 1) 0..5 and 9 only.
QStringList InitializeCommands(int bodyModel);

// The 1-based condenser position that closes the light: the first whose name
// is exactly "C" or holds "Shutter" or "Close" in any letter case; 0 when none.
int CondenserShutterPosition(const QmcMetaData& meta);
// 1 when any of the 6 x 7 autorun enable flags is set, else 0.
int AutorunInUse(const QmcDedicated& dedicated);

// The send step's derived values and bits (steps 1-4): the upper turret and
// main branch (written into `live` when offline, else bits 52/53), the
// condenser shutter position (bit 34) and the autorun flag (bit 53).
void DeriveSendBits(QmcMetaData& meta, QmcDedicated& dedicated, QmcMetaData& live, uint64_t accessories,
                    bool offline);

// The upper-place field from a choice of the first (4087, 4093) or second
// (4088, 4094) item: "Upper" 1 / "Lower" 0. Any other value gives 0.
int UpperPlaceFromChoice(bool firstItem, int value);
// The choice each item shows for a field: {first, second}; -1 shows none.
std::pair<int, int> ChoicesOfUpperPlace(int field);

// The wavelength typed into 4099: the digits before "nm", 0 when no number.
int ParseWavelengthText(const QString& text);

// Quick taps on a tab button that ask for the maintenance password: each tap
// within kTapIntervalMs of the previous one counts, a slower tap starts over.
class TapCounter {
 public:
  static constexpr int kTapsNeeded = 5;
  static constexpr int kTapIntervalMs = 600;
  // The count after a tap at `nowMs` (ms on any monotonic clock).
  int Tap(qint64 nowMs);
  void Reset() { count_ = 0; }
  int Count() const { return count_; }

 private:
  int count_ = 0;
  qint64 last_ = 0;
};

// The assist camera's entry choices: "Not connect" -1, "Simulator" -9 with
// the simulator, then each found camera by index.
QList<Choice> AssistCameraChoices(bool simulator, const QStringList& cameras);
// The value to select for the stored MAC text.
int AssistCameraValue(const QString& storedMac, const QStringList& cameras);

// The rows of the registration list 4030: "n" or "n:MAC" for n = 1..20.
QList<Choice> RegistrationChoices(const QStringList& entries);

// A name from a network peer fit for the system name (16 free-text
// characters); empty when it is not.
QString AcceptablePeerName(const QString& name);

}  // namespace settings

namespace settings {

// A received file's name, fit to be stored under the export folder (settings,
// ".ini") or the log folder (logs, ".log"): the name when the receiver's rule
// (transfer::IsAcceptableName) takes it, else empty.
QString AcceptableReceivedName(const QString& name, bool logs);

// The part of a log file the log viewer shows: at most the last `maxBytes`,
// from the first whole line on, each line cut to `maxLineChars`; a log of
// tens of megabytes (or one endless line) would hold the program for minutes.
inline constexpr qint64 kLogViewBytes = 1024 * 1024;
inline constexpr int kLogViewLineChars = 4096;
struct LogViewPart {
  QString text;  // LF line ends
  qint64 fileBytes = 0;
  qint64 shownBytes = 0;  // of the file, before lines were cut
  bool linesCut = false;
  bool read = false;  // false when the file could not be opened
};
LogViewPart ReadLogViewPart(const QString& path, qint64 maxBytes = kLogViewBytes,
                            int maxLineChars = kLogViewLineChars);

// The texts of the Information tab's body rows 4419-4421: {caption key, text}
// per row; an empty key keeps the row's caption and the text is empty.
struct InfoRow {
  const char* key = nullptr;
  QString text;
};
struct InfoRows {
  InfoRow row[3];
};
InfoRows BodyVersionRows(int bodyModel, bool offline, int mainFpga, const QString& controllerFirmware,
                         int controllerFpga);
// An FPGA version number as four (or more) upper-case hexadecimal digits.
QString FpgaText(int value);

// The Z escape distances of item 4275: "+500um" 0 and the current position
// less 1 to 9 mm; a distance the body holds that is none of these (a host may
// set up to 20000 mm) is one more entry, so that it shows and stays chosen.
QList<Choice> ZEscapeChoices(int held);

// The entries of the shuttle-switch popups by firmware.
QList<Choice> ShuttleSwitchChoices(bool v120, bool v121);
// The XY speed popup: three states from V1.20, two before.
QList<Choice> XySpeedChoices(bool v120);
// The indicator LEDs' status outputs by body model; `interMagName` names the
// intermediate magnification's second position.
QList<Choice> StatusOutputChoices(int bodyModel, const QString& interMagName);
// The joystick LCD's display items by body model; "Z" from firmware V1.40.
QList<Choice> LcdLineChoices(int bodyModel, bool v140);
// The buzzer: "ZLK OFF" on a Ka7-E from V1.10.
QList<Choice> BuzzerChoices(int bodyModel, bool v110);

// The correction texts of the Link tab, from the live record's flag and
// value of one position (Z in 0.01 um; X, Y in 0.1 um).
// `notSet`: the words, in the language shown, for a position without one.
QString ParfocalText(bool set, int z, const QString& notSet);
QString ParcentricityText(bool set, int x, int y, const QString& notSet);

}  // namespace settings
