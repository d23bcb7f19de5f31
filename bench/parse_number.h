#pragma once

// The numbers of the bench tools' options.

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace sagasu::bench {

// A whole decimal number, nothing before or after it.
inline bool ParseNumber(std::string_view text, std::uint64_t& value) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace sagasu::bench
