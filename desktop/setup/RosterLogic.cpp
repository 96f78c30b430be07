/*
 * Carries out the roster edits of the setup page on the 评委考生 table and the score tables that refer
 * to it. It opens the roster, adds a batch of judges or candidates, changes or deletes one person,
 * and picks the next sort order. Each write runs in a transaction the function begins itself.
 * Refusals come back in RosterOutcome.refusal with no error, and returning before commit lets the
 * transaction roll back. Judges are found by 序号 in 考官打分, while candidates are found by their 自动编号
 * key in the other score tables, so each check below looks a person up in the way its table does.
 */
#include "desktop/setup/RosterLogic.h"

#include <algorithm>
#include <set>
#include <vector>

#include "store/Utility.h"
#include "store/Value.h"
#include "tally/Tally.h"

namespace corvane::desktop::setup {

namespace {

std::string ss(const QString &s) {
    return s.toStdString();
}
QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

const QString kNumberGapMessage =
    QStringLiteral("评委序号必须从1到评委人数连续编号，不能重复也不能空缺，请重新输入评委序号！");
const QString kDeleteJudgeOrderMessage =
    QStringLiteral("只能删除序号最大的评委，以保持评委序号从1开始连续编号！");

struct StoredPerson {
    QString category;
    QString subject;
    int number = 0;
};

// This fetches the stored category, subject and number of one person by interview code and key. A
// missing row is an error that names the key.
Result<StoredPerson> loadPerson(store::Connection &conn, const QString &code, const QString &key) {
    auto rs =
        conn.query("SELECT 类别, 考试科目, 序号 FROM 评委考生 WHERE 面试代号 = ? AND 自动编号 = ?",
                   {ss(code), ss(key)});
    if (!rs) {
        return Error{rs.error()};
    }
    if (rs->isEmpty()) {
        return Error{"找不到该人员的记录（系统自动编号 " + ss(key) + "）"};
    }
    return StoredPerson{qs(rs->text("类别")), qs(rs->text("考试科目")),
                        static_cast<int>(rs->integer("序号"))};
}

// A candidate is scored once its final score is above 0; a judge once any of its score rows
// holds a total above 0.
Result<bool> isScored(store::Connection &conn, const QString &code, const QString &key,
                      const StoredPerson &person) {
    // Judges are looked up by number in 考官打分, candidates by key in 考生得分.
    Result<store::Value> v = person.category == kJudgeCategory
                                 ? conn.scalar(
                                       "SELECT count(*) FROM 考官打分 WHERE 面试代号 = ? AND "
                                       "评委序号 = ? AND 面试总分 > 0",
                                       {ss(code), person.number})
                                 : conn.scalar(
                                       "SELECT count(*) FROM 考生得分 WHERE 面试代号 = ? AND "
                                       "考生序号 = ? AND 最后得分 > 0",
                                       {ss(code), ss(key)});
    if (!v) {
        return Error{v.error()};
    }
    return v->toInt() > 0;
}

// The numbers come back sorted ascending, so back() is the largest; deletePerson relies on that.
Result<std::vector<int>> judgeNumbers(store::Connection &conn, const QString &code) {
    auto rs = conn.query("SELECT 序号 FROM 评委考生 WHERE 面试代号 = ? AND 类别 = ? ORDER BY 序号",
                         {ss(code), ss(kJudgeCategory)});
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<int> numbers;
    for (rs->first(); !rs->eof(); rs->next()) {
        numbers.push_back(static_cast<int>(rs->integer("序号")));
    }
    return numbers;
}

// Judges are addressed by number in every score table, so they stay numbered 1 to their count.
Result<bool> renumberKeepsJudgesConsecutive(store::Connection &conn, const QString &code,
                                            int oldNumber, int newNumber) {
    auto numbers = judgeNumbers(conn, code);
    if (!numbers) {
        return Error{numbers.error()};
    }
    // If the old number is absent, the list is checked as it stands.
    auto it = std::find(numbers->begin(), numbers->end(), oldNumber);
    if (it != numbers->end()) {
        *it = newNumber;
    }
    std::sort(numbers->begin(), numbers->end());
    // Judges 1,2,3 with 3 renumbered to 4 give 1,2,4, which fails at index 2. Renumbering 1 to 3
    // gives 2,3,3 after sorting, which fails at index 0.
    for (std::size_t i = 0; i < numbers->size(); ++i) {
        if ((*numbers)[i] != static_cast<int>(i) + 1) {
            return false;
        }
    }
    return true;
}

// Draws eight-digit numbers and keeps the first one not yet in `used`, adding it there so later
// draws in the same batch avoid it. After 1000 collisions it returns an error.
Result<std::string> newPassword(std::set<std::string> &used) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string pw = std::to_string(store::RandomInRange(10000000, 99999999));
        if (used.insert(pw).second) {
            return pw;
        }
    }
    return Error{"无法生成不重复的登录密码"};
}

