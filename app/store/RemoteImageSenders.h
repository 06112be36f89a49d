#pragma once

#include <QString>

// The senders whose messages may load their images from the web, as the user
// chose them ("Always for this sender"): "SETTINGS/remote_images.txt", one
// address a line, compared without regard to letter case. A missing file
// allows nobody.
class RemoteImageSenders
{
public:
    static inline const QString FileName = QStringLiteral("remote_images.txt");

    explicit RemoteImageSenders(QString filePath);

    // Read from the file at each call, so a change made by another window of
    // the run counts at once. A file that cannot be read allows nobody: the
    // images stay off, which is the safe side.
    bool allows(const QString &address) const;
    // Adds the address (once) and rewrites the file atomically. An empty
    // address is not added. Throws FileError.
    void allow(const QString &address);

private:
    QString m_filePath;
};
