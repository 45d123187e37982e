#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "link/exchange.h"

class QWidget;

namespace orvr {

// Message boxes and the asynchronous input dialog; tests record instead of showing.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // Modal; returns when the user closed it.
    virtual void information(QWidget* parent, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& text) = 0;
    // result 1 is OK; values holds the edited value.
    using InputDone = std::function<void(int result, const QStringList& values)>;
    // Shows the dialog without blocking and returns; false when no such service exists.
    virtual bool inputAsync(QWidget* parent, const QString& title, const QString& prompt,
                            const QString& value, InputDone done) = 0;
    // The save-file dialog, modal: the chosen path, empty when cancelled. `filter` names
    // the filter shown first and receives the one chosen; an ending the filter gives is
    // added to a name typed without one. Without such a service: as cancelled.
    virtual QString saveFile(QWidget* parent, const QString& title, const QString& proposedPath,
                             const QStringList& filters, QString& filter);
    // The open-file dialog, modal, several files at once: the chosen paths, empty when
    // cancelled. Without such a service: as cancelled.
    virtual QStringList openFiles(QWidget* parent, const QString& title, const QString& folder,
                                  const QStringList& filters);
    // A yes/no question, modal: true for yes. Without such a service: no.
    virtual bool question(QWidget* parent, const QString& text);
};

// The real message boxes and a QInputDialog opened without blocking.
class QtDialogs : public Dialogs {
  public:
    void information(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    bool inputAsync(QWidget* parent, const QString& title, const QString& prompt,
                    const QString& value, InputDone done) override;
    QString saveFile(QWidget* parent, const QString& title, const QString& proposedPath,
                     const QStringList& filters, QString& filter) override;
    QStringList openFiles(QWidget* parent, const QString& title, const QString& folder,
                          const QStringList& filters) override;
    bool question(QWidget* parent, const QString& text) override;
};

// Everything the window takes from outside, handed in at construction.
struct Environment {
    QString exeDir;  // where OrvR.ini and DE_orvr.txt live
    // Set where an installed copy keeps them elsewhere; empty: beside the executable.
    QString settingsFile;
    QString languageFile;
    // The measurement session opened at start. Empty: none is opened and readouts are not
    // recorded until a session file is opened (tests that do not look at the session).
    QString sessionPath;
    QLocale locale;                    // language, decimal point, date and time formats
    std::function<QDateTime()> clock;  // the local date and time
    std::shared_ptr<Dialogs> dialogs;
    uint16_t port = kOrvPort;
    Bounds bounds;

    QString settingsFilePath() const;
    QString languageFilePath() const;

    // The program's own: the executable's directory, the system locale, the real
    // clock and dialogs, port 49198, the session in the user's data folder.
    static Environment Real();
};

}  // namespace orvr