Status insertPerson(store::Connection &conn, const BatchRequest &req, const std::string &subject,
                    int number, std::set<std::string> &usedPasswords, std::string &key) {
    // `key` is set as soon as the key is made, before the insert, so it holds a value even when
    // the insert fails.
    auto newKey = store::NewPersonKey(conn);
    if (!newKey) {
        return Error{newKey.error()};
    }
    key = *newKey;
    const bool judge = req.category == kJudgeCategory;
    store::Value name;
    store::Value password;
    if (judge) {
        // Judge 1 is named 主评委 and judge n is named 评委n. Candidates keep name and password as
        // default-constructed values.
        name = number == 1 ? std::string("主评委") : "评委" + std::to_string(number);
        auto pw = newPassword(usedPasswords);
        if (!pw) {
            return Error{pw.error()};
        }
        // A judge's password goes into 面试得分 as a number.
        password = std::stod(*pw);
    }
    Status st = conn.execute(
        "INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名, 面试得分) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {key, ss(req.code), ss(req.category), subject, number, name, password});
    // Judges stop here; a candidate also needs a 考生得分 row with a written score of 0.
    if (!st || judge) {
        return st;
    }
    // An existing row for the key is reset rather than duplicated: the update runs first, and the
    // insert runs only when no row changed.
    st = conn.execute("UPDATE 考生得分 SET 笔试得分 = 0 WHERE 面试代号 = ? AND 考生序号 = ?",
                      {ss(req.code), key});
    if (st && conn.changes() == 0) {
        st = conn.execute("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES (?, ?, 0)",
                          {ss(req.code), key});
    }
    return st;
}

}  // namespace

QString numberRangeRefusal(const QString &category, int number) {
    // An empty string means the number is accepted; otherwise the category name is followed by the
    // range message.
    if (number >= 1 && number <= kMaxPersonNumber) {
        return {};
    }
    return category + QStringLiteral("序号应为1到%1，请重新输入！").arg(kMaxPersonNumber);
}

