#include "engine/directory_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "engine/file_descriptor.h"
#include "engine/file_pattern.h"

namespace sagasu::engine {

namespace {

// The parts of one directory the walk uses, each sorted by byte order.
struct Listing {
  std::vector<std::string> files;    // matching documents
  std::vector<std::string> subdirs;  // real subdirectories (never links), only when wanted
};

enum class EntryType { kOther, kFile, kDirectory };

// The type of an entry: regular files count also through a symbolic link; a directory counts
// only when the entry itself is one, so links to directories are never entered (no loops).
EntryType TypeOf(int dir_fd, const dirent64& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return EntryType::kFile;
    case DT_DIR:
      return EntryType::kDirectory;
    case DT_LNK: {
      struct stat target {};
      if (::fstatat(dir_fd, entry.d_name, &target, 0) != 0) return EntryType::kOther;
      return S_ISREG(target.st_mode) ? EntryType::kFile : EntryType::kOther;
    }
    case DT_UNKNOWN: {
      // Some file systems do not fill in d_type; ask for the entry itself first.
      struct stat own {};
      if (::fstatat(dir_fd, entry.d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
        return EntryType::kOther;
      }
      if (S_ISREG(own.st_mode)) return EntryType::kFile;
      if (S_ISDIR(own.st_mode)) return EntryType::kDirectory;
      if (!S_ISLNK(own.st_mode)) return EntryType::kOther;
      struct stat target {};
      if (::fstatat(dir_fd, entry.d_name, &target, 0) != 0) return EntryType::kOther;
      return S_ISREG(target.st_mode) ? EntryType::kFile : EntryType::kOther;
    }
    default:
      return EntryType::kOther;
  }
}

// Takes one entry of a listing into `out` when it is a document or a wanted subdirectory.
void AddEntry(int dir_fd, const dirent64& entry, std::string_view pattern, bool sub_dirs,
              Listing& out) {
  const std::string_view name(entry.d_name);
  // Names beginning with "." are the platform's hidden files (and "." and "..").
  if (name.empty() || name.front() == '.') return;
  const bool matches = MatchesPattern(name, pattern);
  // Only a possible document or a possible subdirectory is worth a stat.
  if (!matches && !sub_dirs) return;
  if (!matches && entry.d_type != DT_DIR && entry.d_type != DT_UNKNOWN) return;
  switch (TypeOf(dir_fd, entry)) {
    case EntryType::kFile:
      if (matches) out.files.emplace_back(name);
      break;
    case EntryType::kDirectory:
      if (sub_dirs) out.subdirs.emplace_back(name);
      break;
    case EntryType::kOther:
      break;
  }
}

// Lists the directory open as `dir_fd` (the descriptor stays open and owned by the caller).
// Returns the errno of a failure to read it (0 on success); a directory that fails is skipped as
// a whole, so `out` is then left empty.
int ListDirectory(int dir_fd, std::string_view pattern, bool sub_dirs, Listing& out) {
  out.files.clear();
  out.subdirs.clear();
  // The entries are read straight from the descriptor: a directory stream would need a
  // descriptor of its own, and in a run whose workers open documents at the same time every
  // descriptor made or closed waits for the same lock.
  alignas(dirent64) char buffer[32 << 10];
  for (;;) {
    const ssize_t got = ::getdents64(dir_fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      out.files.clear();
      out.subdirs.clear();
      return err;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      AddEntry(dir_fd, *entry, pattern, sub_dirs, out);
    }
  }
  std::sort(out.files.begin(), out.files.end());
  std::sort(out.subdirs.begin(), out.subdirs.end());
  return 0;
}

// directory + "/" + name, without doubling a slash the directory already ends with ("/").
std::string JoinPath(const std::string& directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path = directory;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// One directory level of the walk: its subdirectories still to be entered, and the directory
// open, so each is opened relative to it. Paths are only built for the callbacks: no system
// call sees a whole path, so a tree of any depth (paths longer than PATH_MAX) is walked.
FileDescriptor OpenDirectory(int dir_fd, const std::string& name, int& error);

using Ahead = ListingHelp::Ahead;

struct Level {
  std::string directory;
  // Shared with the listings asked for ahead, which open their subdirectory relative to it.
  std::shared_ptr<FileDescriptor> fd;
  std::vector<std::string> subdirs;
  std::size_t next = 0;
  // The listings of subdirectories asked for ahead (see ListingHelp), by subdirectory; those
  // from `asked` on are not asked for yet.
  std::vector<std::shared_ptr<Ahead>> ahead;
  std::size_t asked = 0;
};

}  // namespace

// The opening and listing of one subdirectory, asked for ahead of the walk.
struct ListingHelp::Ahead {
  std::shared_ptr<FileDescriptor> parent;  // let go once the subdirectory is open
  std::string name;
  std::string pattern;
  // Written by the thread that lists it before `done` is set (under the lock), then read by
  // the walk.
  FileDescriptor fd;
  int open_error = 0;
  int list_error = 0;
  Listing listing;
  bool started = false;  // guarded by the lock
  bool done = false;     // guarded by the lock
};

namespace {

// Lists one directory, open as `fd` (or failed to open with `open_error`), and reports its
// documents. With `ahead`, the directory was opened and listed ahead: its descriptor, errors and
// listing are taken from it. Returns false when the stop flag ended the walk.
bool VisitDirectory(const std::string& directory, FileDescriptor fd, int open_error, Ahead* ahead,
                    std::string_view pattern, bool sub_dirs, const StopFlag& stop,
                    const WalkCallbacks& callbacks, std::vector<Level>& levels) {
  if (callbacks.on_directory) callbacks.on_directory(directory);
  Listing listing;
  int err = open_error;
  if (ahead != nullptr) {
    fd = std::move(ahead->fd);
    err = ahead->open_error != 0 ? ahead->open_error : ahead->list_error;
    listing = std::move(ahead->listing);
  } else if (err == 0) {
    try {
      err = ListDirectory(fd.get(), pattern, sub_dirs, listing);
    } catch (const std::bad_alloc&) {
      err = ENOMEM;
    }
  }
  if (err != 0) {
    if (callbacks.on_error) callbacks.on_error(directory, ErrorFromErrno(err));
    return true;
  }
  // One path for all of the directory's documents: only its name changes.
  std::string path = JoinPath(directory, "");
  const std::size_t name_at = path.size();
  for (const std::string& name : listing.files) {
    if (StopRequested(stop)) return false;
    path.resize(name_at);
    path.append(name);
    if (callbacks.on_document) callbacks.on_document(path, name);
  }
  if (!listing.subdirs.empty()) {
    const std::size_t count = listing.subdirs.size();
    levels.push_back({directory,
                      std::make_shared<FileDescriptor>(std::move(fd)),
                      std::move(listing.subdirs),
                      0,
                      {},
                      0});
    levels.back().ahead.resize(count);
  }
  return true;
}

// Asks for listings ahead while there is room: the subdirectories next in the walk's order
// first (the deepest level's), each level's in its order.
void AskAhead(ListingHelp& help, std::string_view pattern, std::vector<Level>& levels) {
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    level->asked = std::max(level->asked, level->next);  // those entered already are not asked for
    while (level->asked < level->subdirs.size()) {
      std::shared_ptr<Ahead> ahead = help.Ask(level->fd, level->subdirs[level->asked], pattern);
      if (!ahead) return;
      level->ahead[level->asked++] = std::move(ahead);
    }
  }
}

// Opens `name` in the directory `dir_fd` (or the path `name` for -1) as a directory. A
// subdirectory is never opened through a symbolic link: one that became a link since it was
// listed fails (ELOOP) rather than leading elsewhere.
FileDescriptor OpenDirectory(int dir_fd, const std::string& name, int& error) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (dir_fd >= 0 ? O_NOFOLLOW : 0);
  const int fd = dir_fd >= 0 ? ::openat(dir_fd, name.c_str(), flags) : ::open(name.c_str(), flags);
  error = fd < 0 ? errno : 0;
  return FileDescriptor(fd);
}

}  // namespace

