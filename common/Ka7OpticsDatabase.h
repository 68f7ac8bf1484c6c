#pragma once
// The text items of the optics database file (records ID01 to ID95) are kept
// shifted by a fixed amount, so the file's objective codes are not read as plain
// names. Shared by the server (which writes and reads the file against the body)
// and the driver library (which reads it).
#include <cstdint>
#include <string>

namespace ka7::optics {

// The file holds every non-NUL character of a text item `kPdbTextShift` above the
// character the body holds (modulo 256). Chosen so that the letters, digits and
// '-', '.', '/', '_' of objective codes never become a comma or a control character.
inline constexpr uint8_t kPdbTextShift = 3;

// Body text → file text.
inline std::string ScramblePdbText(const std::string& bodyText) {
  std::string out = bodyText;
  for (char& c : out)
    if (c != 0) c = static_cast<char>(static_cast<uint8_t>(c) + kPdbTextShift);
  return out;
}

// File text → body text.
inline std::string UnscramblePdbText(const std::string& fileText) {
  std::string out = fileText;
  for (char& c : out)
    if (c != 0) c = static_cast<char>(static_cast<uint8_t>(c) - kPdbTextShift);
  return out;
}

}  // namespace ka7::optics
