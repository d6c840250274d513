// The scene's light: its tuning keys, the fog of each object class, the
// atmosphere rings, the relief's height reduction, the lighting modes, the
// mipmap bias of material classes, the texture quality and the shading of
// the captions by day and night.
#include <OgreBillboardSet.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <set>

#include "Engine/Astro/AstroClock.h"
#include "Engine/Fonts/TextureFont.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "earth/Earth.h"
#include "earth/environment/Planes.h"
#include "earth/environment/ShipControl.h"
#include "earth/environment/Clouds.h"
#include "earth/environment/Water.h"
#include "earth/EarthCamera.h"
#include "earth/EarthMaterialManager.h"
#include "earth/overlays/EarthText.h"
#include "earth/LightingEffect.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/ScatteringEffect.h"
#include "sky/StarrySky.h"
#include "sky/Sun.h"

namespace {

// The first pass of the first technique of the entity's first sub-entity's
// material, or null.
void SetIfDeclared(const Ogre::GpuProgramParametersSharedPtr& params, const char* name,
                   const Ogre::Vector4& value) {
  // Writes the value only when the parameter set exists and its program declares a constant of
  // that name; a null set or an undeclared name is skipped without touching anything.
  if (params && params->_findNamedConstantDefinition(name)) params->setNamedConstant(name, value);
}

// The Vector3 form keeps the same rule: nothing is written unless the name is declared.
void SetIfDeclared(const Ogre::GpuProgramParametersSharedPtr& params, const char* name,
                   const Ogre::Vector3& value) {
  if (params && params->_findNamedConstantDefinition(name)) params->setNamedConstant(name, value);
}

// The material-name patterns of the mipmap-bias classes 1 to 8.
const char* const kMipmapClassPatterns[] = {"EarthText.*|Font.*", "bb2_Points 01",
                                            "Sydney_TV 01|Paris 01|Build.*", "Weather.*",
                                            "Rotation.*", "Stars.*", "Animal.*", "TreeCrown.*"};

// Linear blend of two fog records.
CEarth::EarthFogSettings Blend(const CEarth::EarthFogSettings& a, const CEarth::EarthFogSettings& b,
                               float t) {
  // t weighs a and 1 - t weighs b, so t = 1 gives a and t = 0 gives b. For example, t = 0.25 with
  // starts 100 (a) and 500 (b) gives 0.25 * 100 + 0.75 * 500 = 400.
  CEarth::EarthFogSettings out;
  out.colour = a.colour * t + b.colour * (1.0f - t);
  out.start = a.start * t + b.start * (1.0f - t);
  out.end = a.end * t + b.end * (1.0f - t);
  return out;
}

}  // namespace

// ---- tuning keys of the scene ----------------------------------------------------------

