// The case-blind lookup of paths, the DOS way: a path missing as written is
// matched component by component without regard to case, the first match in
// directory order winning. The listings it reads are kept (a few, bounded),
// and trusted while a directory's time is the one seen when it was read or
// when this process last changed it: any other writer moves that time on.
#ifndef VOXT_PLATFORM_BLIND_LOOKUP_H
#define VOXT_PLATFORM_BLIND_LOOKUP_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dir_listing.h"

struct stat;

namespace voxt {

class BlindLookup {
 public:
  struct Resolved {
    std::string path;
    bool exists = false;  // the last component was found
    // Its directory's listing as it stood when the last component was looked
    // up there.
    std::optional<DirStamp> parent;
    std::string dir;  // that directory, when its kept listing answered
    // The directory of path as written, as looked at by this resolution just
    // before its last component, when no listing answered.
    std::optional<DirStamp> seen;
  };
  using KnownDir = std::pair<std::string, DirStamp>;  // a directory as just seen

  // The path as the file system has it: as written when it exists or when no
  // case-blind match exists, otherwise the first case-blind match per
  // component. '\' is taken as '/'. hint: the directory of path as seen a
  // moment ago in the same call.
  Resolved resolve(std::string_view path, const KnownDir* hint = nullptr);
  // The stamp of the kept listing of dir when it is still current.
  std::optional<DirStamp> current_listing(const std::string& dir);
  // The same, for a directory whose stamp now is known.
  std::optional<DirStamp> current_listing(const DirStamp& now);
  // After this process removed and/or added a name in a directory whose
  // listing was current (before): the listing carried over to the
  // directory's stamp now.
  void carry(const DirStamp& before, const DirStamp& now, std::string_view removed,
             std::string_view added);
  // Forgets the listing of a directory (it could not be looked at, or this
  // process changed it without looking at it after).
  void drop(const DirStamp& stamp);
  // What a walk of dir (st: its stat at the open) tells the lookup: give it
  // each name seen, then an empty one when the walk reached the end.
  std::function<void(std::string_view)> walk_listener(const std::string& dir,
                                                      const struct stat& st);

  // The first error other than a missing name that the last resolution met
  // (a directory it could not list or look at); 0 when none.
  int lookup_error() const { return lookup_error_; }
  // How many times a directory was read to match a name case-blind.
  std::size_t directory_reads() const { return directory_reads_; }

 private:
  using DirKey = std::pair<std::uint64_t, std::uint64_t>;
  using Listings = std::map<DirKey, DirListing>;

  // The answer of a kept, current listing of the directory of written, when
  // it can give one.
  std::optional<Resolved> resolve_known(const std::string& written, const KnownDir* hint);
  // The components of written from the first one (from) on, matched
  // case-blind below out (the directory as written above them; base its
  // stamp when have_base).
  void match_parts(const std::vector<std::string_view>& parts, std::size_t from, std::string& out,
                   const DirStamp* base, Resolved& r);
  // The first entry of dir matching part case-blind. known: the stat of dir
  // when the caller has one. used: the kept listing consulted, if any.
  bool find_blind(const std::string& dir, const DirStamp* known, std::string_view part,
                  std::string& actual, std::optional<DirStamp>& used);
  // Reads dir into out (unless null) and gives the first entry matching
  // part case-blind, in directory order, in found.
  bool read_listing(const std::string& dir, DirListing* out, std::string_view part,
                    std::optional<std::string>& found);
  // In a large directory (of bytes), tries each case variant of a name with
  // few letters instead of reading it. False when that cannot tell (too many
  // letters, several variants).
  bool probe_variants(const std::string& dir, std::uint64_t bytes, std::string_view part,
                      std::optional<std::string>& found);
  // Keeps a listing just read under the path it was read by.
  Listings::iterator keep_listing(const std::string& dir, DirListing&& fresh);
  // Keeps the listing a whole search walked, unless the directory changed.
  void keep_searched(const std::string& dir, DirListing&& listing);
  // carry() for a listing kept as a filter, and for one kept name by name;
  // false when the listing must go.
  bool carry_filter(DirListing& listing, std::string_view removed, std::string_view added);
  bool carry_exact(DirListing& listing, std::string_view removed, std::string_view added);
  void note_lookup_error(int error);
  // lstat: true when the entry is there; an error that is not a missing name
  // is noted.
  bool looked_up(const std::string& path);

  Listings listings_;
  // The directories of kept listings, by the path they were read under.
  std::unordered_map<std::string, DirKey> listing_dirs_;
  std::size_t listed_names_ = 0;  // in exact listings
  std::size_t filters_ = 0;       // listings kept as filters
  std::size_t directory_reads_ = 0;
  int lookup_error_ = 0;
};

// A look that failed for another reason than a name not there: the disk
// could not tell, and the name must not pass for missing.
bool failed_look(int error);

// The directory holding a path as written ("." for a bare name).
std::string parent_of(const std::string& path);
// The last component of a path.
std::string_view base_name(const std::string& path);

}  // namespace voxt

#endif  // VOXT_PLATFORM_BLIND_LOOKUP_H
