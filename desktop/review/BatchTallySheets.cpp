/*
 * Prints the tally sheet of every candidate of one subject in a single print job.
 * PrintSubjectTallySheets reads the candidates in interview order and the judge count. For each
 * candidate it builds the sheet data from the stored score rows and skips anyone not yet scored by
 * every judge or whose sheet cannot be filled. For the others it adds the trail line and the
 * review note and hands the sheet to BatchJob, which starts the painter on the first sheet and a
 * new page for each later one. Cancelling, a failure or printing nothing abandons the job, and
 * BatchSummary turns the outcome into text.
 */
#include "desktop/review/BatchTallySheets.h"

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <optional>

#include "desktop/scoring/ScoreEntryLogic.h"
#include "desktop/shell/TrailHead.h"
#include "desktop/tallysheet/ReviewNote.h"
#include "desktop/tallysheet/TallySheetLoader.h"
#include "desktop/tallysheet/TallySheetPrinting.h"
#include "desktop/tallysheet/TallySheets.h"
#include "desktop/tallysheet/TrailNote.h"
#include "sheet/ApplicationPrinter.h"
#include "sheet/PdfText.h"
#include "sheet/PrintGeometry.h"
#include "sheet/PrinterMetrics.h"
#include "sheet/SheetRenderer.h"
#include "store/Connection.h"

namespace corvane::desktop::review {

namespace {

// key holds 自动编号 and is used to read the candidate's scores and review note.
struct Candidate {
    QString number, key, name;
    qint64 drawNumber = 0;  // 0 when the subject was not drawn
};

// In interview order: by draw number where the subject was drawn, then by 序号.
Result<std::vector<Candidate>> subjectCandidates(store::Connection &conn, const BatchRequest &r) {
    // Drawn candidates come first by draw number, undrawn ones after, then by 序号 and 自动编号;
    // coalesce lets an empty subject match a null one.
    auto rows = conn.query(
        "SELECT p.序号, p.自动编号, p.姓名, coalesce(d.number, 0) FROM 评委考生 p "
        "LEFT JOIN corvane_draw_number d ON d.interview = p.面试代号 AND d.candidate = p.自动编号 "
        "WHERE p.面试代号 = ? AND p.类别 = '考生' AND coalesce(p.考试科目, '') = ? "
        "ORDER BY CASE WHEN d.number IS NULL THEN 1 ELSE 0 END, d.number, p.序号, p.自动编号",
        {r.interviewCode.toStdString(), r.subject.toStdString()});
    if (!rows)
        return Error{rows.error()};
    std::vector<Candidate> list;
    for (rows->first(); !rows->eof(); rows->next())
        list.push_back({QString::fromStdString(rows->field(0).toText()),
                        QString::fromStdString(rows->field(1).toText()),
                        QString::fromStdString(rows->field(2).toText()), rows->field(3).toInt()});
    return list;
}

// Counts every judge row of the interview; a result of 0 makes every candidate skipped.
Result<int> judgeCount(store::Connection &conn, const QString &code) {
    auto n = conn.scalar("SELECT count(*) FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '评委'",
                         {code.toStdString()});
    if (!n)
        return Error{n.error()};
    return static_cast<int>(n->toInt());
}

// The sheet as the score entry page would print it for the candidate, from the stored rows.
Result<tallysheet::TallySheetData> sheetData(store::Connection &conn, const BatchRequest &r,
                                             const Candidate &c) {
    scoring::ScoreEntryStore store(conn, r.interviewCode);
    auto sheet = store.loadScoreSheet(c.key);
    if (!sheet)
        return Error{sheet.error()};
    tallysheet::TallySheetPage page;
    page.interviewCode = r.interviewCode;
    page.candidateKey = c.key;
    page.title = scoring::tallySheetTitle(r.interviewName, r.subject);
    // For example, number 12 drawn as 3 shows as 12（抽签号 3）.
    page.candidateNumber = c.drawNumber > 0
                               ? QStringLiteral("%1（抽签号 %2）").arg(c.number).arg(c.drawNumber)
                               : c.number;
    page.highest = sheet->results.highest;
    page.lowest = sheet->results.lowest;
    page.interviewScore = sheet->results.finalScore;
    page.itemName = r.itemName;
    page.itemPosition = r.itemPosition;
    // The grid is the header row followed by each score row, in stored order.
    page.grid.append(sheet->headers);
    for (const QStringList &row : sheet->rows)
        page.grid.append(row);
    auto records = tallysheet::loadTallySheetRecords(conn, r.interviewCode, c.key);
    if (!records)
        return Error{records.error()};
    return tallysheet::TallySheetData{page, std::move(records).value()};
}

// A judge counts only with a total above 0; a missing total or a total of 0 does not count.
int scoredJudges(const tallysheet::TallySheetRecords &records) {
    int scored = 0;
    for (const tallysheet::JudgeTotal &t : records.judgeTotals)
        scored += t.total && *t.total > 0 ? 1 : 0;
    return scored;
}

// The painter is begun at the first sheet, once that sheet has set the paper it prints on.
class BatchJob final {
public:
    explicit BatchJob(QPrinter &printer) : m_printer(printer) {}

