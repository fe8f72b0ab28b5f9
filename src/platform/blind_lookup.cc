#include "platform/blind_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/text.h"

namespace voxt {

namespace {

// Listings kept at most: directories, names held one by one (some 300 KB at
// worst), and filters of large directories (1 MB each).
constexpr std::size_t kMaxListings = 64;
constexpr std::size_t kMaxListedNames = std::size_t{1} << 14;
constexpr std::size_t kMaxFilters = 2;
// A directory this large (ext4: some thousands of names) is read only when a
// name has too many letters to try each of its cases: one look per 256 bytes
// of directory, which cost about as much as reading them.
constexpr std::uint64_t kProbeDirBytes = std::uint64_t{1} << 16;
constexpr std::uint64_t kProbeBytesPerLook = 256;
constexpr std::uint64_t kMaxProbes = 4096;
// A read of a directory: as much as a directory stream reads at a time.
constexpr std::size_t kEntryBytes = 32768;

bool entry_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string_view> components(const std::string& written) {
  std::vector<std::string_view> parts;
  for (std::size_t pos = 0; pos < written.size();) {
    std::size_t end = written.find('/', pos);
    if (end == std::string::npos) end = written.size();
    if (end > pos) parts.push_back(std::string_view(written).substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

void append_part(std::string& out, std::string_view part) {
  if (!out.empty() && out.back() != '/') out += '/';
  out += part;
}

bool unusable(std::string_view name) { return name == "." || name == ".."; }

}  // namespace

bool failed_look(int error) { return error != 0 && error != ENOENT && error != ENOTDIR; }

std::string parent_of(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

std::string_view base_name(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string_view(path) : std::string_view(path).substr(cut + 1);
}

BlindLookup::Resolved BlindLookup::resolve(std::string_view path, const KnownDir* hint) {
  Resolved r;
  const std::string written = slashed(path);
  r.path = written;
  lookup_error_ = 0;
  if (written.empty()) return r;
  // A directory whose listing is kept, and current, answers at once.
  if (!listing_dirs_.empty()) {
    if (std::optional<Resolved> known = resolve_known(written, hint)) return std::move(*known);
  }
  if (looked_up(written)) {
    r.exists = true;
    return r;
  }
  const std::vector<std::string_view> parts = components(written);
  if (parts.empty()) return r;
  const std::string root = written[0] == '/' ? "/" : "";
  // Most often only the last component is missing: find the deepest directory
  // that exists as written, and match case-blind from there on only.
  std::size_t from = parts.size() - 1;
  std::string out;
  DirStamp base;
  bool have_base = false;
  for (; from > 0; --from) {
    out = root;
    for (std::size_t i = 0; i < from; ++i) append_part(out, parts[i]);
    struct stat st;
    if (::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      base = stamp_of(st);
      have_base = true;
      break;
    }
    note_lookup_error(errno);
  }
  if (from == 0) out = root;
  match_parts(parts, from, out, have_base ? &base : nullptr, r);
  if (have_base && from + 1 == parts.size() && !r.parent) r.seen = base;
  if (written.back() == '/' && !out.empty() && out.back() != '/') out += '/';
  r.path = std::move(out);
  return r;
}

void BlindLookup::match_parts(const std::vector<std::string_view>& parts, std::size_t from,
                              std::string& out, const DirStamp* base, Resolved& r) {
  bool searching = true;   // stops at the first component that exists in no case
  bool as_written = true;  // out is still the path as written
  for (std::size_t i = from; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const bool last = i + 1 == parts.size();
    if (!out.empty() && out.back() != '/') out += '/';
    std::string chosen(part);
    if (searching && !unusable(part)) {
      // The whole path as written is already known to be missing.
      const bool found = !(as_written && last) && looked_up(out + chosen);
      if (found) {
        if (last) r.exists = true;
      } else {
        std::string actual;
        std::optional<DirStamp> used;
        const DirStamp* known = as_written && i == from ? base : nullptr;
        if (find_blind(out.empty() ? "." : out, known, part, actual, used)) {
          chosen = actual;
          as_written = false;
          if (last) r.exists = true;
        } else {
          searching = false;
        }
        if (last) r.parent = used;
      }
    }
    out += chosen;
  }
}

void BlindLookup::note_lookup_error(int error) {
  if (lookup_error_ == 0 && failed_look(error)) lookup_error_ = error;
}

bool BlindLookup::looked_up(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  note_lookup_error(errno);
  return false;
}

bool BlindLookup::read_listing(const std::string& dir, DirListing* out, std::string_view part,
                               std::optional<std::string>& found) {
  found.reset();
  // The entries straight from the kernel into a buffer on the stack: a
  // directory stream's own buffer and look at the directory cost a lookup in
  // a small directory more than its read.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    note_lookup_error(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    note_lookup_error(errno);
    ::close(fd);
    return false;
  }
  ++directory_reads_;
  if (out) out->stamp = stamp_of(st);  // taken before the read: a later change moves it on
  alignas(struct dirent64) char entries[kEntryBytes];
  int error = 0;
  for (bool more = true; more;) {
    const ssize_t n = ::getdents64(fd, entries, sizeof entries);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error = errno;
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (unusable(name)) continue;
      if (!found && same_blind(name, part)) found.emplace(name);
      if (!out) {
        if (found) {
          more = false;
          break;
        }
        continue;
      }
      out->add_read(name);
    }
  }
  ::close(fd);
  // A listing cut short by an error is no listing: the name may be past it.
  if (found) error = 0;
  if (error != 0) {
    note_lookup_error(error);
    found.reset();
    return false;
  }
  return true;
}

bool BlindLookup::probe_variants(const std::string& dir, std::uint64_t bytes,
                                 std::string_view part, std::optional<std::string>& found) {
  found.reset();
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letters.push_back(i);
  }
  const std::uint64_t looks = std::min(kMaxProbes, bytes / kProbeBytesPerLook);
  if (letters.size() >= 63 || (std::uint64_t{1} << letters.size()) > looks) return false;
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  std::string variant(part);
  for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << letters.size()); ++mask) {
    for (std::size_t k = 0; k < letters.size(); ++k) {
      const char c = part[letters[k]];
      const char up = ascii_upper(c);
      variant[letters[k]] = (mask >> k) & 1U ? static_cast<char>(up - 'A' + 'a') : up;
    }
    if (variant == part) continue;  // missing as written: the caller looked
    if (!looked_up(prefix + variant)) continue;
    if (found) return false;  // twins: which comes first only a read tells
    found = variant;
  }
  return true;
}

