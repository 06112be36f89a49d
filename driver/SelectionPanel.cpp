/*
 * Builds the panel where the user ticks which new messages to take: a grid over SelectionGridModel
 * and three buttons. Every picture in the grid is painted at run time into a 16-pixel pixmap. The
 * header and the delegate draw cells only from the model's texts, and the view turns clicks and
 * row moves into toggles of the model's ticks, so the model alone holds the choice. A caller fills
 * the panel from a message table. Ok sets a confirmed flag, which fill clears, and emits
 * confirmed. applySelection then writes the ticks back into a table.
 */
#include "driver/SelectionPanel.h"

#include "driver/logic/SelectionGridModel.h"

#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Column = SelectionGridModel::Column;

// One height serves header and rows alike: the header's fixed height, the rows' fixed section size
// and the delegate's size hint all use it.
constexpr int RowHeight = 17;
// There is one width per model column, in column order. Together they come to 444 pixels inside
// the 473-pixel grid.
constexpr int ColumnWidths[SelectionGridModel::ColumnCount] = { 21, 23, 22, 127, 143, 57, 51 };
const QColor HeaderColour(0xc0, 0xc0, 0xc0);

// The grid's pictures, drawn rather than shipped as files.
enum class Picture { AlarmLight, PaperClip, CoinsTicked, Person, PinnedDocument, Calendar, Floppy,
                     HighMark, LowMark, Tick, ClosedEnvelope };

QPixmap picture(Picture which)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (which) {
    case Picture::AlarmLight:
        p.setBrush(QColor(0xe0, 0x20, 0x20));
        p.setPen(QColor(0x80, 0, 0));
        // drawChord takes angles in sixteenths of a degree. From 0 to 180 * 16 is the upper half
        // of the ellipse, a dome over the grey base.
        p.drawChord(QRectF(3, 2, 10, 14), 0, 180 * 16);
        p.setBrush(QColor(0x60, 0x60, 0x60));
        p.drawRect(QRectF(2, 9, 12, 3));
        break;
    case Picture::PaperClip: {
        QPainterPath clip;
        clip.moveTo(10, 5);
        clip.lineTo(10, 12);
        // QPainterPath::arcTo takes plain degrees, unlike the painter's chords; each bend sweeps
        // -180, a half circle.
        clip.arcTo(QRectF(6, 10, 4, 4), 0, -180);
        clip.lineTo(6, 3);
        clip.arcTo(QRectF(6, 1, 6, 4), 180, -180);
        clip.lineTo(12, 12);
        p.setPen(QPen(QColor(0x50, 0x50, 0x60), 1.3));
        p.drawPath(clip);
        break;
    }
    case Picture::CoinsTicked:
        p.setPen(QColor(0x80, 0x60, 0));
        p.setBrush(QColor(0xf0, 0xc0, 0x30));
        p.drawEllipse(QRectF(1, 8, 8, 4));
        p.drawEllipse(QRectF(1, 5, 8, 4));
        p.setBrush(Qt::white);
        p.setPen(Qt::black);
        p.drawRect(QRectF(8, 1, 7, 7));
        p.setPen(QPen(QColor(0, 0x80, 0), 1.5));
        p.drawPolyline(QPolygonF({ QPointF(9.5, 4.5), QPointF(11, 6.5), QPointF(14, 2.5) }));
        break;
    case Picture::Person:
        p.setPen(QColor(0x30, 0x30, 0x80));
        p.setBrush(QColor(0xf0, 0xc8, 0xa0));
        p.drawEllipse(QRectF(5, 1, 6, 6));
        p.setBrush(QColor(0x40, 0x60, 0xc0));
        p.drawChord(QRectF(2, 8, 12, 14), 0, 180 * 16);
        break;
    case Picture::PinnedDocument:
        p.setPen(QColor(0x60, 0x60, 0x60));
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({ QPointF(3, 1), QPointF(10, 1), QPointF(13, 4), QPointF(13, 15), QPointF(3, 15) }));
        p.drawLine(QPointF(5, 7), QPointF(11, 7));
        p.drawLine(QPointF(5, 10), QPointF(11, 10));
        p.setBrush(QColor(0xe0, 0x20, 0x20));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(6, 0, 4, 4));
        break;
    case Picture::Calendar:
        p.setPen(QColor(0x60, 0x60, 0x60));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 12));
        p.setBrush(QColor(0xd0, 0x30, 0x30));
        p.drawRect(QRectF(1.5, 2.5, 13, 3));
        // This draws twelve dots, with x at 4, 6.5, 9 and 11.5 and y at 8, 10.2 and 12.4.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                p.drawPoint(QPointF(4 + 2.5 * column, 8 + 2.2 * row));
        break;
    case Picture::Floppy:
        p.setPen(QColor(0x10, 0x10, 0x40));
        p.setBrush(QColor(0x30, 0x40, 0x90));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 8, 8, 6));
        p.setBrush(QColor(0xc0, 0xc0, 0xc0));
        p.drawRect(QRectF(5, 1.5, 6, 4));
        break;
    case Picture::HighMark:
    case Picture::LowMark: {
        // The two marks share one shape and differ only in colour: red for high and green for low.
        const QColor colour = which == Picture::HighMark ? QColor(0xe0, 0, 0) : QColor(0, 0xa0, 0);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(1, 1, 3, 9), 1, 1);
        p.drawEllipse(QRectF(1, 11, 3, 3));
        break;
    }
    case Picture::Tick:
        p.setPen(QPen(QColor(0, 0xa0, 0), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({ QPointF(2, 8), QPointF(6, 12), QPointF(13, 3) }));
        break;
    case Picture::ClosedEnvelope:
        p.setPen(QColor(0x70, 0x60, 0x30));
        p.setBrush(QColor(0xf8, 0xe8, 0xa8));
        p.drawRect(QRectF(0.5, 0.5, 14, 10));
        p.drawPolyline(QPolygonF({ QPointF(0.5, 0.5), QPointF(7.5, 6), QPointF(14.5, 0.5) }));
        break;
    }
    return pixmap;
}

