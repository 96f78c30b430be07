#pragma once

#include <QAbstractScrollArea>
#include <QSizeF>

namespace corvane::sheet {

class PrintSheet;

// Shows one page of a sheet as it will print: a white page with outline and shadow on the
// workspace background, drawn by the printing code at the printer's metrics. Either fits the
// page into the view or shows it at 100 %; a click on the page switches between the two.
class SheetPreview final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit SheetPreview(QWidget *parent = nullptr);

    // Null detaches the sheet and leaves an empty view.
    void setSheet(const PrintSheet *sheet);
    const PrintSheet *sheet() const { return m_sheet; }

    int page() const { return m_page; }
    int pageCount() const;
    // Moving beyond the last page shows the last.
    void setPage(int number);

    bool fitMode() const { return m_fit; }
    void setFitMode(bool fit);
    void toggleZoom() { setFitMode(!m_fit); }
    // Preview scale in percent.
    int scale() const { return m_scale; }

    // Lays the page out again, after the sheet or the printer changed.
    void refresh();

signals:
    // The page shown, the page count or the scale changed.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSizeF pageSizeAtFull() const;
    double pageMargin() const;
    QRect pageRect() const;
    void updateScale();
    void updateScrollBars();

    const PrintSheet *m_sheet = nullptr;
    int m_page = 1;
    bool m_fit = true;
    int m_scale = 100;
};

}  // namespace corvane::sheet
