/*
 * Adds divergence review to an existing score entry page by finding its widgets by object name.
 * Any lookup may come back null, so each method checks before using a widget. The entry grid is
 * re-marked after a candidate is chosen or a save is clicked. The submission list is re-marked
 * through a single-shot timer that any model change restarts. Marks are written with signals
 * blocked. printSubject sends every tally sheet of the chosen subject to the printer or to a PDF
 * file.
 */
#include "desktop/review/ScoringTools.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <map>

#include "desktop/review/BatchTallySheets.h"
#include "desktop/review/PdfFileName.h"
#include "desktop/shell/AppState.h"
#include "desktop/tallysheet/TallySheets.h"
#include "sheet/ApplicationPrinter.h"
#include "store/Connection.h"
#include "tally/Divergence.h"
#include "ui/Prompter.h"

namespace corvane::desktop::review {

namespace {

// Background and text colours for a divergent judge. The submission list uses only the background.
const QColor kDivergent(255, 190, 190);
const QColor kDivergentText(200, 0, 0);

// Shows batch progress in a window-modal dialog. advance pumps the event queue so the dialog
// repaints and its cancel button can be pressed during the print loop, and it returns false once
// the user has cancelled.
class ProgressWindow final : public BatchProgress {
public:
    explicit ProgressWindow(QWidget *parent)
        : m_dialog(QStringLiteral("正在打印统分表……"), QStringLiteral("取消"), 0, 1, parent) {
        m_dialog.setWindowTitle(QStringLiteral("打印本科目全部统分表"));
        m_dialog.setWindowModality(Qt::WindowModal);
        // Makes the dialog appear at once instead of after Qt's default delay.
        m_dialog.setMinimumDuration(0);
    }
    // Keeps the maximum at 1 or more, so an empty batch does not give the dialog a 0-to-0 range,
    // which Qt shows as a busy indicator.
    void start(int total) override { m_dialog.setMaximum(std::max(1, total)); }
    bool advance(int done) override {
        m_dialog.setValue(done);
        QCoreApplication::processEvents();
        return !m_dialog.wasCanceled();
    }
    void end() override { m_dialog.reset(); }

private:
    QProgressDialog m_dialog;
};

// Reads the layout from the page's radio buttons. RadioButton4 selects the per-item layout and
// RadioButton5 selects all items. Anything else, including buttons that are not found, gives the
// total-score layout.
tallysheet::PrintLayoutKind chosenLayout(QWidget &page) {
    const auto *byItem = page.findChild<QRadioButton *>(QStringLiteral("RadioButton4"));
    const auto *allItems = page.findChild<QRadioButton *>(QStringLiteral("RadioButton5"));
    if (byItem && byItem->isChecked())
        return tallysheet::PrintLayoutKind::ItemScoreLayout;
    if (allItems && allItems->isChecked())
        return tallysheet::PrintLayoutKind::AllItemsLayout;
    return tallysheet::PrintLayoutKind::TotalScoreLayout;
}

}  // namespace

ScoringTools::ScoringTools(shell::AppState &state, QWidget &page)
    : QObject(&page),
      m_state(state),
      m_page(page),
      m_subjects(page.findChild<QComboBox *>(QStringLiteral("ComboBox4"))),
      m_candidates(page.findChild<QComboBox *>(QStringLiteral("ComboBox5"))),
      m_entry(page.findChild<QTableWidget *>(QStringLiteral("Mgrid1"))),
      m_submissions(page.findChild<QTableWidget *>(QStringLiteral("Mgrid2"))),
      m_batch(new QPushButton(QStringLiteral("打印本科目全部统分表"))),
      m_submissionsChanged(new QTimer(this)) {
    m_batch->setObjectName(QStringLiteral("PrintSubjectSheets"));
    // Beside the score history, on the page's row of added commands.
    if (auto *history = page.findChild<QPushButton *>(QStringLiteral("BtnAuditHistory"))) {
        // The batch button goes just before the history button only when that button's parent has
        // a box layout that contains it. Otherwise the batch button is not added to the page.
        if (auto *row = qobject_cast<QBoxLayout *>(history->parentWidget()->layout());
            row && row->indexOf(history) >= 0)
            row->insertWidget(row->indexOf(history), m_batch);
    }
    connect(m_batch, &QPushButton::clicked, this, &ScoringTools::printSubject);
    // After the page's own handlers: they load or save the candidate first.
    if (m_candidates)
        connect(m_candidates, &QComboBox::activated, this,
                [this] { QTimer::singleShot(0, this, [this] { markEntryGrid(); }); });
    if (auto *save = page.findChild<QPushButton *>(QStringLiteral("BitBtn10")))
        connect(save, &QPushButton::clicked, this,
                [this] { QTimer::singleShot(0, this, &ScoringTools::afterSave); });
    // Zero interval and single shot: the four model signals below may fire many times during one
    // reload of the list, and each one only restarts the timer, so markSubmissions runs once after
    // the burst.
    m_submissionsChanged->setSingleShot(true);
    m_submissionsChanged->setInterval(0);
    connect(m_submissionsChanged, &QTimer::timeout, this, &ScoringTools::markSubmissions);
    if (m_submissions) {
        QAbstractItemModel *model = m_submissions->model();
        connect(model, &QAbstractItemModel::modelReset, m_submissionsChanged,
                qOverload<>(&QTimer::start));
        connect(model, &QAbstractItemModel::layoutChanged, m_submissionsChanged,
                qOverload<>(&QTimer::start));
        connect(model, &QAbstractItemModel::rowsInserted, m_submissionsChanged,
                qOverload<>(&QTimer::start));
        connect(model, &QAbstractItemModel::dataChanged, m_submissionsChanged,
                qOverload<>(&QTimer::start));
    }
}

// Reads the stored limit and the per-judge totals for the candidate whose key is the current item
// data of ComboBox5. tally::DivergentJudges picks the judges beyond the limit. A row matches when
// its trimmed column-0 text equals a divergent judge's number. Rows that do not match get default
// brushes and no tooltip, so stale marks disappear. Returns empty when a widget is missing, a read
// fails or no judge diverges.
QString ScoringTools::markEntryGrid() {
    store::Connection *conn = m_state.connection();
    if (!conn || !m_entry || !m_candidates)
        return {};
    const std::string code = m_state.currentCode().toStdString();
    const std::string key = m_candidates->currentData().toString().toStdString();
    auto limit = tally::ReadDivergenceLimit(*conn, code);
    auto totals = tally::ReadJudgeTotals(*conn, code, key);
    // A failed read, or no candidate chosen, leaves the existing marks as they are.
    if (!limit || !totals || key.empty())
        return {};
    const auto divergent = tally::DivergentJudges(totals.value(), limit.value());
    // The page takes a changed cell for typing; the marks are not.
    const QSignalBlocker quiet(m_entry);
    for (int r = 0; r < m_entry->rowCount(); ++r) {
        QTableWidgetItem *total = m_entry->item(r, 1);
        const QTableWidgetItem *judge = m_entry->item(r, 0);
        if (!total || !judge)
            continue;
        const auto found =
            std::find_if(divergent.begin(), divergent.end(), [&](const tally::JudgeDistance &d) {
                return QString::number(d.judge) == judge->text().trimmed();
            });
        const bool mark = found != divergent.end();
        // Column 1 holds the total and column 0 the judge. Both get the same colours and a tooltip
        // that describes only this judge's distance.
        for (QTableWidgetItem *item : {total, m_entry->item(r, 0)}) {
            item->setBackground(mark ? QBrush(kDivergent) : QBrush());
            item->setForeground(mark ? QBrush(kDivergentText) : QBrush());
            item->setToolTip(mark ? QString::fromStdString(tally::DivergenceText({*found}))
                                  : QString());
        }
    }
    m_entry->viewport()->update();
    if (divergent.empty())
        return {};
    // The limit is printed with two decimals, so a limit of 5 reads "5.00".
    return QString::fromStdString(tally::DivergenceText(divergent)) +
           QStringLiteral("，超过允许分差 %1 分，须复核。").arg(limit.value(), 0, 'f', 2);
}

// Warns only when markEntryGrid found a divergent judge. A save with none is silent.
void ScoringTools::afterSave() {
    const QString text = markEntryGrid();
    if (!text.isEmpty())
        m_state.prompter().warning(&m_page, QStringLiteral("评委分差复核：") + text);
}

// Colours whole rows of the submission list whose judge diverges for that row's candidate. Each
// (subject, candidate number) pair is resolved at most once per pass through the seen cache.
// Resolving one pair fetches the candidate's key from 评委考生, the candidate's judge totals, the
// divergent judges and each judge's name. An unknown candidate or a limit of 0 gives an empty
// list, which clears that row's marks.
void ScoringTools::markSubmissions() {
    store::Connection *conn = m_state.connection();
    if (!conn || !m_submissions)
        return;
    const std::string code = m_state.currentCode().toStdString();
    auto limit = tally::ReadDivergenceLimit(*conn, code);
    // If the limit cannot be read, the list keeps the marks from the previous pass.
    if (!limit)
        return;
    // Columns of the list: 3 subject, 4 candidate number, 5 judge name, 6 submitted scores.
    std::map<std::pair<QString, QString>, std::vector<std::pair<tally::JudgeDistance, QString>>>
        seen;
    const auto divergentOf = [&](const QString &subject, const QString &number) {
        auto it = seen.find({subject, number});
        if (it != seen.end())
            return it->second;
        std::vector<std::pair<tally::JudgeDistance, QString>> found;
        // The coalesce lets a candidate stored without a subject match a blank subject cell.
        auto key = conn->scalar(
            "SELECT 自动编号 FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '考生' "
            "AND coalesce(考试科目, '') = ? AND 序号 = ?",
            {code, subject.toStdString(), static_cast<std::int64_t>(number.toLongLong())});
        // A limit of 0 means no review, so no judge is looked up.
        if (key && !key->isNull() && limit.value() > 0) {
            auto totals = tally::ReadJudgeTotals(*conn, code, key->toText());
            for (const auto &d : totals ? tally::DivergentJudges(totals.value(), limit.value())
                                        : std::vector<tally::JudgeDistance>{}) {
                auto name = conn->scalar(
                    "SELECT 姓名 FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '评委' AND 序号 = ?",
                    {code, d.judge});
                found.emplace_back(d, name ? QString::fromStdString(name->toText()) : QString());
            }
        }
        seen[{subject, number}] = found;
        return found;
    };
    // Blocking the model's signals stops these edits from restarting m_submissionsChanged, which
    // would run this method again.
    const QSignalBlocker quiet(m_submissions->model());
    for (int r = 0; r < m_submissions->rowCount(); ++r) {
        const auto cell = [&](int c) {
            const QTableWidgetItem *item = m_submissions->item(r, c);
            return item ? item->text().trimmed() : QString();
        };
        const QString name = cell(5);
        // Only the part before '/' counts as the submitted total, so "87.5/100" gives 87.5. Text
        // that is not a number gives 0.
        const double submitted = cell(6).section(QLatin1Char('/'), 0, 0).toDouble();
        bool mark = false;
        // A row matches a divergent judge by name when the row has one. Otherwise it matches by
        // total, compared in rounded hundredths, so 86.5 and 86.4999999 both become 8650 and
        // match.
        for (const auto &[d, judgeName] : divergentOf(cell(3), cell(4))) {
            // The judge by name; a judge without a name by the total the submission gave.
            mark = mark || (!name.isEmpty() && name == judgeName) ||
                   (name.isEmpty() && std::llround(submitted * 100) == std::llround(d.total * 100));
        }
        // Every cell of the row is set, so a row that is not marked loses any colour left from an
        // earlier pass.
        for (int c = 0; c < m_submissions->columnCount(); ++c) {
            if (QTableWidgetItem *item = m_submissions->item(r, c)) {
                item->setBackground(mark ? QBrush(kDivergent) : QBrush());
                item->setToolTip(mark ? QStringLiteral("评委分差须复核") : QString());
            }
        }
    }
    m_submissions->viewport()->update();
}

// Builds a BatchRequest from the interview and from the page's subject, layout and item boxes. The
// user then picks printer, PDF or cancel, and every sheet of the subject is printed through the
// shared application printer while a progress window is shown.
void ScoringTools::printSubject() {
    ui::Prompter &prompter = m_state.prompter();
    store::Connection *conn = m_state.connection();
    if (!conn || !m_state.current()) {
        prompter.error(&m_page, m_state.connectionError());
        return;
    }
    // Index 0 of ComboBox4 is taken to mean that no subject has been chosen.
    if (!m_subjects || m_subjects->currentIndex() <= 0) {
        prompter.warning(&m_page, QStringLiteral("请先选择考试科目"));
        return;
    }
    BatchRequest request;
    request.interviewCode = m_state.currentCode();
    request.interviewName = m_state.current()->name;
    request.subject = m_subjects->currentText();
    request.layout = chosenLayout(m_page);
    if (const auto *items = m_page.findChild<QComboBox *>(QStringLiteral("ComboBox13"))) {
        // An item box with nothing selected reports -1, which is clamped here to 0.
        request.itemPosition = std::max(0, items->currentIndex());
        request.itemName = items->currentText();
    }
    const int where = prompter.chooseButton(
        &m_page, QStringLiteral("将本科目全部统分表输出到："),
        {QStringLiteral("打印机"), QStringLiteral("PDF 文件"), QStringLiteral("取消")}, 2,
        QStringLiteral("打印本科目全部统分表"));
    // Index 2 is the third button, "取消".
    if (where == 2)
        return;
    sheet::ApplicationPrinter &printer = sheet::ApplicationPrinter::shared();
    QPrinter &qprinter = printer.printer();
    // The shared printer's output format and file name are saved so that the PDF branch can put
    // them back after printing.
    const QPrinter::OutputFormat format = qprinter.outputFormat();
    const QString fileName = qprinter.outputFileName();
    if (where == 1) {
        const QString path =
            choosePdfFile(prompter, &m_page, QStringLiteral("保存统分表"),
                          QDir::home().filePath(request.subject + QStringLiteral("统分表.pdf")));
        if (path.isEmpty())
            return;
        qprinter.setOutputFormat(QPrinter::PdfFormat);
        qprinter.setOutputFileName(path);
    } else if (!prompter.printDialog(&m_page, qprinter, 1)) {
        return;
    }
    // Metrics are refreshed after the output target is set and before the sheets are laid out.
    printer.refreshMetrics();
    tallysheet::TallySheets sheets(printer);
    ProgressWindow progress(&m_page);
    auto outcome = PrintSubjectTallySheets(sheets, *conn, request, progress, QDate::currentDate());
    // The printer is restored whether or not printing succeeded, before the outcome is reported.
    if (where == 1) {
        qprinter.setOutputFileName(fileName);
        qprinter.setOutputFormat(format);
        printer.refreshMetrics();
    }
    if (!outcome) {
        prompter.error(&m_page,
                       QStringLiteral("打印错误：") + QString::fromStdString(outcome.error()));
        return;
    }
    prompter.information(&m_page, BatchSummary(outcome.value()));
}

}  // namespace corvane::desktop::review
