#pragma once
// The text entries whose value a validator cannot judge key by key: an address
// of the body's network block (four numbers of 0-255; a subnet mask with its
// bits set from the left), the address the program connects to, the NA of an
// optional objective (up to 1.8, in thousandths), the wavelength of an epi LED
// channel (0-999 nm) and the DIA lamp intensity of a nosepiece position
// (0-100 %): a key filter would drop a key and make another number of what
// was typed ("1000" as 100, "150" as 15).
// Each says what it takes, and an OK on what it does not take is refused with
// words under the entry instead of sending the body a value nobody typed.
#include <QString>
#include <QStringList>

#include <optional>

namespace settings {

enum class EntryRule {
  kNone,
  kIPv4Address,
  kSubnetMask,
  kHostAddress,
  kNumericalAperture,
  kLedWavelength,
  kLampIntensity,
};

// The rule of an edit item. Row 4039 holds the body's fixed address on the USB
// link and the address the program connects to on any other.
EntryRule EntryRuleOf(int code, bool usbLink);

// The text to store when the rule takes `text` (an address as the program's
// one address reader writes it; a wavelength without the "nm" its row
// shows; an NA without a third decimal 0, "1.250" as "1.25"), or nothing when
// it refuses it.
std::optional<QString> TakenEntryText(EntryRule rule, const QString& text);

// The highest NA an objective can have: below the refractive index of its
// immersion medium, and the highest made are 1.7 (the body's record would
// hold up to 65.535, but 9.999 is a slip of the finger, not an objective).
inline constexpr int kHighestNaThousandths = 1800;

// The longest wavelength an epi LED channel's entry takes: the three digits
// the metadata record's field is given (the body stores whatever 32-bit value
// it is sent and would keep a slip of the finger). 0 and empty: none.
inline constexpr int kHighestLedWavelengthNm = 999;
// The DIA lamp intensity of a nosepiece position is a percentage.
inline constexpr int kHighestLampPercent = 100;

// The lines under an entry of this rule, in the current language.
QStringList EntryRuleNotes(EntryRule rule);
// The line that says `text` was not taken.
QString EntryRefusal(const QString& text);

// An NA as the OPT tab shows it: as the body keeps it, with two decimals, three
// when it has a third, so that what was typed is what is shown (1.455 is not
// "1.46").
QString NaText(double na);

}  // namespace settings
