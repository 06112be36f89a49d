#include "app/window/MessageViewer.h"

#include "app/window/MainWindowState.h"
#include "app/window/ViewerPage.h"
#include "app/window/ViewerProfile.h"
#include "common/Wait.h"

#include "app/store/FoldedText.h"
#include "app/store/RemoteImageSenders.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPrinter>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace {
QString remoteSendersFile(const MainWindowState &state)
{
    return state.DataDirectory.settingsFile(RemoteImageSenders::FileName);
}

// The engine's own text for a reason is not used: this engine version
// crashes looking up some of them.
QString saveFailureText(QWebEngineDownloadRequest::DownloadInterruptReason reason)
{
    switch (reason) {
    case QWebEngineDownloadRequest::FileAccessDenied:
        return MessageViewer::tr("the folder may not be written to.");
    case QWebEngineDownloadRequest::FileNoSpace:
        return MessageViewer::tr("the disk is full.");
    case QWebEngineDownloadRequest::FileNameTooLong:
        return MessageViewer::tr("the file name is too long.");
    case QWebEngineDownloadRequest::FileTooLarge:
        return MessageViewer::tr("the file is too large for the disk.");
    case QWebEngineDownloadRequest::UserCanceled:
        return MessageViewer::tr("the save was cancelled.");
    default:
        return MessageViewer::tr("the file could not be written (reason %1).").arg(int(reason));
    }
}

} // namespace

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
    connect(this, &QWebEngineView::loadStarted, this, [this] {
        m_loading = true;
        // A load drops a save the engine has not yet taken up.
        if (!m_saving.isEmpty() && !m_saveTaken)
            endSave(false, tr("another page was shown before it was saved."));
    });
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        m_loading = false;
        if (ok) {
            lookForRemoteImages();
            highlightWords();
        }
        startNextSave();
    });
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest *request) {
        if (!request->isSavePageDownload() || m_saving.isEmpty() || m_saveTaken)
            return;
        m_saveTaken = true;
        connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, request] {
            if (!request->isFinished())
                return;
            const bool saved = request->state() == QWebEngineDownloadRequest::DownloadCompleted;
            endSave(saved, saved ? QString() : saveFailureText(request->interruptReason()));
        });
    });
}

MessageViewer::~MessageViewer()
{
    // The page must go before its profile.
    setPage(nullptr);
    delete m_page;
    delete m_profile;
}

void MessageViewer::showMessageFile(const QString &path, const QString &sender)
{
    m_requestedUrl = QUrl::fromLocalFile(path);
    if (m_state.AllowNavigation) {
        ++m_loadSerial;
        m_shownMessageFile = QFileInfo(path).absoluteFilePath();
        if (m_shownMessageFile != m_highlightFile)
            m_highlightFile.clear();
        m_highlightCount = 0;
        m_sender = sender;
        m_profile->setShownMessage(m_shownMessageFile);
        setRemoteImages(RemoteImageSenders(remoteSendersFile(m_state)).allows(sender));
        setRemoteImagesBlocked(false);
    } else {
        // The page stays; the zoom list goes back to "100%", so the page
        // does too, and list and page keep agreeing.
        setBodyZoom(QString());
    }
    startLoad(m_requestedUrl);
}

void MessageViewer::showBlank()
{
    m_requestedUrl = QUrl(QStringLiteral("about:blank"));
    if (m_state.AllowNavigation) {
        ++m_loadSerial;
        m_shownMessageFile.clear();
        m_highlightFile.clear();
        m_highlightCount = 0;
        m_sender.clear();
        m_profile->setShownMessage(QString());
        setRemoteImages(false);
        setRemoteImagesBlocked(false);
    }
    startLoad(m_requestedUrl);
}

bool MessageViewer::remoteImagesAllowed() const
{
    return m_profile->remoteImagesAllowed();
}

void MessageViewer::setRemoteImages(bool allowed)
{
    m_profile->setRemoteImagesAllowed(allowed);
    // The profile keeps local pages off the web; this page may reach it for
    // what the interceptor lets through: the allowed message's images.
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, allowed);
}

void MessageViewer::setRemoteImagesBlocked(bool blocked)
{
    if (m_remoteImagesBlocked == blocked)
        return;
    m_remoteImagesBlocked = blocked;
    emit remoteImagesBlockedChanged(blocked);
}

bool MessageViewer::showsMessageFile() const
{
    // A load that finished just as another was asked for belongs to the page before.
    const QUrl shown = url();
    return shown.isLocalFile() && QFileInfo(shown.toLocalFile()).absoluteFilePath() == m_shownMessageFile;
}

void MessageViewer::lookForRemoteImages()
{
    if (m_shownMessageFile.isEmpty() || remoteImagesAllowed() || !showsMessageFile())
        return;
    // Pictures that would come from the web: images, image buttons, and the
    // background pictures that mail layouts put on tables and cells.
    static const QString script = QStringLiteral(R"JS((function () {
  var web = /^\s*(https?:)?\/\//i;
  var n = 0;
  for (var i = 0; i < document.images.length; ++i)
    if (/^https?:/i.test(document.images[i].src)) ++n;
  var others = document.querySelectorAll('input[type=image][src], [background], [style*=url]');
  for (var j = 0; j < others.length; ++j) {
    var e = others[j];
    var a = e.getAttribute('src') || e.getAttribute('background') || '';
    var style = e.getAttribute('style') || '';
    if (web.test(a) || /url\(\s*['"]?\s*(https?:)?\/\//i.test(style)) ++n;
  }
  return n;
})())JS");
    const quint64 serial = m_loadSerial;
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [this, serial](const QVariant &count) {
        if (serial == m_loadSerial && showsMessageFile() && !remoteImagesAllowed() && count.toInt() > 0)
            setRemoteImagesBlocked(true);
    });
}

