// libparlowen.so as a page engine sees it: loaded at run time, reached only through its C
// functions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/web/WebFixture.h"

namespace corvane::test {
namespace {

// Only ever handled through pointers, so the library's layout of the object never enters this
// test.
struct ShowAll;
using CreateFn = ShowAll *(*)();
using ReleaseFn = void (*)(ShowAll *);
using StartPageFn = int (*)(ShowAll *, void *);
using EndPageFn = int (*)(ShowAll *);
using TextFn = int (*)(ShowAll *, const char **);
using CountPfFn = int (*)(ShowAll *, const char *, const char *, const char *, const char *,
                          const char *, const char *, const char *);

class Parlowen final {
public:
    // RTLD_NOW resolves every symbol at load, so a library with unresolved references fails here
    // rather than at the first call. RTLD_LOCAL keeps its symbols out of the process's global
    // lookup.
    Parlowen() : m_handle(dlopen(PARLOWEN_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
    ~Parlowen() {
        if (m_handle) {
            dlclose(m_handle);
        }
    }
    // Copies are refused because two copies would each call dlclose on the same handle.
    Parlowen(const Parlowen &) = delete;
    Parlowen &operator=(const Parlowen &) = delete;

    bool loaded() const { return m_handle != nullptr; }
    template <class Fn>
    Fn symbol(const char *name) const {
        return reinterpret_cast<Fn>(dlsym(m_handle, name));
    }

private:
    // Null when dlopen failed; the destructor then skips dlclose.
    void *m_handle;
};

TEST(ParlowenAbi, APageCreatesSubmitsAndReleasesThroughTheCFunctions) {
    Parlowen lib;
    // dlerror gives the loader's reason when the load failed.
    ASSERT_TRUE(lib.loaded()) << dlerror();
    const auto create = lib.symbol<CreateFn>("ShowAll_Create");
    const auto release = lib.symbol<ReleaseFn>("ShowAll_Release");
    const auto startPage = lib.symbol<StartPageFn>("ShowAll_OnStartPage");
    const auto endPage = lib.symbol<EndPageFn>("ShowAll_OnEndPage");
    const auto nowPw = lib.symbol<TextFn>("ShowAll_NowPw");
    const auto countPf = lib.symbol<CountPfFn>("ShowAll_CountPf");
    const auto errorStr = lib.symbol<TextFn>("ShowAll_ErrorStr");
    ASSERT_TRUE(create && release && startPage && endPage && nowPw && countPf && errorStr);
    // A mangled C++ name must not resolve: only the C functions are exported.
    EXPECT_EQ(lib.symbol<void *>("_ZN7corvane5store10ValueC2Ev"), nullptr)
        << "only the C functions are exported";

    WebDatabase db;
    db.addInterview("20240619090000", "是");
    db.addJudges("20240619090000", 1);
    db.addCandidate("20240619090000", "202406190001", "综合管理", 1);

    ShowAll *obj = create();
    ASSERT_NE(obj, nullptr);
    int context = 0;
    // The context is handed over as an opaque pointer; any valid address serves.
    EXPECT_EQ(startPage(obj, &context), 0);
    const char *password = nullptr;
    ASSERT_EQ(nowPw(obj, &password), 0);
    ASSERT_NE(password, nullptr);
    const std::string pw = password;  // the text is only valid until the next call on the object
    EXPECT_EQ(pw, db.password()) << "the password of the settings next to the library";

    const char *error = nullptr;
    // A wrong password still returns 0; the failure shows only in ErrorStr.
    EXPECT_EQ(countPf(obj, db.path().c_str(), "wrong", "20240619090000", "202406190001", "1", "85",
                      "10.0.0.7"),
              0);
    ASSERT_EQ(errorStr(obj, &error), 0);
    // Calling rfind with position 0 checks for a prefix. It returns 0 only when the text starts
    // with "链接错误：".
    EXPECT_EQ(std::string(error).rfind("链接错误：", 0), 0u) << error;

    EXPECT_EQ(countPf(obj, db.path().c_str(), pw.c_str(), "20240619090000", "202406190001", "1",
                      "85", "10.0.0.7"),
              0);
    ASSERT_EQ(errorStr(obj, &error), 0);
    // An empty error text is how success is reported.
    EXPECT_STREQ(error, "");
    EXPECT_EQ(db.text("SELECT 面试总分 FROM 考官打分"), "85");
    EXPECT_EQ(db.text("SELECT 评委IP FROM 提交记录"), "10.0.0.7");

    // Missing texts count as empty: here an empty judge number, which the table refuses.
    EXPECT_EQ(countPf(obj, db.path().c_str(), pw.c_str(), "20240619090000", "202406190001", nullptr,
                      "85", nullptr),
              0);
    ASSERT_EQ(errorStr(obj, &error), 0);
    EXPECT_EQ(std::string(error).rfind("保存错误：", 0), 0u) << error;

    // OnEndPage comes before Release, since the object is gone after Release.
    EXPECT_EQ(endPage(obj), 0);
    release(obj);
}

// Pages learn the outcome only from ErrorStr: a failed call must never leave it empty.
TEST(ParlowenAbi, AFileNameTheSystemRefusesIsAConnectionError) {
    Parlowen lib;
    ASSERT_TRUE(lib.loaded()) << dlerror();
    ShowAll *obj = lib.symbol<CreateFn>("ShowAll_Create")();
    ASSERT_NE(obj, nullptr);
    // The path is over 5000 characters, too long for the system to open. The call must still
    // return 0 and fill ErrorStr.
    const std::string tooLong = "/" + std::string(5000, 'a') + "/Data.mdb";
    EXPECT_EQ(lib.symbol<CountPfFn>("ShowAll_CountPf")(obj, tooLong.c_str(), "pw", "20240619090000",
                                                       "202406190001", "1", "85", "10.0.0.7"),
              0);
    const char *error = nullptr;
    ASSERT_EQ(lib.symbol<TextFn>("ShowAll_ErrorStr")(obj, &error), 0);
    EXPECT_EQ(std::string(error).rfind("链接错误：", 0), 0u) << error;
    lib.symbol<ReleaseFn>("ShowAll_Release")(obj);
}

TEST(ParlowenAbi, NullPointersFailWithoutCrashing) {
    Parlowen lib;
    ASSERT_TRUE(lib.loaded()) << dlerror();
    const char *text = nullptr;
    // With a null object, every call returns nonzero instead of dereferencing it.
    EXPECT_NE(lib.symbol<StartPageFn>("ShowAll_OnStartPage")(nullptr, nullptr), 0);
    EXPECT_NE(lib.symbol<EndPageFn>("ShowAll_OnEndPage")(nullptr), 0);
    EXPECT_NE(lib.symbol<TextFn>("ShowAll_NowPw")(nullptr, &text), 0);
    EXPECT_NE(lib.symbol<TextFn>("ShowAll_ErrorStr")(nullptr, &text), 0);
    EXPECT_NE(
        lib.symbol<CountPfFn>("ShowAll_CountPf")(nullptr, "a", "b", "c", "d", "1", "85", "ip"), 0);
    // Failed calls leave the output pointer untouched, so it is still null after both text calls.
    EXPECT_EQ(text, nullptr);
    // Releasing null is expected to be accepted quietly.
    lib.symbol<ReleaseFn>("ShowAll_Release")(nullptr);

    ShowAll *obj = lib.symbol<CreateFn>("ShowAll_Create")();
    ASSERT_NE(obj, nullptr);
    // A live object with a null output pointer must also fail rather than write through it.
    EXPECT_NE(lib.symbol<TextFn>("ShowAll_NowPw")(obj, nullptr), 0);
    EXPECT_NE(lib.symbol<TextFn>("ShowAll_ErrorStr")(obj, nullptr), 0);
    lib.symbol<ReleaseFn>("ShowAll_Release")(obj);
}

}  // namespace
}  // namespace corvane::test
