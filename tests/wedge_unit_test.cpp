// The wedge's own pieces, in-process: its --vary values, its cells' order and grid, and the
// shell quoting of its printed commands.
#include <gtest/gtest.h>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/values/shell_words.h"
#include "host/values/vary.h"
#include "host/wedge/wedge_plan.h"
#include "testkit/subprocess.h"

using namespace spring::host;

namespace {

TEST(WedgeVary, ListsAndEvenRanges) {
    struct Case {
        const char* text;
        const char* key;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"velocity z=5,10,15,20", "velocity z", {5, 10, 15, 20}},
        {"wall x=2:8:4", "wall x", {2, 4, 6, 8}},
        {" wall x = 8 : 2 : 3 ", "wall x", {8, 5, 2}},
        {"bounce=0.1:0.3:3", "bounce", {0.1, 0.2, 0.3}},  // the range's decimals, not 0.19999999999999998
        {"wall x=0:1:5", "wall x", {0, 0.25, 0.5, 0.75, 1}},  // the step's decimals
        {"wall x=0:1:4", "wall x", {0, 1.0 / 3, 2.0 / 3, 1}},  // no decimals to keep
        {"start x=-1:1:5", "start x", {-1, -0.5, 0, 0.5, 1}},
        {"14=+3", "14", {3}},
        {"bounce=0.5,0.5", "bounce", {0.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Vary vary = parseVary(c.text);
        EXPECT_EQ(vary.key, c.key);
        EXPECT_EQ(vary.values, c.values);
    }
    // Whole steps come out whole, and a tenth is the nearest double to it: its shortest text
    // is the tenth, as labels, manifests and printed commands show it.
    const Vary tenths = parseVary("bounce=0:1:11");
    for (std::size_t k = 0; k <= 10; ++k) EXPECT_EQ(tenths.values[k], static_cast<double>(k) / 10) << k;
    const Vary fromATenth = parseVary("bounce=0.1:1:10");
    for (std::size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(shortest(fromATenth.values[k]), shortest(static_cast<double>(k + 1) / 10)) << k;
        EXPECT_EQ(shortest(fromATenth.values[k]).size(), k == 9 ? 1u : 3u) << shortest(fromATenth.values[k]);
    }

    for (const char* bad : {"wall x", "=1,2", "wall x=", "wall x=1,,2", "wall x=1;2", "wall x=nan", "wall x=2:8",
                            "wall x=2:8:1", "wall x=2:8:2.5", "wall x=2:8:1e7", "wall x=2:8:4:1", "wall x=a:8:4"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseVary(bad), HostError);
    }
}

TEST(WedgeCells, EveryCombinationTheLastVaryFastest) {
    const std::vector<Vary> varies = {parseVary("a=1,2"), parseVary("b=10,20,30")};
    const auto cells = wedgeCells(varies);
    ASSERT_EQ(cells.size(), 6u);
    const std::vector<std::vector<double>> values = {{1, 10}, {1, 20}, {1, 30}, {2, 10}, {2, 20}, {2, 30}};
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(cells[k].number, k + 1);
        EXPECT_EQ(cells[k].values, values[k]);
    }
    EXPECT_EQ(cells[0].folder, "cell_0001");
    EXPECT_EQ(wedgeCells({parseVary("a=0:1:10000")}).back().folder, "cell_10000");
    // A table with a column per value of the last control; one control about square.
    EXPECT_EQ(gridColumns(varies, 6), 3);
    EXPECT_EQ(gridColumns({parseVary("a=1:16:16")}, 16), 4);
    EXPECT_EQ(gridColumns({parseVary("a=1:5:5")}, 5), 3);
    EXPECT_EQ(cellCount({parseVary("a=0:1:1000000"), parseVary("b=0:1:1000000"), parseVary("c=0:1:1000000"),
                         parseVary("d=0:1:1000000")}),
              SIZE_MAX);
}

TEST(WedgeCommands, QuotedWordsReachTheProgramAsTheyWere) {
    const std::vector<std::string> words = {"velocity z=5", "plain/path_1.png", "it's", "$HOME", "a\"b", "*", "", "x;y",
                                            "tab\there", "--set", "new\nline"};
    std::vector<std::string> echo = {"printf", "[%s]"};
    echo.insert(echo.end(), words.begin(), words.end());
    const auto r = spring::testing::run({"sh", "-c", shellLine(echo)});
    std::string expected;
    for (const std::string& w : words) expected += "[" + w + "]";
    EXPECT_EQ(r.out, expected) << shellLine(echo);
    EXPECT_EQ(shellQuoted("cells/cell_0001/frames/"), "cells/cell_0001/frames/");
    EXPECT_EQ(shellQuoted("velocity z=5"), "'velocity z=5'");
}

}  // namespace
