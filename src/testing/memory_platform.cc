#include "testing/memory_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include "platform/text.h"

namespace voxt {

struct MemoryPlatform::Node {
  std::string name;
  bool is_dir = false;
  std::string data;
  DosDate date = 0;
  DosTime time = 0;
  // Directory slots in DOS order; a null slot is free and is taken first.
  std::vector<std::shared_ptr<Node>> slots;
  // What stable storage holds of it (the power-cut model): a file's data and
  // stamp, a directory's slots with the names they had when flushed.
  std::string durable_data;
  DosDate durable_date = 0;
  DosTime durable_time = 0;
  std::vector<std::pair<std::string, std::shared_ptr<Node>>> durable_slots;
  // FAT: renamed since the file was last flushed, so an entry a directory
  // flush writes now is empty; such an entry is on disk; the file was
  // deleted and the table on disk has its clusters free.
  bool entry_unwritten = false;
  bool durable_entry_empty = false;
  bool durable_clusters_free = false;
  // A journalled disk: the shortest length a truncation gave the file since
  // its data was last flushed (the journal logs the truncation, not the
  // data written after it).
  std::size_t shortest = std::string::npos;
};

void MemoryPlatform::Power::table_written() {
  for (const auto& node : freed) node->durable_clusters_free = true;
  freed.clear();
}

namespace {

// A journal commit: every name, stamp and truncation made so far is on
// disk, and no data that was not flushed (delayed allocation: a file's new
// blocks, and so its new size, wait for its own flush).
void commit_metadata(MemoryPlatform::Node& node) {
  if (!node.is_dir) {
    node.durable_date = node.date;
    node.durable_time = node.time;
    if (node.shortest < node.durable_data.size()) node.durable_data.resize(node.shortest);
    node.shortest = std::string::npos;
    return;
  }
  node.durable_date = node.date;
  node.durable_time = node.time;
  node.durable_slots.clear();
  for (const auto& slot : node.slots) {
    node.durable_slots.emplace_back(slot ? slot->name : std::string(), slot);
    if (slot) commit_metadata(*slot);
  }
}

}  // namespace

void MemoryPlatform::Power::journal_commit() {
  if (model && disk->journalled()) commit_metadata(*disk->root_);
}

namespace {

using Node = MemoryPlatform::Node;

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  std::string cur;
  auto push = [&] {
    if (cur.empty() || cur == ".") {
    } else if (cur == "..") {
      if (!out.empty()) out.pop_back();
    } else {
      out.push_back(cur);
    }
    cur.clear();
  };
  for (const char c : path) {
    if (c == '/' || c == '\\')
      push();
    else
      cur.push_back(c);
  }
  push();
  return out;
}

// The slot of name in dir: the exact name first, else the first case-blind
// match. -1 when none.
std::ptrdiff_t find_slot(const Node& dir, std::string_view name) {
  for (std::size_t i = 0; i < dir.slots.size(); ++i)
    if (dir.slots[i] && dir.slots[i]->name == name) return static_cast<std::ptrdiff_t>(i);
  for (std::size_t i = 0; i < dir.slots.size(); ++i)
    if (dir.slots[i] && same_blind(dir.slots[i]->name, name)) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

void take_free_slot(Node& dir, std::shared_ptr<Node> node) {
  for (auto& slot : dir.slots) {
    if (!slot) {
      slot = std::move(node);
      return;
    }
  }
  dir.slots.push_back(std::move(node));
}

// Where a path leads: its parent directory (null when a parent is missing or
// not a directory) and its slot there (-1 when the entry does not exist).
struct Place {
  Node* parent = nullptr;
  std::ptrdiff_t index = -1;
  std::string leaf;   // last component as written
  bool root = false;  // the path names the root itself
  std::shared_ptr<Node> node() const {
    return (parent && index >= 0) ? parent->slots[static_cast<std::size_t>(index)] : nullptr;
  }
};

Place locate(Node& root, std::string_view path) {
  Place place;
  const std::vector<std::string> parts = components(path);
  if (parts.empty()) {
    place.root = true;
    return place;
  }
  Node* dir = &root;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::ptrdiff_t k = find_slot(*dir, parts[i]);
    if (k < 0 || !dir->slots[static_cast<std::size_t>(k)]->is_dir) return place;
    dir = dir->slots[static_cast<std::size_t>(k)].get();
  }
  place.parent = dir;
  place.leaf = parts.back();
  place.index = find_slot(*dir, place.leaf);
  return place;
}

// Directory node of a path ("" or "/" is the root); null when none.
Node* locate_dir(Node& root, std::string_view path) {
  const Place place = locate(root, path);
  if (place.root) return &root;
  const std::shared_ptr<Node> node = place.node();
  return (node && node->is_dir) ? node.get() : nullptr;
}

bool subtree_holds(const Node& dir, const Node* target) {
  for (const auto& slot : dir.slots)
    if (slot && slot->is_dir && (slot.get() == target || subtree_holds(*slot, target))) return true;
  return false;
}

bool is_temp_name(std::string_view name) {
  return name.substr(0, kTempPrefix.size()) == kTempPrefix;
}

std::string upper_name(std::string_view name) {
  std::string out(name);
  upper_case(out);
  return out;
}

// FAT: the directory's entries as they stand now go to disk (a renamed
// file's empty until the file is flushed).
void write_entries(Node& dir) {
  dir.durable_slots.clear();
  for (const auto& slot : dir.slots) {
    dir.durable_slots.emplace_back(slot ? slot->name : std::string(), slot);
    if (slot && slot->entry_unwritten) slot->durable_entry_empty = true;
  }
}

class MemoryRawFile : public RawFile {
 public:
  MemoryRawFile(std::shared_ptr<Node> node, bool can_read, bool can_write, bool append,
                const DosDate* clock_date, const DosTime* clock_time, MemoryPlatform::Power* power,
                Node* dir = nullptr)
      : dir_(dir),
        node_(std::move(node)),
        can_read_(can_read),
        can_write_(can_write),
        append_(append),
        clock_date_(clock_date),
        clock_time_(clock_time),
        power_(power) {}

