/*
 * Publishes a driver update over HTTP: a release-info file, a signed release statement and the
 * driver download, each of which can be made to misbehave by a mode set through admin. The driver
 * bytes sit in a shared pointer to const, and the mode and admin overrides sit behind m_mutex.
 * serve copies all of them under the lock and answers without it, so a download in progress keeps
 * the bytes it began with. statement signs with the seed set by setSigningSeed or loadSigningKey.
 */
#include "service/UpdateFiles.h"

#include "app/update/logic/DriverFileNames.h"
#include "app/update/logic/ReleaseStatement.h"

#include <httplib.h>
#include <sodium.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Largest chunk handed to the sink per call, 64 KiB; with a chunk delay set, each chunk after the
// first waits that long.
constexpr std::size_t Piece = 64 * 1024;

bool readFile(const std::string &path, std::string &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    bytes = content.str();
    // A failure to open or a read error gives false; an empty file succeeds with empty bytes.
    return !in.bad();
}

} // namespace

UpdatePublisher::UpdatePublisher() = default;
UpdatePublisher::~UpdatePublisher() = default;

void UpdatePublisher::setDriver(std::string bytes)
{
    std::lock_guard lock(m_mutex);
    // A new pointer replaces the old one, so a download that copied the old pointer in serve keeps
    // streaming the old bytes.
    m_driver = std::make_shared<const std::string>(std::move(bytes));
}

bool UpdatePublisher::loadDriver(const std::string &path)
{
    std::string bytes;
    if (!readFile(path, bytes))
        return false;
    setDriver(std::move(bytes));
    return true;
}

bool UpdatePublisher::setSigningSeed(const std::string &base64Seed)
{
    // Whitespace around the text is trimmed and any bad base64 character aborts decoding. The seed
    // must be exactly crypto_sign_SEEDBYTES long, and a failed sodium_init refuses too; nothing is
    // stored on failure.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64Seed).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_SEEDBYTES || sodium_init() < 0)
        return false;
    std::lock_guard lock(m_mutex);
    m_seed = decoded.decoded.toStdString();
    return true;
}

bool UpdatePublisher::loadSigningKey(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    // The first line that is neither empty nor a '#' comment decides; an unreadable file or one
    // holding only comments gives false.
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() != '#')
            return setSigningSeed(line);
    }
    return false;
}

std::string UpdatePublisher::statement() const
{
    // Reads members without locking, because serve calls it with m_mutex held. Without a driver
    // there is no statement, which serve answers with 404.
    if (!m_driver)
        return {};
    ReleaseStatement release;
    release.product = m_product.empty() ? ReleaseStatement::expectedProduct() : QString::fromStdString(m_product);
    // A version set through admin wins; otherwise NoNewerRelease states the installed version and
    // every other mode the newer one.
    release.version = m_version > 0 ? m_version
        : m_mode == Mode::NoNewerRelease ? InstalledVersion
                                         : NewerVersion;
    release.date = QDate::fromString(QString::fromStdString(m_date.empty() ? NewerReleaseDate : m_date), Qt::ISODate);
    release.name = release.version > InstalledVersion ? QStringLiteral("June release") : QStringLiteral("March release");
    release.file = DriverFileNames::installed();
    // Size and SHA-256 are taken over the unchanged bytes, so a TamperedFile download no longer
    // matches this hash.
    release.size = qint64(m_driver->size());
    release.sha256 = QCryptographicHash::hash(QByteArrayView(m_driver->data(), qsizetype(m_driver->size())),
                                              QCryptographicHash::Sha256);
    release.minProgram = m_minProgram.empty() ? QStringLiteral("1.0.0") : QString::fromStdString(m_minProgram);
    QByteArray text = release.signedText(QByteArray::fromStdString(m_seed));
    // The text is changed after signedText produced it, so the version line gains a leading 9
    // while the signature stays the one made over the original text.
    if (m_mode == Mode::ForgedStatement)
        text.replace("version: ", "version: 9");
    return text.toStdString();
}

void UpdatePublisher::setMode(Mode mode)
{
    std::lock_guard lock(m_mutex);
    m_mode = mode;
}

