/*
 * Binds libarchive at run time by looking up each listed function by name; the first call to
 * either accessor loads the library, and both then read one cached result.
 */
#include "engine/archive_library.h"

#include <dlfcn.h>

namespace sagasu::engine {

#ifndef SAGASU_LIBARCHIVE_SONAME
#define SAGASU_LIBARCHIVE_SONAME "libarchive.so.13"
#endif

const char* const kArchiveLibraryFile = SAGASU_LIBARCHIVE_SONAME;

std::string LoadArchiveLibrary(const char* file, ArchiveLibrary& out) {
  // RTLD_LOCAL: its symbols are for us alone, and a library loaded later cannot bind to them.
  void* const handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return why != nullptr ? why : "cannot load " + std::string(file);
  }
  ArchiveLibrary loaded;
  std::string missing;
// The pointer type comes from the function's own declaration; only the first absent name is kept
// for the message.
#define SAGASU_ARCHIVE_TAKE(name)                                                 \
  loaded.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));      \
  if (loaded.name == nullptr && missing.empty()) missing = #name;
  SAGASU_ARCHIVE_FUNCTIONS(SAGASU_ARCHIVE_TAKE)
#undef SAGASU_ARCHIVE_TAKE
  if (!missing.empty()) {
    ::dlclose(handle);
    return std::string(file) + " has no " + missing;
  }
  // Assigned only once every symbol is found, so a failure leaves `out` untouched; the handle
  // stays open because the pointers lead into the library.
  out = loaded;
  return {};
}

namespace {

struct Loaded {
  ArchiveLibrary library;
  std::string error;
};

const Loaded& Load() {
  // Runs once even with concurrent first callers; a failure is cached too, not retried.
  static const Loaded loaded = [] {
    Loaded made;
    made.error = LoadArchiveLibrary(kArchiveLibraryFile, made.library);
    return made;
  }();
  return loaded;
}

}  // namespace

const ArchiveLibrary* LoadedArchiveLibrary() {
  const Loaded& loaded = Load();
  return loaded.error.empty() ? &loaded.library : nullptr;
}

const std::string& ArchiveLibraryError() { return Load().error; }

}  // namespace sagasu::engine
