#pragma once

#include "common/DataDirectory.h"

#include <QLockFile>
#include <QObject>

#include <memory>

class QLocalServer;

// One program per data directory: two processes writing the same folders
// would number messages over each other. The first start holds a lock file in
// the data directory for its whole run and listens on a local socket named
// after the directory; a later start finds the lock taken, asks the first to
// come to the front and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const DataDirectory &dir, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process now owns the data directory. False when another
    // program holds it; that program has then been asked to come forward.
    bool claim();

    // The socket name for a data directory: per user and per directory.
    static QString serverName(const DataDirectory &dir);

signals:
    // A second start asked this program to show itself.
    void activationRequested();

private:
    bool askRunningProgram() const;

    DataDirectory m_dir;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
