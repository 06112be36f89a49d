/*
 * Shows a page the driver hands over in a top-level window that stays above other windows, under a
 * pale banner with a bold request line, the account's line and a Stop button. attend makes a new
 * web view for the page, centres the window on the primary screen and brings it to the front.
 * release hides the window and deletes that view. The view is the only thing the window creates
 * and deletes for each page. Stop and closing the window are only reported through signals; the
 * window stops nothing itself.
 */
#include "driver/TakeoverWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

TakeoverWindow::TakeoverWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(u"takeoverWindow"_s);
    // Zero margins and spacing let the banner and the view reach the window's edges.
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    auto *banner = new QWidget(this);
    banner->setObjectName(u"takeoverBanner"_s);
    // A plain QWidget paints its palette's Window colour only when it fills its background.
    banner->setAutoFillBackground(true);
    QPalette palette = banner->palette();
    palette.setColor(QPalette::Window, QColor(255, 244, 214));
    banner->setPalette(palette);
    auto *bannerLayout = new QHBoxLayout(banner);
    bannerLayout->setContentsMargins(12, 8, 12, 8);
    auto *texts = new QVBoxLayout;
    auto *request = new QLabel(Request, banner);
    request->setObjectName(u"takeoverRequest"_s);
    QFont bold = request->font();
    bold.setBold(true);
    request->setFont(bold);
    m_account = new QLabel(banner);
    m_account->setObjectName(u"takeoverAccount"_s);
    // Plain text keeps QLabel from guessing rich text when a name holds tags.
    m_account->setTextFormat(Qt::PlainText);
    m_account->setWordWrap(true);
    texts->addWidget(request);
    texts->addWidget(m_account);
    bannerLayout->addLayout(texts, 1);
    m_stop = new QPushButton(u"Stop"_s, banner);
    m_stop->setObjectName(u"takeoverStop"_s);
    bannerLayout->addWidget(m_stop, 0, Qt::AlignVCenter);
    // The click is only passed on as a signal; the window neither hides nor stops anything on its
    // own.
    connect(m_stop, &QPushButton::clicked, this, &TakeoverWindow::stopClicked);
    m_layout->addWidget(banner);

    // attend centres the window by this size until the user resizes it.
    resize(900, 680);
}

TakeoverWindow::~TakeoverWindow()
{
    // The page belongs to the driver: the view lets go of it first.
    delete m_view;
    m_view = nullptr;
}

void TakeoverWindow::attend(QWebEnginePage *page, const QString &accountName)
{
    // The account's name as the user gave it, never read as markup.
    setWindowTitle(accountName);
    m_account->setText(u"Account: "_s + accountName
                       + u". Finish the steps on the page below; the mail check goes on by itself once you are "
                         u"signed in."_s);
    // Any view left from an earlier attend is deleted first, so the layout never holds two views;
    // deleting a null view does nothing.
    delete m_view;
    m_view = new QWebEngineView(this);
    m_view->setObjectName(u"takeoverView"_s);
    m_view->setPage(page);
    // Stretch 1 gives the view all the height left under the banner.
    m_layout->addWidget(m_view, 1);
    // The centre of the window's own rect is moved onto the centre of the screen's available area.
    // For example, 900x680 on an available area of 1920x1040 puts the top left at (959-449,
    // 519-339) = (510, 180). With no primary screen the window stays where it was.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // A window minimised while an earlier page was shown comes back up.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    // Keys typed next go to the page.
    m_view->setFocus();
}

void TakeoverWindow::release()
{
    hide();
    // Deleting the view unbinds the page, which stays the driver's.
    delete m_view;
    m_view = nullptr;
}

void TakeoverWindow::closeEvent(QCloseEvent *event)
{
    emit closed();
    // Accepting the close hides the window; the view and the page stay until release.
    event->accept();
}
