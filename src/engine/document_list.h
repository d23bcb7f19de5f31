#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sagasu::engine {

/// The documents of a run in walk order, stored compactly: each directory path once, then only
/// the bare names, so a run over a huge archive keeps a few bytes per document. One thread
/// changes it (Add); the readers may run on other threads once it no longer changes, or
/// under the same lock as Add.
class DocumentList {
 public:
  /// Appends the document at `path`, whose last `name.size()` bytes are `name` (the directory
  /// is the rest, its final "/" included). Throws std::bad_alloc when memory runs out; the list
  /// then keeps the documents before, but must not be added to again (later names would take in
  /// the bytes of the one that failed).
  void Add(std::string_view path, std::string_view name);

  /// Documents in the list.
  std::size_t size() const { return name_end_.size(); }

  /// Name without directory of document `i` (from 0).
  std::string_view Name(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : name_end_[i - 1];
    return std::string_view(names_).substr(begin, name_end_[i] - begin);
  }

  /// Full path of document `i` (from 0). Throws std::bad_alloc when memory runs out.
  std::string Path(std::size_t i) const {
    std::string path;
    PathInto(i, path);
    return path;
  }

  /// The same into `path`, whose memory is used again.
  void PathInto(std::size_t i, std::string& path) const {
    path = directories_[directory_of_[i]];
    path.append(Name(i));
  }

 private:
  std::vector<std::string> directories_;
  std::string names_;
  std::vector<std::uint32_t> directory_of_;
  std::vector<std::size_t> name_end_;
};

}  // namespace sagasu::engine
