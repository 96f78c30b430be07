#pragma once

#include <QStyledItemDelegate>

namespace corvane::desktop::shell {

// Draws cells as usual and shows a cell's whole text as its tool tip when the column is too
// narrow to show it; a text shown whole gets no tool tip.
class CutTextToolTips final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The tool tip of a cell drawn with `option`: its text when cut, else empty.
    QString toolTipFor(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};

}  // namespace corvane::desktop::shell
