/*
 * Builds the bar's widgets in one row: an information icon, the notice text and the two buttons,
 * styled by object name. Each button's click is forwarded as the bar's own signal. The bar starts
 * hidden; offer() shows it and enables the per-sender button only when a sender is known.
 */
#include "app/window/RemoteContentBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

RemoteContentBar::RemoteContentBar(QWidget *parent)
    : QWidget(parent)
    , m_text(new QLabel(QStringLiteral("Remote images were not loaded"), this))
    , m_loadOnce(new QPushButton(QStringLiteral("Load once"), this))
    , m_always(new QPushButton(QStringLiteral("Always for this sender"), this))
{
    setObjectName(QStringLiteral("remoteContentBar"));
    // Needed for the style sheet's background to paint on this plain QWidget subclass; without it
    // the bar shows no colour.
    setAttribute(Qt::WA_StyledBackground);
    // A pale note colour with a hairline under it: noticed, but quieter than
    // the message itself.
    setStyleSheet(QStringLiteral(
        "#remoteContentBar { background: #fff8dc; border-bottom: 1px solid #e3d39a; }"
        "#remoteContentBar QLabel { color: #4a3f14; }"
        "#remoteContentBar QPushButton { padding: 1px 10px; border: 1px solid #c8b66e;"
        " border-radius: 3px; background: #fffdf3; color: #2d2a1e; }"
        "#remoteContentBar QPushButton:hover { background: #fff3c4; }"
        "#remoteContentBar QPushButton:disabled { color: #a9a38c; border-color: #e0d7b0; }"));

    auto *icon = new QLabel(this);
    const int side = 16;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(side, side));
    icon->setFixedSize(side, side);

    for (QPushButton *button : {m_loadOnce, m_always}) {
        button->setCursor(Qt::PointingHandCursor);
        // Tab focus only, so clicking a button does not take the keyboard focus away from where it
        // was.
        button->setFocusPolicy(Qt::TabFocus);
    }
    m_always->setToolTip(QStringLiteral("Load remote images of this sender's messages from now on"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(8);
    layout->addWidget(icon);
    layout->addWidget(m_text);
    layout->addSpacing(4);
    layout->addWidget(m_loadOnce);
    layout->addWidget(m_always);
    layout->addStretch(1);

    connect(m_loadOnce, &QPushButton::clicked, this, &RemoteContentBar::loadOnceRequested);
    connect(m_always, &QPushButton::clicked, this, &RemoteContentBar::alwaysRequested);
    hide();
}

void RemoteContentBar::offer(bool senderKnown)
{
    // Set on every call, so a bar shown earlier for a known sender turns the button off for a
    // message without one.
    m_always->setEnabled(senderKnown);
    show();
}
