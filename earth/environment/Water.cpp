/*
 * Manages the material of the ocean entity "Ocean01" across three modes: m_Mode 2 is day-night, 3
 * is scattering and any other value is plain. Each mode has a flat diffuse or an animated bump
 * version, chosen by m_Animated. GetMaterial makes materials lazily by cloning or finding named
 * base materials, copying parameters from the plain or bump base, and registering the lit ones
 * with the lighting and scattering effects; SetMode then puts the chosen one on the entity. Tuning
 * parameters feed bump motion and per-zoom specular, ambient and sun distance. UpdateScattering
 * writes zoom-blended values and fog data into the active material's GPU constants through cached
 * handles.
 */
#include "earth/environment/Water.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>

#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "earth/LightingEffect.h"
#include "earth/ScatteringEffect.h"
#include "shared/Format.h"

namespace {

const char* const kGroup = Ogre::RGN_DEFAULT;
// The zoom levels: Interpolate gives entry 0 at zoom -1, entry 1 at zoom 0 and entry 2 at zoom 1.
const char* const kZoomKeys[3] = {"Scale_Min", "Scale_Mid", "Scale_Max"};
const char* const kTileKey = "Water.Bump.Tile";
// The three bump displacement vectors, kept in step with the two arrays that follow: entry i's
// tuning keys and defaults feed the vertex constant kDisplacementConstants[i].
const char* const kDisplacementKeys[3][2] = {{"Water.Bump.Displ1.x", "Water.Bump.Displ1.y"},
                                             {"Water.Bump.Displ2.x", "Water.Bump.Displ2.y"},
                                             {"Water.Bump.Displ3.x", "Water.Bump.Displ3.y"}};
const char* const kDisplacementConstants[3] = {"bumpDispl1", "bumpDispl2", "bumpDispl3"};
const float kDisplacementDefaults[3][2] = {{0.01f, 0.01f}, {-0.01f, 0.01f}, {0.01f, -0.01f}};
const char* const kDiffuseLevelKey = "Water.Diffuse.Level";

Ogre::MaterialPtr FindMaterial(const std::string& name) {
  return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
}

// Bump maps are "Sea_bump01.dds" to "Sea_bump03.dds" for i from 1 to 3.
std::string BumpTextureName(int i) { return FormatString("Sea_bump%02i.dds", i); }

// Writes only constants the program declares, so a program without heightParameters or a
// displacement constant is passed over instead of raising an error.
void SetVector4IfDeclared(const Ogre::GpuProgramParametersSharedPtr& params, const char* name,
                          const Ogre::Vector4& value) {
  if (DeclaresConstant(params, name)) params->setNamedConstant(name, value);
}

// Empty when the material has no first pass or that pass has no vertex program.
Ogre::GpuProgramParametersSharedPtr VertexParameters(const Ogre::MaterialPtr& material) {
  Ogre::Pass* pass = FirstPass(material);
  return pass && pass->hasVertexProgram() ? pass->getVertexProgramParameters() : nullptr;
}

Ogre::GpuProgramParametersSharedPtr FragmentParameters(const Ogre::MaterialPtr& material) {
  Ogre::Pass* pass = FirstPass(material);
  return pass && pass->hasFragmentProgram() ? pass->getFragmentProgramParameters() : nullptr;
}

}  // namespace

// The height link stores the radius and factor and reapplies the current on/off state, so a
// changed value reaches every existing material. The scene's ocean material properties are copied
// into the "OceanWater" template before anything is made from it, and the plain material is put on
// the entity at once.
CWater::CWater(Ogre::SceneManager* sceneManager, CScatteringEffect* scattering, CLightingEffect* lighting,
               TuningControl* tuning)
    : CTuningControlListener(tuning), m_pSceneManager(sceneManager), m_pScattering(scattering), m_pLighting(lighting) {
  AddParameterLink("EarthRadius", "HeightReductionFactor", [this](float radius, float factor) {
    m_HeightParameters = Ogre::Vector4(radius, factor, 0.0f, 0.0f);
    SetHeightReduction(m_HeightReduction);
  });
  m_pEntity = m_pSceneManager->getEntity("Ocean01");
  const std::string sceneMaterial =
      m_pEntity->getNumSubEntities() ? m_pEntity->getSubEntity(0)->getMaterialName() : std::string();
  CopyMaterialProperties(sceneMaterial, "OceanWater");
  CreateSimpleMaterial();
}

