/*
 * Presents a Session's items as table rows, one per measurement, by relaying the session's insert,
 * remove and change signals as the model's begin/end and dataChanged notifications. Reads go
 * straight to Session::items() by row. Edits to Show, Name and Notes are passed to the session by
 * measurement id, and the session's own change signal then refreshes the row.
 */
#include "store/measurementmodel.h"

#include "lang/texts.h"
#include "store/session.h"

namespace orvr {

MeasurementListModel::MeasurementListModel(Session* session, const QLocale& locale, QObject* parent)
    : QAbstractTableModel(parent), locale_(locale), headers_(EnglishHeaderTexts()) {
    setSession(session);
}

QStringList MeasurementListModel::EnglishHeaderTexts() {
    QStringList texts;
    for (int column = 0; column < ColumnCount; ++column) {
        // Header texts are consecutive text ids from PanelShow, one for each column in enum order,
        // so both must keep the same order.
        texts << text::English(text::PanelShow + column);
    }
    return texts;
}

void MeasurementListModel::setSession(Session* session) {
    beginResetModel();
    // The old connections are dropped first, so the previous session's signals no longer reach
    // this model; the whole switch happens inside one reset.
    for (const auto& c : connections_) {
        disconnect(c);
    }
    connections_.clear();
    session_ = session;
    if (session_) {
        // The session signals each single-row change before and after it happens, which matches
        // Qt's begin and end row calls; items() must change between the two.
        connections_ << connect(session_, &Session::aboutToInsert, this, [this](int row) {
            beginInsertRows({}, row, row);
        }) << connect(session_, &Session::inserted, this, [this] {
            endInsertRows();
        }) << connect(session_, &Session::aboutToRemove, this, [this](int row) {
            beginRemoveRows({}, row, row);
        }) << connect(session_, &Session::removed, this, [this] {
            endRemoveRows();
        }) << connect(session_, &Session::changed, this, [this](int row) {
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
        }) << connect(session_, &QObject::destroyed, this, [this] { setSession(nullptr); });
    }
    endResetModel();
}

void MeasurementListModel::setHeaderTexts(const QStringList& texts) {
    headers_ = texts;
    // Missing texts are filled from English by position.
    while (headers_.size() < ColumnCount) {
        headers_ << EnglishHeaderTexts().at(headers_.size());
    }
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void MeasurementListModel::setLocale(const QLocale& locale) {
    locale_ = locale;
    // Only the Taken column depends on the locale, so only that column is refreshed.
    if (rowCount() > 0) {
        emit dataChanged(index(0, Taken), index(rowCount() - 1, Taken));
    }
}

int MeasurementListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: any valid parent has no children.
    return parent.isValid() || !session_ ? 0 : int(session_->items().size());
}

int MeasurementListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MeasurementListModel::data(const QModelIndex& index, int role) const {
    if (!session_ || !index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const SessionItem& item = session_->items()[static_cast<std::size_t>(index.row())];
    const Measurement& m = item.measurement;
    switch (role) {
        // The id, colour and reference roles answer for every column of the row; the check state
        // answers only for Show.
        case IdRole:
            return QVariant(qint64(m.id));
        case ColourRole:
            return QVariant(uint(item.colour));
        case ReferenceRole:
            return m.id == session_->referenceId();
        case Qt::CheckStateRole:
            return index.column() == Show ? QVariant(item.shown ? Qt::Checked : Qt::Unchecked)
                                          : QVariant();
        case Qt::DisplayRole:
        case Qt::EditRole:
            break;
        default:
            return {};
    }
    // Show and Colour give no text; their look comes from the check state and ColourRole.
    switch (index.column()) {
        case Name:
            return m.name;
        case Taken:
            // The time is held in UTC and shown in local time; an invalid time shows as an empty
            // cell.
            return m.taken.isValid() ? locale_.toString(m.taken.toLocalTime(), QLocale::ShortFormat)
                                     : QString();
        case ModeLine:
            return m.modeLine;
        case Channels: {
            QStringList numbers;
            for (const ExportChannel& ch : m.curves) {
                numbers << QString::number(ch.number);
            }
            return numbers.join(QStringLiteral(", "));
        }
        case Notes:
            return m.notes;
        case Verdict:
            return m.verdict;
        default:
            return {};
    }
}

QVariant MeasurementListModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headers_.size()) {
        return headers_.at(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags MeasurementListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == Show) {
        f |= Qt::ItemIsUserCheckable;
    } else if (index.column() == Name || index.column() == Notes) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

bool MeasurementListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!session_ || !index.isValid() || index.row() >= rowCount()) {
        return false;
    }
    // The id is read first because the session methods find the item by id.
    const int64_t id = session_->items()[static_cast<std::size_t>(index.row())].measurement.id;
    if (index.column() == Show && role == Qt::CheckStateRole) {
        // Returns true whenever the column and role fit, even if the session finds nothing to
        // change; the view updates through the session's changed signal.
        session_->setShown(id, value.toInt() == Qt::Checked);
        return true;
    }
    if (role != Qt::EditRole) {
        return false;
    }
    if (index.column() == Name) {
        session_->rename(id, value.toString());
        return true;
    }
    if (index.column() == Notes) {
        session_->setNotes(id, value.toString());
        return true;
    }
    return false;
}

}  // namespace orvr
