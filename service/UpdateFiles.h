#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// What the maker's update server publishes for the program's update check,
// under "/update/": "update_info.txt", which only points at the two files
// ("statement: <address>", "driver: <address>"), the signed release statement
// "release.txt" (ReleaseStatement) and the driver file itself,
// "/update/librovix2.so".
//
// A switch chooses what the check meets, so that the demo and the tests can
// run every outcome:
//   "none"      no newer release: the statement's version is the installed one's
//   "newer"     a newer release with a genuine, signed driver (the default)
//   "fails"     a newer release whose driver download breaks off half-way
//   "tampered"  a newer release whose driver has one byte changed after
//               signing: a good signature over other bytes
//   "forged"    a newer release whose statement was changed after signing
// Admin: POST /_admin/update {"mode": "...", "chunkDelayMs": N, "version": V,
// "date": "yyyy-mm-dd", "product": "...", "minProgram": "x.y.z"}; the
// driver is sent in 64 KiB pieces, with N milliseconds between them when
// given; the other fields replace what the statement says.
class UpdatePublisher
{
public:
    enum class Mode { NoNewerRelease, NewerRelease, DownloadFails, TamperedFile, ForgedStatement };

    // The release the demo installation ships with, and the newer one.
    static constexpr int InstalledVersion = 1;
    static constexpr int NewerVersion = 2;
    static constexpr const char *NewerReleaseDate = "2026-06-15";
    static constexpr const char *DriverPath = "/update/librovix2.so";
    static constexpr const char *StatementPath = "/update/release.txt";
    static constexpr const char *ReleaseInfoPath = "/update/update_info.txt";

    UpdatePublisher();
    ~UpdatePublisher();

    // The driver file offered as the newer release.
    void setDriver(std::string bytes);
    bool loadDriver(const std::string &path);
    // The secret key that signs it: a 32-byte Ed25519 seed in base64, as the
    // demo's key file holds it (lines starting with '#' are comments).
    bool setSigningSeed(const std::string &base64Seed);
    bool loadSigningKey(const std::string &path);

    void setMode(Mode mode);
    // The newer release in the default pace; the driver and key stay.
    void reset();

    // Answers the two published paths; false for any other.
    bool serve(const httplib::Request &request, httplib::Response &response,
               const std::string &baseAddress) const;
    void admin(const httplib::Request &request, httplib::Response &response);

private:
    std::string statement() const;

    mutable std::mutex m_mutex;
    Mode m_mode = Mode::NewerRelease;
    int m_chunkDelayMs = 0;
    std::shared_ptr<const std::string> m_driver;
    std::string m_seed; // raw 32 bytes, or empty
    int m_version = 0;  // 0: by the mode
    std::string m_date;
    std::string m_product;
    std::string m_minProgram;
};
