#pragma once
// The read-only machine settings that Windows keeps in the registry: an INI file
// in the settings folder ($XDG_CONFIG_HOME/Orvel/Registry.ini), one section per
// key path, named like "HKEY_LOCAL_MACHINE\SOFTWARE\Orvel\Ka7StageSettingTime",
// one key per value.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ka7::platform {

std::string RegistryFile();
// The 32-bit values of a key in file order (decimal, or hexadecimal after "0x");
// a value that is no number is left out. False when the key does not exist.
bool ReadRegistryValues(const std::string& keyPath, std::vector<std::pair<std::string, uint32_t>>* values);

}  // namespace ka7::platform
