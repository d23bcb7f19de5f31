#pragma once

#include <string>

namespace sagasu::core {

/// The settings file: `<program directory>/<program base name>.ini`, built afresh on each call.
std::string SettingsFilePath();

/// Reads the keys SearchSubDir, StopFirstFile, OneLine and SearchTitle of section "Sagasu" from
/// the settings file into gSearchSubDir, gStopFirstFile, gOneLine and gSearchTitle: a value other
/// than 0 is on; a missing file, section or key, or a value that is not a number, is off.
/// Reports nothing. GUI thread, once before the search window loads.
void LoadSettings();

/// Writes the four flags to the settings file as " 1" (on) or " 0" (off), every key every time,
/// leaving every other byte of the file as it was. A file that cannot be written is silently not
/// saved. Called only by the quit command of the search window.
void SaveSettings();

}  // namespace sagasu::core