namespace {

QString batchLimitRefusal(const BatchRequest &req) {
    // Judge batches are limited by kMaxJudges and candidate batches by kMaxCandidateBatch; any
    // other category passes with an empty string.
    if (req.category == kJudgeCategory && (req.count < 1 || req.count > kMaxJudges)) {
        return QStringLiteral("评委人数应为1到%1人！").arg(kMaxJudges);
    }
    if (req.category == kCandidateCategory && (req.count < 1 || req.count > kMaxCandidateBatch)) {
        return QStringLiteral("每批增加的考生人数应为1到%1人！").arg(kMaxCandidateBatch);
    }
    return {};
}

struct ScoreRow {
    double finalScore = 0;
    double structureScore = 0;
};

double combined(const PersonEdit &e, double written, double interview) {
    // Written 80 at 40 percent with interview 90 at 60 percent gives (3200 + 5400) / 100 = 86. The
    // sum is then rounded through FormatScore's text.
    const double total = (e.writtenPercent * written + e.interviewPercent * interview) / 100.0;
    return std::stod(store::FormatScore(total));  // stored as its two-decimal text
}

// Updates the candidate's written score and the totals that have a score behind them; true when
// a total was recomputed.
Result<bool> updateCandidateResult(store::Connection &conn, const PersonEdit &e) {
    // When ParseNumber yields no value, the written score counts as 0.
    const double written = store::ParseNumber(ss(e.writtenText.trimmed())).value_or(0.0);
    auto rs =
        conn.query("SELECT 最后得分, 结构得分 FROM 考生得分 WHERE 面试代号 = ? AND 考生序号 = ?",
                   {ss(e.code), ss(e.key)});
    if (!rs) {
        return Error{rs.error()};
    }
    // A candidate without a result row gets one first, so the update below has a row to change;
    // the ScoreRow then stays at zero.
    if (rs->isEmpty()) {
        Status st = conn.execute("INSERT INTO 考生得分 (面试代号, 考生序号) VALUES (?, ?)",
                                 {ss(e.code), ss(e.key)});
        if (!st) {
            return Error{st.error()};
        }
    }
    const ScoreRow row =
        rs->isEmpty() ? ScoreRow{} : ScoreRow{rs->number("最后得分"), rs->number("结构得分")};
    std::string sql = "UPDATE 考生得分 SET 笔试得分 = ?";
    store::Params params{written};
    // Only scores above 0 get a recomputed total. Parameters are appended in the same order as the
    // placeholders the SQL gains.
    if (row.finalScore > 0) {
        sql += ", 总成绩 = ?";
        params.emplace_back(combined(e, written, row.finalScore));
    }
    if (row.structureScore > 0) {
        sql += ", 结构总成绩 = ?";
        params.emplace_back(combined(e, written, row.structureScore));
    }
    sql += " WHERE 面试代号 = ? AND 考生序号 = ?";
    params.emplace_back(ss(e.code));
    params.emplace_back(ss(e.key));
    if (Status st = conn.execute(sql, params); !st) {
        return Error{st.error()};
    }
    // True tells the caller that the candidate must be ranked again.
    return row.finalScore > 0 || row.structureScore > 0;
}

// An unscored candidate may still have the zero rows that choosing it for score entry or a
// save of an empty sheet made; they go with it.
Status deleteCandidateRows(store::Connection &conn, const QString &code, const QString &key) {
    static const char *const statements[] = {
        "DELETE FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ?",
        "DELETE FROM 结构得分 WHERE 面试代号 = ? AND 考生序号 = ?",
        "DELETE FROM 显示成绩 WHERE 面试代号 = ? AND 考生代号 = ?",
        "DELETE FROM 考生得分 WHERE 面试代号 = ? AND 考生序号 = ?",
    };
    // Every statement takes the code and then the key, in the same order; the first failure stops
    // the rest.
    for (const char *sql : statements) {
        if (Status st = conn.execute(sql, {ss(code), ss(key)}); !st) {
            return st;
        }
    }
    return {};
}

}  // namespace

Result<store::Recordset> openRoster(store::Connection &conn, const QString &code,
                                    const QString &category) {
    if (category == kCandidateCategory) {
        // The inner join drops any candidate with no 考生得分 row. Both queries order by subject, then
        // number.
        return conn.query(
            "SELECT 评委考生.*, 考生得分.笔试得分 AS 笔试得分 FROM 评委考生 "
            "JOIN 考生得分 ON 考生得分.考生序号 = 评委考生.自动编号 AND 考生得分.面试代号 = "
            "评委考生.面试代号 "
            "WHERE 评委考生.面试代号 = ? AND 评委考生.类别 = ? "
            "ORDER BY 评委考生.考试科目, 评委考生.序号",
            {ss(code), ss(kCandidateCategory)});
    }
    return conn.query(
        "SELECT * FROM 评委考生 WHERE 面试代号 = ? AND 类别 = ? ORDER BY 考试科目, 序号",
        {ss(code), ss(kJudgeCategory)});
}

Result<bool> batchAvailable(store::Connection &conn, const QString &code, const QString &category,
                            const QString &subject) {
    // Candidate batches are counted per subject, judge batches over the whole interview; true
    // means none are stored yet.
    Result<store::Value> v =
        category == kCandidateCategory
            ? conn.scalar(
                  "SELECT count(*) FROM 评委考生 WHERE 面试代号 = ? AND 类别 = ? AND 考试科目 = ?",
                  {ss(code), ss(category), ss(subject)})
            : conn.scalar("SELECT count(*) FROM 评委考生 WHERE 面试代号 = ? AND 类别 = ?",
                          {ss(code), ss(kJudgeCategory)});
    if (!v) {
        return Error{v.error()};
    }
    return v->toInt() == 0;
}

