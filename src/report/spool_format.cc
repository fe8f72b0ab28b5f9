/*
 * Turns what an archive run must remember into checksummed records and reads them back into one
 * Spool. Each record builder packs a payload and ends in spool_record, which frames it, and
 * write_spool_records puts the bytes in a file. write_spool makes a file of lines closed by a
 * checkpoint, and add_spool_blocks appends the blocks, which count only after that checkpoint.
 * read_spool walks the records in file order and takes each type only in its phase, kept in
 * committed and delivering. Builders and reader share the payload layouts by hand, so a change to
 * one needs the same change in the other.
 */
#include "report/spool_format.h"

#include <cerrno>
#include <memory>

namespace voxt {

namespace {

// These letters are stored in the file: a spool left by an earlier run stops being readable at the
// first record whose letter has changed.
constexpr char kLine = 'L';
constexpr char kDone = 'M';
constexpr char kArchive = 'A';
constexpr char kCancel = 'X';
constexpr char kMark = 'S';
constexpr char kTemp = 'T';
constexpr char kCheckpoint = 'C';
constexpr char kBlocks = 'D';
constexpr char kMove = 'V';
constexpr char kPurge = 'P';
// No record of a run comes near this: 500 lines, 20 blocks of them.
constexpr std::uint32_t kMaxRecord = 16u << 20;

// Low byte first, whatever the machine's own order: 1007 (0x3EF) goes out as EF 03 00 00.
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}

// Inverse of put32. The caller must have checked that four bytes exist at at. Without the unsigned
// char step, a byte such as EF could be sign-extended where char is signed and fill the higher
// bytes with ones.
std::uint32_t get32(std::string_view in, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

// FNV-1a: enough to tell a whole record from a torn one.
std::uint32_t checksum(std::string_view bytes) {
  std::uint32_t h = 2166136261u;
  for (const char c : bytes) {
    // The unsigned char keeps the sum the same whether char is signed or not; the product wraps at
    // 32 bits by design of the unsigned type.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

std::string number_record(char type, std::int32_t number) {
  std::string payload;
  put32(payload, static_cast<std::uint32_t>(number));
  return spool_record(type, payload);
}

// Goes through the unsigned type so that a negative category survives: -1 is written as FF FF and
// read back as -1.
void put_category(std::string& payload, std::int16_t category) {
  const auto bits = static_cast<std::uint16_t>(category);
  payload.push_back(static_cast<char>(bits & 0xFFu));
  payload.push_back(static_cast<char>((bits >> 8) & 0xFFu));
}

}  // namespace

// The mode decides whether the records replace the file ("wb") or follow what is there ("ab").
// Where a failure comes without a code, EIO stands in, so a failure never returns 0.
int write_spool_records(Platform& platform, std::string_view path, std::string_view records,
                        const char* mode) {
  std::unique_ptr<File> file = platform.open_own_file(path, mode);
  if (!file) return platform.last_error() != 0 ? platform.last_error() : EIO;
  const Status written = file->write(records);
  // flush() stands first so that it runs even after a failed write; both must succeed.
  const bool ok = file->flush() && written;
  const int error = ok ? 0 : (file->error_code() != 0 ? file->error_code() : EIO);
  // A failing close counts only when all went well before it; otherwise the earlier error is the
  // one returned.
  if (!file->close() && ok) return file->error_code() != 0 ? file->error_code() : EIO;
  return error;
}

std::string spool_temp_path() { return std::string(kTempPrefix) + std::string(kSpoolFile); }

// Frames a payload: it costs 9 bytes more than its own size. A line of category 1 with the text
// "one\n" has a payload of 6 bytes and a record of 15.
std::string spool_record(char type, std::string_view payload) {
  std::string rec(1, type);
  put32(rec, static_cast<std::uint32_t>(payload.size()));
  rec.append(payload);
  // Taken before the sum itself is appended, so it covers the type and the length as well as the
  // payload; read_spool checks the same span.
  put32(rec, checksum(rec));
  return rec;
}

// True means only that the file was read, even if its first record is already bad; the caller
// looks at committed and delivering to learn how far the run got.
bool read_spool(Platform& platform, Spool& spool) {
  // Starts from nothing, so that a Spool used twice does not keep the lines or flags of the first
  // reading.
  spool = Spool{};
  std::unique_ptr<File> file = platform.open_own_file(kSpoolFile, "rb");
  if (!file) return false;
  std::string bytes;
  char buf[8192];
  for (std::size_t got; (got = file->read(buf, sizeof buf)) > 0;) bytes.append(buf, got);
  file->close().ignore_error();
  // Part of it is no spool: what was not read would be lost with it.
  if (file->error()) return false;
  std::size_t pos = 0;
  // 9 is the size of a record with an empty payload; a shorter rest cannot be one. It also keeps
  // the subtraction below from going under zero.
  while (bytes.size() - pos >= 9) {
    const std::uint32_t length = get32(bytes, pos + 1);
    // The length is not yet covered by a checked sum, so it is bounded by the limit and by the
    // bytes left before anything is read at the place it points to.
    if (length > kMaxRecord || bytes.size() - pos - 9 < length) break;
    const std::string_view whole = std::string_view(bytes).substr(pos, 5 + length);
    if (get32(bytes, pos + 5 + length) != checksum(whole)) break;
    const std::string_view payload = whole.substr(5);
    const char type = whole[0];
    // A finished message belongs to the scan: once the checkpoint has been read, such a record
    // ends the reading.
    if (type == kDone && payload.size() == 4 && !spool.committed) {
      spool.done.push_back(static_cast<std::int32_t>(get32(payload, 0)));
    } else if (type == kArchive && payload.size() >= 11 && !spool.committed) {
      // Layout: number (4), flags (1), temp length (2), temp, path length (2), path, category (2),
      // text; 11 bytes when all are empty. With a temp of 2 bytes and a path of 1, the path length
      // is at 9, the path at 11, the category at 12 and the text at 14.
      SpooledArchive a;
      a.number = static_cast<std::int32_t>(get32(payload, 0));
      const auto flags = static_cast<unsigned char>(payload[4]);
      a.replace = (flags & 1u) != 0;
      const std::size_t temp_len =
          static_cast<unsigned char>(payload[5]) |
          (static_cast<std::size_t>(static_cast<unsigned char>(payload[6])) << 8);
      // Makes sure that the path length can be read; the check after it does the same for the path
      // and the category. This break leaves the record loop, keeping the records before it.
      if (payload.size() < 11 + temp_len) break;
      a.temp = std::string(payload.substr(7, temp_len));
      std::size_t at = 7 + temp_len;
      const std::size_t path_len =
          static_cast<unsigned char>(payload[at]) |
          (static_cast<std::size_t>(static_cast<unsigned char>(payload[at + 1])) << 8);
      at += 2;
      if (payload.size() < at + path_len + 2) break;
      a.path = std::string(payload.substr(at, path_len));
      at += path_len;
      spool.archives.push_back(a);
      // Bit 2 tells a line with empty text from no line at all; the category bytes are there in
      // both cases.
      if ((flags & 2u) != 0) {
        const auto category = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<unsigned char>(payload[at]) |
                                       (static_cast<unsigned char>(payload[at + 1]) << 8)));
        spool.lines.push_back(ReportEntry{category, std::string(payload.substr(at + 2))});
        // The four line_ vectors run parallel to lines: whoever adds a line must add one entry to
        // each, or later lines point at the wrong step.
        spool.line_archive.push_back(static_cast<int>(spool.archives.size()) - 1);
        spool.line_mark.push_back(-1);
        spool.line_move.push_back(-1);
        spool.line_purge.push_back(-1);
      }
    } else if (type == kMark && payload.size() >= 14 && !spool.committed) {
      SpooledMark m;
      m.number = static_cast<std::int32_t>(get32(payload, 0));
      // The 64-bit offset comes as two 32-bit halves, low half first.
      const std::uint64_t low = get32(payload, 4), high = get32(payload, 8);
      m.offset = static_cast<std::int64_t>(low | (high << 32));
      spool.marks.push_back(m);
      // There is no flag here as in the archive record: the line is known by its text, so one with
      // empty text reads as none.
      if (payload.size() > 14) {  // with its line
        const auto category = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<unsigned char>(payload[12]) |
                                       (static_cast<unsigned char>(payload[13]) << 8)));
        spool.lines.push_back(ReportEntry{category, std::string(payload.substr(14))});
        spool.line_archive.push_back(-1);
        spool.line_mark.push_back(static_cast<int>(spool.marks.size()) - 1);
        spool.line_move.push_back(-1);
        spool.line_purge.push_back(-1);
      }
    } else if (type == kTemp && payload.size() >= 4 && !spool.committed) {
      // The number and then the temporary name up to the end of the payload, so no length is
      // needed. A later archive record for the same number adds a second entry and leaves this one
      // begun.
      SpooledArchive a;
      a.number = static_cast<std::int32_t>(get32(payload, 0));
      a.temp = std::string(payload.substr(4));
      a.begun = true;
      spool.archives.push_back(a);
    } else if (type == kCancel && payload.size() == 4 && !spool.committed) {
      const auto number = static_cast<std::int32_t>(get32(payload, 0));
      // Reaches each entry read so far with this number, begun ones included; an archive or mark
      // recorded after the cancel stays valid.
      for (SpooledArchive& a : spool.archives)
        if (a.number == number) a.cancelled = true;
      for (SpooledMark& m : spool.marks)
        if (m.number == number) m.cancelled = true;
      // Not finished after all: a later record says so again if it is.
      std::erase(spool.done, number);
    } else if (type == kLine && payload.size() >= 2 && !spool.delivering) {
      // Plain lines are taken before and after the checkpoint, until the blocks record; they tell
      // of no step, so all four indexes are -1.
      const auto category = static_cast<std::int16_t>(static_cast<std::uint16_t>(
          static_cast<unsigned char>(payload[0]) | (static_cast<unsigned char>(payload[1]) << 8)));
      spool.lines.push_back(ReportEntry{category, std::string(payload.substr(2))});
      spool.line_archive.push_back(-1);
      spool.line_mark.push_back(-1);
      spool.line_move.push_back(-1);
      spool.line_purge.push_back(-1);
    } else if (type == kMove && payload.size() >= 6 && spool.committed && !spool.delivering) {
      // Category, then the directory and the name, each with its length.
      const auto category = static_cast<std::int16_t>(static_cast<std::uint16_t>(
          static_cast<unsigned char>(payload[0]) | (static_cast<unsigned char>(payload[1]) << 8)));
      std::size_t at = 2;
      std::string parts[2];
      // A break in the inner loop leaves only that loop, so this flag carries the failure out to
      // the record loop.
      bool complete = true;
      for (std::string& part : parts) {
        if (payload.size() < at + 2) {
          complete = false;
          break;
        }
        const std::size_t n =
            static_cast<unsigned char>(payload[at]) |
            (static_cast<std::size_t>(static_cast<unsigned char>(payload[at + 1])) << 8);
        at += 2;
        if (payload.size() < at + n) {
          complete = false;
          break;
        }
        part = std::string(payload.substr(at, n));
        at += n;
      }
      if (!complete) break;
      // Stored only once both parts are whole, so that a short record leaves neither a move nor a
      // line behind.
      spool.moves.push_back(SpooledMove{parts[0], parts[1]});
      spool.lines.push_back(ReportEntry{category, std::string(payload.substr(at))});
      spool.line_archive.push_back(-1);
      spool.line_mark.push_back(-1);
      spool.line_move.push_back(static_cast<int>(spool.moves.size()) - 1);
      spool.line_purge.push_back(-1);
    } else if (type == kPurge && payload.size() >= 4 && !spool.committed) {
      // Category, the path with its length, then the line.
      const auto category = static_cast<std::int16_t>(static_cast<std::uint16_t>(
          static_cast<unsigned char>(payload[0]) | (static_cast<unsigned char>(payload[1]) << 8)));
      // The path length sits at 2 and the path starts at 4; what remains after the path is the
      // line.
      const std::size_t n = static_cast<unsigned char>(payload[2]) |
                            (static_cast<std::size_t>(static_cast<unsigned char>(payload[3])) << 8);
      if (payload.size() < 4 + n) break;
      spool.purges.emplace_back(payload.substr(4, n));
      spool.lines.push_back(ReportEntry{category, std::string(payload.substr(4 + n))});
      spool.line_archive.push_back(-1);
      spool.line_mark.push_back(-1);
      spool.line_move.push_back(-1);
      spool.line_purge.push_back(static_cast<int>(spool.purges.size()) - 1);
    } else if (type == kCheckpoint && payload.size() == 4 && !spool.committed) {
      // Ends the scan's phase: from here on only lines, moves and one blocks record are accepted.
      spool.committed = true;
      spool.checkpoint = static_cast<std::int32_t>(get32(payload, 0));
    } else if (type == kBlocks && payload.size() >= 8 && spool.committed && !spool.delivering) {
      // The last record that can be taken: with delivering set, any further one ends the reading.
      spool.delivering = true;
      const std::uint64_t low = get32(payload, 0), high = get32(payload, 4);
      spool.import_length = static_cast<std::int64_t>(low | (high << 32));
      spool.blocks = std::string(payload.substr(8));
    } else {
      break;  // out of order: what follows is not to be trusted
    }
    // 9 + length matches the frame built by spool_record; it is reached only after a record was
    // accepted.
    pos += 9 + length;
  }
  return true;
}

