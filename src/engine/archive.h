#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error_number.h"
#include "engine/types.h"

namespace sagasu::engine {

/// Archives are opened inside archives to this many levels by default (the archive the walk
/// found is level 1).
inline constexpr int kDefaultArchiveDepth = 4;
inline constexpr int kMaxArchiveDepth = 16;
/// A member is read only up to this size: a document is at most a few megabytes, and anything
/// larger is reported, not read.
inline constexpr std::uint64_t kMaxMemberBytes = std::uint64_t{64} << 20;
/// An archive that gives more than this many bytes for each byte read from it is reported and
/// read no further (a bomb, not an archive of documents).
inline constexpr std::uint64_t kMaxExpansion = 1000;

/// The walk's pattern for archives: the alternatives (see MatchesPattern) *.zip *.lzh *.lha *.7z
/// *.tar *.tgz *.tar.gz *.tar.bz2 *.tar.xz *.tar.zst *.cab *.iso.
std::string_view ArchivePattern();

/// Whether a file name (without directory) ends like an archive, letters in any case.
bool IsArchiveName(std::string_view name);

/// The last component of `path` (all of it without a "/"): the name IsArchiveName looks at.
std::string_view BaseName(std::string_view path);

/// The name of a member as results show it: the archive's path (itself a member's name, for an
/// archive inside an archive), then "{", the member's name inside it, "}".
std::string MemberPath(std::string_view archive, std::string_view member);

/// A path that names a member: an existing regular file, then one or more "{...}".
struct MemberName {
  std::string file;  // the archive on disk
  std::string rest;  // "{...}" up to the end of the path, braces included
};

/// Splits `path` when it names an archive member: it ends with "}" and does not name an
/// existing file itself, and a part of it before one of its "{" is an existing regular file
/// (the first such part, from the left). None otherwise. Looks at the file system.
std::optional<MemberName> ParseMemberPath(std::string_view path);

/// A failure inside an archive: a member that cannot be read, or the archive itself.
struct ArchiveFailure {
  std::string path;  // the member's name (MemberPath), or the archive's path
  ErrorNumber error = ErrorNumber::kNone;
  std::string reason;  // what went wrong, in English, as the system's reasons are
};

/// What ReadArchiveFile hands on, in the archive's own order. One thread.
class ArchiveVisitor {
 public:
  virtual ~ArchiveVisitor() = default;
  /// A member whose name matches the pattern, read whole: its name (MemberPath) and bytes,
  /// valid during the call. Returns false to end the reading as stopped.
  virtual bool OnMember(std::string_view path, std::string_view bytes) = 0;
  /// A member that could not be read (encrypted, too large, damaged), or last, the archive's
  /// own failure, after the members read before it.
  virtual void OnFailure(const ArchiveFailure& failure) = 0;
  /// The share of the archive read so far, now and then; never with a size of 0.
  virtual void OnProgress(std::uint32_t /*counted*/, std::uint32_t /*size*/) {}
};

/// How an archive is read.
struct ArchiveScan {
  /// The documents among the members: alternatives as MatchesPattern takes them, matched
  /// against the member's name without its directory.
  std::string_view pattern = "*.JAW";
  /// Levels of archives opened: 1 reads the members of this archive only; more opens the
  /// members that are archives themselves (by their names), up to this many levels in all.
  int depth = kDefaultArchiveDepth;
};

/// Reads the archive at `path` (a ZIP, LZH, 7z, tar (plain or gzip, bzip2, xz, zstd), CAB or
/// ISO 9660 file, in the format its name says, confirmed by libarchive's detection; a name that
/// says none is read as a ZIP): each regular member whose name matches the
/// pattern goes to OnMember, archives inside it are opened to the scan's depth, and the others
/// are passed over. Member names are decoded to UTF-8 (CP932 for LZH, CAB and ZIP names
/// without the UTF-8 flag); names beginning with "." are hidden files and passed over.
/// Encrypted members are reported, never asked a password for; a member past kMaxMemberBytes,
/// or an archive that expands past kMaxExpansion, is reported and not read to its end; a
/// damaged archive is reported after the members read before the damage. Reads `stop` between
/// members and reads. Returns kStopped when a stop (or OnMember) ended it, else kDone.
/// Any thread; nothing is written to disk.
enum class ArchiveStatus { kDone, kStopped };
ArchiveStatus ReadArchiveFile(const std::string& path, const ArchiveScan& scan,
                              const StopFlag& stop, ArchiveVisitor& visitor);

/// The same over an archive held in memory, named `path` in what it reports (and read as the
/// format that name says).
ArchiveStatus ReadArchiveBytes(std::string_view bytes, std::string_view path,
                               const ArchiveScan& scan, const StopFlag& stop,
                               ArchiveVisitor& visitor);

/// One member read whole, for a reader of one document (the text window, --dump).
struct LoadedMember {
  ErrorNumber error = ErrorNumber::kNone;  // kNone: read (or stopped)
  bool stopped = false;                    // a stop ended the reading first
  std::string reason;                      // with an error: what went wrong
  std::string bytes;
  std::uint64_t size = 0;             // bytes of the member
  std::optional<std::int64_t> mtime;  // seconds since the epoch, when the archive keeps it
};

/// Reads the member named by `name` (ParseMemberPath), also inside archives inside archives:
/// the first member whose name is the whole rest of the name, or an archive member whose name
/// is followed by "}{". A member not found gives kFileNotFound. Any thread.
LoadedMember LoadArchiveMember(const MemberName& name, const StopFlag& stop);

/// The same in an archive held in memory, named `name` (which says its format): `rest` is the
/// "{...}" part of the member's name.
LoadedMember LoadArchiveMemberBytes(std::string_view archive, std::string_view name,
                                    std::string_view rest, const StopFlag& stop);

}  // namespace sagasu::engine
