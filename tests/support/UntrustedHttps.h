#pragma once

#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// An https server on this computer whose certificate nobody vouches for: a
// self-signed one made for 127.0.0.1, served by the openssl tool. It serves
// the files of its folder (folder()) by name; write them before asking.
class UntrustedHttps
{
public:
    ~UntrustedHttps()
    {
        m_server.kill();
        m_server.waitForFinished();
    }

    // Makes the certificate and starts the server; false when either failed
    // (the reason in error()).
    bool start()
    {
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("www")))
            return fail(QStringLiteral("no folder"));
        QProcess make;
        make.start(QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key(), QStringLiteral("-out"), cert()});
        if (!make.waitForFinished(60000) || make.exitCode() != 0)
            return fail(QString::fromLocal8Bit(make.readAllStandardError()));
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost))
                return fail(QStringLiteral("no free port"));
            m_port = probe.serverPort();
        }
        // -WWW serves the files of the working folder, by the path asked for.
        m_server.setWorkingDirectory(folder());
        m_server.start(QStringLiteral("openssl"),
                       {QStringLiteral("s_server"), QStringLiteral("-quiet"), QStringLiteral("-WWW"),
                        QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("-cert"),
                        cert(), QStringLiteral("-key"), key()});
        if (!m_server.waitForStarted())
            return fail(QStringLiteral("openssl s_server did not start"));
        const quint16 port = m_port;
        if (!QTest::qWaitFor([port] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(200);
            }, 20000))
            return fail(QStringLiteral("openssl s_server does not listen"));
        return true;
    }

    QString folder() const { return m_dir.filePath(QStringLiteral("www")); }
    QString address() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }
    QString error() const { return m_error; }

private:
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }
    QString key() const { return m_dir.filePath(QStringLiteral("key.pem")); }
    QString cert() const { return m_dir.filePath(QStringLiteral("cert.pem")); }

    QTemporaryDir m_dir;
    QProcess m_server;
    quint16 m_port = 0;
    QString m_error;
};
