/*
 * Verifies a detached Ed25519 signature with libsodium. The base64 signature and key are first
 * decoded to their exact byte lengths, and any text that does not decode to those lengths counts
 * as Malformed rather than Wrong.
 */
#include "app/update/logic/DriverSignature.h"

#include <sodium.h>

namespace DriverSignature {

namespace {

// Decoded base64 of exactly `size` bytes, or empty.
QByteArray decoded(const QString &text, qsizetype size)
{
    // Surrounding whitespace is trimmed, and any character outside base64 makes the whole decode
    // fail.
    const auto result = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    // A key or signature that is one byte short or long comes back empty, the same as text that
    // does not decode.
    if (!result || result.decoded.size() != size)
        return {};
    return result.decoded;
}

} // namespace

Verdict verify(const uchar *data, qsizetype size, const QString &signature, const QString &publicKey)
{
    // Checked before decoding, so a blank signature reads as Missing, not Malformed.
    if (signature.trimmed().isEmpty())
        return Verdict::Missing;
    const QByteArray signatureBytes = decoded(signature, crypto_sign_BYTES);
    const QByteArray keyBytes = decoded(publicKey, crypto_sign_PUBLICKEYBYTES);
    if (signatureBytes.isEmpty() || keyBytes.isEmpty())
        return Verdict::Malformed;
    // A failed libsodium start can only give Wrong, never Genuine.
    if (sodium_init() < 0)
        return Verdict::Wrong;
    const int result = crypto_sign_verify_detached(
        reinterpret_cast<const unsigned char *>(signatureBytes.constData()), data,
        static_cast<unsigned long long>(size), reinterpret_cast<const unsigned char *>(keyBytes.constData()));
    return result == 0 ? Verdict::Genuine : Verdict::Wrong;
}

bool isKey(const QString &publicKey)
{
    return !decoded(publicKey, crypto_sign_PUBLICKEYBYTES).isEmpty();
}

Verdict verify(const QByteArray &data, const QString &signature, const QString &publicKey)
{
    return verify(reinterpret_cast<const uchar *>(data.constData()), data.size(), signature, publicKey);
}

} // namespace DriverSignature