    // The first sheet names the document and begins the painter; each later sheet starts on a new
    // page, as does every page after its first.
    bool add(const sheet::PrintSheet &sheet) {
        const sheet::PrintGeometry geometry(sheet, sheet::PrinterMetrics::of(m_printer));
        if (!m_painter.isActive()) {
            m_printer.setDocName(sheet.title());
            if (!m_painter.begin(&m_printer))
                return false;
        } else if (!m_printer.newPage()) {
            return false;
        }
        for (int page = 1; page <= geometry.pageCount(); ++page) {
            if (page > 1 && !m_printer.newPage())
                return false;
            sheet::drawPage(m_painter, sheet, geometry, page);
        }
        return true;
    }
    bool started() const { return m_painter.isActive(); }
    // Ends the painter; for PDF output to a file, the result is that of repairing the file's text.
    bool finish() {
        if (m_painter.isActive() && !m_painter.end())
            return false;
        if (m_printer.outputFormat() == QPrinter::PdfFormat &&
            !m_printer.outputFileName().isEmpty())
            return sheet::RepairPdfTextFile(m_printer.outputFileName());
        return true;
    }
    // Stops and ends the painter only if it was begun, and removes a PDF output file.
    void abandon() {
        if (m_painter.isActive()) {
            m_printer.abort();
            m_painter.end();
        }
        if (m_printer.outputFormat() == QPrinter::PdfFormat &&
            !m_printer.outputFileName().isEmpty())
            QFile::remove(m_printer.outputFileName());
    }

private:
    QPrinter &m_printer;
    QPainter m_painter;
};

}  // namespace

Result<BatchOutcome> PrintSubjectTallySheets(tallysheet::TallySheets &sheets,
                                             store::Connection &conn, const BatchRequest &request,
                                             BatchProgress &progress, const QDate &today) {
    auto candidates = subjectCandidates(conn, request);
    if (!candidates)
        return Error{candidates.error()};
    auto judges = judgeCount(conn, request.interviewCode);
    if (!judges)
        return Error{judges.error()};
    // Read once: the batch's sheets carry the same head.
    auto head = shell::TrailHeadLine(conn, QDateTime::currentDateTime());
    if (!head)
        return Error{head.error()};
    const bool detail = request.layout == tallysheet::PrintLayoutKind::AllItemsLayout;
    // The same sheet object is refilled for each candidate, and the job prints through its
    // printer.
    sheet::PrintSheet &sheet = detail ? sheets.detailSheet() : sheets.summarySheet();

    BatchOutcome outcome;
    BatchJob job(sheet.printer().printer());
    progress.start(static_cast<int>(candidates->size()));
    // A data error abandons the whole job, so sheets already added are not printed either.
    const auto fail = [&](const std::string &error) -> Result<BatchOutcome> {
        job.abandon();
        progress.end();
        return Error{error};
    };
    int done = 0;
    for (const Candidate &c : candidates.value()) {
        // advance receives the number done so far; a false return cancels, and the outcome keeps
        // the printed count.
        if (!progress.advance(done++)) {
            job.abandon();
            progress.end();
            outcome.cancelled = true;
            return outcome;
        }
        auto data = sheetData(conn, request, c);
        if (!data)
            return fail(data.error());
        const int scored = scoredJudges(data->records);
        // For example, with 5 judges and 4 scored, the candidate is skipped with 已评 4/5 位评委.
        if (judges.value() == 0 || scored < judges.value()) {
            outcome.skipped.push_back(
                {c.number, c.name,
                 QStringLiteral("已评 %1/%2 位评委").arg(scored).arg(judges.value())});
            continue;
        }
        // A sheet that cannot be filled is skipped with its error as the reason, not treated as a
        // failure of the batch.
        if (Status filled = tallysheet::fillTallySheet(sheets, request.layout, data.value(), today);
            !filled) {
            outcome.skipped.push_back({c.number, c.name, QString::fromStdString(filled.error())});
            continue;
        }
        // The trail's line goes in first, so that fitting the review rows onto the page counts it.
        const auto trail = tallysheet::TrailNote::add(sheet, *head);
        auto note = tallysheet::ReviewNote::add(sheet, conn, request.interviewCode, c.key);
        if (!note)
            return fail(note.error());
        if (!job.add(sheet))
            return fail("无法打印统分表");
        ++outcome.printed;
    }
    // The final call reports every candidate as done before progress ends.
    progress.advance(done);
    progress.end();
    // Printing nothing is not an error: the job is abandoned and the skips are returned.
    if (outcome.printed == 0) {
        job.abandon();
        return outcome;
    }
    if (!job.finish())
        return Error{"无法完成打印"};
    return outcome;
}

QString BatchSummary(const BatchOutcome &outcome) {
    // Cancelling overrides the printed count and the skipped list.
    if (outcome.cancelled)
        return QStringLiteral("已取消打印。");
    QString text = outcome.printed > 0
                       ? QStringLiteral("已打印 %1 位考生的统分表。").arg(outcome.printed)
                       : QStringLiteral("本科目没有全部评委都已评分的考生，未打印统分表。");
    if (!outcome.skipped.empty()) {
        text += QStringLiteral("\n以下 %1 位考生未打印（尚有评委未评分）：")
                    .arg(outcome.skipped.size());
        for (const SkippedSheet &s : outcome.skipped)
            text += QStringLiteral("\n考生序号 %1 %2：%3").arg(s.number, s.name, s.reason);
    }
    return text;
}

}  // namespace corvane::desktop::review