  std::int64_t read(char* buf, std::size_t n) override {
    if (!open_ || !can_read_) return -1;
    const std::string& data = node_->data;
    if (pos_ >= data.size()) return 0;
    const std::size_t take = std::min(n, data.size() - pos_);
    std::memcpy(buf, data.data() + pos_, take);
    pos_ += take;
    return static_cast<std::int64_t>(take);
  }
  Status write(const char* buf, std::size_t n) override {
    if (!open_ || !can_write_) return Status::failed(EBADF);
    if (!power_->change()) return cut();
    std::string& data = node_->data;
    if (append_) pos_ = data.size();
    if (power_->capacity > 0) {
      const std::size_t end = pos_ + n;
      const std::size_t growth = end > data.size() ? end - data.size() : 0;
      const std::uint64_t used = power_->disk->used_bytes();
      const std::uint64_t room = power_->capacity > used ? power_->capacity - used : 0;
      if (growth > room) {
        // The disk takes what fits.
        const std::size_t fits = n - static_cast<std::size_t>(growth - room);
        write_at(buf, fits);
        return fail(ENOSPC);
      }
    }
    write_at(buf, n);
    return Status::done();
  }
  void write_at(const char* buf, std::size_t n) {
    std::string& data = node_->data;
    if (pos_ > data.size()) data.resize(pos_, '\0');
    const std::size_t overlap = std::min(n, data.size() - pos_);
    data.replace(pos_, overlap, buf, n);
    pos_ += n;
    node_->date = *clock_date_;
    node_->time = *clock_time_;
  }
  Status seek(std::int64_t offset) override {
    if (!open_ || offset < 0) return Status::failed(open_ ? EINVAL : EBADF);
    pos_ = static_cast<std::size_t>(offset);
    return Status::done();
  }
  std::int64_t tell() override { return open_ ? static_cast<std::int64_t>(pos_) : -1; }
  std::int64_t length() override {
    return open_ ? static_cast<std::int64_t>(node_->data.size()) : -1;
  }
  Status truncate(std::int64_t length) override {
    if (!open_ || !can_write_ || length < 0) return Status::failed(length < 0 ? EINVAL : EBADF);
    if (!power_->change()) return cut();
    node_->data.resize(static_cast<std::size_t>(length), '\0');
    node_->shortest = std::min(node_->shortest, node_->data.size());
    node_->date = *clock_date_;
    node_->time = *clock_time_;
    return Status::done();
  }
  Status get_stamp(DosDate& date, DosTime& time) override {
    if (!open_) return fail(EBADF);
    date = node_->date;
    time = node_->time;
    return Status::done();
  }
  Status set_stamp(DosDate date, DosTime time) override {
    if (!open_) return fail(EBADF);
    if (!power_->change()) {
      return cut();
    }
    node_->date = date;
    node_->time = time;
    return Status::done();
  }
  Status sync() override {
    if (!open_) return Status::failed(EBADF);
    if (!power_->change()) return cut();
    ++power_->flushes;
    // A journalled disk commits its journal with the file: every name
    // change made so far, in any directory, is on disk with its data.
    power_->journal_commit();
    node_->durable_data = node_->data;
    node_->durable_date = node_->date;
    node_->durable_time = node_->time;
    node_->shortest = std::string::npos;
    node_->entry_unwritten = false;
    node_->durable_entry_empty = false;
    if (power_->model) power_->table_written();
    // On FAT the file's entry goes to disk in its directory's sector, with
    // the entries beside it as they stand (taken here as the whole
    // directory: a small one fits in a sector).
    if (power_->model && dir_ && power_->disk->fat()) write_entries(*dir_);
    return Status::done();
  }
  Status close() override {
    const bool was_open = open_;
    open_ = false;
    return was_open ? Status::done() : Status::failed(EBADF);
  }
  int error_code() const override { return error_; }
  int native_handle() const override { return open_ ? handle_ : -1; }
  void set_handle(int handle) { handle_ = handle; }

