// A Platform that hands every call to the platform it wraps, for test doubles
// that change only a few of them. Every call of Platform is pure: one left
// out here leaves this class abstract, and no double built on it compiles.
#ifndef VOXT_TESTING_FORWARDING_PLATFORM_H
#define VOXT_TESTING_FORWARDING_PLATFORM_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/platform.h"

namespace voxt {

// Holds the inner platform by reference and does not own it, so the inner one must outlive this
// object and the doubles built on it. Forwarding goes one way: what the inner platform calls on
// itself does not come back through the overrides of a double.
class ForwardingPlatform : public Platform {
 public:
  explicit ForwardingPlatform(Platform& inner) : inner_(inner) {}

  Status delete_file(std::string_view path) override { return inner_.delete_file(path); }
  Status rename_file(std::string_view from, std::string_view to) override {
    return inner_.rename_file(from, to);
  }
  Status rename_to_free_name(std::string_view from, std::string_view to) override {
    return inner_.rename_to_free_name(from, to);
  }
  Status replace_file(std::string_view from, std::string_view to) override {
    return inner_.replace_file(from, to);
  }
  Status make_directory(std::string_view path) override { return inner_.make_directory(path); }
  bool file_exists(std::string_view path) override { return inner_.file_exists(path); }
  bool is_plain_file(std::string_view path) override { return inner_.is_plain_file(path); }
  bool file_identity(std::string_view path, FileIdentity& identity) override {
    return inner_.file_identity(path, identity);
  }
  // Files removed here are deleted by the inner platform itself, so a double that overrides
  // delete_file, such as FaultPlatform, neither counts nor logs them.
  int remove_temp_files(std::string_view dir) override { return inner_.remove_temp_files(dir); }
  std::unique_ptr<DirSearch> find_first(std::string_view pattern, int attributes,
                                        FoundFile& first) override {
    // The walk returned is the inner platform's own. A double that wants a say in its later steps
    // must wrap it, as FaultPlatform does with FaultSearch.
    return inner_.find_first(pattern, attributes, first);
  }
  std::unique_ptr<DirSearch> find_first_name(std::string_view pattern, int attributes,
                                             FoundFile& first) override {
    return inner_.find_first_name(pattern, attributes, first);
  }
  Status sync_all() override { return inner_.sync_all(); }
  Status sync_directory(std::string_view dir) override { return inner_.sync_directory(dir); }
  std::int64_t free_space(std::string_view dir) override { return inner_.free_space(dir); }
  bool keeps_slot_order(std::string_view dir) override { return inner_.keeps_slot_order(dir); }
  VolumeKind volume_kind(std::string_view dir) override { return inner_.volume_kind(dir); }
  std::string volume_type(std::string_view dir) override { return inner_.volume_type(dir); }
  Status copy_attributes(std::string_view from, std::string_view to) override {
    return inner_.copy_attributes(from, to);
  }
  Status lock_run(std::string_view path, int timeout_seconds) override {
    return inner_.lock_run(path, timeout_seconds);
  }
  long lock_holder(std::string_view path) override { return inner_.lock_holder(path); }
  // Knows only the inner platform's errors. A double that makes calls fail by itself must override
  // this too, or callers would read a stale or unrelated code.
  int last_error() const override { return inner_.last_error(); }
  CalendarDate today() override { return inner_.today(); }
  std::uint32_t free_memory() override { return inner_.free_memory(); }
  void console_write(std::string_view bytes) override { inner_.console_write(bytes); }
  void console_clear_to_eol() override { inner_.console_clear_to_eol(); }
  void console_hide_cursor() override { inner_.console_hide_cursor(); }
  void console_show_cursor() override { inner_.console_show_cursor(); }
  void console_beep(int frequency_hz, int milliseconds) override {
    inner_.console_beep(frequency_hz, milliseconds);
  }
  void console_ignore_break() override { inner_.console_ignore_break(); }
  bool console_read_line(std::string& line) override { return inner_.console_read_line(line); }
  void error_write(std::string_view text) override { inner_.error_write(text); }
  std::string full_path(std::string_view path) override { return inner_.full_path(path); }
  bool directory_exists(std::string_view path) override { return inner_.directory_exists(path); }
  bool may_write(std::string_view path) override { return inner_.may_write(path); }
  long process_id() override { return inner_.process_id(); }
  // The file is handed on as it is, so it may hold a double's wrapper around the raw file that the
  // inner platform opened.
  Status name_unnamed(File& file, std::string_view path) override {
    return inner_.name_unnamed(file, path);
  }

 protected:
  std::unique_ptr<RawFile> open_raw(std::string_view path, const OpenFlags& flags) override {
    // Goes through open_raw_in because C++ does not let a derived class call a protected member
    // through a plain reference to its base. The raw file comes back unwrapped, so its reads and
    // writes bypass the double unless an override wraps it.
    return open_raw_in(inner_, path, flags);
  }
  std::unique_ptr<RawFile> open_unnamed_raw(std::string_view dir) override {
    // May give null, as when the inner platform has no unnamed files; overrides must pass that on
    // before they wrap the result.
    return open_unnamed_raw_in(inner_, dir);
  }

  // Open to derived doubles, which run their own check first and then call the inner platform
  // directly. Being a reference, it cannot be pointed at another platform later.
  Platform& inner_;
};

// A call added to Platform and not forwarded above stops the build here.
static_assert(!std::is_abstract_v<ForwardingPlatform>);

}  // namespace voxt

#endif  // VOXT_TESTING_FORWARDING_PLATFORM_H
