// A command-run fixture for the command tests: three categories, two of them
// owned by F6ABC, a catalogue whose text n is "Tn\n", and a memory disk.
#ifndef VOXT_COMMANDS_COMMANDS_TEST_SUPPORT_H
#define VOXT_COMMANDS_COMMANDS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/operation_journal.h"
#include "commands/operations_test_support.h"
#include "core/run_context.h"
#include "index/index_update.h"
#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt::test {

inline constexpr DosDate kOldDate = make_dos_date(1994, 7, 14);
inline constexpr DosTime kServerTime = 0;
inline constexpr DosTime kForeignTime = make_dos_time(10, 15, 0);

class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() : ctx(mp) {
    test::fill_tagged_catalogue(ctx);
    set_category(1, "ARCH", "F6ABC", "ARCH/BBS/");
    set_category(2, "TECH", "F6ABC", "ARCH/TECH/");
    set_category(3, "ARCH", "F1XYZ", "OTHER/");
    ctx.category_count = 3;
    ctx.command_mode = true;
    ctx.host.import_path = "IMPORT.TXT";
    mp.add_directory("ARCH/BBS");
    mp.add_directory("ARCH/TECH");
    mp.add_directory("OTHER");
    // What lies in the host's system directory, outside every category.
    mp.add_file("INIT.SRV", "host\r\n", kOldDate, kServerTime);
  }

  void set_category(int c, std::string key, std::string owner, std::string dir) {
    Category& cat = ctx.category(CategorySlot(c));
    cat.to_filter = std::move(key);
    cat.from_filter = "*";
    cat.owner = std::move(owner);
    cat.path_dir = std::move(dir);
    cat.overwrite_mode = OverwriteMode::kReplace;
    cat.keep_months = "0";
    cat.index_needed = false;
  }

  // A report line with a blank second column: name to 27, 9 blanks, body.
  static std::string line(std::string_view name, std::string_view body) {
    return report_line(name, "", "", body);
  }
  // The same with a catalogue text, its line end a blank, then the detail.
  std::string line(std::string_view name, Text text, std::string_view detail = "\n") const {
    std::string body = ctx.message(text);
    body.back() = ' ';
    return line(name, body + std::string(detail));
  }
  // A failure line: the common lead-in, then the text that names it.
  std::string failure(std::string_view name, Text what) const {
    return line(name, Text::kFailure, ctx.message(what));
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const ReportEntry& e : ctx.report) out.push_back(e.text);
    return out;
  }

  std::vector<std::string> journal() const {
    std::vector<std::string> out;
    for (const JournalEntry& e : parts.entries())
      out.push_back(std::string(mark_text(e.mark)) + " " + e.name);
    return out;
  }

  // Every file of the tree with its bytes and stamp.
  std::map<std::string, std::string> snapshot(const std::string& dir = "") const {
    std::map<std::string, std::string> out;
    for (const std::string& entry : mp.entries(dir)) {
      const std::string path = dir.empty() ? entry : dir + "/" + entry;
      if (mp.has_directory(path)) {
        out[path + "/"] = "";
        for (auto& [p, v] : snapshot(path)) out[p] = v;
        continue;
      }
      DosDate date = 0;
      DosTime time = 0;
      mp.stamp_of(path, date, time);
      out[path] =
          mp.contents(path).value_or("?") + "@" + std::to_string(date) + ":" + std::to_string(time);
    }
    return out;
  }

  DosTime time_of(std::string_view path) const {
    DosDate date = 0;
    DosTime time = 0xFFFF;
    mp.stamp_of(path, date, time);
    return time;
  }

  MemoryPlatform mp;
  RunContext ctx;
  CommandParts parts{ctx};
};

}  // namespace voxt::test

#endif  // VOXT_COMMANDS_COMMANDS_TEST_SUPPORT_H
