// qm_watertool: the procedural textures of the ocean water and the particle
// clouds.
//
//   qm_watertool bump <out.dds|out.png> <size> <period> <octaves> <height> <seed>
//       A tileable normal map of summed lattice noise (see SeaTextures.h).
//       ".dds": uncompressed 24-bit, top level only (the engine makes the
//       mipmaps); any other name goes through the image codecs.
//   qm_watertool atlas <out.dds|out.png> <size>
//       The 3 x 3 cell atlas of cloud puffs of the particle clouds.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/globetex/Dds.h"
#include "content/globetex/ImageFiles.h"
#include "content/scenetool/CodecRoot.h"
#include "content/scenetool/ToolMain.h"
#include "content/water/SeaTextures.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qm_watertool bump <out.dds|out.png> <size> <period> <octaves> <height> <seed>\n"
               "       qm_watertool atlas <out.dds|out.png> <size>\n");
  return 2;
}

void Save(const globetex::Image& image, const std::string& out) {
  if (out.size() > 4 && out.compare(out.size() - 4, 4, ".dds") == 0) {
    if (!globetex::WriteBytes(out, globetex::MakeUncompressedDds(image))) throw std::runtime_error("cannot write " + out);
    return;
  }
  scenetool::CodecRoot root("qm_watertool.log", QM_OGRE_PLUGIN_DIR);
  globetex::SaveImageFile(image, out);
}

int Bump(const std::vector<std::string>& args) {
  if (args.size() != 6) return Usage();
  const int size = std::atoi(args[1].c_str());
  const int period = std::atoi(args[2].c_str());
  const int octaves = std::atoi(args[3].c_str());
  const float height = std::strtof(args[4].c_str(), nullptr);
  const uint32_t seed = static_cast<uint32_t>(std::strtoul(args[5].c_str(), nullptr, 10));
  if (size < 4 || size > 4096 || period < 1 || octaves < 1 || octaves > 8 || !(height > 0.0f))
    throw std::runtime_error("bad bump map arguments");
  Save(sea::SeaBumpMap(size, period, octaves, height, seed), args[0]);
  return 0;
}

int Atlas(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage();
  const int size = std::atoi(args[1].c_str());
  Save(sea::CloudParticleAtlas(size, 17u), args[0]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return scenetool::RunTool("qm_watertool", argc, argv, Usage, {{"bump", Bump}, {"atlas", Atlas}});
}
