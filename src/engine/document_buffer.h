#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/archive.h"
#include "engine/entry_search.h"
#include "engine/result_line.h"
#include "engine/search_run.h"

namespace sagasu::engine {

/// Without a formatter, at most this many bytes of entries are held for one document that a
/// worker of a parallel run searched ahead of the emission (see BufferSink).
inline constexpr std::size_t kMaxDocumentBuffer = std::size_t{512} << 10;

/// Appends the bytes of `entry` to `out`, or, when memory runs out, nothing: a partly written
/// entry is taken back before the failure (std::bad_alloc, or what the formatter threw) goes on.
void AppendFormatted(const EntryFormatter& formatter, const EntryView& entry, std::string& out);

/// Formatted entries of a document, handed on before the document is done.
struct OutputPiece {
  std::string bytes;
  std::size_t entries = 0;  // entries in `bytes`
};

/// What a worker keeps of one document for later emission: its entries, or with a formatter
/// their bytes, and a rough count of the memory they hold. One thread at a time.
struct DocumentBuffer {
  std::vector<ResultLine> entries;
  std::string output;
  std::size_t output_entries = 0;    // entries in `output`
  std::size_t document_entries = 0;  // entries of the document so far
  std::uint64_t hits = 0;
  std::uint64_t title_hits = 0;
  std::size_t bytes = 0;
  bool given_up = false;  // too many entries: the emitter searches the document again
  /// A hit line or a title hit was seen, also after the document was given up.
  bool has_result = false;
  std::vector<ArchiveFailure> failures;  // inside an archive, reported after its entries

  /// Nothing for the emitter to hand on (most documents of a search).
  bool Empty() const {
    return entries.empty() && output.empty() && document_entries == 0 && hits == 0 && !given_up &&
           failures.empty();
  }
};

/// Collects the entries of one document into `buffer` (a worker of a parallel run). Without a
/// formatter, a document whose entries outgrow kMaxDocumentBuffer is given up: its entries are
/// dropped (and no more kept, only whether it has a result), and the emitter searches it again
/// itself when it is at the front, handing the entries on as they come. With a formatter,
/// `on_piece` takes the formatted bytes away whenever they reach `piece` bytes, so the document
/// is never given up. `buffer`, `formatter` and `on_piece` must outlive the sink. On the
/// searching thread only.
class BufferSink final : public ResultSink {
 public:
  BufferSink(DocumentBuffer& buffer, const EntryFormatter* formatter, std::size_t piece,
             const std::function<void()>& on_piece)
      : buffer_(buffer), formatter_(formatter), piece_(piece), on_piece_(on_piece) {}
  /// An entry that cannot be kept (memory ran out) leaves the buffer as it was before it: the
  /// failure goes up and fails the document after the entries kept so far.
  void Append(const EntryView& entry) override;
  void CountHit() override;

 private:
  void CountTitle();

  DocumentBuffer& buffer_;
  const EntryFormatter* formatter_;
  const std::size_t piece_;
  const std::function<void()>& on_piece_;
};

/// The ends of the documents a worker searched for one walk entry, and the failures inside an
/// archive, kept with the entry's buffer `kept`: with a formatter, the closing bytes of each
/// document (EntryFormatter::EndDocument) join its output, and `on_piece` takes them away as
/// BufferSink's does. On the searching thread only.
class KeptEvents final : public DocumentEvents {
 public:
  KeptEvents(DocumentBuffer& kept, const EntryFormatter* formatter, std::size_t piece,
             const std::function<void()>& on_piece)
      : kept_(kept), formatter_(formatter), piece_(piece), on_piece_(on_piece) {}
  void End(std::string_view path) override;
  void Failed(const ArchiveFailure& failure) override;

 private:
  DocumentBuffer& kept_;
  const EntryFormatter* formatter_;
  const std::size_t piece_;
  const std::function<void()>& on_piece_;
  std::size_t entries_ = 0;  // of the buffer, at the end of the last document
  std::uint64_t hits_ = 0;
};

}  // namespace sagasu::engine