// Only the four lit materials were registered with the effects, so only they are removed; then all
// six handles are released.
CWater::~CWater() {
  for (const Ogre::MaterialPtr* material : {&m_DiffuseDayNight, &m_BumpDayNight, &m_DiffuseScattering, &m_BumpScattering}) {
    if (!*material) continue;
    if (m_pLighting) m_pLighting->RemoveMaterial(*material);
    if (m_pScattering) m_pScattering->RemoveMaterial(*material);
  }
  for (Ogre::MaterialPtr* material :
       {&m_Plain, &m_BumpBase, &m_DiffuseDayNight, &m_BumpDayNight, &m_DiffuseScattering, &m_BumpScattering})
    material->reset();
}

// Lists every base material and bump map the modes need that cannot be found; an empty result
// means all are present.
std::vector<std::string> CWater::ResourcesMissing() {
  std::vector<std::string> missing;
  for (const char* name : {"Diffuse", "DiffuseDayNight", "DiffuseScattering", "OceanWater", "OceanWaterBumpDayNight",
                           "OceanWaterBumpScattering"})
    if (!FindMaterial(name)) missing.push_back(name);
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  for (int i = 1; i <= 3; ++i) {
    const std::string texture = BumpTextureName(i);
    if (!groups.resourceExistsInAnyGroup(texture)) missing.push_back(texture);
  }
  return missing;
}

// Does nothing once made. If cloning "Diffuse" fails, m_Plain stays empty and the next call tries
// again. The entity's current material properties are copied into the clone before the clone
// replaces that material on sub-entity 0.
void CWater::CreateSimpleMaterial() {
  if (m_Plain) return;
  if (!CloneMaterial("Diffuse", "Simple Water", kGroup)) return;
  if (m_pEntity->getNumSubEntities()) {
    CopyMaterialProperties(m_pEntity->getSubEntity(0)->getMaterialName(), "Simple Water");
    m_pEntity->getSubEntity(0)->setMaterialName("Simple Water", kGroup);
  }
  m_Plain = FindMaterial("Simple Water");
  SetHeightReduction(m_HeightReduction);
}

void CWater::Register(const Ogre::MaterialPtr& material) {
  if (m_pScattering) m_pScattering->AddMaterial(material);
  if (m_pLighting) m_pLighting->AddMaterial(material);
}

// Serves the diffuse day-night and scattering materials. The clone's result is not tested; only
// whether a material of that name exists afterwards decides, so one already present is used.
// Parameters come from the plain material when it exists.
void CWater::CreateDiffuseMaterial(const char* base, const char* name, Ogre::MaterialPtr& handle) {
  if (handle) return;
  CloneMaterial(base, name, kGroup);
  handle = FindMaterial(name);
  if (!handle) return;
  if (m_Plain) CopyMaterialParameters(m_Plain, handle);
  Register(handle);
  SetHeightReduction(m_HeightReduction);
}

void CWater::CreateDiffuseDayNightMaterial() {
  CreateDiffuseMaterial("DiffuseDayNight", "OceanWaterDiffuseDayNight", m_DiffuseDayNight);
}

void CWater::CreateDiffuseScatteringMaterial() {
  CreateDiffuseMaterial("DiffuseScattering", "OceanWaterDiffuseScattering", m_DiffuseScattering);
}

// Links the tile and the three displacement parameters to this pass's vertex constants. Every call
// adds new links, so CreateBumpScatteringMaterial calls it only when it has just made its
// material.
void CWater::LinkBumpMotion(Ogre::Pass* pass) {
  if (!pass || !pass->hasVertexProgram()) return;
  // Each callback keeps the parameters it writes alive.
  const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
  AddParameterLink(kTileKey, [params](float tile) { SetGpuParameterIfPresent(params, "bumpTile", tile); });
  for (int i = 0; i < 3; ++i) {
    const char* constant = kDisplacementConstants[i];
    AddParameterLink(kDisplacementKeys[i][0], kDisplacementKeys[i][1], [params, constant](float x, float y) {
      SetVector4IfDeclared(params, constant, Ogre::Vector4(x, y, 0.0f, 0.0f));
    });
  }
}

