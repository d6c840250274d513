/*
 * Reads a scene file through Ogre's resource system and turns the parsed scene into Ogre
 * materials, scene nodes, cameras, entities and lights. Load parses it under a size limit and
 * refuses empty or out-of-bounds scenes with log lines. It then builds materials, geometry nodes
 * (parents before children), cameras, entities and lights, in that order. Object names are the
 * shared key: m_Nodes maps each name to its node, so later steps find parents and attach to them,
 * and materials and cameras whose names already exist are not made again.
 */
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/Log.h"

#include <Ogre.h>
#include <google/protobuf/io/coded_stream.h>

#include <limits>
#include <set>
#include <stdexcept>

#include "Engine/Scene/ScenePack.pb.h"
#include "shared/Format.h"

namespace {

// The 16 values of a Matrix, column-major: row r, column c is value 4c + r.
Ogre::Matrix4 ToMatrix(const ScenePack::Matrix& m) {
  Ogre::Matrix4 out;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[r][c] = m.values(4 * c + r);
  return out;
}

void Decompose(const ScenePack::Matrix& m, Ogre::Vector3& position, Ogre::Vector3& scale,
               Ogre::Quaternion& orientation) {
  Ogre::Affine3 affine(ToMatrix(m));
  affine.decomposition(position, scale, orientation);
}

Ogre::TextureAddressingMode AddressMode(int bits) {
  switch (bits & 3) {
    case 1:
      return Ogre::TAM_MIRROR;
    case 2:
      return Ogre::TAM_CLAMP;
    case 3:
      return Ogre::TAM_BORDER;
    default:
      return Ogre::TAM_WRAP;
  }
}

}  // namespace

bool ParseSceneBuffer(const void* data, size_t size, ScenePack::Scene& scene) {
  scene.Clear();
  // CodedInputStream takes an int size, so larger buffers are refused; the scene was cleared
  // first, so it is empty after that refusal.
  if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  google::protobuf::io::CodedInputStream input(static_cast<const uint8_t*>(data), static_cast<int>(size));
  input.SetTotalBytesLimit(536870912);
  return scene.ParseFromCodedStream(&input);
}

CSceneLoader::CSceneLoader()
    : m_MaxTextureSize(MaxTextureSizeForCurrentDevice()),
      m_ResourceGroup(Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME) {
  InitKindTables();
}

CSceneLoader::~CSceneLoader() = default;

void CSceneLoader::InitKindTables() {
  m_KindBits = {{"Diffuse", 1},     {"DiffuseAlpha", 2}, {"Alpha", 4},       {"Light", 8},
                {"Bump", 16},       {"EnvAlpha", 32},    {"Environment", 64}};
  m_BaseNameParts = {{1, "Diffuse"}, {2, "DiffuseAlpha"},     {4, "Alpha"},       {8, "Lightmap"},
                     {16, "Bump"},   {32, "EnvironmentAlpha"}, {64, "Environment"}};
}

void CSceneLoader::SetResourceGroup(const std::string& group) {
  m_ResourceGroup = group;
  Ogre::ResourceGroupManager* rgm = Ogre::ResourceGroupManager::getSingletonPtr();
  if (rgm && !rgm->resourceGroupExists(group)) rgm->createResourceGroup(group, true);
}

Ogre::SceneNode* CSceneLoader::GetNode(unsigned index) const {
  // The index counts entries in m_Nodes' iteration order, walked one step at a time; an index out
  // of range gives null.
  if (index >= m_Nodes.size()) return nullptr;
  auto it = m_Nodes.begin();
  std::advance(it, index);
  return it->second;
}

std::string CSceneLoader::GetBaseMaterialName(const std::vector<std::string>& kinds) const {
  unsigned bits = 0;
  // Kinds not in the table add nothing, and a repeated kind sets the same bit. Example: Diffuse
  // and Bump give bits 17 and the name Diffuse-Bump; no known kind, or Diffuse alone, gives
  // Diffuse.
  for (const auto& kb : m_KindBits)
    for (const std::string& k : kinds)
      if (k == kb.first) bits |= kb.second;
  if (bits == 0 || bits == 1) return "Diffuse";
  std::string name;
  for (const auto& part : m_BaseNameParts) {  // ascending bit order
    if (!(bits & part.first)) continue;
    if (!name.empty()) name += "-";
    name += part.second;
  }
  return name;
}

