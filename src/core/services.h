// The small services every operation of the server uses: the trace file
// debug.jor, the alarm beep, printing, the banner and the fatal stops.
// A fatal stop prints its text and returns the exit code 1, which the caller
// hands back up to the entry point; nothing after it runs.
#ifndef VOXT_CORE_SERVICES_H
#define VOXT_CORE_SERVICES_H

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/format.h"
#include "core/run_context.h"

namespace voxt {

inline constexpr std::string_view kVersion = "5.85A";
inline constexpr std::string_view kSignature = "ZQ0XW";
// What --version prints after the program's name and version.
inline constexpr std::string_view kVersionNotice =
    "Copyright (C) 2026 The VOXT for Linux developers\n"
    "License: MIT (Expat) <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";
inline constexpr std::string_view kTraceFile = "debug.jor";

// What a step that may stop the run gives: kFatal once it has printed why
// the run stops; nothing after it runs, and the program exits with 1.
enum class [[nodiscard]] Stop{kGoOn, kFatal};

// The codes of debug.jor: each operation of the archive run writes its own
// first. Sysops read them by number, so the values stay.
enum class Trace : int {
  kShowBanner = 1,
  kStopMissingFile = 2,
  kReportFailure = 3,
  kReportInDirectory = 4,
  kReserveWorkingStorage = 5,
  kLoadCategoryTable = 6,
  kLoadMessageCatalogue = 7,
  kBuildMessageFilePath = 8,
  kMarkHostRecord = 9,
  kDeleteByKeyword = 10,
  kSkipTitlePrefixes = 11,
  kNameByTitle = 12,
  kNameByNumber = 13,
  kNameByRoot = 14,
  kMoveToEnd = 15,
  kIndexName = 16,
  kRebuildIndex = 17,
  kStampFile = 18,
  kWriteArchive = 19,
  kPurgeDirectory = 20,
  kArchiveMessage = 26,
  kMatchCategory = 28,
  kPrintCategoryLines = 30,
  kMakeOwnerReports = 31,
  kNoteDirectoryName = 32,
  kJournalRecord = 34,
  kReserveCommonStorage = 51,
  kOwnerShownOnConsole = 311,  // after each category shown on the console
};

// In debug mode appends "%i- %lu\n" (code, free bytes) to debug.jor.
void trace_step(RunContext& ctx, Trace code);
// In debug mode appends "%i\n".
void trace_number(RunContext& ctx, int number);
// Appends "Mem %lu octets\n", whatever debug_mode is.
void trace_free_memory(RunContext& ctx);
void beep_alarm(RunContext& ctx);
// Prints the text unchanged.
void show_text(RunContext& ctx, std::string_view text);
// The text with every byte below 0x20 and 0x7F made '.': what a title, a
// sender or a file name holds must never act on a console, a report line or
// the import file (a line end there forges a message, a 0x1A cuts the file).
std::string printable_text(std::string_view text);
// A few words for the error, for the console and the owner's report.
std::string error_words(int error);
// Prints a text used as a format with the given arguments.
void show_format(RunContext& ctx, std::string_view format, std::initializer_list<FormatArg> args);
// Trace::kShowBanner, then Text::kBanner with the signature.
void show_banner(RunContext& ctx);
// "Memoire insuffisante\n", the free memory line of debug.jor; kFatal.
Stop stop_out_of_memory(RunContext& ctx);
// Text::kIncompleteCategoryLine with n, the line and one more line end; kFatal.
Stop stop_bad_category_line(RunContext& ctx, int n, std::string_view line);
// Trace::kStopMissingFile, banner, Text::kFileNotFound with the name; kFatal.
Stop stop_missing_file(RunContext& ctx, std::string_view name);

}  // namespace voxt

#endif  // VOXT_CORE_SERVICES_H
