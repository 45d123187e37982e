#include "export/filechoice.h"

namespace orvr {

namespace {

// Endings of the program's formats; one typed where its format is not offered gives way.
const QStringList kKnownEndings{QStringLiteral(".csv"), QStringLiteral(".frd"),
                                QStringLiteral(".zma"), QStringLiteral(".png"),
                                QStringLiteral(".svg")};

bool EndsIn(const QString& path, const QString& ending) {
    return path.size() > ending.size() && path.endsWith(ending, Qt::CaseInsensitive);
}

}  // namespace

FileChoice ChooseFile(const QString& typed, const QStringList& endings, int picked) {
    if (endings.isEmpty()) {
        return {0, typed};
    }
    if (picked < 0 || picked >= endings.size()) {
        picked = 0;
    }
    if (EndsIn(typed, endings[picked])) {
        return {picked, typed};
    }
    for (int i = 0; i < endings.size(); ++i) {
        if (EndsIn(typed, endings[i])) {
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
    return {picked, path + endings[picked]};
}

}  // namespace orvr
