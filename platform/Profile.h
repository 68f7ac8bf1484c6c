#pragma once
// Reading of INI settings files with the rules of the Windows profile functions:
// section and key names compare without case, blanks around names and values are
// dropped, a value in matching quotes loses them, a missing file, section or key
// gives the default.
#include <string>

namespace ka7::platform {

std::string GetProfileString(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& defaultValue);
// A leading sign and decimal digits up to the first other character; a value
// without digits reads as 0, a missing one as the default.
int GetProfileInt(const std::string& file, const std::string& section, const std::string& key, int defaultValue);

}  // namespace ka7::platform