ListingHelp::ListingHelp() = default;

ListingHelp::~ListingHelp() = default;

void ListingHelp::Open() { open_.store(true, std::memory_order_relaxed); }

void ListingHelp::Close() {
  open_.store(false, std::memory_order_relaxed);
  std::deque<std::shared_ptr<Ahead>> dropped;
  const std::lock_guard lock(mutex_);
  dropped.swap(queue_);
  queued_.store(0, std::memory_order_relaxed);
}

std::shared_ptr<Ahead> ListingHelp::Ask(const std::shared_ptr<FileDescriptor>& parent,
                                        const std::string& name, std::string_view pattern) {
  if (!open_.load(std::memory_order_relaxed) || parent == nullptr || parent->get() < 0) {
    return nullptr;
  }
  {
    const std::lock_guard lock(mutex_);
    if (out_ >= kMaxAhead) return nullptr;
  }
  std::shared_ptr<Ahead> ahead;
  try {
    ahead = std::make_shared<Ahead>();
    ahead->name = name;
    ahead->pattern = pattern;
    ahead->parent = parent;
    const std::lock_guard lock(mutex_);
    queue_.push_back(ahead);
    ++out_;
  } catch (const std::bad_alloc&) {
    return nullptr;  // listed by the walk itself
  }
  queued_.fetch_add(1, std::memory_order_relaxed);
  return ahead;
}