void CEarth::RegisterTuningParameters() {
  // The three keys are 0–255 channels divided by 255. The colour overwrites all three zoom levels
  // of every fog class registered so far, and the fog is then recomputed at the current zoom.
  AddParameterLink("Fog.Default.Color.r", "Fog.Default.Color.g", "Fog.Default.Color.b",
                   [this](float r, float g, float b) {
                     const Ogre::ColourValue colour(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                     for (auto& [key, entry] : m_FogSettings)
                       entry.minZoom.colour = entry.midZoom.colour = entry.maxZoom.colour = colour;
                     UpdateFog(m_Zoom.load());
                   });
  // Both earth classes drive the scene manager's fog and are added as active. ApplyFogSettings
  // then leaves only keys matching Default.* active, so Scattering.Earth starts switched off.
  const FogCallback earthFog = [this](const EarthFogSettings& s) { ApplyEarthFog(s); };
  AddFogSettings("Default.Earth", earthFog, true);
  AddFogSettings("Scattering.Earth", earthFog, true);
  ApplyFogSettings("Default.*");

  m_ZoomAnimationSpeed = GetParameter("Scale.AnimationSpeed", 0.4f);
  ApplyFontScaling();
  m_KeyMoveSpeed = GetParameter("UI.Keyboard.MoveSpeed", 100.0f);
  m_KeyScaleSpeed = GetParameter("UI.Keyboard.ScaleSpeed", 0.2f);
  m_KeyRotationSpeed = GetParameter("UI.Keyboard.RotationSpeed", 0.7f);

  // Class 0 is every material matching none of kMipmapClassPatterns. Classes 1 to 8 index that
  // array from 1, so class 2 is "bb2_Points 01" and class 4 is Weather.*.
  AddParameterLink("MipmapBias.Base", [this](float v) { SetMipmapBias(v, 0); });
  // Text (class 1) has separate values for a moving and a still camera. Each handler stores its
  // value and applies it only when the camera's state matches.
  AddParameterLink("MipmapBias.TextMoving", [this](float v) { OnTextMipmapBiasMoving(v); });
  AddParameterLink("MipmapBias.TextStill", [this](float v) { OnTextMipmapBiasStill(v); });
  AddParameterLink("MipmapBias.Points", [this](float v) { SetMipmapBias(v, 2); });
  GetParameter("MipmapBias.WeatherStill", -0.7f);
  // Both weather values are kept, and the one matching the active camera's motion is applied. With
  // no active camera, the still value is used.
  AddParameterLink("MipmapBias.WeatherStill", "MipmapBias.WeatherMoving", [this](float still, float moving) {
    m_WeatherMipmapBiasStill = still;
    m_WeatherMipmapBiasMoving = moving;
    CEarthCamera* camera = GetActiveCamera();
    SetMipmapBias(camera && camera->IsMoving() ? moving : still, 4);
  });
  AddParameterLink("MipmapBias.Animals", [this](float v) { SetMipmapBias(v, 7); });
  AddParameterLink("MipmapBias.Buildings", [this](float v) { SetMipmapBias(v, 3); });
  AddParameterLink("MipmapBias.RotatingObjects", [this](float v) { SetMipmapBias(v, 5); });
  AddParameterLink("MipmapBias.Stars", [this](float v) { SetMipmapBias(v, 6); });
  AddParameterLink("MipmapBias.Trees", [this](float v) { SetMipmapBias(v, 8); });

  GetParameter("UI.TrackpadShiftZoomSpeed", 0.001f);
  AddParameterLink("UI.TrackpadShiftZoomSpeed", [this](float v) { m_ShiftZoomSpeed = v; });
  GetParameter("UI.TrackpadShiftRotationSpeed", 0.001f);
  AddParameterLink("UI.TrackpadShiftRotationSpeed", [this](float v) { m_ShiftRotationSpeed = v; });
  // A Mid speed below 0.1, including the 0 default of a missing key, replaces all three general
  // scroll speeds with 1.5, 0.5 and 0.15.
  if (GetParameter("UI.TrackpadScrollSpeed.Mid", 0.0f) < 0.1f) {
    m_TuningControl.SetParameterValue("UI.TrackpadScrollSpeed.Min", 1.5f);
    m_TuningControl.SetParameterValue("UI.TrackpadScrollSpeed.Mid", 0.5f);
    m_TuningControl.SetParameterValue("UI.TrackpadScrollSpeed.Max", 0.15f);
  }
  // The order matches m_ScrollSpeed: indices 0–2 hold the general speeds and 3–5 the Stellbrook
  // ones.
  const char* const scrollKeys[] = {"UI.TrackpadScrollSpeed.Min", "UI.TrackpadScrollSpeed.Mid",
                                    "UI.TrackpadScrollSpeed.Max", "UI.TrackpadScrollSpeedStellbrook.Min",
                                    "UI.TrackpadScrollSpeedStellbrook.Mid",
                                    "UI.TrackpadScrollSpeedStellbrook.Max"};
  const float stellbrookDefaults[] = {1.3f, 1.0f, 0.7f};
  for (int i = 0; i < 6; ++i) {
    // Only the Stellbrook keys get a default here. For example, i = 4 reads stellbrookDefaults[1]
    // = 1.0.
    if (i >= 3) GetParameter(scrollKeys[i], stellbrookDefaults[i - 3]);
    // i is captured by value, so each link writes its own slot. SetZoom is then re-run with the
    // current zoom so the new speed is used at once.
    AddParameterLink(scrollKeys[i], [this, i](float v) {
      m_ScrollSpeed[i] = v;
      SetZoom(m_Zoom.load());
    });
  }

  RegisterTimeOffsetParameters(&m_TuningControl);

  AddParameterLink("EarthRadius", [this](float radius) { m_EarthSphere.setRadius(radius); });
  GetParameter("Atmosphere.HeightFactor", 1.0f);
  AddParameterLink("Atmosphere.HeightFactor", [this](float v) { m_AtmosphereHeightFactor = v; });
  GetParameter("Mark.Size.StellbrookFactor", 5000.0f);
  AddParameterLink("Mark.Size.StellbrookFactor", [this](float v) { m_MarkStellbrookFactor = v; });
  // Padding changes the glyph layout, so the captions are rebuilt. A missing font skips the
  // padding but the rebuild still runs.
  AddParameterLink("FontPaddingX", "FontPaddingY", [this](float x, float y) {
    if (m_pFont) m_pFont->SetPadding(Ogre::Vector2(x, y));
    RebuildObjectGroupCaptions();
  });
  AddParameterLink("FontPaddingItalicX", "FontPaddingItalicY", [this](float x, float y) {
    if (m_pItalicFont) m_pItalicFont->SetPadding(Ogre::Vector2(x, y));
    RebuildObjectGroupCaptions();
  });
  AddParameterLink("TextLetterSpacing", "TextLetterSpacingItalic", [this](float regular, float italic) {
    m_LetterSpacing = regular;
    m_LetterSpacingItalic = italic;
    ApplyLetterSpacing();
    RebuildObjectGroupCaptions();
  });
}

// ---- fog -------------------------------------------------------------------------------

void CEarth::AddFogSettings(const std::string& key, const FogCallback& callback, bool active) {
  // A key already registered is left as it is: its first callback, active flag and links stay, and
  // no second set of links is added.
  if (m_FogSettings.count(key)) return;
  FogClassEntry& entry = m_FogSettings[key];
  entry.callback = callback;
  entry.active = active;
  // A new class starts with the default colour on all three zoom levels; its distances come only
  // from the links below.
  const Ogre::ColourValue colour(GetParameter("Fog.Default.Color.r", 0.0f) / 255.0f,
                                 GetParameter("Fog.Default.Color.g", 0.0f) / 255.0f,
                                 GetParameter("Fog.Default.Color.b", 0.0f) / 255.0f, 1.0f);
  entry.minZoom.colour = entry.midZoom.colour = entry.maxZoom.colour = colour;
  const std::string prefix = "Fog." + key + ".";
  // Member pointers let one loop bind each level. For key "Default.Earth" and i = 0 the keys are
  // "Fog.Default.Earth.MinStart" and "Fog.Default.Earth.MinEnd".
  EarthFogSettings FogClassEntry::*levels[] = {&FogClassEntry::minZoom, &FogClassEntry::midZoom,
                                               &FogClassEntry::maxZoom};
  const char* const names[] = {"Min", "Mid", "Max"};
  for (int i = 0; i < 3; ++i) {
    EarthFogSettings FogClassEntry::*level = levels[i];
    entry.links.push_back(AddParameterLink(
        prefix + names[i] + "Start", prefix + names[i] + "End", [this, key, level](float start, float end) {
          auto it = m_FogSettings.find(key);
          if (it == m_FogSettings.end()) return;
          (it->second.*level).start = start;
          (it->second.*level).end = end;
          UpdateFog(m_Zoom.load());
        }));
  }
}

void CEarth::RemoveFogSettings(const std::string& key) {
  auto it = m_FogSettings.find(key);
  if (it == m_FogSettings.end()) return;
  // The links are cleared before the entry is erased, so the erased class gets no more key
  // updates.
  for (const TuningControl::LinkId2& link : it->second.links) ClearParameterLink(link);
  m_FogSettings.erase(it);
}

void CEarth::ApplyFogSettings(const std::string& pattern) {
  // regex_match needs the whole key to match, and every class is set, not just matches. For
  // example, "Scattering.*" makes Scattering.Earth active and Default.Earth inactive.
  const std::regex expression(pattern);
  for (auto& [key, entry] : m_FogSettings) entry.active = std::regex_match(key, expression);
}

void CEarth::UpdateFog(float zoom) {
  // Being static, the orbit radius is read once on the first call; later changes to the key are
  // not seen here.
  static const float orbitRadius = GetParameter("Camera.Earth.OrbitRadius", 0.0f);
  // This is how far the camera stands beyond the orbit radius; without a camera it is 0.
  const float distance = m_pCamera ? m_pCamera->getDerivedPosition().length() - orbitRadius : 0.0f;
  for (auto& [key, entry] : m_FogSettings) {
    if (!entry.active || !entry.callback) continue;
    // Zoom 0 gives the mid level. Negative zoom moves toward min and positive toward max, and
    // magnitudes past 1 clamp to the end level. For example, zoom -0.5 gives half min and half
    // mid, and zoom 2 gives max alone.
    EarthFogSettings settings = zoom < 0.0f ? Blend(entry.minZoom, entry.midZoom, std::min(1.0f, -zoom))
                                            : Blend(entry.maxZoom, entry.midZoom, std::min(1.0f, zoom));
    // Both distances shift by the camera's distance beyond the orbit radius. For example, start
    // 100 with the camera 50 beyond gives 150.
    settings.start += distance;
    settings.end += distance;
    entry.callback(settings);
  }

  // Mode 1 and a missing camera stop here, leaving the objects' fog constants as they were.
  if (!m_pCamera || m_LightingMode == 1) return;
  const bool scattering = m_LightingMode == 3 && m_pScattering;
  // The scattering fog colours are computed for the camera's position before their count and start
  // vector are copied below.
  if (scattering) m_pScattering->ComputeFogColors(m_pCamera->getDerivedPosition());
  m_ObjectsFog.scattering = scattering;
  m_ObjectsFog.lightingMode = m_LightingMode;
  m_ObjectsFog.sectors = scattering ? static_cast<int>(m_pScattering->GetFogColors().size()) : 0;
  m_ObjectsFog.startVector = scattering ? m_pScattering->GetStartVector() : Ogre::Vector3::ZERO;
  // The colour is read back from the scene manager after the callbacks above, which may have just
  // set it through ApplyEarthFog.
  m_ObjectsFog.colour = m_pSceneMgr->getFogColour();
  // During a frame update the write is deferred to WriteFrameConstants. Outside a frame, every
  // entity the scene manager holds is written, attached or not.
  if (m_UpdatingFrame) {
    // The frame writes it at its end, into what it draws.
    m_ObjectsFogDue = true;
  } else {
    std::vector<Ogre::Entity*> entities;
    for (const auto& [name, object] : m_pSceneMgr->getMovableObjects("Entity"))
      entities.push_back(static_cast<Ogre::Entity*>(object));
    WriteObjectsFog(entities);
  }
  // In mode 2 the water takes the same colour as the objects.
  if (m_LightingMode == 2 && m_pWater) m_pWater->SetFogColour(m_ObjectsFog.colour);
}

void CEarth::WriteObjectsFog(const std::vector<Ogre::Entity*>& entities) {
  const ObjectsFog& fog = m_ObjectsFog;
  // Each material once, each parameter set through the handles found the
  // first time it was seen; a value is written only where it changed.
  std::vector<Ogre::Material*> materials;
  materials.reserve(entities.size());
  for (Ogre::Entity* entity : entities) {
    // Entities without sub-entities are skipped, and only the first sub-entity's material is
    // gathered.
    if (entity->getNumSubEntities() == 0) continue;
    if (Ogre::Material* material = entity->getSubEntity(0)->getMaterial().get()) materials.push_back(material);
  }
  // Sorting by pointer lets unique drop materials shared by several entities.
  std::sort(materials.begin(), materials.end());
  materials.erase(std::unique(materials.begin(), materials.end()), materials.end());
  m_FogConstants.BeginRound();
  for (Ogre::Material* material : materials) {
    for (Ogre::Technique* technique : material->getTechniques()) {
      // Only the first pass's vertex program gets the constants. Techniques without passes or
      // without a vertex program are skipped.
      if (technique->getNumPasses() == 0 || !technique->getPass(0)->hasVertexProgram()) continue;
      // A null entry skips this technique. The four handles below are read in the order start
      // vector, colour array, sector count, fog colour.
      CConstantHandleTable::Entry* entry = m_FogConstants.Visit(technique->getPass(0)->getVertexProgramParameters());
      if (!entry) continue;
      const CConstantHandle& startHandle = entry->handles[0];
      const CConstantHandle& coloursHandle = entry->handles[1];
      const CConstantHandle& sectorsHandle = entry->handles[2];
      const CConstantHandle& fogColourHandle = entry->handles[3];
      // The scattering branch needs a start handle. Otherwise mode 2 writes the plain colour, and
      // any other case writes nothing for this technique.
      if (fog.scattering && startHandle && m_pScattering) {
        const auto& colours = m_pScattering->GetFogColors();
        // At most as many colours as the program's array holds.
        const size_t count = std::min(colours.size(), coloursHandle.ArraySize());
        // Each colour is four floats. For example, 100 colours with an array of 64 write 64
        // colours, that is 256 floats.
        if (count) coloursHandle.Write(colours.data()->ptr(), 4 * count);
        startHandle.Write(fog.startVector.ptr(), 3);
        sectorsHandle.Write(fog.sectors);
      } else if (fog.lightingMode == 2 && fogColourHandle) {
        fogColourHandle.Write(fog.colour.ptr(), 4);
      }
    }
  }
  m_FogConstants.EndRound();
}

namespace {

// The entities that hang in the scene graph under the node, at any depth.
void CollectEntitiesInGraph(const Ogre::SceneNode* node, std::vector<Ogre::Entity*>& out) {
  // Comparing the movable type with the entity factory's name keeps only entities; other attached
  // objects are ignored.
  for (Ogre::MovableObject* object : node->getAttachedObjects())
    if (object->getMovableType() == Ogre::EntityFactory::FACTORY_TYPE_NAME)
      out.push_back(static_cast<Ogre::Entity*>(object));
  // Children that are not scene nodes are skipped, and scene-node children are searched
  // recursively.
  for (const Ogre::Node* child : node->getChildren())
    if (const auto* sceneNode = dynamic_cast<const Ogre::SceneNode*>(child)) CollectEntitiesInGraph(sceneNode, out);
}

}  // namespace

void CEarth::WriteFrameConstants() {
  // This runs only when UpdateFog deferred the write during a frame. The flag is cleared first, so
  // one request gives one write.
  if (!m_ObjectsFogDue) return;
  m_ObjectsFogDue = false;
  // What the frame draws hangs in the scene graph; the rest gets the values
  // from the frame that draws it, or from an update outside the frames.
  std::vector<Ogre::Entity*> entities;
  CollectEntitiesInGraph(m_pSceneMgr->getRootSceneNode(), entities);
  WriteObjectsFog(entities);
}

void CEarth::ApplyEarthFog(const EarthFogSettings& s) {
  // A zero span (the keys missing or equal) is a step at the start, never a
  // division by zero in the programs that read 1 / (end - start).
  const float end = std::abs(s.end - s.start) < 1e-3f ? s.start + 1e-3f : s.end;
  // In linear mode only start and end matter; the density argument is given as 0.
  m_pSceneMgr->setFog(Ogre::FOG_LINEAR, s.colour, 0.0f, s.start, end);
}

// ---- atmosphere --------------------------------------------------------------------------

void CEarth::CreateSimpleAtmosphere() {
  // A second call only logs and returns, keeping the existing atmosphere.
  if (m_SimpleAtmosphereNode) {
    LogLine(std::string(__PRETTY_FUNCTION__) + ": Simple atmosphere already initialized.");
    return;
  }
  CSceneLoader loader;
  loader.Load("atmosphere.SSS", m_pSceneMgr);
  // If the scene file produced no entity of that name, the node stays null and a later call tries
  // the load again.
  if (!m_pSceneMgr->hasEntity("bb2_Atmosphere01")) return;
  Ogre::Entity* entity = m_pSceneMgr->getEntity("bb2_Atmosphere01");
  // Infinite bounds keep the atmosphere from being culled whatever the camera sees.
  entity->getMesh()->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE);
  entity->getMesh()->load();
  entity->setRenderQueueGroup(48);

  // Mode 2 uses DayNightAtmosphere and the other modes AtmosphereSimple. The switch happens only
  // when that material exists, after copying properties from the loaded material; otherwise the
  // loaded material stays.
  const std::string name = m_LightingMode == 2 ? "DayNightAtmosphere" : "AtmosphereSimple";
  if (Ogre::MaterialManager::getSingleton().resourceExists(name)) {
    CopyMaterialProperties(entity->getSubEntity(0)->getMaterialName(), name);
    entity->getSubEntity(0)->setMaterialName(name);
  }
  if (Ogre::Pass* pass = FirstPass(entity)) {
    if (pass->hasFragmentProgram()) SetGpuParameterIfPresent(pass->getFragmentProgramParameters(), "alpha", 1.0f);
    // This blending adds source colour weighted by its alpha. Scene fog is overridden off for this
    // pass, and depth is tested but not written, so later geometry is not hidden by the
    // atmosphere.
    pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
    pass->setFog(true, Ogre::FOG_NONE);
    pass->setDepthCheckEnabled(true);
    pass->setDepthWriteEnabled(false);
  }
  m_SimpleAtmosphereNode = entity->getParentSceneNode();
}

