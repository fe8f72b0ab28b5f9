#include "core/format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace voxt {

namespace {

// A width or precision above this is no real layout but an attempt to make us
// allocate: the conversion is written out literally instead.
constexpr int kMaxField = 4096;

enum class Size { None, Short, Long, LongLong };

struct Conversion {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  Size size = Size::None;
  char conv = 0;
};

bool is_integer_conversion(char c) {
  return c == 'd' || c == 'i' || c == 'u' || c == 'o' || c == 'x' || c == 'X';
}

// Reads decimal digits at pos; the value saturates just above kMaxField so a
// long run of digits never overflows.
int read_number(std::string_view f, std::size_t& pos) {
  int value = 0;
  while (pos < f.size() && f[pos] >= '0' && f[pos] <= '9') {
    if (value <= kMaxField) value = value * 10 + (f[pos] - '0');
    ++pos;
  }
  return value;
}

// Parses the conversion that starts at f[start] == '%'. On success fills cv
// and sets end past the conversion character; false when the text is not a
// conversion this formatter serves (end is then past the offending character,
// or at the end of the text).
bool parse_conversion(std::string_view f, std::size_t start, Conversion& cv, std::size_t& end) {
  std::size_t pos = start + 1;
  for (; pos < f.size(); ++pos) {
    const char c = f[pos];
    if (c == '-')
      cv.left = true;
    else if (c == '+')
      cv.plus = true;
    else if (c == ' ')
      cv.space = true;
    else if (c == '#')
      cv.alt = true;
    else if (c == '0')
      cv.zero = true;
    else
      break;
  }
  cv.width = read_number(f, pos);
  if (pos < f.size() && f[pos] == '.') {
    ++pos;
    cv.precision = read_number(f, pos);
  }
  if (pos < f.size() && f[pos] == 'h') {
    cv.size = Size::Short;
    ++pos;
  } else if (pos < f.size() && f[pos] == 'l') {
    cv.size = Size::Long;
    ++pos;
    if (pos < f.size() && f[pos] == 'l') {
      cv.size = Size::LongLong;
      ++pos;
    }
  }
  if (pos >= f.size()) {
    end = f.size();
    return false;
  }
  cv.conv = f[pos];
  end = pos + 1;
  if (cv.width > kMaxField || cv.precision > kMaxField) return false;
  return is_integer_conversion(cv.conv) || cv.conv == 'c' || cv.conv == 's';
}

void pad_into(std::string& out, std::string_view body, const Conversion& cv) {
  const std::size_t width = static_cast<std::size_t>(cv.width);
  const std::size_t fill = body.size() < width ? width - body.size() : 0;
  if (cv.left) {
    out.append(body);
    out.append(fill, ' ');
  } else {
    out.append(fill, ' ');
    out.append(body);
  }
}

// The value an argument has for an integer conversion of the given size and
// signedness, as the C run time would see it after the argument's conversion.
void integer_value(const FormatArg& arg, const Conversion& cv, bool is_signed, bool& negative,
                   std::uint64_t& magnitude) {
  std::uint64_t raw = 0;
  if (arg.kind == FormatArg::Kind::Unsigned)
    raw = arg.u;
  else
    raw = static_cast<std::uint64_t>(arg.i);

  negative = false;
  if (is_signed) {
    std::int64_t v = 0;
    switch (cv.size) {
      case Size::Short: v = static_cast<std::int16_t>(raw & 0xFFFFu); break;
      case Size::None: v = static_cast<std::int32_t>(raw & 0xFFFFFFFFu); break;
      default: v = static_cast<std::int64_t>(raw); break;
    }
    negative = v < 0;
    magnitude = negative ? (~static_cast<std::uint64_t>(v) + 1u) : static_cast<std::uint64_t>(v);
  } else {
    switch (cv.size) {
      case Size::Short: magnitude = raw & 0xFFFFu; break;
      case Size::None: magnitude = raw & 0xFFFFFFFFu; break;
      default: magnitude = raw; break;
    }
  }
}

void format_integer(std::string& out, const FormatArg& arg, const Conversion& cv) {
  const bool is_signed = cv.conv == 'd' || cv.conv == 'i';
  bool negative = false;
  std::uint64_t magnitude = 0;
  integer_value(arg, cv, is_signed, negative, magnitude);

  unsigned base = 10;
  const char* digits_of = "0123456789abcdef";
  if (cv.conv == 'o') base = 8;
  if (cv.conv == 'x') base = 16;
  if (cv.conv == 'X') {
    base = 16;
    digits_of = "0123456789ABCDEF";
  }

  std::string digits;
  for (std::uint64_t m = magnitude; m != 0; m /= base)
    digits.insert(digits.begin(), digits_of[m % base]);
  if (cv.precision < 0 && digits.empty()) digits = "0";
  const std::size_t precision = cv.precision < 0 ? 0 : static_cast<std::size_t>(cv.precision);
  if (digits.size() < precision) digits.insert(0, precision - digits.size(), '0');
  if (cv.alt && base == 8 && (digits.empty() || digits[0] != '0')) digits.insert(0, 1, '0');

  std::string prefix;
  if (is_signed) {
    if (negative)
      prefix = "-";
    else if (cv.plus)
      prefix = "+";
    else if (cv.space)
      prefix = " ";
  }
  if (cv.alt && base == 16 && magnitude != 0) prefix += cv.conv == 'X' ? "0X" : "0x";

  const std::size_t width = static_cast<std::size_t>(cv.width);
  if (cv.zero && !cv.left && cv.precision < 0 && prefix.size() + digits.size() < width) {
    digits.insert(0, width - prefix.size() - digits.size(), '0');
  }
  pad_into(out, prefix + digits, cv);
}

// True when the argument fits the conversion; then appends the result.
bool format_one(std::string& out, const Conversion& cv, const FormatArg& arg) {
  const bool integer_kind = arg.kind == FormatArg::Kind::Signed ||
                            arg.kind == FormatArg::Kind::Unsigned ||
                            arg.kind == FormatArg::Kind::Char;
  if (cv.conv == 's') {
    if (arg.kind != FormatArg::Kind::String) return false;
    std::string_view s = arg.s;
    if (cv.precision >= 0 && s.size() > static_cast<std::size_t>(cv.precision)) {
      s = s.substr(0, static_cast<std::size_t>(cv.precision));
    }
    pad_into(out, s, cv);
    return true;
  }
  if (!integer_kind) return false;
  if (cv.conv == 'c') {
    const std::uint64_t raw =
        arg.kind == FormatArg::Kind::Unsigned ? arg.u : static_cast<std::uint64_t>(arg.i);
    const char c = static_cast<char>(static_cast<unsigned char>(raw & 0xFFu));
    pad_into(out, std::string_view(&c, 1), cv);
    return true;
  }
  format_integer(out, arg, cv);
  return true;
}

}  // namespace

