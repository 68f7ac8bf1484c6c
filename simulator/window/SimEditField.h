#pragma once
// The rules of the simulator's numeric edit fields: which typed characters are
// taken, how a text is validated and rewritten in the field's number format, and
// what is committed. The widget (SimEditWidget) only forwards keys and focus.
#include <string>

namespace ka7::simwin {

enum class EditKind { SignedInt = 1, UnsignedInt = 2, SignedDecimal = 3, UnsignedDecimal = 4 };

class CEditFieldRules {
 public:
  void Setup(EditKind kind, int decimals, double minimum, double maximum, bool check = true) {
    kind_ = static_cast<int>(kind);
    decimals_ = decimals;
    min_ = minimum;
    max_ = maximum;
    check_ = check;
  }
  void SetKindRaw(int kind) { kind_ = kind; }
  void SetCheck(bool on) { check_ = on; }

  const std::string& Text() const { return text_; }
  const std::string& Committed() const { return committed_; }
  // The control's text as typed (what SyncText reads); true when it changed.
  bool SyncText(const std::string& controlText);

  // "%0.0f" for the integer kinds, "%0.<decimals>f" for the decimal ones, else "".
  std::string GetFormat() const;
  // Reads the text as a number (what cannot be read counts as 0), rewrites it in
  // the kind's format and tells whether it lies in the range. Empty: not valid.
  bool Validate();
  // Valid: the rewritten text becomes committed. Not valid: the text goes back
  // to the committed one. The text to show afterwards is Text().
  bool Commit();
  bool SetTextAndCommit(const std::string& text);
  // Formats the number with "%f"; commits only when that differs from the text.
  // True when the shown text changed.
  bool SetValue(double value);
  // Whether character c may be typed with the selection [selStart, selEnd).
  bool AcceptChar(char c, int selStart, int selEnd) const;

  // A paste replaced the control's text: a value that is not valid gives way to
  // the committed one at once; a valid changed one is committed. True when the
  // owner must be told (the old field committed silently, so the store never
  // saw a pasted value).
  bool PasteCommit(const std::string& controlText);

  // The committed text read as a number and truncated toward zero.
  int CommittedInt() const;

 private:
  bool AcceptDecimalChar(char c, int s, int e) const;
  std::string text_, committed_;
  int kind_ = 1;
  int decimals_ = 0;
  double min_ = 0, max_ = 0;
  bool check_ = false;
};

// Field n of a record: fields end at the two characters "\e" (then a comma
// follows) or at a comma; fields beyond the last give the last; trailing white
// space is removed.
std::string ExtractField(const std::string& text, int n);
std::u16string ExtractField(const std::u16string& text, int n);
// The long (field 0) and short (field 1) names of a stored pair.
void SplitNamePair(const std::string& pair, std::string* shortName, std::string* longName);
// "%s\e,%s\e" of the trimmed names, cut to fit 128 bytes with its terminator.
std::string JoinNamePair(const std::string& longName, const std::string& shortName);

std::string Trim(const std::string& s);

}  // namespace ka7::simwin