void CSceneLoader::Load(const char* fileName, Ogre::SceneManager* sceneManager) {
  Ogre::DataStreamPtr stream;
  try {
    Ogre::ResourceGroupManager* rgm = Ogre::ResourceGroupManager::getSingletonPtr();
    // A missing resource manager throws inside the try, so it and any lookup failure leave as
    // ERR_FILE_NOT_FOUND carrying the original description.
    if (!rgm)
      OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, "Unable to find Ogre::ResourceGroupManager",
                  "CSceneLoader::Load()");
    const Ogre::String& group = rgm->findGroupContainingResource(fileName);
    stream = rgm->openResource(fileName, group);
  } catch (const Ogre::Exception& e) {
    OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, e.getFullDescription(), "CSceneLoader::Load()");
  }

  std::vector<uint8_t> buffer(stream->size());
  if (!buffer.empty()) buffer.resize(stream->read(buffer.data(), buffer.size()));
  stream.reset();

  auto scene = std::make_unique<ScenePack::Scene>();
  bool parsed = ParseSceneBuffer(buffer.data(), buffer.size(), *scene);
  std::string reason;
  // A scene holds something to create. Protocol Buffers take an empty
  // buffer, or bytes that decode to unknown fields only, as a complete empty
  // message: such a file is no scene.
  if (parsed && scene->texture_images_size() == 0 && scene->materials_size() == 0 &&
      scene->geom_objects_size() == 0 && scene->lights_size() == 0 && scene->cameras_size() == 0)
    parsed = false;
  // The bounds check runs only on a parsed, non-empty scene, and its reason is logged before the
  // general failure line.
  if (parsed && !CheckSceneBounds(*scene, reason)) {
    parsed = false;
    LogLine(FormatString("Scene file %s is malformed: %s", fileName, reason.c_str()));
  }
  if (!parsed) {
    LogLine(std::string("FAILED to parse scene file: : ") + fileName);
    return;
  }

  try {
    std::map<std::string, const ScenePack::TextureImage*> images;
    for (const auto& image : scene->texture_images()) images[image.name()] = &image;

    // Materials are made before any node, so they exist by the time entities are created later in
    // this block.
    for (const auto& material : scene->materials()) CreateMaterial(material, images);

    std::map<std::string, const ScenePack::GeomObject*> objects;
    for (const auto& object : scene->geom_objects()) {
      const std::string& name = object.properties().name();
      // The first object of a name wins; later ones are logged and get neither a node nor an
      // entity.
      if (objects.count(name)) {
        LogLine(FormatString("Warning: Already has %s when loading %s", name.c_str(), fileName));
        continue;
      }
      objects[name] = &object;
    }

    // An object whose name already has a node, from an earlier load or from being placed as some
    // object's parent, is skipped.
    for (const auto& object : scene->geom_objects())
      if (!m_Nodes.count(object.properties().name())) CreateGeomNode(sceneManager, objects, object);

    // Cameras and lights go under the node named as their parent, or under the root when no such
    // node exists.
    auto parentOf = [&](const ScenePack::ObjectProperties& p) {
      auto it = m_Nodes.find(p.parent());
      return it != m_Nodes.end() ? it->second : sceneManager->getRootSceneNode();
    };
    for (const auto& camera : scene->cameras()) {
      Ogre::SceneNode* node = CreateCamera(sceneManager, parentOf(camera.properties()), camera);
      if (node) m_Nodes[camera.properties().name()] = node;
    }

    for (const auto& entry : objects) {
      auto it = m_Nodes.find(entry.first);
      if (it != m_Nodes.end()) CreateEntity(sceneManager, it->second, *entry.second);
    }

    for (const auto& light : scene->lights()) {
      Ogre::SceneNode* node = CreateLight(sceneManager, parentOf(light.properties()), light);
      if (node) m_Nodes[light.properties().name()] = node;
    }
  } catch (const std::exception& e) {
    // Ogre exceptions derive from std::exception, so every such failure leaves as
    // std::runtime_error with the same message; objects created before the failure are not removed
    // here.
    throw std::runtime_error(e.what());
  }
}

