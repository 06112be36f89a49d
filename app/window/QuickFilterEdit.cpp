/*
 * Sets up the quick filter field and intercepts Escape, Down and Enter before the line edit's own
 * key handling.
 */
#include "app/window/QuickFilterEdit.h"

#include <QKeyEvent>

QuickFilterEdit::QuickFilterEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("quickFilter"));
    setPlaceholderText(tr("Filter: sender, address or subject"));
    setToolTip(tr("Shows the messages of this folder whose sender, address or subject hold "
                  "every word typed here. Escape shows them all again."));
    setClearButtonEnabled(true);
}

void QuickFilterEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Only a non-empty field is cleared and the key consumed; on an empty one Escape falls
        // through to the base class.
        if (!text().isEmpty()) {
            clear();
            return;
        }
        break;
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit listRequested();
        return;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}
