#include "engine/archive.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cwchar>
#include <memory>
#include <new>

#include "engine/archive_library.h"
#include "engine/cp932.h"
#include "engine/file_descriptor.h"
#include "engine/file_pattern.h"
#include "engine/long_path.h"

namespace sagasu::engine {

namespace {

// An archive is known by its name, and read as the format its name says: archives hold other
// archives stored as they are, and a reader of every format could take an outer LZH for the
// ZIP stored inside it.
struct ArchiveKind {
  std::string_view suffix;
  int (*ArchiveLibrary::*support)(archive*);
};
constexpr std::array<ArchiveKind, 12> kArchiveKinds = {{
    {".zip", &ArchiveLibrary::archive_read_support_format_zip},
    {".lzh", &ArchiveLibrary::archive_read_support_format_lha},
    {".lha", &ArchiveLibrary::archive_read_support_format_lha},
    {".7z", &ArchiveLibrary::archive_read_support_format_7zip},
    {".tar", &ArchiveLibrary::archive_read_support_format_tar},
    {".tgz", &ArchiveLibrary::archive_read_support_format_tar},
    {".tar.gz", &ArchiveLibrary::archive_read_support_format_tar},
    {".tar.bz2", &ArchiveLibrary::archive_read_support_format_tar},
    {".tar.xz", &ArchiveLibrary::archive_read_support_format_tar},
    {".tar.zst", &ArchiveLibrary::archive_read_support_format_tar},
    {".cab", &ArchiveLibrary::archive_read_support_format_cab},
    {".iso", &ArchiveLibrary::archive_read_support_format_iso9660},
}};

// What is read from the file at a time.
constexpr std::size_t kFileBlock = std::size_t{64} << 10;
// The expansion is judged only once this much has come out: the first reads of a small archive
// may give a whole member for a few hundred bytes.
constexpr std::uint64_t kExpansionFloor = std::uint64_t{1} << 20;

constexpr std::string_view kReasonEncrypted = "Member is encrypted (no password is asked for)";
constexpr std::string_view kReasonTooLarge = "Member is larger than 64 MiB; not read";
constexpr std::string_view kReasonBomb = "Archive expands more than 1000-fold; not read further";
constexpr std::string_view kReasonNoMember = "No such member in the archive";
constexpr std::string_view kReasonTooDeep = "Archives nested too deep";
constexpr std::string_view kReasonNoLibrary = "Archives cannot be read: ";

// Why no archive can be read (libarchive is not there): empty when it is loaded.
std::string NoLibraryReason() {
  if (LoadedArchiveLibrary() != nullptr) return {};
  return std::string(kReasonNoLibrary) + ArchiveLibraryError();
}

// A member that cannot be loaded because no archive can be read; none when one can.
std::optional<LoadedMember> NoLibraryMember() {
  std::string why = NoLibraryReason();
  if (why.empty()) return std::nullopt;
  LoadedMember failed;
  failed.error = ErrorNumber::kPathFileAccess;
  failed.reason = std::move(why);
  return failed;
}

bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(a) == b;
  });
}

// libarchive turns member names into the charset of the calling thread's locale. The names are
// wanted in UTF-8 whatever the program's locale is, so the reading thread takes a UTF-8 locale
// for as long as an archive is open (uselocale changes the calling thread only).
locale_t Utf8Locale() {
  static const locale_t locale = [] {
    locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return made;
  }();
  return locale;
}

class ThreadLocale {
 public:
  ThreadLocale() {
    if (Utf8Locale() != static_cast<locale_t>(nullptr)) before_ = ::uselocale(Utf8Locale());
  }
  ~ThreadLocale() {
    if (before_ != static_cast<locale_t>(nullptr)) ::uselocale(before_);
  }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

 private:
  locale_t before_ = static_cast<locale_t>(nullptr);
};

// The library's functions. Only called once the reading has found the library loaded: each
// entry point (ReadArchiveFile, ReadArchiveBytes, LoadArchiveMember, LoadArchiveMemberBytes)
// asks NoLibraryReason first.
const ArchiveLibrary& Lib() { return *LoadedArchiveLibrary(); }