void CEarth::DestroySimpleAtmosphere() {
  if (!m_SimpleAtmosphereNode) return;
  // The node is destroyed even when the entity has already gone.
  if (m_pSceneMgr->hasEntity("bb2_Atmosphere01")) {
    Ogre::Entity* entity = m_pSceneMgr->getEntity("bb2_Atmosphere01");
    // The mesh and material are taken before the entity is destroyed, because they are reached
    // through the entity.
    Ogre::MeshPtr mesh = entity->getMesh();
    Ogre::MaterialPtr material = entity->getSubEntity(0)->getMaterial();
    m_pSceneMgr->destroyEntity(entity);
    Ogre::MeshManager::getSingleton().remove(mesh);
    if (material && material->getNumTechniques() && material->getTechnique(0)->getNumPasses()) {
      Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
      if (pass->getNumTextureUnitStates()) {
        // Only the first texture unit's texture is removed from the texture manager; the material
        // itself is kept.
        if (const Ogre::TexturePtr& texture = pass->getTextureUnitState(0)->_getTexturePtr())
          Ogre::TextureManager::getSingleton().remove(texture);
      }
    }
  }
  m_pSceneMgr->destroySceneNode(m_SimpleAtmosphereNode);
  m_SimpleAtmosphereNode = nullptr;
}

