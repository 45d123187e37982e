#pragma once

#include <QString>
#include <QStringList>

namespace orvr {

// What a save dialog's answer means: the format (an index into the offered endings) and
// the path to write.
struct FileChoice {
    int format = 0;
    QString path;
};

// `typed` is the path the dialog returned, `endings` those of the offered formats in the
// dialog's order (".png", ".png", ".svg"; a format with more than one lists them with a
// blank between, ".frd .zma", the first being the one added), `picked` the filter left
// selected. A name that ends in the ending of an offered format is written in that format,
// as the user typed it: the picked one where its ending matches, else the first offered
// with it. Any other name takes the picked format, and its ending is added; an ending of
// another of the program's formats that was not offered (".csv" where only pictures are)
// is replaced.
FileChoice ChooseFile(const QString& typed, const QStringList& endings, int picked);

}  // namespace orvr
