#pragma once

#include <string>

#include "engine/file_descriptor.h"

namespace sagasu::engine {

/// Opens `path` as open(2) does with `flags` (without O_CREAT: it makes no file), also when the
/// path is longer than PATH_MAX, which open() refuses (ENAMETOOLONG): a longer path is opened a
/// stretch of directories at a time, each stretch relative to the directory opened before, so
/// the directory walk's documents at any depth can be opened by the path it reports. A relative
/// path starts at the current directory. Symbolic links and ".." in the path resolve as in one
/// open(). Returns the new descriptor, or -1 with errno set. Any thread.
int OpenAtAnyLength(const std::string& path, int flags);

/// Opens files one after another as OpenAtAnyLength does, from the second file of a directory
/// on relative to a descriptor of that directory: a run takes documents in the walk's order, so
/// most share the directory of the one before, and their open looks up one name instead of
/// every directory of the path. Holds one directory open (an O_PATH descriptor, which needs no
/// permission on the directory itself) until a file of another directory or its own end; a run
/// keeps one per thread, so nothing stays open after it. An open that fails (or whose directory
/// cannot be opened) is done again by the whole path: the errors are OpenAtAnyLength's, and a
/// directory moved or made again meanwhile is looked up anew. One thread at a time.
class DirectoryOpener {
 public:
  /// The new descriptor, or -1 with errno set.
  int Open(const std::string& path, int flags);

 private:
  std::string directory_;  // the path of `descriptor_`, up to and with its last "/"
  FileDescriptor descriptor_;
};

}  // namespace sagasu::engine
