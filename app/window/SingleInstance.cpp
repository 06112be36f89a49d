#include "app/window/SingleInstance.h"

#include "common/FileOps.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");

} // namespace

SingleInstance::SingleInstance(const DataDirectory &dir, QObject *parent)
    : QObject(parent)
    , m_dir(dir)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const DataDirectory &dir, QString *reason)
{
    // Qt takes XDG_RUNTIME_DIR and refuses one that is not the user's own.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    struct stat status;
    if (runtime.isEmpty() || ::stat(QFile::encodeName(runtime).constData(), &status) != 0
        || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 077) != 0) {
        if (reason)
            *reason = QStringLiteral("there is no private runtime folder (XDG_RUNTIME_DIR) to meet in");
        return {};
    }
    const QByteArray path = QDir(dir.root()).canonicalPath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(path.isEmpty() ? dir.root().toUtf8() : path,
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16);
    return runtime + QStringLiteral("/zentrio-%1").arg(QString::fromLatin1(hash));
}

bool SingleInstance::claim()
{
    try {
        FileOps::makePrivateFolder(m_dir.root());
    } catch (const FileError &) {
        // The lock below then fails and says why.
    }
    m_lock = std::make_unique<QLockFile>(m_dir.root() + QStringLiteral("/.zentrio.lock"));
    // A lock left by a program that crashed is taken over: QLockFile checks
    // whether the process that wrote it still runs.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            QString reason;
            if (!askRunningProgram(&reason))
                m_notice = QStringLiteral("Zentrio+ is already running with this mail, but its window could not "
                                          "be brought forward: %1.").arg(reason);
            return false;
        }
        // The lock cannot be written (a read-only folder): there is no way to
        // tell, and refusing to start would lock the user out of their mail.
        qWarning("The data directory's lock file cannot be written; running without it.");
    }

    QString reason;
    const QString name = serverName(m_dir, &reason);
    if (name.isEmpty()) {
        qWarning("A second start cannot reach this program: %s", qPrintable(reason));
        return true;
    }
    // A socket left by a program that crashed would block listen().
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        qWarning("A second start cannot reach this program: %s", qPrintable(m_server->errorString()));
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(ShowRequest.trimmed()))
                    emit activationRequested();
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::askRunningProgram(QString *reason) const
{
    const QString name = serverName(m_dir, reason);
    if (name.isEmpty())
        return false;
    // The first program may be starting up and not yet listening.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(500)) {
            socket.write(ShowRequest);
            socket.waitForBytesWritten(1000);
            socket.waitForDisconnected(1000);
            return true;
        }
        *reason = socket.errorString();
        QThread::msleep(100);
    }
    return false;
}
