#pragma once

#include <QKeySequence>
#include <QString>

class QAction;
class QObject;

namespace orvr {

// An action captioned by text `textId` in English, named `name`, and tagged with the id so
// that the language file relabels it like the other tagged captions.
QAction* TaggedAction(QObject* owner, const char* name, int textId, const QKeySequence& keys = {});

// A menu caption as a title or a note: without its "...".
QString WithoutDots(QString text);

}  // namespace orvr
