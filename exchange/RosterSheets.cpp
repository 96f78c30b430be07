/*
 * Writes roster sheets out of the database as .xlsx files and imports a filled candidate template
 * back into it. Both writers go through writeSheet, which runs one query and has fillSheet lay out
 * a header row plus one row per record. The sheet goes to a side file that is renamed onto the
 * target only after libxlsxwriter has closed it. On import, ImportCandidates walks the sheet rows
 * inside one transaction. For each row, Importer finds or creates the candidate, then stores the
 * written score and any combined totals. Subjects whose totals changed are re-ranked before the
 * commit.
 */
#include "exchange/RosterSheets.h"

#include <fcntl.h>
#include <unistd.h>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "store/Audit.h"
#include "store/Utility.h"
#include "store/Value.h"
#include "tally/Tally.h"

namespace fs = std::filesystem;
using corvane::store::Connection;
using corvane::store::Value;

namespace corvane::exchange {

namespace {

// Display width of UTF-8 text in character cells: CJK characters take two.
double displayWidth(const std::string &text) {
    // Each lead byte decides how far to jump: below 0x80 is one byte, below 0xE0 two, below 0xF0
    // three, otherwise four. Sequences of three or more bytes count two cells. For example, "A"
    // plus one three-byte character gives a width of 3.
    double w = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        w += len >= 3 ? 2 : 1;
        i += static_cast<std::size_t>(len);
    }
    return w;
}

// One exported sheet: the header texts, the query whose columns line up with them by position, and
// its bound parameters.
struct SheetContent {
    std::vector<std::string> headers;
    std::string sql;
    store::Params params;
    bool secret = false;  // readable by its owner only (the judges' login passwords)
};

// The formats of a roster sheet: bold headers; the first column (the system number) is text.
struct SheetFormats {
    lxw_format *bold;
    lxw_format *boldText;
    lxw_format *text;
};

// The three formats are owned by the workbook and live as long as it does.
SheetFormats addFormats(lxw_workbook *book) {
    SheetFormats f{workbook_add_format(book), workbook_add_format(book), workbook_add_format(book)};
    format_set_bold(f.bold);
    format_set_bold(f.boldText);
    format_set_num_format(f.boldText, "@");
    format_set_num_format(f.text, "@");
    return f;
}

// The header row and the rows of the query, each column as wide as its widest text.
void fillSheet(lxw_worksheet *sheet, const SheetFormats &f, const SheetContent &content,
               const store::Recordset &rs, ProgressSink *progress) {
    // Every column starts at least 4 cells wide and grows to the widest header or value written in
    // it.
    std::vector<double> widths(content.headers.size(), 4);
    for (std::size_t c = 0; c < content.headers.size(); ++c) {
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), content.headers[c].c_str(),
                               c == 0 ? f.boldText : f.bold);
        widths[c] = std::max(widths[c], displayWidth(content.headers[c]));
    }
    if (progress) {
        progress->start(rs.recordCount());
    }
    for (int r = 0; r < rs.recordCount(); ++r) {
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < content.headers.size(); ++c) {
            const Value &v = rs.valueAt(r, static_cast<int>(c));
            const std::string s = v.toText();
            const auto col = static_cast<lxw_col_t>(c);
            // Column 0 and non-numeric values are written as strings, so a 12-character system
            // number keeps its leading zeros. Other numeric values become real numbers in the
            // cell.
            if (c == 0 || !v.isNumber()) {
                worksheet_write_string(sheet, row, col, s.c_str(), c == 0 ? f.text : nullptr);
            } else {
                worksheet_write_number(sheet, row, col, v.toDouble(), nullptr);
            }
            widths[c] = std::max(widths[c], displayWidth(s));
        }
        if (progress) {
            progress->advance(r + 1);
        }
    }
    for (std::size_t c = 0; c < widths.size(); ++c) {
        // Two cells of padding are added to the measured width. Column 0 also gets the text format
        // here, so values typed into it later stay text too.
        worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             widths[c] + 2, c == 0 ? f.text : nullptr);
    }
}

