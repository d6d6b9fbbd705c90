// One test per case folder under tests/golden, found when the program starts, so a new folder is
// a new test without touching this file. VX4K_REBASELINE=1 rewrites the baselines instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "golden_case.h"

namespace fs = std::filesystem;

namespace vx4k::golden {
namespace {

fs::path cases_root() { return fs::path(std::getenv("VX4K_SOURCE_DIR")) / "tests/golden"; }

bool rebaselining() {
  const char* value = std::getenv("VX4K_REBASELINE");
  return value && *value && std::strcmp(value, "0") != 0;
}

class GoldenCase : public testing::TestWithParam<std::string> {};

TEST_P(GoldenCase, MatchesBaseline) {
  const Outcome outcome = run_case(cases_root() / GetParam(), rebaselining() ? Action::kRebaseline : Action::kCompare,
                                   fs::path(std::getenv("VX4K_BINARY_DIR")) / "tests/golden/runs");
  if (!outcome.passed) FAIL() << outcome.report;
  std::printf("%s\n", outcome.report.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenCase, testing::ValuesIn(find_cases(cases_root())),
                         [](const testing::TestParamInfo<std::string>& info) { return test_id(info.param); });

}  // namespace
}  // namespace vx4k::golden
