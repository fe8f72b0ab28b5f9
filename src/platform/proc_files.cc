/*
 * Parses text from the kernel's lock and mount tables that the caller has already read; nothing
 * here opens a file. Both lookups walk their table line by line, cut each line into fields with
 * the same helper and skip a line they cannot read instead of failing. The lock lookup returns at
 * its first match, while the mount lookup has to see every line, since a later one may win. The
 * FAT test works on a type string such as the mount lookup returns.
 */
#include "platform/proc_files.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <vector>

#include "platform/text.h"

namespace voxt {

namespace {

// The fields are views into line, so its text must outlive them. A run of blanks or tabs is one
// separator, so no field is empty.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    std::size_t end = pos;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > pos) fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

// Digits of a base; false on anything else, an empty text or an overflow.
bool read_number(std::string_view text, unsigned base, std::uint64_t& value) {
  // Sixteen hexadecimal digits just fill 64 bits and sixteen decimal ones stay far below that, so
  // the sum below cannot wrap.
  if (text.empty() || text.size() > 16) return false;
  value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    if (digit >= base) return false;
    value = value * base + digit;
  }
  return true;
}

// Octal escapes of /proc/self/mounts ("\040" is a blank).
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash with fewer than three characters after it is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
        out.push_back(
            static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

}  // namespace

long flock_holder_in(std::string_view locks, unsigned major, unsigned minor, std::uint64_t inode) {
  std::size_t pos = 0;
  while (pos < locks.size()) {
    std::size_t end = locks.find('\n', pos);
    if (end == std::string_view::npos) end = locks.size();
    const std::vector<std::string_view> f = fields_of(locks.substr(pos, end - pos));
    // Moved on before the checks, so that a skipped line is not read again.
    pos = end + 1;
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"; a waiter has "->"
    // after its number.
    if (f.size() < 6 || f[1] != "FLOCK") continue;
    // A waiter's arrow stands in f[1] and shifts the rest, so the check above has dropped it.
    const std::string_view where = f[5];
    const std::size_t a = where.find(':');
    const std::size_t b = a == std::string_view::npos ? a : where.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    std::uint64_t maj = 0, min = 0, ino = 0, pid = 0;
    // Device numbers are hexadecimal, inode and process id decimal: "fd:0a:77" is device 253, 10
    // and inode 77.
    if (!read_number(where.substr(0, a), 16, maj) ||
        !read_number(where.substr(a + 1, b - a - 1), 16, min) ||
        !read_number(where.substr(b + 1), 10, ino) || !read_number(f[4], 10, pid)) {
      continue;
    }
    // A process id of 0 would read as no holder; the upper bound keeps it within a 32-bit long.
    if (maj == major && min == minor && ino == inode && pid > 0 && pid < (1ULL << 31)) {
      return static_cast<long>(pid);
    }
  }
  return 0;
}

std::string mount_type_in(std::string_view mounts, std::string_view path) {
  std::string best_type;
  std::size_t best_len = 0;
  bool found = false;
  std::size_t pos = 0;
  while (pos < mounts.size()) {
    std::size_t end = mounts.find('\n', pos);
    if (end == std::string_view::npos) end = mounts.size();
    const std::vector<std::string_view> f = fields_of(mounts.substr(pos, end - pos));
    pos = end + 1;
    if (f.size() < 3) continue;
    // Unescaped only after the split, or a blank in the mount point would cut it in two.
    const std::string point = unescape_mount_field(f[1]);
    if (point.empty() || point[0] != '/') continue;
    // The root needs its own case, as "/tmp" has no '/' after its first character. For other
    // points the next character must be '/', so "/srv/bbs" does not hold "/srv/bbsx".
    const bool holds = point == "/" || path == point ||
                       (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
                        path[point.size()] == '/');
    // The later of two mounts on one point hides the earlier.
    if (holds && (!found || point.size() >= best_len)) {
      found = true;
      best_len = point.size();
      best_type = std::string(f[2]);
    }
  }
  return best_type;
}

bool is_user_space_fat_type(std::string_view type) {
  // "fuseblk" passes this check too, but fails the search for FAT below.
  if (type.substr(0, 4) != "fuse") return false;
  std::string upper(type);
  upper_case(upper);
  return upper.find("FAT") != std::string::npos;
}

}  // namespace voxt