void CEarth::InitScattering() {
  GetParameter("Atmosphere.Scattering.Objects.FogSectors", 100.0f);
  GetParameter("Atmosphere.Scattering.Objects.FogColorHeightFactor", 1.01f);
  GetParameter("Atmosphere.Scattering.Billboard.Layers", 40.0f);
  GetParameter("Atmosphere.Scattering.Billboard.Sectors", 100.0f);
  GetParameter("Atmosphere.Scattering.Objects.NightFogReduceFactor", 0.5f);
  GetParameter("Atmosphere.Scattering.Objects.NightFogReduceLimit", 0.4f);
  // A change of any of the three keys rebuilds the ring mesh with the new layer and sector counts
  // and radius factor.
  AddParameterLink("Atmosphere.Scattering.Billboard.Layers", "Atmosphere.Scattering.Billboard.Sectors",
                   "Atmosphere.Scattering.Atmosphere.OuterRadiusFactor",
                   [this](float layers, float sectors, float factor) {
                     CreateScatteringAtmosphere(static_cast<int>(layers), static_cast<int>(sectors), factor);
                   });
  // An existing ring is handed to the scattering effect only when its first pass has a vertex
  // program.
  if (m_pScattering && m_pSceneMgr->hasEntity("bb2_Atmosphere02")) {
    Ogre::Entity* ring = m_pSceneMgr->getEntity("bb2_Atmosphere02");
    if (Ogre::Pass* pass = FirstPass(ring); pass && pass->hasVertexProgram())
      m_pScattering->AddAtmosphereMaterial(ring->getSubEntity(0)->getMaterial());
  }
  if (m_pMaterials) {
    // The same name pattern gets both the scattering and the day-night simple material variants.
    m_pMaterials->CreateScatteringMaterials("EarthGrid.*|StaticText.*|TimeZones.*");
    m_pMaterials->CreateDayNightSimpleMaterials("EarthGrid.*|StaticText.*|TimeZones.*");
  }
}

