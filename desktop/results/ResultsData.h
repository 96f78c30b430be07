#pragma once

#include <QString>
#include <QStringList>

#include "store/Recordset.h"
#include "store/Result.h"

namespace corvane::store {
class Connection;
}

namespace corvane::desktop::results {

// Display types of the results page (the entries of ComboBox14).
enum ResultsDisplayType : int { kShowByJudges = 0, kShowByItems = 1 };

// The results of one interview as the results page shows them.
struct ResultsSnapshot {
    // 考试科目, 序号, 姓名, 笔试得分, score columns, the six result columns, 考场 (only when the
    // interview has rooms), 备注
    store::Recordset rows;
    QStringList scoreCaptions;  // titles of the judge or item columns, in column order
    int scoreColumns = 0;       // J judge columns or K item columns, from position 4
    QStringList rooms;          // every room that entered scores of the interview, in name order
};

// The column of the rooms that entered a candidate's scores, and how one cell joins them.
inline constexpr const char *kRoomColumn = "考场";
inline constexpr const char *kRoomSeparator = "、";
// The column of the draw number, before 备注, for an interview with a lot drawing.
inline constexpr const char *kDrawColumn = "抽签号";

// Reads the candidates that have a result row, with each judge's total (display type 0) or each
// item's tallied score (type 1). Judge and item names become column titles only: the statements
// hold no text from the operator, and each score column has a field name of its own (a name met
// before, or one of the fixed columns, gets "_" and the judge or item number). A judge score goes
// to the column of its judge number; a judge without a score row shows 0. When rooms of a centre
// entered scores of the interview, each row shows its rooms in the 考场 column, and `room`, when
// given, keeps only the candidates that room entered (a room the interview lacks keeps all).
Result<ResultsSnapshot> loadResults(store::Connection &conn, const QString &code, int type,
                                    const QString &room = {});

// A field name for a score column: the name with every character that is not a letter, digit or
// "_" turned into "_", or `fallback` when the name is empty; then made unique among `used` with
// "_" and the number. The result is added to `used`.
QString scoreFieldName(const QString &name, const QString &fallback, int number, QStringList &used);

}  // namespace corvane::desktop::results
