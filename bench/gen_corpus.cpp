// Writes a synthetic archive of Ichitaro (.JAW) documents for the benchmark.
//
//   sagasu-bench-gen --out DIR [--size-mb N] [--seed S] [--keyword WORD] [--shape SHAPE]
//                    [--documents N] [--record-density D] [--fe-kinds N] [--short-lines N]
//                    [--kanji-spread on|off] [--payload-zeros T]
//   sagasu-bench-gen --keyword-pattern [--keyword WORD]
//
// The documents hold Japanese text in CP932 mixed with the word processor's control records
// (0x1E and 0x1F layout records, 0xFD ruled lines, 0x11, 0x12, 0x00 and 0x01 codes), lines end
// with 0xFE and a kind byte, and the keyword is planted in a few lines. The same seed, size and
// shape give the same bytes. The shape sets how lines and documents are made:
//   mixed  lines of 20-120 bytes, a record in one word of twelve; nine documents in ten small
//          (1-16 KiB of text), one in ten large (1-4 MiB). The default.
//   real   as real archives are: short lines (about 52 bytes), a control record on most lines,
//          many documents of 4 KiB and a few of 10 MiB. Besides the keyword, the digits "1999"
//          and the code that writes "このファイルは表示できません" are planted now and then.
//   small  lines as in `real`, every document 4 KiB of text.
//   record-heavy
//          documents of 256 KiB to 1 MiB whose lines carry many control records: a share of
//          the text bytes (--record-density, default 0.33, from 0.05 to 0.6) are record payloads,
//          most of them zeros; short lines (about 52 bytes, one in eight of 2 bytes or fewer);
//          kanji from the whole code table besides the common words; now and then a line end
//          whose kind byte is 0xFE. The keyword, "1999" and the filter-written code are planted
//          as in `real`.
//          So that the properties of this shape can be varied one at a time: --fe-kinds N gives
//          one line end in N the kind byte 0xFE (default 120; 0: none), --short-lines N makes one
//          line in N of 2 bytes or fewer (default 8), --kanji-spread off takes common words in
//          place of the kanji from the whole table, --payload-zeros T makes T tenths of the
//          payload bytes zeros (default 7). With the defaults the bytes stay those of a run
//          without these options.
// --documents ends the archive after N documents, whatever its size.
// --keyword-pattern prints the keyword's CP932 bytes as a byte-literal regex for ripgrep.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cp932.h"
#include "engine/document_reader.h"
#include "parse_number.h"

namespace {

namespace fs = std::filesystem;
namespace engine = sagasu::engine;

// splitmix64: small, fast and the same on every platform and standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  /// 0 .. n-1
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  std::uint32_t Between(std::uint32_t lo, std::uint32_t hi) { return lo + Below(hi - lo + 1); }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }

 private:
  std::uint64_t state_;
};

// Common words of ordinary office documents (converted to CP932 at start).
constexpr std::string_view kWords[] = {
    "会議",     "資料",       "報告",   "予定",   "確認",    "連絡",     "担当",   "部長",
    "課長",     "社員",       "会社",   "営業",   "売上",    "予算",     "計画",   "目標",
    "結果",     "問題",       "対策",   "検討",   "提案",    "説明",     "質問",   "回答",
    "意見",     "内容",       "今後",   "以上",   "以下",    "について", "として", "による",
    "ため",     "こと",       "もの",   "よう",   "これ",    "それ",     "あれ",   "どれ",
    "です",     "ます",       "でした", "ました", "します",  "しました", "お願い", "致します",
    "よろしく", "ございます", "東京",   "大阪",   "名古屋",  "福岡",     "札幌",   "本社",
    "支店",     "工場",       "倉庫",   "商品",   "製品",    "部品",     "価格",   "数量",
    "納期",     "出荷",       "入荷",   "在庫",   "注文",    "契約",     "請求書", "見積書",
    "領収書",   "年度",       "月末",   "来週",   "今週",    "先月",     "本日",   "明日",
    "午前",     "午後",       "時間",   "場所",   "会議室",  "出席",     "欠席",   "議事録",
    "議題",     "決定",       "承認",   "変更",   "追加",    "削除",     "作成",   "提出",
    "学校",     "先生",       "生徒",   "授業",   "試験",    "宿題",     "運動会", "遠足",
    "家族",     "子供",       "旅行",   "写真",   "天気",    "季節",     "春",     "夏",
    "秋",       "冬",         "桜",     "紅葉",   "温泉",    "料理",     "地域",   "住民",
    "町内会",   "お知らせ",   "回覧",   "募集",   "参加",    "申込",     "締切",   "必要",
    "一太郎",   "文書",       "印刷",   "保存",   "編集",    "表",       "図",     "第",
    "号",       "条",         "項",     "円",     "個",      "名",       "件",     "回",
    "、",       "。",         "「",     "」",     "（",      "）",       "・",     "：",
    "ﾃﾞｰﾀ",     "ｼｽﾃﾑ",       "ｻｰﾋﾞｽ",  "ﾒｰﾙ",    "Windows", "FAX",      "TEL",    "No.",
    "OA",       "PC",         "CD-ROM", "2024",   "10",      "3",        "15",     "100",
};

