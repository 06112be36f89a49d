/*
 * Builds the white strip above the message page: two attachment buttons, shown only when the row
 * has attachments, a read-only address field and a subject field, each under a small caption, and
 * a zoom box. fill() loads a message row into it. An event filter colours each caption bright blue
 * while its field has the focus. paintEvent draws a grey line along the bottom edge.
 */
#include "app/window/HeaderStrip.h"

#include "app/store/DisplayText.h"
#include "app/ui/Icons.h"
#include "common/MessageFile.h"
#include "app/window/ZoomBox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Caption colours: bright blue while the field has the focus, navy otherwise.
const QColor CaptionFocused(0x00, 0x00, 0xFF);
const QColor CaptionNormal(0x00, 0x00, 0x80);

void setCaptionColour(QLabel *caption, const QColor &colour)
{
    QPalette colours = caption->palette();
    colours.setColor(QPalette::WindowText, colour);
    caption->setPalette(colours);
}
} // namespace

HeaderStrip::HeaderStrip(QWidget *parent)
    : QWidget(parent)
    , m_viewAttachments(new QToolButton(this))
    , m_saveAttachments(new QToolButton(this))
    , m_addressCaption(new QLabel(tr("From address:"), this))
    , m_address(new QLineEdit(this))
    , m_subjectCaption(new QLabel(tr("Subject:"), this))
    , m_subject(new QLineEdit(this))
    , m_zoom(new ZoomBox(this))
{
    setObjectName(QStringLiteral("headerStrip"));
    setFixedHeight(41);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);

    // Both buttons share their size and look, and both start hidden until fill() sees a row with
    // attachments.
    for (auto [button, picture, hint] :
         {std::tuple{m_viewAttachments, QStringLiteral("attachments_view"), QStringLiteral("view")},
          std::tuple{m_saveAttachments, QStringLiteral("attachments_save"), QStringLiteral("save")}}) {
        button->setIcon(Icons::icon(picture));
        button->setIconSize(QSize(32, 32));
        button->setFixedSize(36, 36);
        button->setAutoRaise(true);
        button->setToolTip(hint);
        button->setCursor(Qt::PointingHandCursor);
        button->hide();
    }
    connect(m_viewAttachments, &QToolButton::clicked, this, &HeaderStrip::viewAttachmentsRequested);
    connect(m_saveAttachments, &QToolButton::clicked, this, &HeaderStrip::saveAttachmentsRequested);

    m_address->setReadOnly(true);
    for (QLineEdit *field : {m_address, m_subject}) {
        field->setFrame(false);
        field->setFixedHeight(20);
        field->setTextMargins(0, 0, 0, 0);
        field->installEventFilter(this);
        // The tool tip follows the text, so a value cut off by the field's width can be read by
        // hovering.
        connect(field, &QLineEdit::textChanged, field, &QLineEdit::setToolTip);
    }
    for (QLabel *caption : {m_addressCaption, m_subjectCaption}) {
        QFont small = caption->font();
        // Captions are drawn at 85% of the default point size so a caption and its field fit the
        // strip's 41-pixel height.
        small.setPointSizeF(small.pointSizeF() * 0.85);
        caption->setFont(small);
        setCaptionColour(caption, CaptionNormal);
    }

    m_zoom->setIconSize(QSize(16, 16));
    m_zoom->setFixedWidth(82);

    auto *layout = new QHBoxLayout(this);
    // The bottom margin of 1 keeps widgets off the last pixel row, where paintEvent draws the
    // line.
    layout->setContentsMargins(4, 0, 6, 1); // the bottom line stays visible
    layout->setSpacing(8);
    layout->addWidget(m_viewAttachments, 0, Qt::AlignVCenter);
    layout->addWidget(m_saveAttachments, 0, Qt::AlignVCenter);
    // Spare width is shared 2 to 3 between the address and the subject.
    layout->addWidget(captionedField(m_addressCaption, m_address), 2);
    layout->addWidget(captionedField(m_subjectCaption, m_subject), 3);
    layout->addWidget(m_zoom, 0, Qt::AlignVCenter);
}

QWidget *HeaderStrip::captionedField(QLabel *caption, QLineEdit *field)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(0);
    column->addWidget(caption);
    column->addWidget(field);
    return box;
}

void HeaderStrip::setFirstFieldCaption(const QString &caption)
{
    m_addressCaption->setText(caption);
}

QString HeaderStrip::firstFieldCaption() const
{
    return m_addressCaption->text();
}

void HeaderStrip::fill(const MessageRow &row)
{
    const bool attachments = !row[MessageColumn::Attachments].isEmpty();
    m_viewAttachments->setVisible(attachments);
    m_saveAttachments->setVisible(attachments);
    // Only the address part of the correspondent value is shown, converted with DisplayText for
    // display.
    m_address->setText(DisplayText::fromHeaderValue(MessageFile::address(row[MessageColumn::Correspondent])));
    // The cursor is moved to the start so a long value shows its beginning rather than its end.
    m_address->setCursorPosition(0);
    m_subject->setText(DisplayText::fromHeaderValue(row[MessageColumn::Subject]));
    m_subject->setCursorPosition(0);
}

bool HeaderStrip::hasAttachmentButtons() const
{
    // isHidden reflects the last setVisible call even while the strip itself is not on screen,
    // which isVisible would not.
    return !m_viewAttachments->isHidden();
}

bool HeaderStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        QLabel *caption = watched == m_address ? m_addressCaption
                          : watched == m_subject ? m_subjectCaption
                                                 : nullptr;
        if (caption)
            setCaptionColour(caption, event->type() == QEvent::FocusIn ? CaptionFocused : CaptionNormal);
    }
    // Focus events are only observed here and are always passed on, so the fields still get their
    // focus handling.
    return QWidget::eventFilter(watched, event);
}

void HeaderStrip::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // The strip and a white message page would otherwise run into each other.
    QPainter painter(this);
    painter.setPen(QColor(0xd4, 0xd4, 0xd4));
    // The line is drawn after the base painting so the background fill cannot cover it.
    painter.drawLine(0, height() - 1, width(), height() - 1);
}