void CSceneLoader::CreateMaterial(const ScenePack::Material& material,
                                  const std::map<std::string, const ScenePack::TextureImage*>& images) {
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  // An existing material of the same name, from this or any earlier load, is kept, and nothing is
  // cloned.
  if (materials.getByName(material.name())) return;

  std::vector<std::string> kinds;
  for (const auto& map : material.texture_maps()) kinds.push_back(map.kind());
  // The base comes from the texture kinds, e.g. m_MaterialPrefix plus Diffuse-Bump; a missing base
  // is logged and the material is skipped.
  const std::string baseName = m_MaterialPrefix + GetBaseMaterialName(kinds);
  Ogre::MaterialPtr base = materials.getByName(baseName);
  if (!base) {
    LogLine(FormatString("FAILED to find material %s", baseName.c_str()));
    return;
  }
  Ogre::MaterialPtr clone = base->clone(material.name(), true, m_ResourceGroup);
  m_Materials.push_back(clone);

  // Every pass first gets white ambient; only the first pass then takes the material's own
  // colours.
  for (Ogre::Technique* technique : clone->getTechniques())
    for (Ogre::Pass* pass : technique->getPasses()) pass->setAmbient(1, 1, 1);

  Ogre::Technique* technique = clone->getNumTechniques() ? clone->getTechnique(0) : nullptr;
  Ogre::Pass* pass = technique && technique->getNumPasses() ? technique->getPass(0) : nullptr;
  if (pass) {
    const auto& a = material.ambient();
    const auto& d = material.diffuse();
    const auto& s = material.specular();
    const auto& e = material.self_illumination();
    pass->setAmbient(a.r(), a.g(), a.b());
    pass->setDiffuse(d.r(), d.g(), d.b(), d.a());
    pass->setSpecular(s.r(), s.g(), s.b(), s.a());
    pass->setSelfIllumination(e.r(), e.g(), e.b());
    pass->setLightingEnabled(true);
    if (material.has_alpha_reject()) {
      // Only the low byte is used: 0 disables rejection, and e.g. 0x180 becomes 0x80, keeping
      // fragments with alpha above 128.
      unsigned char value = static_cast<unsigned char>(material.alpha_reject() & 0xFF);
      pass->setAlphaRejectSettings(value > 0 ? Ogre::CMPF_GREATER : Ogre::CMPF_ALWAYS_PASS, value);
    }
  }
  for (Ogre::Technique* t : clone->getTechniques())
    for (Ogre::Pass* p : t->getPasses())
      p->setCullingMode(material.two_sided() ? Ogre::CULL_NONE : Ogre::CULL_ANTICLOCKWISE);
  // Culling was already set on every pass, so even a material with no first pass gets it.
  if (!pass) return;

  for (const auto& map : material.texture_maps()) {
    std::string unitName = map.kind();
    // Kinds name texture units of the first pass: DiffuseAlpha shares the Diffuse unit and Light
    // uses Lightmap; a kind with no unit is skipped.
    if (unitName == "DiffuseAlpha") unitName = "Diffuse";
    if (unitName == "Light") unitName = "Lightmap";
    Ogre::TextureUnitState* unit = pass->getTextureUnitState(unitName);
    if (!unit) continue;
    unit->setTextureCoordSet(static_cast<unsigned>(map.texcoord_set()));
    // Bits 2-3 of the flags give the U mode and bits 4-5 the V mode; e.g. flags 0x18 give clamp in
    // U and mirror in V, while W always wraps.
    unit->setTextureAddressingMode(AddressMode(map.flags() >> 2), AddressMode(map.flags() >> 4),
                                   Ogre::TAM_WRAP);
    unit->setTextureFiltering(Ogre::TFO_TRILINEAR);
    // Sizes are cut to 16 bits, e.g. 70000 becomes 4464, and are used only when an embedded image
    // is turned into a texture.
    const uint16_t width = static_cast<uint16_t>(map.width());
    const uint16_t height = static_cast<uint16_t>(map.height());
    if (map.textures_size() == 1) {
      const std::string& name = map.textures(0);
      std::string resolved;
      // With deferral on, a texture that is found is only set as an alias on a blank unit instead
      // of being loaded.
      if (m_DeferTextures && FindTexture(name, resolved)) {
        unit->setBlank();
        unit->setTextureNameAlias(resolved);
      } else if (LoadTexture(name, resolved)) {
        unit->setTextureName(resolved, Ogre::TEX_TYPE_2D);
      } else {
        // As a fallback, an embedded image of the same name is created at the map's size and used
        // under the scene's name; without one the unit stays blank.
        LogLine(FormatString("Texture %s not found.", name.c_str()));
        auto it = images.find(name);
        if (it != images.end()) {
          CreateTextureFromImage(*it->second, width, height);
          unit->setTextureName(name, Ogre::TEX_TYPE_2D);
        } else {
          unit->setBlank();  // no texture name
        }
      }
    } else if (map.textures_size() > 1) {
      // Several textures form one animated unit in list order; deferral does not apply, and each
      // name that fails to load falls back to its embedded image.
      std::vector<Ogre::String> frames;
      for (const std::string& name : map.textures()) {
        std::string resolved;
        if (!LoadTexture(name, resolved)) {
          auto it = images.find(name);
          if (it != images.end()) CreateTextureFromImage(*it->second, width, height);
        }
        frames.push_back(resolved);
      }
      unit->setAnimatedTextureName(frames, 0);
    }
  }
}

