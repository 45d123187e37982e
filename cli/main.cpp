/*
 * Creates the Qt core application, then runs orvctl with the real process environment.
 */
#include <QCoreApplication>

#include "cli/orvctl.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    return orvr::cli::Run(QCoreApplication::arguments(), orvr::cli::Environment::Real());
}
