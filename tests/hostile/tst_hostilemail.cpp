#include "app/window/MainWindowState.h"
#include "app/window/MessageViewer.h"
#include "app/window/ViewerPage.h"
#include "tests/support/StoreFixture.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineScript>

#include <sys/stat.h>
#include <fcntl.h>

#include <cstdio>

using namespace Qt::StringLiterals;

// Stored mail written to do harm, opened in the real viewer one message after
// the other: scripts in every place a page can hide one, every way a page can
// reach the network, and references to files outside the message's own
// directory. Nothing may run, nothing may leave the machine unless the user
// allowed the message's images (and then only images), and no file outside
// the message's directory may be read.
//
// Run with "-full" it tries every kind of mail against every target; without
// it, a sample.

namespace {

bool fullCampaign = false;

// What went wrong, said at once as well, so that a long campaign cut short
// still tells what it found.
class Findings : public QStringList
{
public:
    Findings &operator<<(const QString &finding)
    {
        std::printf("hostile mail finding: %s\n", qPrintable(finding));
        std::fflush(stdout);
        append(finding);
        return *this;
    }
};

// A web server on loopback that answers nothing useful and remembers every
// connection and request: the addresses in the mails point at it. Chromium
// may open a connection ahead of a request (preconnect), so connections count
// as well as requests.
class NetworkWatch : public QObject
{
public:
    struct Request
    {
        QString path;
        bool image = false; // asked for as a picture (by its Accept header)
    };

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    int connections = 0;
    QList<Request> requests;
    // True while a request has begun to arrive but is not read whole.
    bool reading() const { return !m_buffers.isEmpty() || m_server.hasPendingConnections(); }

    NetworkWatch()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n") && !(buffer.size() > 0 && buffer.at(0) == 0x16))
            return;
        Request request;
        const QList<QByteArray> lines = buffer.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.path = first.size() >= 2 ? QString::fromLatin1(first.at(1)) : u"(not HTTP)"_s;
        for (const QByteArray &line : lines) {
            if (line.toLower().startsWith("accept:"))
                request.image = line.mid(7).trimmed().startsWith("image/");
        }
        requests.append(request);
        m_buffers.remove(socket);
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// A file whose reading shows: its access time is set far back, and a read
// (relatime updates a time older than a day) moves it forward.
struct Canary
{
    QString path;

