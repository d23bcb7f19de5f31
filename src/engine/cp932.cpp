#include "engine/cp932.h"

#include <errno.h>
#include <iconv.h>

#include <cstddef>

namespace sagasu::engine {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// One iconv descriptor per thread and direction: an iconv_t keeps conversion state and must not
// be used by two threads at once, and opening one per call would load the table each time.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  /// Resets the shift state (CP932 has none, but a failed call may leave some behind).
  void Reset() { ::iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

  /// Converts as much of [*in, *in + *in_left) as possible, appending to `out`. Returns 0 when
  /// all input was converted, otherwise the errno of the stop (EILSEQ or EINVAL); *in then
  /// points at the offending bytes.
  int Convert(const char** in, std::size_t* in_left, std::string& out) {
    while (*in_left > 0) {
      // Three output bytes per input byte hold any CP932 to UTF-8 result and every UTF-8 to
      // CP932 result; E2BIG is still handled in case a table maps otherwise.
      const std::size_t old_size = out.size();
      const std::size_t room = *in_left * 3 + 8;
      out.resize(old_size + room);
      char* out_ptr = out.data() + old_size;
      std::size_t out_left = room;
      char* in_ptr = const_cast<char*>(*in);
      const std::size_t rc = ::iconv(cd_, &in_ptr, in_left, &out_ptr, &out_left);
      const int err = errno;
      *in = in_ptr;
      out.resize(old_size + (room - out_left));
      if (rc != static_cast<std::size_t>(-1)) return 0;
      if (err != E2BIG) return err;
    }
    return 0;
  }

 private:
  iconv_t cd_;
};

Converter& ToCp932() {
  thread_local Converter converter("CP932", "UTF-8");
  return converter;
}

Converter& FromCp932() {
  thread_local Converter converter("UTF-8", "CP932");
  return converter;
}

bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Decoding without iconv (its CP932 module is missing): ASCII is kept, everything else is
// replaced, so the result is still valid UTF-8.
std::string AsciiOnly(std::string_view cp932) {
  std::string out;
  out.reserve(cp932.size());
  for (const char c : cp932) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(c);
    } else {
      out.append(kReplacementUtf8);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  Converter& converter = ToCp932();
  if (!converter.ok()) return std::nullopt;
  converter.Reset();
  std::string out;
  const char* in = utf8.data();
  std::size_t in_left = utf8.size();
  // Any stop (a character CP932 cannot hold, bad or cut-off UTF-8) refuses the whole text.
  if (converter.Convert(&in, &in_left, out) != 0) return std::nullopt;
  return out;
}

std::string Cp932ToUtf8(std::string_view cp932) {
  Converter& converter = FromCp932();
  if (!converter.ok()) return AsciiOnly(cp932);
  converter.Reset();
  std::string out;
  out.reserve(cp932.size() * 2);
  const char* in = cp932.data();
  std::size_t in_left = cp932.size();
  while (in_left > 0) {
    if (converter.Convert(&in, &in_left, out) == 0) break;
    // An undecodable sequence becomes one U+FFFD. A lead byte takes its second byte with it when
    // that byte lies in the trail range above ASCII; an ASCII byte after a lead byte is decoded
    // on its own, so "\x85" "A" still shows the A.
    const auto b0 = static_cast<unsigned char>(in[0]);
    std::size_t bad = 1;
    if (IsSjisLeadByte(b0) && in_left >= 2) {
      const auto b1 = static_cast<unsigned char>(in[1]);
      if (IsTrailByte(b1) && b1 >= 0x80) bad = 2;
    }
    out.append(kReplacementUtf8);
    in += bad;
    in_left -= bad;
    converter.Reset();
  }
  return out;
}

}  // namespace sagasu::engine
