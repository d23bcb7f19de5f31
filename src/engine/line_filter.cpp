#include "engine/line_filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sagasu::engine {
namespace {

// "このファイルは表示できません" in CP932.
constexpr std::string_view kCannotShowCp932 =
    "\x82\xB1\x82\xCC"                           // この
    "\x83\x74\x83\x40\x83\x43\x83\x8B"           // ファイル
    "\x82\xCD"                                   // は
    "\x95\x5C\x8E\xA6"                           // 表示
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";  // できません

// The width that centred and right-aligned lines are laid out in.
constexpr std::int64_t kLineWidth = 74;

// The current byte when the position lies outside the line: it equals no byte value.
constexpr int kNoByte = -1;

// Bytes that start an action of their own in the main loop; every other byte is copied as is.
constexpr std::array<bool, 256> kCodeBytes = [] {
  std::array<bool, 256> table{};
  for (const int b : {0x00, 0x01, 0x02, 0x11, 0x12, 0x1E, 0x1F, 0xFD}) {
    table[static_cast<std::size_t>(b)] = true;
  }
  return table;
}();

#if defined(__SSE2__)
// The code bytes among the 16 bytes of `v`, bit i for byte i: 0x00-0x02, 0x11, 0x12, 0x1E, 0x1F
// and 0xFD, each range tested as such (unsigned minimums), so no byte needs the table.
unsigned CodeMask(__m128i v) {
  const __m128i up_to_02 = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x02)), v);
  const __m128i from_11 = _mm_sub_epi8(v, _mm_set1_epi8(0x11));
  const __m128i at_11_12 = _mm_cmpeq_epi8(_mm_min_epu8(from_11, _mm_set1_epi8(0x01)), from_11);
  const __m128i at_1e_1f =
      _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x01)), _mm_set1_epi8(0x1F));
  const __m128i at_fd = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xFD)));
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_or_si128(up_to_02, at_11_12), _mm_or_si128(at_1e_1f, at_fd))));
}
#endif

// Index of the first code byte in text[from, size), or size when there is none. Ordinary text
// is by far the most common content of a line, so it is scanned 16 bytes at a time where SSE2
// is there (the last bytes of a line of 16 bytes or more by a load that ends with them); but
// codes often follow each other, so the byte at `from` is looked at first.
[[gnu::always_inline]] inline std::size_t FindCodeByte(const unsigned char* text, std::size_t from,
                                                       std::size_t size) {
  if (from >= size || kCodeBytes[text[from]]) return std::min(from, size);
  std::size_t i = from + 1;
#if defined(__SSE2__)
  constexpr std::size_t kVector = 16;
  for (; i + kVector <= size; i += kVector) {
    const unsigned mask = CodeMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  if (i < size && size >= kVector) {
    // The bytes before i are those the last load repeats.
    const unsigned mask =
        CodeMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + size - kVector))) >>
        (i + kVector - size);
    return mask != 0 ? i + static_cast<std::size_t>(std::countr_zero(mask)) : size;
  }
#endif
  for (; i < size; ++i) {
    if (kCodeBytes[text[i]]) return i;
  }
  return size;
}

// First byte of a double-byte character, as far as the wrap point of wrapped text is concerned.
bool IsWrapLeadByte(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA); }

// One run of the filter over one line. Positions are 1-based as in the format's description:
// pos_ is the byte examined last (0 before the first) and may pass the end through skips; every
// access goes through ByteAt, so nothing outside the line is ever read. Positions are signed
// 64-bit: a line is far shorter than 2^62 and one main-loop step moves at most a few hundred
// bytes past its end, so no arithmetic here can wrap.
class LineFilter {
 public:
  LineFilter(std::string_view line, const StopFlag& stop, std::string& out)
      : chars_(line.data()),
        bytes_(reinterpret_cast<const unsigned char*>(line.data())),
        size_(static_cast<std::int64_t>(line.size())),
        stop_(stop),
        out_(out) {}

