#include "platform/dir_listing.h"

#include <sys/stat.h>

#include <utility>

#include "platform/text.h"

namespace voxt {

namespace {

constexpr int kFilterHashes = 6;

// 64-bit hash of the upper-cased name (FNV-1a, then a final mix).
std::uint64_t blind_hash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(ascii_upper(c));
    h *= 1099511628211ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

}  // namespace

std::string upper_copy(std::string_view name) {
  std::string up(name);
  upper_case(up);
  return up;
}

DirStamp stamp_of(const struct stat& st) {
  DirStamp stamp;
  stamp.dev = static_cast<std::uint64_t>(st.st_dev);
  stamp.ino = static_cast<std::uint64_t>(st.st_ino);
  stamp.sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  stamp.bytes = static_cast<std::uint64_t>(st.st_size);
  return stamp;
}

void NameFilter::reset(std::size_t counters) { counts_.assign(counters, 0); }

template <typename Fn>
bool NameFilter::each_slot(std::string_view name, Fn fn) const {
  const std::uint64_t h = blind_hash(name);
  const std::uint64_t step = (h >> 32) | 1;
  const std::size_t mask = counts_.size() - 1;
  for (int i = 0; i < kFilterHashes; ++i)
    if (!fn(static_cast<std::size_t>((h + static_cast<std::uint64_t>(i) * step) & mask)))
      return false;
  return true;
}

void NameFilter::add(std::string_view name) {
  each_slot(name, [this](std::size_t i) {
    if (counts_[i] < 255) ++counts_[i];  // a full counter stays full
    return true;
  });
}

bool NameFilter::remove(std::string_view name) {
  if (!may_hold(name)) return false;
  each_slot(name, [this](std::size_t i) {
    if (counts_[i] < 255) --counts_[i];
    return true;
  });
  return true;
}

bool NameFilter::may_hold(std::string_view name) const {
  return each_slot(name, [this](std::size_t i) { return counts_[i] != 0; });
}

bool DirListing::add(std::string_view name) {
  if (!exact()) {
    const bool held = filter.may_hold(name);
    filter.add(name);
    return !held;
  }
  std::string up = upper_copy(name);
  const auto [entry, added] = upper.insert(up);
  if (added && *entry != name) cased.emplace(std::move(up), name);
  return added;
}

void DirListing::add_read(std::vector<std::string>& names, std::string_view name) {
  if (!exact()) {
    filter.add(name);
    return;
  }
  names.emplace_back(name);
  if (!add(name)) twins = true;
  if (names.size() > kExactNames) {
    make_filter(&names);
    std::vector<std::string>().swap(names);
  }
}

const std::string* DirListing::find(const std::string& up) const {
  const auto entry = upper.find(up);
  if (entry == upper.end()) return nullptr;
  const auto on_disk = cased.find(up);
  return on_disk == cased.end() ? &*entry : &on_disk->second;
}

void DirListing::erase(const std::string& up) {
  upper.erase(up);
  cased.erase(up);
}

void DirListing::make_filter(const std::vector<std::string>* on_disk) {
  filter.reset(kFilterCounters);
  // The filter counts every name on disk, twins each once: from the names
  // themselves when given, else from a listing without twins.
  if (on_disk) {
    for (const std::string& name : *on_disk) filter.add(name);
  } else {
    for (const std::string& up : upper) filter.add(up);
  }
  twins = false;
  std::unordered_set<std::string>().swap(upper);
  std::unordered_map<std::string, std::string>().swap(cased);
}

}  // namespace voxt