 private:
  Status cut() { return fail(EIO); }
  Status fail(int error) {
    error_ = error;
    return Status::failed(error);
  }
  Node* dir_;  // where its entry is: the directory it was opened in
  std::shared_ptr<Node> node_;
  bool can_read_;
  bool can_write_;
  bool append_;
  const DosDate* clock_date_;
  const DosTime* clock_time_;
  MemoryPlatform::Power* power_;
  std::size_t pos_ = 0;
  bool open_ = true;
  int error_ = 0;
  int handle_ = -1;  // a file with no name yet: its key in the platform
};

// Stable storage takes the node (and, for a directory, all below) as it is.
void flush_node(Node& node) {
  node.shortest = std::string::npos;
  node.durable_data = node.data;
  node.durable_date = node.date;
  node.durable_time = node.time;
  node.entry_unwritten = false;
  node.durable_entry_empty = false;
  if (!node.is_dir) return;
  node.durable_slots.clear();
  for (const auto& slot : node.slots) {
    node.durable_slots.emplace_back(slot ? slot->name : std::string(), slot);
    if (slot) flush_node(*slot);
  }
}

// The node (and all below) as stable storage holds it.
void revert_node(Node& node) {
  // A FAT entry without its clusters: an empty file, or one whose clusters
  // are free (fsck cuts it to nothing).
  if (node.durable_entry_empty || node.durable_clusters_free) node.durable_data.clear();
  node.durable_entry_empty = false;
  node.durable_clusters_free = false;
  node.entry_unwritten = false;
  node.shortest = std::string::npos;
  node.data = node.durable_data;
  node.date = node.durable_date;
  node.time = node.durable_time;
  if (!node.is_dir) return;
  node.slots.clear();
  for (const auto& [name, slot] : node.durable_slots) {
    if (slot) slot->name = name;
    node.slots.push_back(slot);
  }
  for (const auto& slot : node.slots)
    if (slot) revert_node(*slot);
}

class MemorySearch : public DirSearch {
 public:
  explicit MemorySearch(std::shared_ptr<Node> dir, Node* root)
      : dir_(std::move(dir)), root_(root) {}
  // Walks the slots from where the last call stopped, as DOS does, so files
  // created or deleted during the search show as they would there.
  bool next(FoundFile& found) override {
    Node* dir = dir_ ? dir_.get() : root_;
    while (index_ < dir->slots.size()) {
      const std::shared_ptr<Node>& slot = dir->slots[index_++];
      if (!slot || slot->is_dir || is_temp_name(slot->name)) continue;
      found.name = upper_name(slot->name);
      found.disk_name = slot->name;
      found.date = slot->date;
      found.time = slot->time;
      found.size = slot->data.size();
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<Node> dir_;  // null for the root
  Node* root_;
  std::size_t index_ = 0;
};

}  // namespace

MemoryPlatform::MemoryPlatform() : root_(std::make_unique<Node>()) { root_->is_dir = true; }
MemoryPlatform::~MemoryPlatform() = default;

void MemoryPlatform::add_file(std::string_view path, std::string_view bytes, DosDate date,
                              DosTime time) {
  const std::vector<std::string> parts = components(path);
  if (parts.empty()) return;
  std::string dir;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) dir += "/" + parts[i];
  add_directory(dir);
  Place place = locate(*root_, path);
  if (!place.parent) return;
  std::shared_ptr<Node> node = place.node();
  if (node && node->is_dir) return;
  if (!node) {
    node = std::make_shared<Node>();
    node->name = place.leaf;
    take_free_slot(*place.parent, node);
  }
  node->data = std::string(bytes);
  node->date = date;
  node->time = time;
}

void MemoryPlatform::add_directory(std::string_view path) {
  Node* dir = root_.get();
  for (const std::string& part : components(path)) {
    const std::ptrdiff_t k = find_slot(*dir, part);
    if (k >= 0) {
      Node* child = dir->slots[static_cast<std::size_t>(k)].get();
      if (!child->is_dir) return;
      dir = child;
      continue;
    }
    auto node = std::make_shared<Node>();
    node->name = part;
    node->is_dir = true;
    node->date = clock_date_;
    node->time = clock_time_;
    Node* raw = node.get();
    take_free_slot(*dir, std::move(node));
    dir = raw;
  }
}

bool MemoryPlatform::has_file(std::string_view path) const {
  const std::shared_ptr<Node> node = locate(*root_, path).node();
  return node && !node->is_dir;
}

bool MemoryPlatform::has_directory(std::string_view path) const {
  return locate_dir(*root_, path) != nullptr;
}

std::optional<std::string> MemoryPlatform::contents(std::string_view path) const {
  const std::shared_ptr<Node> node = locate(*root_, path).node();
  if (!node || node->is_dir) return std::nullopt;
  return node->data;
}

bool MemoryPlatform::stamp_of(std::string_view path, DosDate& date, DosTime& time) const {
  const std::shared_ptr<Node> node = locate(*root_, path).node();
  if (!node) return false;
  date = node->date;
  time = node->time;
  return true;
}

bool MemoryPlatform::file_identity(std::string_view path, FileIdentity& identity) {
  const std::shared_ptr<Node> node = locate(*root_, path).node();
  if (!node || node->is_dir) {
    last_error_ = node ? EISDIR : ENOENT;
    return false;
  }
  identity = FileIdentity{};
  // A node lives as long as the file: its address is its serial.
  identity.serial = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node.get()));
  identity.size = static_cast<std::int64_t>(node->data.size());
  identity.date = node->date;
  identity.time = node->time;
  return true;
}

