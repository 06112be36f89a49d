#include "service/UpdateFiles.h"

#include <httplib.h>
#include <sodium.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

constexpr std::size_t Piece = 64 * 1024;

std::string base64(const unsigned char *bytes, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(size)).toBase64().toStdString();
}

bool readFile(const std::string &path, std::string &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    bytes = content.str();
    return !in.bad();
}

} // namespace

UpdatePublisher::UpdatePublisher() = default;
UpdatePublisher::~UpdatePublisher() = default;

void UpdatePublisher::setDriver(std::string bytes)
{
    std::lock_guard lock(m_mutex);
    m_driver = std::make_shared<const std::string>(std::move(bytes));
    sign();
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
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64Seed).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_SEEDBYTES || sodium_init() < 0)
        return false;
    std::lock_guard lock(m_mutex);
    m_seed = decoded.decoded.toStdString();
    sign();
    return true;
}

bool UpdatePublisher::loadSigningKey(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() != '#')
            return setSigningSeed(line);
    }
    return false;
}

void UpdatePublisher::sign()
{
    m_signature.clear();
    if (m_seed.size() != crypto_sign_SEEDBYTES || !m_driver)
        return;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(publicKey, secretKey, reinterpret_cast<const unsigned char *>(m_seed.data()));
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(m_driver->data()),
                         m_driver->size(), secretKey);
    sodium_memzero(secretKey, sizeof secretKey);
    m_signature = base64(signature, sizeof signature);
}

void UpdatePublisher::setMode(Mode mode)
{
    std::lock_guard lock(m_mutex);
    m_mode = mode;
}

void UpdatePublisher::reset()
{
    std::lock_guard lock(m_mutex);
    m_mode = Mode::NewerRelease;
    m_chunkDelayMs = 0;
}

bool UpdatePublisher::serve(const httplib::Request &request, httplib::Response &response,
                            const std::string &baseAddress) const
{
    std::unique_lock lock(m_mutex);
    const Mode mode = m_mode;
    const int delayMs = m_chunkDelayMs;
    const std::string signature = m_signature;
    std::shared_ptr<const std::string> driver = m_driver;
    lock.unlock();

    response.set_header("Cache-Control", "no-cache");
    if (request.path == ReleaseInfoPath) {
        const bool newer = mode != Mode::NoNewerRelease;
        std::string info = std::string(newer ? NewerReleaseDate : InstalledReleaseDate) + "\r\n"
            + (newer ? "June release" : "March release") + "\r\n" + baseAddress + DriverPath + "\r\n";
        if (!signature.empty())
            info += signature + "\r\n";
        response.set_content(info, "text/plain; charset=utf-8");
        return true;
    }
    if (request.path != DriverPath)
        return false;
    if (!driver) {
        response.status = 404;
        return true;
    }
    if (mode == Mode::TamperedFile && !driver->empty()) {
        auto changed = std::make_shared<std::string>(*driver);
        (*changed)[changed->size() / 2] ^= 0x01;
        driver = std::move(changed);
    }
    // A cut download: the length announced is the whole file's, but the
    // connection closes half-way.
    const std::size_t sent = mode == Mode::DownloadFails ? driver->size() / 2 : driver->size();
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
    else {
        response.status = 400;
        response.set_content("{\"error\":\"mode is one of none, newer, fails, tampered\"}", "application/json");
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_mode = mode;
        m_chunkDelayMs = qBound(0, object.value(u"chunkDelayMs").toInt(), 10000);
    }
    response.set_content("{\"ok\":true}", "application/json");
}
