/*
 * Builds a dialog of spin boxes for the four print margins, one row's height and one column's
 * width. The caller supplies look-ups from a row or column index to its current size. Whenever the
 * row or column field changes, the matching size field is reloaded through them. Values go in and
 * out through plain setters and getters; nothing is written to a sheet here.
 */
#include "sheet/MarginsDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace corvane::sheet {

namespace {

// Upper bound of every spin box; QSpinBox clamps values beyond it.
constexpr int kMaxValue = 10000;

// The label starts without a parent and is reparented once the dialog's layout takes it.
QLabel *label(const char *text) {
    return new QLabel(QString::fromUtf8(text));
}

}  // namespace

// Members are initialised in declaration order, so addSpin runs after QDialog is built and can
// parent each box to the dialog. The row and column fields start at -1 so that the header row and
// column can be chosen.
MarginsDialog::MarginsDialog(SizeOf rowHeightOf, SizeOf colWidthOf, QWidget *parent)
    : QDialog(parent),
      m_rowHeightOf(std::move(rowHeightOf)),
      m_colWidthOf(std::move(colWidthOf)),
      m_left(addSpin("left", 0, kMaxValue)),
      m_right(addSpin("right", 0, kMaxValue)),
      m_top(addSpin("top", 0, kMaxValue)),
      m_bottom(addSpin("bottom", 0, kMaxValue)),
      m_row(addSpin("row", -1, kMaxValue)),
      m_rowHeight(addSpin("rowHeight", 0, kMaxValue)),
      m_col(addSpin("col", -1, kMaxValue)),
      m_colWidth(addSpin("colWidth", 0, kMaxValue)) {
    setWindowTitle(QStringLiteral("页边界设定"));
    auto *margins = new QGridLayout;
    margins->addWidget(label("左边："), 0, 0);
    margins->addWidget(m_left, 0, 1);
    margins->addWidget(label("右边："), 0, 2);
    margins->addWidget(m_right, 0, 3);
    margins->addWidget(label("上边："), 1, 0);
    margins->addWidget(m_top, 1, 1);
    margins->addWidget(label("下边："), 1, 2);
    margins->addWidget(m_bottom, 1, 3);

    auto *rowLine = new QHBoxLayout;
    rowLine->addWidget(label("第"));
    rowLine->addWidget(m_row);
    rowLine->addWidget(label("行的高度为"));
    rowLine->addWidget(m_rowHeight);
    auto *colLine = new QHBoxLayout;
    colLine->addWidget(label("第"));
    colLine->addWidget(m_col);
    colLine->addWidget(label("列的宽度为"));
    colLine->addWidget(m_colWidth);

    auto *buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setObjectName("ok");
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
        ->setObjectName("cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(margins);
    layout->addLayout(rowLine);
    layout->addLayout(colLine);
    layout->addWidget(buttons);

    // valueChanged fires only on a real change, so these lambdas cover edits made in the dialog,
    // while setRow and setCol load the size themselves.
    connect(m_row, &QSpinBox::valueChanged, this,
            [this](int r) { m_rowHeight->setValue(m_rowHeightOf(r)); });
    connect(m_col, &QSpinBox::valueChanged, this,
            [this](int c) { m_colWidth->setValue(m_colWidthOf(c)); });
    // Loads the sizes of row 0 and column 0. The boxes already hold 0, so no valueChanged signal
    // would do it.
    setRow(0);
    setCol(0);
}

QSpinBox *MarginsDialog::addSpin(const char *objectName, int minimum, int maximum) {
    auto *spin = new QSpinBox(this);
    spin->setObjectName(QString::fromLatin1(objectName));
    spin->setRange(minimum, maximum);
    return spin;
}

void MarginsDialog::setMargins(const QMargins &margins) {
    m_left->setValue(margins.left());
    m_top->setValue(margins.top());
    m_right->setValue(margins.right());
    m_bottom->setValue(margins.bottom());
}

QMargins MarginsDialog::margins() const {
    return QMargins(m_left->value(), m_top->value(), m_right->value(), m_bottom->value());
}

void MarginsDialog::setRow(int row) {
    m_row->setValue(row);
    // Reads the box back rather than using `row`, because the box clamps: setRow(20000) looks up
    // row 10000.
    m_rowHeight->setValue(m_rowHeightOf(m_row->value()));
}

int MarginsDialog::row() const {
    return m_row->value();
}
int MarginsDialog::rowHeight() const {
    return m_rowHeight->value();
}

void MarginsDialog::setCol(int col) {
    m_col->setValue(col);
    m_colWidth->setValue(m_colWidthOf(m_col->value()));
}

int MarginsDialog::col() const {
    return m_col->value();
}
int MarginsDialog::colWidth() const {
    return m_colWidth->value();
}

}  // namespace corvane::sheet
