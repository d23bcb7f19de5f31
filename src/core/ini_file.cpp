#include "core/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace sagasu::core {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

/// One line of the text: [begin, content_end) is its text, [content_end, end) its line ending
/// ("\n" or "\r\n", empty for a last line without one).
struct Line {
  std::size_t begin = 0;
  std::size_t content_end = 0;
  std::size_t end = 0;
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    Line line;
    line.begin = pos;
    if (nl == std::string_view::npos) {
      line.content_end = line.end = text.size();
    } else {
      line.end = nl + 1;
      line.content_end = (nl > pos && text[nl - 1] == '\r') ? nl - 1 : nl;
    }
    lines.push_back(line);
    pos = line.end;
  }
  return lines;
}

std::string_view Content(std::string_view text, const Line& line) {
  return text.substr(line.begin, line.content_end - line.begin);
}

/// The name of a section header line ("[name]"), or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view content) {
  std::string_view s = Trim(content);
  if (s.empty() || s.front() != '[') return std::nullopt;
  const std::size_t close = s.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(s.substr(1, close - 1));
}

/// The key of a "key=value" line, or nullopt for a comment or a line without "=".
std::optional<std::string_view> KeyName(std::string_view content, std::size_t* equals) {
  std::string_view s = Trim(content);
  if (s.empty() || s.front() == ';' || s.front() == '[') return std::nullopt;
  const std::size_t eq = content.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  if (equals != nullptr) *equals = eq;
  return Trim(content.substr(0, eq));
}

struct Location {
  std::optional<std::size_t> section_line;  // index of the section header
  std::optional<std::size_t> key_line;      // index of the key's line
  std::size_t equals = 0;                   // offset of "=" in the key's line content
  std::size_t last_filled_line = 0;         // last line of the section that is not blank
};

Location Locate(std::string_view text, const std::vector<Line>& lines, std::string_view section,
                std::string_view key) {
  Location where;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view content = Content(text, lines[i]);
    if (!where.section_line) {
      const auto name = SectionName(content);
      if (name && SameName(*name, section)) {
        where.section_line = i;
        where.last_filled_line = i;
      }
      continue;
    }
    if (SectionName(content)) break;  // the next section begins
    if (!Trim(content).empty()) where.last_filled_line = i;
    std::size_t eq = 0;
    const auto name = KeyName(content, &eq);
    if (name && SameName(*name, key)) {
      where.key_line = i;
      where.equals = eq;
      return where;
    }
  }
  return where;
}

std::string_view LineEnding(std::string_view text, const std::vector<Line>& lines) {
  for (const Line& line : lines) {
    if (line.end > line.content_end)
      return text.substr(line.content_end, line.end - line.content_end);
  }
  return "\n";
}

enum class ReadStatus { kOk, kMissing, kFailed };

ReadStatus ReadWholeFile(const std::string& file, std::string* bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kFailed;
  bytes->clear();
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return ReadStatus::kFailed;
    }
    if (n == 0) break;
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ReadStatus::kOk;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

/// Writes `bytes` over an existing `file`: for a settings file we may write in a directory we
/// may not (no file can be made beside it). False when the file does not exist or cannot be
/// written.
bool RewriteInPlace(const std::string& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  return (::close(fd) == 0) && ok;
}

/// Replaces `file` by a file holding `bytes`: written beside it under a temporary name, flushed
/// to disk, then renamed over it, so readers see either the old or the new file, never a part.
bool ReplaceFile(const std::string& file, std::string_view bytes, mode_t mode) {
  const std::size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  std::string temp = dir + "." + name + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return RewriteInPlace(file, bytes);
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key) {
  const std::vector<Line> lines = SplitLines(text);
  const Location where = Locate(text, lines, section, key);
  if (!where.key_line) return std::nullopt;
  const std::string_view content = Content(text, lines[*where.key_line]);
  return std::string(Trim(content.substr(where.equals + 1)));
}

int ParseProfileInt(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  long long number = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    if (number <= static_cast<long long>(INT_MAX) + 1) number = number * 10 + (value[i] - '0');
  }
  if (negative) number = -number;
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

std::string SetProfileValue(std::string_view text, std::string_view section, std::string_view key,
                            std::string_view value) {
  const std::vector<Line> lines = SplitLines(text);
  const Location where = Locate(text, lines, section, key);
  const std::string_view eol = LineEnding(text, lines);
  std::string out;
  out.reserve(text.size() + key.size() + value.size() + section.size() + 8);

  if (where.key_line) {
    const Line& line = lines[*where.key_line];
    const std::size_t value_begin = line.begin + where.equals + 1;
    out.append(text.substr(0, value_begin));
    out.append(value);
    out.append(text.substr(line.content_end));
    return out;
  }

  std::string entry(key);
  entry += '=';
  entry.append(value);

  if (where.section_line) {
    const Line& after = lines[where.last_filled_line];
    out.append(text.substr(0, after.end));
    if (after.end > after.content_end) {
      out += entry;
      out.append(eol);
    } else {  // the last line of the text, without a line ending
      out.append(eol);
      out += entry;
    }
    out.append(text.substr(after.end));
    return out;
  }

  out.append(text);
  const bool open_line = !text.empty() && text.back() != '\n';
  if (open_line) out.append(eol);
  out += '[';
  out.append(section);
  out += ']';
  out.append(eol);
  out += entry;
  if (!open_line) out.append(eol);
  return out;
}

int ReadProfileInt(std::string_view section, std::string_view key, int default_value,
                   const std::string& file) {
  std::string text;
  if (ReadWholeFile(file, &text) != ReadStatus::kOk) return default_value;
  const std::optional<std::string> value = FindProfileValue(text, section, key);
  if (!value || value->empty()) return default_value;
  return ParseProfileInt(*value);
}

bool WriteProfileStrings(const std::string& file, std::string_view section,
                         std::span<const ProfileEntry> entries) {
  // Write through a symbolic link to the file it names, rather than replacing the link.
  std::string target = file;
  std::error_code error;
  if (std::filesystem::is_symlink(target, error)) {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, error);
    if (error) return false;
    target = resolved.string();
  }

  std::string text;
  mode_t mode = 0644;
  switch (ReadWholeFile(target, &text)) {
    case ReadStatus::kOk: {
      struct stat st {};
      if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
      mode = st.st_mode & 07777;
      break;
    }
    case ReadStatus::kMissing:
      text.clear();
      break;
    case ReadStatus::kFailed:
      return false;  // keeping a file we cannot read is better than replacing it
  }

  std::string updated = text;
  for (const ProfileEntry& entry : entries) {
    updated = SetProfileValue(updated, section, entry.key, entry.value);
  }
  return ReplaceFile(target, updated, mode);
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& file) {
  const ProfileEntry entry{key, value};
  return WriteProfileStrings(file, section, std::span<const ProfileEntry>(&entry, 1));
}

}  // namespace sagasu::core