std::vector<std::string> MemoryPlatform::entries(std::string_view dir) const {
  std::vector<std::string> out;
  const Node* node = locate_dir(*root_, dir);
  if (!node) return out;
  for (const auto& slot : node->slots)
    if (slot) out.push_back(slot->name);
  return out;
}

void MemoryPlatform::set_today(CalendarDate date) { today_ = date; }

void MemoryPlatform::set_clock(DosDate date, DosTime time) {
  clock_date_ = date;
  clock_time_ = time;
}

void MemoryPlatform::set_input(std::string text) {
  input_ = std::move(text);
  input_pos_ = 0;
}

namespace {
std::uint64_t bytes_below(const Node& node) {
  std::uint64_t total = node.data.size();
  for (const auto& slot : node.slots)
    if (slot) total += bytes_below(*slot);
  return total;
}
}  // namespace

std::uint64_t MemoryPlatform::used_bytes() const { return bytes_below(*root_); }

void MemoryPlatform::start_power_model() {
  const std::uint64_t capacity = power_.capacity;
  power_ = Power{};
  power_.capacity = capacity;
  power_.disk = this;
  power_.model = true;
  flush_node(*root_);
}

void MemoryPlatform::restore_power_after_commit() {
  power_.journal_commit();
  restore_power();
}

void MemoryPlatform::restore_power(bool keep_unflushed) {
  if (power_.model && !keep_unflushed) revert_node(*root_);
  power_.dead = false;
  power_.calls = 0;
  power_.cut_after = 0;
}

