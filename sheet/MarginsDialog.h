#pragma once

#include <QDialog>
#include <QMargins>
#include <functional>

class QSpinBox;

namespace corvane::sheet {

// "页边界设定": the four print margins, the height of one row and the width of one column of a
// sheet. Row and column -1 are the header row and column, 0 the first of the client grid.
class MarginsDialog final : public QDialog {
    Q_OBJECT
public:
    using SizeOf = std::function<int(int)>;

    // The size fields follow the row and column fields through these look-ups.
    MarginsDialog(SizeOf rowHeightOf, SizeOf colWidthOf, QWidget *parent = nullptr);

    void setMargins(const QMargins &margins);
    QMargins margins() const;
    void setRow(int row);
    int row() const;
    int rowHeight() const;
    void setCol(int col);
    int col() const;
    int colWidth() const;

private:
    QSpinBox *addSpin(const char *objectName, int minimum, int maximum);

    SizeOf m_rowHeightOf;
    SizeOf m_colWidthOf;
    QSpinBox *m_left;
    QSpinBox *m_right;
    QSpinBox *m_top;
    QSpinBox *m_bottom;
    QSpinBox *m_row;
    QSpinBox *m_rowHeight;
    QSpinBox *m_col;
    QSpinBox *m_colWidth;
};

}  // namespace corvane::sheet
