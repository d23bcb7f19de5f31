/*
 * Splits each path so that consecutive documents can share one stored directory.
 */
#include "engine/document_list.h"

namespace sagasu::engine {

void DocumentList::Add(std::string_view path, std::string_view name) {
  const std::string_view directory = path.substr(0, path.size() - name.size());
  // Only the last directory is compared; one met again later is stored twice.
  if (directories_.empty() || directories_.back() != directory) {
    directories_.emplace_back(directory);
  }
  names_.append(name);
  directory_of_.push_back(static_cast<std::uint32_t>(directories_.size() - 1));
  name_end_.push_back(names_.size());
}

}  // namespace sagasu::engine