Status MemoryPlatform::sync_all() {
  if (!power_.change()) return fail(EIO);
  ++power_.flushes;
  if (power_.model) {
    flush_node(*root_);
    power_.freed.clear();  // their entries went with their directories
  }
  return Status::done();
}

Status MemoryPlatform::sync_directory(std::string_view dir) {
  Node* node = locate_dir(*root_, dir);
  if (!node) return fail(ENOENT);
  if (!power_.change()) return fail(EIO);
  ++power_.flushes;
  if (!power_.model) return Status::done();
  if (journalled()) {
    // The journal's commit: all names, of every directory.
    power_.journal_commit();
    return Status::done();
  }
  // Its names only: the data of its files, and what lies below, stay as
  // they were flushed.
  write_entries(*node);
  power_.table_written();
  return Status::done();
}

Status MemoryPlatform::delete_file(std::string_view path) {
  const Place place = locate(*root_, path);
  const std::shared_ptr<Node> node = place.node();
  if (!node) return fail(ENOENT);
  if (node->is_dir) return fail(EISDIR);
  if (!power_.change()) return fail(EIO);
  place.parent->slots[static_cast<std::size_t>(place.index)].reset();
  if (power_.model && keeps_slot_order_) power_.freed.push_back(node);
  return Status::done();
}

Status MemoryPlatform::rename_file(std::string_view from, std::string_view to) {
  const Place src = locate(*root_, from);
  const std::shared_ptr<Node> node = src.node();
  if (!node) return fail(ENOENT);
  const Place dst = locate(*root_, to);
  if (!dst.parent) return fail(dst.root ? EEXIST : ENOENT);
  if (dst.index >= 0) return fail(EEXIST);
  // A directory cannot move into itself.
  if (node->is_dir && (node.get() == dst.parent || subtree_holds(*node, dst.parent)))
    return fail(EINVAL);
  if (!power_.change()) return fail(EIO);
  if (keeps_slot_order_ && !node->is_dir) node->entry_unwritten = true;
  if (dst.parent == src.parent) {
    node->name = dst.leaf;  // same directory: keeps its slot
    return Status::done();
  }
  src.parent->slots[static_cast<std::size_t>(src.index)].reset();
  node->name = dst.leaf;
  take_free_slot(*dst.parent, node);
  return Status::done();
}

Status MemoryPlatform::replace_file(std::string_view from, std::string_view to) {
  const Place src = locate(*root_, from);
  const std::shared_ptr<Node> node = src.node();
  if (!node) return fail(ENOENT);
  if (node->is_dir) return fail(EISDIR);
  const Place dst = locate(*root_, to);
  if (!dst.parent) return fail(dst.root ? EISDIR : ENOENT);
  const std::shared_ptr<Node> old = dst.node();
  if (old == node) return Status::done();
  if (old && old->is_dir) return fail(EISDIR);
  if (!power_.change()) return fail(EIO);
  src.parent->slots[static_cast<std::size_t>(src.index)].reset();
  if (old) {
    // Takes over the target's entry, as a FAT rename over a file does.
    node->name = old->name;
    dst.parent->slots[static_cast<std::size_t>(dst.index)] = node;
  } else {
    node->name = dst.leaf;
    take_free_slot(*dst.parent, node);
  }
  return Status::done();
}

Status MemoryPlatform::make_directory(std::string_view path) {
  const Place place = locate(*root_, path);
  if (place.root) return fail(EEXIST);
  if (!place.parent) return fail(ENOENT);
  if (place.index >= 0) return fail(EEXIST);
  if (!power_.change()) return fail(EIO);
  auto node = std::make_shared<Node>();
  node->name = place.leaf;
  node->is_dir = true;
  node->date = clock_date_;
  node->time = clock_time_;
  take_free_slot(*place.parent, std::move(node));
  return Status::done();
}

bool MemoryPlatform::file_exists(std::string_view path) {
  const Place place = locate(*root_, path);
  return place.root || place.node() != nullptr;
}

bool MemoryPlatform::is_plain_file(std::string_view path) { return has_file(path); }

int MemoryPlatform::remove_temp_files(std::string_view dir) {
  Node* node = locate_dir(*root_, dir);
  if (!node) return 0;
  int count = 0;
  for (auto& slot : node->slots) {
    if (slot && !slot->is_dir && is_temp_name(slot->name)) {
      if (!power_.change()) break;
      slot.reset();
      ++count;
    }
  }
  return count;
}

