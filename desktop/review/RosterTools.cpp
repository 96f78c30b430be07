/*
 * Backs the roster page's box for the divergence limit and the judges' sign-in cards. reload
 * refills the spin box from the store when the box is shown and when AppState reports a new
 * current interview, so the box follows whichever interview is selected. saveLimit checks the
 * typed value against kMostLimit before writing it. printCards gathers the judges, the sign-in
 * address, the password choice and a PDF path, in that order, and stops at the first step that
 * fails or is cancelled.
 */
#include "desktop/review/RosterTools.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>

#include "desktop/review/JudgeCards.h"
#include "desktop/review/PdfFileName.h"
#include "desktop/shell/AppState.h"
#include "desktop/shell/Named.h"
#include "tally/Divergence.h"
#include "ui/Prompter.h"

namespace corvane::desktop::review {

namespace {
// Upper bound of the limit that saveLimit accepts. The spin box lets larger numbers through so
// that they reach the range message.
constexpr double kMostLimit = 100;
}  // namespace

QString divergenceLimitRangeMessage() {
    return QStringLiteral("允许分差应为0到%1分，请重新输入！").arg(kMostLimit);
}

RosterTools::RosterTools(shell::AppState &state, QWidget *parent)
    : QGroupBox(QStringLiteral("评委分差复核与登录卡"), parent),
      m_state(state),
      m_limit(new QDoubleSpinBox),
      m_save(new QPushButton(QStringLiteral("设定分差"))),
      m_cards(new QPushButton(QStringLiteral("打印评委登录卡"))) {
    setObjectName(QStringLiteral("RosterReviewTools"));
    m_limit->setObjectName(QStringLiteral("DivergenceLimit"));
    // Takes any typed number; "设定分差" refuses the ones out of range with its message.
    m_limit->setRange(0, shell::kTypedNumberLimit);
    m_limit->setDecimals(2);
    m_limit->setSingleStep(0.5);
    // Shown in place of the number at the minimum, because a limit of 0 turns the review off.
    m_limit->setSpecialValueText(QStringLiteral("不复核"));
    m_limit->setSuffix(QStringLiteral(" 分"));
    m_limit->setToolTip(
        QStringLiteral("评委总分与其他评委平均分相差超过此分数时，标出该评委，须复核；0 为不复核"));
    m_save->setObjectName(QStringLiteral("SaveDivergenceLimit"));
    m_cards->setObjectName(QStringLiteral("PrintJudgeCards"));
    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("允许分差："), m_limit);
    form->addRow(m_save);
    form->addRow(m_cards);
    connect(m_save, &QPushButton::clicked, this, &RosterTools::saveLimit);
    connect(m_cards, &QPushButton::clicked, this, &RosterTools::printCards);
    connect(&m_state, &shell::AppState::currentInterviewChanged, this, &RosterTools::reload);
}

void RosterTools::showEvent(QShowEvent *event) {
    // Refreshes before the box appears, so each opening of the page shows the limit currently
    // stored for the interview.
    reload();
    QGroupBox::showEvent(event);
}

void RosterTools::reload() {
    store::Connection *conn = m_state.connection();
    // Without a store or a current interview, the spin box keeps whatever it already showed.
    if (!conn || m_state.currentCode().isEmpty())
        return;
    auto limit = tally::ReadDivergenceLimit(*conn, m_state.currentCode().toStdString());
    // A limit that cannot be read shows as 0, the same as "不复核".
    m_limit->setValue(limit ? limit.value() : 0);
}

void RosterTools::saveLimit() {
    store::Connection *conn = m_state.connection();
    if (!conn) {
        m_state.prompter().error(this, m_state.connectionError());
        return;
    }
    const double limit = m_limit->value();
    // Only the upper bound needs a check here, because the spin box's minimum already keeps the
    // value at 0 or above.
    if (limit > kMostLimit) {
        m_state.prompter().information(this, divergenceLimitRangeMessage());
        m_limit->setFocus();
        m_limit->selectAll();
        return;
    }
    if (Status st = tally::WriteDivergenceLimit(*conn, m_state.currentCode().toStdString(), limit);
        !st) {
        m_state.prompter().error(
            this, QStringLiteral("保存时错误：") + QString::fromStdString(st.error()));
        return;
    }
    m_state.prompter().information(
        this, limit > 0 ? QStringLiteral("已设定：评委总分与其他评委平均分相差超过 %1 分时须复核。")
                              .arg(limit, 0, 'f', 2)
                        : QStringLiteral("已关闭评委分差复核。"));
}

void RosterTools::printCards() {
    ui::Prompter &prompter = m_state.prompter();
    store::Connection *conn = m_state.connection();
    // Both the store and a current interview are needed, and either one missing reports the
    // connection error.
    if (!conn || !m_state.current()) {
        prompter.error(this, m_state.connectionError());
        return;
    }
    auto cards = LoadJudgeCards(*conn, m_state.currentCode(), m_state.current()->name);
    if (!cards) {
        prompter.error(this,
                       QStringLiteral("读取评委错误：") + QString::fromStdString(cards.error()));
        return;
    }
    if (cards->empty()) {
        prompter.warning(this, QStringLiteral("本面试还没有评委"));
        return;
    }
    auto address = JudgeCardAddress(m_state.programDir());
    if (!address) {
        prompter.error(this, QString::fromStdString(address.error()));
        return;
    }
    // An unconfirmed address still gets printed, after the warning.
    if (address->unconfirmed)
        prompter.warning(this, UnconfirmedAddressWarning(address->url));
    // Asked before the file is chosen. The answer applies to every card in the file.
    const bool withPasswords = prompter.question(
        this, QStringLiteral("登录卡上要印出评委的登录密码吗？\n印有密码的登录卡请妥善保管，"
                             "只发给评委本人；选“否”则留空，由评委手写。"));
    const QString path = choosePdfFile(
        prompter, this, QStringLiteral("保存评委登录卡"),
        QDir::home().filePath(m_state.current()->name + QStringLiteral("评委登录卡.pdf")));
    // An empty path ends here and writes nothing.
    if (path.isEmpty())
        return;
    if (Status st = WriteJudgeCardsPdf(path, cards.value(), address->url, withPasswords); !st) {
        prompter.error(this, QString::fromStdString(st.error()));
        return;
    }
    prompter.information(this, QStringLiteral("已生成 %1 位评委的登录卡：\n%2")
                                   .arg(cards->size())
                                   .arg(QDir::toNativeSeparators(path)));
}

}  // namespace corvane::desktop::review
