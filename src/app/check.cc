/*
 * Checks a host's setup and tells on the console what it finds, ending with 0 when nothing needs
 * fixing and 1 otherwise. The message texts, the host configuration and the category table are
 * loaded first, in that order, into one run context; if one of them fails, the check ends there,
 * because the later steps read what they loaded. Then come the system directory, each loaded
 * category with its index, the mail directory, the checkpoint and unfinished work. DIRMES.SYS is
 * scanned once, and the result serves both the mail directory and the checkpoint step. Findings
 * that need a fix are counted as they are printed, and that count decides the exit code.
 */
#include "app/check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/recovery.h"
#include "app/run_steps.h"
#include "archive/checkpoint.h"
#include "archive/host_record.h"
#include "commands/command_record.h"
#include "core/catalogue.h"
#include "core/category_table.h"
#include "core/host_config.h"
#include "core/run_context.h"
#include "core/services.h"
#include "index/index_line.h"
#include "index/index_name.h"
#include "index/rebuild.h"
#include "platform/text.h"
#include "report/spool_format.h"

namespace voxt {

namespace {

// The copy an index move keeps while it runs: no archive file.
constexpr std::string_view kMoveCopy = "TEMP.$$$";

// Good for one check: problems_ only grows and ctx_ is filled once by configuration(), so a second
// run() on the same object would add to the old count.
class Checker {
 public:
  // The flag is set here so that it is in place before configuration() hands ctx_ to the loaders.
  explicit Checker(Platform& platform) : platform_(platform), ctx_(platform) {
    ctx_.checking = true;
  }

  int run() {
    std::string here = platform_.full_path(".");
    // A full path of "/srv/voxt/." is shown as "/srv/voxt". The size test leaves a bare "/."
    // alone, which would otherwise become an empty name.
    if (here.size() > 2 && here.compare(here.size() - 2, 2, "/.") == 0) here.resize(here.size() - 2);
    say("voxt --check of the host in " + here);
    if (!configuration()) return finish();
    system_directory();
    for (const CategorySlot c : ctx_.loaded_slots()) category(c);
    const Waiting waiting = read_waiting();
    mail_directory(waiting);
    checkpoint(waiting);
    leftovers();
    return finish();
  }

 private:
  void say(const std::string& line) { platform_.console_write(printable_text(line) + "\n"); }
  // One call is one problem in the final count, so a finding and its fix must come in a single
  // text.
  void problem(const std::string& what_and_fix) {
    ++problems_;
    say("problem: " + what_and_fix);
  }
  // What the loaders would have said on standard error.
  void told_as_problems() {
    // Each line kept by a loader counts as a problem of its own. The list is emptied afterwards so
    // that a later call does not tell the same line twice.
    for (const std::string& line : ctx_.told) problem(line);
    ctx_.told.clear();
  }

  // False means that a loader did not return kGoOn and that ctx_ is not fit for the other steps.
  // Warnings of loaders that went through stay in ctx_.told until the call at the end, so a
  // configuration that loads with a warning still gives exit code 1.
  bool configuration() {
    if (load_message_catalogue(ctx_) != Stop::kGoOn) {
      told_as_problems();
      return false;
    }
    say(std::string(kMessageFile) + ": " + std::to_string(kCatalogueSize) + " texts");
    if (read_host_configuration(ctx_) != Stop::kGoOn) {
      told_as_problems();
      return false;
    }
    const HostConfig& host = ctx_.host;
    say(std::string(kHostConfigFile) + ": message directory " + host.dirmes_path +
        ", mail directory " + shown(host.mail_dir) + ", import file " + shown(host.import_path));
    if (load_category_table(ctx_) != Stop::kGoOn) {
      told_as_problems();
      return false;
    }
    say(std::string(kParameterFile) + ": " + std::to_string(ctx_.category_count) +
        (ctx_.category_count == 1 ? " category" : " categories"));
    told_as_problems();  // warnings: lines that load but do not do what they seem to
    return true;
  }

  static std::string shown(const std::string& value) {
    return value.empty() ? "(none)" : value;
  }

