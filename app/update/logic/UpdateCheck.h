#pragma once

#include "common/DataDirectory.h"

#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class UpdateDownload;

// What an update check came to; each but Cancelled has its message.
enum class UpdateOutcome {
    NoConnection, // the maker's "update_info.txt" could not be fetched
    NotNeeded,    // the published release is not newer than the installed one
    Declined,     // the user did not want the newer release
    Completed,    // the new driver is downloaded, verified and in place
    Failed,       // the new driver could not be fetched or is not the maker's
    Cancelled,    // the user stopped a download
};

// The update check without its windows: fetches the maker's file, compares
// the release dates, asks through a callback, and downloads the new driver
// into the program's directory under the name the updater takes it from.
//
// The driver is written beside that name and renamed into place only when it
// is complete and its signature verified, so a cut, failed or forged download
// leaves nothing that the updater would install. "update.txt" advances only
// with a driver in place.
class UpdateCheck : public QObject
{
    Q_OBJECT

public:
    enum class Stage { ReleaseInfo, Driver };

    // infoAddress: the maker's "update_info.txt"; publicKey: the base64
    // Ed25519 key the driver's signature must verify against.
    UpdateCheck(const DataDirectory &dir, const QString &infoAddress, const QString &publicKey,
                QObject *parent = nullptr);

    // Runs the check. confirm is asked with the release's name and returns
    // whether to update. Throws FileError when "update.txt" cannot be read
    // or written, or a date in either file is not a date.
    UpdateOutcome run(const std::function<bool(const QString &releaseName)> &confirm);

    // Why the last check failed, for a person who looks.
    QString failureDetail() const { return m_failureDetail; }

    static constexpr qint64 MaxReleaseInfoBytes = 64 * 1024;
    static constexpr qint64 MaxDriverBytes = 512LL * 1024 * 1024;

public slots:
    // Stops a running download; the check then ends as Cancelled.
    void cancel();

signals:
    void downloadStarted(UpdateCheck::Stage stage);
    void downloadProgress(qint64 received, qint64 total);
    void downloadFinished();

private:
    bool fetchReleaseInfo(UpdateOutcome &outcome);
    UpdateOutcome fetchDriver(const QString &address, const QString &signature);

    DataDirectory m_dir;
    QString m_infoAddress;
    QString m_publicKey;
    QNetworkAccessManager *m_network;
    UpdateDownload *m_download;
    QString m_failureDetail;
};
