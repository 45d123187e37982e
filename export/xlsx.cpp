/*
 * Builds the workbook bytes by writing through libxlsxwriter into a temporary folder and reading
 * the finished file back. XlsxBytes opens a Workbook in constant-memory mode, sets the document
 * properties, fills the "Data" sheet and then the "Info" sheet, closes the book and reads the
 * file. Every library result goes through check, and every failure ends in fail, which throws
 * IoError with the library's message. In constant-memory mode the library takes rows only in
 * order, so each sheet is filled from top to bottom.
 */
#include "export/xlsx.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <utility>

#include "export/text.h"
#include "link/errors.h"

namespace orvr {

namespace {

// Points start at row 1, so the last point sits at row equal to the point count; 1048575 points
// fit, and 1048576 are refused.
constexpr lxw_row_t kRowLimit = 1048576;  // rows of a sheet, the header included

[[noreturn]] void fail(const QString& what) {
    throw IoError(QStringLiteral("Unable to make the workbook: ") + what);
}

class Workbook {
  public:
    // The workbook's temporary files go into the scratch folder, the same one that holds the
    // workbook itself.
    Workbook(const QByteArray& path, const QByteArray& scratch) {
        lxw_workbook_options options{};
        // Rows go out as they are written: a sheet of six long curves never sits in memory.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char*>(scratch.constData());
        book_ = workbook_new_opt(path.constData(), &options);
        if (!book_) {
            fail(QStringLiteral("no workbook"));
        }
    }
    // Closes a book that an exception left open before close ran; any error from that close is
    // dropped.
    ~Workbook() {
        if (book_) {
            workbook_close(book_);
        }
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return book_; }
    lxw_worksheet* sheet(const char* name) {
        lxw_worksheet* s = workbook_add_worksheet(book_, name);
        if (!s) {
            fail(QStringLiteral("no sheet"));
        }
        return s;
    }
    // The handle is cleared before closing, so the destructor never closes it a second time, even
    // when this close throws.
    void close() {
        const lxw_error e = workbook_close(std::exchange(book_, nullptr));
        if (e != LXW_NO_ERROR) {
            fail(QString::fromUtf8(lxw_strerror(e)));
        }
    }

  private:
    lxw_workbook* book_ = nullptr;
};

void check(lxw_error e) {
    if (e != LXW_NO_ERROR) {
        fail(QString::fromUtf8(lxw_strerror(e)));
    }
}

// The value passes through OneLine and is written as UTF-8; a failed write throws through check.
void text(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const QString& value) {
    check(worksheet_write_string(sheet, row, col, OneLine(value).toUtf8().constData(), nullptr));
}

// A NaN or infinite value writes nothing, which leaves the cell empty instead of raising an error.
void number(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, double value) {
    if (std::isfinite(value)) {
        check(worksheet_write_number(sheet, row, col, value, nullptr));
    }
}

// Each channel takes two columns, and rows is its longest channel. With channels of 3 and 5
// points, 5 rows are written, and the first channel's cells in rows 4 and 5 stay empty.
void writeData(Workbook& book, const ExportData& data) {
    lxw_worksheet* sheet = book.sheet("Data");
    std::size_t rows = 0;
    lxw_col_t col = 0;
    for (const ExportChannel& ch : data.channels) {
        rows = std::max(rows, ch.points.size());
        text(sheet, 0, col++, ColumnTitle(ch.number, data.xUnit));
        text(sheet, 0, col++, ValueTitle(ch));
    }
    if (rows >= kRowLimit) {
        fail(QStringLiteral("more points than a sheet has rows"));
    }
    // The column type is unsigned, so with no channels the range is 0..0 instead of col - 1
    // wrapping around.
    check(worksheet_set_column(sheet, 0, col == 0 ? 0 : col - 1, 14, nullptr));
    worksheet_freeze_panes(sheet, 1, 0);
    for (std::size_t i = 0; i < rows; ++i) {
        // The cast cannot overflow, because the check above keeps i + 1 below kRowLimit.
        const auto row = static_cast<lxw_row_t>(i + 1);
        col = 0;
        for (const ExportChannel& ch : data.channels) {
            if (i < ch.points.size()) {
                number(sheet, row, col, ch.points[i].x());
                number(sheet, row, col + 1, ch.points[i].y());
            }
            // Advances even past a shorter channel, so every channel keeps its own pair of
            // columns.
            col += 2;
        }
    }
}

// Rows 0 to 2 hold the details, row 3 stays blank, row 4 is the table header and channels start at
// row 5, all in ascending order as constant-memory mode needs.
void writeInfo(Workbook& book, const ExportData& data) {
    lxw_worksheet* sheet = book.sheet("Info");
    check(worksheet_set_column(sheet, 0, 0, 12, nullptr));
    check(worksheet_set_column(sheet, 1, 5, 24, nullptr));
    text(sheet, 0, 0, QStringLiteral("Program"));
    text(sheet, 0, 1, data.program);
    text(sheet, 1, 0, QStringLiteral("Time"));
    if (data.when.isValid()) {
        text(sheet, 1, 1, data.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    text(sheet, 2, 0, QStringLiteral("Mode"));
    if (!data.modeLine.isEmpty()) {
        text(sheet, 2, 1, data.modeLine);
    }
    text(sheet, 4, 0, QStringLiteral("Channel"));
    text(sheet, 4, 1, QStringLiteral("X unit"));
    text(sheet, 4, 2, QStringLiteral("Y unit"));
    text(sheet, 4, 3, QStringLiteral("Short text"));
    text(sheet, 4, 4, QStringLiteral("Smoothing"));
    text(sheet, 4, 5, QStringLiteral("Correction"));
    lxw_row_t row = 5;
    for (const ExportChannel& ch : data.channels) {
        number(sheet, row, 0, ch.number);
        text(sheet, row, 1, data.xUnit);
        if (!ch.yUnit.isEmpty()) {
            text(sheet, row, 2, ch.yUnit);
        }
        if (!ch.shortText.isEmpty()) {
            text(sheet, row, 3, ch.shortText);
        }
        text(sheet, row, 4, SmoothingName(ch.smoothing));
        text(sheet, row, 5, ch.correction.isEmpty() ? QStringLiteral("none") : ch.correction);
        ++row;
    }
}

}  // namespace

QByteArray XlsxBytes(const ExportData& data) {
    // The library writes to a named file only; the caller puts the bytes in place.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        fail(QStringLiteral("no temporary folder"));
    }
    const QString path = scratch.filePath(QStringLiteral("export.xlsx"));
    {
        // The inner scope ends the Workbook before the file is opened for reading.
        Workbook book(QFile::encodeName(path), QFile::encodeName(scratch.path()));
        const QByteArray program = data.program.toUtf8();
        lxw_doc_properties properties{};
        properties.comments = const_cast<char*>(program.constData());
        // An invalid time gives 0, so the bytes still depend only on the export.
        properties.created = data.when.isValid() ? time_t(data.when.toSecsSinceEpoch()) : 0;
        check(workbook_set_properties(book.get(), &properties));
        writeData(book, data);
        writeInfo(book, data);
        // The file is complete only after this close, so reading it must come after.
        book.close();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(file.errorString());
    }
    return file.readAll();
}

}  // namespace orvr
