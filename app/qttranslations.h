#pragma once

#include <QLocale>

class QTranslator;

namespace orvr {

// Loads the distribution's translations of Qt's own texts (standard dialog buttons and
// the like) for locale's languages and installs them; false when there are none.
bool InstallQtTranslations(QTranslator& translator, const QLocale& locale);

}  // namespace orvr
