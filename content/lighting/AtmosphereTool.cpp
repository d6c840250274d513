// qm_atmospheretool: the atmosphere's glow ring and its texture.
//
//   qm_atmospheretool scene <out.SSS> <radius> <inner factor> <outer factor> <sectors>
//       The scene "atmosphere.SSS": entity and node "bb2_Atmosphere01", a flat
//       ring in the node's XZ plane from inner factor x radius to outer
//       factor x radius, its texture mapped flat across the ring's disc (the
//       disc's edge is the texture's edge), with the two-sided material
//       "Atmosphere_Glow" of kind DiffuseAlpha on "AtmosphereGlow.png".
//   qm_atmospheretool glow <out.png> <size> <inner factor> <outer factor>
//       The glow for the ring of those factors: a pale blue ring that rises
//       sharply at the ring's inner edge (inner / outer of the picture's half
//       width) and fades out toward the picture's edge; transparent inside
//       and outside.
#include <Ogre.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "content/lighting/AtmosphereRing.h"
#include "content/scenetool/CodecRoot.h"
#include "content/scenetool/SceneWriter.h"
#include "content/scenetool/ToolMain.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qm_atmospheretool scene <out.SSS> <radius> <inner factor> <outer factor> <sectors>\n"
               "       qm_atmospheretool glow <out.png> <size> <inner factor> <outer factor>\n");
  return 2;
}

int Scene(const std::vector<std::string>& args) {
  if (args.size() != 5) return Usage();
  const float radius = std::strtof(args[1].c_str(), nullptr);
  const float inner = std::strtof(args[2].c_str(), nullptr);
  const float outer = std::strtof(args[3].c_str(), nullptr);
  const long sectors = std::strtol(args[4].c_str(), nullptr, 10);
  if (!(radius > 0) || !(inner > 0) || !(outer > inner) || sectors < 3 || sectors > 4096) return Usage();

  ScenePack::Scene scene;
  // Clamped in both directions (bits 2-3 and 4-5 of the map flags).
  scenetool::MapSpec glow{"DiffuseAlpha", {atmosphere::kGlowTexture}, 0, (2 << 2) | (2 << 4)};
  *scene.add_materials() = scenetool::MakeMaterial(atmosphere::kMaterial, {glow}, true);
  const scenetool::MeshPart ring =
      atmosphere::MakeRing(radius * inner, radius * outer, static_cast<unsigned>(sectors), atmosphere::kMaterial);
  *scene.add_geom_objects() = scenetool::MakeObject(
      scenetool::MakeProperties(atmosphere::kEntity, "Scene Root", {{0, scenetool::Transform()}}), {{0, {ring}}});
  if (!scenetool::WriteScene(scene, args[0])) {
    std::fprintf(stderr, "cannot write %s\n", args[0].c_str());
    return 1;
  }
  return 0;
}

int Glow(const std::vector<std::string>& args) {
  if (args.size() != 4) return Usage();
  const long size = std::strtol(args[1].c_str(), nullptr, 10);
  const double innerFactor = std::strtod(args[2].c_str(), nullptr);
  const double outerFactor = std::strtod(args[3].c_str(), nullptr);
  if (size < 8 || size > 4096 || !(innerFactor > 0) || !(outerFactor > innerFactor)) return Usage();
  const double inner = innerFactor / outerFactor;
  scenetool::CodecRoot root("qm_atmospheretool.log", QM_OGRE_PLUGIN_DIR);
  const uint32_t n = static_cast<uint32_t>(size);
  Ogre::Image image(Ogre::PF_BYTE_RGBA, n, n);
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      const double dx = (x + 0.5) / n * 2 - 1, dy = (y + 0.5) / n * 2 - 1;
      const float a = atmosphere::GlowAlpha(std::sqrt(dx * dx + dy * dy), inner);
      image.setColourAt(Ogre::ColourValue(0.55f, 0.75f, 1.0f, a), x, y, 0);
    }
  image.save(args[0]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return scenetool::RunTool("qm_atmospheretool", argc, argv, Usage, {{"scene", Scene}, {"glow", Glow}});
}