void BlindLookup::drop(const DirStamp& stamp) {
  const auto it = listings_.find(DirKey{stamp.dev, stamp.ino});
  if (it == listings_.end()) return;
  listed_names_ -= it->second.size();
  if (!it->second.exact()) --filters_;
  listings_.erase(it);
}

BlindLookup::Listings::iterator BlindLookup::keep_listing(const std::string& dir,
                                                          DirListing&& fresh) {
  drop(fresh.stamp);  // the directory may have been replaced meanwhile
  const std::size_t count = fresh.size();
  if (listings_.size() >= kMaxListings || listed_names_ + count > kMaxListedNames ||
      (!fresh.exact() && filters_ >= kMaxFilters)) {
    listings_.clear();
    listing_dirs_.clear();
    listed_names_ = 0;
    filters_ = 0;
  }
  listed_names_ += count;
  if (!fresh.exact()) ++filters_;
  const DirKey key{fresh.stamp.dev, fresh.stamp.ino};
  const auto it = listings_.emplace(key, std::move(fresh)).first;
  if (listing_dirs_.size() >= 4 * kMaxListings) listing_dirs_.clear();
  std::string under = dir;  // as parent_of gives it: no final '/'
  while (under.size() > 1 && under.back() == '/') under.pop_back();
  listing_dirs_[std::move(under)] = key;
  return it;
}

void BlindLookup::keep_searched(const std::string& dir, DirListing&& listing) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return;
  const DirStamp now = stamp_of(st);
  // Changed during the walk (a purge deleting): read again when needed.
  if (!now.same_dir(listing.stamp) || !now.same_time(listing.stamp)) return;
  const auto it = listings_.find(DirKey{now.dev, now.ino});
  if (it != listings_.end() && it->second.stamp.same_time(now)) return;  // a current one kept
  keep_listing(dir, std::move(listing));
}

std::function<void(std::string_view)> BlindLookup::walk_listener(const std::string& dir,
                                                                 const struct stat& st) {
  auto listing = std::make_shared<DirListing>();
  listing->stamp = stamp_of(st);
  return [this, dir, listing](std::string_view name) {
    if (!name.empty()) {
      listing->add_read(name);
    } else {
      keep_searched(dir, std::move(*listing));
    }
  };
}

bool BlindLookup::find_blind(const std::string& dir, const DirStamp* known, std::string_view part,
                             std::string& actual, std::optional<DirStamp>& used) {
  DirStamp now;
  if (known) {
    now = *known;
  } else {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      note_lookup_error(errno);
      return false;
    }
    now = stamp_of(st);
  }
  std::optional<std::string> found;
  auto it = listings_.find(DirKey{now.dev, now.ino});
  if (it == listings_.end() || !it->second.stamp.same_time(now)) {
    if (it != listings_.end()) drop(now);
    if (now.bytes >= kProbeDirBytes && probe_variants(dir, now.bytes, part, found)) {
      if (!found) return false;
      actual = std::move(*found);
      return true;
    }
    DirListing fresh;
    if (!read_listing(dir, &fresh, part, found)) return false;
    it = keep_listing(dir, std::move(fresh));
  } else if (it->second.exact()) {
    const std::string_view name = it->second.find(part);
    if (!name.empty()) found.emplace(name);
  } else if (it->second.filter.may_hold(part)) {
    // Maybe there: only the directory itself can tell, and which name first.
    if (!probe_variants(dir, now.bytes, part, found) && !read_listing(dir, nullptr, part, found))
      return false;
  }
  used = it->second.stamp;
  if (!found) return false;
  actual = std::move(*found);
  return true;
}

