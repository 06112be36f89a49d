/*
 * Colours a caption navy, and blue while its field has the keyboard focus. attach creates a filter
 * object parented to the field, which repaints the caption on each focus change and lets every
 * event pass on.
 */
#include "app/settings/FocusCaption.h"

#include <QEvent>
#include <QWidget>

FocusCaption::FocusCaption(QWidget *field, QWidget *caption)
    : QObject(field)
    , m_caption(caption)
{
    field->installEventFilter(this);
    paint(caption, Navy);
}

void FocusCaption::attach(QWidget *field, QWidget *caption)
{
    // The object is not kept anywhere: its parent, the field, deletes it along with itself.
    new FocusCaption(field, caption);
}

void FocusCaption::paint(QWidget *caption, const QColor &colour)
{
    QPalette colours = caption->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::ButtonText, colour);
    caption->setPalette(colours);
}

bool FocusCaption::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn)
        paint(m_caption, Blue);
    else if (event->type() == QEvent::FocusOut)
        paint(m_caption, Navy);
    return QObject::eventFilter(watched, event);
}
