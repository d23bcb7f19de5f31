#pragma once

#include <memory>

namespace sagasu::forms {

class frmsagasu;

/// The program's start: loads the settings into the four option flags, empties gFileList, then
/// loads and shows the search window as an ordinary window. The caller keeps the window and runs
/// the event loop. GUI thread.
std::unique_ptr<frmsagasu> Main();

}  // namespace sagasu::forms
