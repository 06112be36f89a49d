#pragma once

#include <QDateTime>

#include <atomic>
#include <memory>

class DataDirectory;
class QString;
class QThread;

// What a program that died in the middle of writing leaves behind: staged
// files never placed (".zentrio-<n>.part"), a move's staging directory
// (".moving-<x>"), a move's sources set aside once their copies were on the
// disk (".removing-<x>"), an imported message's directory being filled
// (".importing-<x>"), a download of the driver's never completed
// (".rovix-<id>.part" in a message's directory) and an update download cut off
// ("<driver>.<x>.part" in the program folder). Every one of them is a copy
// whose original is still in its place, an original whose copy is on the disk
// in its new place, or a file no message refers to yet, so removing them loses
// nothing. Only the names these writers make are
// touched; a message's own files never begin with a dot.
namespace LeftoverFiles {

// Removes the leftovers of the data directory: those beside the messages,
// in the settings, the header caches and the program folder, and those in the
// message directories. Best effort: a file that cannot be removed stays, and
// the next start tries again. Returns how many were removed.
int remove(const DataDirectory &dataDirectory, const QString &driverDownloadName);

// The part of remove() that looks into a handful of small directories: the
// settings, the header caches and the program folder. Runs at start-up,
// before the driver may write.
int removeOutsideMessageDirectories(const DataDirectory &dataDirectory, const QString &driverDownloadName);

// The part of remove() that looks into the message folders and every message
// directory: one per message, so a large store's take seconds. Only what
// last changed before changedBefore is removed, so a file or a staging
// directory that this run is writing (a download, a copy being staged, a
// move under way) is never taken for a leftover. Ends early when stop is set.
int removeInMessageDirectories(const DataDirectory &dataDirectory, const QDateTime &changedBefore,
                               const std::atomic<bool> *stop = nullptr);

// Runs removeInMessageDirectories for the files older than the sweep on a
// thread of its own at the lowest priority, from start() on: the program
// starts it once its window shows, so that a large store's hundred thousand
// directories do not compete with the window's start. Destroying the sweep
// stops it and waits for it.
class Sweep
{
public:
    explicit Sweep(const DataDirectory &dataDirectory);
    ~Sweep();
    // Later calls do nothing.
    void start();
    Sweep(const Sweep &) = delete;
    Sweep &operator=(const Sweep &) = delete;

    // Waits until the sweep has ended; for tests.
    void wait();

private:
    std::atomic<bool> m_stop{false};
    std::unique_ptr<QThread> m_thread;
};

} // namespace LeftoverFiles
