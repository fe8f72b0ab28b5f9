// format_text against the C library's snprintf, on formats built from the
// input out of the conversions both define alike: the flags that apply to
// each conversion, widths and precisions below 64, the sizes h, l and ll on
// integers, arguments of each kind. Every piece must come out byte for byte
// as printf writes it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"
#include "fuzz_support.h"

namespace {

using voxt::FormatArg;

// Reads the fuzzer's bytes in order. Past the end it yields zeros instead of failing, so a piece
// cut short still decodes to something valid.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  unsigned byte() { return pos_ < size_ ? data_[pos_++] : 0u; }
  std::uint64_t word() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

struct Piece {
  std::string format;    // literal text, then one conversion
  std::string expected;  // what snprintf made of it
  int kind = 0;          // 0 Signed, 1 Unsigned, 2 Char, 3 String
  std::int64_t i = 0;
  std::uint64_t u = 0;
  std::string s;
  // Builds the argument from the piece's own fields. Text without a conversion has kind -1, which
  // would fall into the default branch, so callers test kind first.
  FormatArg arg() const {
    switch (kind) {
      case 0: return FormatArg(static_cast<long long>(i));
      case 1: return FormatArg(static_cast<unsigned long long>(u));
      case 2: return FormatArg(static_cast<char>(i));
      default: return FormatArg(std::string_view(s));
    }
  }
};

template <typename T>
std::string c_format(const std::string& format, T value) {
  char buf[512];
  // The length comes from n rather than from a terminator, because %c given 0 writes a NUL byte
  // that belongs to the result. Widths and precisions below 64 keep the output far under 512
  // bytes.
  const int n = std::snprintf(buf, sizeof buf, format.c_str(), value);
  return std::string(buf, n < 0 ? 0 : static_cast<std::size_t>(n));
}

// Literal text up to the next conversion byte (0x80 and above).
std::string literal(Input& in) {
  std::string text;
  while (!in.empty()) {
    const unsigned b = in.byte();
    // The marker byte is consumed and dropped; the bytes after it describe the conversion.
    if (b >= 0x80) break;
    if (b == '%')
      text += "%%";
    else
      text += b == 0 ? 'N' : static_cast<char>(b);
  }
  return text;
}

bool make_piece(Input& in, Piece& p) {
  const std::string text = literal(in);
  std::string expected_text;
  // Undoes the doubling made by literal(): "a%%b" in the format is expected to print as "a%b".
  for (std::size_t k = 0; k < text.size(); ++k) {
    expected_text += text[k];
    if (text[k] == '%') ++k;
  }
  // No bytes are left for a conversion, so the piece is text alone. If there is no text either,
  // false ends the caller's loop.
  if (in.empty()) {
    p.format = text;
    p.expected = expected_text;
    p.kind = -1;
    return !text.empty();
  }
  const char conv = "diuoxXcs"[in.byte() % 8];
  const unsigned flags = in.byte();
  const unsigned width = in.byte();
  const unsigned precision = in.byte();
  const unsigned size = in.byte() % 4;
  // Flags and precision are added only where C defines them: '#' for o, x and X, '0' for integers,
  // and no precision for c. Elsewhere snprintf would have undefined behaviour and could not serve
  // as reference.
  const bool integer = conv != 'c' && conv != 's';
  const bool is_signed = conv == 'd' || conv == 'i';

  std::string directive = "%";
  if (flags & 1) directive += '-';
  if (integer && is_signed && (flags & 2)) directive += '+';
  if (integer && is_signed && (flags & 4)) directive += ' ';
  if (integer && !is_signed && conv != 'u' && (flags & 8)) directive += '#';
  if (integer && (flags & 16)) directive += '0';
  // The top bit says whether a width is present and the low six bits give it: 0x8C means 12.
  // Precision is coded the same way.
  if (width & 0x80) directive += std::to_string(width & 63);
  if ((conv == 's' || integer) && (precision & 0x80))
    directive += "." + std::to_string(precision & 63);
  std::string c_directive = directive;
  if (integer) {
    static const char* const kSizes[] = {"", "h", "l", "ll"};
    directive += kSizes[size];
    c_directive += kSizes[size];
  }
  directive += conv;
  c_directive += conv;
  p.format = text + directive;

  const std::uint64_t raw = in.word();
  if (conv == 's') {
    p.kind = 3;
    const unsigned length = static_cast<unsigned>(raw % 24);
    // Letters only, so c_str() shows snprintf the whole string. The shift starts over every 8
    // letters. A raw value of 27 gives length 3 and "baa".
    for (unsigned k = 0; k < length; ++k) p.s += static_cast<char>('a' + (raw >> (k % 8 * 8)) % 26);
    p.expected = expected_text + c_format(c_directive, p.s.c_str());
    return true;
  }
  // The kind is chosen independently of the conversion, so %d may meet a Char or an Unsigned.
  // Flags 0xA0 give 5 % 3 = 2, a Char.
  p.kind = static_cast<int>((flags >> 5) % 3);
  if (p.kind == 0) p.i = static_cast<std::int64_t>(raw);
  if (p.kind == 1) p.u = raw;
  // Held as 0 to 255, which expects the formatter to read a char without sign: byte 0xFF under %d
  // must print 255.
  if (p.kind == 2) p.i = static_cast<unsigned char>(raw & 0xFF);
  // The bits the argument carries, as the formatter reads them.
  const std::uint64_t bits = p.kind == 1 ? p.u : static_cast<std::uint64_t>(p.i);
  std::string out;
  if (conv == 'c') {
    out = c_format(c_directive, static_cast<int>(bits & 0xFF));
  } else if (is_signed) {
    // snprintf must receive exactly the type its size calls for, so the bits are narrowed here
    // first. With h, 0x18000 keeps 0x8000 and prints as -32768.
    switch (size) {
      case 0: out = c_format(c_directive, static_cast<int>(static_cast<std::int32_t>(bits))); break;
      case 1: out = c_format(c_directive, static_cast<int>(static_cast<short>(bits))); break;
      case 2: out = c_format(c_directive, static_cast<long>(bits)); break;
      default: out = c_format(c_directive, static_cast<long long>(bits)); break;
    }
  } else {
    switch (size) {
      case 0: out = c_format(c_directive, static_cast<unsigned>(bits)); break;
      case 1:
        out = c_format(c_directive, static_cast<unsigned>(static_cast<unsigned short>(bits)));
        break;
      case 2: out = c_format(c_directive, static_cast<unsigned long>(bits)); break;
      default: out = c_format(c_directive, static_cast<unsigned long long>(bits)); break;
    }
  }
  p.expected = expected_text + out;
  return true;
}

// The comparison covers every byte, but the message stops at a NUL in either text.
void compare(const std::string& format, const std::string& expected, const std::string& got) {
  if (expected == got) return;
  std::fprintf(stderr, "format \"%s\"\nprintf \"%s\"\ngot    \"%s\"\n", format.c_str(),
               expected.c_str(), got.c_str());
  voxt::fuzz::fail("format_text differs from printf");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  std::vector<Piece> pieces;
  Piece p;
  while (pieces.size() < 16 && make_piece(in, p)) {
    pieces.push_back(p);
    // make_piece appends to the string and sets only the number its kind uses, so a reused piece
    // would carry over old values.
    p = Piece{};
  }
  std::string whole_format;
  std::string whole_expected;
  for (const Piece& piece : pieces) {
    const std::string got = piece.kind < 0 ? voxt::format_text(piece.format, {})
                                           : voxt::format_text(piece.format, {piece.arg()});
    compare(piece.format, piece.expected, got);
    whole_format += piece.format;
    whole_expected += piece.expected;
  }
  // Up to three conversions in one text take their arguments in order.
  const std::size_t n = pieces.size();
  std::string got;
  // The argument list is fixed at compile time, hence one branch per count. Testing the last
  // piece's kind is enough: text alone arises only when the input has run out, so nothing can
  // follow it.
  if (n == 1 && pieces[0].kind >= 0)
    got = voxt::format_text(whole_format, {pieces[0].arg()});
  else if (n == 2 && pieces[1].kind >= 0)
    got = voxt::format_text(whole_format, {pieces[0].arg(), pieces[1].arg()});
  else if (n == 3 && pieces[2].kind >= 0)
    got = voxt::format_text(whole_format, {pieces[0].arg(), pieces[1].arg(), pieces[2].arg()});
  else
    return 0;
  compare(whole_format, whole_expected, got);
  return 0;
}
