#pragma once

#include <string>
#include <string_view>

namespace sagasu::engine {

/// The four kinds of entries in the results list. Front ends tell entries apart by this kind,
/// never by their first character.
enum class EntryKind { kHeader, kHit, kLocked, kTitle };

/// One entry of the results list.
struct ResultLine {
  EntryKind kind = EntryKind::kHeader;
  std::string path;  // the document's path, file-system bytes, case kept (all kinds)
  int line = 0;      // kHit only: 1..32767
  std::string text;  // kHit: the filtered line (CP932); kTitle: the 60 title bytes; else empty

  friend bool operator==(const ResultLine&, const ResultLine&) = default;
};

/// "★★★★パスワードでロックされています★★★★" in CP932.
extern const std::string_view kLockLineCp932;

/// The exact bytes of the entry as the results list holds it: header "<<<" + path + ">>>",
/// hit decimal line number + ":" + text, the lock line, or the title bytes unchanged.
std::string EntryBytes(const ResultLine& entry);

/// Receives the entries of one document in the order written (document reader and matcher).
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  virtual void Append(ResultLine entry) = 0;
  /// Called once for every hit line appended (not for header, lock or title entries).
  virtual void CountHit() {}
};

}  // namespace sagasu::engine