std::string spool_line_record(const ReportEntry& line) {
  std::string payload;
  put_category(payload, line.category);
  payload += line.text;
  return spool_record(kLine, payload);
}

std::string spool_done_record(std::int32_t number) { return number_record(kDone, number); }

std::string spool_cancel_record(std::int32_t number) { return number_record(kCancel, number); }

std::string spool_checkpoint_record(std::int32_t checkpoint) {
  return number_record(kCheckpoint, checkpoint);
}

std::string spool_temp_record(std::int32_t number, const std::string& temp) {
  std::string payload;
  put32(payload, static_cast<std::uint32_t>(number));
  payload += temp;
  return spool_record(kTemp, payload);
}

// temp and path each carry a two-byte length, so 65535 bytes is the longest that fits. A null line
// leaves flag bit 2 clear and writes category 0 as a filler, which keeps the layout fixed.
std::string spool_archive_record(std::int32_t number, const std::string& temp,
                                 const std::string& path, bool replace, const ReportEntry* line) {
  std::string payload;
  put32(payload, static_cast<std::uint32_t>(number));
  payload.push_back(static_cast<char>((replace ? 1 : 0) | (line ? 2 : 0)));
  for (const std::string* part : {&temp, &path}) {
    payload.push_back(static_cast<char>(part->size() & 0xFFu));
    payload.push_back(static_cast<char>((part->size() >> 8) & 0xFFu));
    payload += *part;
  }
  put_category(payload, line ? line->category : std::int16_t{0});
  if (line) payload += line->text;
  return spool_record(kArchive, payload);
}

