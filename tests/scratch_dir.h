#pragma once
// A fresh directory of a test's own under /tmp, removed after it: where the files a test
// writes, and the runs it starts, live.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

namespace spring::testing {

class ScratchDir : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        char pattern[] = "/tmp/springhost_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

}  // namespace spring::testing
