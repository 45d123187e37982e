#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "link/errors.h"
#include "store/measurement.h"

namespace orvr {

// A file that cannot be imported: nothing is added. textId/argument as StoreError's.
class ImportError : public IoError {
  public:
    ImportError(int32_t textId, const QString& argument);
    int32_t textId() const noexcept { return textId_; }
    const QString& argument() const noexcept { return argument_; }

  private:
    int32_t textId_;
    QString argument_;
};

struct ImportResult {
    Measurement measurement;  // named after the file, source File with path and format
    QStringList notes;  // what was left out and why: "Left out: 3 lines with a repeated frequency"
};

// The most points one file may bring (all curves together).
constexpr qsizetype kMaxImportPoints = 1000000;

// Reads a measurement from a file: OrvR's CSV (all channels, units from the header), FRD
// (dB), ZMA (Ohm), the text exports of other programs, and orvctl's JSON. The format comes
// from the content and the ending. Raises ImportError.
ImportResult ImportFile(const QString& path);
// The same from bytes; fileName gives the ending and the measurement's name.
ImportResult ImportBytes(const QByteArray& bytes, const QString& fileName);

}  // namespace orvr
