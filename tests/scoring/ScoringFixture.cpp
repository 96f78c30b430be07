/*
 * Sets up a TestDatabase with one interview, its items and its judges, then builds the AppState
 * the scoring pages use, on its own connection to the same file. The constructor first writes the
 * interview row and then fills InterviewInfo with the same values, so any change to one must be
 * made in both. addCandidate and addJudge write person rows, and submit records a judge's scores
 * through the web scoring library's C functions, as the web side would.
 */
#include "tests/scoring/ScoringFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/Database.h"
#include "web/parlowen.h"

namespace corvane::test {

ScoringFixture::ScoringFixture(std::vector<std::pair<std::string, double>> items, int judgeCount,
                               bool web) {
    // The two fixed numbers here are the interview and written percentages, and the same 60 and 40
    // are set on the InterviewInfo below. The web flag is stored as text.
    db.exec("INSERT INTO 面试名称 VALUES (?, ?, 60, 40, ?, '平均分')",
            {kCode, "公务员面试", web ? "是" : "否"});
    // Items are numbered from 1 and carry their percent. An empty list gives an interview without
    // items.
    for (std::size_t k = 0; k < items.size(); ++k)
        db.exec("INSERT INTO 结构字段 VALUES (?, ?, ?, ?)",
                {kCode, static_cast<int>(k + 1), items[k].first, items[k].second});
    for (int j = 1; j <= judgeCount; ++j)
        addJudge(j, "评委" + std::to_string(j));

    // The database's own temporary folder is the program and the temporary directory, so the
    // help document and grid layouts the window writes stay inside it.
    const QString folder =
        QString::fromStdString(std::filesystem::path(db.path).parent_path().string()) +
        QLatin1Char('/');
    // The prompter is given to the state, so the message texts tests read from f.prompter are the
    // ones the pages show.
    state = std::make_unique<desktop::shell::AppState>(prompter, folder, folder);
    auto conn = store::Connection::open(db.path, DatabasePassword());
    // A failed open throws, which stops the fixture from being built.
    if (!conn)
        throw std::runtime_error(conn.error());
    state->setConnection(std::move(conn).value());
    desktop::shell::InterviewInfo info;
    info.code = QString::fromLatin1(kCode);
    info.name = QStringLiteral("公务员面试");
    info.interviewPercent = 60;
    info.writtenPercent = 40;
    info.webAllowed = web;
    info.resultType = QStringLiteral("平均分");
    state->setCurrent(info);
    // Setting the web flag on the current interview is separate from ticking web scoring, and both
    // follow the constructor argument.
    state->setWebScoringTicked(web);
}

std::string ScoringFixture::addCandidate(const std::string &subject, int number,
                                         const std::string &name) {
    // The counter is static and never reset, so each key is new for the whole test run: the first
    // call gives "202603011001", the next "202603011002".
    static int sequence = 0;
    const std::string key = "20260301" + std::to_string(1000 + ++sequence);
    db.exec("INSERT INTO 评委考生 VALUES (?, ?, '考生', ?, ?, ?, 0)",
            {key, kCode, subject, number, name});
    // Also creates the candidate's empty result row, which later saves and queries read.
    db.exec("INSERT INTO 考生得分 (面试代号, 考生序号) VALUES (?, ?)", {kCode, key});
    return key;
}

void ScoringFixture::addJudge(int number, const std::string &name) {
    // A judge's key is the fixed prefix plus 100 + number, so judge 3 gets "202603019103".
    db.exec("INSERT INTO 评委考生 VALUES (?, ?, '评委', '', ?, ?, 12345678)",
            {"202603019" + std::to_string(100 + number), kCode, number, name});
}

void ScoringFixture::submit(const std::string &key, int judge, const std::string &scores) {
    // The object from ShowAll_Create is freed by ShowAll_Release at the end. The checks use EXPECT
    // rather than ASSERT, so a failure still reaches the release.
    ShowAll *obj = ShowAll_Create();
    const std::string pw = DatabasePassword();
    // The judge number is passed as text, and the score string is used as written, for example
    // "0/8/9". A result of 0 and an empty error string count as success.
    EXPECT_EQ(ShowAll_CountPf(obj, db.path.c_str(), pw.c_str(), kCode, key.c_str(),
                              std::to_string(judge).c_str(), scores.c_str(), "192.168.1.20"),
              0);
    const char *error = nullptr;
    ShowAll_ErrorStr(obj, &error);
    EXPECT_STREQ(error, "");
    ShowAll_Release(obj);
}

}  // namespace corvane::test
