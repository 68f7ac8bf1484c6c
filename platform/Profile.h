#pragma once
// INI settings files with the rules of the Windows profile functions: section and
// key names compare without case, blanks around names and values are dropped, a
// value in matching quotes loses them, a missing file, section or key gives the
// default, the first of two equal keys wins. Writes keep every other line as it
// was (CRLF line ends included; a new file gets CRLF) and replace the file
// atomically through a temporary file and a rename.
#include <string>
#include <vector>

namespace ka7::platform {

std::string GetProfileString(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& defaultValue);
// A leading sign and decimal digits up to the first other character; a value
// without digits reads as 0, a missing one as the default.
int GetProfileInt(const std::string& file, const std::string& section, const std::string& key, int defaultValue);
// Section names in file order; the keys of one section in file order.
std::vector<std::string> GetProfileSectionNames(const std::string& file);
std::vector<std::string> GetProfileKeys(const std::string& file, const std::string& section);

// Sets a key, adding the section and the key when missing. False when the file
// cannot be written (the old file is then untouched).
bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);
bool WriteProfileInt(const std::string& file, const std::string& section, const std::string& key, int value);
bool DeleteProfileKey(const std::string& file, const std::string& section, const std::string& key);
bool DeleteProfileSection(const std::string& file, const std::string& section);

}  // namespace ka7::platform
