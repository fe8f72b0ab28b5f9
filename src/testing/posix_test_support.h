// The fixture of the tests that need a real disk: a PosixPlatform working in
// a fresh directory under /tmp.
#ifndef VOXT_TESTING_POSIX_TEST_SUPPORT_H
#define VOXT_TESTING_POSIX_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/posix_platform.h"
#include "testing/platform_test_support.h"

namespace voxt {

class PosixPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = make_test_platform(PlatformKind::kPosix);
    ASSERT_NE(env_, nullptr);
  }
  PosixPlatform& pf() { return static_cast<PosixPlatform&>(*env_->platform); }
  std::string p(std::string_view rel) const { return env_->root + "/" + std::string(rel); }
  void put(std::string_view rel, std::string_view bytes) {
    auto f = pf().open_file(p(rel), "wb");
    ASSERT_NE(f, nullptr) << rel;
    ASSERT_TRUE(f->write(bytes));
    ASSERT_TRUE(f->close());
  }

  std::unique_ptr<TestPlatform> env_;
};

}  // namespace voxt

#endif  // VOXT_TESTING_POSIX_TEST_SUPPORT_H