// A byte that cannot end a record early or start a new one: anything but 0x1E, 0x1F, 0xFE.
unsigned char ParamByte(Random& random) {
  for (;;) {
    const auto b = static_cast<unsigned char>(random.Below(256));
    if (b != 0x1E && b != 0x1F && b != 0xFE) return b;
  }
}

void Params(Random& random, std::string& out, int count) {
  for (int i = 0; i < count; ++i) out.push_back(static_cast<char>(ParamByte(random)));
}

void Bytes(std::string& out, std::initializer_list<unsigned char> bytes) {
  for (const unsigned char b : bytes) out.push_back(static_cast<char>(b));
}

enum class Shape { kMixed, kReal, kSmall, kRecordHeavy };

// The properties of the record-heavy shape that can be varied one at a time.
struct RecordHeavyOptions {
  double density = 0.33;            // the share of text bytes in record payloads
  std::uint32_t fe_kinds = 120;     // one line end in this many has the kind byte 0xFE; 0: none
  std::uint32_t short_lines = 8;    // one line in this many has 2 bytes or fewer
  bool kanji_spread = true;         // kanji from the whole code table besides the common words
  std::uint32_t payload_zeros = 7;  // tenths of the payload bytes that are zeros
};

class Generator {
 public:
  Generator(std::uint64_t seed, std::string keyword, Shape shape,
            const RecordHeavyOptions& heavy = {})
      : random_(seed), keyword_(std::move(keyword)), shape_(shape), heavy_(heavy) {
    for (const std::string_view word : kWords) {
      std::optional<std::string> sjis = engine::Utf8ToCp932(word);
      if (!sjis) throw std::runtime_error("word not in CP932: " + std::string(word));
      words_.push_back(std::move(*sjis));
    }
  }

  std::uint64_t planted() const { return planted_; }
  std::uint64_t locked() const { return locked_; }

  /// One whole document with about `text_bytes` of text.
  std::string Document(std::size_t text_bytes) {
    std::string doc(engine::kTextOffset, '\0');
    std::string title;
    while (title.size() < 30) title += Word();
    title.resize(engine::kTitleLength, '\0');
    doc.replace(engine::kTitleOffset, engine::kTitleLength, title);
    const bool locked = random_.OneIn(50);
    if (locked) ++locked_;
    doc[engine::kLockOffset] = static_cast<char>(locked ? 0x00 : engine::kReadableMark);
    // A few ordinary header bytes elsewhere, so the header is not all zeros.
    for (std::size_t at = 0x100; at < 0x600; at += 0x40)
      doc[at] = static_cast<char>(ParamByte(random_));

    std::string text;
    text.reserve(text_bytes + 256);
    std::uint32_t counted = 0;  // what the reader counts: every byte but the kind byte
    std::string line;
    while (text.size() < text_bytes) {
      if (shape_ == Shape::kMixed) {
        Line(line);
      } else if (shape_ == Shape::kRecordHeavy) {
        RecordHeavyLine(line);
      } else {
        ShortLine(line);
      }
      text += line;
      const bool fe_kind =
          shape_ == Shape::kRecordHeavy && heavy_.fe_kinds != 0 && random_.OneIn(heavy_.fe_kinds);
      Bytes(text, {0xFE, static_cast<unsigned char>(fe_kind            ? 0xFE
                                                    : random_.OneIn(8) ? 0x42
                                                                       : 0x41)});
      counted += static_cast<std::uint32_t>(line.size()) + 1;
    }
    const std::uint32_t max = 255u + 252u * 255u + 64512u * 255u;
    if (counted > max) counted = max;
    doc[engine::kSizeOffset] = static_cast<char>(counted % 64512u % 252u);
    doc[engine::kSizeOffset + 1] = static_cast<char>(counted % 64512u / 252u);
    doc[engine::kSizeOffset + 2] = static_cast<char>(counted / 64512u);
    doc += text;
    return doc;
  }

