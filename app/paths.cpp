/*
 * Decides where the settings and language files live: beside the executable by default, or under
 * the config home and data folder when the program looks installed. ConfigHome supplies the config
 * home that FindFileLocations expects.
 */
#include "app/paths.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/settings.h"

namespace orvr {

// A relative or empty XDG value is ignored: ("", "/home/u") gives "/home/u/.config".
QString ConfigHome(const QString& xdgConfigHome, const QString& home) {
    if (!xdgConfigHome.isEmpty() && QDir::isAbsolutePath(xdgConfigHome)) {
        return QDir::cleanPath(xdgConfigHome);
    }
    return QDir::cleanPath(home + QStringLiteral("/.config"));
}

bool FolderWritable(const QString& dir) {
    // access() answers for this process's real ids and sees read-only mounts and immutable
    // folders, which the permission bits do not show.
    return ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
}

FileLocations FindFileLocations(const QString& exeDir, const QString& configHome,
                                const QString& dataDir) {
    const QString beside = exeDir + QLatin1Char('/') + kSettingsFileName;
    FileLocations files{beside, exeDir + QLatin1Char('/') + kLanguageFileName};
    // Installed only when nothing named like the settings file sits beside the executable (a
    // dangling symlink counts as present), that folder is not writable, and a config home is
    // known.
    const bool installed = !QFileInfo(beside).exists() && !QFileInfo(beside).isSymLink() &&
                           !FolderWritable(exeDir) && !configHome.isEmpty();
    if (!installed) {
        return files;
    }
    files.settingsFile = configHome + QStringLiteral("/OrvR/") + kSettingsFileName;
    const QString installedLanguage = dataDir + QLatin1Char('/') + kLanguageFileName;
    // A language file beside the executable still wins; the data folder's copy is used only if it
    // is a regular file.
    if (!QFileInfo(files.languageFile).isFile() && !dataDir.isEmpty() &&
        QFileInfo(installedLanguage).isFile()) {
        files.languageFile = installedLanguage;
    }
    return files;
}

}  // namespace orvr
