#include "engine/entry_search.h"

#include <exception>
#include <new>
#include <optional>

#include "engine/document_search.h"

namespace sagasu::engine {

namespace {

// A document held in memory (standard input, an archive member), searched as a file would be.
ReadResult SearchBytes(std::string_view document, std::string_view path,
                       const SearchRequest& request, const KeywordMatcher& matcher,
                       ResultSink& sink, const StopFlag& stop, const ByteProgress& progress) {
  if (request.search_title) return SearchDocumentTitleBytes(document, path, matcher, sink);
  const DocumentOptions options{request.stop_first_file, request.one_line};
  return SearchDocumentBytes(document, path, matcher, options, sink, stop, progress);
}

// The members of an archive, each searched as a document of its own.
class MemberSearch final : public ArchiveVisitor {
 public:
  MemberSearch(const SearchRequest& request, const KeywordMatcher& matcher, ResultSink& sink,
               const StopFlag& stop, const ByteProgress& progress, DocumentEvents& events)
      : request_(request),
        matcher_(matcher),
        sink_(sink),
        stop_(stop),
        progress_(progress),
        events_(events) {}

  bool OnMember(std::string_view path, std::string_view bytes) override {
    const ReadResult result = SearchBytes(bytes, path, request_, matcher_, sink_, stop_, {});
    events_.End(path);
    if (result.status == ReadStatus::kStopped) return false;
    if (result.status == ReadStatus::kFailed) events_.Failed({std::string(path), result.error, {}});
    return true;
  }
  void OnFailure(const ArchiveFailure& failure) override { events_.Failed(failure); }
  void OnProgress(std::uint32_t counted, std::uint32_t size) override {
    if (progress_) progress_(counted, size);
  }

 private:
  const SearchRequest& request_;
  const KeywordMatcher& matcher_;
  ResultSink& sink_;
  const StopFlag& stop_;
  const ByteProgress& progress_;
  DocumentEvents& events_;
};

// One document that is a file, standard input, or a member named on its own.
ReadResult SearchDocumentOf(const std::string& path, const SearchRequest& request,
                            const KeywordMatcher& matcher, ResultSink& sink, const StopFlag& stop,
                            const ByteProgress& progress, ReadScratch& scratch,
                            DocumentEvents& events) {
  const DocumentOptions options{request.stop_first_file, request.one_line};
  if (request.standard_input != nullptr && path == kStandardInputStart) {
    return SearchBytes(*request.standard_input, path, request, matcher, sink, stop, progress);
  }
  // Only a start can name a member, and only when no file has that name (the walk gives files).
  if (path.back() == '}') {
    if (const std::optional<MemberName> name = ParseMemberPath(path)) {
      const LoadedMember member = LoadArchiveMember(*name, stop);
      if (member.stopped) return {ReadStatus::kStopped, ErrorNumber::kNone};
      if (member.error != ErrorNumber::kNone) {
        events.Failed({path, member.error, member.reason});
        return {};
      }
      return SearchBytes(member.bytes, path, request, matcher, sink, stop, progress);
    }
  }
  // Every other document of a run was found to be a regular file by the walk, or by the look
  // at a start named on its own.
  const FileReading reading{.scratch = &scratch, .regular = true};
  if (request.search_title) return SearchDocumentTitle(path, matcher, sink, reading);
  return SearchDocument(path, matcher, options, sink, stop, progress, reading);
}

}  // namespace

ReadResult SearchOne(const std::string& path, const SearchRequest& request,
                     const KeywordMatcher& matcher, ResultSink& sink, const StopFlag& stop,
                     const ByteProgress& progress, ReadScratch& scratch, DocumentEvents& events) {
  const bool archive = request.search_archives && IsArchiveName(BaseName(path));
  ReadResult result;
  try {
    if (archive) {
      const ArchiveScan scan{request.file_pattern, request.archive_depth};
      MemberSearch members(request, matcher, sink, stop, progress, events);
      const ArchiveStatus status = ReadArchiveFile(path, scan, stop, members);
      return {status == ArchiveStatus::kStopped ? ReadStatus::kStopped : ReadStatus::kDone,
              ErrorNumber::kNone};
    }
    result = SearchDocumentOf(path, request, matcher, sink, stop, progress, scratch, events);
  } catch (const std::bad_alloc&) {
    result = {ReadStatus::kFailed, ErrorNumber::kOutOfMemory};
  } catch (const std::exception&) {
    result = {ReadStatus::kFailed, ErrorNumber::kPathFileAccess};
  }
  // An archive is no document of its own: its members have ended each.
  if (!archive) events.End(path);
  return result;
}

}  // namespace sagasu::engine
