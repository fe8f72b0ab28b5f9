#include "platform/status.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace voxt {
namespace {

// What the runs stop and wait on (a full disk, an I/O error, a volume gone
// read-only, short of memory or descriptors, a cause not known) against what
// the sysop must mend or the run reports and passes.
TEST(Status, TemporaryCauses) {
  const struct {
    int error;
    bool temporary;
  } rows[] = {
      {0, true},          {ENOSPC, true},   {EDQUOT, true},  {EIO, true},      {EROFS, true},
      {EAGAIN, true},     {ENOMEM, true},   {EINTR, true},   {EBUSY, true},    {ETXTBSY, true},
      {ENFILE, true},     {EMFILE, true},   {ENOLCK, true},  {ETIMEDOUT, true}, {ESTALE, true},
      {ENOBUFS, true},    {EACCES, false},  {EPERM, false},  {ENOENT, false},  {ENOTDIR, false},
      {EEXIST, false},    {EISDIR, false},  {ELOOP, false},  {EINVAL, false},  {EXDEV, false},
      {ENAMETOOLONG, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    const Status failed = Status::failed(row.error);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), row.error);
    EXPECT_EQ(failed.temporary(), row.temporary);
  }
  EXPECT_TRUE(Status::done());
  EXPECT_EQ(Status::done().error(), 0);
  EXPECT_FALSE(Status::done().temporary());
}

}  // namespace
}  // namespace voxt
