/*
 * A delegate that paints cells unchanged and answers tool-tip help events with a cell's full text,
 * only when the text needs more room than the cell has. toolTipFor decides and helpEvent shows or
 * hides the tip from its answer.
 */
#include "desktop/shell/CutTextToolTips.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace corvane::desktop::shell {

QString CutTextToolTips::toolTipFor(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) {
        return {};
    }
    // Wrapped text needs more height, unwrapped more width, than the cell has.
    const QSize needed = sizeHint(option, index);
    // Example: text needing 120 pixels in an 80-pixel-wide cell counts as cut.
    const bool cut = needed.width() > option.rect.width() || needed.height() > option.rect.height();
    return cut ? text : QString();
}

bool CutTextToolTips::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                const QStyleOptionViewItem &option, const QModelIndex &index) {
    // Other help events and null arguments go to the base class.
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString tip = toolTipFor(option, index);
    if (tip.isEmpty()) {
        // Hides a tip left from a cut cell when the pointer moves to a cell shown whole.
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // With option.rect as the area, the tip closes when the pointer leaves the cell.
    QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
    return true;
}

}  // namespace corvane::desktop::shell
