/*
 * Collects search results into a buffer, as formatted bytes or result lines: BufferSink adds
 * entries during the search, then KeptEvents closes each document from the same counters.
 */
#include "engine/document_buffer.h"

namespace sagasu::engine {

void AppendFormatted(const EntryFormatter& formatter, const EntryView& entry, std::string& out) {
  const std::size_t before = out.size();
  try {
    formatter.Append(entry, out);
  } catch (...) {
    out.resize(before);
    throw;
  }
}

void BufferSink::Append(const EntryView& entry) {
  const bool title = entry.kind == EntryKind::kTitle;
  if (buffer_.given_up) {
    buffer_.has_result = buffer_.has_result || title;
    return;
  }
  if (formatter_ != nullptr) {
    AppendFormatted(*formatter_, entry, buffer_.output);
    ++buffer_.document_entries;
    ++buffer_.output_entries;
    if (title) CountTitle();
    // Set from the output's size, not summed, because on_piece_ takes bytes away between entries.
    buffer_.bytes = buffer_.output.size();
    if (buffer_.bytes >= piece_) on_piece_();
    return;
  }
  const std::size_t bytes =
      buffer_.bytes + sizeof(ResultLine) + entry.path.size() + entry.text.size();
  // A total equal to the limit is still kept.
  if (bytes > kMaxDocumentBuffer) {
    // The reset clears the hit counts too, so has_result must be carried across it.
    const bool has_result = buffer_.has_result;
    buffer_ = DocumentBuffer{};
    buffer_.given_up = true;
    buffer_.has_result = has_result;
    return;
  }
  buffer_.entries.push_back(entry.ToResultLine());
  ++buffer_.document_entries;
  if (title) CountTitle();
  buffer_.bytes = bytes;
}

void BufferSink::CountHit() {
  buffer_.has_result = true;
  if (!buffer_.given_up) ++buffer_.hits;
}

void BufferSink::CountTitle() {
  ++buffer_.title_hits;
  buffer_.has_result = true;
}

void KeptEvents::End(std::string_view path) {
  if (formatter_ == nullptr) return;
  // The counters run on across documents, so this one's share is the growth since the last End:
  // from 5 to 7 entries passes 2.
  formatter_->EndDocument(path, kept_.document_entries - entries_, kept_.hits - hits_,
                          kept_.output);
  kept_.bytes = kept_.output.size();
  entries_ = kept_.document_entries;
  hits_ = kept_.hits;
  if (kept_.bytes >= piece_) on_piece_();
}

void KeptEvents::Failed(const ArchiveFailure& failure) { kept_.failures.push_back(failure); }

}  // namespace sagasu::engine