  void system_directory() {
    if (!platform_.may_write(".")) {
      problem("this user may not write the system directory, where each run takes " +
              std::string(kLockFile) + " and saves " + std::string(kCheckpointFile) +
              "; run voxt as the owner of the host's files");
    }
    const HostConfig& host = ctx_.host;
    // The two tests are chained, so a missing message directory gives one problem and not a second
    // one about write permission.
    if (!platform_.is_plain_file(host.dirmes_path)) {
      problem("no message directory " + host.dirmes_path + " (" +
              platform_.full_path(host.dirmes_path) +
              "): every archive run stops; set its directory, ending with '/', as the first word"
              " of counted line 5 of " +
              std::string(kHostConfigFile));
    } else if (!platform_.may_write(host.dirmes_path)) {
      problem(host.dirmes_path +
              " cannot be written by this user: every archive run stops (it marks messages"
              " there); run voxt as the owner of the host's files");
    }
    // The lock is not taken here: a link or a FIFO there is looked at only.
    std::vector<std::string> own = own_file_names(ctx_, false);
    // The lock file joins the list so that it gets the same test as the run's other files. A name
    // that does not exist yet is no problem; only something present that is not a plain file is
    // reported.
    own.emplace_back(kLockFile);
    for (const std::string& name : own) {
      if (!name.empty() && platform_.file_exists(name) && !platform_.is_plain_file(name)) {
        problem(name + " (" + platform_.full_path(name) +
                ") is not a regular file (a symbolic link, a FIFO, a device or a directory):"
                " every run stops on it; remove it");
      }
    }
    // When the import file exists, its own permission counts. When it does not, a run has to
    // create it, so the directory above is asked instead: for "import.txt" that is ".".
    if (host.import_path.empty()) {
      problem("no import file: counted line 14 of " + std::string(kHostConfigFile) +
              " is empty or missing, so no owner gets a report; name the host's import file there");
    } else if (!platform_.may_write(platform_.file_exists(host.import_path)
                                        ? host.import_path
                                        : parent_of(host.import_path))) {
      problem("the import file " + host.import_path +
              " cannot be written by this user, so no owner gets a report; run voxt as the"
              " owner of the host's files");
    }
  }

  // The search starts before the last character, so a closing slash is not taken for the
  // separator: "ARCH/NEWS/" gives "ARCH/", "ARCH/" gives ".", and "/" stays "/". Both kinds of
  // slash count, and the result keeps its slash.
  static std::string parent_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\", path.size() < 2 ? 0 : path.size() - 2);
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
  }

  // Three kinds of category end early: one that only marks messages, one whose directory an
  // earlier category has already covered, and one whose directory does not exist. Only the rest
  // have their files listed and their index compared.
  void category(CategorySlot c) {
    const Category& cat = ctx_.category(c);
    const std::string head = "category " + std::to_string(c.number()) + " (" + cat.to_filter + " " +
                             cat.from_filter + " " + mode_word(cat.overwrite_mode) + ", owner " +
                             cat.owner + "): ";
    if (cat.overwrite_mode == OverwriteMode::kDelete) {
      say(head + "marks its messages in " + ctx_.host.dirmes_path + ", archives nothing");
      return;
    }
    // Only lower slots are searched, so the first category of a shared directory gets the full
    // check and its problems are counted once. If categories 1 and 3 both name ARCH/NEWS/,
    // category 3 prints one line pointing to 1. Marking categories are passed over because their
    // directory was never looked at. The paths are compared as text.
    for (CategorySlot j(1); j < c; j = j.next()) {
      const Category& other = ctx_.category(j);
      if (other.overwrite_mode != OverwriteMode::kDelete && other.path_dir == cat.path_dir) {
        say(head + cat.path_dir + ", as category " + std::to_string(j.number()));
        return;
      }
    }
    const std::string& dir = cat.path_dir;
    if (!platform_.directory_exists(dir)) {
      // A missing directory is not a problem in itself, since the first archive makes it. It
      // becomes one when its parent is missing too or cannot be written.
      const std::string parent = parent_of(dir);
      if (platform_.directory_exists(parent)) {
        say(head + dir + ": not made yet; the first archive makes it" + volume_line(dir));
        user_space_fat(dir);
        if (!platform_.may_write(parent)) {
          problem(parent + " cannot be written by this user, so " + dir +
                  " cannot be made; run voxt as the owner of the host's files");
        }
      } else {
        say(head + dir + ": missing, and so is " + parent);
        problem("no archive can be made in " + dir + ": the server makes the category's own"
                " directory, not its parent " + parent + "; make it: mkdir -p '" + parent + "'");
      }
      return;
    }
    std::set<std::string> files;
    std::string first;
    FoundFile entry;
    if (auto search = platform_.find_first(dir + "*.*", kAttrArchive, entry)) {
      // The first entry is kept apart because the set sorts the names, and index() needs to know
      // which file the directory search gave first.
      first = entry.name;
      do {
        files.insert(entry.name);
      } while (platform_.find_next(*search, entry));
    }
    const IndexName found = index_name(dir);
    const bool named = found.named;
    const std::string& name = found.name;
    // What is left are the files the index should list: index files, the move copy and the
    // server's own files are taken out. The last kind can be told only when the directory yields
    // an index name, hence the test of named.
    std::set<std::string> archives;
    for (const std::string& f : files) {
      if (!names_an_index(f) && !same_blind(f, kMoveCopy) && !(named && is_server_own_name(f, name)))
        archives.insert(f);
    }
    const bool writable = platform_.may_write(dir);
    say(head + dir + ": " + count_of(archives.size(), "file") + " of " +
        std::to_string(kMaxNames) + (writable ? ", writable" : ", not writable") +
        volume_line(dir));
    user_space_fat(dir);
    if (!writable) {
      problem(dir + " cannot be written by this user; run voxt as the owner of the host's files");
    }
    // A directory holding exactly kMaxNames files still fits; the problem starts with one more.
    if (archives.size() > static_cast<std::size_t>(kMaxNames)) {
      problem(dir + " holds " + std::to_string(archives.size()) + " files, more than the " +
              std::to_string(kMaxNames) +
              " names a directory's list takes: its index leaves files out; move some to another"
              " category's directory");
    }
    // Without a name there is no index path to open, so the comparison is left out.
    if (!named) {
      problem("the index of " + dir + " has no name: the directory must end with '/'; see"
              " voxt585.par(5)");
      return;
    }
    index(cat, dir, name, archives, first);
  }

