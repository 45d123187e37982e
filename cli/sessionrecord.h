#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "export/exportdata.h"

namespace orvr::cli {

class Remote;

// Takes "--session FILE" (or "--session=FILE") out of a read command's arguments; empty
// when not given. A --session without a file is a usage stop.
QString TakeSessionOption(QStringList& args);

// Records a read, as read, as one measurement of the session file at path (made with its
// folder when missing) and waits until it is in the file. A session file that cannot be
// opened or written stops with exit status 1.
void RecordRead(const QString& path, const ExportData& data, const Remote& remote,
                const QDateTime& takenUtc);

}  // namespace orvr::cli