std::string format_text(std::string_view format, std::initializer_list<FormatArg> args) {
  // Room for the usual result at once: growing the line conversion by
  // conversion cost more than the conversions (a report line is made so).
  std::size_t room = format.size() + 32;
  for (const FormatArg& arg : args) room += arg.kind == FormatArg::Kind::String ? arg.s.size() : 24;
  std::string out;
  out.reserve(room);
  const FormatArg* next = args.begin();
  std::size_t pos = 0;
  while (pos < format.size()) {
    const std::size_t percent = format.find('%', pos);
    if (percent == std::string_view::npos) {
      out.append(format.substr(pos));
      break;
    }
    out.append(format.substr(pos, percent - pos));
    if (percent + 1 < format.size() && format[percent + 1] == '%') {
      out.push_back('%');
      pos = percent + 2;
      continue;
    }
    Conversion cv;
    std::size_t end = percent + 1;
    const bool known = parse_conversion(format, percent, cv, end);
    if (!known || next == args.end() || !format_one(out, cv, *next)) {
      out.append(format.substr(percent, end - percent));
    } else {
      ++next;
    }
    pos = end;
  }
  return out;
}

bool scan_long(std::string_view text, std::int32_t& value) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
  constexpr std::int64_t kLimit = 2147483648LL;
  std::int64_t n = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    n = n * 10 + (text[pos] - '0');
    if (n > kLimit) n = kLimit;
  }
  if (negative) n = -n;
  if (n > kLimit - 1) n = kLimit - 1;
  value = static_cast<std::int32_t>(n);
  return true;
}

}  // namespace voxt