// Uses the "OceanWater" material itself, not a clone; a material without a pass is dropped so a
// later call can retry. Each of the units Bump1 to Bump3 gets its map loaded. A map that fails the
// check or the load is logged and its unit is left as it was, without stopping the others.
void CWater::CreateBumpMaterial() {
  if (m_BumpBase) return;
  m_BumpBase = FindMaterial("OceanWater");
  Ogre::Pass* pass = FirstPass(m_BumpBase);
  if (!pass) {
    m_BumpBase.reset();
    return;
  }
  for (int i = 1; i <= 3; ++i) {
    Ogre::TextureUnitState* unit = pass->getTextureUnitState(FormatString("Bump%i", i));
    if (!unit) continue;
    try {
      const std::string name = BumpTextureName(i);
      // The map gets the check the scene textures get: data that its header
      // does not cover (a cut file) or a side beyond the device's is refused
      // like a missing map.
      Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
      // The check runs only for a map not yet known to the texture manager in the default group,
      // so a map loaded earlier is not read again.
      if (!textures.resourceExists(name, Ogre::RGN_DEFAULT)) {
        Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
        const Ogre::DataStreamPtr stream =
            std::make_shared<Ogre::MemoryDataStream>(name, groups.openResource(name, Ogre::RGN_AUTODETECT));
        std::string reason;
        if (!CheckTextureData(stream, "DDS", MaxTextureSizeForCurrentDevice(), reason))
          OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Malformed texture data in " + name + ": " + reason,
                      "CWater::CreateBumpMaterial");
      }
      Ogre::TexturePtr texture = textures.load(name, Ogre::RGN_DEFAULT, Ogre::TEX_TYPE_2D, Ogre::MIP_DEFAULT, 1.0f,
                                               false, Ogre::PF_UNKNOWN);
      unit->setTexture(texture);
    } catch (const Ogre::Exception& e) {
      LogLine(FormatString("CWater: %s", e.getDescription().c_str()));
    }
  }
  if (Ogre::LogManager::getSingletonPtr()) {
    for (unsigned short i = 0; i < pass->getNumTextureUnitStates(); ++i) {
      const Ogre::TextureUnitState* unit = pass->getTextureUnitState(i);
      LogLine(FormatString("texture state: %s [%s]", unit->getName().c_str(), unit->getTextureName().c_str()));
    }
  }

  // Creates the tuning parameters with their defaults before linking, for example a tile of 10 and
  // (0.01, 0.01) for the first displacement. Without a tuning control, only the links are made.
  TuningControl* tuning = GetTuningControl();
  if (tuning) {
    tuning->GetOrCreateParameter(kTileKey, 10.0f);
    for (int i = 0; i < 3; ++i)
      for (int axis = 0; axis < 2; ++axis)
        tuning->GetOrCreateParameter(kDisplacementKeys[i][axis], kDisplacementDefaults[i][axis]);
    tuning->GetOrCreateParameter(kDiffuseLevelKey, 1.0f);
  }
  LinkBumpMotion(pass);
  if (pass->hasFragmentProgram()) {
    const Ogre::GpuProgramParametersSharedPtr fragment = pass->getFragmentProgramParameters();
    AddParameterLink(kDiffuseLevelKey,
                     [fragment](float level) { SetGpuParameterIfPresent(fragment, "diffuseLevel", level); });
  }
  // Per zoom level i, parameters such as "Water.Scale_Mid.Specular.Power" fill entry i of the
  // arrays that UpdateScattering blends. Only strength and the two specular values get defaults
  // here.
  for (int i = 0; i < 3; ++i) {
    const std::string prefix = std::string("Water.") + kZoomKeys[i];
    if (tuning) {
      tuning->GetOrCreateParameter(prefix + ".Bump.Strength", 1.0f);
      tuning->GetOrCreateParameter(prefix + ".Specular.Level", 1.0f);
      tuning->GetOrCreateParameter(prefix + ".Specular.Power", 50.0f);
    }
    AddParameterLink(prefix + ".Specular.Level", [this, i](float v) { m_SpecularLevel[i] = v; });
    AddParameterLink(prefix + ".Specular.Power", [this, i](float v) { m_SpecularPower[i] = v; });
    AddParameterLink(prefix + ".Bump.Strength", [this, i](float v) { m_BumpStrength[i] = v; });
    AddParameterLink(prefix + ".Ambient.r", prefix + ".Ambient.g", prefix + ".Ambient.b",
                     [this, i](float r, float g, float b) { m_Ambient[i] = Ogre::ColourValue(r, g, b, 1.0f); });
    AddParameterLink(prefix + ".Sun_Distance", [this, i](float v) { m_SunDistance[i] = v; });
  }
  SetHeightReduction(m_HeightReduction);
}

