#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/error_number.h"
#include "engine/types.h"

namespace sagasu::engine {

struct WalkCallbacks {
  /// A directory is about to be listed.
  std::function<void(const std::string& directory)> on_directory;
  /// A matching regular file: its full path and its name without directory.
  std::function<void(const std::string& path, std::string_view name)> on_document;
  /// A directory that cannot be read; it is skipped.
  std::function<void(const std::string& directory, ErrorNumber error)> on_error;
};

class FileDescriptor;

/// Lists subdirectories ahead of a walk, on threads that have other work and call Help between
/// their tasks (the workers of a search run). A walk given one asks, once it is open, for the
/// listings of the subdirectories next in its order, and takes each when it comes to it; one
/// that no thread has begun by then it lists itself, so the walk never waits for a thread that
/// is busy elsewhere. The callbacks and their order are those of a walk without help.
class ListingHelp {
 public:
  struct Ahead;

  ListingHelp();
  ~ListingHelp();
  ListingHelp(const ListingHelp&) = delete;
  ListingHelp& operator=(const ListingHelp&) = delete;

  /// From now on the walk asks for listings (before, it lists everything itself). Any thread.
  void Open();
  /// No more listings are asked for, and those not begun are dropped. Any thread.
  void Close();
  /// Lists one directory asked for, if one waits; false when none does. Any thread.
  bool Help();

  // For the walk: the subdirectory `name` of `parent`, listed for documents matching `pattern`
  // and for its own subdirectories.
  std::shared_ptr<Ahead> Ask(const std::shared_ptr<FileDescriptor>& parent, const std::string& name,
                             std::string_view pattern);
  void Take(Ahead& ahead);

 private:
  // Listings asked for and not yet taken (each holds its subdirectory open, and its parent
  // until the subdirectory is open).
  static constexpr std::size_t kMaxAhead = 32;

  static void List(Ahead& ahead);

  std::atomic<bool> open_{false};
  std::atomic<std::size_t> queued_{0};  // size of queue_, read without the lock as a hint
  std::mutex mutex_;
  std::condition_variable listed_;            // the walk: a listing is done
  std::deque<std::shared_ptr<Ahead>> queue_;  // asked for, not begun; guarded by mutex_
  std::size_t out_ = 0;                       // asked for and not taken; guarded by mutex_
  bool walk_waits_ = false;                   // guarded by mutex_
};

/// Walks `start`: its matching regular files sorted by byte order of the name, then (with
/// `sub_dirs`) each subdirectory depth first, sorted likewise. Hidden names (leading '.') are
/// skipped, symbolic links to directories are not entered, only regular files (or links to
/// them) are documents. Reads `stop` before each file and each subdirectory. With `help`
/// (and `sub_dirs`), subdirectories may be listed ahead by other threads (see ListingHelp).
void WalkDirectory(const std::string& start, std::string_view pattern, bool sub_dirs,
                   const StopFlag& stop, const WalkCallbacks& callbacks,
                   ListingHelp* help = nullptr);

}  // namespace sagasu::engine
