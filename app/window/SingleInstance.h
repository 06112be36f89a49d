#pragma once

#include "common/DataDirectory.h"

#include <QLockFile>
#include <QObject>

#include <memory>

class QLocalServer;

// One program per data directory: two processes writing the same folders
// would number messages over each other. The first start holds a lock file in
// the data directory for its whole run and listens on a local socket named
// after the directory in the user's own runtime folder (XDG_RUNTIME_DIR, which
// only the user can enter); a later start finds the lock taken, asks the
// first to come to the front and ends. Without a runtime folder there is no
// socket, and the lock holds all the same.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const DataDirectory &dir, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process now owns the data directory. False when another
    // program holds it; that program has then been asked to come forward.
    bool claim();

    // Why the running program could not be brought forward, after claim()
    // returned false; empty when it was.
    QString notice() const { return m_notice; }

    // The socket's path for a data directory: per user and per directory, in
    // the runtime folder; empty, with the reason, when there is no private
    // runtime folder.
    static QString serverName(const DataDirectory &dir, QString *reason = nullptr);

signals:
    // A second start asked this program to show itself.
    void activationRequested();

private:
    bool askRunningProgram(QString *reason) const;

    DataDirectory m_dir;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QString m_notice;
};
