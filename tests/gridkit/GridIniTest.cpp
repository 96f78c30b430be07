/*
 * Tests the INI section helpers on raw files. Erasing one section must leave every other byte of
 * the file unchanged, and a missing file or section counts as already erased. Section names are
 * matched whole, so a section whose name only starts with the asked name does not match it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gridkit/GridIni.h"
#include "tests/support/TempDir.h"

namespace corvane::test {
namespace {

using gridkit::EraseLayoutSection;
using gridkit::LayoutSectionExists;

// Two headers begin with DBGridEh1 and differ only in what follows it. This lets the tests tell
// whole-name matching from prefix matching.
const char *const kLayouts =
    "[DBGridEh1JG20240101080000]\n"
    "DBGridEh1.考试科目=0,80,1,1,0,7,0,0,1,taLeftJustify,考试科目, \n"
    "(Default)=18,1,18\n"
    "[DBGridEh120240101080000]\n"
    "DBGridEh1.姓名=2,64,0,1,0,7,0,0,1,taCenter,姓名,0.00\n"
    "[TForm1$DBGridEh1]\n"
    "(Default)=20,1,20\n";

// Binary mode keeps the line endings as written, so the byte-for-byte comparisons below hold.
std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(GridIniTest, ErasesOneSectionAndKeepsTheOthersVerbatim) {
    TempDir dir;
    const std::string ini = dir.file("Grid.ini");
    std::ofstream(ini, std::ios::binary) << kLayouts;

    EXPECT_TRUE(LayoutSectionExists(ini, "DBGridEh120240101080000"));
    EXPECT_TRUE(EraseLayoutSection(ini, "DBGridEh120240101080000"));
    EXPECT_FALSE(LayoutSectionExists(ini, "DBGridEh120240101080000"));
    // The expected text is kLayouts with only the second header and its one key line removed.
    EXPECT_EQ(readAll(ini),
              "[DBGridEh1JG20240101080000]\n"
              "DBGridEh1.考试科目=0,80,1,1,0,7,0,0,1,taLeftJustify,考试科目, \n"
              "(Default)=18,1,18\n"
              "[TForm1$DBGridEh1]\n"
              "(Default)=20,1,20\n");
}

TEST(GridIniTest, MissingFileOrSectionCountsAsErased) {
    TempDir dir;
    const std::string ini = dir.file("Grid.ini");
    EXPECT_FALSE(LayoutSectionExists(ini, "DBGridEh1"));
    EXPECT_TRUE(EraseLayoutSection(ini, "DBGridEh1"));

    std::ofstream(ini, std::ios::binary) << kLayouts;
    // Erasing a section that is not there still returns true and leaves the file byte-identical.
    EXPECT_TRUE(EraseLayoutSection(ini, "DBGridEh1JG1999"));
    EXPECT_EQ(readAll(ini), kLayouts);
    // A prefix of a section name is another section.
    EXPECT_FALSE(LayoutSectionExists(ini, "DBGridEh1"));
}

}  // namespace
}  // namespace corvane::test
