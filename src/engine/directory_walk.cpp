#include "engine/directory_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "engine/file_pattern.h"

namespace sagasu::engine {

namespace {

// Closes a directory stream on every way out.
class DirStream {
 public:
  explicit DirStream(DIR* dir) : dir_(dir) {}
  ~DirStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// The parts of one directory the walk uses, each sorted by byte order.
struct Listing {
  std::vector<std::string> files;    // matching documents
  std::vector<std::string> subdirs;  // real subdirectories (never links), only when wanted
};

enum class EntryType { kOther, kFile, kDirectory };

// The type of an entry: regular files count also through a symbolic link; a directory counts
// only when the entry itself is one, so links to directories are never entered (no loops).
EntryType TypeOf(int dir_fd, const dirent& entry) {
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

// Lists `directory`. Returns the errno of a failure to open or read it (0 on success); a
// directory that fails is skipped as a whole, so `out` is then left empty.
int ListDirectory(const std::string& directory, std::string_view pattern, bool sub_dirs,
                  Listing& out) {
  out.files.clear();
  out.subdirs.clear();
  const DirStream dir(::opendir(directory.c_str()));
  if (dir.get() == nullptr) return errno;
  const int dir_fd = ::dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno == 0) break;
      const int err = errno;
      out.files.clear();
      out.subdirs.clear();
      return err;
    }
    const std::string_view name(entry->d_name);
    // Names beginning with "." are the platform's hidden files (and "." and "..").
    if (name.empty() || name.front() == '.') continue;
    const bool matches = MatchesPattern(name, pattern);
    // Only a possible document or a possible subdirectory is worth a stat.
    if (!matches && !sub_dirs) continue;
    if (!matches && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    switch (TypeOf(dir_fd, *entry)) {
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

// One directory level of the walk: its subdirectories still to be entered.
struct Level {
  std::string directory;
  std::vector<std::string> subdirs;
  std::size_t next = 0;
};

// Lists one directory and reports its documents. Returns false when the stop flag ended the walk.
bool VisitDirectory(const std::string& directory, std::string_view pattern, bool sub_dirs,
                    const StopFlag& stop, const WalkCallbacks& callbacks,
                    std::vector<Level>& levels) {
  if (callbacks.on_directory) callbacks.on_directory(directory);
  Listing listing;
  int err = 0;
  try {
    err = ListDirectory(directory, pattern, sub_dirs, listing);
  } catch (const std::bad_alloc&) {
    err = ENOMEM;
  }
  if (err != 0) {
    if (callbacks.on_error) callbacks.on_error(directory, ErrorFromErrno(err));
    return true;
  }
  for (const std::string& name : listing.files) {
    if (StopRequested(stop)) return false;
    if (callbacks.on_document) callbacks.on_document(JoinPath(directory, name), name);
  }
  if (!listing.subdirs.empty()) levels.push_back({directory, std::move(listing.subdirs), 0});
  return true;
}

}  // namespace

void WalkDirectory(const std::string& start, std::string_view pattern, bool sub_dirs,
                   const StopFlag& stop, const WalkCallbacks& callbacks) {
  if (StopRequested(stop)) return;
  // An explicit stack instead of recursion: each level keeps the sorted names of its
  // subdirectories and the next one to enter, so the order is depth first.
  std::vector<Level> levels;
  if (!VisitDirectory(start, pattern, sub_dirs, stop, callbacks, levels)) return;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.subdirs.size()) {
      levels.pop_back();
      continue;
    }
    if (StopRequested(stop)) return;
    const std::string directory = JoinPath(level.directory, level.subdirs[level.next++]);
    // `level` may dangle after this call: VisitDirectory can grow `levels`.
    if (!VisitDirectory(directory, pattern, sub_dirs, stop, callbacks, levels)) return;
  }
}

}  // namespace sagasu::engine
