#include "app/compose/AttachmentBar.h"

#include "app/compose/OutgoingFiles.h"
#include "app/ui/Icons.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

namespace {

// Entries per row: wide enough for a name and its size at the window's
// default width.
constexpr int Columns = 3;

} // namespace

AttachmentBar::AttachmentBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("attachmentBar"));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_entries = new QWidget(scroll);
    scroll->setWidget(m_entries);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    hide();
}

void AttachmentBar::setPaths(const QStringList &paths)
{
    m_paths.clear();
    for (const QString &path : paths) {
        if (!m_paths.contains(path))
            m_paths.append(path);
    }
    rebuild();
    emit changed();
}

QString AttachmentBar::addPaths(const QStringList &paths)
{
    QStringList refusals;
    bool added = false;
    for (const QString &given : paths) {
        const QString path = QFileInfo(given).absoluteFilePath();
        const QString refusal = OutgoingFiles::refusal(path);
        if (!refusal.isEmpty()) {
            refusals.append(refusal);
            continue;
        }
        if (m_paths.contains(path))
            continue;
        m_paths.append(path);
        added = true;
    }
    if (added) {
        rebuild();
        emit changed();
    }
    return refusals.join(u'\n');
}

void AttachmentBar::removeAt(int index)
{
    if (index < 0 || index >= m_paths.size())
        return;
    m_paths.removeAt(index);
    rebuild();
    emit changed();
}

QString AttachmentBar::entryText(int index) const
{
    const QFileInfo file(m_paths.value(index));
    return QStringLiteral("%1 (%2)").arg(file.fileName(), OutgoingFiles::sizeText(file.size()));
}

QToolButton *AttachmentBar::removeButton(int index) const
{
    const QList<QToolButton *> buttons =
        m_entries->findChildren<QToolButton *>(QStringLiteral("removeAttachment"), Qt::FindDirectChildrenOnly);
    for (QToolButton *button : buttons) {
        if (button->property("attachmentIndex").toInt() == index)
            return button;
    }
    return nullptr;
}

void AttachmentBar::rebuild()
{
    qDeleteAll(m_entries->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    delete m_entries->layout();
    auto *grid = new QGridLayout(m_entries);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(2);
    for (int i = 0; i < m_paths.size(); ++i) {
        const QFileInfo file(m_paths.at(i));
        auto *icon = new QLabel(m_entries);
        icon->setPixmap(Icons::icon(QStringLiteral("attachment")).pixmap(16, 16));
        auto *label = new QLabel(entryText(i), m_entries);
        label->setObjectName(QStringLiteral("attachmentEntry"));
        label->setToolTip(m_paths.at(i));
        label->setTextFormat(Qt::PlainText);
        auto *remove = new QToolButton(m_entries);
        remove->setObjectName(QStringLiteral("removeAttachment"));
        remove->setProperty("attachmentIndex", i);
        remove->setText(QStringLiteral("\u00d7"));
        remove->setAutoRaise(true);
        remove->setToolTip(QStringLiteral("Remove %1 from the message").arg(file.fileName()));
        remove->setAccessibleName(remove->toolTip());
        // Queued: the list is rebuilt, and this button deleted, once its
        // click has been handled.
        connect(remove, &QToolButton::clicked, this, [this, i] { removeAt(i); }, Qt::QueuedConnection);
        auto *entry = new QHBoxLayout;
        entry->setSpacing(3);
        entry->addWidget(icon);
        entry->addWidget(label);
        entry->addWidget(remove);
        entry->addStretch(1);
        grid->addLayout(entry, i / Columns, i % Columns);
    }
    for (int c = 0; c < Columns; ++c)
        grid->setColumnStretch(c, 1);
    const int rows = int((m_paths.size() + Columns - 1) / Columns);
    // Up to three rows show at once; more scroll.
    setFixedHeight(rows == 0 ? 0 : qMin(rows, 3) * 24 + 2);
    setVisible(!m_paths.isEmpty());
}
