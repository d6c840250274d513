/*
 * Parses the scene text line by line: each line loses its '#' comment, the rest is split on
 * whitespace into Tokens, and Statement applies the first word to the item declared last. State
 * tracks that item through its kind and the last entry of the matching scene list. Materials,
 * lights, cameras and transform frames go straight into the scene message. Mesh frames and parts
 * are gathered in State and built into meshes only after the last line. Any problem is thrown as
 * an exception and becomes an error string, with the line number when it arose while reading a
 * line.
 */
#include "content/scenetool/SceneText.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "content/scenetool/SceneWriter.h"

namespace scenetool {
namespace {

// Errors in the text itself; thrown anywhere in parsing and caught, with any other std::exception,
// in ParseSceneText.
struct Syntax : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Holds the whitespace-separated words of one line, consumed front to back through m_Next; each
// reader throws Syntax naming `what` when the word is missing or malformed.
class Tokens {
 public:
  explicit Tokens(const std::string& line) {
    std::istringstream in(line);
    std::string t;
    while (in >> t) m_Items.push_back(t);
  }
  bool More() const { return m_Next < m_Items.size(); }
  // Looks without consuming, so optional keywords such as set, flags and size can be tried in
  // turn.
  bool Peek(const char* word) const { return More() && m_Items[m_Next] == word; }
  std::string Word(const char* what) {
    if (!More()) throw Syntax(std::string("missing ") + what);
    return m_Items[m_Next++];
  }
  float Float(const char* what) {
    const std::string w = Word(what);
    size_t used = 0;
    float f = 0;
    // The whole word must parse: stof reads only a prefix, so "1.5x" gives used 3 of 4 and is
    // rejected; words stof cannot read at all, or that are out of float range, throw and are
    // mapped to used 0 for the same error.
    try {
      f = std::stof(w, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != w.size()) throw Syntax(std::string("not a number for ") + what + ": " + w);
    return f;
  }
  long Int(const char* what) {
    const std::string w = Word(what);
    size_t used = 0;
    long v = 0;
    try {
      // Base 0 accepts C prefixes, so "0xFF0000FF" is read as hex and "010" as octal 8; this is
      // what lets vertex colours be written in hex.
      v = std::stol(w, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != w.size()) throw Syntax(std::string("not an integer for ") + what + ": " + w);
    return v;
  }
  // Called after every statement, so surplus words are an error rather than being ignored.
  void End() {
    if (More()) throw Syntax("unexpected " + m_Items[m_Next]);
  }

 private:
  std::vector<std::string> m_Items;
  size_t m_Next = 0;
};

// Kind of the item declared last; None before the first declaration and after an image.
enum class Kind { None, Material, Object, Light, Camera };

struct State {
  State(ScenePack::Scene& s, const std::string& dir) : scene(s), baseDir(dir) {}
  ScenePack::Scene& scene;
  std::string baseDir;
  Kind kind = Kind::None;
  // Mesh frames of objects are collected as parts and built at the end.
  struct ObjectGeometry {
    // Pairs of mesh-frame time and that frame's parts, in text order.
    std::vector<std::pair<int, std::vector<MeshPart>>> frames;
  };
  // Kept the same length as scene.geom_objects, so object i's geometry is geometry[i];
  // ParseSceneText relies on this when it builds the meshes.
  std::vector<ObjectGeometry> geometry;  // one per geom object

  // Transform frames go to the properties of the last object, light or camera, chosen by kind; a
  // frame after a material or an image, or before any declaration, is an error.
  ScenePack::ObjectProperties* Properties() {
    switch (kind) {
      case Kind::Object:
        return scene.mutable_geom_objects(scene.geom_objects_size() - 1)->mutable_properties();
      case Kind::Light:
        return scene.mutable_lights(scene.lights_size() - 1)->mutable_properties();
      case Kind::Camera:
        return scene.mutable_cameras(scene.cameras_size() - 1)->mutable_properties();
      default:
        throw Syntax("frame outside an object, light or camera");
    }
  }
  // Returns the part that vertex, triangle, sphere and bone statements extend: the last part of
  // the last mesh frame of the last object. geometry.back() exists whenever kind is Object,
  // because declaring an object adds its entry.
  MeshPart& Part() {
    if (kind != Kind::Object || geometry.back().frames.empty() || geometry.back().frames.back().second.empty())
      throw Syntax("geometry outside a part");
    return geometry.back().frames.back().second.back();
  }
};

// Alpha is read only when asked for and present, so "diffuse 1 0 0" gives alpha 1; lights pass
// false, so a fourth number there is left for End, which rejects it.
ScenePack::Color ReadColor(Tokens& t, bool withAlpha) {
  const float r = t.Float("red"), g = t.Float("green"), b = t.Float("blue");
  const float a = withAlpha && t.More() ? t.Float("alpha") : 1.0f;
  return MakeColor(r, g, b, a);
}

// Handles one non-empty line: the first word picks the branch, each branch consumes its own
// arguments, and End then checks that none are left.
void Statement(State& s, Tokens& t) {
  const std::string word = t.Word("statement");
  ScenePack::Scene& scene = s.scene;
  if (word == "image") {
    const std::string name = t.Word("image name"), file = t.Word("image file");
    std::string bytes;
    // Paths starting with '/' are kept; others are joined to baseDir, so with baseDir "scenes" the
    // file "earth.jpg" becomes "scenes/earth.jpg".
    const std::string path = file.size() && file[0] == '/' ? file : s.baseDir + "/" + file;
    if (!ReadFile(path, bytes)) throw Syntax("cannot read " + path);
    *scene.add_texture_images() = MakeImage(name, bytes);
    // An image is not an item that later statements can extend.
    s.kind = Kind::None;
  } else if (word == "material") {
    *scene.add_materials() = MakeMaterial(t.Word("material name"), {});
    // The material starts from MakeMaterial's defaults with no maps; the colour, two-sided,
    // alpha-reject and map statements that follow change it.
    s.kind = Kind::Material;
  } else if (word == "object") {
    const std::string name = t.Word("object name");
    // The parent is optional; any further word is left for End to reject.
    const std::string parent = t.More() ? t.Word("parent") : "Scene Root";
    ScenePack::GeomObject* o = scene.add_geom_objects();
    o->mutable_properties()->set_name(name);
    o->mutable_properties()->set_parent(parent);
    // Keeps geometry in step with geom_objects.
    s.geometry.emplace_back();
    s.kind = Kind::Object;
  } else if (word == "light") {
    // The light starts with white diffuse and specular and no frames; later diffuse, specular and
    // attenuation statements override these.
    const std::string name = t.Word("light name"), type = t.Word("light type");
    const std::string parent = t.More() ? t.Word("parent") : "Scene Root";
    ScenePack::Light::LightType lt;
    if (type == "point")
      lt = ScenePack::Light::POINT;
    else if (type == "spot")
      lt = ScenePack::Light::SPOT;
    else if (type == "directional")
      lt = ScenePack::Light::DIRECTIONAL;
    else
      throw Syntax("unknown light type " + type);
    *scene.add_lights() = MakeLight(MakeProperties(name, parent, {}), lt, MakeColor(1, 1, 1), MakeColor(1, 1, 1));
    s.kind = Kind::Light;
  } else if (word == "camera") {
    const std::string name = t.Word("camera name");
    const std::string parent = t.More() ? t.Word("parent") : "Scene Root";
    // The camera gets a default projection, given in radians, until a projection statement
    // replaces it.
    ScenePack::Camera* c = scene.add_cameras();
    *c->mutable_properties() = MakeProperties(name, parent, {});
    *c->mutable_projection() = MakeProjection(0.785398f, 4.0f / 3.0f, 1, 1000);
    s.kind = Kind::Camera;
  } else if (word == "diffuse" || word == "ambient" || word == "specular" || word == "emissive") {
    // Materials accept all four colours, with optional alpha; lights accept only diffuse and
    // specular, without alpha, so ambient after a light is an error.
    if (s.kind == Kind::Material) {
      ScenePack::Material* m = scene.mutable_materials(scene.materials_size() - 1);
      ScenePack::Color c = ReadColor(t, true);
      if (word == "diffuse") *m->mutable_diffuse() = c;
      if (word == "ambient") *m->mutable_ambient() = c;
      if (word == "specular") *m->mutable_specular() = c;
      // The text's emissive is stored as the material's self-illumination.
      if (word == "emissive") *m->mutable_self_illumination() = c;
    } else if (s.kind == Kind::Light && (word == "diffuse" || word == "specular")) {
      ScenePack::Light* l = scene.mutable_lights(scene.lights_size() - 1);
      *(word == "diffuse" ? l->mutable_diffuse() : l->mutable_specular()) = ReadColor(t, false);
    } else {
      throw Syntax(word + " outside a material or light");
    }
  } else if (word == "two-sided" || word == "alpha-reject" || word == "map") {
    if (s.kind != Kind::Material) throw Syntax(word + " outside a material");
    ScenePack::Material* m = scene.mutable_materials(scene.materials_size() - 1);
    if (word == "two-sided") {
      m->set_two_sided(true);
    } else if (word == "alpha-reject") {
      m->set_alpha_reject(static_cast<int32_t>(t.Int("alpha-reject value")));
    } else {
      // Map options may come in any order and may repeat, the last one winning; the first word
      // that is not set, flags or size ends them, and all remaining words are texture names.
      ScenePack::TextureMap* map = m->add_texture_maps();
      map->set_kind(t.Word("map kind"));
      // Texture set 0 unless a set option follows.
      map->set_texcoord_set(0);
      for (;;) {
        if (t.Peek("set")) {
          t.Word("set");
          map->set_texcoord_set(static_cast<int32_t>(t.Int("texture set")));
        } else if (t.Peek("flags")) {
          t.Word("flags");
          map->set_flags(static_cast<int32_t>(t.Int("flags")));
        } else if (t.Peek("size")) {
          t.Word("size");
          map->set_width(static_cast<int32_t>(t.Int("width")));
          map->set_height(static_cast<int32_t>(t.Int("height")));
        } else {
          break;
        }
      }
      while (t.More()) map->add_textures(t.Word("texture"));
    }
  } else if (word == "attenuation") {
    if (s.kind != Kind::Light) throw Syntax("attenuation outside a light");
    ScenePack::Light* l = scene.mutable_lights(scene.lights_size() - 1);
    // Four numbers in a fixed order: range, then constant, linear and quadratic attenuation.
    l->set_range(t.Float("range"));
    l->set_attenuation_constant(t.Float("constant"));
    l->set_attenuation_linear(t.Float("linear"));
    l->set_attenuation_quadratic(t.Float("quadratic"));
  } else if (word == "projection") {
    if (s.kind != Kind::Camera) throw Syntax("projection outside a camera");
    // The field of view is read in degrees and converted to radians for MakeProjection, e.g. 90
    // becomes about 1.5708.
    const float fov = t.Float("field of view"), aspect = t.Float("aspect");
    const float nearClip = t.Float("near"), farClip = t.Float("far");
    *scene.mutable_cameras(scene.cameras_size() - 1)->mutable_projection() =
        MakeProjection(fov * 3.14159265f / 180.0f, aspect, nearClip, farClip);
  } else if (word == "frame") {
    // Checked before the time is read, so a frame with no current object, light or camera fails on
    // that and not on its arguments.
    ScenePack::ObjectProperties* p = s.Properties();
    const int time = static_cast<int>(t.Int("time"));
    // Items left out keep the values of a default-constructed Transform; items may come in any
    // order, and a repeated one overwrites the earlier value.
    Transform transform;
    while (t.More()) {
      const std::string item = t.Word("transform item");
      if (item == "position") {
        transform.position = {t.Float("x"), t.Float("y"), t.Float("z")};
      } else if (item == "rotation") {
        const Vec3 axis{t.Float("axis x"), t.Float("axis y"), t.Float("axis z")};
        // Degrees to radians; AxisAngle divides by the axis length, so the axis need not be unit
        // length.
        transform.rotation = AxisAngle(axis, t.Float("degrees") * 3.14159265f / 180.0f);
      } else if (item == "scale") {
        transform.scale = {t.Float("x"), t.Float("y"), t.Float("z")};
      } else {
        throw Syntax("unknown transform item " + item);
      }
    }
    // Frames are appended in text order; their times are neither sorted nor checked for
    // duplicates.
    ScenePack::MatrixFrame* frame = p->add_frames();
    frame->set_time(time);
    *frame->mutable_matrix() = MakeMatrix(transform);
  } else if (word == "mesh-frame") {
    if (s.kind != Kind::Object) throw Syntax("mesh-frame outside an object");
    // Starts an empty mesh frame; parts declared after it belong to it.
    s.geometry.back().frames.push_back({static_cast<int>(t.Int("time")), {}});
  } else if (word == "part") {
    if (s.kind != Kind::Object) throw Syntax("part outside an object");
    // A part with no mesh-frame before it opens an implicit frame at time 0.
    if (s.geometry.back().frames.empty()) s.geometry.back().frames.push_back({0, {}});
    MeshPart part;
    // The material name is optional; without it the part's material stays empty and Build leaves
    // the mesh's material unset.
    if (t.More()) part.material = t.Word("material");
    s.geometry.back().frames.back().second.push_back(part);
  } else if (word == "vertex") {
    // The position is appended first, then each item. before is the vertex count ahead of this
    // one, so the part's first vertex (before 0) fixes which items every later vertex must carry.
    MeshPart& part = s.Part();
    const size_t before = part.positions.size();
    part.positions.push_back({t.Float("x"), t.Float("y"), t.Float("z")});
    size_t set = 0;
    bool normal = false, colour = false;
    while (t.More()) {
      const std::string item = t.Word("vertex item");
      if (item == "normal") {
        part.normals.push_back({t.Float("x"), t.Float("y"), t.Float("z")});
        normal = true;
      } else if (item == "colour") {
        part.colours.push_back(static_cast<uint32_t>(t.Int("colour")));
        colour = true;
      } else if (item == "uv") {
        // Each uv item fills the next texture set. Only the first vertex may create sets, so a
        // second vertex with two uv items, where the first had one, fails here.
        if (part.texCoords.size() <= set) {
          if (before != 0) throw Syntax("every vertex of a part has the same items");
          part.texCoords.emplace_back();
        }
        part.texCoords[set++].push_back({t.Float("u"), t.Float("v")});
      } else {
        throw Syntax("unknown vertex item " + item);
      }
    }
    // Each optional list must match the vertex count when this vertex gave that item and stay
    // empty when it did not, and the vertex must have given as many uv sets as exist; together
    // this keeps one layout for all vertices.
    const size_t n = part.positions.size();
    if ((normal ? part.normals.size() != n : !part.normals.empty()) ||
        (colour ? part.colours.size() != n : !part.colours.empty()) || set != part.texCoords.size())
      throw Syntax("every vertex of a part has the same items");
  } else if (word == "triangle") {
    MeshPart& part = s.Part();
    for (int k = 0; k < 3; ++k) {
      // Indices count from 0 over vertices of the current part already declared, so a triangle can
      // name only vertices that come before it.
      const long i = t.Int("vertex number");
      if (i < 0 || static_cast<size_t>(i) >= part.positions.size()) throw Syntax("no vertex " + std::to_string(i));
      part.indices.push_back(static_cast<uint32_t>(i));
    }
  } else if (word == "sphere") {
    MeshPart& part = s.Part();
    // A sphere replaces the whole part, so it must come before any vertex; a second sphere in the
    // same part is rejected too, because the first one added vertices.
    if (!part.positions.empty()) throw Syntax("sphere in a part that has vertices");
    const float radius = t.Float("radius");
    const long segments = t.Int("segments"), rings = t.Int("rings");
    // !(radius > 0) also rejects a NaN radius; e.g. 32 segments and 16 rings pass and give 33 x 17
    // = 561 vertices.
    if (!(radius > 0) || segments < 3 || rings < 2 || segments > 4096 || rings > 4096)
      throw Syntax("sphere needs a radius above 0, 3 to 4096 segments and 2 to 4096 rings");
    MeshPart sphere = MakeUvSphere(radius, static_cast<unsigned>(segments), static_cast<unsigned>(rings), part.material);
    // Bones declared before the sphere are kept, and the part's material goes through
    // MakeUvSphere.
    sphere.bones = part.bones;
    part = sphere;
  } else if (word == "bone") {
    MeshPart& part = s.Part();
    const std::string name = t.Word("bone name");
    // Stored as name and index pairs; Build copies them into the mesh in this order.
    part.bones.push_back({name, static_cast<int>(t.Int("bone index"))});
  } else {
    throw Syntax("unknown statement " + word);
  }
  // Runs for every branch, after its arguments have been consumed.
  t.End();
}

}  // namespace

// Clears the scene first, so on failure it holds whatever was parsed up to the error.
bool ParseSceneText(const std::string& text, const std::string& baseDir, ScenePack::Scene& scene,
                    std::string& error) {
  scene.Clear();
  State state(scene, baseDir);
  std::istringstream in(text);
  std::string line;
  int number = 0;
  try {
    while (std::getline(in, line)) {
      ++number;
      const size_t hash = line.find('#');
      // Everything from the first '#' on is dropped, so a '#' cannot appear inside a name or path.
      if (hash != std::string::npos) line.resize(hash);
      Tokens tokens(line);
      // Blank and comment-only lines are skipped but still counted, so reported line numbers match
      // the file.
      if (!tokens.More()) continue;
      Statement(state, tokens);
    }
    // From here on, errors come from finishing the scene, such as Build rejecting a part, and
    // carry no line number.
    number = 0;
    // Identity frames where none was given, then the geometry.
    auto identity = [](ScenePack::ObjectProperties* p) {
      // Only items with no frame at all get the identity frame at time 0; given frames are left as
      // they are.
      if (p->frames_size() == 0) {
        ScenePack::MatrixFrame* f = p->add_frames();
        f->set_time(0);
        *f->mutable_matrix() = MakeMatrix(Transform());
      }
    };
    for (int i = 0; i < scene.geom_objects_size(); ++i) {
      ScenePack::GeomObject* o = scene.mutable_geom_objects(i);
      identity(o->mutable_properties());
      // Mesh frames and their parts are built in text order; an object with no part gets no mesh
      // frame.
      for (const auto& f : state.geometry[static_cast<size_t>(i)].frames) {
        ScenePack::MeshFrame* frame = o->add_mesh_frames();
        frame->set_time(f.first);
        for (const MeshPart& part : f.second) *frame->add_meshes() = part.Build();
      }
    }
    // Lights and cameras get the same identity frame when they have none.
    for (auto& l : *scene.mutable_lights()) identity(l.mutable_properties());
    for (auto& c : *scene.mutable_cameras()) identity(c.mutable_properties());
  } catch (const std::exception& e) {
    error = number ? "line " + std::to_string(number) + ": " + e.what() : e.what();
    return false;
  }
  return true;
}

}  // namespace scenetool