  // Compares the names the index lists with the files found, then checks the place of the index in
  // the directory. These are separate findings: an index that lists everything may still be in the
  // wrong slot.
  void index(const Category& cat, const std::string& dir, const std::string& name,
             const std::set<std::string>& archives, const std::string& first) {
    const std::string index_path = dir + name + ".IDX";
    // The ending shared by the problem texts below. It depends on the category, because an index
    // that an archive run does not rebuild will not mend itself.
    const std::string later = cat.keeps_index()
                                  ? " (its name rule holds '$': no archive run rebuilds it)"
                                  : "; the next archive run that archives there rebuilds it";
    std::unique_ptr<File> file = platform_.open_regular_file(index_path, true);
    // A missing index is normal while the directory holds no archive; with files there it is a
    // problem.
    if (!file) {
      if (archives.empty()) {
        say("  index " + name + ".IDX: none yet, the directory holds no file");
      } else {
        problem("no index " + index_path + " for " + count_of(archives.size(), "file") + later);
      }
      return;
    }
    std::set<std::string> listed;
    std::string line;
    // From the third line on, the first word of each line is taken as a file name. A line that
    // begins with a blank gives an empty word and lists nothing, and the set makes a name listed
    // twice count once.
    for (int n = 0; file->read_line(line, 4096); ++n) {
      if (n < 2) continue;  // an empty line, the column titles
      std::size_t end = line.find_first_of(" \t\n");
      if (end == std::string::npos) end = line.size();
      std::string word = line.substr(0, end);
      upper_case(word);
      if (!word.empty()) listed.insert(word);
    }
    file->close().ignore_error();
    std::vector<std::string> unlisted, gone;
    // set_difference needs both ranges in the same order, which the two sets give. With files A
    // and B and an index listing B and C, unlisted holds A and gone holds C.
    std::set_difference(archives.begin(), archives.end(), listed.begin(), listed.end(),
                        std::back_inserter(unlisted));
    std::set_difference(listed.begin(), listed.end(), archives.begin(), archives.end(),
                        std::back_inserter(gone));
    // Slot order matters on both FAT kinds, including the one in user space; elsewhere the place
    // of the index is not judged.
    const bool ordered = platform_.volume_kind(dir) != VolumeKind::kUnordered;
    const bool in_first_slot = same_blind(first, name + ".IDX");
    if (unlisted.empty() && gone.empty()) {
      say("  index " + name + ".IDX lists exactly the directory" +
          (ordered ? (in_first_slot ? ", in the first slot" : "") : ""));
    } else {
      problem("the index " + index_path + " does not list exactly the directory (" +
              count_of(unlisted.size(), "file") + " not listed" + example(unlisted) + ", " +
              count_of(gone.size(), "name") + " of no file" + example(gone) + ")" + later);
    }
    if (ordered && !in_first_slot) {
      problem("the index " + index_path + " is not the first file of its FAT directory (" + first +
              " is), so a DOS listing does not show it first" + later);
    }
  }

