#include "app/window/MessageViewer.h"

#include "app/window/MainWindowState.h"
#include "app/window/ViewerPage.h"
#include "app/window/ViewerProfile.h"
#include "common/Wait.h"

#include <QFileInfo>
#include <QPrinter>
#include <QWebEngineScript>

MessageViewer::MessageViewer(MainWindowState &state, QWidget *parent)
    : QWebEngineView(parent)
    , m_state(state)
    , m_profile(new ViewerProfile())
    , m_page(nullptr)
{
    setObjectName(QStringLiteral("messageViewer"));
    m_page = new ViewerPage(m_profile, m_state);
    setPage(m_page);
    // The engine's own context menu offers back, forward and reload, which
    // would walk the pane away from the chosen message behind the list's back.
    setContextMenuPolicy(Qt::NoContextMenu);

    m_readTimer.setSingleShot(true);
    m_readTimer.setInterval(0);
    connect(&m_readTimer, &QTimer::timeout, this, &MessageViewer::readDelayElapsed);
    connect(this, &QWebEngineView::printFinished, this, [this](bool success) {
        m_printed = success;
        m_printing = false;
    });
}

MessageViewer::~MessageViewer()
{
    // The page must go before its profile.
    setPage(nullptr);
    delete m_page;
    delete m_profile;
}

void MessageViewer::showMessageFile(const QString &path)
{
    m_requestedUrl = QUrl::fromLocalFile(path);
    if (m_state.AllowNavigation) {
        m_shownMessageFile = QFileInfo(path).absoluteFilePath();
        m_profile->setShownMessage(m_shownMessageFile);
    } else {
        // The page stays; the zoom list goes back to "100%", so the page
        // does too, and list and page keep agreeing.
        setBodyZoom(QString());
    }
    load(m_requestedUrl);
}

void MessageViewer::showBlank()
{
    m_requestedUrl = QUrl(QStringLiteral("about:blank"));
    if (m_state.AllowNavigation) {
        m_shownMessageFile.clear();
        m_profile->setShownMessage(QString());
    }
    load(m_requestedUrl);
}

void MessageViewer::setBodyZoom(const QString &zoomText)
{
    // The text is one of our own zoom texts, never the page's: only digits
    // and a point reach the script.
    QString safe;
    for (const QChar c : zoomText)
        if (c.isDigit() || c == u'.')
            safe += c;
    m_page->runJavaScript(
        QStringLiteral("if (document.body) document.body.style.zoom = '%1';").arg(safe),
        QWebEngineScript::ApplicationWorld);
}

bool MessageViewer::printSynchronously(QPrinter *printer)
{
    // The engine prints one page at a time; a second request while one runs
    // would be refused anyway.
    if (m_printing)
        return false;
    m_printing = true;
    m_printed = false;
    print(printer);
    waitForPrintFinished();
    return m_printed;
}

void MessageViewer::waitForPrintFinished()
{
    // m_printing goes off only with the engine's report (connected in the
    // constructor). One message prints in seconds; an engine that has not
    // reported after ten minutes will not, and the program must not hang on
    // it. The printer stays with its owner, and m_printing stays on, so a
    // late report still finds it and no second print starts meanwhile.
    waitFor([this] { return !m_printing; }, std::chrono::minutes(10), nullptr,
            {{this, &QWebEngineView::printFinished}});
}

void MessageViewer::saveTo(const QString &filePath)
{
    const bool complete = filePath.endsWith(u".mhtml", Qt::CaseInsensitive)
                          || filePath.endsWith(u".mht", Qt::CaseInsensitive);
    m_page->save(filePath, complete ? QWebEngineDownloadRequest::MimeHtmlSaveFormat
                                    : QWebEngineDownloadRequest::SingleHtmlSaveFormat);
}

void MessageViewer::armReadTimer()
{
    m_readTimer.start(ReadDelayMilliseconds);
}

void MessageViewer::stopReadTimer()
{
    m_readTimer.stop();
    m_readTimer.setInterval(0);
}
