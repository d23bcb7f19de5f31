#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace sagasu::engine {

// The libarchive functions the archive reader calls.
#define SAGASU_ARCHIVE_FUNCTIONS(X)                                                             \
  X(archive_read_new)                                                                           \
  X(archive_read_free)                                                                          \
  X(archive_read_support_filter_gzip)                                                           \
  X(archive_read_support_filter_bzip2)                                                          \
  X(archive_read_support_filter_xz)                                                             \
  X(archive_read_support_filter_zstd)                                                           \
  X(archive_read_support_format_zip)                                                            \
  X(archive_read_support_format_lha)                                                            \
  X(archive_read_support_format_7zip)                                                           \
  X(archive_read_support_format_tar)                                                            \
  X(archive_read_support_format_cab)                                                            \
  X(archive_read_support_format_iso9660)                                                        \
  X(archive_read_set_format_option)                                                             \
  X(archive_read_open_fd)                                                                       \
  X(archive_read_open_memory)                                                                   \
  X(archive_read_next_header)                                                                   \
  X(archive_read_data_block)                                                                    \
  X(archive_read_data_skip)                                                                     \
  X(archive_errno)                                                                              \
  X(archive_error_string)                                                                       \
  X(archive_format)                                                                             \
  X(archive_filter_count)                                                                       \
  X(archive_filter_bytes)                                                                       \
  X(archive_entry_filetype)                                                                     \
  X(archive_entry_pathname)                                                                     \
  X(archive_entry_pathname_utf8)                                                                \
  X(archive_entry_size_is_set)                                                                  \
  X(archive_entry_size)                                                                         \
  X(archive_entry_mtime_is_set)                                                                 \
  X(archive_entry_mtime)                                                                        \
  X(archive_entry_is_encrypted)

/// libarchive, loaded when the first archive is opened rather than when the program starts.
/// Loading it brings a dozen more libraries (the decompressors, libxml2, ICU) and takes a few
/// milliseconds: more than a whole search of a small folder, which a script or an indexer may
/// start for every file. A run that meets no archive never loads it. Each member is the
/// function of the same name, with its own type.
struct ArchiveLibrary {
#define SAGASU_ARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
  SAGASU_ARCHIVE_FUNCTIONS(SAGASU_ARCHIVE_MEMBER)
#undef SAGASU_ARCHIVE_MEMBER
};

/// The library the program was built with (kArchiveLibraryFile), loaded on the first call and
/// kept for the rest of the process; nullptr when it cannot be loaded, and then on every call.
/// Any thread; the first calls of several threads load it once.
const ArchiveLibrary* LoadedArchiveLibrary();

/// Why LoadedArchiveLibrary gave nullptr (the loader's message); empty when it did not.
const std::string& ArchiveLibraryError();

/// Loads the shared library `file` (a file name the loader looks up, or a path) and takes the
/// functions from it into `out`. Returns an empty string on success, else why it failed (`out`
/// then holds none of them). The library stays loaded. Any thread.
std::string LoadArchiveLibrary(const char* file, ArchiveLibrary& out);

/// The file name of the libarchive the program was built against (its soname).
extern const char* const kArchiveLibraryFile;

}  // namespace sagasu::engine