  static std::string count_of(std::size_t n, const std::string& what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  }
  // Shows one name as a sample, with ", ..." when there are more, so that a badly outdated index
  // does not flood the console.
  static std::string example(const std::vector<std::string>& names) {
    return names.empty() ? "" : ": " + names.front() + (names.size() > 1 ? ", ..." : "");
  }

  // These are the words a category line of the parameter file carries, so the printed heading can
  // be matched with its line.
  static std::string mode_word(OverwriteMode mode) {
    switch (mode) {
      case OverwriteMode::kReplace: return "OUI";
      case OverwriteMode::kNewName: return "NON";
      case OverwriteMode::kDelete: return "DEL";
      case OverwriteMode::kUnset: break;
    }
    return "?";
  }

  std::string volume_line(const std::string& dir) {
    const std::string type = platform_.volume_type(dir);
    // The blank belongs to the type, so a volume of unknown type leaves no double blank in the
    // line.
    const std::string named = type.empty() ? "" : " " + type;
    switch (platform_.volume_kind(dir)) {
      case VolumeKind::kFat:
        return "; volume" + named +
               " (FAT, slot order kept): the rebuild writes the index in the first slot, the"
               " file that held it copied behind";
      case VolumeKind::kUserSpaceFat: return "; volume" + named + " (FAT in user space)";
      case VolumeKind::kUnordered: break;
    }
    return "; volume" + named +
           " (no slot order): the rebuild writes a new index and renames it over the old one";
  }

  // Tests the volume kind itself, so category() can call it for whatever directory it has.
  void user_space_fat(const std::string& dir) {
    if (platform_.volume_kind(dir) != VolumeKind::kUserSpaceFat) return;
    problem(dir + " lies on a FAT volume of a driver in user space (" +
            platform_.volume_type(dir) +
            "), which cannot keep the server's stamps: owners could not delete the server's"
            " files nor the purge find them; mount the volume with the kernel's vfat");
  }

  // What DIRMES.SYS holds from the checkpoint on.
  struct Waiting {
    CheckpointRead checkpoint = CheckpointRead::kMissing;
    // 1 is also where a run starts when there is no checkpoint and no one answers its question.
    std::int32_t start = 1;
    bool read = false;  // DIRMES.SYS opened
    // Counts the header record too, so a file with one message gives 2.
    long records = 0;
    // The number in the first record and the number in the last one after it; checkpoint()
    // compares them. last stays 0 when the file holds nothing but its header.
    std::int32_t header = 0, last = 0;
    long count = 0;
    std::array<long, 10> by_digit{};  // waiting messages by the last digit of their number
  };

  Waiting read_waiting() {
    Waiting w;
    w.checkpoint = load_checkpoint(platform_, w.start);
    std::unique_ptr<File> dirmes = platform_.open_regular_file(ctx_.host.dirmes_path, false);
    // read stays false here, and checkpoint() then says nothing about numbers it does not have.
    if (!dirmes) return w;
    w.read = true;
    char buf[kRecordSize];
    // Only whole records are taken: a short read, at the end of the file or in a cut record, ends
    // the loop.
    while (dirmes->read(buf, kRecordSize) == kRecordSize) {
      HostMessageRecord record;
      std::copy(buf, buf + kRecordSize, reinterpret_cast<char*>(record.bytes.data()));
      decode_record(record);
      // The first record is the header: its number is kept for the comparison, and it is never
      // counted as a waiting message.
      if (w.records++ == 0) {
        w.header = record.msg_number;
        continue;
      }
      w.last = record.msg_number;
      // A message waits when its number has reached the checkpoint and neither its status nor its
      // type rules it out. With a start of 1004, message 1003 is passed over and 1004 may count.
      if (record.msg_number >= w.start && record.msg_status != 'K' && record.msg_type != 'P' &&
          record.msg_type != 'T') {
        ++w.count;
        const std::int32_t n = record.msg_number < 0 ? -record.msg_number : record.msg_number;
        // Message 1002 adds to by_digit[2]; mail_directory() uses the same digit to pick the
        // subdirectory the message should be in.
        ++w.by_digit[static_cast<std::size_t>(n % 10)];
      }
    }
    dirmes->close().ignore_error();
    return w;
  }