 private:
  const std::string& Word() {
    return words_[random_.Below(static_cast<std::uint32_t>(words_.size()))];
  }

  // One control record or code, as the documents have them between text.
  void Control(std::string& out) {
    switch (random_.Below(14)) {
      case 0:  // layout record, kind 0x31: up to the next 0x1E, then 11 bytes
        Bytes(out, {0x1E, 0x00, 0x31});
        Params(random_, out, 6);
        out.push_back(0x1E);
        Params(random_, out, 11);
        break;
      case 1:  // indent: spaces
        Bytes(out, {0x1E, 0x00, 0x5E, static_cast<unsigned char>(random_.Between(1, 8))});
        Params(random_, out, 89);
        break;
      case 2:
        Bytes(out, {0x1E, 0x00, 0x0C, static_cast<unsigned char>(random_.Between(1, 4))});
        Params(random_, out, 7);
        break;
      case 3: {  // a field of width w holding a short text
        const std::string& word = Word();
        Bytes(out, {0x1E, 0x00, 0x20, static_cast<unsigned char>(word.size() + random_.Below(6))});
        out.append(10, '\0');
        out.push_back(static_cast<char>(word.size()));
        out.append(7, '\0');
        out += word;
        break;
      }
      case 4:
        Bytes(out, {0x1E, 0x00, 0x24});
        Params(random_, out, 21);
        break;
      case 5:
        Bytes(out, {0x1E, 0x00, 0x14});
        Params(random_, out, 9);
        break;
      case 6:
        Bytes(out, {0x1F, 0x00, 0x0D});
        Params(random_, out, 10);
        break;
      case 7:  // tab: spaces
        Bytes(out, {0x1F, 0x00, 0x08});
        Params(random_, out, 4);
        out.push_back(static_cast<char>(random_.Between(1, 8)));
        break;
      case 8: {  // a value record that skips its own bytes
        const auto length = static_cast<unsigned char>(random_.Between(0, 12));
        Bytes(out, {0x1F, 0x00, 0x51});
        Params(random_, out, 4);
        out.push_back(static_cast<char>(length));
        Params(random_, out, length);
        break;
      }
      case 9: {  // a piece of ruled line
        static constexpr unsigned char kRule[] = {0x85, 0x8C, 0x8C, 0x8D, 0x8C,
                                                  0x89, 0x83, 0x23, 0x24, 0x2B};
        for (const unsigned char k : kRule) Bytes(out, {0xFD, k});
        break;
      }
      case 10:
        Bytes(out, {0x11, ParamByte(random_), ParamByte(random_)});
        break;
      case 11:
        Bytes(out, {0x12, static_cast<unsigned char>(random_.OneIn(2) ? 0x02 : 0x05), 0x00});
        break;
      case 12:
        out.append(random_.Between(1, 12), '\0');
        break;
      default:
        Bytes(out, {0x01, 0x41});
        break;
    }
  }

