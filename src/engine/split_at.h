#pragma once

#include <string>
#include <string_view>

namespace sagasu::engine {

/// Cuts `text` at the first occurrence of `separator`, or at its last occurrence when
/// `direction` is "B" (in either letter case): returns the bytes in front of it and leaves the
/// bytes behind it in `text`. When the separator does not occur (or is empty), `text` is left as
/// it is and the result is empty. Works on bytes.
std::string SplitAt(std::string& text, std::string_view separator, std::string_view direction);

}  // namespace sagasu::engine
