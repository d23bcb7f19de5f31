#pragma once

#include <string>
#include <string_view>

#include "engine/archive.h"
#include "engine/document_reader.h"
#include "engine/keyword_matcher.h"
#include "engine/result_line.h"
#include "engine/search_run.h"
#include "engine/types.h"

namespace sagasu::engine {

/// What the search of one walk entry reports besides its entries: the end of each document it
/// searched (an archive searches many), and the failures inside an archive, which go out after
/// the entries of its members. Called on the thread that searches the entry.
class DocumentEvents {
 public:
  virtual ~DocumentEvents() = default;
  /// A document ended (after its last entry), also one that failed or was stopped.
  virtual void End(std::string_view path) = 0;
  /// A member of an archive, or the archive itself, failed; the search goes on.
  virtual void Failed(const ArchiveFailure& failure) = 0;
};

/// Searches one entry of the walk at `path` as `request` says: a document file, standard input
/// (request.standard_input and the path "-"), a member named on its own (ARCHIVE{MEMBER}), or
/// with search_archives an archive's members, each a document of its own. Entries go to `sink`,
/// the share read so far to `progress` (not for an archive's members), document ends and
/// archive failures to `events`; `scratch` is the calling thread's. Failures that escape the
/// reader become a failed document (std::bad_alloc: kOutOfMemory; other exceptions:
/// kPathFileAccess), so one bad document never ends the run (and a worker thread never ends
/// the program). A stop ends the entry at the reader's next look (kStopped).
ReadResult SearchOne(const std::string& path, const SearchRequest& request,
                     const KeywordMatcher& matcher, ResultSink& sink, const StopFlag& stop,
                     const ByteProgress& progress, ReadScratch& scratch, DocumentEvents& events);

}  // namespace sagasu::engine