  void Line(std::string& line) {
    line.clear();
    const std::uint32_t kind = random_.Below(100);
    std::size_t length = random_.Between(20, 120);
    if (kind < 8) {
      length = random_.Between(0, 4);  // short or empty lines
    } else if (kind < 9) {
      length = random_.Between(2000, 8000);  // a long paragraph
    }
    if (kind >= 9 && kind < 11) {  // a centred heading: the rest of the line is the text
      Bytes(line, {0x1F, 0x00, 0x07, 0x00, 0x0C, 0x00, 0x02});
    } else if (kind >= 11 && kind < 13) {  // wrapped text of width 40
      Bytes(line, {0x1F, 0x00, 0x09, 0x00, 0x00, 0x00, 40, 0x00, 0x00});
    }
    Fill(line, length, kind >= 13 ? 12 : 0);
  }

  // Words up to `length` bytes, a control record in place of one word in `control_one_in` (none
  // with 0), and now and then the keyword.
  void Fill(std::string& line, std::size_t length, std::uint32_t control_one_in) {
    while (line.size() < length) {
      if (control_one_in != 0 && random_.OneIn(control_one_in)) {
        Control(line);
      } else {
        line += Word();
      }
      if (random_.OneIn(500000)) {
        line += keyword_;
        ++planted_;
      }
      if (shape_ != Shape::kMixed) {
        if (random_.OneIn(2000000)) line += "1999";
        if (random_.OneIn(4000000)) Bytes(line, {0x01, 0x30, 0x0A});
      }
    }
  }

  // A line as real archives have them: about 52 bytes on average, most with a layout record in
  // front and some with one inside.
  void ShortLine(std::string& line) {
    line.clear();
    const std::uint32_t kind = random_.Below(100);
    if (kind < 6) {
      line.append(random_.Between(0, 2), static_cast<char>(0x81));  // short or empty lines
      return;
    }
    if (kind < 70) {
      static constexpr unsigned char kLead[][3] = {
          {0x1F, 0x00, 0x0D}, {0x1E, 0x00, 0x14}, {0x1E, 0x00, 0x24}, {0x1F, 0x00, 0x08}};
      const auto& lead = kLead[random_.Below(4)];
      Bytes(line, {lead[0], lead[1], lead[2]});
      Params(random_, line, lead[2] == 0x0D ? 10 : lead[2] == 0x14 ? 9 : lead[2] == 0x24 ? 21 : 5);
    }
    Fill(line, line.size() + random_.Between(8, 56), 30);
  }

  // A kanji anywhere in the code table's kanji rows (lead 0x88-0x9F, 0xE0-0xEA).
  void AnyKanji(std::string& out) {
    const std::uint32_t lead = random_.Below(24 + 11);
    const auto lead_byte = static_cast<unsigned char>(lead < 24 ? 0x88 + lead : 0xE0 + lead - 24);
    std::uint32_t trail = 0x40 + random_.Below(188);
    if (trail >= 0x7F) ++trail;  // 0x7F is no trail byte
    Bytes(out, {lead_byte, static_cast<unsigned char>(trail)});
  }

  // A record the filter passes over, with a payload of `payload` bytes, most of them zeros.
  void PayloadRecord(std::string& out, std::size_t payload) {
    const auto zero_or_param = [&] {
      out.push_back(
          random_.Below(10) < heavy_.payload_zeros ? '\0' : static_cast<char>(ParamByte(random_)));
    };
    if (payload >= 6 && random_.OneIn(3)) {  // a value record that skips its own bytes
      const auto length = static_cast<unsigned char>(std::min<std::size_t>(payload - 5, 200));
      Bytes(out, {0x1F, 0x00, 0x51});
      for (int i = 0; i < 4; ++i) zero_or_param();
      out.push_back(static_cast<char>(length));
      for (unsigned i = 0; i < length; ++i) zero_or_param();
      return;
    }
    static constexpr struct {
      unsigned char b0, kind;
      int params;
    } kRecords[] = {{0x1E, 0x24, 21}, {0x1E, 0x14, 9}, {0x1F, 0x0D, 10}, {0x1E, 0x0C, 8}};
    const auto& record = kRecords[random_.Below(4)];
    Bytes(out, {record.b0, 0x00, record.kind});
    if (record.kind == 0x0C) {
      out.push_back(static_cast<char>(random_.Between(1, 4)));
      for (int i = 1; i < 8; ++i) zero_or_param();
    } else {
      for (int i = 0; i < record.params; ++i) zero_or_param();
    }
  }

