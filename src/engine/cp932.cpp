#include "engine/cp932.h"

#include <errno.h>
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace sagasu::engine {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD
// The same with a fourth byte, copied as a table entry is.
constexpr char kReplacement[4] = {'\xEF', '\xBF', '\xBD', '\0'};

// One iconv descriptor per thread and direction: an iconv_t keeps conversion state and must not
// be used by two threads at once, and opening one per call would load the table each time.
class Converter {
 public:
  Converter(const char* to, const char* from) : to_(to), from_(from) { Open(); }
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  /// The errno of a failed open: ENOMEM when memory ran out, EINVAL when there is no table.
  int open_error() const { return open_error_; }

  /// Opens again after an open that failed (memory may be there now).
  void Open() {
    if (ok()) return;
    cd_ = ::iconv_open(to_, from_);
    open_error_ = ok() ? 0 : errno;
  }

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
  const char* to_;
  const char* from_;
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
  int open_error_ = 0;
};

Converter& ToCp932() {
  thread_local Converter converter("CP932", "UTF-8");
  if (!converter.ok() && converter.open_error() == ENOMEM) converter.Open();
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

bool Utf8ToCp932Available() { return ToCp932().ok(); }

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  Converter& converter = ToCp932();
  if (!converter.ok()) {
    // Memory running out is not a keyword CP932 cannot hold.
    if (converter.open_error() == ENOMEM) throw std::bad_alloc();
    return std::nullopt;
  }
  converter.Reset();
  std::string out;
  const char* in = utf8.data();
  std::size_t in_left = utf8.size();
  // Any stop (a character CP932 cannot hold, bad or cut-off UTF-8) refuses the whole text.
  if (converter.Convert(&in, &in_left, out) != 0) return std::nullopt;
  return out;
}

namespace {

// What each byte and each two-byte sequence of CP932 decodes to, asked of iconv once and kept
// as ready UTF-8 bytes, so that decoding is a table look-up and a copy per character: iconv's
// per-call cost made it most of the time of printing a large result.
class DecodeTable {
 public:
  /// The UTF-8 bytes of one character; `length` 0 when the bytes do not decode.
  struct Utf8 {
    std::uint8_t length = 0;
    char bytes[4] = {};
  };

  DecodeTable() : pair_(kLeads * 256) {
    Converter converter("UTF-8", "CP932");
    ok_ = converter.ok();
    if (!ok_) return;
    for (unsigned b = 0; b < 256; ++b) {
      const char in[1] = {static_cast<char>(b)};
      single_[b] = Decode(converter, std::string_view(in, 1));
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsSjisLeadByte(static_cast<unsigned char>(lead))) continue;
      for (unsigned trail = 0; trail < 256; ++trail) {
        const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        pair_[PairIndex(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))] =
            Decode(converter, std::string_view(in, 2));
      }
    }
  }

  bool ok() const { return ok_; }
  const Utf8& Single(unsigned char b) const { return single_[b]; }
  /// `lead` must be a lead byte.
  const Utf8& Pair(unsigned char lead, unsigned char trail) const {
    return pair_[PairIndex(lead, trail)];
  }

 private:
  // Only the 60 lead bytes have rows: the table stays small enough for the processor's caches,
  // and decoding a page of text is mostly look-ups in it.
  static constexpr unsigned kLeads = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
  static unsigned PairIndex(unsigned char lead, unsigned char trail) {
    const unsigned row = lead < 0xE0 ? lead - 0x81u : lead - 0xE0u + (0x9F - 0x81 + 1);
    return (row << 8) | trail;
  }

  static Utf8 Decode(Converter& converter, std::string_view bytes) {
    converter.Reset();
    std::string out;
    const char* in = bytes.data();
    std::size_t in_left = bytes.size();
    Utf8 utf8;
    if (converter.Convert(&in, &in_left, out) != 0 || out.empty() || out.size() > 4) return utf8;
    utf8.length = static_cast<std::uint8_t>(out.size());
    out.copy(utf8.bytes, out.size());
    return utf8;
  }

  bool ok_ = false;
  Utf8 single_[256];
  std::vector<Utf8> pair_;
};

const DecodeTable& Table() {
  static const DecodeTable table;
  return table;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
  std::string out;
  AppendCp932AsUtf8(cp932, out);
  return out;
}

void AppendCp932AsUtf8(std::string_view cp932, std::string& out) {
  const DecodeTable& table = Table();
  if (!table.ok()) {
    out += AsciiOnly(cp932);
    return;
  }
  // The text is written into a buffer on the stack and appended a stretch at a time: no byte
  // of `out` is written twice. No character takes more than three UTF-8 bytes (U+FFFD for one
  // byte); a character is copied as the four bytes of its table entry, only its length counting.
  constexpr std::size_t kStretch = 1024;
  char buffer[kStretch + 8];
  char* to = buffer;
  const auto put = [&to](const char* bytes, std::size_t length) {
    std::memcpy(to, bytes, 4);
    to += length;
  };
  const std::size_t n = cp932.size();
  for (std::size_t i = 0; i < n;) {
    if (to >= buffer + kStretch) {
      out.append(buffer, static_cast<std::size_t>(to - buffer));
      to = buffer;
    }
    const auto b0 = static_cast<unsigned char>(cp932[i]);
    if (b0 < 0x80) {
      *to++ = static_cast<char>(b0);
      ++i;
      continue;
    }
    if (!IsSjisLeadByte(b0)) {
      const DecodeTable::Utf8& c = table.Single(b0);
      if (c.length == 0) {
        put(kReplacement, kReplacementUtf8.size());
      } else {
        put(c.bytes, c.length);
      }
      ++i;
      continue;
    }
    const bool has_second = i + 1 < n;
    const unsigned char b1 = has_second ? static_cast<unsigned char>(cp932[i + 1]) : '\0';
    if (has_second) {
      const DecodeTable::Utf8& c = table.Pair(b0, b1);
      if (c.length != 0) {
        put(c.bytes, c.length);
        i += 2;
        continue;
      }
    }
    // An undecodable sequence becomes one U+FFFD. A lead byte takes its second byte with it when
    // that byte lies in the trail range above ASCII; an ASCII byte after a lead byte is decoded
    // on its own, so "\x85" "A" still shows the A.
    put(kReplacement, kReplacementUtf8.size());
    i += (has_second && IsTrailByte(b1) && b1 >= 0x80) ? 2 : 1;
  }
  out.append(buffer, static_cast<std::size_t>(to - buffer));
}

}  // namespace sagasu::engine
