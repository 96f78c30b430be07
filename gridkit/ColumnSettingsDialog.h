#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "gridkit/ResultsGrid.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace corvane::ui {
class Prompter;
}

namespace corvane::gridkit {

// One column of the grid as the settings dialog edits it.
struct TColParams {
    QString FieldName;
    QString Caption;
    int ColWidth = 0;
    int ColIndex = 0;  // position when the dialog opened
    bool ColVisible = true;
    bool ColReadOnly = true;
    FooterValueType FooterType = FooterValueType::Non;
    QString FooterField;
    QString FooterText;
};

// "表格设置": footer row, frozen columns, column order, visibility, titles, widths and footers of
// a grid, and saving or erasing its stored layout.
class TFrmColSelect final : public QDialog {
    Q_OBJECT
public:
    TFrmColSelect(ResultsGrid &grid, QString section, QString iniPath, ui::Prompter &prompter,
                  QWidget *parent = nullptr);

    const QList<TColParams> &entries() const { return m_entries; }

private:
    void buildControls();
    void loadFromGrid();
    TColParams *selectedEntry();
    void showEntry();
    // Stores the controls into the selected entry; false (after the error message when asked
    // for) when "列宽" is not an integer.
    bool storeEntry(bool reportErrors);
    void sumTypeChosen(int index);
    void moveSelected(int to);
    void checkAll(bool checked);
    void okClicked();
    void apply();

    ResultsGrid &m_grid;
    QString m_section;
    QString m_iniPath;
    ui::Prompter &m_prompter;
    QList<TColParams> m_entries;  // in the grid's order when the dialog opened

    QCheckBox *m_sumList;
    QCheckBox *m_autoWidth;
    QCheckBox *m_multiTitle;
    QLineEdit *m_fix;
    QSpinBox *m_upDownFix;
    QCheckBox *m_saveCurrent;
    QCheckBox *m_restoreDefault;
    QListWidget *m_list;
    QCheckBox *m_readOnly;
    QLineEdit *m_title;
    QLineEdit *m_width;
    QComboBox *m_sumType;
    QComboBox *m_sumField;
    QLineEdit *m_sumValue;
    QLineEdit *m_fieldName;
};

// Opens the column settings dialog for the grid (open(), deleted when it closes) when its dataset
// is open and has records; returns it, or nullptr. `section` is where "保存表格当前格式" saves
// (the grid's default section when empty).
TFrmColSelect *ShowColumnSettings(ResultsGrid &grid, const QString &section, const QString &iniPath,
                                  ui::Prompter &prompter, QWidget *window);

}  // namespace corvane::gridkit
