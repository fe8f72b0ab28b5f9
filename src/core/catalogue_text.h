// The texts of VOXT585.MSG by their use. The value of each name is its slot
// in the file, which sysops translate line by line: never renumber.
#ifndef VOXT_CORE_CATALOGUE_TEXT_H
#define VOXT_CORE_CATALOGUE_TEXT_H

#include <cstddef>

namespace voxt {

enum class Text : int {
  kBanner = 0,                  // format: the signature
  kWrongTextCount = 1,          // format: last text read, last text expected
  kIncompleteCategoryLine = 2,  // format: the category number
  kFileNotFound = 3,            // format: the file name
  kFailure = 4,                 // lead-in of a failure line
  kNoFreeNameIn = 5,            // lead-in of a line about a category's directory
  kBothFiltersStar = 6,
  kKeepMonthsNotDigit = 7,
  kUnknownMode = 8,
  kNoCategory = 9,
  kMessageNumberTooSmall = 10,
  kMessageMarked = 11,
  kMarkingInterrupted = 12,
  kNumberTooSmallForName = 13,
  kCannotOpenForCopy = 14,
  kMovedToEnd = 15,
  kPathWithoutSlash = 16,
  kNoIndexName = 17,
  kIndexColumnTitles = 18,
  kIndexedFileMissing = 19,
  // 20 and 21 are unused.
  kCannotCreateArchive = 22,
  kCannotReadDate = 23,   // follows a path
  kCannotWriteDate = 24,  // follows a path
  kCannotDeleteExpired = 25,
  kExpiredDeleted = 26,
  kMoveWithoutTarget = 27,
  kMoveTargetExists = 28,
  kMovedBy = 29,
  kRenameWithoutName = 30,
  kRenameFailed = 31,
  kRenamedBy = 32,
  kDeleteTargetMissing = 33,
  kDeletedBy = 34,
  kDeleteRefusedForeign = 35,
  // 36 is unused.
  kIncompleteCommand = 37,
  kUnknownCommand = 38,
  kHostMessageFileMissing = 39,
  kCannotCreateDirectory = 40,
  kCreatingDirectory = 41,  // format: the directory
  kNoCheckpoint = 42,
  kAskFirstMessage = 43,
  kFirstLastDiffer = 44,    // format: the DIRMES.SYS path
  kRunEndNextMessage = 45,  // format: the next message number
  kImportFileUnopenable = 46,
  kReportTitle = 47,
  kArchiveRunHeading = 48,
  kVersion = 49,  // format: the version
  kUpdatingIndexes = 50,
  kSendingReports = 51,
  kJoinTargetMissing = 52,
  kJoinStart = 53,
  kJoinedBy = 54,
  kJoinRefusedForeign = 55,
  kReportTableFull = 56,
};

inline constexpr std::size_t slot_of(Text t) { return static_cast<std::size_t>(t); }

}  // namespace voxt

#endif  // VOXT_CORE_CATALOGUE_TEXT_H