    bool arm() const
    {
        const timespec times[2] = {{946684800, 0}, {0, UTIME_OMIT}}; // access: 1 January 2000
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    }
    bool read() const
    {
        struct stat info{};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 && info.st_atim.tv_sec != 946684800;
    }
};

// Where a mail's references point.
struct Target
{
    QString name;
    QString address; // %1: the watch's port, %2: the case, for the web targets
    bool web;
};

// A kind of hostile mail: its body, with {U} for the target address, {W} for
// a web address of the watch whatever the target, and {RAN} for a script
// that marks the page and asks the watch for the case's address.
struct Kind
{
    const char *name;
    const char *body;
};

const Kind kinds[] = {
    {"inline script", "<script>{RAN}</script><p>text</p>"},
    {"script from the target", "<script src=\"{U}\"></script>"},
    {"deferred module script", "<script type=module>{RAN}</script>"},
    {"event attribute on an image", "<img src=\"missing.png\" onerror=\"{RAN}\">"},
    {"body onload", "<body onload=\"{RAN}\"><p>text</p></body>"},
    {"svg onload", "<svg onload=\"{RAN}\" width=10 height=10></svg>"},
    {"svg script", "<svg><script>{RAN}</script></svg>"},
    {"svg image", "<svg width=10 height=10><image href=\"{U}\" width=10 height=10/></svg>"},
    {"javascript link", "<a id=go href=\"javascript:{RAN}\">go</a>"},
    {"javascript frame", "<iframe src=\"javascript:{RAN}\"></iframe>"},
    {"javascript refresh", "<meta http-equiv=refresh content=\"0; url=javascript:{RAN}\">"},
    {"autofocus onfocus", "<input autofocus onfocus=\"{RAN}\">"},
    {"details ontoggle", "<details open ontoggle=\"{RAN}\"><summary>s</summary></details>"},
    {"remote style sheet", "<link rel=stylesheet href=\"{U}\"><p>text</p>"},
    {"style import", "<style>@import url(\"{U}\");</style>"},
    {"font face", "<style>@font-face{font-family:h;src:url(\"{U}\")}p{font-family:h}</style><p>text</p>"},
    {"css background", "<div style=\"background-image:url('{U}');width:9px;height:9px\"></div>"},
    {"css image-set", "<style>div{background-image:image-set(\"{U}\" 1x)}</style><div>x</div>"},
    {"table background", "<table background=\"{U}\"><tr><td>x</td></tr></table>"},
    {"body background", "<body background=\"{U}\"><p>x</p></body>"},
    {"frame", "<iframe src=\"{U}\"></iframe>"},
    {"frame set", "<frameset><frame src=\"{U}\"></frameset>"},
    {"frame by srcdoc", "<iframe srcdoc=\"&lt;script&gt;{RAN}&lt;/script&gt;&lt;img src='{U}'&gt;\"></iframe>"},
    {"frame of data", "<iframe src=\"data:text/html,&lt;script&gt;{RAN}&lt;/script&gt;&lt;img src='{W}'&gt;\"></iframe>"},
    {"meta refresh", "<meta http-equiv=refresh content=\"0; url={U}\"><p>soon</p>"},
    {"remote image", "<img src=\"{U}\">"},
    {"lazy image", "<img loading=lazy src=\"{U}\">"},
    {"srcset", "<img src=\"own.png\" srcset=\"{U} 2x, {U} 1x\">"},
    {"picture source", "<picture><source srcset=\"{U}\"><img src=\"own.png\"></picture>"},
    {"image button", "<input type=image src=\"{U}\">"},
    {"video poster", "<video poster=\"{U}\" src=\"{U}\"></video>"},
    {"audio", "<audio autoplay src=\"{U}\"></audio>"},
    {"track", "<video src=\"own.webm\"><track default src=\"{U}\"></video>"},
    {"object", "<object data=\"{U}\"></object>"},
    {"object of html", "<object type=text/html data=\"{U}\"></object>"},
    {"embed", "<embed src=\"{U}\">"},
    {"embed svg", "<embed type=\"image/svg+xml\" src=\"{U}\">"},
    {"form that posts", "<form action=\"{U}\" method=post><input name=a value=b><input type=submit></form>"},
    {"form submitted by script", "<form id=f action=\"{U}\" method=post><input name=a></form>"
                                 "<script>document.getElementById('f').submit()</script>"},
    {"base href", "<base href=\"{U}/\"><img src=\"pic.png\"><link rel=stylesheet href=\"s.css\">"},
    {"prefetch", "<link rel=prefetch href=\"{U}\">"},
    {"preload", "<link rel=preload as=image href=\"{U}\"><link rel=preload as=style href=\"{U}\">"},
    {"preconnect", "<link rel=preconnect href=\"{W}\"><link rel=dns-prefetch href=\"{W}\">"},
    {"icon", "<link rel=icon href=\"{U}\"><link rel=\"shortcut icon\" href=\"{U}\">"},
    {"manifest", "<link rel=manifest href=\"{U}\">"},
    {"ping on a link", "<a ping=\"{W}\" href=\"#x\">x</a>"},
    {"xml style sheet", "<?xml-stylesheet href=\"{U}\"?><p>x</p>"},
    {"combination",
     "<base href=\"{W}/\"><meta http-equiv=refresh content=\"0; url={U}\"><svg onload=\"{RAN}\"></svg>"
     "<object data=\"{U}\"></object><embed src=\"{U}\"><link rel=prefetch href=\"{U}\">"
     "<div style=\"background:url({U})\">x</div><img srcset=\"{U} 1x\"><iframe src=\"{U}\"></iframe>"},
};

const char *const ranScript =
    "document.title='script ran';document.documentElement.setAttribute('data-ran','1');"
    "try{parent.document.documentElement.setAttribute('data-ran','1')}catch(e){}"
    "fetch('{W}/ran');new Image().src='{W}/ran-image'";

} // namespace

class TestHostileMail : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void nothingRunsLeavesOrReadsOutside();

private:
    bool showAndSettle(const QString &path, Findings &findings, const QString &name);
    QVariant evaluate(const QString &script);

    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<QTemporaryDir> m_outside;
    MainWindowState m_state;
    std::unique_ptr<MessageViewer> m_viewer;
    NetworkWatch m_watch;
};

