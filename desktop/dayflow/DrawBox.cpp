/*
 * Runs the roster page's lot drawing box and builds the texts it shows. Each action reads the
 * selected subject's draw again from the store for the current interview code. Drawing stops early
 * on a refusal text from the store and asks before it replaces an existing draw. It then gets a
 * seed from the system or from a witness, writes the draw, refreshes the box and shows the new
 * order. The subject list is rebuilt whenever the interview changes or the box is shown, and the
 * formatting functions at the top build each message from a Draw.
 */
#include "desktop/dayflow/DrawBox.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "desktop/dayflow/DrawRecord.h"
#include "desktop/scoring/ScoreEntryLogic.h"
#include "desktop/scoring/WriteWhileWaiting.h"
#include "desktop/shell/AppState.h"
#include "store/Draws.h"
#include "ui/Prompter.h"

namespace corvane::desktop::dayflow {

namespace {

using store::draw::Draw;

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

}  // namespace

QString drawSummary(const Draw &draw) {
    // Two lines: when the draw was made, then the seed with its source.
    return QStringLiteral("已抽签：%1\n种子 %2（%3）")
        .arg(qs(draw.drawn), qs(draw.seed), qs(draw.source));
}

QString replaceQuestion(const Draw &draw) {
    // The room is appended after a comma only when the draw has one.
    return QStringLiteral(
               "科目“%1”已于 %2 抽签（种子 %3，%4%5）。\n重新抽签将作废这次抽签的结果，"
               "考生的面试顺序随之改变。确定要重新抽签吗？")
        .arg(qs(draw.subject), qs(draw.drawn), qs(draw.seed), qs(draw.source),
             draw.room.empty() ? QString() : QStringLiteral("，") + qs(draw.room));
}

QString drawOrderText(const Draw &draw) {
    QString text;
    // One line per candidate in the draw's stored order; the name follows after two spaces only
    // when it is present.
    for (const auto &c : draw.candidates) {
        text += QStringLiteral("%1 号：序号 %2%3\n")
                    .arg(c.number)
                    .arg(c.sequence)
                    .arg(c.name.empty() ? QString() : QStringLiteral("  ") + qs(c.name));
    }
    return text;
}

QString checkText(const Draw &draw, const store::draw::DrawCheck &check) {
    // The headline looks at sameOrder alone. checkDraw also weighs sameRoster when it chooses
    // between information and warning, so a matching order with a changed roster still comes as a
    // warning.
    QString text =
        check.sameOrder
            ? QStringLiteral("由种子 %1 重新抽签，结果与记录一致。").arg(qs(draw.seed))
            : QStringLiteral("由种子 %1 重新抽签，结果与记录不一致！").arg(qs(draw.seed));
    for (const std::string &line : check.differences)
        text += QLatin1Char('\n') + qs(line);
    return text;
}

DrawBox::DrawBox(shell::AppState &state, QWidget *parent)
    : QGroupBox(QStringLiteral("考生抽签"), parent),
      m_state(state),
      m_subjects(new QComboBox),
      m_summary(new QLabel),
      m_draw(new QPushButton(QStringLiteral("考生抽签"))),
      m_print(new QPushButton(QStringLiteral("打印抽签记录"))),
      m_check(new QPushButton(QStringLiteral("核对抽签"))) {
    setObjectName(QStringLiteral("DrawBox"));
    m_subjects->setObjectName(QStringLiteral("DrawSubject"));
    m_summary->setObjectName(QStringLiteral("DrawSummary"));
    m_summary->setWordWrap(true);
    m_draw->setObjectName(QStringLiteral("DrawLots"));
    m_print->setObjectName(QStringLiteral("PrintDrawRecord"));
    m_check->setObjectName(QStringLiteral("CheckDraw"));
    m_draw->setToolTip(QStringLiteral("由种子随机排定本科目考生的面试顺序（抽签号）"));
    // Compact: the roster page's left column holds several boxes.
    auto *layout = new QGridLayout(this);
    // The widgets were made without a parent and become the box's children when added here. The
    // subject list and the summary span two columns, 考生抽签 and 核对抽签 share a row, and printing takes
    // the last row.
    layout->addWidget(m_subjects, 0, 0, 1, 2);
    layout->addWidget(m_summary, 1, 0, 1, 2);
    layout->addWidget(m_draw, 2, 0);
    layout->addWidget(m_check, 2, 1);
    layout->addWidget(m_print, 3, 0, 1, 2);
    connect(m_subjects, &QComboBox::currentIndexChanged, this, &DrawBox::showSubject);
    connect(m_draw, &QPushButton::clicked, this, &DrawBox::drawLots);
    connect(m_print, &QPushButton::clicked, this, &DrawBox::printRecord);
    connect(m_check, &QPushButton::clicked, this, &DrawBox::checkDraw);
    // Together with showEvent, this keeps the subject list in step with the chosen interview.
    connect(&m_state, &shell::AppState::currentInterviewChanged, this, &DrawBox::reload);
}

void DrawBox::showEvent(QShowEvent *event) {
    reload();
    QGroupBox::showEvent(event);
}

QString DrawBox::subject() const {
    // Empty when the list has no items, for example for an interview with no subjects.
    return m_subjects->currentIndex() >= 0 ? m_subjects->currentText() : QString();
}

void DrawBox::reload() {
    const QString kept = subject();
    // Blocks currentIndexChanged during the rebuild, so showSubject runs once below instead of
    // once for each clear and insert.
    const QSignalBlocker quiet(m_subjects);
    m_subjects->clear();
    // With no connection, no current interview or a failed read, the list stays empty.
    if (store::Connection *conn = m_state.connection(); conn && m_state.current()) {
        auto subjects = scoring::ScoreEntryStore(*conn, m_state.currentCode()).subjects();
        if (subjects)
            m_subjects->addItems(subjects.value());
    }
    // Keeps the previous subject if it is still listed. Otherwise findText gives -1 and the max
    // picks the first item. On an empty list the index stays -1.
    m_subjects->setCurrentIndex(std::max(0, m_subjects->findText(kept)));
    showSubject();
}

void DrawBox::showSubject() {
    const bool chosen = m_subjects->currentIndex() >= 0;
    for (QPushButton *button : {m_draw, m_print, m_check})
        button->setEnabled(chosen);
    // This default text stays when the read fails or finds no draw.
    m_summary->setText(chosen ? QStringLiteral("未抽签") : QStringLiteral("还没有考生"));
    store::Connection *conn = m_state.connection();
    if (!chosen || !conn)
        return;
    auto draw =
        store::draw::ReadDraw(*conn, m_state.currentCode().toStdString(), subject().toStdString());
    if (draw && draw->has_value())
        m_summary->setText(drawSummary(**draw));
}

void DrawBox::drawLots() {
    ui::Prompter &prompter = m_state.prompter();
    store::Connection *conn = m_state.connection();
    if (!conn || !m_state.current()) {
        prompter.error(this, m_state.connectionError());
        return;
    }
    const std::string code = m_state.currentCode().toStdString(), name = subject().toStdString();
    // A refusal is a text, and empty means drawing may go on. Both a refusal and a failed check
    // are shown as a warning and stop the draw.
    auto refusal = store::draw::DrawRefusal(*conn, code, name);
    if (!refusal || !refusal->empty()) {
        prompter.warning(this, qs(refusal ? *refusal : refusal.error()));
        return;
    }
    // Replacing an existing draw needs the operator's confirmation.
    if (auto old = store::draw::ReadDraw(*conn, code, name); old && old->has_value()) {
        if (!prompter.question(this, replaceQuestion(**old), QStringLiteral("重新抽签")))
            return;
    }
    // Gives the index of the pressed button. 2 (取消), or any value other than 0 and 1, ends without
    // drawing.
    const int source = prompter.chooseButton(
        this,
        QStringLiteral("抽签种子可由系统随机产生，或由见证人当场输入一串数字"
                       "（在场的人都可以据此复核抽签结果）。"),
        {QStringLiteral("系统随机"), QStringLiteral("见证人输入"), QStringLiteral("取消")}, 2,
        QStringLiteral("考生抽签"));
    std::string seed;
    if (source == 0) {
        seed = store::draw::SystemSeed();
    } else if (source == 1) {
        const auto typed = prompter.textInput(this, QStringLiteral("见证人输入种子"),
                                              QStringLiteral("请见证人输入 %1 到 %2 位数字：")
                                                  .arg(store::draw::kMinWitnessDigits)
                                                  .arg(store::draw::kMaxWitnessDigits),
                                              false);
        // Cancelled input ends quietly.
        if (!typed)
            return;
        // WitnessSeed checks the typed text and gives either the seed or the reason it is refused.
        auto digits = store::draw::WitnessSeed(typed->toStdString());
        if (!digits) {
            prompter.warning(this, qs(digits.error()));
            return;
        }
        seed = digits.value();
    } else {
        return;
    }
    const std::string room = m_state.room();
    // The source label stored with the draw follows the button that was pressed.
    const char *label = source == 0 ? store::draw::kSourceSystem : store::draw::kSourceWitness;
    Status st = scoring::writeWhileWaiting(
        *conn, [code, name, room, seed, label](store::Connection &c) -> Status {
            auto drawn = store::draw::DrawSubject(c, code, name, room, seed, label);
            return drawn ? Status{} : Status(Error{drawn.error()});
        });
    if (!st) {
        prompter.error(this, QStringLiteral("抽签时错误：") + qs(st.error()));
        return;
    }
    // The summary is refreshed first. The order is then read back from the store, and if that read
    // fails, no completion message appears.
    showSubject();
    auto drawn = store::draw::ReadDraw(*conn, code, name);
    if (drawn && drawn->has_value())
        prompter.information(
            this, QStringLiteral("抽签完成，种子 %1。\n\n").arg(qs(seed)) + drawOrderText(**drawn));
}

void DrawBox::printRecord() {
    ui::Prompter &prompter = m_state.prompter();
    store::Connection *conn = m_state.connection();
    if (!conn || !m_state.current()) {
        prompter.error(this, m_state.connectionError());
        return;
    }
    auto draw =
        store::draw::ReadDraw(*conn, m_state.currentCode().toStdString(), subject().toStdString());
    if (!draw) {
        prompter.error(this, QStringLiteral("读取抽签记录错误：") + qs(draw.error()));
        return;
    }
    if (!draw->has_value()) {
        prompter.warning(this, QStringLiteral("科目“%1”还没有抽签").arg(subject()));
        return;
    }
    // Suggests a file in the home directory named from the interview, the subject and a fixed
    // suffix; an empty path means the operator cancelled.
    const QString path = prompter.saveFileName(
        this, QStringLiteral("保存抽签记录"),
        QDir::home().filePath(m_state.current()->name + subject() + QStringLiteral("抽签记录.pdf")),
        QStringLiteral("PDF 文件 (*.pdf)"));
    if (path.isEmpty())
        return;
    if (Status st = WriteDrawRecordPdf(path, **draw, m_state.current()->name); !st) {
        prompter.error(this, QString::fromStdString(st.error()));
        return;
    }
    prompter.information(
        this, QStringLiteral("抽签记录已保存到：%1\n请打印后由监督员和两位见证人签名。").arg(path));
}

void DrawBox::checkDraw() {
    ui::Prompter &prompter = m_state.prompter();
    store::Connection *conn = m_state.connection();
    // Unlike drawing and printing, checking needs only a connection, not a current interview.
    if (!conn) {
        prompter.error(this, m_state.connectionError());
        return;
    }
    auto draw =
        store::draw::ReadDraw(*conn, m_state.currentCode().toStdString(), subject().toStdString());
    // A read failure and a subject that was never drawn both come as a warning.
    if (!draw || !draw->has_value()) {
        prompter.warning(
            this, draw ? QStringLiteral("科目“%1”还没有抽签").arg(subject()) : qs(draw.error()));
        return;
    }
    auto check = store::draw::CheckDraw(*conn, **draw);
    if (!check) {
        prompter.error(this, QStringLiteral("核对抽签错误：") + qs(check.error()));
        return;
    }
    const QString text = checkText(**draw, *check);
    // Information only when both the order and the roster match; anything else is a warning.
    if (check->sameOrder && check->sameRoster)
        prompter.information(this, text);
    else
        prompter.warning(this, text);
}

}  // namespace corvane::desktop::dayflow
