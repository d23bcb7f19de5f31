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
struct Level {
  std::string directory;
  FileDescriptor fd;
  std::vector<std::string> subdirs;
  std::size_t next = 0;
};

// Lists one directory, open as `fd` (or failed to open with `open_error`), and reports its
// documents. Returns false when the stop flag ended the walk.
bool VisitDirectory(const std::string& directory, FileDescriptor fd, int open_error,
                    std::string_view pattern, bool sub_dirs, const StopFlag& stop,
                    const WalkCallbacks& callbacks, std::vector<Level>& levels) {
  if (callbacks.on_directory) callbacks.on_directory(directory);
  Listing listing;
  int err = open_error;
  if (err == 0) {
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
    levels.push_back({directory, std::move(fd), std::move(listing.subdirs), 0});
  }
  return true;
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

void WalkDirectory(const std::string& start, std::string_view pattern, bool sub_dirs,
                   const StopFlag& stop, const WalkCallbacks& callbacks) {
  if (StopRequested(stop)) return;
  // An explicit stack instead of recursion: each level keeps the sorted names of its
  // subdirectories and the next one to enter, so the order is depth first.
  std::vector<Level> levels;
  int error = 0;
  FileDescriptor start_fd = OpenDirectory(-1, start, error);
  if (!VisitDirectory(start, std::move(start_fd), error, pattern, sub_dirs, stop, callbacks,
                      levels)) {
    return;
  }
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.subdirs.size()) {
      levels.pop_back();
      continue;
    }
    if (StopRequested(stop)) return;
    const std::string& name = level.subdirs[level.next++];
    const std::string directory = JoinPath(level.directory, name);
    FileDescriptor fd = OpenDirectory(level.fd.get(), name, error);
    // A level whose last subdirectory is open needs its own descriptor no more: a deep chain
    // of single subdirectories holds only a few descriptors open.
    if (level.next == level.subdirs.size()) level.fd.Reset();
    // `level` may dangle after this call: VisitDirectory can grow `levels`.
    if (!VisitDirectory(directory, std::move(fd), error, pattern, sub_dirs, stop, callbacks,
                        levels)) {
      return;
    }
  }
}

}  // namespace sagasu::engine
