#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

// The maker's signed word about one driver release. Everything that decides
// whether a driver is installed is in it, under one Ed25519 signature:
//
//   product: <ReleaseStatement::expectedProduct()>
//   version: 2                    (a whole number that only ever grows)
//   date: 2026-06-15
//   name: June release
//   file: librovix.so
//   size: 655360
//   sha256: <64 hex digits of the library>
//   min-program: 1.0.0            (the oldest program the driver works with)
//   signature: <base64 signature of every byte above this line>
//
// The signature line is the last; unknown lines above it are signed like the
// rest and ignored, so a later statement may say more.
struct ReleaseStatement
{
    QString product;
    qint64 version = 0;
    QDate date;
    QString name;
    QString file;
    qint64 size = -1;
    QByteArray sha256; // raw 32 bytes
    QString minProgram;

    // The product a driver of this build's platform is released for: a
    // statement for another product or platform is never taken.
    static QString expectedProduct();

    // The statement's lines without the signature, as they are signed.
    QByteArray unsignedText() const;
    // The statement signed with a 32-byte Ed25519 seed (the maker's tools,
    // the local service and the tests).
    QByteArray signedText(const QByteArray &seed) const;

    enum class Problem {
        None,
        Unsigned,      // no signature line
        BadSignature,  // the signature does not verify with the key
        Malformed,     // a required line is missing or not of its form
        OtherProduct,  // signed, but for another product or platform
        NoKey,         // the copy has no key line
        BadKey,        // the key line is not an Ed25519 key
    };

    // Verifies the signature with the base64 key, then reads the lines.
    // Every problem has its own text in `detail`.
    static ReleaseStatement read(const QByteArray &bytes, const QString &publicKey, Problem *problem,
                                 QString *detail);

    // Whether the library at path is the file this statement describes (its
    // size and SHA-256); with the reason when not.
    bool describes(const QString &libraryPath, QString *detail) const;
    // Whether this program version is at least minProgram.
    bool worksWith(const QString &programVersion) const;
};
