/*
 * Writes, signs and reads release statements. unsignedText lays the fields out as "key: value"
 * lines in a fixed order, and signedText appends one signature line over exactly those bytes. read
 * works the other way: it takes the last line as the signature, verifies the bytes before it with
 * DriverSignature, and only then parses and checks the fields. describes and worksWith are meant
 * for a statement that read accepted, tested against a library file and a program version. read
 * reports through optional Problem and detail pointers, and problemText gives each Problem its
 * text.
 */
#include "app/update/logic/ReleaseStatement.h"

#include "app/update/logic/DriverSignature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QVersionNumber>

#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

// The space belongs to the prefix, so a last line "signature:abc" is not recognised and the
// statement reads as Unsigned.
constexpr QByteArrayView SignatureKey = "signature: ";

// Only the Malformed and OtherProduct texts use extra: the name of the offending field, or the
// product that was found.
QString problemText(ReleaseStatement::Problem problem, const QString &extra)
{
    switch (problem) {
    case ReleaseStatement::Problem::None:
        return {};
    case ReleaseStatement::Problem::Unsigned:
        return u"the release statement is not signed"_s;
    case ReleaseStatement::Problem::BadSignature:
        return u"the release statement's signature does not verify with this copy's update key"_s;
    case ReleaseStatement::Problem::Malformed:
        return u"the release statement is not readable (%1)"_s.arg(extra);
    case ReleaseStatement::Problem::OtherProduct:
        return u"the release statement is for another product (%1)"_s.arg(extra);
    case ReleaseStatement::Problem::NoKey:
        return u"this copy has no update key"_s;
    case ReleaseStatement::Problem::BadKey:
        return u"this copy's update key is not a valid key"_s;
    }
    // Reached only by a value outside the named cases.
    return {};
}

} // namespace

// The kernel type and the build CPU architecture are both part of the product, so a statement made
// for another system or processor fails the product check in read.
QString ReleaseStatement::expectedProduct()
{
    return u"Rovix web-mail driver for Zentrio+ (%1 %2)"_s.arg(QSysInfo::kernelType(),
                                                                QSysInfo::buildCpuArchitecture());
}

// The fields come out in this fixed order, whatever the field order of a statement that was read.
// sha256 is written as lowercase hex, and an invalid date gives an empty value.
QByteArray ReleaseStatement::unsignedText() const
{
    QByteArray text;
    const auto line = [&text](const char *key, const QString &value) {
        text += key;
        text += ": ";
        text += value.toUtf8();
        text += '\n';
    };
    line("product", product);
    line("version", QString::number(version));
    line("date", date.toString(Qt::ISODate));
    line("name", name);
    line("file", file);
    line("size", QString::number(size));
    line("sha256", QString::fromLatin1(sha256.toHex()));
    line("min-program", minProgram);
    return text;
}

// When the seed is not 32 bytes or libsodium cannot start, the text comes back unsigned, which
// read then rejects as Unsigned.
QByteArray ReleaseStatement::signedText(const QByteArray &seed) const
{
    const QByteArray text = unsignedText();
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    if (seed.size() != crypto_sign_SEEDBYTES || sodium_init() < 0)
        return text;
    crypto_sign_seed_keypair(publicKey, secretKey, reinterpret_cast<const unsigned char *>(seed.constData()));
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(text.constData()),
                         static_cast<unsigned long long>(text.size()), secretKey);
    // The secret key is wiped from the stack once the signature is made.
    sodium_memzero(secretKey, sizeof secretKey);
    return text + SignatureKey.toByteArray()
        + QByteArray(reinterpret_cast<const char *>(signature), sizeof signature).toBase64() + '\n';
}