  // A short line in which about heavy_.density of the bytes are record payloads.
  void RecordHeavyLine(std::string& line) {
    line.clear();
    if (random_.OneIn(heavy_.short_lines)) {
      line.append(random_.Between(0, 2), static_cast<char>(0x81));  // short or empty lines
      return;
    }
    const std::size_t length = random_.Between(16, 88);
    while (line.size() < length) {
      if (static_cast<double>(payload_) < heavy_.density * static_cast<double>(all_ + 1)) {
        const std::size_t before = line.size();
        PayloadRecord(line, random_.Between(8, 32));
        payload_ += line.size() - before - 3;
        all_ += line.size() - before;
        continue;
      }
      const std::size_t before = line.size();
      if (random_.OneIn(2) && heavy_.kanji_spread) {
        AnyKanji(line);
      } else {
        line += Word();
      }
      if (random_.OneIn(500000)) {
        line += keyword_;
        ++planted_;
      }
      if (random_.OneIn(2000000)) line += "1999";
      if (random_.OneIn(4000000)) Bytes(line, {0x01, 0x30, 0x0A});
      all_ += line.size() - before;
    }
  }

  Random random_;
  std::string keyword_;
  Shape shape_;
  RecordHeavyOptions heavy_;
  std::uint64_t payload_ = 0;  // record-heavy: payload bytes written so far, and all bytes
  std::uint64_t all_ = 0;
  std::vector<std::string> words_;
  std::uint64_t planted_ = 0;
  std::uint64_t locked_ = 0;
};

std::string RegexOfBytes(std::string_view bytes) {
  std::string out = "(?-u:";
  char hex[8];
  for (const char c : bytes) {
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += hex;
  }
  return out + ")";
}

int Usage() {
  std::fputs(
      "usage: sagasu-bench-gen --out DIR [--size-mb N] [--seed S] [--keyword WORD]\n"
      "                        [--shape mixed|real|small|record-heavy] [--documents N]\n"
      "                        [--record-density D] [--fe-kinds N] [--short-lines N]\n"
      "                        [--kanji-spread on|off] [--payload-zeros T]\n"
      "       sagasu-bench-gen --keyword-pattern [--keyword WORD]\n",
      stderr);
  return 2;
}

using sagasu::bench::ParseNumber;

}  // namespace