Ogre::SceneNode* CSceneLoader::CreateGeomNode(Ogre::SceneManager* sceneManager,
                                              const std::map<std::string, const ScenePack::GeomObject*>& objects,
                                              const ScenePack::GeomObject& object) {
  // Objects whose parent chain is being placed right now: a chain that comes
  // back to one of them is a cycle, and the object that closes it goes under
  // the root.
  static thread_local std::set<std::string> placing;
  const ScenePack::ObjectProperties& properties = object.properties();
  const std::string& parentName = properties.parent();
  // The node goes under the root for Scene Root, for an unknown parent name, or for a parent
  // already in the placing chain.
  Ogre::SceneNode* parent = sceneManager->getRootSceneNode();
  if (parentName != "Scene Root") {
    auto po = objects.find(parentName);
    if (po != objects.end() && !placing.count(parentName)) {
      auto pn = m_Nodes.find(parentName);
      if (pn != m_Nodes.end()) {
        parent = pn->second;
      } else {
        // The object's own name stays marked while its parent is placed. Example: A under B and B
        // under A; placing A recurses into B, whose parent A is marked, so B goes under the root
        // and A under B.
        placing.insert(properties.name());
        Ogre::SceneNode* placed = nullptr;
        try {
          placed = CreateGeomNode(sceneManager, objects, *po->second);
        } catch (...) {
          placing.erase(properties.name());
          throw;
        }
        placing.erase(properties.name());
        if (!placed) return nullptr;
        parent = placed;
      }
    }
  }
  if (m_Nodes.count(properties.name())) return m_Nodes[properties.name()];
  Ogre::SceneNode* node = CreateNode(sceneManager, parent, properties);
  m_Nodes[properties.name()] = node;
  return node;
}

Ogre::SceneNode* CSceneLoader::CreateNode(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                          const ScenePack::ObjectProperties& properties) {
  const std::string& name = properties.name();
  Ogre::SceneNode* node = parent->createChildSceneNode(name);
  // When the scene has a node named App, its user value is copied onto each new node.
  if (sceneManager->hasSceneNode("App"))
    node->getUserObjectBindings().setUserAny(
        sceneManager->getSceneNode("App")->getUserObjectBindings().getUserAny());
  // The initial state is recorded before the frame-0 transform is applied, so it holds the
  // untransformed pose.
  node->setInitialState();

  Ogre::Vector3 position, scale;
  Ogre::Quaternion orientation;
  Decompose(properties.frames(0).matrix(), position, scale, orientation);
  node->setPosition(position);
  node->setScale(scale);
  node->setOrientation(orientation);

  // Several frames make a linear node animation named after the object, created only once per
  // name. Its length is the last frame's time divided by 1000, e.g. 2500 gives 2.5, and each frame
  // becomes a key at its own time.
  if (properties.frames_size() > 1) {
    const std::string animName = name + "_anim";
    if (!sceneManager->hasAnimation(animName)) {
      const int lastTime = properties.frames(properties.frames_size() - 1).time();
      Ogre::Animation* animation = sceneManager->createAnimation(animName, lastTime / 1000.0f);
      animation->setInterpolationMode(Ogre::Animation::IM_LINEAR);
      Ogre::NodeAnimationTrack* track = animation->createNodeTrack(0, node);
      for (const auto& frame : properties.frames()) {
        Ogre::TransformKeyFrame* key = track->createNodeKeyFrame(frame.time() / 1000.0f);
        Decompose(frame.matrix(), position, scale, orientation);
        key->setTranslate(position);
        key->setScale(scale);
        key->setRotation(orientation);
      }
    }
  }
  return node;
}

