#pragma once

#include <string>

#include "engine/search_run.h"

namespace sagasu::cli {

/// The one-line progress display on a terminal: redrawn in place with "\r" and cleared at the
/// end. Disabled, it writes nothing at all.
class ProgressLine {
 public:
  /// `fd`: where to draw (standard error); `enabled`: whether `fd` is a terminal.
  ProgressLine(int fd, bool enabled) : fd_(fd), enabled_(enabled) {}
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// Draws the state of `progress` over the previous one.
  void Show(const engine::Progress& progress);
  /// Removes the line, so other text can be written to the terminal; the next Show draws again.
  void Clear();

  bool enabled() const { return enabled_; }

  /// The text shown for `progress` (UTF-8).
  static std::string Text(const engine::Progress& progress);

 private:
  void Write(const std::string& bytes);

  int fd_;
  bool enabled_;
  bool visible_ = false;
};

}  // namespace sagasu::cli
