#pragma once

#include <QString>
#include <memory>

namespace corvane::sheet {
class PrintSheet;
}

namespace corvane::desktop::tallysheet {

// One row under the tally sheet with the trail's head code and the time of printing (see
// shell::TrailHeadLine). The sheet gets its rows back when the note is destroyed.
class TrailNote final {
public:
    static std::unique_ptr<TrailNote> add(sheet::PrintSheet &sheet, const QString &line);
    ~TrailNote();
    TrailNote(const TrailNote &) = delete;
    TrailNote &operator=(const TrailNote &) = delete;

private:
    TrailNote(sheet::PrintSheet &sheet, int rows) : m_sheet(sheet), m_rows(rows) {}
    sheet::PrintSheet &m_sheet;
    int m_rows;
};

}  // namespace corvane::desktop::tallysheet
