// Opening a session file made of any bytes: a clean refusal that leaves the file as it
// was, or a session whose every measurement can be read.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "store/session.h"

namespace {

void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_session";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.orvr"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile f(path);
        Require(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size(), "fixture");
    }
    try {
        auto session = orvr::Session::Open(path);
        for (const orvr::SessionItem& item : session->items()) {
            try {
                const orvr::SessionItem* loaded = session->load(item.measurement.id);
                Require(loaded && loaded->loaded, "a listed measurement cannot be found");
            } catch (const orvr::StoreError&) {
                // A damaged page of points: told, not a crash.
            }
        }
    } catch (const orvr::StoreError&) {
        Require(readAll(path) == bytes, "a refused file was changed");
    }
    return 0;
}
