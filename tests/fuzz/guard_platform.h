// A MemoryPlatform that lets a run touch only what it was told it may: every
// open, delete, rename, directory creation, temp-file sweep and stamp of a path
// outside the allowed set stops the process at once, so the fuzzer keeps the
// input that led there.
//
// Paths are compared the way MemoryPlatform resolves them: '\' is '/', case
// is blind, "." and ".." components are resolved, relative is from the root.
#ifndef VOXT_TESTS_FUZZ_GUARD_PLATFORM_H
#define VOXT_TESTS_FUZZ_GUARD_PLATFORM_H

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "testing/forwarding_raw_file.h"
#include "testing/memory_platform.h"

namespace voxt::fuzz {

class GuardPlatform : public MemoryPlatform {
 public:
  enum Access : unsigned {
    kRead = 1,       // open for reading
    kModify = 2,     // open for writing (create, truncate, append), write, truncate
    kCreateNew = 4,  // create a file that does not exist yet; then all on it
    kStamp = 8,      // set the date and time of an open file
    kDelete = 16,
    kRename = 32,       // both ends of a rename or replace
    kMakeDir = 64,      // make_directory of exactly this path
    kSweep = 128,       // remove_temp_files on exactly this directory
    kOpenUpdate = 256,  // open an existing file for update ("r+"), writing nothing
    kAll = kRead | kModify | kCreateNew | kStamp | kDelete | kRename,
  };

  // The path itself.
  void allow_file(std::string_view path, unsigned access) {
    rules_.push_back(Rule{normalise(path), false, access});
  }
  // Every path strictly below dir (at any depth), not dir itself.
  void allow_below(std::string_view dir, unsigned access) {
    rules_.push_back(Rule{normalise(dir), true, access});
  }
  // Only the entries of dir itself, no deeper.
  void allow_children(std::string_view dir, unsigned access) {
    rules_.push_back(Rule{normalise(dir), true, access, true});
  }

  // The canonical form the checks compare.
  static std::string normalise(std::string_view path) {
    std::vector<std::string> parts;
    std::string cur;
    auto push = [&] {
      if (cur.empty() || cur == ".") {
      } else if (cur == "..") {
        if (!parts.empty()) parts.pop_back();
      } else {
        parts.push_back(cur);
      }
      cur.clear();
    };
    for (char c : path) {
      if (c == '/' || c == '\\') {
        push();
      } else {
        cur.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
      }
    }
    push();
    std::string out;
    for (const std::string& p : parts) {
      if (!out.empty()) out += '/';
      out += p;
    }
    return out;
  }

  Status delete_file(std::string_view path) override {
    require(path, kDelete, "delete");
    return MemoryPlatform::delete_file(path);
  }
  Status rename_file(std::string_view from, std::string_view to) override {
    // A file the run created where it may only create new files may take a
    // new name there (a copy made whole under a temporary name).
    if (is_created(from) && (access_of(normalise(to)) & kCreateNew) != 0 &&
        !MemoryPlatform::file_exists(to)) {
      const Status renamed = MemoryPlatform::rename_file(from, to);
      if (renamed) created_.insert(normalise(to));
      return renamed;
    }
    require(from, kRename, "rename from");
    require(to, kRename, "rename to");
    return MemoryPlatform::rename_file(from, to);
  }
  Status replace_file(std::string_view from, std::string_view to) override {
    require(from, kRename, "replace from");
    require(to, kRename, "replace to");
    return MemoryPlatform::replace_file(from, to);
  }
  Status make_directory(std::string_view path) override {
    require(path, kMakeDir, "make_directory");
    return MemoryPlatform::make_directory(path);
  }
  int remove_temp_files(std::string_view dir) override {
    require(dir, kSweep, "remove_temp_files");
    return MemoryPlatform::remove_temp_files(dir);
  }

