/*
 * Maps each MeasurementSource to the lowercase name the session file stores, and back.
 * SourceFromName tries every value through SourceName, so both directions share one switch, and an
 * unknown name gives nullopt.
 */
#include "store/measurement.h"

namespace orvr {

QString SourceName(MeasurementSource source) {
    switch (source) {
        case MeasurementSource::Instrument:
            return QStringLiteral("instrument");
        case MeasurementSource::File:
            return QStringLiteral("file");
        case MeasurementSource::Derived:
            return QStringLiteral("derived");
    }
    return QString();
}

std::optional<MeasurementSource> SourceFromName(const QString& name) {
    for (MeasurementSource s :
         {MeasurementSource::Instrument, MeasurementSource::File, MeasurementSource::Derived}) {
        if (SourceName(s) == name) {
            return s;
        }
    }
    return std::nullopt;
}

}  // namespace orvr
