#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace orvr {

struct FileContent {
    QString path;
    QByteArray bytes;
};

// Writes through a temporary file beside the target, renamed into place once complete
// and on disk. On failure the target is left as it was and IoError("Unable to write to
// " + path) is raised.
void WriteFileAtomically(const QString& path, const QByteArray& bytes);

// The same for a set of files, all of them or none: every file is written to its
// temporary first; only then are they renamed into place, and a rename that fails puts
// back the files already replaced.
void WriteFilesAtomically(const std::vector<FileContent>& files);

}  // namespace orvr
