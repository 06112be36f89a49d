#pragma once

#include "app/update/logic/DriverChoice.h"
#include "common/DataDirectory.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QBuffer;
class QIODevice;
class QNetworkAccessManager;
class UpdateDownload;

// What an update check came to; each but Declined and Cancelled has its message.
enum class UpdateOutcome {
    NoKey,        // this copy has no usable update key: updates come with the package
    NoConnection, // the maker's "update_info.txt" could not be fetched
    NotNeeded,    // the published release is not newer than the installed one
    Declined,     // the user did not want the newer release
    Completed,    // the new driver is downloaded, verified and waits for the next start
    Failed,       // the release or its driver could not be fetched or is not the maker's
    Cancelled,    // the user stopped a download
};

// The update check without its windows.
//
// The maker's "update_info.txt" only points at two files:
//
//   statement: <address of the signed release statement>
//   driver: <address of the library>
//
// (addresses may be relative to the file's own). Whether anything is
// installed is decided by the release statement alone (ReleaseStatement),
// verified with this copy's key: its product, a version above the installed
// driver's, the program it needs, and the library's size and SHA-256, which
// the download must match before it is put anywhere it would be loaded from.
// The verified driver goes with its statement where the next start (portable
// copy: the updater at exit) takes it; "update.txt" advances only once the
// next start has loaded it (UpdateRecord).
class UpdateCheck : public QObject
{
    Q_OBJECT

public:
    enum class Stage { ReleaseInfo, Driver };

    UpdateCheck(const DataDirectory &dir, const QString &infoAddress, const DriverChoiceInputs &inputs,
                QObject *parent = nullptr);

    void setInputs(const DriverChoiceInputs &inputs) { m_inputs = inputs; }

    // Runs the check. confirm is asked with the release's name and returns
    // whether to update. Throws FileError when "update.txt" cannot be read
    // or written, or its date is not a date.
    UpdateOutcome run(const std::function<bool(const QString &releaseName)> &confirm);

    // Why the last check failed or found nothing, for the user.
    QString failureDetail() const { return m_failureDetail; }

    // Where the update information may come from: the web, and plain http
    // only on this computer's loopback (the local service of the demo and the
    // tests); everything else must be https.
    static bool addressAllowed(const QUrl &address);
    // A redirect never leads from https to http, nor off the allowed addresses.
    static bool redirectAllowed(const QUrl &from, const QUrl &to);

    static constexpr qint64 MaxReleaseInfoBytes = 64 * 1024;
    static constexpr qint64 MaxStatementBytes = 64 * 1024;
    static constexpr qint64 MaxDriverBytes = 512LL * 1024 * 1024;

public slots:
    // Stops a running download; the check then ends as Cancelled.
    void cancel();

signals:
    void downloadStarted(UpdateCheck::Stage stage);
    void downloadProgress(qint64 received, qint64 total);
    void downloadFinished();

private:
    enum class Fetched { Yes, Failed, Cancelled };
    Fetched fetch(const QUrl &address, QIODevice *sink, qint64 maxBytes, Stage stage);
    // A small file of the release information, whole in memory; the outcome
    // that ends the check when it did not come.
    std::optional<UpdateOutcome> fetchSmall(const QUrl &address, QBuffer *buffer, qint64 maxBytes);
    UpdateOutcome fetchDriver(const QUrl &address, const QByteArray &statementBytes,
                              const ReleaseStatement &statement, qint64 installed);
    UpdateOutcome fail(const QString &detail);

    DataDirectory m_dir;
    QString m_infoAddress;
    DriverChoiceInputs m_inputs;
    QNetworkAccessManager *m_network;
    UpdateDownload *m_download;
    QString m_failureDetail;
};
