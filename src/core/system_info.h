#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sagasu::core {

/// What the About window tells about the system.
struct SystemInfo {
  bool enhanced_mode = false;     // a 32/64-bit protected-mode system
  std::uint64_t free_memory = 0;  // bytes
  bool coprocessor = false;       // the CPU has a floating-point unit
};

/// The running system: enhanced mode always (a protected-mode system), a coprocessor when the
/// CPU has an FPU (always on x86-64), free memory = MemAvailable of /proc/meminfo (0 when it
/// cannot be read). Reads /proc/meminfo afresh on each call.
SystemInfo ReadSystemInfo();

/// The bytes of the "MemAvailable:" line of a /proc/meminfo text (given there in kB), or nullopt
/// when the text has no such line.
std::optional<std::uint64_t> ParseMemAvailable(std::string_view meminfo);

/// The three lines of the About window (UTF-8), joined by CR LF: the mode text, then
/// "空きメモリ: " + free kilobytes (bytes / 1024, remainder dropped) + " KB", then
/// "数値演算ｺﾌﾟﾛｾｯｻ:  " + "有り" or "無し".
std::string AboutInfoText(const SystemInfo& info);

}  // namespace sagasu::core