struct ArchiveFree {
  void operator()(archive* a) const { Lib().archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

const ArchiveKind* KindOf(std::string_view name) {
  for (const ArchiveKind& kind : kArchiveKinds) {
    if (name.size() > kind.suffix.size() && EndsWithNoCase(name, kind.suffix)) return &kind;
  }
  return nullptr;
}

// A reader for the format that `name` says (a ZIP when it says none, as for a name given to
// the fuzzer), with the filters we read and no others: every decompressor is libarchive's own
// (none of them runs an outside program).
ArchivePtr NewReader(std::string_view name) {
  ArchivePtr a(Lib().archive_read_new());
  if (a == nullptr) throw std::bad_alloc();
  Lib().archive_read_support_filter_gzip(a.get());
  Lib().archive_read_support_filter_bzip2(a.get());
  Lib().archive_read_support_filter_xz(a.get());
  Lib().archive_read_support_filter_zstd(a.get());
  const ArchiveKind* kind = KindOf(name);
  const auto support =
      kind != nullptr ? kind->support : &ArchiveLibrary::archive_read_support_format_zip;
  (Lib().*support)(a.get());
  // LZH names carry no charset, and the reader fails on a name its charset cannot decode: LZH
  // is the Japanese archive of its time, so its names are CP932. (ZIP and CAB names without a
  // charset come through as their bytes; DecodeName takes them.)
  if (support == &ArchiveLibrary::archive_read_support_format_lha) {
    Lib().archive_read_set_format_option(a.get(), "lha", "hdrcharset", "CP932");
  }
  return a;
}

// Valid UTF-8, as the calling thread's (UTF-8) locale decodes it.
bool IsUtf8(std::string_view text) {
  std::mbstate_t state{};
  for (std::size_t i = 0; i < text.size();) {
    wchar_t c = 0;
    const std::size_t n = std::mbrtowc(&c, text.data() + i, text.size() - i, &state);
    if (n == 0 || n > text.size() - i) return false;  // -1, -2: not (whole) UTF-8
    i += n;
  }
  return true;
}

// A member's name in UTF-8. libarchive gives names whose archive says their charset (a ZIP
// name with the UTF-8 flag, 7z, Joliet) in UTF-8 already, and the others as the archive holds
// them: those of a Japanese Windows machine are CP932, those of a Linux machine UTF-8. A name
// that is neither keeps its bytes.
std::string DecodeName(std::string_view raw) {
  if (IsUtf8(raw)) return std::string(raw);
  std::string decoded = Cp932ToUtf8(raw);
  const std::optional<std::string> back = Utf8ToCp932(decoded);
  if (back && *back == raw) return decoded;
  return std::string(raw);
}

ErrorNumber ArchiveError(archive* a) {
  const int err = Lib().archive_errno(a);
  switch (err) {
    case ENOMEM:
    case ENOENT:
    case EIO:
    case EMFILE:
    case ENFILE:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EACCES:
    case EPERM:
    case ENOTDIR:
      return ErrorFromErrno(err);
    default:
      return ErrorNumber::kPathFileAccess;  // a damaged or unknown archive
  }
}

std::string ArchiveReason(archive* a) {
  const char* text = Lib().archive_error_string(a);
  return text != nullptr && *text != '\0' ? std::string(text) : std::string("Damaged archive");
}

// One regular member as the reading finds it.
struct Member {
  std::string name;  // as the archive names it, decoded (see ReadArchiveFile)
  std::optional<std::uint64_t> size;
  std::optional<std::int64_t> mtime;
  bool encrypted = false;
};

enum class Step { kMember, kEnd, kFailed, kStopped };
enum class Data { kRead, kTooLarge, kBomb, kFailed, kStopped };

// The bytes every archive of one reading has given, against those read from the outermost one:
// archives inside archives count towards the same bound.
struct Budget {
  std::uint64_t produced = 0;
  std::uint64_t outer_read = 0;  // bytes of the outermost archive read so far

  bool Exceeded() const {
    return produced > kExpansionFloor && produced / kMaxExpansion > outer_read;
  }
};

// One open archive (a file or bytes in memory) of a reading.
class OpenArchive {
 public:
  // An archive named `name` (its format is the one the name says).
  OpenArchive(std::string_view name, Budget& budget, const StopFlag& stop, bool outermost)
      : a_(NewReader(BaseName(name))), budget_(budget), stop_(stop), outermost_(outermost) {}

  bool OpenFile(int fd) { return Lib().archive_read_open_fd(a_.get(), fd, kFileBlock) == ARCHIVE_OK; }
  bool OpenBytes(std::string_view bytes) {
    return Lib().archive_read_open_memory(a_.get(), bytes.data(), bytes.size()) == ARCHIVE_OK;
  }

  archive* get() const { return a_.get(); }

  // The next regular member, directories and links passed over.
  Step Next(Member& member) {
    for (;;) {
      if (StopRequested(stop_)) return Step::kStopped;
      archive_entry* entry = nullptr;
      const int r = Lib().archive_read_next_header(a_.get(), &entry);
      if (r == ARCHIVE_EOF) return Step::kEnd;
      if (r < ARCHIVE_WARN) return Step::kFailed;  // a warning (a name not converted) reads on
      Count();
      if (budget_.Exceeded()) return Step::kFailed;
      if (Lib().archive_entry_filetype(entry) != AE_IFREG) continue;
      const char* name = Lib().archive_entry_pathname(entry);
      if (name == nullptr) name = Lib().archive_entry_pathname_utf8(entry);
      member.name = name != nullptr ? DecodeName(name) : "?";
      member.size.reset();
      if (Lib().archive_entry_size_is_set(entry) && Lib().archive_entry_size(entry) >= 0) {
        member.size = static_cast<std::uint64_t>(Lib().archive_entry_size(entry));
      }
      member.mtime.reset();
      if (Lib().archive_entry_mtime_is_set(entry)) member.mtime = Lib().archive_entry_mtime(entry);
      member.encrypted = Lib().archive_entry_is_encrypted(entry) != 0;
      return Step::kMember;
    }
  }

  // The current member's data into `out`, at most kMaxMemberBytes. The blocks are taken as
  // libarchive holds them (a stored member's straight from the archive's buffer) and copied
  // once; a hole of a sparse member reads as zeros. A warning here is a damaged member (its
  // checksum does not match).
  Data Read(const Member& member, std::string& out) {
    out.clear();
    if (member.size && *member.size > kMaxMemberBytes) return Data::kTooLarge;
    if (member.size) out.reserve(static_cast<std::size_t>(*member.size));
    return EachBlock(ARCHIVE_OK, [&](const void* block, std::size_t size, la_int64_t offset) {
      if (offset < 0) return Data::kFailed;
      const auto at = static_cast<std::uint64_t>(offset);
      if (at > kMaxMemberBytes || size > kMaxMemberBytes - at) return Data::kTooLarge;
      if (at > out.size()) out.resize(static_cast<std::size_t>(at), '\0');
      out.resize(static_cast<std::size_t>(at));
      out.append(static_cast<const char*>(block), size);
      return Data::kRead;
    });
  }

  // Passes over the current member's data. Where the format can step over it (a ZIP, an LZH or
  // an ISO image not compressed as a whole) nothing is decompressed; otherwise it is read and
  // counted, so a bomb is found while it is passed over, and a stop is seen.
  Data Skip() {
    const int format = Lib().archive_format(a_.get()) & ARCHIVE_FORMAT_BASE_MASK;
    const bool steps_over = Lib().archive_filter_count(a_.get()) <= 1 &&
                            (format == ARCHIVE_FORMAT_ZIP || format == ARCHIVE_FORMAT_LHA ||
                             format == ARCHIVE_FORMAT_ISO9660 || format == ARCHIVE_FORMAT_TAR);
    if (steps_over) {
      if (Lib().archive_read_data_skip(a_.get()) < ARCHIVE_WARN) return Data::kFailed;
      Count();
      return Data::kRead;
    }
    return EachBlock(ARCHIVE_WARN,
                     [](const void*, std::size_t, la_int64_t) { return Data::kRead; });
  }

 private:
  // The current member's data blocks in turn, each handed to `take` and then counted against
  // the budget: `take` gives kRead to go on, or what ends the member. A status of libarchive
  // below `least` fails the member; a stop is seen before each block.
  template <typename Take>
  Data EachBlock(int least, Take take) {
    for (;;) {
      if (StopRequested(stop_)) return Data::kStopped;
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int r = Lib().archive_read_data_block(a_.get(), &block, &size, &offset);
      if (r == ARCHIVE_EOF) return Data::kRead;
      if (r < least) return Data::kFailed;
      if (const Data taken = take(block, size, offset); taken != Data::kRead) return taken;
      budget_.produced += size;
      Count();
      if (budget_.Exceeded()) return Data::kBomb;
    }
  }

  void Count() {
    if (!outermost_) return;
    const std::int64_t read = Lib().archive_filter_bytes(a_.get(), -1);
    if (read > 0) budget_.outer_read = static_cast<std::uint64_t>(read);
  }

  ArchivePtr a_;
  Budget& budget_;
  const StopFlag& stop_;
  const bool outermost_;
};

class Scan {
 public:
  Scan(const ArchiveScan& scan, const StopFlag& stop, ArchiveVisitor& visitor)
      : scan_(scan), stop_(stop), visitor_(visitor) {}

  ArchiveStatus File(const std::string& path) {
    // O_NONBLOCK: a file replaced by a FIFO meanwhile must not wait for a writer.
    const FileDescriptor fd(OpenAtAnyLength(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
      const int err = errno;
      visitor_.OnFailure({path, ErrorFromErrno(err), {}});
      return ArchiveStatus::kDone;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = static_cast<std::uint64_t>(st.st_size);
    }
    OpenArchive open(path, budget_, stop_, true);
    if (!open.OpenFile(fd.get())) return Failed(open, path);
    return Members(open, path, 1);
  }

  ArchiveStatus Bytes(std::string_view bytes, std::string_view path) {
    size_ = bytes.size();
    OpenArchive open(path, budget_, stop_, true);
    if (!open.OpenBytes(bytes)) return Failed(open, path);
    return Members(open, path, 1);
  }

 private:
  ArchiveStatus Failed(OpenArchive& open, std::string_view path) {
    if (StopRequested(stop_)) return ArchiveStatus::kStopped;
    visitor_.OnFailure({std::string(path), ArchiveError(open.get()), ArchiveReason(open.get())});
    return ArchiveStatus::kDone;
  }

  void Report() {
    if (size_ == 0 || budget_.outer_read == reported_) return;
    reported_ = budget_.outer_read;
    // Both fit in 32 bits, in the same proportion.
    int shift = 0;
    while ((size_ >> shift) > 0xFFFFFFFFu) ++shift;
    const std::uint64_t counted = std::min(reported_, size_);
    visitor_.OnProgress(static_cast<std::uint32_t>(counted >> shift),
                        std::max<std::uint32_t>(static_cast<std::uint32_t>(size_ >> shift), 1));
  }

  ArchiveStatus Members(OpenArchive& open, std::string_view path, int level) {
    Member member;
    // Each level keeps its own buffer: an archive inside is read while its bytes are held.
    std::string bytes;
    for (;;) {
      const Step step = open.Next(member);
      if (level == 1) Report();
      if (step == Step::kEnd) return ArchiveStatus::kDone;
      if (step == Step::kStopped) return ArchiveStatus::kStopped;
      if (step == Step::kFailed) {
        if (budget_.Exceeded()) {
          visitor_.OnFailure(
              {std::string(path), ErrorNumber::kPathFileAccess, std::string(kReasonBomb)});
          return ArchiveStatus::kDone;
        }
        return Failed(open, path);
      }
      const std::string_view base = BaseName(member.name);
      const bool hidden = base.empty() || base.front() == '.';
      const bool inner = !hidden && level < scan_.depth && IsArchiveName(base);
      const bool document = !hidden && !inner && MatchesPattern(base, scan_.pattern);
      if (!inner && !document) {
        const Data skipped = open.Skip();
        if (skipped != Data::kRead) return DataFailure(open, path, {}, skipped);
        continue;
      }
      const std::string name = MemberPath(path, member.name);
      if (member.encrypted) {
        visitor_.OnFailure({name, ErrorNumber::kPermissionDenied, std::string(kReasonEncrypted)});
        // Passing over encrypted data may need the key as well (7z): then the rest of the
        // archive is encrypted too, and the member's failure has said why it is not read.
        const Data skipped = open.Skip();
        if (skipped == Data::kStopped) return ArchiveStatus::kStopped;
        if (skipped == Data::kFailed) return ArchiveStatus::kDone;
        if (skipped != Data::kRead) return DataFailure(open, path, {}, skipped);
        continue;
      }
      const Data read = open.Read(member, bytes);
      if (read == Data::kTooLarge) {
        visitor_.OnFailure({name, ErrorNumber::kPathFileAccess, std::string(kReasonTooLarge)});
        const Data skipped = open.Skip();
        if (skipped != Data::kRead) return DataFailure(open, path, {}, skipped);
        continue;
      }
      if (read != Data::kRead) return DataFailure(open, path, name, read);
      if (level == 1) Report();
      if (inner) {
        OpenArchive nested(member.name, budget_, stop_, false);
        const ArchiveStatus status =
            nested.OpenBytes(bytes) ? Members(nested, name, level + 1) : Failed(nested, name);
        if (status == ArchiveStatus::kStopped) return status;
        if (budget_.Exceeded()) return ArchiveStatus::kDone;  // reported inside
        continue;
      }
      if (!visitor_.OnMember(name, bytes)) return ArchiveStatus::kStopped;
    }
  }

  // A member's data could not be read (or passed over): the reading ends with the archive's
  // failure, named after the member where one was being read.
  ArchiveStatus DataFailure(OpenArchive& open, std::string_view path, std::string_view member,
                            Data data) {
    if (data == Data::kStopped) return ArchiveStatus::kStopped;
    const std::string where(member.empty() ? path : member);
    if (data == Data::kBomb) {
      visitor_.OnFailure(
          {std::string(path), ErrorNumber::kPathFileAccess, std::string(kReasonBomb)});
    } else {
      visitor_.OnFailure({where, ArchiveError(open.get()), ArchiveReason(open.get())});
    }
    return ArchiveStatus::kDone;
  }

  const ArchiveScan& scan_;
  const StopFlag& stop_;
  ArchiveVisitor& visitor_;
  ThreadLocale locale_;
  Budget budget_;
  std::uint64_t size_ = 0;
  std::uint64_t reported_ = 0;
};

// Finds the member `rest` ("{name}" or "{archive}{...}") in `open`, inside archives inside it
// as far as kMaxArchiveDepth.
LoadedMember Find(OpenArchive& open, std::string_view rest, Budget& budget, const StopFlag& stop,
                  int level) {
  LoadedMember loaded;
  const auto fail = [&](ErrorNumber error, std::string reason) {
    loaded.error = error;
    loaded.stopped = error == ErrorNumber::kNone;
    loaded.reason = std::move(reason);
    loaded.bytes.clear();
    return std::move(loaded);
  };
  Member member;
  for (;;) {
    const Step step = open.Next(member);
    if (step == Step::kEnd) return fail(ErrorNumber::kFileNotFound, std::string(kReasonNoMember));
    if (step == Step::kStopped) return fail(ErrorNumber::kNone, {});
    if (step == Step::kFailed) {
      if (budget.Exceeded()) return fail(ErrorNumber::kPathFileAccess, std::string(kReasonBomb));
      return fail(ArchiveError(open.get()), ArchiveReason(open.get()));
    }
    const std::size_t braced = member.name.size() + 2;
    const bool whole = rest.size() == braced;
    const bool names_it = rest.size() >= braced && rest[braced - 1] == '}' &&
                          rest.substr(1, member.name.size()) == member.name;
    const bool inside =
        names_it && !whole && rest[braced] == '{' && IsArchiveName(BaseName(member.name));
    if (!(names_it && (whole || inside))) {
      if (open.Skip() != Data::kRead) {
        if (StopRequested(stop)) return fail(ErrorNumber::kNone, {});
        if (budget.Exceeded()) return fail(ErrorNumber::kPathFileAccess, std::string(kReasonBomb));
        return fail(ArchiveError(open.get()), ArchiveReason(open.get()));
      }
      continue;
    }
    if (member.encrypted)
      return fail(ErrorNumber::kPermissionDenied, std::string(kReasonEncrypted));
    const Data data = open.Read(member, loaded.bytes);
    switch (data) {
      case Data::kRead:
        break;
      case Data::kTooLarge:
        return fail(ErrorNumber::kPathFileAccess, std::string(kReasonTooLarge));
      case Data::kBomb:
        return fail(ErrorNumber::kPathFileAccess, std::string(kReasonBomb));
      case Data::kStopped:
        return fail(ErrorNumber::kNone, {});
      case Data::kFailed:
        return fail(ArchiveError(open.get()), ArchiveReason(open.get()));
    }
    if (whole) {
      loaded.size = loaded.bytes.size();
      loaded.mtime = member.mtime;
      return loaded;
    }
    if (level >= kMaxArchiveDepth)
      return fail(ErrorNumber::kPathFileAccess, std::string(kReasonTooDeep));
    OpenArchive nested(member.name, budget, stop, false);
    if (!nested.OpenBytes(loaded.bytes))
      return fail(ArchiveError(nested.get()), ArchiveReason(nested.get()));
    return Find(nested, rest.substr(braced), budget, stop, level + 1);
  }
}

// Find in the outermost archive, `opened` or not.
LoadedMember FindIn(OpenArchive& open, bool opened, std::string_view rest, Budget& budget,
                    const StopFlag& stop) {
  if (opened) return Find(open, rest, budget, stop, 1);
  LoadedMember failed;
  failed.error = ArchiveError(open.get());
  failed.reason = ArchiveReason(open.get());
  return failed;
}

bool IsRegularFile(const std::string& path) {
  const FileDescriptor file(OpenAtAnyLength(path, O_PATH | O_CLOEXEC));
  struct stat st {};
  return file.get() >= 0 && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path) {
  const FileDescriptor file(OpenAtAnyLength(path, O_PATH | O_CLOEXEC));
  return file.get() >= 0;
}

}  // namespace

std::string_view ArchivePattern() {
  static const std::string pattern = [] {
    std::vector<std::string> patterns;
    for (const ArchiveKind& kind : kArchiveKinds)
      patterns.push_back("*" + std::string(kind.suffix));
    return JoinPatterns(patterns);
  }();
  return pattern;
}

bool IsArchiveName(std::string_view name) { return KindOf(name) != nullptr; }

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string MemberPath(std::string_view archive, std::string_view member) {
  std::string path;
  path.reserve(archive.size() + member.size() + 2);
  path.append(archive);
  path += '{';
  path.append(member);
  path += '}';
  return path;
}

std::optional<MemberName> ParseMemberPath(std::string_view path) {
  if (path.size() < 3 || path.back() != '}') return std::nullopt;
  const std::string whole(path);
  if (Exists(whole)) return std::nullopt;
  for (std::size_t brace = path.find('{'); brace != std::string_view::npos;
       brace = path.find('{', brace + 1)) {
    if (brace == 0 || path[brace - 1] == '/') continue;
    std::string file(path.substr(0, brace));
    if (IsRegularFile(file)) return MemberName{std::move(file), std::string(path.substr(brace))};
  }
  return std::nullopt;
}

ArchiveStatus ReadArchiveFile(const std::string& path, const ArchiveScan& scan,
                              const StopFlag& stop, ArchiveVisitor& visitor) {
  if (const std::string why = NoLibraryReason(); !why.empty()) {
    visitor.OnFailure({path, ErrorNumber::kPathFileAccess, why});
    return ArchiveStatus::kDone;
  }
  Scan reading(scan, stop, visitor);
  return reading.File(path);
}

ArchiveStatus ReadArchiveBytes(std::string_view bytes, std::string_view path,
                               const ArchiveScan& scan, const StopFlag& stop,
                               ArchiveVisitor& visitor) {
  if (const std::string why = NoLibraryReason(); !why.empty()) {
    visitor.OnFailure({std::string(path), ErrorNumber::kPathFileAccess, why});
    return ArchiveStatus::kDone;
  }
  Scan reading(scan, stop, visitor);
  return reading.Bytes(bytes, path);
}

LoadedMember LoadArchiveMember(const MemberName& name, const StopFlag& stop) {
  if (std::optional<LoadedMember> failed = NoLibraryMember()) return std::move(*failed);
  const ThreadLocale locale;
  const FileDescriptor fd(OpenAtAnyLength(name.file, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    const int err = errno;
    LoadedMember failed;
    failed.error = ErrorFromErrno(err);
    return failed;
  }
  Budget budget;
  OpenArchive open(name.file, budget, stop, true);
  return FindIn(open, open.OpenFile(fd.get()), name.rest, budget, stop);
}

LoadedMember LoadArchiveMemberBytes(std::string_view archive, std::string_view name,
                                    std::string_view rest, const StopFlag& stop) {
  if (std::optional<LoadedMember> failed = NoLibraryMember()) return std::move(*failed);
  const ThreadLocale locale;
  Budget budget;
  OpenArchive open(name, budget, stop, true);
  return FindIn(open, open.OpenBytes(archive), rest, budget, stop);
}

}  // namespace sagasu::engine
