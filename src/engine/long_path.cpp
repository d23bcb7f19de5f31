#include "engine/long_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <string_view>

namespace sagasu::engine {

int OpenAtAnyLength(const std::string& path, int flags) {
  if (path.size() < PATH_MAX) return ::open(path.c_str(), flags);
  std::string_view rest(path);
  int dir_fd = AT_FDCWD;
  if (rest.front() == '/') {
    dir_fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return -1;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  // Each stretch ends at a "/" and stays shorter than PATH_MAX; the last one is the file.
  while (rest.size() >= PATH_MAX) {
    const std::size_t cut = rest.substr(0, PATH_MAX - 1).rfind('/');
    if (cut == std::string_view::npos || cut == 0) {  // one name longer than any path may be
      if (dir_fd != AT_FDCWD) ::close(dir_fd);
      errno = ENAMETOOLONG;
      return -1;
    }
    const std::string stretch(rest.substr(0, cut));
    const int next = ::openat(dir_fd, stretch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int err = errno;
    if (dir_fd != AT_FDCWD) ::close(dir_fd);
    if (next < 0) {
      errno = err;
      return -1;
    }
    dir_fd = next;
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  const std::string last = rest.empty() ? std::string(".") : std::string(rest);
  const int fd = ::openat(dir_fd, last.c_str(), flags);
  const int err = errno;
  if (dir_fd != AT_FDCWD) ::close(dir_fd);
  errno = err;
  return fd;
}

int DirectoryOpener::Open(const std::string& path, int flags) {
  const std::size_t slash = path.rfind('/');
  // A name in the current directory, or a path that names a directory (a document never does).
  if (slash == std::string::npos || slash + 1 == path.size()) return OpenAtAnyLength(path, flags);
  const std::string_view directory = std::string_view(path).substr(0, slash + 1);
  if (directory != directory_) {
    // The first file of a directory is opened by its whole path: the directory is opened only
    // for a second one (a worker that takes one document here and there opens no directory).
    descriptor_.Reset();
    directory_ = directory;
    return OpenAtAnyLength(path, flags);
  }
  if (descriptor_.get() < 0) {
    const int fd = OpenAtAnyLength(directory_, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return OpenAtAnyLength(path, flags);
    descriptor_ = FileDescriptor(fd);
  }
  const int fd = ::openat(descriptor_.get(), path.c_str() + slash + 1, flags);
  if (fd >= 0) return fd;
  // Tried again by the whole path, which says what the failure is: the directory kept may no
  // longer be the one the path names (moved, or taken away and made again).
  descriptor_.Reset();
  return OpenAtAnyLength(path, flags);
}

}  // namespace sagasu::engine
