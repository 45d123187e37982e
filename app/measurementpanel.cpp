#include "app/measurementpanel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>

#include "store/measurementmodel.h"

namespace orvr {

namespace {

// The model knows no fonts or colours (it has no Gui): the reference row in bold, the
// overlay colour as a swatch.
class MeasurementDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    std::function<uint32_t(uint32_t)> colourForLook;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(MeasurementListModel::ReferenceRole).toBool()) {
            option->font.setBold(true);
        }
        if (index.column() != MeasurementListModel::Colour) {
            return;
        }
        const uint32_t stored = index.data(MeasurementListModel::ColourRole).toUInt();
        if (stored == 0) {
            return;
        }
        const uint32_t argb = colourForLook ? colourForLook(stored) : stored;
        const int side = option->fontMetrics.height() - 2;
        QPixmap swatch(side * 2, side);
        swatch.fill(Qt::transparent);
        QPainter p(&swatch);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(option->palette.color(QPalette::Text), 1));
        p.setBrush(QColor::fromRgba(argb));
        p.drawRoundedRect(QRectF(0.5, 0.5, side * 2 - 1, side - 1), 2, 2);
        p.end();
        option->icon = QIcon(swatch);
        option->decorationSize = swatch.size();
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->text.clear();
    }
};

}  // namespace

MeasurementPanel::MeasurementPanel(QWidget* parent)
    : QDockWidget(parent), view_(new QTableView(this)), menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("paMeasurements"));
    setAllowedAreas(Qt::RightDockWidgetArea | Qt::LeftDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    view_->setObjectName(QStringLiteral("lvMeasurements"));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A double-click shows the measurement alone; names and notes are edited with F2, the
    // menu's "Rename" or a click on a selected cell.
    view_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    view_->setWordWrap(false);
    view_->setShowGrid(false);
    view_->setAlternatingRowColors(true);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->setItemDelegate(new MeasurementDelegate(view_));
    // The box, the swatch, the time, the mode line and the channels as wide as they need;
    // the name wide enough to read, the notes take the rest.
    view_->horizontalHeader()->setMinimumSectionSize(24);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        emit menuRequested();
        if (!menu_->isEmpty()) {
            menu_->popup(view_->viewport()->mapToGlobal(pos));
        }
    });
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            emit rowActivated(index.data(MeasurementListModel::IdRole).toLongLong());
        }
    });
    setWidget(view_);
    connect(this, &QDockWidget::visibilityChanged, this, &MeasurementPanel::fitColumns);
}

void MeasurementPanel::setModel(QAbstractItemModel* model) {
    view_->setModel(model);
    if (!model) {
        return;
    }
    QHeaderView* header = view_->horizontalHeader();
    fitColumns(isVisible());
    header->setSectionResizeMode(MeasurementListModel::Name, QHeaderView::Interactive);
    // Sized to the rows in sight: a production day's thousands of rows were measured again
    // on every verdict and every new row.
    header->setResizeContentsPrecision(0);
    // A name as long as the date and time a readout is named after.
    header->resizeSection(
        MeasurementListModel::Name,
        view_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16);
}

void MeasurementPanel::fitColumns(bool fit) {
    // Only while the panel is seen: hidden, it measured its rows after every readout all
    // the same.
    if (!view_->model()) {
        return;
    }
    QHeaderView* header = view_->horizontalHeader();
    for (const int column :
         {MeasurementListModel::Show, MeasurementListModel::Colour, MeasurementListModel::Taken,
          MeasurementListModel::ModeLine, MeasurementListModel::Channels}) {
        header->setSectionResizeMode(
            column, fit ? QHeaderView::ResizeToContents : QHeaderView::Interactive);
    }
}

void MeasurementPanel::setColourForLook(std::function<uint32_t(uint32_t)> colourForLook) {
    static_cast<MeasurementDelegate*>(view_->itemDelegate())->colourForLook =
        std::move(colourForLook);
    view_->viewport()->update();
}

QList<qint64> MeasurementPanel::selectedIds() const {
    QList<qint64> ids;
    const QItemSelectionModel* selection = view_->selectionModel();
    if (!selection) {
        return ids;
    }
    QModelIndexList rows = selection->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& row : rows) {
        ids << row.data(MeasurementListModel::IdRole).toLongLong();
    }
    return ids;
}

}  // namespace orvr
