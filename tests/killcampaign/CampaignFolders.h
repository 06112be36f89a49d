#pragma once

#include "common/DataDirectory.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// The pictures of a data directory that the crash and full-disk campaigns
// compare: which messages it holds whole, what is cut, what is lost.
//
// Every message of a campaign carries a marker "ID-<name>" in its body, and
// every attachment and image file name is unique across the campaign, so a
// message can be recognised wherever it went (another folder, another
// number) and its files checked byte for byte.
namespace CampaignFolders {

// A message file with seven header lines, its attachments named in line 2
// and a body that refers to its images in "<number>/".
QByteArray message(const QString &id, int number, const QStringList &attachments,
                   const QStringList &images, bool unread = true);

// Writes the message and its directory with the files' bytes.
void addMessage(const QString &folder, int number, const QString &id,
                const QMap<QString, QByteArray> &attachments, const QMap<QString, QByteArray> &images,
                bool unread = true);

// What is known of the messages: their bodies (image addresses left out, as a
// move or a download re-points them) and the files' bytes by name.
struct Catalogue
{
    QHash<QString, QSet<QByteArray>> bodies; // id -> its normalised bodies before and after
    QHash<QString, QByteArray> files;  // file name -> bytes
    QHash<QString, QSet<QByteArray>> settings; // settings file -> acceptable contents
    QSet<QString> settingsBefore;      // settings files that must stay
    QByteArray driver;                 // the downloaded driver beside the program
    QByteArray installedBefore;        // "update.txt" before the operation
    QSet<QString> mustSurvive;         // ids that must be found whole afterwards
    void learn(const DataDirectory &dir, bool beforeOperation);
};

struct Findings
{
    QStringList losses;   // a message lost, a cut file, a broken reference, a damaged setting
    int leftovers = 0;    // hidden staging entries left behind (harmless, not listed)
};

// Checks the data directory against the catalogue. partialFiles: an empty
// file or a missing one under an attachment's or image's name is no loss
// (a fetch cut off half-way: the message stays on the service).
Findings inspect(const DataDirectory &dir, const Catalogue &catalogue, bool partialFiles);

// A settings file's bytes, with what differs between test runs masked.
QByteArray settingsBytes(const QString &path);

// A picture of every entry under root (hidden ones too) with its bytes.
QMap<QString, QByteArray> snapshot(const QString &root);

} // namespace CampaignFolders