// The category is written even without a line, which gives the 14 bytes read_spool asks for at
// least.
std::string spool_mark_record(std::int32_t number, std::int64_t offset, const ReportEntry* line) {
  std::string payload;
  put32(payload, static_cast<std::uint32_t>(number));
  const auto at = static_cast<std::uint64_t>(offset);
  put32(payload, static_cast<std::uint32_t>(at & 0xFFFFFFFFu));
  put32(payload, static_cast<std::uint32_t>(at >> 32));
  put_category(payload, line ? line->category : std::int16_t{0});
  if (line) payload += line->text;
  return spool_record(kMark, payload);
}

// Read back only after the checkpoint and before the blocks. Unlike the archive and mark records,
// this one always has a line, and the category comes first.
std::string spool_move_record(const std::string& dir, const std::string& name,
                              const ReportEntry& line) {
  std::string payload;
  put_category(payload, line.category);
  for (const std::string* part : {&dir, &name}) {
    payload.push_back(static_cast<char>(part->size() & 0xFFu));
    payload.push_back(static_cast<char>((part->size() >> 8) & 0xFFu));
    payload += *part;
  }
  payload += line.text;
  return spool_record(kMove, payload);
}

// Read back only before the checkpoint, unlike a move.
std::string spool_purge_record(const std::string& path, const ReportEntry& line) {
  std::string payload;
  put_category(payload, line.category);
  payload.push_back(static_cast<char>(path.size() & 0xFFu));
  payload.push_back(static_cast<char>((path.size() >> 8) & 0xFFu));
  payload += path;
  payload += line.text;
  return spool_record(kPurge, payload);
}

