// Small services the font and text classes share: unique resource names,
// log lines and the texture lookup by file name.
#pragma once

#include <string>

namespace fonts_detail {

// The base followed by a running number kept per base, counting from 1.
std::string MakeUniqueName(const std::string& base);

// Writes a line to OGRE's log at normal level when a log manager exists.
void LogLine(const std::string& line);

// Finds a texture file for a texture name the way the scene loader does
// without map and mode letters: the name's stem with ".pvr", ".dds", ".tga"
// and ".png" in that order, in any resource group. Loads the first one found
// into the group "General" unless a texture of that name is known already,
// and returns true with `resolved` set to its name; otherwise false with
// `resolved` = `name`.
bool LoadTexture(const std::string& name, std::string& resolved);

}  // namespace fonts_detail
