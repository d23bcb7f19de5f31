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

/// True when FilterLineText may output the byte `b` without `b` being in its input: the space,
/// CR and LF, the bytes of the ruled-line characters and of "|", "-", "+", the digits of a count
/// and the bytes of "このファイルは表示できません". Any other byte appears in the output only if it
/// appears in the input, so a line without it cannot give a text that holds it.
bool FilterMayProduce(unsigned char b);

/// True when `line` holds a byte the filter acts on as a code (0x00, 0x01, 0x02, 0x11, 0x12,
/// 0x1E, 0x1F, 0xFD). A line without one comes back unchanged, so FilterMayProduce bytes appear
/// in its text only if they are in the line.
bool HasCodeByte(std::string_view line);

}  // namespace sagasu::engine
