#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "gridkit/ResultsGrid.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace corvane::ui {
class Prompter;
}

namespace corvane::gridkit {

// Whether a value matches the search text: the whole value or a part of it, Latin letters a to z
// in either case alike unless the case matters. Other characters compare as they are.
bool FindTextMatches(const QString &value, const QString &search, bool wholeValue,
                     bool caseSensitive);

// "记录查找": moves the grid's current record to the next record whose value in a chosen column
// matches a text.
class TfrmFindPublic final : public QDialog {
    Q_OBJECT
public:
    TfrmFindPublic(ResultsGrid &grid, ui::Prompter &prompter, QWidget *parent = nullptr);

    // Searches from the record after the current one, or from the first; on success the found
    // record becomes current. Without a match the current record stays and the operator is told.
    bool FindRecord(bool fromNext);

private:
    void bbFindClick();
    void bbFindDownClick();

    ResultsGrid &m_grid;
    ui::Prompter &m_prompter;
    QList<GridColumnInfo> m_columns;
    QComboBox *m_caption;
    QComboBox *m_field;
    QComboBox *m_direction;
    QLineEdit *m_name;
    QCheckBox *m_whole;
    QCheckBox *m_case;
    QPushButton *m_find;
    QPushButton *m_findDown;
    QPushButton *m_cancel;
};

}  // namespace corvane::gridkit
