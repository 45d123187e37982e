#pragma once

#include <QAbstractTableModel>
#include <QLocale>
#include <QStringList>

namespace orvr {

class Session;

// The measurement list of a session for the panel's table view. QtCore only: the colour
// comes as an ARGB number in ColourRole and the reference row is marked by ReferenceRole;
// the view paints and sets the font.
class MeasurementListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { Show, Colour, Name, Taken, ModeLine, Channels, Notes, Verdict, ColumnCount };
    enum Role {
        IdRole = Qt::UserRole + 1,  // qint64: the row's measurement id
        ColourRole,                 // uint: ARGB
        ReferenceRole,              // bool: the session's reference
    };

    // locale: how Taken shows the local date and time.
    explicit MeasurementListModel(Session* session, const QLocale& locale = QLocale(),
                                  QObject* parent = nullptr);

    // Another session (Open, New session); the model resets.
    void setSession(Session* session);
    Session* session() const { return session_; }
    // The column headers in the window's language; English by default.
    void setHeaderTexts(const QStringList& texts);
    static QStringList EnglishHeaderTexts();
    void setLocale(const QLocale& locale);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Show (CheckStateRole), Name and Notes (EditRole) write through to the session.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  private:
    Session* session_ = nullptr;
    QLocale locale_;
    QStringList headers_;
    QList<QMetaObject::Connection> connections_;
};

}  // namespace orvr
