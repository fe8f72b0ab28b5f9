// Test environments for the platform contract: a MemoryPlatform, or a
// PosixPlatform working in a fresh directory under /tmp that goes at the end.
#ifndef VOXT_TESTING_PLATFORM_TEST_SUPPORT_H
#define VOXT_TESTING_PLATFORM_TEST_SUPPORT_H

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/posix_platform.h"
#include "testing/memory_platform.h"

namespace voxt {

enum class PlatformKind { kMemory, kPosix };

struct TestPlatform {
  std::unique_ptr<Platform> platform;
  std::string root;  // prefix of every path the test uses ("" for memory)
  PlatformKind kind = PlatformKind::kMemory;

  TestPlatform() = default;
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;
  ~TestPlatform() {
    platform.reset();
    if (kind == PlatformKind::kPosix) {
      std::error_code ec;
      if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
  }
};

inline std::unique_ptr<TestPlatform> make_test_platform(PlatformKind kind) {
  auto env = std::make_unique<TestPlatform>();
  env->kind = kind;
  if (kind == PlatformKind::kMemory) {
    env->platform = std::make_unique<MemoryPlatform>();
    return env;
  }
  char root[] = "/tmp/voxt-platform-XXXXXX";
  if (!mkdtemp(root)) return nullptr;
  env->root = root;
  env->platform = std::make_unique<PosixPlatform>();
  return env;
}

}  // namespace voxt

#endif  // VOXT_TESTING_PLATFORM_TEST_SUPPORT_H
