#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/file_utils.h"

namespace qv {
namespace {

// The logic tests run as CTest starts them: without a display, so that nothing in them
// can open a window, and with the per-user data directory inside the build tree, so that
// they never touch the user's own settings.
TEST(TestEnvironment, LogicTestsHaveNoDisplayAndKeepTheirDataInTheBuildTree) {
    EXPECT_EQ(std::getenv("DISPLAY"), nullptr) << "run the tests through ctest";
    EXPECT_EQ(std::getenv("WAYLAND_DISPLAY"), nullptr);
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr) << "run the tests through ctest";
    EXPECT_EQ(std::string(data), std::string(QV_BINARY_DIR) + "/test-data-home");
    EXPECT_EQ(FileUtils::getInstance()->getWritablePath().rfind(QV_BINARY_DIR, 0), 0u)
        << FileUtils::getInstance()->getWritablePath();
    EXPECT_NE(std::getenv("UBSAN_OPTIONS"), nullptr);
}

}  // namespace
}  // namespace qv
