#pragma once

namespace sagasu::forms {

class frmsagasu;

/// The search run started from the search window (after its checks have passed): shows the
/// progress window, runs the engine on a worker thread while this handler waits in a local event
/// loop, unloads the progress window and shows the results window modally when it has entries.
/// Reads the start directory and mFilePattern from `owner`, the keyword and flags from the shared
/// state. GUI thread only; returns when the run (and the results window) has ended.
void RunSearchFromWindow(frmsagasu& owner);

}  // namespace sagasu::forms
