/*
 * Keeps the names of one directory for lookup without regard to case: name by name while they are
 * few, as a counting filter beyond that. Exact names lie end to end in one pool, and an
 * open-addressed hash table holds their offsets plus one, leaving zero for a free slot. Names read
 * from disk enter through add_read, which switches to the filter past kExactNames; from then on a
 * miss is certain but a hit only means perhaps.
 */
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

DirStamp stamp_of(const struct stat& st) {
  DirStamp stamp;
  stamp.dev = static_cast<std::uint64_t>(st.st_dev);
  stamp.ino = static_cast<std::uint64_t>(st.st_ino);
  stamp.sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  stamp.bytes = static_cast<std::uint64_t>(st.st_size);
  return stamp;
}

void NameFilter::reset(std::size_t counters) {
  size_ = counters;
  counts_.assign((counters + 1) / 2, 0);
}

template <typename Fn>
bool NameFilter::each_slot(std::string_view name, Fn fn) const {
  const std::uint64_t h = blind_hash(name);
  // An odd step shares no factor with a power-of-two size, which the mask below requires, so the
  // slots of one name differ from each other.
  const std::uint64_t step = (h >> 32) | 1;
  const std::size_t mask = size_ - 1;
  for (int i = 0; i < kFilterHashes; ++i)
    if (!fn(static_cast<std::size_t>((h + static_cast<std::uint64_t>(i) * step) & mask)))
      return false;
  return true;
}

// Two counters of four bits a byte: at most six names share a counter of a
// filter this size in all likelihood, and one that is full stays full.
unsigned NameFilter::count(std::size_t i) const {
  return (counts_[i / 2] >> (i % 2 * 4)) & kFullCount;
}

void NameFilter::set_count(std::size_t i, unsigned n) {
  // Counter 5 is the high half of byte 2: the shift is 4, and the mask keeps counter 4 as it was.
  const unsigned shift = i % 2 * 4;
  auto& byte = counts_[i / 2];
  byte = static_cast<std::uint8_t>((byte & ~(kFullCount << shift)) | (n << shift));
}

void NameFilter::add(std::string_view name) {
  each_slot(name, [this](std::size_t i) {
    if (const unsigned n = count(i); n < kFullCount) set_count(i, n + 1);
    return true;
  });
}

bool NameFilter::remove(std::string_view name) {
  if (!may_hold(name)) return false;
  each_slot(name, [this](std::size_t i) {
    // A full counter has lost its true count, so lowering it could in time hide a name still
    // there.
    if (const unsigned n = count(i); n < kFullCount) set_count(i, n - 1);
    return true;
  });
  return true;
}

bool NameFilter::may_hold(std::string_view name) const {
  return each_slot(name, [this](std::size_t i) { return count(i) != 0; });
}

std::size_t DirListing::slot_of(std::string_view name) const {
  if (slots_.empty()) return kNone;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(blind_hash(name)) & mask;; i = (i + 1) & mask) {
    const std::uint32_t v = slots_[i];
    // A free slot ends the probe, and make_room leaves at least a quarter of them free; kGone
    // slots are passed over.
    if (v == 0) return kNone;
    if (v != kGone && same_blind(at(v), name)) return i;
  }
}

void DirListing::make_room() {
  // With 16 slots the twelfth name still fits (48 <= 48); the thirteenth rebuilds, into 32 slots
  // if all twelve are live. Rebuilding also sheds kGone slots and the pool bytes of erased names.
  if ((used_ + 1) * 4 <= slots_.size() * 3 && dead_ <= pool_.size() / 2 + 4096) return;
  std::size_t size = 16;
  while (size < (live_ + 1) * 2) size *= 2;
  std::string pool;
  std::vector<std::uint32_t> slots(size, 0);
  for (const std::uint32_t v : slots_) {
    if (v == 0 || v == kGone) continue;
    const std::string_view name = at(v);
    std::size_t i = static_cast<std::size_t>(blind_hash(name)) & (size - 1);
    while (slots[i] != 0) i = (i + 1) & (size - 1);
    slots[i] = static_cast<std::uint32_t>(pool.size() + 1);
    pool.append(name);
    pool.push_back('\0');
  }
  pool_ = std::move(pool);
  slots_ = std::move(slots);
  used_ = live_;
  dead_ = 0;
}

bool DirListing::add(std::string_view name) {
  if (!exact()) {
    const bool held = filter.may_hold(name);
    filter.add(name);
    return !held;
  }
  if (slot_of(name) != kNone) return false;
  make_room();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(blind_hash(name)) & mask;
  while (slots_[i] != 0 && slots_[i] != kGone) i = (i + 1) & mask;
  // A reused kGone slot is already counted in used_.
  if (slots_[i] == 0) ++used_;
  slots_[i] = static_cast<std::uint32_t>(pool_.size() + 1);
  pool_.append(name);
  pool_.push_back('\0');
  ++live_;
  return true;
}

void DirListing::add_read(std::string_view name) {
  if (!exact()) {
    filter.add(name);
    return;
  }
  // The first of several names equal but for case stays the match; later ones are set aside so
  // that make_filter can count them.
  if (!add(name)) {
    twins = true;
    twin_names_.emplace_back(name);
  }
  if (live_ + twin_names_.size() > kExactNames) make_filter();
}

std::string_view DirListing::find(std::string_view name) const {
  const std::size_t i = slot_of(name);
  return i == kNone ? std::string_view() : at(slots_[i]);
}

void DirListing::erase(std::string_view name) {
  const std::size_t i = slot_of(name);
  if (i == kNone) return;
  dead_ += at(slots_[i]).size() + 1;
  // Zero here would cut the probe short for names placed beyond this slot.
  slots_[i] = kGone;
  --live_;
}

void DirListing::make_filter() {
  filter.reset(kFilterCounters);
  // The filter counts every name on disk, twins each once.
  for (const std::uint32_t v : slots_)
    if (v != 0 && v != kGone) filter.add(at(v));
  for (const std::string& name : twin_names_) filter.add(name);
  twins = false;
  live_ = used_ = dead_ = 0;
  // Swapping frees the pool, so its names had to be counted first.
  std::string().swap(pool_);
  std::vector<std::uint32_t>().swap(slots_);
  std::vector<std::string>().swap(twin_names_);
}

}  // namespace voxt
