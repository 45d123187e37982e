#include <QApplication>
#include <QIcon>
#include <QTranslator>
#include <cstdio>
#include <string_view>

#include "app/buildinfo.h"
#include "app/environment.h"
#include "app/mainwindow.h"
#include "app/qttranslations.h"
#include "app/stopsignals.h"

namespace {

constexpr const char* kHelp = R"(Usage: OrvR [OPTION]...
Remote control and curve viewer for the Orv measurement instrument.

  -h, --help     show this help and exit
      --version  show the version and exit

Qt's own options, such as -platform NAME or -style NAME, are accepted too.

The settings are kept in OrvR.ini beside the executable. An installed copy, whose
folder the user cannot write and which holds no OrvR.ini, keeps them in
$XDG_CONFIG_HOME/OrvR/OrvR.ini (by default ~/.config/OrvR/OrvR.ini). SIGTERM, SIGINT
and SIGHUP close the window as its close button does, saving the settings; a second
one ends the program at once.
)";

}  // namespace

int main(int argc, char* argv[]) {
    // Answered before Qt looks for a display, so they work on any terminal.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            break;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("OrvR %s\n", orvr::kVersion);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(orvr::kVersion));
    // Ties the window to its menu entry and icon on desktops that match by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orvr.OrvR"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.orvr.OrvR")));
    // Qt's own texts (dialog buttons) in the system language; the program's own come from
    // its language file.
    QTranslator qtTexts;
    orvr::InstallQtTranslations(qtTexts, QLocale::system());

    orvr::TForm1 form(orvr::Environment::Real());
    bool stopped = false;
    orvr::StopSignals stop([&form, &stopped] {
        stopped = true;
        // A message box may still be open; the program ends with the window all the same.
        if (form.close()) {
            QCoreApplication::quit();
        }
    });
    form.Create();
    if (orvr::StopSignals::received()) {
        // Asked to stop during start-up: closed as if it had been shown, never shown.
        if (!stopped) {
            form.close();
        }
        return 0;
    }
    form.show();
    return app.exec();
}
