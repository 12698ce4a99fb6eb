// The main of every test program: each test starts with the library's tables as
// at load and the default platform, whatever the tests before it (in any order)
// left behind.
#include <gtest/gtest.h>

#include "library_reset.h"

namespace {

class FreshLibrary : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { kivo::resetLibraryState(); }
};

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshLibrary);
    return RUN_ALL_TESTS();
}