  void Run() {
    while (pos_ < size_) {
      if (StopRequested(stop_)) {
        out_.clear();
        return;
      }
      // A run of ordinary bytes is copied in one go: byte by byte it would be one main-loop step
      // per byte, each only outputting its byte. The code byte after it is taken right away:
      // the step it would have had of its own does nothing else.
      const auto from = static_cast<std::size_t>(pos_);
      const std::size_t code = FindCodeByte(bytes_, from, static_cast<std::size_t>(size_));
      if (code > from) {
        out_.append(chars_ + from, code - from);
        pos_ = static_cast<std::int64_t>(code);
        if (pos_ == size_) break;
      }
      Take();
      switch (cur_) {
        case 0x11:
          Skip(2);
          break;
        case 0x1E:
          Record1E();
          break;
        case 0x1F:
          Record1F();
          break;
        case 0xFD:
          Take();
          RuledLine();
          break;
        case 0x12:
          Take();
          if (Is(0x02) || Is(0x22)) Spaces(2);
          Skip(1);
          break;
        case 0x02:
          Take();
          break;
        case 0x00:
          FillBytes();
          break;
        case 0x01:
          out_.push_back('\x01');
          Take();
          if (Is(0x30)) {
            OutputCurrent();
            Take();
            if (Is(0x0A)) {
              out_.assign(kCannotShowCp932);
            } else {
              OutputCurrent();
            }
          }
          break;
        default:
          OutputCurrent();
          break;
      }
    }
  }

 private:
  int ByteAt(std::int64_t p) const {
    return p >= 1 && p <= size_ ? bytes_[static_cast<std::size_t>(p - 1)] : kNoByte;
  }
  void Take() { cur_ = ByteAt(++pos_); }
  void Skip(std::int64_t k) { pos_ += k; }
  void Back(std::int64_t k) { pos_ -= k; }
  void Read() { cur_ = ByteAt(pos_); }
  bool Is(int b) const { return cur_ == b; }
  bool Passed() const { return pos_ > size_; }
  // The current byte as a count: a missing byte counts nothing.
  std::int64_t Value() const { return cur_ == kNoByte ? 0 : cur_; }
  // Bytes after the current position that the line still holds.
  std::int64_t Remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }

  void OutputCurrent() {
    if (cur_ != kNoByte) out_.push_back(static_cast<char>(cur_));
  }
  void Spaces(std::int64_t count) {
    if (count > 0) out_.append(static_cast<std::size_t>(count), ' ');
  }

  // After a 0x00 code: up to ten fill bytes (0x00); the first other byte is text, never a code.
  // The zeros are counted with one vector compare where the line holds the 16 bytes after the
  // code: taking them one by one, where the run ends is as good as random.
  void FillBytes() {
    constexpr int kFill = 10;
#if defined(__SSE2__)
    constexpr std::int64_t kVector = 16;
    if (pos_ >= 0 && pos_ + kVector <= size_) {
      const __m128i next = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(bytes_ + static_cast<std::size_t>(pos_)));
      const auto zeros =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, _mm_setzero_si128())));
      const int run = std::countr_one(zeros);  // the zeros right after the code (16 at most)
      if (run >= kFill) {
        pos_ += kFill;
        cur_ = 0x00;
        return;
      }
      pos_ += run + 1;
      Read();
      OutputCurrent();
      return;
    }