Status writeSheet(Connection &conn, const SheetContent &content, const std::string &path,
                  ProgressSink *progress) {
    auto rs = conn.query(content.sql, content.params);
    if (!rs) {
        return Error{rs.error()};
    }
    // The sheet is built beside the target and renamed onto it only on success, so a failed write
    // never leaves a half-written target. Any leftover side file is removed first, which O_EXCL
    // below needs in order to succeed.
    const std::string partial = path + ".partial.xlsx";
    std::error_code ec;
    fs::remove(partial, ec);
    if (content.secret) {
        // Made empty with the owner's rights first; the writer keeps them when it fills it.
        const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            return Error{"无法建立文件：" + path};
        }
        ::close(fd);
    }
    lxw_workbook *book = workbook_new(partial.c_str());
    if (book == nullptr) {
        return Error{"无法建立文件：" + path};
    }
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Sheet1");
    fillSheet(sheet, addFormats(book), content, *rs, progress);
    // The workbook is only written to disk on close, so this is where write errors show up.
    const lxw_error err = workbook_close(book);
    if (err != LXW_NO_ERROR) {
        fs::remove(partial, ec);
        return Error{std::string("无法写入文件：") + path + "（" + lxw_strerror(err) + "）"};
    }
    fs::rename(partial, path, ec);
    if (ec) {
        fs::remove(partial, ec);
        return Error{"无法写入文件：" + path + "（" + ec.message() + "）"};
    }
    return {};
}

// The system number: exactly 12 characters, otherwise none.
std::string systemNumber(const SheetCell &cell) {
    // Only the trimmed length is checked: "  000000000123 " is kept, while "123" yields an empty
    // key, which makes the importer match by subject and sequence number instead.
    std::string s(store::TrimBlanks(cell.text));
    return s.size() == 12 ? s : std::string();
}

const SheetCell &cellAt(const std::vector<SheetCell> &row, std::size_t c) {
    // Rows shorter than the wanted column read as an empty cell instead of going out of bounds.
    static const SheetCell empty;
    return c < row.size() ? row[c] : empty;
}

Result<int> wholeNumber(const SheetCell &cell, int row) {
    const std::string s(store::TrimBlanks(cell.text));
    // A numeric cell is used as is; text is parsed. A blank cell with no number counts as 0.
    std::optional<double> n = cell.number ? cell.number : store::ParseNumber(s);
    if (s.empty() && !cell.number) {
        n = 0.0;
    }
    // Values beyond ±2e9 are refused so that the int conversion cannot overflow. rowNumber is the
    // 1-based sheet row and appears only in the message.
    if (!n || std::fabs(*n) > 2e9) {
        return Error{"第" + std::to_string(row) + "行的面试序号“" + s + "”不是整数"};
    }
    // Rounds to the nearest integer in the current rounding mode, so 12.6 becomes 13.
    return static_cast<int>(std::nearbyint(*n));
}

}  // namespace

std::string CompletedSpreadsheetName(const std::string &name) {
    // Only a lowercased copy is compared, so "Roster.XLSX" comes back unchanged, while "roster"
    // becomes "roster.xlsx".
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.size() >= 5 && lower.compare(lower.size() - 5, 5, ".xlsx") == 0 ? name
                                                                                 : name + ".xlsx";
}

Status WriteJudgePasswords(Connection &conn, const std::string &interviewCode,
                           const std::string &path, ProgressSink *progress) {
    // Judge rows of the interview, ordered by sequence number. The LEFT JOIN keeps a judge even
    // when no interview-name row matches. The trailing true marks the sheet secret, so the file is
    // created with owner-only rights.
    return writeSheet(conn,
                      {{"面试名称", "评委序号", "评委姓名", "评委密码"},
                       "SELECT m.面试名称, p.序号, p.姓名, p.面试得分 FROM 评委考生 p LEFT JOIN "
                       "面试名称 m ON m.面试代号 = p.面试代号 WHERE p.面试代号 = ? AND p.类别 = "
                       "'评委' ORDER BY p.序号",
                       {interviewCode},
                       true},
                      path, progress);
}

Status WriteCandidateTemplate(Connection &conn, const std::string &interviewCode,
                              const std::string &path, ProgressSink *progress) {
    // The inner join exports only candidates that have a score row for this interview. The five
    // columns are in the order ImportCandidates reads them back.
    return writeSheet(conn,
                      {{"系统编号", "考试科目", "面试序号", "姓名", "笔试得分"},
                       "SELECT p.自动编号, p.考试科目, p.序号, p.姓名, s.笔试得分 FROM 评委考生 p "
                       "JOIN 考生得分 s ON s.考生序号 = p.自动编号 AND s.面试代号 = p.面试代号 "
                       "WHERE p.面试代号 = ? AND p.类别 = '考生' ORDER BY p.考试科目, p.序号",
                       {interviewCode}},
                      path, progress);
}