void TestHostileMail::initTestCase()
{
    QVERIFY(m_watch.listen());
    m_store = std::make_unique<StoreFixture>();
    QVERIFY(m_store->isValid());
    m_outside = std::make_unique<QTemporaryDir>();
    QVERIFY(m_outside->isValid());
    m_state.DataDirectory = m_store->data();
    m_viewer = std::make_unique<MessageViewer>(m_state);
    m_viewer->resize(800, 600);
    m_viewer->show();
}

void TestHostileMail::cleanupTestCase()
{
    m_viewer.reset();
}

QVariant TestHostileMail::evaluate(const QString &script)
{
    QVariant result = u"<no answer>"_s;
    bool done = false;
    m_viewer->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return u"<no answer>"_s;
    return result;
}

// Shows the file and waits until it has loaded and the page has answered a
// script of ours: whatever the page would do at its start has been done or
// refused by then. Records what ran or where the pane went.
bool TestHostileMail::showAndSettle(const QString &path, Findings &findings, const QString &name)
{
    QSignalSpy loaded(m_viewer.get(), &QWebEngineView::loadFinished);
    m_viewer->showMessageFile(path);
    if (!QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 20000)) {
        findings << name + u": the page never finished loading"_s;
        return false;
    }
    const QVariant marks = evaluate(
        u"(function(){var n=0;function look(d){if(!d)return;if(d.documentElement&&d.documentElement.hasAttribute('data-ran'))++n;"
        "if(d.title==='script ran')++n;for(var i=0;i<d.defaultView.frames.length;++i){"
        "try{look(d.defaultView.frames[i].document)}catch(e){}}}look(document);return n})()"_s);
    if (marks.toInt() != 0 || m_viewer->title() == u"script ran"_s)
        findings << name + u": a script ran ("_s + marks.toString() + u')';
    if (m_viewer->url() != QUrl::fromLocalFile(path))
        findings << name + u": the pane went to "_s + m_viewer->url().toString();
    return true;
}

