/*
 * Wraps one high-resolution QPrinter with metrics read from it and hands out one instance for the
 * whole application. Paper and orientation setters go straight to the printer. Orientation changes
 * and explicit refreshes read the metrics again and emit metricsChanged.
 */
#include "sheet/ApplicationPrinter.h"

#include <QCoreApplication>
#include <QPageSize>
#include <QPointer>
#include <QPrinter>

namespace corvane::sheet {

namespace {

// PDF output has no resolution of its own; use that of a common office printer.
constexpr int kPdfResolution = 600;

}  // namespace

ApplicationPrinter::ApplicationPrinter(QObject *parent)
    : QObject(parent), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    // Without a native printer, Qt's default output is PDF. The resolution is set before the
    // metrics are read so that they reflect it.
    if (m_printer->outputFormat() == QPrinter::PdfFormat) {
        m_printer->setResolution(kPdfResolution);
    }
    m_metrics = PrinterMetrics::of(*m_printer);
}

ApplicationPrinter::~ApplicationPrinter() = default;

ApplicationPrinter &ApplicationPrinter::shared() {
    // QPointer turns null once the printer is deleted with the application object, so a later call
    // builds a new one.
    static QPointer<ApplicationPrinter> instance;
    if (!instance) {
        instance = new ApplicationPrinter(QCoreApplication::instance());
    }
    return *instance;
}

void ApplicationPrinter::refreshMetrics() {
    m_metrics = PrinterMetrics::of(*m_printer);
    emit metricsChanged();
}

int ApplicationPrinter::pageSize() const {
    return m_printer->pageLayout().pageSize().windowsId();
}

// A paper the printer does not take, or no printer at all, leaves the setting as it was.
void ApplicationPrinter::setPageSize(int paperCode) {
    if (paperCode == pageSize()) {
        return;
    }
    // A code with no known paper gives an invalid size and is ignored. The metrics are not read
    // again here, unlike in setOrientation.
    const QPageSize size(QPageSize::id(paperCode));
    if (size.isValid() && m_printer->isValid()) {
        m_printer->setPageSize(size);
    }
}

Orientation ApplicationPrinter::orientation() const {
    return m_printer->pageLayout().orientation() == QPageLayout::Landscape
               ? Orientation::poLandscape
               : Orientation::poPortrait;
}

void ApplicationPrinter::setOrientation(Orientation orientation) {
    if (m_printer->isValid()) {
        m_printer->setPageOrientation(orientation == Orientation::poLandscape
                                          ? QPageLayout::Landscape
                                          : QPageLayout::Portrait);
    }
    refreshMetrics();
}

}  // namespace corvane::sheet
