#pragma once

#include <string>
#include <vector>

// Attachment and image names that a hostile or broken service could send:
// separators, "..", absolute paths, control characters, names of 300
// characters, names no file system takes, and many spellings that collide
// once cleaned. UTF-8; the first count names, the kinds repeating with a
// running number where they take one.
std::vector<std::string> hostileNames(int count);