void ListingHelp::List(Ahead& ahead) {
  int error = 0;
  ahead.fd = OpenDirectory(ahead.parent->get(), ahead.name, error);
  ahead.open_error = error;
  ahead.parent.reset();
  if (error == 0) {
    try {
      ahead.list_error = ListDirectory(ahead.fd.get(), ahead.pattern, true, ahead.listing);
    } catch (const std::bad_alloc&) {
      ahead.list_error = ENOMEM;
    }
  }
}

bool ListingHelp::Help() {
  if (queued_.load(std::memory_order_relaxed) == 0) return false;
  std::shared_ptr<Ahead> ahead;
  {
    const std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    ahead = std::move(queue_.front());
    queue_.pop_front();
    queued_.fetch_sub(1, std::memory_order_relaxed);
    ahead->started = true;
  }
  List(*ahead);
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    ahead->done = true;
    wake = walk_waits_;
  }
  if (wake) listed_.notify_all();
  return true;
}

void ListingHelp::Take(Ahead& ahead) {
  std::unique_lock lock(mutex_);
  --out_;
  if (!ahead.started) {
    // Nobody has begun it: the walk lists it itself rather than wait.
    const auto queued =
        std::find_if(queue_.begin(), queue_.end(),
                     [&](const std::shared_ptr<Ahead>& a) { return a.get() == &ahead; });
    if (queued != queue_.end()) {
      queue_.erase(queued);
      queued_.fetch_sub(1, std::memory_order_relaxed);
    }
    ahead.started = true;
    lock.unlock();
    List(ahead);
    return;
  }
  walk_waits_ = true;
  listed_.wait(lock, [&] { return ahead.done; });
  walk_waits_ = false;
}

void WalkDirectory(const std::string& start, std::string_view pattern, bool sub_dirs,
                   const StopFlag& stop, const WalkCallbacks& callbacks, ListingHelp* help) {
  if (StopRequested(stop)) return;
  // An explicit stack instead of recursion: each level keeps the sorted names of its
  // subdirectories and the next one to enter, so the order is depth first.
  std::vector<Level> levels;
  if (!sub_dirs) help = nullptr;
  int error = 0;
  FileDescriptor start_fd = OpenDirectory(-1, start, error);
  if (!VisitDirectory(start, std::move(start_fd), error, nullptr, pattern, sub_dirs, stop,
                      callbacks, levels)) {
    return;
  }
  while (!levels.empty()) {
    if (help != nullptr) AskAhead(*help, pattern, levels);
    Level& level = levels.back();
    if (level.next == level.subdirs.size()) {
      levels.pop_back();
      continue;
    }
    if (StopRequested(stop)) return;
    const std::size_t k = level.next++;
    const std::string& name = level.subdirs[k];
    const std::string directory = JoinPath(level.directory, name);
    const std::shared_ptr<Ahead> ahead = std::move(level.ahead[k]);
    FileDescriptor fd;
    if (ahead) {
      help->Take(*ahead);
    } else {
      fd = OpenDirectory(level.fd->get(), name, error);
    }
    // A level whose last subdirectory is open needs its own descriptor no more: a deep chain
    // of single subdirectories holds only a few descriptors open.
    if (level.next == level.subdirs.size()) level.fd.reset();
    // `level` may dangle after this call: VisitDirectory can grow `levels`.
    if (!VisitDirectory(directory, std::move(fd), ahead ? 0 : error, ahead.get(), pattern, sub_dirs,
                        stop, callbacks, levels)) {
      return;
    }
  }
}

}  // namespace sagasu::engine
