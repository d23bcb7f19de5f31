#pragma once

#include <string>

namespace sagasu::engine {

/// Failure numbers as the user sees them after "予期しないエラー # ". kNone means no failure.
enum class ErrorNumber : int {
  kNone = 0,
  kOutOfMemory = 7,         // shown as "メモリ不足です"
  kFileNotFound = 53,       // ENOENT
  kDeviceIo = 57,           // EIO
  kInputPastEnd = 62,       // file too short for a fixed field
  kTooManyFiles = 67,       // EMFILE, ENFILE
  kDeviceUnavailable = 68,  // ENXIO, ENODEV, ENOMEDIUM
  kPermissionDenied = 70,   // EACCES, EPERM
  kPathFileAccess = 75,     // EISDIR, ELOOP, anything else
  kPathNotFound = 76,       // ENOTDIR
};

/// Maps an errno value to the number shown to the user. 0 maps to kNone.
ErrorNumber ErrorFromErrno(int err);

/// The message for a failure, in UTF-8: "メモリ不足です" for kOutOfMemory, otherwise
/// "予期しないエラー # " followed by the number.
std::string ErrorMessage(ErrorNumber error);

}  // namespace sagasu::engine