  void mail_directory(const Waiting& waiting) {
    const std::string& dir = ctx_.host.mail_dir;
    const std::string last = index_name(dir).name;
    // An empty mail directory means the current one, so "." is tested in its place.
    if (!platform_.directory_exists(dir.empty() ? "." : dir)) {
      problem("no mail directory " + shown(dir) +
              ": no message can be archived; set it as the first word of counted line 6 of " +
              std::string(kHostConfigFile) + ", ending with '/'");
      return;
    }
    std::string absent, needed;
    long lost = 0;
    // The ten subdirectories share one name and differ in the closing digit. Each missing one goes
    // into absent, but only those with waiting messages go into needed and lost. If 3 and 7 are
    // missing, and two messages end in 3 and none in 7, needed names only 3 and lost is 2.
    for (char d = '0'; d <= '9'; ++d) {
      const std::string sub = last + d;
      if (platform_.directory_exists(dir + sub)) continue;
      absent += (absent.empty() ? "" : ", ") + sub;
      const long n = waiting.by_digit[static_cast<std::size_t>(d - '0')];
      if (n > 0) {
        needed += (needed.empty() ? "" : ", ") + sub;
        lost += n;
      }
    }
    if (absent.empty()) {
      say("mail directory " + dir + ": " + last + "0 to " + last + "9 present");
    } else {
      say("mail directory " + dir + ": no " + absent + "; no waiting message needs them");
    }
    if (lost > 0) {
      problem("the mail directory " + dir + " lacks " + needed + ", where " +
              count_of(static_cast<std::size_t>(lost), "waiting message") +
              " should be: each would be reported lost; is counted line 6 of " +
              std::string(kHostConfigFile) + " the host's mail directory?");
    }
  }

  void checkpoint(const Waiting& w) {
    if (w.checkpoint == CheckpointRead::kUnreadable) {
      problem(std::string(kCheckpointFile) +
              " is there but cannot be read: every archive run stops; give it back its 4 bytes"
              " (the first message number to look at)");
      return;
    }
    // With the header alone there is no last message to compare, hence more than one record. This
    // comes before the test for a missing checkpoint, so that both problems are told in one check.
    if (w.read && w.records > 1 && w.last != w.header) {
      problem(ctx_.host.dirmes_path + ": its first record says " + std::to_string(w.header) +
              " and its last " + std::to_string(w.last) +
              ", so every archive run stops; let the host finish or repair it");
    }
    if (w.checkpoint == CheckpointRead::kMissing) {
      problem("no checkpoint " + std::string(kCheckpointFile) +
              ": the run asks on the console for the first message number, and starts from 1"
              " when no one answers; run voxt once by hand");
      return;
    }
    if (!w.read) return;  // told above
    say("checkpoint " + std::string(kCheckpointFile) + ": " + std::to_string(w.start) +
        "; the host's last message: " + std::to_string(w.header) + "; " +
        std::to_string(w.count) + (w.count == 1 ? " message waits" : " messages wait"));
  }

  // Nothing here goes through problem(): unfinished work is told, but the next run deals with it,
  // so the exit code stays as it is.
  void leftovers() {
    bool any = false;
    const auto note = [&](const std::string& what) {
      any = true;
      say("unfinished: " + what);
    };
    // The lock is asked first because a run still at work also has not ended; only when no process
    // holds the lock is an unfinished run taken for one that was cut short.
    if (const long holder = platform_.lock_holder(kLockFile); holder > 0) {
      note("a run holds " + std::string(kLockFile) + " now (process " + std::to_string(holder) +
           "); the next waits for it");
    } else if (archive_run_unfinished(platform_)) {
      note("the last archive run did not end; the next rebuilds the index of every directory");
    }
    if (platform_.file_exists(kSpoolFile)) {
      note(std::string(kSpoolFile) +
           " of an archive run cut short; the next run puts its checkpoint in force and delivers"
           " its reports first, each line once");
    }
    if (platform_.file_exists(kPendingIndexFile)) {
      note(std::string(kPendingIndexFile) +
           ": indexes whose rebuild failed; the next archive run rebuilds them");
    }
    if (platform_.file_exists(command_record_path())) {
      note("the record of a command run cut short; the next run finishes its commands first");
    }
    if (!any) say("unfinished: nothing");
  }

  // run() returns through here on both of its paths, so a check that ended early in the
  // configuration still prints its closing line.
  int finish() {
    if (problems_ == 0) {
      say("sound: nothing to fix");
      return 0;
    }
    say(count_of(static_cast<std::size_t>(problems_), "problem") + ", each above with its fix");
    return 1;
  }

  Platform& platform_;
  RunContext ctx_;
  int problems_ = 0;
};

}  // namespace

// Each call builds a new Checker, so the count and the loaded configuration start afresh.
int check_host(Platform& platform) { return Checker(platform).run(); }

}  // namespace voxt
