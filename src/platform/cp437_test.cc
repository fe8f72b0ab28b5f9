/*
 * Checks that bytes from 0x80 up decode to two- or three-byte UTF-8 characters while ASCII, CR and
 * LF pass unchanged.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace voxt {
namespace {

TEST(Cp437, DecodesTheUpperHalf) {
  EXPECT_EQ(cp437_to_utf8("n\xF8 \r\n"), "n\xC2\xB0 \r\n");
  EXPECT_EQ(cp437_to_utf8("\x80\x82\xE1"), "\xC3\x87\xC3\xA9\xC3\x9F");
  EXPECT_EQ(cp437_to_utf8("\xC9\xCD\xBB"), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
  EXPECT_EQ(cp437_to_utf8("\xFF"), "\xC2\xA0");
}

}  // namespace
}  // namespace voxt
