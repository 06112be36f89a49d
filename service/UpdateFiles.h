#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// What the maker's update server publishes for the program's update check,
// under "/update/": "update_info.txt" (release date "dd.mm.yyyy", a name for
// the release, the driver's address, and the driver's Ed25519 signature in
// base64 when a signing key is set) and the driver file itself,
// "/update/librovix2.so".
//
// A switch chooses what the check meets, so that the demo and the tests can
// run every outcome:
//   "none"      no newer release: the published date is the installed one's
//   "newer"     a newer release with a genuine, signed driver (the default)
//   "fails"     a newer release whose driver download breaks off half-way
//   "tampered"  a newer release whose driver has one byte changed after
//               signing, so its signature does not verify
// Admin: POST /_admin/update {"mode": "...", "chunkDelayMs": N}; the driver is
// sent in 64 KiB pieces, with N milliseconds between them when given.
class UpdatePublisher
{
public:
    enum class Mode { NoNewerRelease, NewerRelease, DownloadFails, TamperedFile };

    // The release the demo installation ships with, and the newer one.
    static constexpr const char *InstalledReleaseDate = "01.03.2026";
    static constexpr const char *NewerReleaseDate = "15.06.2026";
    static constexpr const char *DriverPath = "/update/librovix2.so";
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
    void sign();

    mutable std::mutex m_mutex;
    Mode m_mode = Mode::NewerRelease;
    int m_chunkDelayMs = 0;
    std::shared_ptr<const std::string> m_driver;
    std::string m_seed;      // raw 32 bytes, or empty
    std::string m_signature; // base64, or empty
};
