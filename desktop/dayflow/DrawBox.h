#pragma once

#include <QGroupBox>

class QComboBox;
class QLabel;
class QPushButton;

namespace corvane::desktop::shell {
class AppState;
}

namespace corvane::store::draw {
struct Draw;
struct DrawCheck;
}  // namespace corvane::store::draw

namespace corvane::desktop::dayflow {

// What the operator reads about a draw: one line for the box, the question before a new draw
// replaces it, the order, and the result of drawing it again from its seed.
QString drawSummary(const store::draw::Draw &draw);
QString replaceQuestion(const store::draw::Draw &draw);
QString drawOrderText(const store::draw::Draw &draw);
QString checkText(const store::draw::Draw &draw, const store::draw::DrawCheck &check);

// The roster page's box "考生抽签": draws a subject's interview order from a seed (the system's
// or a witness's digits), prints the record and draws it again from the seed to check it.
class DrawBox final : public QGroupBox {
    Q_OBJECT
public:
    explicit DrawBox(shell::AppState &state, QWidget *parent = nullptr);

    void reload();
    void drawLots();
    void printRecord();
    void checkDraw();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showSubject();
    QString subject() const;

    shell::AppState &m_state;
    QComboBox *m_subjects;
    QLabel *m_summary;
    QPushButton *m_draw;
    QPushButton *m_print;
    QPushButton *m_check;
};

}  // namespace corvane::desktop::dayflow
