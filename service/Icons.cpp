/*
 * Draws small GIF images from rows of palette letters and serves them by name. encodeGif writes
 * the header, a four-entry colour table, a transparency extension and an image descriptor, then
 * gives each pixel's code to BitWriter and splits the packed bytes into length-prefixed blocks.
 * gif builds its table of named icons on the first call and then only looks names up in it.
 */
#include "service/Icons.h"

#include <cstdint>
#include <cstring>
#include <map>

namespace {

// Packs codes into bytes least significant bit first, as GIF image data requires. buffer keeps the
// bits that do not yet fill a byte; bits counts them and stays below 8 after each put.
struct BitWriter
{
    std::string bytes;
    std::uint32_t buffer = 0;
    int bits = 0;

    void put(unsigned code, int width)
    {
        // With fewer than eight bits pending and codes of three bits, the 32-bit buffer cannot
        // overflow.
        buffer |= code << bits;
        bits += width;
        while (bits >= 8) {
            bytes.push_back(static_cast<char>(buffer & 0xff));
            buffer >>= 8;
            bits -= 8;
        }
    }
    // Writes out a last partial byte padded with zero bits, then resets for reuse.
    void flush()
    {
        if (bits > 0)
            bytes.push_back(static_cast<char>(buffer & 0xff));
        buffer = 0;
        bits = 0;
    }
};

// Or-ing 0x20 lower-cases a letter, so both "C" and "c" give 12. Characters other than hex digits
// are not checked.
int hexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

} // namespace

namespace Icons {

std::string encodeGif(const char *const rows[], int height, const char *palette)
{
    // The width comes from the first row only, so every row must be at least that long.
    const int width = static_cast<int>(std::strlen(rows[0]));
    std::string out = "GIF89a";
    auto word = [&out](int value) {
        out.push_back(static_cast<char>(value & 0xff));
        out.push_back(static_cast<char>((value >> 8) & 0xff));
    };
    word(width);
    word(height);
    out.push_back(static_cast<char>(0x81)); // global colour table of 4 entries
    out.push_back('\0');
    out.push_back('\0');
    // Entry 0 is the transparent one; the palette gives up to three "rrggbb" colours.
    out.append("\xff\xff\xff", 3);
    for (int i = 0; i < 3; ++i) {
        // Each colour takes six hex digits. A palette too short for an entry leaves that entry
        // black; for example "d01010" fills entry 1, and entries 2 and 3 get "000000".
        const char *hex = std::strlen(palette) >= static_cast<std::size_t>(6 * (i + 1)) ? palette + 6 * i : "000000";
        for (int c = 0; c < 3; ++c)
            out.push_back(static_cast<char>(hexValue(hex[2 * c]) * 16 + hexValue(hex[2 * c + 1])));
    }
    out.append("\x21\xf9\x04\x01\x00\x00\x00\x00", 8); // transparency: index 0
    out.push_back(',');
    word(0);
    word(0);
    word(width);
    word(height);
    out.push_back('\0');
    out.push_back('\x02'); // minimum code size

    // No compression: a clear code before every second pixel keeps every code
    // three bits wide, which any decoder reads.
    BitWriter writer;
    // Starting at 2 makes the very first pixel emit a clear code.
    int sinceClear = 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // With a minimum code size of 2, clear is code 4, end is code 5 and new entries start
            // at 6. Clearing every two pixels keeps the decoder's next free code at most 7, below
            // the 8 that would widen codes to four bits.
            if (sinceClear == 2) {
                writer.put(4, 3);
                sinceClear = 0;
            }
            const char c = rows[y][x];
            // '.' maps to 0, the transparent entry, and 'a', 'b' and 'c' map to entries 1 to 3.
            // Any other letter wraps round through & 3.
            const unsigned index = c == '.' ? 0 : static_cast<unsigned>(c - 'a' + 1) & 3;
            writer.put(index, 3);
            ++sinceClear;
        }
    }
    // The end-of-information code, written after the last pixel.
    writer.put(5, 3);
    writer.flush();
    // Each block is at most 255 bytes and starts with its length. A zero-length block and the ';'
    // trailer close the file.
    for (std::size_t at = 0; at < writer.bytes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, writer.bytes.size() - at);
        out.push_back(static_cast<char>(n));
        out.append(writer.bytes, at, n);
    }
    out.push_back('\0');
    out.push_back(';');
    return out;
}

