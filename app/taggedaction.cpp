/*
 * Builds menu actions captioned in English and tagged with their text id, and strips a caption's
 * "..." for use as a title.
 */
#include "app/taggedaction.h"

#include <QAction>

#include "lang/texts.h"

namespace orvr {

QAction* TaggedAction(QObject* owner, const char* name, int textId, const QKeySequence& keys) {
    auto* a = new QAction(text::English(textId), owner);
    a->setObjectName(QLatin1String(name));
    // The id goes into the "Tag" property so that the language file can relabel this action later.
    a->setProperty("Tag", textId);
    a->setShortcut(keys);
    return a;
}

QString WithoutDots(QString text) {
    // Every "..." goes, not just a trailing one, and then the surrounding whitespace is trimmed.
    return text.remove(QStringLiteral("...")).trimmed();
}

}  // namespace orvr