int main(int argc, char** argv) {
  fs::path out;
  std::uint64_t size_mb = 1024;
  std::uint64_t seed = 1;
  std::string keyword_utf8 = "麒麟";
  bool pattern_only = false;
  Shape shape = Shape::kMixed;
  std::uint64_t max_documents = 0;  // 0: no limit
  RecordHeavyOptions heavy;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--out" && has_value) {
      out = argv[++i];
    } else if (arg == "--size-mb" && has_value) {
      if (!ParseNumber(argv[++i], size_mb) || size_mb == 0) return Usage();
    } else if (arg == "--seed" && has_value) {
      if (!ParseNumber(argv[++i], seed)) return Usage();
    } else if (arg == "--keyword" && has_value) {
      keyword_utf8 = argv[++i];
    } else if (arg == "--documents" && has_value) {
      if (!ParseNumber(argv[++i], max_documents) || max_documents == 0) return Usage();
    } else if (arg == "--shape" && has_value) {
      const std::string_view name = argv[++i];
      if (name == "mixed") {
        shape = Shape::kMixed;
      } else if (name == "real") {
        shape = Shape::kReal;
      } else if (name == "small") {
        shape = Shape::kSmall;
      } else if (name == "record-heavy") {
        shape = Shape::kRecordHeavy;
      } else {
        return Usage();
      }
    } else if (arg == "--record-density" && has_value) {
      char* end = nullptr;
      heavy.density = std::strtod(argv[++i], &end);
      if (*end != '\0' || heavy.density < 0.05 || heavy.density > 0.6) return Usage();
    } else if (arg == "--fe-kinds" && has_value) {
      std::uint64_t n = 0;
      if (!ParseNumber(argv[++i], n) || n > 1000000) return Usage();
      heavy.fe_kinds = static_cast<std::uint32_t>(n);
    } else if (arg == "--short-lines" && has_value) {
      std::uint64_t n = 0;
      if (!ParseNumber(argv[++i], n) || n == 0 || n > 1000000) return Usage();
      heavy.short_lines = static_cast<std::uint32_t>(n);
    } else if (arg == "--kanji-spread" && has_value) {
      const std::string_view value = argv[++i];
      if (value != "on" && value != "off") return Usage();
      heavy.kanji_spread = value == "on";
    } else if (arg == "--payload-zeros" && has_value) {
      std::uint64_t n = 0;
      if (!ParseNumber(argv[++i], n) || n > 10) return Usage();
      heavy.payload_zeros = static_cast<std::uint32_t>(n);
    } else if (arg == "--keyword-pattern") {
      pattern_only = true;
    } else {
      return Usage();
    }
  }
  const std::optional<std::string> keyword = engine::Utf8ToCp932(keyword_utf8);
  if (!keyword || keyword->empty()) {
    std::fputs("sagasu-bench-gen: the keyword must be non-empty CP932 text\n", stderr);
    return 2;
  }
  if (pattern_only) {
    std::printf("%s\n", RegexOfBytes(*keyword).c_str());
    return 0;
  }
  if (out.empty()) return Usage();

  Generator generator(seed, *keyword, shape, heavy);
  Random sizes(seed ^ 0x5A5A5A5A5A5A5A5Aull);
  // With a document count, the count alone ends the archive.
  const std::uint64_t target = max_documents > 0 ? UINT64_MAX : size_mb << 20;
  std::uint64_t written = 0;
  std::uint64_t documents = 0;
  std::uint64_t large = 0;
  fs::create_directories(out);
  while (written < target && (max_documents == 0 || documents < max_documents)) {
    bool is_large = false;
    std::size_t text = 4u << 10;
    switch (shape) {
      case Shape::kMixed:
        // Nine in ten documents are small (1-16 KiB of text), one in ten large (1-4 MiB).
        is_large = sizes.OneIn(10);
        text = is_large ? sizes.Between(1u << 20, 4u << 20) : sizes.Between(1u << 10, 16u << 10);
        break;
      case Shape::kReal:
        // One in 800 documents is 10 MiB: three quarters of the bytes in a few large documents.
        is_large = sizes.OneIn(800);
        text = is_large ? std::size_t{10} << 20 : std::size_t{4} << 10;
        break;
      case Shape::kSmall:
        break;
      case Shape::kRecordHeavy:
        text = sizes.Between(256u << 10, 1u << 20);
        break;
    }
    if (is_large) ++large;
    const std::string doc = generator.Document(text);
    char dir[32];
    char name[32];
    std::snprintf(dir, sizeof dir, "d%02u/d%02u", static_cast<unsigned>(documents / 1000 % 100),
                  static_cast<unsigned>(documents / 50 % 20));
    std::snprintf(name, sizeof name, "doc%06u.jaw", static_cast<unsigned>(documents));
    const fs::path path = out / dir / name;
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(doc.data(), static_cast<std::streamsize>(doc.size()));
    if (!file) {
      std::fprintf(stderr, "sagasu-bench-gen: cannot write %s\n", path.c_str());
      return 1;
    }
    written += doc.size();
    ++documents;
  }
  std::printf("documents=%llu large=%llu locked=%llu bytes=%llu planted=%llu pattern=%s\n",
              static_cast<unsigned long long>(documents), static_cast<unsigned long long>(large),
              static_cast<unsigned long long>(generator.locked()),
              static_cast<unsigned long long>(written),
              static_cast<unsigned long long>(generator.planted()), RegexOfBytes(*keyword).c_str());
  return 0;
}
