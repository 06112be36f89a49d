#pragma once

#include <QString>

// The four message folders, numbered by their place in the folder tree; the
// number also indexes the folder counts.
enum class MessageFolder { Inbox = 0, Sent = 1, Drafts = 2, Removed = 3 };

inline constexpr int MessageFolderCount = 4;

// The directory that holds all of the user's mail and settings: the folder of
// the program's executable, without a trailing separator. It is passed in
// everywhere, so tests point the code at a temporary directory.
class DataDirectory
{
public:
    DataDirectory() = default;
    explicit DataDirectory(QString root);

    // The directory of the running executable.
    static DataDirectory ofExecutable();

    // Where the program keeps its data: the folder of its executable when that
    // folder holds "SETTINGS" (a portable installation, the demo and the
    // tests), otherwise the user's own data folder, "~/.local/share/Zentrio+"
    // (an installed program's folder is neither writable nor per user).
    static DataDirectory forProgram();

    // The driver runs in the program's process and works in the directory the
    // program chose: handToDriver() records it for the process, ofProgram()
    // returns it (or the executable's folder when nothing was handed over).
    // The record is the application object's property of this name, part of
    // the driver's interface (driver/RovixExports.h): a driver of another
    // version reads it by this name.
    static constexpr const char *HandOverProperty = "zentrio.dataDirectory";
    void handToDriver() const;
    static DataDirectory ofProgram();

    QString root() const { return m_root; }
    // "<root>/MAIL/INBOX" and so on, without a trailing separator.
    QString folderPath(MessageFolder folder) const;
    // The staging folder that View attachments fills.
    QString attachmentsPath() const;
    QString settingsPath() const;
    // A file of the settings directory, such as "accounts.txt".
    QString settingsFile(const QString &name) const;
    QString helpPage() const;
    // Where the driver leaves what it saw of a service page it no longer
    // recognised, for whoever maintains the installation: "<root>/DIAGNOSTICS".
    QString diagnosticsPath() const;
    // The driver's browser data, one folder per account: "<root>/BROWSER".
    QString browserPath() const;
    // The full-text search index, a file of its own kept beside the mail and
    // rebuilt from it whenever it is missing or damaged.
    QString searchIndexPath() const;

    // The folder's name under MAIL: "INBOX", "SENT", "DRAFTS", "REMOVED".
    static QString folderDirName(MessageFolder folder);

    // Creates the message folders, the staging folder and the settings
    // directory where missing. Tests, benchmarks and the window-picture tool
    // use it; an installation is set up by InstallationSetup (app/store), and
    // no mail operation uses it.
    void createLayout() const;

private:
    QString m_root;
};
