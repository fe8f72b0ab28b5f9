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
#include <vector>

struct stat;

namespace voxt {

// Names held one by one per directory; beyond, a filter.
inline constexpr std::size_t kExactNames = 4096;
// Counters of a filter (512 kB).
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
  static constexpr unsigned kFullCount = 15;
  template <typename Fn>
  bool each_slot(std::string_view name, Fn fn) const;
  unsigned count(std::size_t i) const;
  void set_count(std::size_t i, unsigned n);
  std::size_t size_ = 0;  // counters
  std::vector<std::uint8_t> counts_;
};

struct DirListing {
  DirStamp stamp;
  bool twins = false;  // some upper name stands for several names on disk
  bool exact() const { return filter.empty(); }
  // The names held one by one (none once it is a filter).
  std::size_t size() const { return live_; }
  // Adds a name on disk; false when its upper form was there already (or
  // may have been, for a filter).
  bool add(std::string_view name);
  // One more name of a listing being read; past kExactNames it becomes a
  // filter.
  void add_read(std::string_view name);
  // The first name on disk matching name case-blind, or "" (exact only).
  // Valid until the listing next changes.
  std::string_view find(std::string_view name) const;
  void erase(std::string_view name);
  // From names to a filter, of every name on disk read (twins each once).
  void make_filter();

  NameFilter filter;

 private:
  static constexpr std::uint32_t kGone = UINT32_MAX;
  static constexpr std::size_t kNone = SIZE_MAX;
  // The slot of the name held for name, or kNone.
  std::size_t slot_of(std::string_view name) const;
  std::string_view at(std::uint32_t slot_value) const { return pool_.data() + slot_value - 1; }
  // Room for one more name: the table rebuilt, the names of erased ones let go.
  void make_room();

  // The names held, each ended by a NUL, and a table of them by their
  // case-blind hash (open addressing): a few bytes a name beside its
  // letters. A slot holds 0 (free), kGone (erased) or 1 + the name's offset.
  std::string pool_;
  std::vector<std::uint32_t> slots_;
  std::size_t live_ = 0;  // names held
  std::size_t used_ = 0;  // slots not free
  std::size_t dead_ = 0;  // bytes of the pool of names erased
  std::vector<std::string> twin_names_;  // read, but held under a twin's name
};

}  // namespace voxt

#endif  // VOXT_PLATFORM_DIR_LISTING_H
