#pragma once

#include <string>
#include <string_view>

#include "engine/types.h"

namespace sagasu::engine {

/// The plain text of one line of a document's text area: control codes dropped or interpreted,
/// ruled lines drawn, wrapped/centred/right-aligned text laid out. `line` never holds 0xFE.
/// Pure function of its bytes; reads `stop` at every main-loop step and returns an empty text
/// when it is set. Never reads outside `line`. Any thread.
std::string FilterLineText(std::string_view line, const StopFlag& stop);

/// Same as FilterLineText, writing into `out` (cleared first) so a hot loop can reuse its
/// capacity.
void FilterLineTextInto(std::string_view line, const StopFlag& stop, std::string& out);

}  // namespace sagasu::engine