namespace {

// Per-import state: conn and code select the interview, the two percentages weight the totals, and
// out collects the counts and the subjects to re-rank.
struct Importer {
    Connection &conn;
    std::string code;
    int interviewPercent;
    int writtenPercent;
    CandidateImportOutcome out;

    // Keeps the subjects unique and in the order they were first noted.
    void noteSubject(const std::string &s) {
        if (std::find(out.rankedSubjects.begin(), out.rankedSubjects.end(), s) ==
            out.rankedSubjects.end()) {
            out.rankedSubjects.push_back(s);
        }
    }

    // Finds or creates the candidate of the row; returns its person key.
    Result<std::string> candidate(const std::string &key, const std::string &subject, int number,
                                  const std::string &name, std::string &oldSubject) {
        // With a system number, the lookup is by key first. Without one, an empty recordset stands
        // in, so the code falls through to the subject and sequence-number lookup.
        auto found = key.empty() ? Result<store::Recordset>(store::Recordset())
                                 : conn.query(
                                       "SELECT 自动编号, 考试科目 FROM 评委考生 WHERE "
                                       "面试代号 = ? AND 类别 = '考生' AND 自动编号 = ?",
                                       {code, key});
        if (!found) {
            return Error{found.error()};
        }
        bool byKey = !found->isEmpty();
        // A key that is not in the database also falls back to subject plus number. If that finds
        // a row, the stored key wins and the sheet's key is not used.
        if (!byKey) {
            found = conn.query(
                "SELECT 自动编号, 考试科目 FROM 评委考生 WHERE 面试代号 = ? AND "
                "类别 = '考生' AND 考试科目 = ? AND 序号 = ? LIMIT 1",
                {code, subject, number});
            if (!found) {
                return Error{found.error()};
            }
        }
        if (found->isEmpty()) {
            // A new candidate keeps the sheet's system number when it has one; only a blank one
            // gets a freshly made key.
            std::string newKey = key;
            if (newKey.empty()) {
                auto made = store::NewPersonKey(conn);
                if (!made) {
                    return Error{made.error()};
                }
                newKey = *made;
            }
            if (auto st = conn.execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, "
                                       "序号, 姓名) VALUES (?, ?, '考生', ?, ?, ?)",
                                       {newKey, code, subject, number, name});
                !st) {
                return Error{st.error()};
            }
            ++out.created;
            return newKey;
        }
        const std::string stored = found->valueAt(0, 0).toText();
        const std::string storedSubject = found->valueAt(0, 1).toText();
        std::string setSubject = storedSubject;
        // Only a match by key can change the subject. A match by subject and number already has
        // the row's subject.
        if (byKey && storedSubject != subject) {
            oldSubject = storedSubject;  // the candidate moves to the row's subject
            setSubject = subject;
        }
        if (auto st = conn.execute("UPDATE 评委考生 SET 考试科目 = ?, 姓名 = ? WHERE 自动编号 = ?",
                                   {setSubject, name, stored});
            !st) {
            return Error{st.error()};
        }
        return stored;
    }

