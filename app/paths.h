#pragma once

#include <QString>

namespace orvr {

inline const QString kLanguageFileName = QStringLiteral("DE_orvr.txt");

// Where the settings file and the language file are, decided once before the window is
// made.
struct FileLocations {
    QString settingsFile;
    QString languageFile;
};

// $XDG_CONFIG_HOME when it is an absolute path (the base directory rules ignore any
// other), else home + "/.config".
QString ConfigHome(const QString& xdgConfigHome, const QString& home);

// True when new entries can be made in dir by this process.
bool FolderWritable(const QString& dir);

// A copy whose folder can be written, or that holds OrvR.ini, keeps both files beside the
// executable. An installed copy (a folder this user cannot write, no OrvR.ini in it) keeps
// its settings in configHome/OrvR/OrvR.ini and takes the language file from beside the
// executable when there is one there, else from dataDir.
FileLocations FindFileLocations(const QString& exeDir, const QString& configHome,
                                const QString& dataDir);

}  // namespace orvr
