#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <optional>

#include "gridkit/ResultsGrid.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace corvane::ui {
class Prompter;
}

namespace corvane::gridkit {

// The word a condition caption stands for in a filter text ("包含" -> "like", "并且" -> "and");
// any other text gives an empty word.
QString OperatorWord(const QString &caption);

// A value as a quoted literal of the filter text: single quotes around it, each quote inside
// doubled; "like" and "not like" values are first put between "%" signs.
QString QuotedFilterValue(const QString &value, const QString &word);

// A filter of the dataset from a filter text, evaluated by the toolkit's own filter language
// against whatever snapshot the grid holds.
DatasetFilter RecordFilter(const QString &text);

// "记录筛选": builds a list of conditions and sets it as the filter of the grid's dataset.
class TFormSetColor final : public QDialog {
    Q_OBJECT
public:
    // `removed` is the filter the grid had when the dialog opened; it comes back when a new
    // filter text cannot be evaluated.
    TFormSetColor(ResultsGrid &grid, ui::Prompter &prompter, std::optional<DatasetFilter> removed,
                  QWidget *parent = nullptr);

    void FillValueList();
    void AddCondition();
    void ApplyFilter();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The field of the chosen column: the entry picked in the list, or for a typed caption the
    // last visible column with that caption; empty when no column has it.
    QString chosenField() const;
    bool hasConditions() const;
    void clearConditions();

    ResultsGrid &m_grid;
    ui::Prompter &m_prompter;
    std::optional<DatasetFilter> m_removed;
    QList<GridColumnInfo> m_columns;
    QComboBox *m_item;
    QComboBox *m_condition;
    QComboBox *m_value;
    QComboBox *m_join;
    QPlainTextEdit *m_list;
    QPushButton *m_add;
    QPushButton *m_clear;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};

}  // namespace corvane::gridkit
