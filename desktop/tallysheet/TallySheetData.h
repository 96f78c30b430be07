#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvane::desktop::tallysheet {

// The three layouts of the printed tally sheet, as chosen on the score entry page.
enum class PrintLayoutKind {
    TotalScoreLayout,  // 按评委评分总分来统分打印: SummarySheet, A4 landscape
    ItemScoreLayout,   // 按面试结构单项来统分打印: SummarySheet, A4 landscape
    AllItemsLayout,    // 打印面试结构所有评分资料: DetailSheet, A4 portrait
};

// What the score entry page shows when "打印统分" is pressed. Everything here prints exactly as
// displayed.
struct TallySheetPage {
    QString interviewCode;    // 面试代号 of the current interview
    QString candidateKey;     // person key of the chosen candidate
    QString title;            // the tally sheet title
    QString candidateNumber;  // ComboBox5
    QString highest;          // Edit5
    QString lowest;           // Edit6
    QString interviewScore;   // Edit4
    QString itemName;         // ComboBox13 text
    int itemPosition = 0;     // ComboBox13 index, 0 for the first item
    // Mgrid1 as entered: row 0 the headers ("评委序号", "面试总分", one per item), then one row
    // per judge: number, total and the item scores.
    QList<QStringList> grid;
};

struct JudgeTotal {
    int number = 0;               // 评委序号
    std::optional<double> total;  // 面试总分
};

struct JudgeName {
    int number = 0;  // 序号
    QString name;    // 姓名, may be empty
};

struct CandidateScores {
    std::optional<double> highest;    // 最高分
    std::optional<double> lowest;     // 最低分
    std::optional<double> final;      // 最后得分
    std::optional<double> structure;  // 结构得分
};

// One row of 结构得分: the tally of one structure item.
struct ItemTally {
    std::optional<double> final;                     // 最后得分
    std::optional<double> highest;                   // 最高分
    std::optional<double> lowest;                    // 最低分
    std::vector<std::optional<double>> judgeScores;  // judge n at index n - 1
};

// What the sheet reads from the database for one candidate. Values print in their stored form.
struct TallySheetRecords {
    std::vector<JudgeTotal> judgeTotals;    // the candidate's 考官打分 rows by 评委序号
    std::vector<JudgeName> judges;          // the interview's judges by 序号
    std::optional<CandidateScores> result;  // the candidate's 考生得分 row, if any
    std::vector<ItemTally> itemTallies;     // the candidate's 结构得分 rows in item order
};

struct TallySheetData {
    TallySheetPage page;
    TallySheetRecords records;
};

}  // namespace corvane::desktop::tallysheet
