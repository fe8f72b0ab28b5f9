#include "archive/naming.h"

#include "core/services.h"
#include "index/index_name.h"
#include "index/name_lists.h"
#include "report/report_table.h"

namespace voxt {

namespace {

constexpr int kMaxVariant = 500;

void clean_title(std::string& title) {
  for (char& ch : title) {
    auto u = static_cast<unsigned char>(ch);
    if (u >= 'a' && u <= 'z') {
      u = static_cast<unsigned char>(u - 'a' + 'A');
    }
    const bool keep = u == '.' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z');
    ch = keep ? static_cast<char>(u) : '_';
  }
}

// How many characters of the prefix-free title make the name.
std::size_t title_cut(std::string_view t) {
  const std::size_t head = t.size() < 13 ? t.size() : 13;
  std::size_t d = t.substr(0, head).find('.');
  if (d == std::string_view::npos) {
    d = t.size() <= 13 ? t.size() : 12;
  }
  if (d >= 10 || t.size() <= 11) {
    return 8;
  }
  return d + 4;
}

}  // namespace

std::string skip_title_prefixes(RunContext& ctx, std::string_view title) {
  trace_step(ctx, Trace::kSkipTitlePrefixes);
  std::string_view t = title;
  for (;;) {
    std::size_t i = t.find('_');
    if (i == std::string_view::npos) {
      i = t.size();
    }
    if (i >= 3 || t.size() <= 7) {
      break;
    }
    t.remove_prefix(i + 1);
  }
  return std::string(t);
}

std::string title_variant_base(std::string_view name) {
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (name[i] == '.' && name[i - 1] != '.') {
      return std::string(name.substr(0, i));
    }
  }
  return std::string(name);
}

namespace {

// note_directory_name, but the server's own names (the index, the command
// run's work file, the move's copy) count as taken: an archive under one of
// them would be emptied by the next rebuild or update.
bool offer_name(RunContext& ctx, const std::string& name, CategorySlot c, const std::string& stem) {
  if (is_server_own_name(name, stem)) return false;
  return note_directory_name(ctx, name, c);
}

}  // namespace

bool take_archive_name(RunContext& ctx, RefusedMessages& refused, ArchiveWork& work, CategorySlot c,
                       const std::string& first, const std::string& base) {
  work.archive_name = first;
  const std::string stem = index_name(ctx.category(c).path_dir).name;
  const bool own = is_server_own_name(first, stem);
  if (own || ctx.category(c).overwrite_mode == OverwriteMode::kNewName) {
    if (name_list_full(ctx, c)) {
      // Every offer is refused: only the trace of the offers that reach the
      // list, and the name of the last, remain to be given.
      if (ctx.debug_mode) {
        if (!own) trace_step(ctx, Trace::kNoteDirectoryName);
        for (int k = 1; k <= kMaxVariant; ++k)
          if (!is_server_own_name(base + "." + std::to_string(k), stem))
            trace_step(ctx, Trace::kNoteDirectoryName);
      }
      work.archive_name = base + "." + std::to_string(kMaxVariant);
      report_message_refused(ctx, refused, work.message_file_path, c);
      return false;
    }
    if (offer_name(ctx, work.archive_name, c, stem)) {
      return true;
    }
    for (int k = 1; k <= kMaxVariant; ++k) {
      work.archive_name = base + "." + std::to_string(k);
      if (offer_name(ctx, work.archive_name, c, stem)) {
        return true;
      }
    }
    report_message_refused(ctx, refused, work.message_file_path, c);
    return false;
  }
  if (name_list(ctx, c).size() >= static_cast<std::size_t>(kMaxNames)) {
    report_message_refused(ctx, refused, work.message_file_path, c);
    return false;
  }
  // Present already or added: either way the name is taken, and the writer
  // puts the new file in the place of the old one.
  note_directory_name(ctx, work.archive_name, c);
  return true;
}

bool name_by_title(RunContext& ctx, RefusedMessages& refused, ArchiveWork& work, CategorySlot c,
                   bool take_title) {
  trace_step(ctx, Trace::kNameByTitle);
  if (take_title) {
    work.title_copy = work.record.title;
  }
  clean_title(work.record.title);
  const std::string t = skip_title_prefixes(ctx, work.record.title);
  const std::string name = t.substr(0, title_cut(t));
  // An empty title, or one of dots only, would name the directory itself or
  // its parent: leave the naming to the next rule of the chain.
  if (name.find_first_not_of('.') == std::string::npos) {
    return false;
  }
  return take_archive_name(ctx, refused, work, c, name, title_variant_base(name));
}

bool name_by_number(RunContext& ctx, RefusedMessages& refused, ArchiveWork& work, CategorySlot c,
                    bool take_title) {
  trace_step(ctx, Trace::kNameByNumber);
  if (take_title) {
    work.title_copy = work.record.title;
  }
  const std::int32_t n = work.record.msg_number;
  const std::string digits = std::to_string(n);
  std::string name;
  if (n >= 10000) {
    name = "0" + digits;
  } else if (n >= 1000) {
    name = "00" + digits;
  } else if (n >= 100) {
    name = "000" + digits;
  } else {
    add_report_line(ctx, {.name = digits,
                          .column = " ",
                          .text = ctx.message(Text::kNumberTooSmallForName),
                          .detail = "\n",
                          .category = c});
    name = digits;  // no padding below 100
  }
  return take_archive_name(ctx, refused, work, c, name, name);
}

bool name_by_root(RunContext& ctx, RefusedMessages& refused, ArchiveWork& work, CategorySlot c,
                  bool take_title) {
  trace_step(ctx, Trace::kNameByRoot);
  if (take_title) {
    work.title_copy = work.record.title;
  }
  const std::string root = ctx.category(c).root_name();
  return take_archive_name(ctx, refused, work, c, root, root);
}

bool name_archive(RunContext& ctx, RefusedMessages& refused, ArchiveWork& work, CategorySlot c) {
  const std::string& rule = ctx.category(c).name_rule;
  const char first = rule.empty() ? '\0' : rule[0];
  if (first == '*') {
    if (name_by_title(ctx, refused, work, c)) return true;
    if (name_by_number(ctx, refused, work, c, false)) return true;
    return name_by_root(ctx, refused, work, c, false);
  }
  if (first == '@') {
    if (name_by_number(ctx, refused, work, c)) return true;
    return name_by_root(ctx, refused, work, c, false);
  }
  return name_by_root(ctx, refused, work, c);
}

}  // namespace voxt