// Finds the named lit bump material rather than cloning it. The bump base is made first, so its
// parameters can be copied in.
void CWater::CreateLitBumpMaterial(const char* name, Ogre::MaterialPtr& handle) {
  if (handle) return;
  CreateBumpMaterial();
  handle = FindMaterial(name);
  if (!handle) return;
  if (m_BumpBase) CopyMaterialParameters(m_BumpBase, handle);
  Register(handle);
}

void CWater::CreateBumpDayNightMaterial() {
  // It keeps the motion it is given here: no links of its own.
  CreateLitBumpMaterial("OceanWaterBumpDayNight", m_BumpDayNight);
  SetHeightReduction(m_HeightReduction);
}

void CWater::CreateBumpScatteringMaterial() {
  // The motion is linked only on the call that makes the material, so repeated calls do not stack
  // links.
  const bool existed = static_cast<bool>(m_BumpScattering);
  CreateLitBumpMaterial("OceanWaterBumpScattering", m_BumpScattering);
  if (!existed && m_BumpScattering) LinkBumpMotion(FirstPass(m_BumpScattering));
  SetHeightReduction(m_HeightReduction);
}

// Makes the selected material on demand. A material that cannot be made is logged once per name
// through m_Failed, and an empty pointer is returned.
Ogre::MaterialPtr CWater::GetMaterial() {
  Ogre::MaterialPtr* handle;
  const char* name;
  if (m_Animated) {
    if (m_Mode == 2) {
      CreateBumpDayNightMaterial();
      handle = &m_BumpDayNight, name = "OceanWaterBumpDayNight";
    } else if (m_Mode == 3) {
      CreateBumpScatteringMaterial();
      handle = &m_BumpScattering, name = "OceanWaterBumpScattering";
    } else {
      CreateBumpMaterial();
      handle = &m_BumpBase, name = "OceanWater";
    }
  } else if (m_Mode == 2) {
    CreateDiffuseDayNightMaterial();
    handle = &m_DiffuseDayNight, name = "OceanWaterDiffuseDayNight";
  } else if (m_Mode == 3) {
    CreateDiffuseScatteringMaterial();
    handle = &m_DiffuseScattering, name = "OceanWaterDiffuseScattering";
  } else {
    CreateSimpleMaterial();
    handle = &m_Plain, name = "Simple Water";
  }
  if (!*handle && std::find(m_Failed.begin(), m_Failed.end(), name) == m_Failed.end()) {
    m_Failed.push_back(name);
    LogLine(FormatString("CWater: cannot make the material %s; the ocean keeps its material.", name));
  }
  return *handle;
}

// An empty material leaves the entity's current one in place, so a mode whose material is missing
// keeps the previous look.
void CWater::SetMode(int mode) {
  m_Mode = mode;
  const Ogre::MaterialPtr material = GetMaterial();
  if (material && m_pEntity->getNumSubEntities()) m_pEntity->getSubEntity(0)->setMaterial(material);
}

float CWater::Interpolate(const float values[3], float zoom) {
  const int i = zoom < 0.0f ? 0 : 1;
  const float t = zoom < 0.0f ? zoom + 1.0f : zoom;
  return (1.0f - t) * values[i] + t * values[i + 1];
}