Result<RosterOutcome> batchAdd(store::Connection &conn, const BatchRequest &req) {
    RosterOutcome out;
    const QString subject = req.subject.trimmed();
    // Only candidates need a subject.
    if (req.category == kCandidateCategory && subject.isEmpty()) {
        out.refusal = QStringLiteral("考试科目没有录入，无法增加，录入后重试");
        out.focusSubject = true;
        return out;
    }
    // Limits are checked before the transaction begins, so a refused request never opens one.
    if (out.refusal = batchLimitRefusal(req); !out.refusal.isEmpty()) {
        return out;
    }
    store::Transaction trans(conn);
    if (Status st = trans.begin(); !st) {
        return Error{st.error()};
    }
    // Existing judge passwords seed the set, so new ones differ from them and from each other.
    auto used = conn.query("SELECT DISTINCT 面试得分 FROM 评委考生 WHERE 面试代号 = ? AND 类别 = ?",
                           {ss(req.code), ss(kJudgeCategory)});
    if (!used) {
        return Error{used.error()};
    }
    std::set<std::string> passwords;
    for (used->first(); !used->eof(); used->next()) {
        passwords.insert(used->text("面试得分"));
    }
    // Judges belong to the whole interview: a second judge batch would repeat their numbers.
    auto free = batchAvailable(conn, req.code, req.category, subject);
    if (!free) {
        return Error{free.error()};
    }
    if (!*free) {
        out.refusal = QStringLiteral("该面试的") + req.category +
                      QStringLiteral("数据已经录入，不能重复录入，请先删除后再录");
        return out;  // the transaction rolls back
    }
    // Numbers run from 1 to count. For example, a batch of 3 judges makes 主评委, 评委2 and 评委3.
    for (int i = 1; i <= req.count; ++i) {
        std::string key;
        if (Status st = insertPerson(conn, req, ss(subject), i, passwords, key); !st) {
            return Error{st.error()};
        }
        // Only the first new person's key is returned in the outcome.
        if (i == 1) {
            out.personKey = qs(key);
        }
    }
    if (Status st = trans.commit(); !st) {
        return Error{st.error()};
    }
    out.judgesChanged = req.category == kJudgeCategory;
    return out;
}

namespace {

// A judge's new number moves the judge's score rows with it, unless the judges would no longer be
// numbered 1, 2, 3, ... (false, nothing changed).
Result<bool> renumberJudgeScores(store::Connection &conn, const PersonEdit &e, int oldNumber) {
    auto keeps = renumberKeepsJudgesConsecutive(conn, e.code, oldNumber, e.number);
    // A read error or a gap is returned as it is; only a consecutive result moves the score rows.
    if (!keeps || !*keeps) {
        return keeps;
    }
    // Moves every row of the judge in 考官打分 to the new number.
    Status st = conn.execute("UPDATE 考官打分 SET 评委序号 = ? WHERE 面试代号 = ? AND 评委序号 = ?",
                             {e.number, ss(e.code), oldNumber});
    if (!st) {
        return Error{st.error()};
    }
    return true;
}

// A candidate whose result was worked out again is ranked again in the subject, and in the
// subject left (`oldSubject` not null) as well.
Status rerankCandidate(store::Connection &conn, const PersonEdit &e, const QString &subject,
                       const QString &oldSubject) {
    // The written score and totals are rewritten first; ranking runs only when a total was
    // recomputed.
    auto recomputed = updateCandidateResult(conn, e);
    if (!recomputed) {
        return Error{recomputed.error()};
    }
    if (!*recomputed) {
        return {};
    }
    if (Status r = tally::RankSubject(conn, ss(e.code), ss(subject)); !r) {
        return r;
    }
    // oldSubject is null when the subject is unchanged, so the subject is ranked only once.
    if (!oldSubject.isNull()) {
        return tally::RankSubject(conn, ss(e.code), ss(oldSubject));
    }
    return {};
}

}  // namespace