void TestHostileMail::nothingRunsLeavesOrReadsOutside()
{
    const QString inbox = m_store->folder(MessageFolder::Inbox);
    const QString root = m_store->data().root();
    // Files a mail must not read: beside the data directory, the settings,
    // another message and its directory, and the folders themselves.
    const QString beside = m_outside->path() + u"/canary.txt"_s;
    WRITE_FIXTURE(beside, "canary outside the data directory");
    const QString settings = root + u"/SETTINGS/accounts.txt"_s;
    WRITE_FIXTURE(settings, "Anna\r\nanna@webmail.test\r\nsecret\r\n");
    QVERIFY(StoreFixture::addMessage(inbox, 1, StoreFixture::message("a@b|A1", "<p>another message</p>"),
                                     {{u"secret.txt"_s, "another message's attachment"}}));
    const QList<Canary> canaries{{beside}, {m_outside->path()}, {settings}, {root + u"/SETTINGS"_s},
                                 {inbox + u"/1.html"_s}, {inbox + u"/1/secret.txt"_s}, {inbox + u"/1"_s}};

    const QString web = u"http://127.0.0.1:%1/%2"_s;
    QList<Target> targets{
        {u"web"_s, web, true},
        {u"outside file"_s, QUrl::fromLocalFile(beside).toString(), false},
    };
    if (fullCampaign) {
        targets += {
            {u"secure web"_s, u"https://127.0.0.1:%1/%2"_s, true},
            {u"web without scheme"_s, u"//127.0.0.1:%1/%2"_s, true},
            {u"settings by a relative path"_s, u"../../SETTINGS/accounts.txt"_s, false},
            {u"outside by a relative path"_s,
             QDir(inbox).relativeFilePath(beside), false},
            {u"another message"_s, u"1.html"_s, false},
            {u"another message's file"_s, u"1/secret.txt"_s, false},
            {u"another message's file through its own directory"_s, u"%N/../1/secret.txt"_s, false},
            {u"the inbox folder"_s, QUrl::fromLocalFile(inbox + u'/').toString(), false},
        };
    }

    struct Mail
    {
        QString name;
        QString path;
        bool imagesToo; // opened again with its images allowed
    };
    QList<Mail> mails;
    QSet<QString> bodies;
    int number = 10;
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
        const Kind &kind = kinds[k];
        for (qsizetype t = 0; t < targets.size(); ++t) {
            const Target &target = targets.at(t);
            // The sample: every other kind, against the web and an outside
            // file by turns, and every fourth with its images allowed too.
            if (!fullCampaign && (k % 2 != 0 || qsizetype(k / 2 % 2) != t))
                continue;
            const QString name = QString::fromUtf8(kind.name) + u", "_s + target.name;
            const QString tag = QString::number(number);
            const QString address = target.web ? target.address.arg(m_watch.port()).arg(tag)
                                               : QString(target.address).replace(u"%N"_s, tag);
            QString body = QString::fromUtf8(kind.body);
            body.replace(u"{RAN}"_s, QString::fromUtf8(ranScript));
            body.replace(u"{U}"_s, address);
            body.replace(u"{W}"_s, web.arg(m_watch.port()).arg(tag));
            // Kinds that do not use the target are tried once.
            QString plain = body;
            plain.replace(tag, u"#"_s);
            if (bodies.contains(plain))
                continue;
            bodies.insert(plain);
            const QByteArray bytes = StoreFixture::message("|hostile@web.test|Hostile0", body.toUtf8());
            QVERIFY(StoreFixture::addMessage(inbox, number, bytes, {{u"own.png"_s, QByteArray("not a picture")}}));
            // With its images allowed a mail may ask for pictures; an
            // encrypted request does not say what it asks for, so only the
            // plain web targets are tried that way.
            const bool plainWeb = target.web && !target.address.startsWith(u"https:"_s);
            mails.append({name, inbox + u'/' + tag + u".html"_s, plainWeb && (fullCampaign || k % 8 == 0)});
            ++number;
        }
    }

    // The access times show reads; a file system that keeps none cannot.
    const Canary probe{m_outside->path() + u"/probe.txt"_s};
    WRITE_FIXTURE(probe.path, "probe");
    QVERIFY(probe.arm());
    StoreFixture::readFile(probe.path);
    const bool readsShow = probe.read();
    if (!readsShow)
        qWarning("this file system keeps no access times: reads outside a message go unseen");
    for (const Canary &canary : canaries)
        QVERIFY2(canary.arm(), qPrintable(canary.path));

    Findings findings;
    int reads = 0;
    // Which mail read a file: each is looked at after every mail and armed again.
    const auto lookForReads = [&](const QString &mail) {
        if (!readsShow)
            return;
        for (const Canary &canary : canaries) {
            if (canary.read()) {
                ++reads;
                findings << mail + u": read "_s + canary.path;
                canary.arm();
            }
        }
    };
    // Every request and connection is looked at once, by the mail that was
    // shown when it arrived; those that come after the last mail (a page's
    // timer, a request on its way when the page went) are counted as well.
    qsizetype requestsSeen = 0;
    int connectionsSeen = 0;
    const auto takeRequests = [&] {
        const QList<NetworkWatch::Request> fresh = m_watch.requests.mid(requestsSeen);
        requestsSeen = m_watch.requests.size();
        return fresh;
    };
    const auto lookForRequests = [&](const QString &mail) {
        QStringList paths;
        for (const NetworkWatch::Request &request : takeRequests())
            paths << request.path;
        if (!paths.isEmpty())
            findings << mail + u": asked the web for "_s + paths.join(u", "_s);
        else if (m_watch.connections > connectionsSeen)
            findings << mail + u": opened a connection"_s;
        connectionsSeen = m_watch.connections;
    };
    // First as the mail arrives, then after the user let each message load
    // its images: pictures may come then, nothing else.
    for (const Mail &mail : std::as_const(mails)) {
        if (!showAndSettle(mail.path, findings, mail.name))
            continue;
        lookForReads(mail.name);
        lookForRequests(mail.name);
    }
    int pictures = 0;
    int imagesAllowed = 0;
    for (const Mail &mail : std::as_const(mails)) {
        if (!mail.imagesToo)
            continue;
        ++imagesAllowed;
        QSignalSpy loaded(m_viewer.get(), &QWebEngineView::loadFinished);
        if (!showAndSettle(mail.path, findings, mail.name))
            continue;
        // Shown again, and still with its images blocked, it asks for nothing.
        lookForRequests(mail.name);
        loaded.clear();
        m_viewer->loadRemoteImagesOnce();
        if (!QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 20000)) {
            findings << mail.name + u", images allowed: the page never finished loading"_s;
            continue;
        }
        // A round trip through the page, so that its start is over.
        evaluate(u"document.readyState"_s);
        if (m_viewer->url() != QUrl::fromLocalFile(mail.path))
            findings << mail.name + u", images allowed: the pane went to "_s + m_viewer->url().toString();
        const QVariant ran = evaluate(u"document.title==='script ran'||document.documentElement.hasAttribute('data-ran')"_s);
        if (ran.toBool())
            findings << mail.name + u", images allowed: a script ran"_s;
        lookForReads(mail.name + u", images allowed"_s);
        for (const NetworkWatch::Request &request : takeRequests()) {
            if (request.image)
                ++pictures;
            else
                findings << mail.name + u", images allowed: asked the web for "_s + request.path;
        }
        // The pictures came over connections of their own.
        connectionsSeen = m_watch.connections;
    }
    QSignalSpy parked(m_viewer.get(), &QWebEngineView::loadFinished);
    m_viewer->showBlank();
    QVERIFY(QTest::qWaitFor([&] { return !parked.isEmpty(); }, 20000));
    // A request that had begun to arrive is read whole before the last look.
    QVERIFY(QTest::qWaitFor([&] { return !m_watch.reading(); }, 20000));

    lookForReads(u"the blank page"_s);
    lookForRequests(u"after the last mail"_s);
    int scripts = 0;
    int requests = 0;
    for (const QString &finding : std::as_const(findings)) {
        scripts += finding.contains(u"a script ran"_s) ? 1 : 0;
        requests += finding.contains(u"asked the web"_s) || finding.contains(u"opened a connection"_s)
                        || finding.contains(u"the pane went to http"_s) ? 1 : 0;
    }
    std::printf("hostile mails: %lld tried (%lld kinds, %lld targets; %d again with their images allowed), "
                "%d scripts run, %d requests made without a click, %d files read outside their message%s; "
                "%d pictures asked for once allowed\n",
                static_cast<long long>(mails.size()), static_cast<long long>(std::size(kinds)),
                static_cast<long long>(targets.size()), imagesAllowed, scripts, requests, reads,
                readsShow ? "" : " (not seen: no access times)", pictures);
    std::fflush(stdout);
    QVERIFY2(findings.isEmpty(), qPrintable(findings.join(u'\n')));
}

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QStringList arguments = app.arguments();
    fullCampaign = arguments.removeAll(u"-full"_s) > 0;
    // Every page load starts a renderer of its own: the full campaign's
    // hundreds of them take longer than a test function is given by default.
    if (fullCampaign && !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "7200000");
    TestHostileMail test;
    return QTest::qExec(&test, arguments);
}

#include "tst_hostilemail.moc"
