// qm_cloudtool: the cloud layer's texture and shell.
//
//   qm_cloudtool texture <out.dds|out.png> <tile dir> <width>
//       The cloud map: the alpha of the eight tiles clouds_N1..4.png (90 N to
//       the equator) and clouds_S1..4.png (the equator to 90 S) as one
//       plate carrée picture of `width` x width / 2. The tiles' columns
//       beside 0 degrees of longitude carry a seam; they are blended across
//       from their neighbours, so the map wraps without a visible edge. A
//       ".dds" file holds the cloud cover alone, in one uncompressed 8-bit
//       channel that the engine loads without decoding (the shell's shader
//       reads the cover from it); any other name gets a picture of white
//       texels with the cover as alpha.
//   qm_cloudtool scene <out.SSS> <radius> <texture name>
//       The scene "clouds.SSS": entity and node "Clouds01", a UV sphere of
//       that radius around the globe's centre with the map laid on it like
//       the globe's own textures, in the material "Clouds01" of kind
//       DiffuseAlpha.
#include <Ogre.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/clouds/CloudMap.h"
#include "content/globetex/Dds.h"
#include "content/globetex/GlobeImage.h"
#include "content/globetex/ImageFiles.h"
#include "content/scenetool/CodecRoot.h"
#include "content/scenetool/SceneWriter.h"
#include "content/scenetool/ToolMain.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qm_cloudtool texture <out.dds|out.png> <tile dir> <width>\n"
               "       qm_cloudtool scene <out.SSS> <radius> <texture name>\n");
  return 2;
}

int Texture(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage();
  const int width = std::atoi(args[2].c_str());
  if (width < 16 || width > 8192) throw std::runtime_error("bad width " + args[2]);
  scenetool::CodecRoot root("qm_cloudtool.log", QM_OGRE_PLUGIN_DIR);
  std::vector<std::vector<globetex::Image>> tiles(2);
  for (int row = 0; row < 2; ++row)
    for (int column = 1; column <= 4; ++column)
      tiles[row].push_back(globetex::LoadImageFile(
          args[1] + "/clouds_" + (row == 0 ? "N" : "S") + std::to_string(column) + ".png", 4));
  globetex::Image map = clouds::CloudMap(globetex::Mosaic(tiles));
  while (map.width > width) map = globetex::HalfSize(map);
  const std::string& out = args[0];
  if (out.size() > 4 && out.compare(out.size() - 4, 4, ".dds") == 0) {
    globetex::Image cover(map.width, map.height, 1);
    for (size_t i = 0; i < cover.data.size(); ++i) cover.data[i] = map.data[i * map.channels + map.channels - 1];
    if (!globetex::WriteBytes(out, globetex::MakeUncompressedDds(cover))) throw std::runtime_error("cannot write " + out);
    return 0;
  }
  globetex::SaveImageFile(map, out);
  return 0;
}

int Scene(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage();
  const float radius = std::strtof(args[1].c_str(), nullptr);
  if (!(radius > 0.0f)) throw std::runtime_error("bad radius " + args[1]);
  ScenePack::Scene scene;
  *scene.add_materials() = scenetool::MakeMaterial("Clouds01", {{"DiffuseAlpha", {args[2]}}});
  const scenetool::MeshPart shell = scenetool::MakeUvSphere(radius, 128, 64, "Clouds01");
  *scene.add_geom_objects() = scenetool::MakeObject(
      scenetool::MakeProperties("Clouds01", "Scene Root", {{0, scenetool::Transform()}}), {{0, {shell}}});
  if (!scenetool::WriteScene(scene, args[0])) throw std::runtime_error("cannot write " + args[0]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return scenetool::RunTool("qm_cloudtool", argc, argv, Usage, {{"texture", Texture}, {"scene", Scene}});
}