Result<RosterOutcome> modifyPerson(store::Connection &conn, const PersonEdit &e) {
    RosterOutcome out;
    const QString subject = e.subject.trimmed();
    const bool candidate = e.category == kCandidateCategory;
    if (candidate && subject.isEmpty()) {
        out.refusal = QStringLiteral("考试科目没有录入，无法修改，录入后重试");
        out.focusSubject = true;
        return out;
    }
    // Everything is read inside the write transaction, so a web submission cannot score the
    // person between the checks and the change.
    store::Transaction trans(conn);
    if (Status st = trans.begin(); !st) {
        return Error{st.error()};
    }
    auto person = loadPerson(conn, e.code, e.key);
    if (!person) {
        return Error{person.error()};
    }
    auto scored = isScored(conn, e.code, e.key, *person);
    if (!scored) {
        return Error{scored.error()};
    }
    const bool judge = person->category == kJudgeCategory;
    // Only an unscored person is renumbered. A scored one keeps the stored number and gets a note
    // rather than a refusal, and the rest of the edit still goes through.
    const bool renumber = !*scored && person->number != e.number;
    if (judge && renumber) {
        auto renumbered = renumberJudgeScores(conn, e, person->number);
        if (!renumbered) {
            return Error{renumbered.error()};
        }
        if (!*renumbered) {
            out.refusal = kNumberGapMessage;
            return out;  // the transaction rolls back
        }
    }
    int number = e.number;
    if (*scored && person->number != e.number) {
        out.notes.append(QStringLiteral("已经存在该") + e.category +
                         QStringLiteral("的打分记录，禁止修改评委或考生的序号!"));
        number = person->number;
    }
    // A null oldSubject means the subject is unchanged.
    const QString oldSubject = person->subject != subject ? person->subject : QString();
    Status st = conn.execute(
        "UPDATE 评委考生 SET 类别 = ?, 考试科目 = ?, 序号 = ?, 姓名 = ? "
        "WHERE 面试代号 = ? AND 自动编号 = ?",
        {ss(e.category), ss(subject), number, ss(e.name.trimmed()), ss(e.code), ss(e.key)});
    if (!st) {
        return Error{st.error()};
    }
    // `candidate` follows the category in the edit, while `judge` follows the stored category.
    if (candidate) {
        if (Status r = rerankCandidate(conn, e, subject, oldSubject); !r) {
            return Error{r.error()};
        }
    }
    if (Status c = trans.commit(); !c) {
        return Error{c.error()};
    }
    out.personKey = e.key;
    out.judgesChanged = judge;
    return out;
}

Result<RosterOutcome> deletePerson(store::Connection &conn, const QString &code,
                                   const QString &key) {
    RosterOutcome out;
    store::Transaction trans(conn);
    if (Status st = trans.begin(); !st) {
        return Error{st.error()};
    }
    auto person = loadPerson(conn, code, key);
    if (!person) {
        return Error{person.error()};
    }
    auto scored = isScored(conn, code, key, *person);
    if (!scored) {
        return Error{scored.error()};
    }
    // A scored judge or candidate is refused, with nothing deleted.
    if (*scored) {
        out.refusal = QStringLiteral("已经存在该评委的打分记录，禁止删除评委或考生记录!");
        return out;
    }
    const bool judge = person->category == kJudgeCategory;
    if (judge) {
        auto numbers = judgeNumbers(conn, code);
        if (!numbers) {
            return Error{numbers.error()};
        }
        // Only the highest-numbered judge may be deleted. With judges 1,2,3, deleting judge 2 is
        // refused and deleting judge 3 goes ahead.
        if (!numbers->empty() && person->number < numbers->back()) {
            out.refusal = kDeleteJudgeOrderMessage;
            return out;
        }
    }
    // A judge's score rows go by number, a candidate's rows by key across four tables; the 评委考生
    // row goes last.
    Status st = judge ? conn.execute("DELETE FROM 考官打分 WHERE 面试代号 = ? AND 评委序号 = ?",
                                     {ss(code), person->number})
                      : deleteCandidateRows(conn, code, key);
    // Each step runs only if the one before it succeeded, and any failure returns before commit.
    if (st) {
        st = conn.execute("DELETE FROM 评委考生 WHERE 面试代号 = ? AND 自动编号 = ?",
                          {ss(code), ss(key)});
    }
    if (st) {
        st = trans.commit();
    }
    if (!st) {
        return Error{st.error()};
    }
    out.judgesChanged = judge;
    return out;
}

SortChoice nextRosterSort(const QString &currentOrder, const QString &field) {
    // Every order keeps 考试科目 first. Any current order other than this field's ascending one gives
    // ascending with true; for example, field 序号 on "考试科目,序号 ASC" gives "考试科目,序号 DESC" with false.
    const QString ascending = QStringLiteral("考试科目,") + field + QStringLiteral(" ASC");
    if (currentOrder != ascending) {
        return {ascending, true};
    }
    return {QStringLiteral("考试科目,") + field + QStringLiteral(" DESC"), false};
}

}  // namespace corvane::desktop::setup