// Header cells: silver, an icon per column and a bold black text drawn from
// the cell's left edge (the texts carry their own indent).
class SelectionGridHeader : public QHeaderView
{
public:
    explicit SelectionGridHeader(QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
        // The pictures are listed in column order, so a section's number indexes its picture
        // directly.
        const Picture pictures[] = { Picture::AlarmLight, Picture::PaperClip, Picture::CoinsTicked, Picture::Person,
                                     Picture::PinnedDocument, Picture::Calendar, Picture::Floppy };
        for (Picture which : pictures)
            m_pictures.append(picture(which));
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int section) const override
    {
        painter->save();
        // The grey right and bottom lines separate the header cells. The clip keeps an icon or a
        // long text inside its own cell.
        painter->fillRect(rect, HeaderColour);
        painter->setPen(QColor(0x80, 0x80, 0x80));
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->setClipRect(rect);
        QPoint at = rect.topLeft() + QPoint(4, 1);
        // The importance and tick columns place their picture at (2, 0) and (3, 1) instead of the
        // usual (4, 1).
        if (section == Column::ImportanceColumn)
            at = rect.topLeft() + QPoint(2, 0);
        else if (section == Column::TickColumn)
            at = rect.topLeft() + QPoint(3, 1);
        if (section >= 0 && section < m_pictures.size())
            painter->drawPixmap(at, m_pictures[section]);
        QFont bold = font();
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(Qt::black);
        const QString text = model() ? model()->headerData(section, Qt::Horizontal).toString() : QString();
        painter->drawText(rect.adjusted(0, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
        painter->restore();
    }

    QSize sectionSizeFromContents(int section) const override
    {
        // Keeps the width the base class works out but pins the height to RowHeight.
        return { QHeaderView::sectionSizeFromContents(section).width(), RowHeight };
    }

private:
    QList<QPixmap> m_pictures;
};

// Message rows: drawn entirely from the cell texts, so the view's own
// highlight of the current row never shows; only the ticks show the choice.
class SelectionGridDelegate : public QStyledItemDelegate
{
public:
    explicit SelectionGridDelegate(QObject *parent)
        : QStyledItemDelegate(parent)
        , m_high(picture(Picture::HighMark))
        , m_low(picture(Picture::LowMark))
        , m_clip(picture(Picture::PaperClip))
        , m_tick(picture(Picture::Tick))
        , m_envelope(picture(Picture::ClosedEnvelope))
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Cells are read through the model's cell strings, not through data roles, so any other
        // model paints nothing.
        const auto *model = qobject_cast<const SelectionGridModel *>(index.model());
        if (!model)
            return;
        const QRect rect = option.rect;
        const QString text = model->cell(index.row(), index.column());
        // A row counts as a message row when its From text starts with '|'. Such rows are drawn in
        // bold.
        const bool messageRow = model->cell(index.row(), Column::FromColumn).startsWith(u'|');

        painter->save();
        painter->setClipRect(rect);
        const bool iconColumn = index.column() <= Column::TickColumn;
        // Columns up to TickColumn, the picture columns, are always white; the text columns take
        // the palette's base colour. Nothing is painted for selection or focus.
        painter->fillRect(rect, iconColumn ? QColor(Qt::white) : option.palette.color(QPalette::Base));

        switch (index.column()) {
        case Column::ImportanceColumn:
            // Importance is carried by the number of spaces in the text: three spaces draw the
            // high mark, one space the low mark, anything else nothing.
            if (text == u"   "_s)
                painter->drawPixmap(rect.topLeft() + QPoint(8, 1), m_high);
            else if (text == u" "_s)
                painter->drawPixmap(rect.topLeft() + QPoint(8, 1), m_low);
            break;
        case Column::AttachmentColumn:
            if (!text.isEmpty())
                painter->drawPixmap(rect.topLeft() + QPoint(4, 1), m_clip);
            break;
        case Column::TickColumn:
            // Only a cell of exactly one space counts as ticked.
            if (text == u" "_s)
                painter->drawPixmap(rect.topLeft() + QPoint(3, 1), m_tick);
            break;
        case Column::FromColumn:
            // Every row gets the envelope, and the text starts 23 pixels in, past it. On message
            // rows the first and last characters are dropped, so "|Anna|" is drawn as Anna.
            painter->drawPixmap(rect.topLeft() + QPoint(4, 3), m_envelope);
            drawText(painter, option, rect.adjusted(23, 2, 0, 0),
                     messageRow ? text.mid(1).chopped(1) : text, messageRow);
            break;
        default:
            drawText(painter, option, rect.adjusted(2, 2, 0, 0), text, messageRow);
            break;
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // The column is clamped into the width table, so a column number out of range reads the
        // nearest end instead of reading past the array.
        return { ColumnWidths[qBound(0, index.column(), int(Column::ColumnCount) - 1)], RowHeight };
    }

private:
    static void drawText(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                         const QString &text, bool bold)
    {
        QFont font = option.font;
        font.setBold(bold);
        painter->setFont(font);
        painter->setPen(Qt::black);
        // The text is drawn on one line from the top left; text wider than the cell is cut off by
        // the clip, not wrapped.
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }

    QPixmap m_high, m_low, m_clip, m_tick, m_envelope;
};

// A row toggles whenever it becomes the current one by mouse or keyboard, and
// when the current row is clicked again.
class SelectionGridView : public QTableView
{
public:
    using QTableView::QTableView;
    // Called with the row to toggle. Left empty, clicks and keys still move the current row but
    // toggle nothing.
    std::function<void(int)> rowPicked;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // The base handler runs first, so the current row has moved before the toggle. Nothing
        // compares with the previous row here, so clicking the current row toggles it again.
        QTableView::mousePressEvent(event);
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && event->button() == Qt::LeftButton && rowPicked)
            rowPicked(index.row());
    }