const std::string &gif(const std::string &name)
{
    // The static map is built once and lives for the whole process, so the references that gif
    // returns stay valid.
    static const std::map<std::string, std::string> icons = [] {
        std::map<std::string, std::string> m;
        static const char *const high[] = {"....aa....", "...aaaa...", "...aaaa...", "...aaaa...", "....aa....",
                                           "....aa....", "....aa....", "..........", "....aa....", "....aa...."};
        static const char *const low[] = {"....aa....", "....aa....", "....aa....", "....aa....", "....aa....",
                                          "aa..aa..aa", ".aa.aa.aa.", "..aaaaaa..", "...aaaa...", "....aa...."};
        static const char *const attach[] = {"...aaaa...", "..a....a..", "..a.aa.a..", "..a.aa.a..", "..a.aa.a..",
                                             "..a.aa.a..", "..a.aa.a..", "..a....a..", "..a....a..", "...aaaa..."};
        static const char *const del[] = {"aa......aa", ".aa....aa.", "..aa..aa..", "...aaaa...", "....aa....",
                                          "...aaaa...", "..aa..aa..", ".aa....aa.", "aa......aa", ".........."};
        static const char *const send[] = {"aaaaaaaaaaaaaa", "ab..........ba", "a.b........b.a", "a..b......b..a",
                                           "a...b....b...a", "a....b..b....a", "a.....bb.....a", "a............a",
                                           "a............a", "aaaaaaaaaaaaaa"};
        static const char *const newMail[] = {"aaaaaaaaaaaa", "abbbbbbbbbba", "aabbbbbbbbaa", "abaabbbbaaba",
                                              "abbbaaaabbba", "abbbbbbbbbba", "abbbbbbbbbba", "aaaaaaaaaaaa"};
        static const char *const read[] = {".....aa.....", "...aabbaa...", ".aabbbbbbaa.", "aabbbbbbbbaa",
                                           "abaabbbbaaba", "abbbaaaabbba", "abbbbbbbbbba", "aaaaaaaaaaaa"};
        static const char *const logo[] = {"aaaaaaaaaaaaaaaa", "abbbbbbbbbbbbbba", "abaabbbbbbbbaaba",
                                           "abbbaabbbbaabbba", "abbbbbaaaabbbbba", "abbbbbbbbbbbbbba",
                                           "abbbbbbbbbbbbbba", "aaaaaaaaaaaaaaaa"};
        // These keys are the file names that the pages ask for under "/images/".
        m["i.p.importance.h.gif"] = encodeGif(high, 10, "d01010");
        m["i.p.importance.l.gif"] = encodeGif(low, 10, "2050c0");
        m["i.p.attach.gif"] = encodeGif(attach, 10, "505050");
        m["i.p.delete.gif"] = encodeGif(del, 10, "c02020");
        // A twelve-digit palette fills both 'a' and 'b'; the six-digit palettes above fill only
        // 'a'.
        m["i.p.send.gif"] = encodeGif(send, 10, "205090c0d8f0");
        m["i.p.newmail.gif"] = encodeGif(newMail, 8, "806000ffd860");
        m["i.p.read.gif"] = encodeGif(read, 8, "808080f0f0f0");
        m["i.p.logo.gif"] = encodeGif(logo, 8, "ffffff3366cc");
        return m;
    }();
    static const std::string none;
    const auto it = icons.find(name);
    // An unknown name gets a reference to a static empty string, so the caller still holds a valid
    // reference.
    return it == icons.end() ? none : it->second;
}

} // namespace Icons
