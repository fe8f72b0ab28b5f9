#include "core/category_table.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/diagnostics.h"
#include "core/fixed_texts.h"
#include "core/line_parts.h"
#include "core/services.h"
#include "platform/text.h"

namespace voxt {

namespace {

// Longest word each of the seven positions takes; the mode word is only
// searched, so it has no limit.
constexpr std::array<std::size_t, 7> kWordLimits = {7, 7, 25, 15, std::string::npos, 2, 15};

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && is_separator(line[pos])) ++pos;
    std::size_t end = pos;
    while (end < line.size() && !is_separator(line[end])) ++end;
    if (end > pos) words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// The line, then the reason, then the stop; the sysop's line names the line
// of the file and the fix.
Stop refuse_line(RunContext& ctx, File& file, const std::string& line, std::string_view why,
                 int number, const std::string& fix) {
  show_text(ctx, line);
  file.close().ignore_error();
  show_text(ctx, why);
  tell_parameter_line(ctx, number, fix);
  return Stop::kFatal;
}

constexpr std::array<std::string_view, 7> kWordNames = {
    "recipient", "sender", "directory", "name rule", "mode", "months kept", "owner"};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

Stop load_category_table(RunContext& ctx) {
  trace_step(ctx, Trace::kLoadCategoryTable);
  std::unique_ptr<File> file = ctx.platform.open_file(kParameterFile, "rt");
  if (!file) {
    tell_unreadable_file(ctx, kParameterFile);
    return stop_missing_file(ctx, kParameterFile);
  }

  int n = 0;
  std::string line;
  // The line as an editor numbers it: a line longer than one read is taken
  // in parts, each a category line of its own, all on the same line.
  int physical = 0;
  bool line_ended = true;
  LineParts parts(*file, 82);
  std::string_view part;
  while (parts.next(part)) {
    line.assign(part);
    const bool in_parts = !line_ended || line.empty() || line.back() != '\n';
    if (line_ended) ++physical;
    line_ended = !line.empty() && line.back() == '\n';
    if (physical == 1 && line.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
      tell_parameter_line(ctx, 1,
                          "the file begins with a UTF-8 byte-order mark, which becomes part of"
                          " the first word, so that category never matches; save the file"
                          " without it");
    }
    if (!line.empty() && line[0] == '#') continue;
    ++n;
    upper_case(line);
    if (n > kMaxCategories) {
      show_text(ctx, fixed::kTooManyCategoryLines);
      tell_parameter_line(ctx, physical,
                          "a 21st category; the file holds at most 20: remove the extra lines or"
                          " make them comments with '#' in the first column");
      return Stop::kFatal;
    }
    const CategorySlot slot(n);  // the lines fill the slots in their order
    Category& cat = ctx.category(slot);
    cat = Category{};
    cat.index_needed = false;

    const std::vector<std::string> words = split_words(line);
    if (words.size() < 7) {
      tell_parameter_line(
          ctx, physical,
          (words.empty() ? std::string("an empty line")
                         : std::to_string(words.size()) + (words.size() == 1 ? " word" : " words")) +
              "; a category line has 7 (recipient, sender, directory, name rule, mode, months"
              " kept, owner), a comment '#' in the first column" +
              (in_parts ? "; a line longer than 81 characters is read in parts, each a line" : ""));
      return stop_bad_category_line(ctx, n, line);
    }
    cat.to_filter = words[0];
    cat.from_filter = words[1];
    cat.path_dir = words[2];
    cat.name_rule = words[3];
    const std::string& mode = words[4];
    cat.keep_months = words[5];
    cat.owner = words[6];

    if (cat.to_filter[0] == '*' && cat.from_filter[0] == '*') {
      return refuse_line(ctx, *file, line, ctx.message(Text::kBothFiltersStar), physical,
                         "both the recipient and the sender are '*', which would archive every"
                         " message; name one of them");
    }
    if (cat.keep_months[0] < '0' || cat.keep_months[0] > '9') {
      return refuse_line(ctx, *file, line, ctx.message(Text::kKeepMonthsNotDigit), physical,
                         "months kept '" + printable_text(cat.keep_months) +
                             "' is not a number (0 keeps the files for ever)");
    }
    if (mode.find("OUI") != std::string::npos) {
      cat.overwrite_mode = OverwriteMode::kReplace;
    } else if (mode.find("NON") != std::string::npos) {
      cat.overwrite_mode = OverwriteMode::kNewName;
    } else if (mode.find("DEL") != std::string::npos) {
      cat.overwrite_mode = OverwriteMode::kDelete;
    } else {
      return refuse_line(ctx, *file, line, ctx.message(Text::kUnknownMode), physical,
                         "unknown mode '" + printable_text(mode) + "' (OUI, NON or DEL)");
    }
    // A word cut to its field would archive to the wrong place or report to
    // the wrong owner: refuse the file instead.
    for (std::size_t w = 0; w < kWordLimits.size(); ++w) {
      if (words[w].size() > kWordLimits[w]) {
        show_text(ctx, line);
        file->close().ignore_error();
        show_format(ctx, fixed::kWordTooLong, {words[w]});
        tell_parameter_line(ctx, physical,
                            std::string(kWordNames[w]) + " '" + printable_text(words[w]) +
                                "' is longer than its " + std::to_string(kWordLimits[w]) +
                                " characters; shorten it");
        return Stop::kFatal;
      }
    }

    if (ctx.debug_mode) {
      show_format(ctx, fixed::kCategoryWords,
                  {words[0], words[1], words[2], words[3], words[4], words[5], words[6]});
    }
    if (cat.path_dir.find('.') != std::string::npos) {
      show_format(ctx, fixed::kExtensionInPathDir, {line});
      beep_alarm(ctx);
      tell_parameter_line(ctx, physical,
                          "directory '" + printable_text(cat.path_dir) +
                              "' holds a '.', the line is ignored; name the directory without"
                              " a '.' (ARCH/MATH/, not ./ARCH/MATH/)");
      cat = Category{};
      --n;
      continue;
    }
    // File names are joined to the directory as written: without its final
    // separator, ARCH/QSL would give ARCH/QSLQSL_CARD beside an empty ARCH/QS.
    const char last = cat.path_dir.back();
    if (last != '/' && last != '\\' && cat.overwrite_mode != OverwriteMode::kDelete) {
      tell_parameter_line(ctx, physical,
                          "directory '" + printable_text(cat.path_dir) +
                              "' does not end with '/': file names are joined to it as written"
                              " and land beside it; write '" +
                              printable_text(cat.path_dir) + "/'");
    }
    ctx.name_lists.shares_list_of[slot] = kNoSlot;
    if (!ctx.command_mode) {
      for (CategorySlot j(1); j < slot; j = j.next()) {
        if (ctx.category(j).path_dir == cat.path_dir) {
          ctx.name_lists.shares_list_of[slot] = j;
          break;
        }
      }
    }
  }
  file->close().ignore_error();
  // Categories never read must not pass for a shorter table: the scan would
  // pass over their messages and save a checkpoint beyond them.
  if (file->error()) {
    tell_unreadable_file(ctx, kParameterFile, true);
    return stop_missing_file(ctx, kParameterFile);
  }
  if (n == 0) {
    show_text(ctx, ctx.message(Text::kNoCategory));
    tell(ctx, std::string(kParameterFile) +
                  ": no category line; write one per category; see voxt585.par(5)");
    return Stop::kFatal;
  }
  ctx.category_count = static_cast<std::int16_t>(n);
  return Stop::kGoOn;
}

}  // namespace voxt