void MessageViewer::loadRemoteImagesOnce()
{
    if (m_shownMessageFile.isEmpty())
        return;
    ++m_loadSerial;
    setRemoteImages(true);
    setRemoteImagesBlocked(false);
    m_state.AllowNavigation = true;
    m_requestedUrl = QUrl::fromLocalFile(m_shownMessageFile);
    startLoad(m_requestedUrl);
    emit remoteImagesLoaded();
}

void MessageViewer::allowRemoteImagesFromSender()
{
    if (m_shownMessageFile.isEmpty() || m_sender.isEmpty())
        return;
    RemoteImageSenders(remoteSendersFile(m_state)).allow(m_sender);
    loadRemoteImagesOnce();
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

void MessageViewer::startLoad(const QUrl &url)
{
    // The engine reports the start later; a save asked for meanwhile must
    // already wait for this page.
    m_loading = true;
    load(url);
}

void MessageViewer::saveTo(const QString &filePath)
{
    m_pendingSaves.append(filePath);
    startNextSave();
}

void MessageViewer::startNextSave()
{
    if (!m_saving.isEmpty() || m_loading || m_pendingSaves.isEmpty())
        return;
    m_saving = m_pendingSaves.takeFirst();
    m_saveTaken = false;
    const bool complete = m_saving.endsWith(u".mhtml", Qt::CaseInsensitive)
                          || m_saving.endsWith(u".mht", Qt::CaseInsensitive);
    m_page->save(m_saving, complete ? QWebEngineDownloadRequest::MimeHtmlSaveFormat
                                    : QWebEngineDownloadRequest::SingleHtmlSaveFormat);
}

void MessageViewer::endSave(bool saved, const QString &reason)
{
    const QString path = m_saving;
    m_saving.clear();
    m_saveTaken = false;
    emit saveFinished(path, saved, reason);
    startNextSave();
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

void MessageViewer::highlightOnLoad(const QString &path, const QStringList &words)
{
    m_highlightFile = QFileInfo(path).absoluteFilePath();
    m_highlightWords.clear();
    for (const QString &word : words) {
        const QString folded = FoldedText::fold(word);
        if (!folded.isEmpty())
            m_highlightWords.append(folded);
    }
}

void MessageViewer::highlightWords()
{
    if (m_highlightFile.isEmpty() || m_highlightFile != m_shownMessageFile || m_highlightWords.isEmpty()
        || !showsMessageFile())
        return;
    // The text nodes of the body are compared letter by letter in folded form
    // (the same folding as the search's: accents dropped, one case), and each
    // word found at the start of a word is wrapped in a <mark>. The words reach
    // the script as a JSON literal, never pasted in as text.
    static const QString script = QStringLiteral(R"JS((function (words) {
  if (!document.body) return 0;
  var letter = /[\p{L}\p{N}]/u;
  function fold(ch) { return ch.normalize('NFKD').replace(/\p{Mn}/gu, '').toLowerCase(); }
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, {
    acceptNode: function (n) {
      var p = n.parentNode && n.parentNode.nodeName;
      return (p === 'SCRIPT' || p === 'STYLE' || p === 'MARK') ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT;
    }});
  var nodes = [];
  while (walker.nextNode()) nodes.push(walker.currentNode);
  var count = 0, first = null;
  nodes.forEach(function (node) {
    var text = node.nodeValue, folded = '', from = [];
    for (var i = 0; i < text.length; ++i) {
      var f = fold(text[i]);
      for (var k = 0; k < f.length; ++k) { folded += f[k]; from.push(i); }
    }
    from.push(text.length);
    var spans = [];
    words.forEach(function (w) {
      var at = folded.indexOf(w);
      while (at >= 0) {
        var start = from[at];
        if (start === 0 || !letter.test(text[start - 1])) {
          var end = from[at + w.length] !== undefined ? from[at + w.length] : text.length;
          while (end < text.length && from.indexOf(end) < 0) ++end;
          spans.push([start, end]);
        }
        at = folded.indexOf(w, at + 1);
      }
    });
    if (!spans.length) return;
    spans.sort(function (a, b) { return a[0] - b[0]; });
    var merged = [];
    spans.forEach(function (s) {
      var last = merged[merged.length - 1];
      if (last && s[0] <= last[1]) last[1] = Math.max(last[1], s[1]); else merged.push([s[0], s[1]]);
    });
    var parent = node.parentNode, pos = 0, fragment = document.createDocumentFragment();
    merged.forEach(function (s) {
      if (s[0] > pos) fragment.appendChild(document.createTextNode(text.slice(pos, s[0])));
      var mark = document.createElement('mark');
      mark.setAttribute('style', 'background:#ffe45c;color:inherit;padding:0');
      mark.textContent = text.slice(s[0], s[1]);
      fragment.appendChild(mark);
      if (!first) first = mark;
      ++count;
      pos = s[1];
    });
    if (pos < text.length) fragment.appendChild(document.createTextNode(text.slice(pos)));
    parent.replaceChild(fragment, node);
  });
  if (first) first.scrollIntoView({block: 'center'});
  return count;
})(%1))JS");
    const QString words = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(m_highlightWords)).toJson(QJsonDocument::Compact));
    const quint64 serial = m_loadSerial;
    m_page->runJavaScript(script.arg(words), QWebEngineScript::ApplicationWorld,
                          [this, serial](const QVariant &count) {
                              if (serial != m_loadSerial)
                                  return;
                              m_highlightCount = count.toInt();
                              emit highlighted(m_highlightCount);
                          });
}
