// qm_scenetool: writes the program's ScenePack scenes and prepares their
// images.
//
//   qm_scenetool globe <out.SSS> <radius> <segments> <rings> <diffuse> [<bump>]
//       A UV sphere (Z the polar axis, longitude 0 toward -Y) named "Globe"
//       with normals and one texture set, and its material "Globe" of kind
//       Diffuse (or Diffuse-Bump with a bump texture).
//   qm_scenetool text <description.txt> <out.SSS>
//       A scene described in text (see SceneText.h).
//   qm_scenetool image <in> <out> [<max width>]
//       Decodes an image, halves it until it is at most <max width> wide and
//       writes it in the format named by the output's extension.
//   qm_scenetool flat-normal-map <out> <width> <height>
//       A tangent-space normal map that bends nothing.
#include <Ogre.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "content/scenetool/CodecRoot.h"
#include "content/scenetool/SceneText.h"
#include "content/scenetool/SceneWriter.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qm_scenetool globe <out.SSS> <radius> <segments> <rings> <diffuse> [<bump>]\n"
               "       qm_scenetool text <description.txt> <out.SSS>\n"
               "       qm_scenetool image <in> <out> [<max width>]\n"
               "       qm_scenetool flat-normal-map <out> <width> <height>\n");
  return 2;
}

std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  Ogre::StringUtil::toLowerCase(ext);
  return ext;
}

int ConvertImage(const std::string& in, const std::string& out, unsigned maxWidth) {
  std::string bytes;
  if (!scenetool::ReadFile(in, bytes)) {
    std::fprintf(stderr, "cannot read %s\n", in.c_str());
    return 1;
  }
  scenetool::CodecRoot root("qm_scenetool.log", QM_OGRE_PLUGIN_DIR);
  Ogre::DataStreamPtr stream = std::make_shared<Ogre::MemoryDataStream>(&bytes[0], bytes.size(), false, true);
  Ogre::Image image;
  image.load(stream, Extension(in));
  uint32_t w = image.getWidth(), h = image.getHeight();
  while (maxWidth && w > maxWidth) {
    w /= 2;
    h /= 2;
  }
  if (w != image.getWidth()) image.resize(static_cast<Ogre::ushort>(w), static_cast<Ogre::ushort>(h));
  image.save(out);
  return 0;
}

int FlatNormalMap(const std::string& out, unsigned width, unsigned height) {
  scenetool::CodecRoot root("qm_scenetool.log", QM_OGRE_PLUGIN_DIR);
  Ogre::Image image(Ogre::PF_BYTE_RGB, width, height);
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) image.setColourAt(Ogre::ColourValue(0.5f, 0.5f, 1.0f), x, y, 0);
  image.save(out);
  return 0;
}

int Globe(const std::vector<std::string>& args) {
  if (args.size() < 5) return Usage();
  const std::string& out = args[0];
  const float radius = std::strtof(args[1].c_str(), nullptr);
  const unsigned segments = static_cast<unsigned>(std::strtoul(args[2].c_str(), nullptr, 10));
  const unsigned rings = static_cast<unsigned>(std::strtoul(args[3].c_str(), nullptr, 10));
  if (!(radius > 0) || segments < 3 || rings < 2) return Usage();

  ScenePack::Scene scene;
  std::vector<scenetool::MapSpec> maps{{"Diffuse", {args[4]}}};
  if (args.size() > 5) maps.push_back({"Bump", {args[5]}});
  *scene.add_materials() = scenetool::MakeMaterial("Globe", maps);
  scenetool::MeshPart sphere = scenetool::MakeUvSphere(radius, segments, rings, "Globe");
  *scene.add_geom_objects() = scenetool::MakeObject(
      scenetool::MakeProperties("Globe", "Scene Root", {{0, scenetool::Transform()}}), {{0, {sphere}}});
  if (!scenetool::WriteScene(scene, out)) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

int Text(const std::string& in, const std::string& out) {
  std::string text;
  if (!scenetool::ReadFile(in, text)) {
    std::fprintf(stderr, "cannot read %s\n", in.c_str());
    return 1;
  }
  const size_t slash = in.rfind('/');
  ScenePack::Scene scene;
  std::string error;
  if (!scenetool::ParseSceneText(text, slash == std::string::npos ? "." : in.substr(0, slash), scene, error)) {
    std::fprintf(stderr, "%s: %s\n", in.c_str(), error.c_str());
    return 1;
  }
  if (!scenetool::WriteScene(scene, out)) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "globe") return Globe(args);
    if (command == "text" && args.size() == 2) return Text(args[0], args[1]);
    if (command == "image" && args.size() >= 2)
      return ConvertImage(args[0], args[1], args.size() > 2 ? static_cast<unsigned>(std::stoul(args[2])) : 0);
    if (command == "flat-normal-map" && args.size() == 3)
      return FlatNormalMap(args[0], static_cast<unsigned>(std::stoul(args[1])),
                           static_cast<unsigned>(std::stoul(args[2])));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qm_scenetool: %s\n", e.what());
    return 1;
  }
  return Usage();
}
