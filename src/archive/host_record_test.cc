/*
 * Checks the conversion between the raw bytes of a host record and its decoded fields, in both
 * directions. pack_record builds the bytes from named fields, from_bytes copies them into a record
 * and decodes them, and the expectations look at the fields or at single bytes. The encode test
 * passes one record through three titles in turn, so each step starts from the bytes the step
 * before it left.
 */
#include "archive/host_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/record_test_support.h"

namespace voxt {
namespace {

HostMessageRecord from_bytes(const std::string& bytes) {
  HostMessageRecord r;
  // Copies kRecordSize bytes whatever the size of the string, so bytes must hold at least one
  // whole record.
  std::memcpy(r.bytes.data(), bytes.data(), kRecordSize);
  decode_record(r);
  return r;
}

TEST(HostRecord, DecodesFieldsAtTheirOffsets) {
  test::RecordFields fields;
  fields.type = 'P';
  fields.status = 'K';
  fields.number = 123456;
  fields.sender = "F5ABC";
  fields.recipient = "KEPS";
  fields.origin = "F6KZZ.FRA";
  fields.title = "Weekly elements";
  const HostMessageRecord r = from_bytes(test::pack_record(fields));
  EXPECT_EQ(r.msg_type, 'P');
  EXPECT_EQ(r.msg_status, 'K');
  EXPECT_EQ(r.msg_number, 123456);
  EXPECT_EQ(r.sender, "F5ABC");
  EXPECT_EQ(r.recipient, "KEPS");
  EXPECT_EQ(r.origin_id, "F6KZZ.FRA");
  EXPECT_EQ(r.title, "Weekly elements");
}

TEST(HostRecord, NumbersAreLittleEndianSigned) {
  const struct {
    std::int32_t value;
  } rows[] = {{0}, {1}, {-1}, {0x0D0A1A0D}, {2147483647}, {-2147483647 - 1}, {100000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    test::RecordFields fields;
    fields.number = row.value;
    const std::string bytes = test::pack_record(fields);
    EXPECT_EQ(record_number(reinterpret_cast<const unsigned char*>(bytes.data())), row.value);
  }
  // Set by hand, so the byte order is checked without pack_record: offset 2 holds the lowest byte,
  // and 0x84 at offset 5 sets the sign bit, hence the comparison as unsigned.
  std::string bytes(kRecordSize, '\0');
  bytes[2] = '\x01';
  bytes[3] = '\x02';
  bytes[4] = '\x03';
  bytes[5] = '\x84';
  EXPECT_EQ(static_cast<std::uint32_t>(
                record_number(reinterpret_cast<const unsigned char*>(bytes.data()))),
            0x84030201u);
}

TEST(HostRecord, FullWidthFieldsStopAtTheirWidth) {
  test::RecordFields fields;
  fields.sender = "ABCDEFGHIJ";  // 7 kept, no NUL inside the field
  fields.recipient = "KLMNOPQRS";
  fields.origin = std::string(20, 'O');
  fields.title = std::string(120, 't');
  const HostMessageRecord r = from_bytes(test::pack_record(fields));
  EXPECT_EQ(r.sender, "ABCDEFG");
  EXPECT_EQ(r.recipient, "KLMNOPQ");
  EXPECT_EQ(r.origin_id, std::string(13, 'O'));
  EXPECT_EQ(r.title, std::string(105, 't'));
}

TEST(HostRecord, EncodeChangesOnlyStatusAndTitle) {
  test::RecordFields fields;
  fields.title = "weekly keps";
  std::string bytes = test::pack_record(fields);
  bytes[kOffTitle + 20] = 'Z';  // past the title's NUL: left as read
  HostMessageRecord r = from_bytes(bytes);
  r.msg_status = 'A';
  r.title = "WEEKLY KEPS";
  encode_record(r);
  std::string expected = bytes;
  expected[kOffStatus] = 'A';
  expected.replace(kOffTitle, 11, "WEEKLY KEPS");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes.data()), kRecordSize), expected);

  // A shorter title is NUL-terminated and clears what the old one used.
  r.title = "AB";
  // The old title used 11 bytes and the new one uses 2, so title bytes 2 to 11 are zeroed and the
  // 'Z' at 20 survives.
  encode_record(r);
  decode_record(r);
  EXPECT_EQ(r.title, "AB");
  EXPECT_EQ(r.bytes[kOffTitle + 10], 0);
  EXPECT_EQ(r.bytes[kOffTitle + 20], 'Z');

  // A title longer than the field is cut to it, and nothing past the record moves.
  r.title = std::string(200, 'x');
  // All 105 bytes are filled and no NUL is written; decoding then ends at the field's width.
  encode_record(r);
  decode_record(r);
  EXPECT_EQ(r.title, std::string(105, 'x'));
  EXPECT_EQ(r.sender, "F1ABC");
}

}  // namespace
}  // namespace voxt
