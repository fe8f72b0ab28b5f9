// Which names a directory holds, by their upper-cased form, so that a name
// missing as written costs a lookup, not a read of the whole directory. Up to
// kExactNames the names themselves are kept; a larger directory keeps only a
// counting filter of them, of fixed size: a name it rules out is missing, one
// it may hold is looked for on disk.
#ifndef VOXT_PLATFORM_DIR_LISTING_H
#define VOXT_PLATFORM_DIR_LISTING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct stat;

namespace voxt {

// Names held one by one per directory; beyond, a filter.
inline constexpr std::size_t kExactNames = 4096;
// Counters of a filter (1 MB).
inline constexpr std::size_t kFilterCounters = std::size_t{1} << 20;

// Identity and last change of a directory, as stat gives them.
struct DirStamp {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t sec = 0;
  std::int64_t nsec = 0;
  std::uint64_t bytes = 0;  // its size: how large a read of it would be

  bool same_dir(const DirStamp& other) const { return dev == other.dev && ino == other.ino; }
  bool same_time(const DirStamp& other) const { return sec == other.sec && nsec == other.nsec; }
};
DirStamp stamp_of(const struct stat& st);

class NameFilter {
 public:
  void reset(std::size_t counters);  // a power of two
  bool empty() const { return counts_.empty(); }
  void add(std::string_view name);
  // False when the filter cannot have held the name.
  bool remove(std::string_view name);
  bool may_hold(std::string_view name) const;

 private:
  template <typename Fn>
  bool each_slot(std::string_view name, Fn fn) const;
  std::vector<std::uint8_t> counts_;
};

struct DirListing {
  DirStamp stamp;
  bool twins = false;  // some upper name stands for several names on disk
  bool exact() const { return filter.empty(); }
  // The names held one by one (none once it is a filter).
  std::size_t size() const { return upper.size(); }
  // Adds a name on disk; false when its upper form was there already (or
  // may have been, for a filter).
  bool add(std::string_view name);
  // One more name of a listing being read (names: the names so far, while
  // they are kept one by one); past kExactNames it becomes a filter.
  void add_read(std::vector<std::string>& names, std::string_view name);
  // The first name on disk of an upper-cased name, or nullptr (exact only).
  const std::string* find(const std::string& up) const;
  void erase(const std::string& up);
  // From names to a filter: of the names on disk when given, else of the
  // names held (which must have no twins).
  void make_filter(const std::vector<std::string>* on_disk);

  NameFilter filter;

 private:
  std::unordered_set<std::string> upper;               // every name, upper-cased
  std::unordered_map<std::string, std::string> cased;  // the first on disk, where it differs
};

std::string upper_copy(std::string_view name);

}  // namespace voxt

#endif  // VOXT_PLATFORM_DIR_LISTING_H
