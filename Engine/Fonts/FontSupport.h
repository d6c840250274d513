// The log line helper of the font and text classes.
#pragma once

#include <string>

namespace fonts_detail {

// Writes a line to OGRE's log at normal level when a log manager exists.
void LogLine(const std::string& line);

}  // namespace fonts_detail
