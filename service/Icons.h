#pragma once

#include <string>

// The small pictures of the service's pages ("i.p.attach.gif" and its kin),
// drawn in code so the service needs no files beside its data file.
namespace Icons {

// The GIF bytes of the named icon, or empty when there is no such icon.
const std::string &gif(const std::string &name);

// Encodes a picture given as rows of palette letters ('.' transparent, then
// the letters of palette in order) as a GIF with up to three colours.
std::string encodeGif(const char *const rows[], int height, const char *palette);

} // namespace Icons
