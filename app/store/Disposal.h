#pragma once

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <thread>

// What has left the message folders for good and only waits to be taken off
// the disk: a move's sources, once their copies are on the disk in the target.
// They are put aside into a hidden directory of their folder (a rename, which
// frees nothing) and removed from there on a thread of the disposal's own,
// at the lowest priority. Freeing a file's space can cost a wait for the disk
// per file (file systems that hand freed space back to the device at once),
// and a command over a thousand messages would otherwise wait for them all.
//
// Only directories made by makeBin are ever given to it; no one else writes
// into them. A bin that a crash or the program's end leaves behind is found
// by the next start's clean-up (LeftoverFiles), which removes it.
class Disposal
{
public:
    Disposal();
    // Ends after the directory being removed; the others stay for the next
    // start's clean-up.
    ~Disposal();
    Disposal(const Disposal &) = delete;
    Disposal &operator=(const Disposal &) = delete;

    // Makes a new hidden directory (".removing-XXXXXX") in folder to put
    // things aside in. Throws FileError.
    static QString makeBin(const QString &folder);

    // Removes the directory and everything in it, in the background.
    void dispose(const QString &bin);

    // Waits until every directory given so far is removed; for tests and
    // benchmarks.
    void wait();

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    QStringList m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};
