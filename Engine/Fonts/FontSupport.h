// Small services the font and text classes share: unique resource names
// and log lines.
#pragma once

#include <string>

namespace fonts_detail {

// The base followed by a running number kept per base, counting from 1.
std::string MakeUniqueName(const std::string& base);

// Writes a line to OGRE's log at normal level when a log manager exists.
void LogLine(const std::string& line);

}  // namespace fonts_detail
