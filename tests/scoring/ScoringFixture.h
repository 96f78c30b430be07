#pragma once

#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "desktop/shell/AppState.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestDatabase.h"

namespace corvane::test {

// An interview in a fresh database with the main-window state the scoring page works on.
class ScoringFixture {
public:
    static constexpr const char *kCode = "20260301090000";

    // Items as (name, percent); judges 1..judgeCount.
    explicit ScoringFixture(std::vector<std::pair<std::string, double>> items = {{"综合分析", 40},
                                                                                 {"言语表达", 60}},
                            int judgeCount = 3, bool web = false);

    TestDatabase db;
    ScriptedPrompter prompter;
    std::unique_ptr<desktop::shell::AppState> state;

    // A candidate of the interview; returns its person key.
    std::string addCandidate(const std::string &subject, int number, const std::string &name = {});
    void addJudge(int number, const std::string &name);
    // A judge's submission through the web scoring library, as a judge's page makes it.
    void submit(const std::string &key, int judge, const std::string &scores);
};

}  // namespace corvane::test