Ogre::SceneNode* CSceneLoader::CreateCamera(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                            const ScenePack::Camera& camera) {
  const std::string& name = camera.properties().name();
  // A camera name already in use is logged and skipped before any node is made, so no node is
  // registered for it.
  if (sceneManager->hasCamera(name)) {
    LogLine(FormatString("Already has camera: %s", name.c_str()));
    return nullptr;
  }
  Ogre::SceneNode* node = CreateNode(sceneManager, parent, camera.properties());
  Ogre::Camera* cam = sceneManager->createCamera(name);
  const Ogre::Matrix4 m = ToMatrix(camera.projection());
  // Clip planes and field of view are read back from the projection: fovy is 2 atan(1 / m[1][1]),
  // 90 degrees for m[1][1] = 1; aspect is m[1][1] / m[0][0]; m[2][2] = -0.5 with m[2][3] = 1.5
  // gives near 1 and far (1 + 2) * 1 = 3.
  const float nearClip = m[2][3] / (1 - m[2][2]);
  cam->setAspectRatio(m[1][1] / m[0][0]);
  cam->setNearClipDistance(nearClip);
  cam->setFarClipDistance((1 - 1 / m[2][2]) * nearClip);
  cam->setFOVy(Ogre::Radian(2 * std::atan(1 / m[1][1])));
  node->attachObject(cam);
  return node;
}

Ogre::SceneNode* CSceneLoader::CreateLight(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                           const ScenePack::Light& light) {
  Ogre::SceneNode* node = CreateNode(sceneManager, parent, light.properties());
  Ogre::Light* l = sceneManager->createLight(light.properties().name());
  switch (light.type()) {
    case ScenePack::Light::SPOT:
      l->setType(Ogre::Light::LT_SPOTLIGHT);
      break;
    case ScenePack::Light::DIRECTIONAL:
      l->setType(Ogre::Light::LT_DIRECTIONAL);
      break;
    default:
      l->setType(Ogre::Light::LT_POINT);
      break;
  }
  if (light.has_diffuse()) l->setDiffuseColour(light.diffuse().r(), light.diffuse().g(), light.diffuse().b());
  if (light.has_specular())
    l->setSpecularColour(light.specular().r(), light.specular().g(), light.specular().b());
  // Attenuation is set only when all four values are present, and each colour only when it is
  // given.
  if (light.has_range() && light.has_attenuation_constant() && light.has_attenuation_linear() &&
      light.has_attenuation_quadratic())
    l->setAttenuation(light.range(), light.attenuation_constant(), light.attenuation_linear(),
                      light.attenuation_quadratic());
  node->attachObject(l);
  return node;
}

void CSceneLoader::CreateEntity(Ogre::SceneManager* sceneManager, Ogre::SceneNode* node,
                                const ScenePack::GeomObject& object) {
  // An object without mesh frames keeps its node but gets no entity.
  if (object.mesh_frames_size() == 0) return;
  const std::string& name = object.properties().name();
  const std::string meshName = name + "_mesh";
  // One frame builds a static mesh and more frames a morph mesh; either is kept in m_Meshes.
  Ogre::MeshPtr mesh = object.mesh_frames_size() == 1 ? CreateStaticMesh(sceneManager, meshName, object.mesh_frames(0))
                                                      : CreateMorphMesh(meshName, object);
  m_Meshes.push_back(mesh);
  Ogre::Entity* entity = sceneManager->createEntity(name, mesh);
  node->attachObject(entity);
  // Every bone is made manually controlled, so code can set its transform directly.
  if (entity->hasSkeleton()) {
    Ogre::SkeletonInstance* skeleton = entity->getSkeleton();
    for (unsigned short i = 0; i < skeleton->getNumBones(); ++i) skeleton->getBone(i)->setManuallyControlled(true);
  }
}