// Every failure returns a default statement (version 0, size -1), so a caller that ignores problem
// never gets half-read fields.
ReleaseStatement ReleaseStatement::read(const QByteArray &bytes, const QString &publicKey, Problem *problem,
                                        QString *detail)
{
    ReleaseStatement statement;
    const auto fail = [&](Problem what, const QString &extra = {}) {
        if (problem)
            *problem = what;
        if (detail)
            *detail = problemText(what, extra);
        return ReleaseStatement();
    };
    // The key is checked first, so a copy without a key reports NoKey even for bytes that are not
    // a statement at all.
    if (publicKey.trimmed().isEmpty())
        return fail(Problem::NoKey);

    // The signature line is the last line; what it signs is every byte
    // before it, exactly as it arrived.
    QByteArray body = bytes;
    // Trailing line ends are trimmed only to find the last line. For "a\nsignature: X\n\n", body
    // is "a\nsignature: X", lineStart is 2 and the signed part is "a\n".
    while (body.endsWith('\n') || body.endsWith('\r'))
        body.chop(1);
    // With no newline, lastIndexOf gives -1 and lineStart 0. The whole text is then the signature
    // line, and the signed part is empty.
    const qsizetype lineStart = body.lastIndexOf('\n') + 1;
    if (!body.mid(lineStart).startsWith(SignatureKey))
        return fail(Problem::Unsigned);
    // Trimming drops a "\r" that a CRLF line end leaves before the newline.
    const QString signature = QString::fromLatin1(body.mid(lineStart + SignatureKey.size())).trimmed();
    // Taken from the untouched bytes, so the signed part keeps its own final newline, as
    // signedText produced it.
    const QByteArray signedPart = bytes.left(lineStart);
    switch (DriverSignature::verify(signedPart, signature, publicKey)) {
    case DriverSignature::Verdict::Genuine:
        break;
    case DriverSignature::Verdict::Missing:
        return fail(Problem::Unsigned);
    case DriverSignature::Verdict::Malformed:
        // A Malformed verdict can come from either the signature or the key; isKey tells which of
        // the two it was.
        if (!DriverSignature::isKey(publicKey))
            return fail(Problem::BadKey);
        return fail(Problem::BadSignature);
    case DriverSignature::Verdict::Wrong:
        return fail(Problem::BadSignature);
    }

    QHash<QString, QString> fields;
    // Only signed lines are parsed, and the first line with a given key wins. A later duplicate is
    // ignored, and so is a line that starts with a colon or has none.
    for (const QByteArray &line : signedPart.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        const qsizetype colon = text.indexOf(u':');
        if (colon > 0 && !fields.contains(text.left(colon)))
            fields.insert(text.left(colon), text.mid(colon + 1).trimmed());
    }
    // One to fifteen digits keeps the number below 10^15, so toLongLong cannot overflow. Leading
    // zeros pass, so "007" reads as 7.
    static const QRegularExpression digits(u"^\\d{1,15}$"_s);
    // Sixty-four hex digits make exactly the 32 bytes of a SHA-256.
    static const QRegularExpression hex(u"^[0-9a-fA-F]{64}$"_s);
    statement.product = fields.value(u"product"_s);
    // The product is checked before the other fields, so a statement for another platform is
    // reported as OtherProduct even when its other lines are malformed.
    if (statement.product != expectedProduct())
        return fail(Problem::OtherProduct, statement.product);
    const QString version = fields.value(u"version"_s);
    const QString size = fields.value(u"size"_s);
    const QString sha = fields.value(u"sha256"_s);
    if (!digits.match(version).hasMatch())
        return fail(Problem::Malformed, u"version"_s);
    if (!digits.match(size).hasMatch())
        return fail(Problem::Malformed, u"size"_s);
    if (!hex.match(sha).hasMatch())
        return fail(Problem::Malformed, u"sha256"_s);
    statement.version = version.toLongLong();
    statement.size = size.toLongLong();
    statement.sha256 = QByteArray::fromHex(sha.toLatin1());
    // The date and the name are not checked; a date that does not parse stays an invalid QDate
    // without failing the read.
    statement.date = QDate::fromString(fields.value(u"date"_s), Qt::ISODate);
    statement.name = fields.value(u"name"_s);
    statement.file = fields.value(u"file"_s);
    statement.minProgram = fields.value(u"min-program"_s);
    // The file name is used to pick the library out of a folder: a plain
    // name, never a path.
    if (statement.file.isEmpty() || statement.file.contains(u'/') || statement.file.contains(u'\\')
        || statement.file.startsWith(u'.'))
        return fail(Problem::Malformed, u"file"_s);
    // Refuses an empty or non-numeric min-program, so that worksWith always compares against a
    // real version.
    if (QVersionNumber::fromString(statement.minProgram).isNull())
        return fail(Problem::Malformed, u"min-program"_s);
    // On success detail is left untouched; only problem is reset to None.
    if (problem)
        *problem = Problem::None;
    return statement;
}

bool ReleaseStatement::describes(const QString &libraryPath, QString *detail) const
{
    QFile file(libraryPath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (detail)
            *detail = u"the driver file cannot be read (%1)"_s.arg(file.errorString());
        return false;
    }
    // The size is compared first, so a file of the wrong length is never hashed.
    if (file.size() != size) {
        if (detail)
            *detail = u"the driver file has %1 bytes where its release statement says %2"_s.arg(file.size())
                          .arg(size);
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the rest of the open file and returns false on a read error, which is reported
    // the same as a hash mismatch.
    if (!hash.addData(&file) || hash.result() != sha256) {
        if (detail)
            *detail = u"the driver file is not the one its release statement describes"_s;
        return false;
    }
    return true;
}

bool ReleaseStatement::worksWith(const QString &programVersion) const
{
    // For example, program "1.4.2" works with min-program "1.2.0", while "1.1.9" does not.
    return QVersionNumber::fromString(programVersion) >= QVersionNumber::fromString(minProgram);
}