#endif
    for (int i = 0; i < kFill; ++i) {
      Take();
      if (!Is(0x00)) {
        OutputCurrent();
        break;
      }
    }
  }

  // Takes bytes until x is taken (P on it) or P has passed the end.
  void ScanFor(unsigned char x) {
    if (pos_ < size_) {
      const auto* hit = static_cast<const unsigned char*>(
          std::memchr(bytes_ + pos_, x, static_cast<std::size_t>(size_ - pos_)));
      if (hit != nullptr) {
        pos_ = (hit - bytes_) + 1;
        cur_ = x;
        return;
      }
    }
    pos_ = (pos_ > size_ ? pos_ : size_) + 1;
    cur_ = kNoByte;
  }

  // Takes k bytes, appending those that the line holds to `to`.
  void TakeInto(std::string& to, std::int64_t k) {
    const std::int64_t available = k < Remaining() ? k : Remaining();
    if (available > 0) {
      to.append(chars_ + pos_, static_cast<std::size_t>(available));
    }
    if (k > 0) {
      pos_ += k;
      Read();
    }
  }

  void Record1E() {
    Take();
    if (Is(0x05)) {
      Take();
      if (cur_ != kNoByte && cur_ > 0x3D) {
        ScanFor(0x1E);
        ScanFor(0x12);
        while (true) {
          Take();
          if (Passed() || Is(0x1E)) break;
          if (!Is(0x12) && !Is(0x11) && !Is(0x00)) OutputCurrent();
        }
        out_ += "\r\n";
        Skip(11);
      } else {
        Skip(38);  // the current byte stays, and the steps below look at it
      }
    }
    if (Is(0x03)) {
      ScanFor(0xFF);
      Take();
      const std::int64_t k = Value();
      char digits[4];
      const auto end = std::to_chars(digits, digits + sizeof digits, k).ptr;
      buffer_.assign(digits, end);
      if (k > 0) {  // take k times; with k = 0 the current byte stays
        pos_ += k;
        Read();
      }
    }
    if (Is(0x04)) Skip(21);
    if (Is(0x07)) {
      // Ends on 0x45 followed by 0x00, or on a 0x45 right after a 0x45.
      while (!Is(0x45) && !Passed()) {
        Take();
        if (Is(0x45)) {
          Take();
          if (Is(0x00)) break;
        }
      }
      Skip(2);
    }
    Take();
    switch (cur_) {
      case 0x31:
      case 0x96:
      case 0x97:
      case 0x98:
      case 0x99:
      case 0x9A:
        ScanFor(0x1E);
        Skip(11);
        break;
      case 0x30:
        Skip(39);
        break;
      case 0x5E:
        Take();
        Spaces(Value());
        Skip(89);
        break;
      case 0x0C:
        Take();
        Spaces(Value());
        Skip(7);
        break;
      case 0x20:
      case 0x21: {
        Take();
        const std::int64_t width = Value();
        Skip(11);
        Read();
        // A line that ends before the text-length byte holds no text of this field: there is
        // nothing to pad (the main loop ends, the position being past the end).
        if (cur_ == kNoByte) break;
        const std::int64_t length = Value();
        Skip(7);
        TakeInto(out_, length);
        Spaces(width - length);
        break;
      }
      case 0x24:
        Skip(21);
        break;
      case 0x1E:
        Back(2);
        Read();
        if (Is(0x04)) {
          Skip(22);
        } else if (Is(0x01)) {
          Skip(28);
        }
        break;
      case 0x5C:
        Skip(39);
        while (true) {
          Take();
          if (Passed()) break;
          if (Is(0x12)) {
            Skip(2);
          } else if (Is(0x1E)) {
            Back(1);  // the main loop takes this 0x1E as the start of the next record
            break;
          }
        }
        break;
      case 0x14:
        Skip(9);
        break;
      default:
        break;
    }
  }

  void Record1F() {
    Skip(1);
    Take();
    switch (cur_) {
      case 0x0D:
        Skip(10);
        break;
      case 0x08:
        Skip(5);
        Read();
        Spaces(Value());
        break;
      case 0x09: {
        Skip(4);
        Read();
        const std::int64_t width = Value();
        Skip(2);
        WrappedText(width);
        break;
      }
      case 0x0A:
        Skip(1);
        Take();
        if (Is(0x04)) {
          Skip(5);
        } else if (Is(0x00)) {
          Skip(35);
        }
        break;
      case 0x07:
        Skip(1);
        Take();
        Record1F07();
        break;
      case 0x51:
      case 0x59:
      case 0x57:
      case 0x4F:
      case 0x63:
        Skip(6);
        Read();
        buffer_.clear();
        if (cur_ != kNoByte) buffer_.push_back(static_cast<char>(cur_));
        Skip(Value());
        break;
      default:
        Skip(1);
        Take();
        if (Is(0x80)) {
          ScanFor(0x1E);
          Skip(29);
        }
        break;
    }
  }

  void Record1F07() {
    switch (cur_) {
      case 0x0B:
      case 0x0A:
      case 0x00:
      case 0x01:
      case 0x09:
      case 0x07:
        Skip(2);
        break;
      case 0x0C:
        Skip(1);
        Take();
        if (Is(0x02)) {
          CentredLine();
        } else if (Is(0x01)) {
          RightAlignedLine();
        }
        break;
      default:
        break;
    }
  }

  // The rest of the line in pieces of `width` bytes, each followed by CR LF; a double-byte
  // character at a wrap point stays whole. The buffer counts towards the first piece.
  void WrappedText(std::int64_t width) {
    while (pos_ < size_) {
      const auto held = static_cast<std::int64_t>(buffer_.size());
      if (held >= width) {
        // Growing one byte at a time from `held`, the buffer never has exactly `width` bytes.
        TakeInto(buffer_, Remaining());
        break;
      }
      const std::int64_t need = width - held;
      if (Remaining() < need) {
        TakeInto(buffer_, Remaining());
        break;
      }
      out_ += buffer_;
      buffer_.clear();
      TakeInto(out_, need);
      if (IsWrapLeadByte(cur_)) {
        Take();
        OutputCurrent();
      }
      out_ += "\r\n";
    }
    out_ += buffer_;  // what is left stays in the buffer as well
  }

  void CentredLine() {
    const std::int64_t rest = Remaining();
    const std::int64_t length = static_cast<std::int64_t>(buffer_.size()) + rest;
    Spaces(CentredIndent(length));
    out_ += buffer_;
    buffer_.clear();
    TakeInto(out_, rest);
  }

  // (74 - length) / 2 rounded to the nearest whole number, a half to the even neighbour.
  static std::int64_t CentredIndent(std::int64_t length) {
    const std::int64_t room = kLineWidth - length;
    if (room <= 0) return 0;
    const std::int64_t half = room / 2;
    if (room % 2 == 0 || half % 2 == 0) return half;
    return half + 1;
  }

  void RightAlignedLine() {
    while (pos_ < size_) {
      const auto* hit = static_cast<const unsigned char*>(
          std::memchr(bytes_ + pos_, 0x1E, static_cast<std::size_t>(size_ - pos_)));
      if (hit == nullptr) {
        TakeInto(buffer_, Remaining());
        break;
      }
      // The bytes before the 0x1E are collected; the 0x1E and the 29 bytes after it are not.
      TakeInto(buffer_, (hit - bytes_) - pos_);
      Take();
      Skip(29);
    }
    Spaces(kLineWidth - static_cast<std::int64_t>(buffer_.size()));
    out_ += buffer_;
    buffer_.clear();
  }

  void RuledLine() {
    switch (cur_) {
      case 0xFD:
        break;
      case 0x83:
        out_ += "\x84\xA0";  // │
        break;
      case 0x84:
      case 0x88:
      case 0x8C:
        out_ += "\x84\x9F";  // ─
        break;
      case 0x85:
        out_ += "\x84\xA1";  // ┌
        break;
      case 0x86:
        out_ += "\x84\xA4";  // └
        break;
      case 0x87:
        out_ += "\x84\xA5";  // ├
        break;
      case 0x89:
        out_ += "\x84\xA2";  // ┐
        break;
      case 0x8A:
        out_ += "\x84\xA3";  // ┘
        break;
      case 0x8B:
        out_ += "\x84\xA7";  // ┤
        break;
      case 0x8D:
        out_ += "\x84\xA6";  // ┬
        break;
      case 0x8E:
        out_ += "\x84\xA8";  // ┴
        break;
      case 0x8F:
        out_ += "\x84\xA9";  // ┼
        break;
      case 0x23:
        out_ += '|';
        break;
      case 0x24:
      case 0x28:
      case 0x2C:
        out_ += '-';
        break;
      case 0x25:
      case 0x26:
      case 0x27:
      case 0x29:
      case 0x2A:
      case 0x2B:
      case 0x2D:
      case 0x2E:
      case 0x2F:
        out_ += '+';
        break;
      default:
        // Any other byte, and no byte at all when the line ends after 0xFD.
        Spaces(2);
        break;
    }
  }

  const char* chars_;
  const unsigned char* bytes_;
  std::int64_t size_;
  const StopFlag& stop_;
  std::string& out_;
  std::string buffer_;
  std::int64_t pos_ = 0;
  int cur_ = kNoByte;
};

}  // namespace

bool HasCodeByte(std::string_view line) {
  return FindCodeByte(reinterpret_cast<const unsigned char*>(line.data()), 0, line.size()) <
         line.size();
}

bool FilterMayProduce(unsigned char b) {
  if (b == ' ' || b == '\r' || b == '\n' || b == '|' || b == '-' || b == '+') return true;
  if (b >= '0' && b <= '9') return true;  // the count left in the buffer by 0x1E 0x03
  if (b == 0x84 || (b >= 0x9F && b <= 0xA9)) return true;  // the ruled-line characters
  return kCannotShowCp932.find(static_cast<char>(b)) != std::string_view::npos;
}

std::string FilterLineText(std::string_view line, const StopFlag& stop) {
  std::string out;
  FilterLineTextInto(line, stop, out);
  return out;
}

void FilterLineTextInto(std::string_view line, const StopFlag& stop, std::string& out) {
  out.clear();
  out.reserve(line.size());
  LineFilter(line, stop, out).Run();
}

}  // namespace sagasu::engine