// The checkpoint goes last, so a file cut short anywhere reads as not committed, with the lines
// that were whole.
int write_spool(Platform& platform, const std::vector<ReportEntry>& lines,
                std::int32_t checkpoint) {
  std::string records;
  for (const ReportEntry& line : lines) records += spool_line_record(line);
  records += spool_checkpoint_record(checkpoint);
  // Whole or nothing over a spool a run could not deliver: its lines are
  // among these.
  const std::string temp = spool_temp_path();
  int error = write_spool_records(platform, temp, records, "wb");
  // VOXT.SPL is touched only when the temporary file was written without error; on failure it is
  // the temporary file that gets deleted.
  if (error == 0 && !platform.replace_file(temp, kSpoolFile)) {
    error = platform.last_error() != 0 ? platform.last_error() : EIO;
  }
  if (error != 0) platform.delete_file(temp).ignore_error();
  return error;
}

// Appends to the existing spool, which must already hold its checkpoint: without one, read_spool
// stops at this record.
int add_spool_blocks(Platform& platform, std::int64_t import_length, std::string_view blocks) {
  std::string payload;
  const auto length = static_cast<std::uint64_t>(import_length);
  put32(payload, static_cast<std::uint32_t>(length & 0xFFFFFFFFu));
  put32(payload, static_cast<std::uint32_t>(length >> 32));
  payload.append(blocks);
  return write_spool_records(platform, kSpoolFile, spool_record(kBlocks, payload), "ab");
}

}  // namespace voxt
