// Whole screens and whole listings compared with literal files kept beside the tests.
//
// A screen file is HeadlessConsole::Dump(): each row as its glyphs between bars, then the row's
// attributes as runs ("1E*78 0F*2": 78 cells of 1E, then 2 of 0F), and the cursor. A listing file
// holds the printer's bytes as they are (code page 437, CR LF, form feeds).
//
// When one differs, the rows that differ are printed, and what was shown is written beside the
// test binary as NAME.actual; the failure message gives the diff command. To take the program's
// output as the new expected files (after checking it against the layouts):
//   ROLLBOOK_UPDATE_GOLDEN=1 ctest --test-dir build -R Golden
#ifndef ROLLBOOK_TESTS_GOLDEN_GOLDEN_H_
#define ROLLBOOK_TESTS_GOLDEN_GOLDEN_H_

#include <gtest/gtest.h>

#include <string>

namespace rollbook::testing {

// Compares `actual` with the file `name` under tests/golden/; `what` names the test's scene.
::testing::AssertionResult MatchesGolden(const std::string& name, const std::string& actual);

}  // namespace rollbook::testing

#define EXPECT_GOLDEN(name, actual) EXPECT_TRUE(::rollbook::testing::MatchesGolden(name, actual))

#endif  // ROLLBOOK_TESTS_GOLDEN_GOLDEN_H_
