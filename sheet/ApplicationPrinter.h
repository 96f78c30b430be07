#pragma once

#include <QObject>
#include <memory>

#include "sheet/PrinterMetrics.h"
#include "sheet/SheetTypes.h"

class QPrinter;

namespace corvane::sheet {

// The application's printer, shared by every sheet and every print: its paper size and
// orientation stay as the last print set them. Without a native printer it prints to PDF.
class ApplicationPrinter final : public QObject {
    Q_OBJECT
public:
    explicit ApplicationPrinter(QObject *parent = nullptr);
    ~ApplicationPrinter() override;

    // The one printer of the running program, owned by the application object.
    static ApplicationPrinter &shared();

    QPrinter &printer() { return *m_printer; }
    const PrinterMetrics &metrics() const { return m_metrics; }
    // Reads the metrics from the printer again; sheets and open previews follow.
    void refreshMetrics();

    // Windows paper code (9 is A4); setting the current code does nothing.
    int pageSize() const;
    void setPageSize(int paperCode);
    Orientation orientation() const;
    // Also refreshes the metrics.
    void setOrientation(Orientation orientation);

signals:
    void metricsChanged();

private:
    std::unique_ptr<QPrinter> m_printer;
    PrinterMetrics m_metrics;
};

}  // namespace corvane::sheet