// Leaves the driver bytes and the signing seed alone; only the mode and the admin overrides go
// back to their defaults.
void UpdatePublisher::reset()
{
    std::lock_guard lock(m_mutex);
    m_mode = Mode::NewerRelease;
    m_chunkDelayMs = 0;
    m_version = 0;
    m_date.clear();
    m_product.clear();
    m_minProgram.clear();
}

bool UpdatePublisher::serve(const httplib::Request &request, httplib::Response &response,
                            const std::string &baseAddress) const
{
    // One snapshot under the lock, so a single answer never mixes the mode, statement and driver
    // of two configurations.
    std::unique_lock lock(m_mutex);
    const Mode mode = m_mode;
    const int delayMs = m_chunkDelayMs;
    const std::string release = statement();
    std::shared_ptr<const std::string> driver = m_driver;
    lock.unlock();

    response.set_header("Cache-Control", "no-cache");
    if (request.path == ReleaseInfoPath) {
        // Relative and absolute addresses, as makers write either.
        response.set_content(std::string("statement: release.txt\r\ndriver: ") + baseAddress + DriverPath + "\r\n",
                             "text/plain; charset=utf-8");
        return true;
    }
    if (request.path == StatementPath) {
        if (release.empty())
            response.status = 404;
        else
            response.set_content(release, "text/plain; charset=utf-8");
        return true;
    }
    // False tells the caller the path is none of the update paths.
    if (request.path != DriverPath)
        return false;
    if (!driver) {
        response.status = 404;
        return true;
    }
    // Flips the lowest bit of the middle byte in a private copy, such as byte 500 of a 1000-byte
    // file; the published bytes stay intact for later requests.
    if (mode == Mode::TamperedFile && !driver->empty()) {
        auto changed = std::make_shared<std::string>(*driver);
        (*changed)[changed->size() / 2] ^= 0x01;
        driver = std::move(changed);
    }
    // A cut download: the length announced is the whole file's, but the
    // connection closes half-way.
    const std::size_t sent = mode == Mode::DownloadFails ? driver->size() / 2 : driver->size();
    // The whole size is announced even when fewer bytes follow. For a 200000-byte file in
    // DownloadFails, sent is 100000: chunks of 65536 and 34464 go out, then the provider returns
    // false at offset 100000 and the connection ends short.
    response.set_content_provider(
        driver->size(), "application/octet-stream",
        [driver, sent, delayMs](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
            if (offset >= sent)
                return false;
            if (delayMs > 0 && offset > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            const std::size_t piece = std::min({ length, Piece, sent - offset });
            return sink.write(driver->data() + offset, piece);
        });
    return true;
}

void UpdatePublisher::admin(const httplib::Request &request, httplib::Response &response)
{
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    const QString name = object.value(u"mode").toString();
    Mode mode;
    if (name == u"none")
        mode = Mode::NoNewerRelease;
    else if (name == u"newer")
        mode = Mode::NewerRelease;
    else if (name == u"fails")
        mode = Mode::DownloadFails;
    else if (name == u"tampered")
        mode = Mode::TamperedFile;
    else if (name == u"forged")
        mode = Mode::ForgedStatement;
    else {
        // An unknown or missing mode leaves every setting as it was.
        response.status = 400;
        response.set_content("{\"error\":\"mode is one of none, newer, fails, tampered, forged\"}",
                             "application/json");
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_mode = mode;
        // Every field is replaced on each call, so an absent field becomes 0 or empty and falls
        // back to its default in statement. chunkDelayMs is bounded to 0–10000 ms, and a negative
        // version becomes 0.
        m_chunkDelayMs = qBound(0, object.value(u"chunkDelayMs").toInt(), 10000);
        m_version = qMax(0, object.value(u"version").toInt());
        m_date = object.value(u"date").toString().toStdString();
        m_product = object.value(u"product").toString().toStdString();
        m_minProgram = object.value(u"minProgram").toString().toStdString();
    }
    response.set_content("{\"ok\":true}", "application/json");
}