std::optional<DirStamp> BlindLookup::current_listing(const std::string& dir) {
  if (listings_.empty()) return std::nullopt;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  return current_listing(stamp_of(st));
}

std::optional<DirStamp> BlindLookup::current_listing(const DirStamp& now) {
  const auto it = listings_.find(DirKey{now.dev, now.ino});
  if (it == listings_.end()) return std::nullopt;
  if (!it->second.stamp.same_time(now)) {
    drop(now);
    return std::nullopt;
  }
  return now;
}

void BlindLookup::carry(const DirStamp& before, const DirStamp& now, std::string_view removed,
                        std::string_view added) {
  const auto it = listings_.find(DirKey{before.dev, before.ino});
  if (it == listings_.end()) return;
  DirListing& listing = it->second;
  // Only a listing that was current just before the change, of this very
  // directory, can be carried over it.
  if (!listing.stamp.same_time(before) || !now.same_dir(before)) {
    drop(before);
    return;
  }
  const bool kept =
      listing.exact() ? carry_exact(listing, removed, added) : carry_filter(listing, removed, added);
  if (!kept) {
    drop(before);
    return;
  }
  listing.stamp = now;
  if (listing.exact() && listing.size() > kExactNames) {  // grown past what is kept name by name
    if (listing.twins || filters_ >= kMaxFilters) {
      drop(now);
      return;
    }
    listed_names_ -= listing.size();
    listing.make_filter();
    ++filters_;
  }
}

bool BlindLookup::carry_filter(DirListing& listing, std::string_view removed,
                               std::string_view added) {
  // The filter counts each name on disk: the name removed was one of them.
  if (unusable(removed) || unusable(added) ||
      (!removed.empty() && !listing.filter.remove(removed)))
    return false;
  if (!added.empty()) listing.filter.add(added);
  return true;
}

bool BlindLookup::carry_exact(DirListing& listing, std::string_view removed,
                              std::string_view added) {
  if (!removed.empty()) {
    const std::string_view entry = listing.find(removed);
    const bool first = entry == removed;
    // A name the listing did not know, or the first of several twins (which
    // one comes next on disk is unknown): read the directory again when next
    // needed.
    if (unusable(removed) || entry.empty() || first == listing.twins) return false;
    if (first) {
      listing.erase(removed);
      --listed_names_;
    }
  }
  if (!added.empty()) {
    if (unusable(added)) return false;
    if (listing.add(added)) {
      ++listed_names_;
    } else if (listing.find(added) != added) {
      return false;  // a new twin: its place on disk is unknown
    }
  }
  return true;
}

std::optional<BlindLookup::Resolved> BlindLookup::resolve_known(const std::string& written,
                                                                const KnownDir* hint) {
  const std::size_t cut = written.find_last_of('/');
  if (cut != std::string::npos && cut + 1 == written.size()) return std::nullopt;
  const std::string dir = parent_of(written);
  const std::string_view base = base_name(written);
  if (unusable(base)) return std::nullopt;
  const auto known = listing_dirs_.find(dir);
  if (known == listing_dirs_.end()) return std::nullopt;
  DirStamp now;
  if (hint && hint->first == dir) {
    now = hint->second;
  } else {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    now = stamp_of(st);
  }
  if (known->second != DirKey{now.dev, now.ino}) return std::nullopt;
  const auto it = listings_.find(known->second);
  if (it == listings_.end() || !it->second.stamp.same_time(now)) return std::nullopt;
  const DirListing& listing = it->second;
  Resolved r;
  r.path = written;
  r.parent = now;
  r.dir = dir;
  if (!listing.exact()) {
    if (!listing.filter.may_hold(base)) return r;
    // The disk must tell: as written first.
    if (!entry_exists(written)) return std::nullopt;
    r.exists = true;
    return r;
  }
  if (listing.twins) return std::nullopt;  // which of them is the name as written?
  const std::string_view name = listing.find(base);
  if (name.empty()) return r;
  r.exists = true;
  if (name != base)
    r.path = written.substr(0, cut == std::string::npos ? 0 : cut + 1) + std::string(name);
  return r;
}

}  // namespace voxt
