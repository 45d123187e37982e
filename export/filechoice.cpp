/*
 * Decides the format and the final path from a save dialog's answer. A typed name whose ending
 * matches an offered format keeps its name, and the picked format wins over earlier ones.
 * Otherwise one known ending is stripped and the picked format's first ending is appended.
 */
#include "export/filechoice.h"

namespace orvr {

namespace {

// Endings of the program's formats; one typed where its format is not offered gives way.
const QStringList kKnownEndings{QStringLiteral(".csv"),  QStringLiteral(".frd"),
                                QStringLiteral(".zma"),  QStringLiteral(".xlsx"),
                                QStringLiteral(".json"), QStringLiteral(".png"),
                                QStringLiteral(".svg")};

bool EndsIn(const QString& path, const QString& ending) {
    // The name must be longer than the ending, so a bare ".csv" counts as having no ending.
    return path.size() > ending.size() && path.endsWith(ending, Qt::CaseInsensitive);
}

bool EndsInAny(const QString& path, const QString& endings) {
    for (const QString& ending : endings.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (EndsIn(path, ending)) {
            return true;
        }
    }
    return false;
}

}  // namespace

FileChoice ChooseFile(const QString& typed, const QStringList& endings, int picked) {
    if (endings.isEmpty()) {
        return {0, typed};
    }
    // A filter index out of range falls back to the first format.
    if (picked < 0 || picked >= endings.size()) {
        picked = 0;
    }
    if (EndsInAny(typed, endings[picked])) {
        return {picked, typed};
    }
    for (int i = 0; i < endings.size(); ++i) {
        if (EndsInAny(typed, endings[i])) {
            return {i, typed};
        }
    }
    QString path = typed;
    for (const QString& known : kKnownEndings) {
        if (EndsIn(path, known)) {
            path.chop(known.size());
            break;
        }
    }
    // Example: "plot.csv" with endings ".png", ".svg" and picked 1 gives "plot.svg"; with ".frd
    // .zma" picked, "x" gives "x.frd".
    return {picked, path + endings[picked].section(QLatin1Char(' '), 0, 0)};
}

}  // namespace orvr
