#pragma once

#include <QByteArray>
#include <QString>

#include "store/Draws.h"
#include "store/Result.h"

namespace corvane::desktop::dayflow {

// The printed record of a lot drawing, on A4: interview, subject, room, time, seed, its source
// and the method, then every draw number with the candidate's 序号 and name, and the lines where
// the supervisor and two witnesses sign. Anyone holding it can draw again from the seed.
QString DrawRecordHtml(const store::draw::Draw &draw, const QString &interviewName);
QByteArray DrawRecordPdf(const store::draw::Draw &draw, const QString &interviewName);

// Writes the record to `path` (a temporary name first, then renamed), readable by its owner only:
// it names the candidates.
Status WriteDrawRecordPdf(const QString &path, const store::draw::Draw &draw,
                          const QString &interviewName);

// How the method is named on the record and in messages.
QString DrawMethodText();

}  // namespace corvane::desktop::dayflow