 protected:
  std::unique_ptr<RawFile> open_raw(std::string_view path, const OpenFlags& flags) override {
    const std::string key = normalise(path);
    const unsigned granted = access_of(key);
    const bool writes = flags.write || flags.create || flags.truncate || flags.append;
    const bool update_only = flags.read && flags.write && !flags.create && !flags.truncate &&
                             !flags.append && (granted & kOpenUpdate) != 0;
    if (writes && !update_only) {
      const bool creatable = (granted & kCreateNew) != 0 &&
                             (created_.count(key) != 0 || !MemoryPlatform::file_exists(path));
      if ((granted & kModify) == 0 && !creatable) violation("open for writing", path);
    } else if ((granted & (kRead | kModify)) == 0 &&
               !((granted & kCreateNew) != 0 && created_.count(key) != 0)) {
      violation("open for reading", path);
    }
    std::unique_ptr<RawFile> raw = MemoryPlatform::open_raw(path, flags);
    if (!raw) return raw;
    if (writes && !update_only && (granted & kModify) == 0) created_.insert(key);
    return std::make_unique<GuardedFile>(std::move(raw), *this, std::string(path));
  }

 private:
  struct Rule {
    std::string path;
    bool below;
    unsigned access;
    bool children_only = false;
  };

  // Checks each write, truncate and stamp of one open file.
  class GuardedFile : public ForwardingRawFile {
   public:
    GuardedFile(std::unique_ptr<RawFile> inner, GuardPlatform& owner, std::string path)
        : ForwardingRawFile(std::move(inner)), owner_(owner), path_(std::move(path)) {}
    Status write(const char* buf, std::size_t n) override {
      owner_.require_modify(path_, "write");
      return inner_->write(buf, n);
    }
    Status truncate(std::int64_t length) override {
      owner_.require_modify(path_, "truncate");
      return inner_->truncate(length);
    }
    Status set_stamp(DosDate d, DosTime t) override {
      const unsigned granted = owner_.access_of(normalise(path_));
      if ((granted & kStamp) == 0 && !owner_.is_created(path_)) owner_.violation("stamp", path_);
      return inner_->set_stamp(d, t);
    }

   private:
    GuardPlatform& owner_;
    std::string path_;
  };

  unsigned access_of(const std::string& key) const {
    unsigned granted = 0;
    for (const Rule& r : rules_) {
      if (r.below) {
        bool inside = r.path.empty() ? !key.empty()
                                     : key.size() > r.path.size() + 1 &&
                                           key.compare(0, r.path.size(), r.path) == 0 &&
                                           key[r.path.size()] == '/';
        if (inside && r.children_only) {
          inside = key.find('/', r.path.empty() ? 0 : r.path.size() + 1) == std::string::npos;
        }
        if (inside) granted |= r.access;
      } else if (r.path == key) {
        granted |= r.access;
      }
    }
    return granted;
  }

  bool is_created(std::string_view path) const { return created_.count(normalise(path)) != 0; }

  void require(std::string_view path, Access access, const char* what) {
    const std::string key = normalise(path);
    unsigned granted = access_of(key);
    // What this run created where it may only create new files, it may also
    // delete again (a failed copy is taken back).
    if (is_created(path)) granted |= kDelete | kStamp;
    if ((granted & access) == 0) violation(what, path);
  }

  void require_modify(std::string_view path, const char* what) {
    if ((access_of(normalise(path)) & kModify) == 0 && !is_created(path)) violation(what, path);
  }

  [[noreturn]] void violation(const char* what, std::string_view path) const {
    std::fprintf(stderr, "GuardPlatform: %s of \"%.*s\" is outside the allowed set\n", what,
                 static_cast<int>(path.size()), path.data());
    std::fflush(stderr);
    __builtin_trap();
  }

  std::vector<Rule> rules_;
  std::set<std::string> created_;
};

// Every file below dir, by path, with its bytes.
inline std::map<std::string, std::string> files_of(const MemoryPlatform& mp,
                                                   const std::string& dir = "") {
  std::map<std::string, std::string> out;
  for (const std::string& entry : mp.entries(dir)) {
    const std::string path = dir.empty() ? entry : dir + "/" + entry;
    if (mp.has_directory(path)) {
      out.merge(files_of(mp, path));
    } else {
      out[path] = mp.contents(path).value_or("");
    }
  }
  return out;
}

// With VOXT_FUZZ_SHOW set: the console of the run and every file it left.
inline void show_run(const MemoryPlatform& mp) {
  if (!showing()) return;
  show("console", mp.console());
  for (const auto& [path, bytes] : files_of(mp)) show(path, bytes);
}

}  // namespace voxt::fuzz

#endif  // VOXT_TESTS_FUZZ_GUARD_PLATFORM_H
