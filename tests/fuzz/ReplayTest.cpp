#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzChecks.h"

namespace corvane::fuzz {
namespace {

using Check = std::string (*)(const std::uint8_t *, std::size_t);

struct Corpus {
    const char *folder;  // under tests/data/fuzz
    Check check;
};

// Every kept input (the seeds and each fixed finding) passes its check in every build.
class ReplayTest : public ::testing::TestWithParam<Corpus> {};

TEST_P(ReplayTest, KeptInputsHoldEveryProperty) {
    const std::filesystem::path folder =
        std::filesystem::path(CORVANE_FUZZ_DATA) / GetParam().folder;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    int inputs = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        const std::string bytes = read.str();
        EXPECT_EQ(
            GetParam().check(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()),
            "")
            << entry.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0) << "no inputs in " << folder;
}

// The fixture behind the CountPf check takes a well-formed submission; were it to refuse every
// one, the check would hold for nothing.
TEST(CountPfCheck, AWellFormedSubmissionIsStored) {
    const std::string input = "20260301090000\n202603011001\n1\n86\n192.168.1.20";
    ASSERT_EQ(CheckCountPf(reinterpret_cast<const std::uint8_t *>(input.data()), input.size()), "");
    EXPECT_EQ(LastCountPfError(), "");
}

const Corpus kCorpora[] = {
    {"countpf", &CheckCountPf},
    {"recordset", &CheckRecordsetFile},
    {"number", &CheckNumber},
#ifdef CORVANE_FUZZ_GRIDINI
    {"gridini", &CheckGridIni},
#endif
};

INSTANTIATE_TEST_SUITE_P(Fuzz, ReplayTest, ::testing::ValuesIn(kCorpora),
                         [](const auto &corpus) { return std::string(corpus.param.folder); });

}  // namespace
}  // namespace corvane::fuzz