// Each block caches constant handles per parameters object and rebuilds them only when the
// material's parameters object changes, for example after a mode switch, so names are resolved
// only then.
void CWater::UpdateScattering(float zoom, float time, Ogre::Camera* camera) {
  if (m_Animated && camera) {
    const Ogre::MaterialPtr& material = m_Mode == 2 ? m_BumpDayNight : m_Mode == 3 ? m_BumpScattering : m_BumpBase;
    Ogre::Pass* pass = FirstPass(material);
    if (pass) {
      FrameHandles& h = m_FrameHandles;
      if (pass->hasVertexProgram()) {
        const Ogre::GpuProgramParametersSharedPtr vertex = pass->getVertexProgramParameters();
        if (h.vertex != vertex.get()) {
          h.vertex = vertex.get();
          h.sunPosition = CConstantHandle(vertex.get(), "sun_position");
          h.time = CConstantHandle(vertex.get(), "time");
        }
        // The sun is placed distance units from the camera along -(right × n), where n is the
        // normalised camera position. Time is written only when the sun constant exists.
        if (h.sunPosition) {
          const Ogre::Vector3 p = camera->getDerivedPosition();
          Ogre::Vector3 n = p;
          if (n.length() > 0.0f) n.normalise();
          const Ogre::Vector3 right = camera->getDerivedOrientation() * Ogre::Vector3::UNIT_X;
          Ogre::Vector3 c = right.crossProduct(n);
          if (c.length() > 0.0f) c.normalise();
          c = -c;
          const float distance = Interpolate(m_SunDistance, zoom);
          const Ogre::Vector3 sun = p + c * distance;
          h.sunPosition.Write(sun.ptr(), 3);
          h.time.Write(&time, 1);
        }
      }
      if (pass->hasFragmentProgram()) {
        const Ogre::GpuProgramParametersSharedPtr fragment = pass->getFragmentProgramParameters();
        if (h.fragment != fragment.get()) {
          h.fragment = fragment.get();
          h.specularLevel = CConstantHandle(fragment.get(), "specularLevel");
          h.specularPower = CConstantHandle(fragment.get(), "specularPower");
          h.bumpStrength = CConstantHandle(fragment.get(), "bumpStrength");
          h.ambient = CConstantHandle(fragment.get(), "ambient");
        }
        const float level = Interpolate(m_SpecularLevel, zoom), power = Interpolate(m_SpecularPower, zoom),
                    strength = Interpolate(m_BumpStrength, zoom);
        h.specularLevel.Write(&level, 1);
        h.specularPower.Write(&power, 1);
        h.bumpStrength.Write(&strength, 1);
        // Ambient is blended per channel including alpha, which the ambient link sets to 1 at each
        // level.
        float ambient[4];
        for (int c = 0; c < 4; ++c) {
          const float values[3] = {m_Ambient[0][c], m_Ambient[1][c], m_Ambient[2][c]};
          ambient[c] = Interpolate(values, zoom);
        }
        h.ambient.Write(ambient, 4);
      }
    }
  }
  // Fog constants go to the scattering material of the current style whenever mode 3 is on,
  // animated or not.
  if (m_Mode == 3 && m_pScattering) {
    const Ogre::MaterialPtr& material = m_Animated ? m_BumpScattering : m_DiffuseScattering;
    const Ogre::GpuProgramParametersSharedPtr vertex = VertexParameters(material);
    if (vertex) {
      FogHandles& h = m_FogHandles;
      if (h.vertex != vertex.get()) {
        h.vertex = vertex.get();
        h.colours = CConstantHandle(vertex.get(), "fogScatteringColors");
        h.startVector = CConstantHandle(vertex.get(), "v3StartVector");
        h.sectors = CConstantHandle(vertex.get(), "nFogSectors");
      }
      const std::vector<Ogre::ColourValue>& colours = m_pScattering->GetFogColors();
      // A program without the array would make OGRE throw on a write by
      // name: the handle writes only what the program declares, never past
      // its array.
      if (h.colours && !colours.empty()) h.colours.Write(colours.front().ptr(), colours.size() * 4);
      h.startVector.Write(m_pScattering->GetStartVector().ptr(), 3);
      // The sector count is the number of colours, so 0 is written when there are none.
      h.sectors.Write(static_cast<int>(colours.size()));
    }
  }
}

// Only the day-night mode takes a fog colour, and GetMaterial may make that material here.
void CWater::SetFogColour(const Ogre::ColourValue& colour) {
  if (m_Mode != 2) return;
  const Ogre::GpuProgramParametersSharedPtr vertex = VertexParameters(GetMaterial());
  if (!vertex) return;
  FogColourHandle& h = m_FogColourHandle;
  if (h.vertex != vertex.get()) {
    h.vertex = vertex.get();
    h.colour = CConstantHandle(vertex.get(), "v4FogColor");
  }
  h.colour.Write(colour.ptr(), 4);
}

// When off, (0, 1, 0, 0) is written; when on, the radius and factor from the tuning link. Every
// material made so far is updated, and each creation calls this so later materials match.
void CWater::SetHeightReduction(bool on) {
  m_HeightReduction = on;
  const Ogre::Vector4 value = on ? m_HeightParameters : Ogre::Vector4(0.0f, 1.0f, 0.0f, 0.0f);
  for (const Ogre::MaterialPtr* material :
       {&m_Plain, &m_BumpBase, &m_DiffuseDayNight, &m_BumpDayNight, &m_DiffuseScattering, &m_BumpScattering})
    SetVector4IfDeclared(VertexParameters(*material), "heightParameters", value);
}
