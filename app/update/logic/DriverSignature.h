#pragma once

#include <QByteArray>
#include <QString>

// An Ed25519 detached signature, verified with libsodium against a public
// key. Both are base64 text.
namespace DriverSignature {

enum class Verdict {
    Genuine,
    Missing,    // no signature given
    Malformed,  // the signature or the key is not base64 of the right length
    Wrong,      // does not verify: other bytes or another key
};

Verdict verify(const uchar *data, qsizetype size, const QString &signature, const QString &publicKey);
Verdict verify(const QByteArray &data, const QString &signature, const QString &publicKey);

// Whether the text is base64 of a 32-byte key.
bool isKey(const QString &publicKey);

} // namespace DriverSignature
