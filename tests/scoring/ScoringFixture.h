#pragma once

#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "desktop/shell/AppState.h"
#include "desktop/shell/Prompter.h"
#include "tests/support/TestDatabase.h"

namespace corvane::test {

// Answers nothing and records every message; a question fails the test.
class RecordingPrompter final : public desktop::Prompter {
public:
    QStringList shown;
    void information(QWidget *, const QString &text, const QString &) override { shown << text; }
    void warning(QWidget *, const QString &text, const QString &) override { shown << text; }
    void error(QWidget *, const QString &text, const QString &) override { shown << text; }
    bool question(QWidget *, const QString &text, const QString &) override;
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override;
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override;
    QString existingDirectory(QWidget *, const QString &, const QString &) override;
};

// An interview in a fresh database with the main-window state the scoring page works on.
class ScoringFixture {
public:
    static constexpr const char *kCode = "20260301090000";

    // Items as (name, percent); judges 1..judgeCount.
    explicit ScoringFixture(std::vector<std::pair<std::string, double>> items = {{"综合分析", 40}, {"言语表达", 60}},
                            int judgeCount = 3, bool web = false);

    TestDatabase db;
    RecordingPrompter prompter;
    std::unique_ptr<desktop::AppState> state;

    // A candidate of the interview; returns its person key.
    std::string addCandidate(const std::string &subject, int number, const std::string &name = {});
    void addJudge(int number, const std::string &name);
};

}  // namespace corvane::test