    // Stores the written score and the combined totals; true when a total was set.
    Result<bool> scores(const std::string &key, double written) {
        // An existing score row holds the interview scores used for the totals.
        auto row = conn.query(
            "SELECT 最后得分, 结构得分 FROM 考生得分 WHERE 面试代号 = ? AND "
            "考生序号 = ?",
            {code, key});
        if (!row) {
            return Error{row.error()};
        }
        // Without a score row there is nothing to combine, so only the written score is stored and
        // no ranking is needed.
        if (row->isEmpty()) {
            if (auto st = conn.execute("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) "
                                       "VALUES (?, ?, ?)",
                                       {code, key, written});
                !st) {
                return Error{st.error()};
            }
            return false;
        }
        const double final = row->valueAt(0, 0).toDouble();
        const double structure = row->valueAt(0, 1).toDouble();
        // The total is formatted and parsed back, so the stored value has the same rounding as the
        // displayed score. For example, a score of 90, a written score of 80 and percentages 60
        // and 40 give (5400 + 3200) / 100 = 86.
        auto total = [&](double score) -> Value {
            const std::string t =
                store::FormatScore((score * interviewPercent + written * writtenPercent) / 100.0);
            return store::ParseNumber(t).value_or(0.0);
        };
        // A score of zero or below counts as not given: its total is bound as NULL, and the stored
        // total stays.
        const Value finalTotal = final > 0 ? total(final) : Value();
        const Value structureTotal = structure > 0 ? total(structure) : Value();
        // A total that is not given (NULL) leaves the stored one: SQL both engines read.
        auto st = conn.execute(
            "UPDATE 考生得分 SET 笔试得分 = ?, 总成绩 = coalesce(?, 总成绩), 结构总成绩 = "
            "coalesce(?, 结构总成绩) WHERE 面试代号 = ? AND 考生序号 = ?",
            {written, finalTotal, structureTotal, code, key});
        if (!st) {
            return Error{st.error()};
        }
        return final > 0 || structure > 0;
    }

    // One sheet row, with columns taken by position. An empty subject stops the whole import
    // rather than skipping the row.
    Status row(const std::vector<SheetCell> &cells, int rowNumber) {
        const std::string key = systemNumber(cellAt(cells, 0));
        const std::string subject(store::TrimBlanks(cellAt(cells, 1).text));
        if (subject.empty()) {
            out.emptySubject = true;
            return {};
        }
        // Starts equal to the subject; candidate() changes it only when the person moves from
        // another subject.
        std::string oldSubject = subject;
        auto number = wholeNumber(cellAt(cells, 2), rowNumber);
        if (!number) {
            return Error{number.error()};
        }
        const std::string name(store::TrimBlanks(cellAt(cells, 3).text));
        const SheetCell &e = cellAt(cells, 4);
        // An unreadable or blank written score counts as 0.
        const double written =
            e.number ? *e.number : store::ParseNumber(store::TrimBlanks(e.text)).value_or(0.0);
        auto person = candidate(key, subject, *number, name, oldSubject);
        if (!person) {
            return Error{person.error()};
        }
        auto totals = scores(*person, written);
        if (!totals) {
            return Error{totals.error()};
        }
        // When a total changed, the subject the candidate left also needs re-ranking, since its
        // ranks lost a member.
        if (*totals) {
            if (oldSubject != subject) {
                noteSubject(oldSubject);
            }
            noteSubject(subject);
        }
        return {};
    }
};

}  // namespace

Result<CandidateImportOutcome> ImportCandidates(Connection &conn, const std::string &interviewCode,
                                                int interviewPercent, int writtenPercent,
                                                const SheetRows &rows, ProgressSink *progress) {
    Importer imp{conn, interviewCode, interviewPercent, writtenPercent, {}};
    // Row 0 is the header. With no data rows, nothing is opened or written.
    if (rows.size() <= 1) {
        imp.out.headerOnly = true;
        return imp.out;
    }
    if (progress) {
        progress->start(static_cast<int>(rows.size()));
    }
    // The audit scope is made before the transaction, so it outlives it.
    const store::AuditScope audit(conn, store::kAuditSheetImport);
    store::Transaction tx(conn);
    if (auto st = tx.begin(); !st) {
        return Error{st.error()};
    }
    for (std::size_t r = 1; r < rows.size(); ++r) {
        // r + 1 turns the 0-based index into the sheet's 1-based row number used in messages.
        if (auto st = imp.row(rows[r], static_cast<int>(r) + 1); !st) {
            return Error{st.error()};
        }
        if (imp.out.emptySubject) {
            return imp.out;  // rolled back: nothing of the file is stored
        }
        ++imp.out.rows;
        if (progress) {
            progress->advance(static_cast<int>(r) + 1);
        }
    }
    // Ranks are computed inside the transaction, so they are committed together with the imported
    // rows. Subjects are ranked in the reverse of the order they were noted.
    for (auto it = imp.out.rankedSubjects.rbegin(); it != imp.out.rankedSubjects.rend(); ++it) {
        if (auto st = tally::RankSubject(conn, interviewCode, *it); !st) {
            return Error{st.error()};
        }
    }
    if (auto st = tx.commit(); !st) {
        return Error{st.error()};
    }
    return imp.out;
}

}  // namespace corvane::exchange
