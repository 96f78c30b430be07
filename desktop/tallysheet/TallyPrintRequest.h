#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

namespace corvane::desktop::tallysheet {

// The layouts of the printed tally sheet chosen on the score entry page.
enum class TallyPrintMode {
    JudgeTotals,  // 按评委评分总分来统分打印
    OneItem,      // 按面试结构单项来统分打印
    AllItems,     // 打印面试结构所有评分资料
};

// What "打印统分" hands to the tally sheet printing.
struct TallyPrintRequest {
    QString title;
    TallyPrintMode mode = TallyPrintMode::JudgeTotals;
    int itemIndex = -1;  // 0-based item for OneItem
    QString itemName;
    QString candidateKey;
    QString subject;
    QString candidateNumber;
    QString interviewScore;         // Edit4
    QString highest;                // Edit5
    QString lowest;                 // Edit6
    QStringList headers;            // the entry grid's headers
    std::vector<QStringList> rows;  // the entry grid's rows
};
using TallyPrinter = std::function<void(QWidget *parent, const TallyPrintRequest &)>;

}  // namespace corvane::desktop::tallysheet
