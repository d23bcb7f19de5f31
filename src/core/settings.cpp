#include "core/settings.h"

#include <array>

#include "core/ini_file.h"
#include "core/program_paths.h"
#include "core/shared_state.h"

namespace sagasu::core {
namespace {

constexpr std::string_view kSection = "Sagasu";

struct OptionKey {
  std::string_view key;
  bool* flag;
};

/// The keys in the order in which they are read and written.
std::array<OptionKey, 4> OptionKeys() {
  return {{{"SearchSubDir", &gSearchSubDir},
           {"StopFirstFile", &gStopFirstFile},
           {"OneLine", &gOneLine},
           {"SearchTitle", &gSearchTitle}}};
}

}  // namespace

std::string SettingsFilePath() { return ProgramSiblingPath(".ini"); }

void LoadSettings() {
  const std::string file = SettingsFilePath();
  for (const OptionKey& option : OptionKeys()) {
    *option.flag = ReadProfileInt(kSection, option.key, 0, file) != 0;
  }
}

void SaveSettings() {
  std::array<ProfileEntry, 4> entries;
  const std::array<OptionKey, 4> keys = OptionKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The number-to-text conversion of 1 or 0 puts a blank where a minus sign would stand.
    entries[i] = {keys[i].key, *keys[i].flag ? std::string_view(" 1") : std::string_view(" 0")};
  }
  WriteProfileStrings(SettingsFilePath(), kSection, entries);
}

}  // namespace sagasu::core