void CEarth::CreateScatteringAtmosphere(int layers, int sectors, float factor) {
  // Clamping to 1–100 caps the mesh at 100 * 101 = 10100 vertices, so every index fits the 16-bit
  // index buffer.
  layers = std::clamp(layers, 1, 100);
  sectors = std::clamp(sectors, 1, 100);
  const float radius = m_EarthSphere.getRadius();
  // A factor of 1 puts the outer ring on the radius; a factor of 1.025 puts it at 1.05 times the
  // radius.
  const float outer = (2.0f * factor - 1.0f) * radius;
  const float inner = 0.99f * radius;
  // For example, 40 layers and 100 sectors give 100 * 41 = 4100 vertices and 2 * 40 * 101 = 8080
  // indices.
  const size_t vertexCount = static_cast<size_t>(sectors) * (layers + 1);
  const size_t indexCount = 2 * static_cast<size_t>(layers) * (sectors + 1);

  // The old ring's entity, mesh and node are destroyed first, because the new ones below reuse the
  // same names.
  if (m_pSceneMgr->hasEntity("bb2_Atmosphere02")) {
    Ogre::Entity* old = m_pSceneMgr->getEntity("bb2_Atmosphere02");
    if (m_ScatteringAtmosphereNode) m_ScatteringAtmosphereNode->detachObject(old);
    Ogre::MeshPtr mesh = old->getMesh();
    m_pSceneMgr->destroyEntity(old);
    Ogre::MeshManager::getSingleton().remove(mesh);
    if (m_ScatteringAtmosphereNode) m_pSceneMgr->destroySceneNode(m_ScatteringAtmosphereNode);
    m_ScatteringAtmosphereNode = nullptr;
  }

  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("bb2_Atmosphere02_mesh", "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_STRIP;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = vertexCount;
  Ogre::VertexDeclaration* decl = sub->vertexData->vertexDeclaration;
  // Each vertex is 16 bytes: a 12-byte position and then a 4-byte colour at offset 12, matching
  // the buffer's vertex size.
  decl->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  decl->addElement(0, 12, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
  Ogre::HardwareVertexBufferSharedPtr vertices = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      16, vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  {
    auto* out = static_cast<unsigned char*>(vertices->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    const unsigned char white[4] = {255, 255, 255, 255};  // opaque white
    for (int j = 0; j <= layers; ++j) {
      for (int i = 0; i < sectors; ++i) {
        // The sectors are spread evenly around the Y axis, so every ring lies in the XZ plane at
        // radius outer.
        const float angle = static_cast<float>(i) * Ogre::Math::TWO_PI / static_cast<float>(sectors);
        const Ogre::Vector3 p = Ogre::Quaternion(Ogre::Radian(angle), Ogre::Vector3::UNIT_Y) *
                                Ogre::Vector3(outer, 0.0f, 0.0f);
        const float length = p.length();
        // Layer j moves inward by j * (outer - inner) / layers, from outer at j = 0 to inner at j
        // = layers. For example, outer 105, inner 99 and 2 layers give radii 105, 102 and 99.
        const Ogre::Vector3 v =
            length > 0.0f ? p - (p / length) * (static_cast<float>(j) * (outer - inner) / layers) : p;
        // Vertex j * sectors + i starts at byte 16 times that index.
        float* position = reinterpret_cast<float*>(out + (static_cast<size_t>(j) * sectors + i) * 16);
        position[0] = v.x;
        position[1] = v.y;
        position[2] = v.z;
        std::memcpy(position + 3, white, 4);
      }
    }
    vertices->unlock();
  }
  sub->vertexData->vertexBufferBinding->setBinding(0, vertices);

  Ogre::HardwareIndexBufferSharedPtr indices = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_16BIT, indexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  {
    auto* out = static_cast<uint16_t*>(indices->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    size_t n = 0;
    for (int k = 0; k < layers; ++k) {
      for (int s = 0; s < sectors; ++s) {
        // Each layer zig-zags between ring k and ring k + 1, alternating a vertex from each.
        out[n++] = static_cast<uint16_t>(k * sectors + s);
        out[n++] = static_cast<uint16_t>((k + 1) * sectors + s);
      }
      // Sector 0 of both rings is repeated to close the band, giving 2 * (sectors + 1) indices per
      // layer, as indexCount assumes.
      out[n++] = static_cast<uint16_t>(k * sectors);
      out[n++] = static_cast<uint16_t>((k + 1) * sectors);
    }
    indices->unlock();
  }
  sub->indexData->indexBuffer = indices;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = indexCount;
  sub->setMaterialName("ScatteringAtmosphere");
  // Infinite bounds keep the ring from being culled.
  mesh->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE);
  mesh->load();

  Ogre::Entity* ring = m_pSceneMgr->createEntity("bb2_Atmosphere02", "bb2_Atmosphere02_mesh");
  ring->setRenderQueueGroup(48);
  // The node hangs directly under the root; UpdateAtmosphere sets its orientation.
  m_ScatteringAtmosphereNode = m_pSceneMgr->getRootSceneNode()->createChildSceneNode("bb2_Atmosphere02_node");
  m_ScatteringAtmosphereNode->attachObject(ring);
  // The current zoom is applied again once the new ring exists.
  SetZoom(m_Zoom.load());
}

void CEarth::SetHeightReduction(bool on) {
  // When on, the factor comes from the key (default 0.3); when off, it is 1, meaning no reduction.
  m_HeightReductionFactor = on ? GetParameter("HeightReductionFactor", 0.3f) : 1.0f;
  if (m_pScattering) {
    m_pScattering->SetHeightFactor(m_HeightReductionFactor);
    m_pScattering->UpdateParameters();
  }
  if (m_pMaterials) {
    m_pMaterials->SetHeightReductionEnabled(on);
    m_pMaterials->UpdateHeightParameters();
    m_pMaterials->ApplyMaterialSet();
  }
  if (m_pPicker) {
    // Being static, the radius is read from the picker's parameters once, on the first call that
    // has a picker.
    static const float earthRadius = m_pPicker->GetParameter("EarthRadius", 0.0f);
    m_pPicker->m_HeightFactor = m_HeightReductionFactor;
    for (const auto& object : m_pPicker->m_Objects) object->SetHeightReduction(earthRadius, m_HeightReductionFactor);
  }
  for (CEarthObjectsGroup& group : m_ObjectGroups) group.SetHeightReduction(m_HeightReductionFactor);
  if (m_pWater) m_pWater->SetHeightReduction(on);
  // The flag is stored last; UpdateAtmosphere reads it to choose the ring's height factor.
  m_HeightReductionEnabled = on;
}

void CEarth::UpdateAtmosphere() {
  if (!m_pCamera) return;
  const Ogre::Vector3 c = m_pCamera->getDerivedPosition();
  const float distance = c.length();
  // A camera at the centre has no direction to face, so nothing is changed.
  if (distance <= 0.0f) return;
  // y points from the camera to the Earth's centre. The ring's XZ plane therefore faces the
  // camera.
  const Ogre::Vector3 y = -c / distance;
  Ogre::Vector3 x = y.crossProduct(m_pCamera->getDerivedUp());
  // A camera whose up runs along the view: any perpendicular will do.
  if (x.squaredLength() < 1e-12f) x = y.perpendicular();
  x.normalise();
  const Ogre::Vector3 z = x.crossProduct(y).normalisedCopy();
  // The three axes become the rotation's columns, giving the frame x, y, z built above.
  const Ogre::Quaternion q(x, y, z);

  const bool scattering = m_LightingMode == 3;
  Ogre::SceneNode* node = scattering ? m_ScatteringAtmosphereNode : m_SimpleAtmosphereNode;
  if (!node) return;
  node->setOrientation(q);
  // Stellbrook mode hides both rings. Visibility is set on both nodes and their children, while
  // only the current mode's node is rotated.
  const bool sky = m_ModeName == "Stellbrook";
  if (m_ScatteringAtmosphereNode) m_ScatteringAtmosphereNode->setVisible(scattering && !sky, true);
  if (m_SimpleAtmosphereNode) m_SimpleAtmosphereNode->setVisible(!scattering && !sky, true);

  const float radius = m_EarthSphere.getRadius();
  // The result equals asin(radius / distance), the Earth's angular radius seen from the camera.
  // For example, radius 1 and distance 2 give acos(0.5) = π/3, so a = π/6.
  const float a = Ogre::Math::HALF_PI - std::acos(std::clamp(radius / distance, -1.0f, 1.0f));
  const char* entityName = scattering ? "bb2_Atmosphere02" : "bb2_Atmosphere01";
  if (!m_pSceneMgr->hasEntity(entityName)) return;
  Ogre::Pass* pass = FirstPass(m_pSceneMgr->getEntity(entityName));
  if (!pass || !pass->hasVertexProgram()) return;
  const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
  SetIfDeclared(params, "v3AngleContortion", Ogre::Vector3(std::sin(a), std::cos(a), 1.0f - std::cos(a)));
  // The scattering ring uses the height-reduction factor, or 1 when reduction is off. The simple
  // ring uses Atmosphere.HeightFactor.
  const float h = scattering ? (m_HeightReductionEnabled ? m_HeightReductionFactor : 1.0f) : m_AtmosphereHeightFactor;
  SetIfDeclared(params, "heightParameters", Ogre::Vector4(radius, h, 0.0f, 0.0f));
}

// ---- settings applied at run time --------------------------------------------------------

void CEarth::SetLightingMode(int mode) {
  // m_Lit is set on every group even when the mode stays the same.
  for (CEarthObjectsGroup& group : m_ObjectGroups) group.m_Lit = mode != 1;
  // Choosing the same mode only reapplies the material set.
  if (mode == m_LightingMode) {
    if (m_pMaterials) m_pMaterials->ApplyMaterialSet();
    return;
  }
  m_LightingMode = mode;
  // The simple atmosphere is rebuilt so its material fits the new mode. Mode 3 leaves none, since
  // it uses the scattering ring.
  if (m_SimpleAtmosphereNode) DestroySimpleAtmosphere();
  if (mode != 3) CreateSimpleAtmosphere();
  if (m_pMaterials) {
    m_pMaterials->SetLightingMode(mode);
    m_pMaterials->ApplyMaterialSet();
  }
  if (m_pWater) m_pWater->SetMode(mode);
  if (m_pClouds) m_pClouds->SetScattering(mode != 1);
  if (m_pPlanes) m_pPlanes->SetLightsEnabled(mode != 1);
  // Mode 1 turns on the default fog classes, and every other mode the scattering ones.
  ApplyFogSettings(mode == 1 ? "Default.*" : "Scattering.*");
  SetZoom(m_Zoom.load());
  UpdateTextShading();
}

void CEarth::SetWaterAnimated(bool animated) {
  m_WaterAnimated = animated;
  if (!m_pWater) return;
  m_pWater->m_Animated = animated;
  const Ogre::MaterialPtr material = m_pWater->GetMaterial();
  // The water material is assigned again to the first sub-entity after the flag changes. A null
  // material or an entity without sub-entities skips this.
  if (material && m_pWater->m_pEntity->getNumSubEntities()) m_pWater->m_pEntity->getSubEntity(0)->setMaterial(material);
}

void CEarth::SetHighQualityGraphics(bool highQuality) {
  m_HighQualityGraphics = highQuality;
  SetSunHighQuality(highQuality);
  // Without high-quality graphics the sky shows the cheap background and no
  // star mesh.
  if (m_pStarrySky) {
    m_pStarrySky->m_bLowQuality = !highQuality;
    m_pStarrySky->UpdateVisibility();
  }
}

void CEarth::SetMipmapBias(float bias, int materialClass) {
  // Built once on first use, one regex for each of classes 1 to 8.
  static const std::vector<std::regex> patterns = [] {
    std::vector<std::regex> out;
    for (const char* p : kMipmapClassPatterns) out.emplace_back(p);
    return out;
  }();
  // Classes outside 0–8 are ignored.
  if (materialClass < 0 || materialClass > 8) return;
  auto it = Ogre::MaterialManager::getSingleton().getResourceIterator();
  while (it.hasMoreElements()) {
    auto material = Ogre::static_pointer_cast<Ogre::Material>(it.getNext());
    const std::string& name = material->getName();
    bool taken;
    if (materialClass == 0) {
      // Class 0 takes every material that matches none of the eight patterns.
      taken = std::none_of(patterns.begin(), patterns.end(),
                           [&](const std::regex& p) { return std::regex_match(name, p); });
    } else {
      taken = std::regex_match(name, patterns[materialClass - 1]);
    }
    if (!taken) continue;
    for (Ogre::Technique* technique : material->getTechniques()) {
      for (Ogre::Pass* pass : technique->getPasses()) {
        // If the fragment program declares mipmapBias, the bias goes there and the texture units
        // get 0, so it is not applied twice. Otherwise the texture units carry it.
        float textureBias = bias;
        if (pass->hasFragmentProgram()) {
          const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
          if (params->_findNamedConstantDefinition("mipmapBias")) {
            params->setNamedConstant("mipmapBias", bias);
            textureBias = 0.0f;
          }
        }
        for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) unit->setTextureMipmapBias(textureBias);
      }
    }
  }
}

void CEarth::ApplyMipmapBias() {
  // Base, text and weather are left out here. Each listed class gets its mode-specific value,
  // defaulting to 0.
  const std::pair<const char*, int> keys[] = {{"MipmapBias.Animals", 7}, {"MipmapBias.Buildings", 3},
                                              {"MipmapBias.RotatingObjects", 5}, {"MipmapBias.Stars", 6},
                                              {"MipmapBias.Points", 2}, {"MipmapBias.Trees", 8}};
  for (const auto& [key, materialClass] : keys) SetMipmapBias(GetModeParameter(key, 0.0f), materialClass);
}

void CEarth::OnTextMipmapBiasMoving(float bias) {
  // The value is always stored but applied only while the camera moves. The still value applies
  // otherwise.
  m_TextMipmapBiasMoving = bias;
  CEarthCamera* camera = GetActiveCamera();
  if (camera && camera->IsMoving()) SetMipmapBias(bias, 1);
}

void CEarth::OnTextMipmapBiasStill(float bias) {
  // The value is always stored but applied only while no active camera is moving.
  m_TextMipmapBiasStill = bias;
  CEarthCamera* camera = GetActiveCamera();
  if (!camera || !camera->IsMoving()) SetMipmapBias(bias, 1);
}

void CEarth::SetCustomFontScale(float t) {
  const float low = GetParameter("FontScaling.CustomFontScaleMin", 0.75f);
  const float high = GetParameter("FontScaling.CustomFontScaleMax", 1.25f);
  // The scale runs linearly from low at t = 0 to high at t = 1, so with the defaults t = 0.5 gives
  // 1.0. t is not clamped.
  m_CustomFontScale = FontScalingCustom = (1.0f - t) * low + t * high;
  ApplyFontScaling();
  // Both flags mark the scene and its layout as changed after the new scaling.
  m_Changed = true;
  m_LayoutChanged = true;
}

void CEarth::ApplyFontScaling() {
  FontScalingH1200 = GetParameter("FontScaling.h1200", 72.0f);
  FontScalingH768 = GetParameter("FontScaling.h768", 92.0f);
  FontScalingMinHeightScale = GetParameter("FontScaling.MinHeightScale", 1.2f);
  FontScalingMinHeight = GetParameter("FontScaling.MinHeight", 1200.0f);
}

void CEarth::SetTexturesQuality(bool full) {
  if (full == m_FullSizeTextures) return;
  m_FullSizeTextures = full;
  if (m_pMap) m_pMap->SetHighQualityTextures(full);
  // With full quality, textures at least 1024 wide are reloaded; with reduced quality, only those
  // at least 2048 wide.
  const unsigned threshold = full ? 1024 : 2048;
  // Our fonts name their textures in lower case ("font_texture..."), so the
  // names are compared without case; textures made in code have no file to
  // be reloaded from and stay as they are.
  const std::regex skip(".*(Font|Outline|Arrow|MainRenderTarget).*", std::regex::icase);
  // The sky's artwork is small: it is reloaded whatever its size, and loses
  // its top level too when reduced.
  const std::set<std::string> skyImages =
      m_pStarrySky ? m_pStarrySky->GetImageTextureNames() : std::set<std::string>();

  // The candidates first: the texture manager is not walked while textures
  // leave it.
  struct Candidate {
    Ogre::TexturePtr texture;
    bool skyImage;
  };
  std::vector<Candidate> candidates;
  auto it = Ogre::TextureManager::getSingleton().getResourceIterator();
  while (it.hasMoreElements()) {
    auto texture = Ogre::static_pointer_cast<Ogre::Texture>(it.getNext());
    const bool skyImage = skyImages.count(texture->getName()) > 0;
    // Sky images are always taken. Any other texture must be at least the threshold wide and not
    // match the skip pattern, and every candidate must exist in a resource group.
    if (!skyImage && (texture->getWidth() < threshold || std::regex_match(texture->getName(), skip))) continue;
    if (Ogre::ResourceGroupManager::getSingleton().resourceExistsInAnyGroup(texture->getName()))
      candidates.push_back({texture, skyImage});
  }

  CSceneLoader loader;
  for (const auto& [texture, skyImage] : candidates) {
    const std::string name = texture->getName();
    const std::string group = texture->getGroup();
    // Every unit showing this texture is gathered before it is removed, so each can be pointed at
    // the reloaded one.
    std::vector<Ogre::TextureUnitState*> units;
    auto materials = Ogre::MaterialManager::getSingleton().getResourceIterator();
    while (materials.hasMoreElements()) {
      auto material = Ogre::static_pointer_cast<Ogre::Material>(materials.getNext());
      for (Ogre::Technique* technique : material->getTechniques())
        for (Ogre::Pass* pass : technique->getPasses())
          for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates())
            if (unit->_getTexturePtr() == texture) units.push_back(unit);
    }
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    // The texture's group is created again if it no longer exists, before the loader is pointed at
    // it.
    if (!groups.resourceGroupExists(group)) groups.createResourceGroup(group, true);
    loader.SetResourceGroup(group);
    loader.m_ReduceTextures = !full;
    // Sky images get threshold 0, so they are reduced whatever their size; other textures use
    // 2048.
    loader.m_ReduceThreshold = skyImage ? 0 : 2048;
    texture->unload();
    Ogre::TextureManager::getSingleton().remove(texture);

    std::string resolved;
    if (loader.LoadTexture(name, resolved)) {
      // The texture is looked up under the resolved name the loader reports, which may differ from
      // the old name.
      Ogre::TexturePtr reloaded = Ogre::TextureManager::getSingleton().getByName(resolved, group);
      for (Ogre::TextureUnitState* unit : units) unit->setTexture(reloaded);
    } else {
      LogLine(std::string(__PRETTY_FUNCTION__) + ": Cannot reload " + name + ", texture not found.");
      // The units keep a texture they can draw: the old one, loaded again.
      texture->load();
      for (Ogre::TextureUnitState* unit : units) unit->setTexture(texture);
    }
  }
}

void CEarth::UpdateTextShading() {
  ComputeTextShadeColour();
  ApplyTextShadeColour();
}

void CEarth::ComputeTextShadeColour() {
  // The colour is reset to white first, so every early return leaves no shading.
  m_TextShadeColour = Ogre::ColourValue::White;
  if (m_LightingMode == 1 || !m_pCamera || !m_pLighting || !m_pSun) return;
  // The ray runs through the viewport centre, and hit.second is the distance along it to the
  // sphere.
  const Ogre::Ray ray = m_pCamera->getCameraToViewportRay(0.5f, 0.5f);
  const auto hit = IntersectSphereAhead(ray, m_EarthSphere);
  if (!hit.first) return;
  const Ogre::Vector3 n = ray.getPoint(hit.second).normalisedCopy();
  const Ogre::Vector3 d = m_pSun->GetDirection();
  // s is the daylight at that point, clamped to 0–1 after the terminator clarity and offset are
  // applied.
  const float s = std::clamp(d.dotProduct(n) * m_pLighting->GetTerminatorClarity() +
                                 m_pLighting->GetTerminatorOffset(),
                             0.0f, 1.0f);
  static const float power = GetParameter("Atmosphere.Lighting.TextShadePower", 2.0f);
  const float* shade = m_pLighting->GetTextShade();
  // Full day (s = 1) gives k = 0 and white; night gives k equal to the shade's alpha. For example,
  // alpha 0.6, s = 0.5 and power 2 give 0.6 * 0.25 = 0.15.
  const float k = shade[3] * std::pow(1.0f - s, power);
  m_TextShadeColour = Ogre::ColourValue::White * (1.0f - k) + Ogre::ColourValue(shade[0], shade[1], shade[2], shade[3]) * k;
  // The blend may lower alpha, so it is set back to 1 and the shade only tints.
  m_TextShadeColour.a = 1.0f;
}

void CEarth::ApplyTextShadeColour() {
  // With names hidden nothing is written, the weather included.
  if (!m_GeoNamesVisible) return;
  for (CEarthObjectsGroup& group : m_ObjectGroups) {
    if (group.m_pCaptions) group.m_pCaptions->SetShadeColour(m_TextShadeColour);
    if (!group.m_pPoints) continue;
    const Ogre::MaterialPtr& material = group.m_pPoints->getMaterial();
    Ogre::Technique* technique = material && material->getNumTechniques() ? material->getTechnique(0) : nullptr;
    Ogre::Pass* pass = technique && technique->getNumPasses() ? technique->getPass(0) : nullptr;
    // Only the points material's first technique and first pass are read, and only if that pass
    // has a vertex program.
    if (!pass || !pass->hasVertexProgram()) continue;
    const Ogre::GpuProgramParametersSharedPtr& params = pass->getVertexProgramParameters();
    if (params->_findNamedConstantDefinition("shadeColor")) params->setNamedConstant("shadeColor", m_TextShadeColour);
  }
  if (m_pWeather && m_WeatherVisible) m_pWeather->SetShadeColour(m_TextShadeColour);
}