std::unique_ptr<DirSearch> MemoryPlatform::find_first(std::string_view pattern, int /*attributes*/,
                                                      FoundFile& first) {
  std::string_view dir = pattern;
  if (dir.size() >= 3 && dir.substr(dir.size() - 3) == "*.*") dir.remove_suffix(3);
  std::shared_ptr<Node> dir_node;
  const Place place = locate(*root_, dir);
  if (!place.root) {
    dir_node = place.node();
    if (!dir_node || !dir_node->is_dir) {
      last_error_ = ENOENT;
      return nullptr;
    }
  }
  auto search = std::make_unique<MemorySearch>(std::move(dir_node), root_.get());
  if (!search->next(first)) {
    last_error_ = ENOENT;
    return nullptr;
  }
  return search;
}

bool MemoryPlatform::console_read_line(std::string& line) {
  line.clear();
  if (input_pos_ >= input_.size()) return false;
  const std::size_t end = input_.find('\n', input_pos_);
  if (end == std::string::npos) {
    line = input_.substr(input_pos_);
    input_pos_ = input_.size();
  } else {
    line = input_.substr(input_pos_, end - input_pos_);
    input_pos_ = end + 1;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::unique_ptr<DirSearch> MemoryPlatform::find_first_name(std::string_view pattern,
                                                           int attributes, FoundFile& first) {
  return find_first(pattern, attributes, first);
}

std::unique_ptr<RawFile> MemoryPlatform::open_unnamed_raw(std::string_view dir) {
  if (!unnamed_files_) {
    last_error_ = EOPNOTSUPP;
    return nullptr;
  }
  if (!locate_dir(*root_, dir)) {
    last_error_ = ENOENT;
    return nullptr;
  }
  if (!power_.change()) {
    last_error_ = EIO;
    return nullptr;
  }
  auto node = std::make_shared<Node>();
  node->date = clock_date_;
  node->time = clock_time_;
  const int handle = ++last_handle_;
  unnamed_[handle] = node;
  auto raw = std::make_unique<MemoryRawFile>(std::move(node), true, true, false, &clock_date_,
                                             &clock_time_, &power_);
  raw->set_handle(handle);
  return raw;
}

Status MemoryPlatform::name_unnamed(File& file, std::string_view path) {
  if (!file.flush()) return fail(file.error_code() != 0 ? file.error_code() : EIO);
  const auto it = unnamed_.find(file.native_handle());
  const std::shared_ptr<Node> node = it == unnamed_.end() ? nullptr : it->second.lock();
  if (!node) return fail(EINVAL);
  const Place dst = locate(*root_, path);
  if (!dst.parent) return fail(dst.root ? EEXIST : ENOENT);
  if (dst.index >= 0) return fail(EEXIST);
  if (!power_.change()) return fail(EIO);
  unnamed_.erase(it);
  node->name = dst.leaf;
  take_free_slot(*dst.parent, node);
  return Status::done();
}

std::unique_ptr<RawFile> MemoryPlatform::open_raw(std::string_view path, const OpenFlags& flags) {
  const Place place = locate(*root_, path);
  if (place.root) {
    last_error_ = EISDIR;
    return nullptr;
  }
  if (!place.parent) {
    last_error_ = ENOENT;
    return nullptr;
  }
  std::shared_ptr<Node> node = place.node();
  if (node && node->is_dir) {
    last_error_ = EISDIR;
    return nullptr;
  }
  if (node && flags.exclusive) {
    last_error_ = EEXIST;
    return nullptr;
  }
  const bool changes = !node ? flags.create : flags.truncate;
  if (changes && !power_.change()) {
    last_error_ = EIO;
    return nullptr;
  }
  if (!node) {
    if (!flags.create) {
      last_error_ = ENOENT;
      return nullptr;
    }
    node = std::make_shared<Node>();
    node->name = place.leaf;
    node->date = clock_date_;
    node->time = clock_time_;
    take_free_slot(*place.parent, node);
  } else if (flags.truncate) {
    node->data.clear();
    node->shortest = 0;
    node->date = clock_date_;
    node->time = clock_time_;
  }
  return std::make_unique<MemoryRawFile>(std::move(node), flags.read, flags.write, flags.append,
                                         &clock_date_, &clock_time_, &power_, place.parent);
}

}  // namespace voxt
