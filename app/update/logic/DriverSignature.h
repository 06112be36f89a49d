#pragma once

#include <QByteArray>
#include <QString>

// The check that a downloaded web-mail driver is the maker's: an Ed25519
// detached signature over the file's bytes, verified with libsodium against
// the installation's public key. Both are base64 text.
namespace DriverSignature {

enum class Verdict {
    Genuine,
    Missing,    // no signature given
    Malformed,  // the signature or the key is not base64 of the right length
    Wrong,      // does not verify: another file or another key
};

Verdict verify(const uchar *data, qsizetype size, const QString &signature, const QString &publicKey);
Verdict verify(const QByteArray &data, const QString &signature, const QString &publicKey);

} // namespace DriverSignature
