#pragma once

#include <QGroupBox>

class QDoubleSpinBox;
class QPushButton;

namespace corvane::desktop::shell {
class AppState;
}

namespace corvane::desktop::review {

// "允许分差应为0到100分，请重新输入！", for a limit out of range.
QString divergenceLimitRangeMessage();

// The roster page's box "评委分差复核与登录卡": the interview's largest allowed distance of a
// judge's total from the others' mean, and "打印评委登录卡".
class RosterTools final : public QGroupBox {
    Q_OBJECT
public:
    explicit RosterTools(shell::AppState &state, QWidget *parent = nullptr);

    // Shows the current interview's limit.
    void reload();
    void saveLimit();
    void printCards();

protected:
    void showEvent(QShowEvent *event) override;

private:
    shell::AppState &m_state;
    QDoubleSpinBox *m_limit;
    QPushButton *m_save;
    QPushButton *m_cards;
};

}  // namespace corvane::desktop::review
