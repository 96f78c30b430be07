/*
 * A gtest base that gives each test its own temporary program folder holding a new database. An
 * AppState built over that database uses the fixture's ScriptedPrompter, and MainWindow is built
 * only when a test calls openWindow. exec, text and storeInterview work on the same connection the
 * state holds, so rows they write are what the pages read. child looks widgets up by object name
 * in the window and so needs openWindow first.
 */
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <ostream>
#include <string>

#include "desktop/shell/AppState.h"
#include "desktop/shell/MainWindow.h"
#include "store/Database.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

// Readable Chinese texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace corvane::test {

// A fresh database in a temporary program folder, the shared state over it and, on demand, the
// main window with the program's pages.
class DesktopFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string db = dir.file(store::kDatabaseFileName);
        ASSERT_TRUE(store::CreateDatabase(db, DatabasePassword()).ok());
        auto opened = store::Connection::open(db, DatabasePassword());
        ASSERT_TRUE(opened.ok());
        // conn is taken before opened is moved into state; the fixture never touches opened after
        // the move.
        conn = opened->get();
        // The trailing slash lets tests append file names directly, as in programDir() +
        // "抽签记录.pdf".
        const QString folder = QString::fromStdString(dir.path().string()) + QLatin1Char('/');
        state = std::make_unique<desktop::shell::AppState>(prompter, folder, folder);
        state->setConnection(std::move(opened).value());
    }

    void TearDown() override { window.reset(); }

    void exec(const std::string &sql, const store::Params &params = {}) {
        const Status st = conn->execute(sql, params);
        // A fatal assertion here returns only from exec, not from the calling test.
        ASSERT_TRUE(st.ok()) << st.error() << "\n" << sql;
    }

    std::string text(const std::string &sql, const store::Params &params = {}) {
        auto v = conn->scalar(sql, params);
        EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error());
        // A failed query gives an empty string and a non-fatal failure, so the test goes on.
        return v.ok() ? v->toText() : std::string();
    }

    void storeInterview(const std::string &code, const std::string &name, int interview = 100,
                        int written = 0, const std::string &web = "否",
                        const std::string &type = "平均分") {
        // Positional insert: the six values must follow the table's column order.
        exec("INSERT INTO 面试名称 VALUES (?, ?, ?, ?, ?, ?)",
             {code, name, interview, written, web, type});
    }

    desktop::shell::MainWindow &openWindow() {
        window = std::make_unique<desktop::shell::MainWindow>(
            *state, desktop::shell::defaultPageFactories());
        return *window;
    }

    template <class T>
    T *child(const char *name) {
        T *w = window->findChild<T *>(QString::fromLatin1(name));
        // Non-fatal, so a missing widget returns null after the failure is reported.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    TempDir dir;
    ScriptedPrompter prompter;
    std::unique_ptr<desktop::shell::AppState> state;
    store::Connection *conn = nullptr;
    std::unique_ptr<desktop::shell::MainWindow> window;
};

}  // namespace corvane::test
