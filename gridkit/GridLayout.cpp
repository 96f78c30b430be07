/*
 * Saves a grid's column layout to a section of the layout INI file and restores it from there.
 * Each column is one key, made of the grid's name and the column's field joined by a dot. Its
 * value is a comma list of items: position, width, sort marker, visibility, sort place, drop-down
 * rows, drop-down width, a zero, row lines, alignment name, caption and display format. The
 * "(Default)" key holds the row height, row lines and title height. quoted and splitItems write
 * and read these lists. A restore reads every column that has a key, then moves the columns into
 * their saved order, with auto-fit switched off meanwhile and no sort marker shown.
 */
#include "gridkit/GridLayout.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

#include "gridkit/GridCommands.h"
#include "gridkit/GridIni.h"
#include "gridkit/ResultsGrid.h"

namespace corvane::gridkit {

namespace {

// Items of a layout value are written like a comma text: an item with a blank, a comma or a
// double quote is enclosed in double quotes (quotes inside doubled), so a caption such as "张 三"
// or "a,b" reads back whole.
QString quoted(const QString &item) {
    // An empty item is written as a pair of quotes, and a"b is written as "a""b".
    bool plain = !item.isEmpty();
    for (const QChar c : item) {
        // Any character up to and including space, control characters among them, forces quotes.
        if (c.unicode() <= ' ' || c == QLatin1Char(',') || c == QLatin1Char('"')) {
            plain = false;
            break;
        }
    }
    if (plain) {
        return item;
    }
    QString text = item;
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A quoted item runs to its closing quote, and a doubled quote inside it reads as one quote. An
// unquoted item ends at a comma or at a blank, so ` 1, "a,b" ,x y` gives "1", "a,b", "x" and "y".
QStringList splitItems(const QString &value) {
    QStringList items;
    const qsizetype n = value.size();
    qsizetype i = 0;
    const auto blank = [&](qsizetype k) { return k < n && value.at(k).unicode() <= ' '; };
    while (blank(i)) {
        ++i;
    }
    while (i < n) {
        QString item;
        if (value.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (value.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && value.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    // This is the closing quote. A quote that is never closed takes the rest of
                    // the value.
                    ++i;
                    break;
                }
                item += value.at(i++);
            }
        } else {
            while (i < n && value.at(i) != QLatin1Char(',') && !blank(i)) {
                item += value.at(i++);
            }
        }
        items.append(item);
        while (blank(i)) {
            ++i;
        }
        if (i < n && value.at(i) == QLatin1Char(',')) {
            ++i;
            while (blank(i)) {
                ++i;
            }
        }
    }
    return items;
}

QString alignmentName(Qt::Alignment alignment) {
    // Right alignment is checked before centre, and any other alignment is saved as left.
    if (alignment & Qt::AlignRight) {
        return QStringLiteral("taRightJustify");
    }
    if (alignment & Qt::AlignHCenter) {
        return QStringLiteral("taCenter");
    }
    return QStringLiteral("taLeftJustify");
}

std::optional<Qt::Alignment> alignmentFromName(const QString &name) {
    if (name == QLatin1String("taLeftJustify")) {
        return Qt::AlignLeft;
    }
    if (name == QLatin1String("taRightJustify")) {
        return Qt::AlignRight;
    }
    if (name == QLatin1String("taCenter")) {
        return Qt::AlignCenter;
    }
    return std::nullopt;
}

// The item as an integer within the range, or nothing when it is missing or not one.
std::optional<int> number(const QStringList &items, int index, int low, int high) {
    if (index >= items.size()) {
        return std::nullopt;
    }
    bool ok = false;
    const int v = items.at(index).toInt(&ok);
    // A value outside the range counts as missing and leaves the setting unchanged; for example, a
    // width of 20000 is ignored.
    if (!ok || v < low || v > high) {
        return std::nullopt;
    }
    return v;
}

QString columnKey(const ResultsGrid &grid, const QString &field) {
    return grid.objectName() + QLatin1Char('.') + field;
}

// Reads one column's key into the column; returns the saved position, if any.
std::optional<int> restoreColumn(ResultsGrid &grid, int pos, const QStringList &items) {
    GridColumn &column = grid.columnAt(pos);
    if (auto width = number(items, 1, 0, 10000)) {
        grid.setColumnWidth(pos, *width);
    }
    if (auto visible = number(items, 3, 0, 1)) {
        grid.setColumnVisible(pos, *visible == 1);
    }
    if (auto place = number(items, 4, 0, 10000)) {
        column.sortPlace = *place;
    }
    if (auto rows = number(items, 5, 0, 10000)) {
        column.dropDownRows = *rows;
    }
    if (auto width = number(items, 6, 0, 10000)) {
        column.dropDownWidth = *width;
    }
    if (items.size() > 9) {
        if (auto alignment = alignmentFromName(items.at(9))) {
            column.alignment = *alignment;
        }
    }
    if (items.size() > 10) {
        column.caption = items.at(10);
    }
    // Without a twelfth item, the column keeps its display format.
    if (items.size() > 11 && items.at(11) != QLatin1String(" ")) {
        column.displayFormat = items.at(11);
    }
    // A missing or invalid position leaves the column's settings applied, but the column is not
    // moved.
    return number(items, 0, 0, 100000);
}

void restoreSection(ResultsGrid &grid, const std::string &iniPath, const QString &section) {
    const auto entries = ReadLayoutSection(iniPath, section.toStdString());
    if (!entries) {
        return;
    }
    QHash<QString, QString> values;
    for (const auto &[key, value] : *entries) {
        values.insert(QString::fromStdString(key), QString::fromStdString(value));
    }
    // Auto-fit is off while the saved widths are set, and its earlier state is put back at the
    // end.
    const bool autoFit = grid.autoFitColumns();
    grid.setAutoFitColumns(false);
    // Read every column first (by field), then put them in their saved order.
    std::vector<std::pair<int, QString>> saved;  // saved position, field
    for (int pos = 0; pos < grid.columnCount(); ++pos) {
        const QString field = grid.columnAt(pos).fieldName;
        // The key includes the grid's object name, so a column whose grid or field has been
        // renamed finds no key.
        const auto it = values.constFind(columnKey(grid, field));
        if (it == values.constEnd()) {
            continue;  // a column without a key keeps its settings
        }
        if (auto place = restoreColumn(grid, pos, splitItems(*it))) {
            saved.emplace_back(*place, field);
        }
    }
    // The stable sort keeps the grid's own order among columns that share a saved position.
    std::stable_sort(saved.begin(), saved.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[place, field] : saved) {
        // Each field is looked up again because earlier moves shift positions. On a grid a,b,c
        // with saved entries (0,b) and (2,a), b moves to 0 giving b,a,c, then a moves to 2 giving
        // b,c,a. A place past the end is clamped to the last position.
        const int from = grid.positionOfField(field);
        grid.moveColumn(from, std::min(place, grid.columnCount() - 1));
    }
    const auto defaults = values.constFind(QStringLiteral("(Default)"));
    if (defaults != values.constEnd()) {
        const QStringList items = splitItems(*defaults);
        if (auto h = number(items, 0, 1, 1000)) {
            grid.setRowHeight(*h);
        }
        if (auto lines = number(items, 1, 1, 100)) {
            grid.setRowLines(*lines);
        }
        if (auto h = number(items, 2, 1, 1000)) {
            grid.setTitleHeight(*h);
        }
    }
    // A restore leaves the rows in the dataset's own order, so a sort marker saved with the
    // layout would claim a sort that is not there: no column shows one.
    grid.setSortMarker(-1, 0);
    grid.columnsChanged();
    grid.setAutoFitColumns(autoFit);
}

}  // namespace

QString DefaultSectionName(const ResultsGrid &grid) {
    // The section name is the window's object name, a '$' and the grid's object name, for example
    // "MainForm$Grid1".
    return grid.window()->objectName() + QLatin1Char('$') + grid.objectName();
}

bool SaveGridLayout(const ResultsGrid &grid, const QString &iniPath, const QString &section) {
    IniEntries entries;
    for (int pos = 0; pos < grid.columnCount(); ++pos) {
        const GridColumn &c = grid.columnAt(pos);
        // The order of these items must match the indexes restoreColumn reads: width at 1,
        // visibility at 3, alignment at 9, caption at 10 and display format at 11.
        const QStringList items = {
            QString::number(pos),
            QString::number(grid.columnWidth(pos)),
            QString::number(c.sortMarker),
            QString::number(grid.isColumnVisible(pos) ? 1 : 0),
            QString::number(c.sortPlace),
            QString::number(c.dropDownRows),
            QString::number(c.dropDownWidth),
            QStringLiteral("0"),
            QString::number(grid.rowLines()),
            alignmentName(c.alignment),
            quoted(c.caption),
            c.displayFormat.isEmpty() ? QStringLiteral(" ") : quoted(c.displayFormat)};
        entries.emplace_back(columnKey(grid, c.fieldName).toStdString(),
                             items.join(QLatin1Char(',')).toStdString());
    }
    // The "(Default)" entry is written after all the column keys.
    entries.emplace_back("(Default)", QStringLiteral("%1,%2,%3")
                                          .arg(grid.rowHeight())
                                          .arg(grid.rowLines())
                                          .arg(grid.titleHeight())
                                          .toStdString());
    return WriteLayoutSection(iniPath.toStdString(), section.toStdString(), entries);
}

void RestoreGridLayout(ResultsGrid &grid, const QString &iniPath) {
    grid.setMultiTitle(true);
    for (int pos = 0; pos < grid.columnCount(); ++pos) {
        // Widths of 180 or more are narrowed to 100 before the saved layout is applied, so a
        // column without a key keeps 100.
        if (grid.columnWidth(pos) >= 180) {
            grid.setColumnWidth(pos, 100);
        }
    }
    // When no section has been chosen yet, the default name becomes the current one, and the
    // restore below uses it.
    if (CurrentLayoutSection().isEmpty()) {
        SetCurrentLayoutSection(DefaultSectionName(grid));
    }
    restoreSection(grid, iniPath.toStdString(), CurrentLayoutSection());
}

}  // namespace corvane::gridkit