    // Qt sends a double click as press, release, double-click and release. Passing the
    // double-click on as a press makes it toggle the row twice, once per click.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // The second click of a double click is a click of its own.
        mousePressEvent(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Toggles only when the key moved the current row. Down from row 2 toggles row 3, while
        // Down on the last row leaves the row where it is and toggles nothing.
        const int before = currentIndex().row();
        QTableView::keyPressEvent(event);
        const int after = currentIndex().row();
        if (after >= 0 && after != before && rowPicked)
            rowPicked(after);
    }
};

// Buttons are 75 by 25 at y 8 of the 41-pixel bar. At x 232, 312 and 392 they leave 5 pixels
// between them.
QPushButton *makeButton(const QString &text, int x, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setGeometry(x, 8, 75, 25);
    return button;
}

} // namespace

// The model is a child of the panel and lives as long as the panel does.
SelectionPanel::SelectionPanel(QWidget *parent)
    : QWidget(parent)
    , m_model(new SelectionGridModel(this))
{
    setFixedSize(PanelWidth, PanelHeight);

    auto *title = new QLabel(u" Select messages that you want to view"_s, this);
    title->setGeometry(0, 0, PanelWidth, 16);
    title->setAutoFillBackground(true);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(titlePalette);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(10);
    title->setFont(titleFont);

    auto *grid = new SelectionGridView(this);
    m_grid = grid;
    grid->setObjectName(u"selectionGrid"_s);
    grid->setGeometry(1, 18, 473, 104);
    // The header is set before the model; the view hands its model on to the header.
    grid->setHorizontalHeader(new SelectionGridHeader(grid));
    grid->setModel(m_model);
    grid->setItemDelegate(new SelectionGridDelegate(grid));
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setMinimumSectionSize(12);
    grid->verticalHeader()->setDefaultSectionSize(RowHeight);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setFixedHeight(RowHeight);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setMinimumSectionSize(12);
    // No header section lights up for the current row, and clicks on the header do nothing.
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setSectionsClickable(false);
    for (int column = 0; column < SelectionGridModel::ColumnCount; ++column)
        grid->setColumnWidth(column, ColumnWidths[column]);
    grid->setShowGrid(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing is off, so a click or a double click only moves the current row and toggles it.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    // The view's row events go straight to the model's toggle; the panel keeps no tick state of
    // its own.
    grid->rowPicked = [this](int row) { m_model->toggle(row); };

    auto *buttonBar = new QFrame(this);
    buttonBar->setObjectName(u"selectionButtonBar"_s);
    buttonBar->setGeometry(0, PanelHeight - 41, PanelWidth, 41);
    // The selector names the bar's object, so the gradient does not pass on to the buttons inside
    // it.
    buttonBar->setStyleSheet(u"QFrame#selectionButtonBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                             u" stop:0 #f6f6f6, stop:1 #cfd6e2); }"_s);
    m_selectAll = makeButton(u"Select all"_s, 232, buttonBar);
    m_deselectAll = makeButton(u"Deselect all"_s, 312, buttonBar);
    m_ok = makeButton(u"Ok"_s, 392, buttonBar);
    connect(m_selectAll, &QPushButton::clicked, this, &SelectionPanel::selectAll);
    connect(m_deselectAll, &QPushButton::clicked, this, &SelectionPanel::deselectAll);
    connect(m_ok, &QPushButton::clicked, this, &SelectionPanel::confirm);
}

int SelectionPanel::fill(const MessageTable &table)
{
    // Clearing the flag first keeps an Ok from the previous fill from counting for the new table.
    // The count returned is the model's.
    m_confirmed = false;
    const int listed = m_model->fill(table);
    m_grid->scrollToTop();
    return listed;
}

void SelectionPanel::applySelection(MessageTable &table) const
{
    // The ticks go back into the table through the model, which holds them.
    m_model->applySelection(table);
}

void SelectionPanel::selectAll()
{
    m_model->setAllTicked(true);
}

void SelectionPanel::deselectAll()
{
    m_model->setAllTicked(false);
}

void SelectionPanel::confirm()
{
    // The flag is set before the signal, so a slot or a wait that reacts to confirmed already
    // finds it set.
    m_confirmed = true;
    emit confirmed();
}
