#include "app/window/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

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

QString SingleInstance::serverName(const DataDirectory &dir)
{
    const QByteArray path = QDir(dir.root()).canonicalPath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(path.isEmpty() ? dir.root().toUtf8() : path,
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16);
    return QStringLiteral("zentrio-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

bool SingleInstance::claim()
{
    QDir().mkpath(m_dir.root());
    m_lock = std::make_unique<QLockFile>(m_dir.root() + QStringLiteral("/.zentrio.lock"));
    // A lock left by a program that crashed is taken over: QLockFile checks
    // whether the process that wrote it still runs.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            askRunningProgram();
            return false;
        }
        // The lock cannot be written (a read-only folder): there is no way to
        // tell, and refusing to start would lock the user out of their mail.
        qWarning("The data directory's lock file cannot be written; running without it.");
    }

    const QString name = serverName(m_dir);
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

bool SingleInstance::askRunningProgram() const
{
    // The first program may be starting up and not yet listening.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(serverName(m_dir));
        if (socket.waitForConnected(500)) {
            socket.write(ShowRequest);
            socket.waitForBytesWritten(1000);
            socket.waitForDisconnected(1000);
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}
