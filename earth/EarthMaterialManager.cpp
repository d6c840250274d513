/*
 * Builds lighting and height-reduction variants of the materials of scene objects and switches
 * objects between them. Each Create method collects the single material of every entity or simple
 * renderable whose name matches a pattern and records it as the object's initial material. It then
 * clones a base material chosen by that material's kind and files the clone in a map keyed by
 * object name, with one map each for scattering, day/night, their night-light forms and height
 * reduction. ApplyMaterialSet puts one map into effect, and tuning links rewrite shader constants
 * in the variants.
 */
#include "earth/EarthMaterialManager.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSimpleRenderable.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <regex>

#include "Engine/Fonts/LineRenderable.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "earth/LightingEffect.h"
#include "earth/ScatteringEffect.h"
#include "shared/Format.h"

// Storage for the Ogre singleton pointer of this class.
template <>
CEarthMaterialManager* Ogre::Singleton<CEarthMaterialManager>::msSingleton = nullptr;

namespace {

// Tuning keys read through GetParameter; each one feeds a shader constant written by one of the
// Update methods.
const char* const kHeightReductionFactor = "HeightReductionFactor";
const char* const kNightFogReduceFactor = "Atmosphere.Scattering.Objects.NightFogReduceFactor";
const char* const kNightFogReduceLimit = "Atmosphere.Scattering.Objects.NightFogReduceLimit";
const char* const kBorderlineStart = "Atmosphere.NightLight.BorderlineStart";
const char* const kBorderlineWidth = "Atmosphere.NightLight.BorderlineWidth";
const char* const kBorderlinePower = "Atmosphere.NightLight.BorderlinePower";
// Movable object type names used to query the scene manager for entities and for simple
// renderables.
const char* const kEntity = "Entity";
const char* const kSimpleRenderable = "SimpleRenderable";

using BaseTable = std::map<std::string, std::string>;

// Base materials of the lighting variants by the kind of the initial
// material.
const BaseTable& ScatteringBases() {
  // Keyed by kind, the name of technique 0 of the initial material; the value is the material
  // cloned as the scattering variant.
  static const BaseTable table = {
      {"SimpleDiffuse", "DiffuseScattering"},
      {"DiffuseAlpha", "DiffuseAlphaScattering"},
      {"DiffuseAlpha-Lightmap", "DiffuseAlphaLightScattering"},
      {"Diffuse-Alpha", "Diffuse-AlphaScattering"},
      {"Diffuse-Bump", "Diffuse-BumpScattering"},
      {"EarthGrid", "EarthGridScattering"},
      {"EarthGridLines", "EarthGridScatteringLines"},
      {"TimeZones", "TimeZonesScattering"},
      {"Planes", "PlanesScattering"},
      {"PlanesTrace", "PlanesTraceScattering"},
      {"Currents", "CurrentsScattering"},
      {"Caption", "CaptionsScattering"},
      {"StaticText3D", "StaticText3DScattering"},
      {"TreeCrown", "TreeCrownScattering"},
      {"TreeTrunk", "TreeTrunkScattering"},
      {"Grass", "GrassScattering"},
      {"Routes", "RoutesScattering"},
  };
  return table;
}

const BaseTable& DayNightBases() {
  // Same kinds as the scattering table; these bases are cloned for the day/night variants.
  static const BaseTable table = {
      {"SimpleDiffuse", "DiffuseDayNight"},
      {"DiffuseAlpha", "DiffuseAlphaDayNight"},
      {"DiffuseAlpha-Lightmap", "DiffuseAlphaLightDayNight"},
      {"Diffuse-Alpha", "Diffuse-AlphaDayNight"},
      {"Diffuse-Bump", "Diffuse-BumpDayNight"},
      {"EarthGrid", "EarthGridDayNight"},
      {"EarthGridLines", "EarthGridDayNightLines"},
      {"TimeZones", "TimeZonesDayNight"},
      {"Planes", "PlanesSimple"},
      {"PlanesTrace", "PlanesTraceSimple"},
      {"Currents", "CurrentsLighting"},
      {"Caption", "CaptionsLighting"},
      {"StaticText3D", "StaticText3DLighting"},
      {"TreeCrown", "TreeCrownLighting"},
      {"TreeTrunk", "TreeTrunkLighting"},
      {"Grass", "GrassLighting"},
      {"Routes", "RoutesLighting"},
  };
  return table;
}

// Height-reduction bases; an empty base means that the initial material
// itself serves.
const BaseTable& HeightReductionBases() {
  // Only these kinds get a height-reduction entry; an object of any other kind shows its initial
  // material under height reduction, through the fallback loop in ApplyMaterialSet.
  static const BaseTable table = {
      {"SimpleDiffuse", "DiffuseHeightReduction"},
      {"AtmosphereSimple", "DiffuseHeightReduction"},
      {"DiffuseAlpha", "DiffuseAlphaHeightReduction"},
      {"Diffuse-Alpha", "Diffuse-AlphaHeightReduction"},
      {"Diffuse-Bump", "Diffuse-BumpHeightReduction"},
      {"EarthGrid", ""},
      {"EarthGridLines", ""},
      {"TimeZones", ""},
      {"StaticText3D", ""},
  };
  return table;
}

Ogre::MaterialManager& Materials() { return Ogre::MaterialManager::getSingleton(); }

Ogre::MaterialPtr FindMaterial(const std::string& name) {
  // Searches every resource group, so a variant made earlier for another object is found whatever
  // its group.
  return Materials().getByName(name, Ogre::RGN_AUTODETECT);
}

Ogre::Technique* FirstTechnique(const Ogre::MaterialPtr& material) {
  // Null for a null material or one without techniques; PassOf and UnitOf pass a null on, so a
  // chain of these calls is checked once at its end.
  return material && material->getNumTechniques() > 0 ? material->getTechnique(0) : nullptr;
}

Ogre::Pass* PassOf(const Ogre::MaterialPtr& material, unsigned short index) {
  Ogre::Technique* technique = FirstTechnique(material);
  return technique && technique->getNumPasses() > index ? technique->getPass(index) : nullptr;
}

Ogre::TextureUnitState* UnitOf(Ogre::Pass* pass, unsigned short index) {
  return pass && pass->getNumTextureUnitStates() > index ? pass->getTextureUnitState(index) : nullptr;
}

// The kind of a material: the name of its technique 0.
std::string KindOf(const Ogre::MaterialPtr& material) {
  Ogre::Technique* technique = FirstTechnique(material);
  // A material without a technique has the empty kind, which is in no table.
  return technique ? technique->getName() : std::string();
}

// The pattern compiled for whole-name matches; false (and a log line) when
// it does not compile.
bool CompilePattern(const std::string& pattern, std::regex& compiled, const char* signature) {
  try {
    compiled = std::regex(pattern, std::regex::ECMAScript);
    return true;
  } catch (const std::regex_error& e) {
    LogLine(FormatString("%s: Bad expression %s: %s", signature, pattern.c_str(), e.what()));
    return false;
  }
}

bool SetVectorIfPresent(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name,
                        const Ogre::Vector4& value) {
  // Returns false and writes nothing when there are no named constants, or when the name is
  // missing or is not a float constant.
  if (!params || !params->hasNamedParameters()) return false;
  const Ogre::GpuConstantDefinition* def = params->_findNamedConstantDefinition(name, false);
  if (!def || !def->isFloat()) return false;
  params->setNamedConstant(name, value);  // writes no more than the constant holds
  return true;
}

}  // namespace

// One family of lighting variants.
struct CEarthMaterialManager::Family {
  const char* suffix;
  const char* nightSuffix;
  const BaseTable& bases;
  // Pointers to members let one routine fill either family's pair of maps through this->*.
  MaterialMap CEarthMaterialManager::*variants;
  MaterialMap CEarthMaterialManager::*nightVariants;
  bool scattering;  // registered with both effects, else with the lighting effect only
};

CEarthMaterialManager::CEarthMaterialManager(Ogre::SceneManager* sceneManager, TuningControl* tuning,
                                             CScatteringEffect* scattering, CLightingEffect* lighting)
    : CTuningControlListener(tuning),
      m_pSceneManager(sceneManager),
      m_pScatteringEffect(scattering),
      m_pLightingEffect(lighting) {
  // The links below create the keys they miss with 0: the keys that have a
  // default of their own get it first.
  GetParameter(kHeightReductionFactor, 0.3f);
  GetParameter(kNightFogReduceFactor, 0.5f);
  GetParameter(kNightFogReduceLimit, 0.4f);
  GetParameter(kBorderlinePower, 1.0f);

  // Each callback ignores the values it receives and rereads every key of its group in the Update
  // method, so a change to one key rewrites all constants of that group.
  AddParameterLink(kHeightReductionFactor, [this](float) { UpdateHeightParameters(); });
  AddParameterLink(kNightFogReduceFactor, kNightFogReduceLimit,
                   [this](float, float) { UpdateNightFogParameters(); });
  AddParameterLink(kBorderlineStart, kBorderlineWidth, kBorderlinePower,
                   [this](float, float, float) { UpdateNightLightParameters(); });
}

// The parameter links capture this, so they are cleared before the object goes away.
CEarthMaterialManager::~CEarthMaterialManager() { ClearAllParameterLinks(); }

CEarthMaterialManager::MaterialMap CEarthMaterialManager::CollectObjectMaterials(
    const std::string& pattern) const {
  MaterialMap result;
  std::regex compiled;
  // A missing scene manager or a pattern that does not compile gives an empty map, and the Create
  // methods then only refresh constants.
  if (!m_pSceneManager || !CompilePattern(pattern, compiled, __PRETTY_FUNCTION__)) return result;

  for (const auto& entry : m_pSceneManager->getMovableObjects(kEntity)) {
    if (!std::regex_match(entry.first, compiled)) continue;
    auto* entity = static_cast<Ogre::Entity*>(entry.second);
    // Only subentity 0 is ever switched, so entities with no subentity or with several are left
    // out entirely.
    if (entity->getNumSubEntities() != 1) continue;
    const Ogre::MaterialPtr& material = entity->getSubEntity(0)->getMaterial();
    if (material) result.emplace(entry.first, material);
  }
  for (const auto& entry : m_pSceneManager->getMovableObjects(kSimpleRenderable)) {
    if (!std::regex_match(entry.first, compiled)) continue;
    // Objects registered under this type that are not SimpleRenderable are skipped.
    auto* renderable = dynamic_cast<Ogre::SimpleRenderable*>(entry.second);
    if (!renderable) continue;
    const Ogre::MaterialPtr& material = renderable->getMaterial();
    if (material) result.emplace(entry.first, material);  // an entity of the name stays
  }
  return result;
}

void CEarthMaterialManager::RegisterInitialMaterials(const MaterialMap& objects) {
  // emplace leaves an existing entry alone, so an object keeps its first recorded material as its
  // initial one, even when a later collection finds a variant already set on it.
  for (const auto& entry : objects) m_InitialMaterials.emplace(entry.first, entry.second);
}

void CEarthMaterialManager::CreateScatteringMaterials(const std::string& pattern) {
  // Built once; the table reference binds to the static table that ScatteringBases returns.
  static const Family family{"_Scattering",
                             "_ScatteringNightLight",
                             ScatteringBases(),
                             &CEarthMaterialManager::m_ScatteringMaterials,
                             &CEarthMaterialManager::m_ScatteringNightLightMaterials,
                             true};
  CreateLightingVariants(family, pattern, __PRETTY_FUNCTION__);
}

void CEarthMaterialManager::CreateDayNightSimpleMaterials(const std::string& pattern) {
  static const Family family{"_DayNightSimple",
                             "_DayNightSimpleNightLight",
                             DayNightBases(),
                             &CEarthMaterialManager::m_DayNightMaterials,
                             &CEarthMaterialManager::m_DayNightNightLightMaterials,
                             false};
  CreateLightingVariants(family, pattern, __PRETTY_FUNCTION__);
}

void CEarthMaterialManager::CreateLightingVariants(const Family& family, const std::string& pattern,
                                                   const char* signature) {
  // For each object, variants made earlier under the same material are reused. Otherwise the base
  // for the kind is cloned and the initial parameters are copied onto the clone. The clone is
  // registered and gets kind-specific fixes, and then a night variant is chosen or the day variant
  // stands in for it.
  const MaterialMap objects = CollectObjectMaterials(pattern);
  RegisterInitialMaterials(objects);
  MaterialMap& variants = this->*family.variants;
  MaterialMap& nightVariants = this->*family.nightVariants;

  auto registerVariant = [&](const Ogre::MaterialPtr& material) {
    if (family.scattering && m_pScatteringEffect) m_pScatteringEffect->AddMaterial(material);
    if (m_pLightingEffect) m_pLightingEffect->AddMaterial(material);
  };
  // The day/night variants take the night fog reduction from the tuning
  // values; the scattering effect writes it into the scattering variants.
  auto setNightFog = [&](const Ogre::MaterialPtr& material) {
    if (family.scattering) return;
    Ogre::Pass* pass = PassOf(material, 0);
    if (!pass || !pass->hasVertexProgram()) return;
    const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
    SetGpuParameterIfPresent(params, "fNightFogReduceFactor", GetParameter(kNightFogReduceFactor, 0.0f));
    SetGpuParameterIfPresent(params, "fNightFogReduceLimit", GetParameter(kNightFogReduceLimit, 0.0f));
  };

  for (const auto& object : objects) {
    const std::string& objectName = object.first;
    const Ogre::MaterialPtr& initial = object.second;
    // An object that already has a variant in this family is left as it is, so overlapping
    // patterns never clone twice.
    if (variants.count(objectName)) continue;

    const std::string& materialName = initial->getName();
    const std::string& group = initial->getGroup();
    const std::string variantName = materialName + family.suffix;
    const std::string nightName = materialName + family.nightSuffix;

    // Another object with the same material made the variants already.
    if (Ogre::MaterialPtr existing = FindMaterial(variantName)) {
      variants[objectName] = existing;
      Ogre::MaterialPtr night = FindMaterial(nightName);
      // Without a night material the night map holds the day variant, so each night-light set
      // covers the same objects as its day set.
      nightVariants[objectName] = night ? night : existing;
      continue;
    }

    const std::string kind = KindOf(initial);
    const auto row = family.bases.find(kind);
    // An unknown kind is logged. A known kind whose base is missing, or whose clone fails, is
    // skipped without a log, and the object keeps its initial material.
    if (row == family.bases.end()) {
      LogLine(FormatString("%s: Skipping %s (%s).", signature, objectName.c_str(), materialName.c_str()));
      continue;
    }
    if (!FindMaterial(row->second)) continue;
    if (!CloneMaterial(row->second, variantName, group)) continue;
    // The clone is looked up in the initial material's group, which is the group CloneMaterial was
    // given.
    Ogre::MaterialPtr variant = Materials().getByName(variantName, group);
    if (!variant) continue;
    CopyMaterialParameters(initial, variant);
    variants[objectName] = variant;
    registerVariant(variant);

    // Matched by the initial material's name, so AddNightLightMaterial must be called before the
    // variants are made for the name to have any effect.
    const bool nightLightMaterial = m_NightLightMaterials.count(materialName) != 0;
    if (kind == "StaticText3D") {
      Ogre::Technique* from = FirstTechnique(initial);
      Ogre::Technique* to = FirstTechnique(variant);
      if (from->getNumPasses() <= 1) {
        // The text has no shadow pass: neither has the variant. A variant
        // is never left without a pass.
        if (to && to->getNumPasses() > 1) to->removePass(0);
      } else {
        // With a second pass, unit 0 of that pass takes the initial text's loaded texture, or else
        // its name as a 2D texture; an empty name copies nothing.
        Ogre::TextureUnitState* source = UnitOf(PassOf(initial, 1), 0);
        Ogre::TextureUnitState* target = UnitOf(PassOf(variant, 1), 0);
        if (source && target) {
          if (const Ogre::TexturePtr& texture = source->_getTexturePtr())
            target->setTexture(texture);
          else if (!source->getTextureName().empty())
            target->setTextureName(source->getTextureName(), Ogre::TEX_TYPE_2D);
        }
      }
    } else if (kind == "Currents") {
      // The second alpha argument of unit 0's blend mode is written as the fragment constant
      // "alpha" of the variant's first pass.
      Ogre::TextureUnitState* source = UnitOf(PassOf(initial, 0), 0);
      Ogre::Pass* target = PassOf(variant, 0);
      if (source && target && target->hasFragmentProgram())
        SetGpuParameterIfPresent(target->getFragmentProgramParameters(), "alpha",
                                 source->getAlphaBlendMode().alphaArg2);
    } else if (kind == "SimpleDiffuse" || kind == "DiffuseAlpha" || kind == "Planes") {
      // Night-light materials in the day/night family clone one fixed night base. Otherwise a
      // night variant exists only when a light texture is found beside the texture of the
      // "Diffuse" unit.
      if (!family.scattering && nightLightMaterial) {
        CloneMaterial("DiffuseDayNightSimpleNightLight", nightName, group);
      } else {
        Ogre::Pass* pass = PassOf(initial, 0);
        Ogre::TextureUnitState* diffuse = pass ? pass->getTextureUnitState("Diffuse") : nullptr;
        std::string light;
        if (diffuse && FindLightTexture(diffuse->getTextureName(), light)) {
          // For kind "Planes" in the scattering family this gives "PlanesLightScattering"; the
          // "Light" unit of the clone then shows the texture that was found.
          const std::string lightBase = kind + (family.scattering ? "LightScattering" : "LightDayNight");
          if (CloneMaterial(lightBase, nightName, group)) {
            Ogre::Pass* nightPass = PassOf(Materials().getByName(nightName, group), 0);
            if (Ogre::TextureUnitState* unit = nightPass ? nightPass->getTextureUnitState("Light") : nullptr)
              unit->setTextureName(light, Ogre::TEX_TYPE_2D);
          } else if (!family.scattering) {
            LogLine(FormatString("Failed to clone material from DiffuseLightDayNight to %s", nightName.c_str()));
          }
        }
      }
    } else if (kind == "Diffuse-Bump") {
      // Bump materials get a night variant only when listed as night-light materials, with one
      // base per family.
      if (nightLightMaterial)
        CloneMaterial(family.scattering ? "Diffuse-BumpScatteringNightLight" : "Diffuse-BumpDayNightSimpleNightLight",
                      nightName, group);
    }
    setNightFog(variant);

    // Any material with the night name is used, whether it was cloned above or made by an earlier
    // call. It is registered and given the night texture, and in the day/night family the fog
    // values too.
    if (Ogre::MaterialPtr night = FindMaterial(nightName)) {
      CopyMaterialParameters(initial, night);
      registerVariant(night);
      SetNightTexture(night);
      setNightFog(night);
      nightVariants[objectName] = night;
    } else {
      nightVariants[objectName] = variant;
    }
  }
  // Rewrites the borderline constants in every night-light variant, new ones included.
  UpdateNightLightParameters();
}

void CEarthMaterialManager::CreateHeightReduceMaterials(const std::string& pattern) {
  const MaterialMap objects = CollectObjectMaterials(pattern);
  RegisterInitialMaterials(objects);
  const BaseTable& bases = HeightReductionBases();

  for (const auto& object : objects) {
    const std::string& objectName = object.first;
    const Ogre::MaterialPtr& initial = object.second;
    // Existing entries, and materials already cloned under the _HeightReduce name, are reused as
    // in the lighting families.
    if (m_HeightReduceMaterials.count(objectName)) continue;
    const std::string variantName = initial->getName() + "_HeightReduce";

    if (Ogre::MaterialPtr existing = FindMaterial(variantName)) {
      m_HeightReduceMaterials[objectName] = existing;
      continue;
    }
    const auto row = bases.find(KindOf(initial));
    if (row == bases.end()) continue;
    if (row->second.empty()) {
      // The initial material itself is stored, so UpdateHeightParameters writes its constants as
      // well.
      m_HeightReduceMaterials[objectName] = initial;
      continue;
    }
    // Without its base the object keeps its own material under height
    // reduction (ApplyMaterialSet gives it back).
    if (!FindMaterial(row->second)) {
      // The set keeps the log to one line per missing base across all calls.
      if (m_MissingHeightBases.insert(row->second).second)
        LogLine(FormatString("%s: Base material %s not found; its objects keep their own materials.",
                             __PRETTY_FUNCTION__, row->second.c_str()));
      continue;
    }
    if (!CloneMaterial(row->second, variantName, initial->getGroup())) continue;
    Ogre::MaterialPtr variant = Materials().getByName(variantName, initial->getGroup());
    if (!variant) continue;
    CopyMaterialParameters(initial, variant);
    m_HeightReduceMaterials[objectName] = variant;
  }
  UpdateHeightParameters();
}

// Returns true once an object of that name is found, even an entity without subentities that gets
// no material; returns false only when neither an entity nor a simple renderable has the name.
bool CEarthMaterialManager::SetObjectMaterial(const std::string& name, const Ogre::MaterialPtr& material) const {
  if (!m_pSceneManager) return false;
  if (m_pSceneManager->hasEntity(name)) {
    Ogre::Entity* entity = m_pSceneManager->getEntity(name);
    if (entity->getNumSubEntities() > 0) entity->getSubEntity(0)->setMaterial(material);
    return true;
  }
  if (m_pSceneManager->hasMovableObject(name, kSimpleRenderable)) {
    Ogre::MovableObject* object = m_pSceneManager->getMovableObject(name, kSimpleRenderable);
    // Lines switch by name so that they keep their width constants.
    if (auto* line = dynamic_cast<CLineRenderable*>(object))
      line->setMaterial(material->getName());
    else if (auto* renderable = dynamic_cast<Ogre::SimpleRenderable*>(object))
      renderable->setMaterial(material);
    return true;
  }
  return false;
}

bool CEarthMaterialManager::IsInScene(const std::string& name) const {
  return m_pSceneManager &&
         (m_pSceneManager->hasEntity(name) || m_pSceneManager->hasMovableObject(name, kSimpleRenderable));
}

void CEarthMaterialManager::ApplyMaterialSet() {
  const MaterialMap* chosen = nullptr;
  const MaterialMap* fallback = nullptr;
  // Mode 3 uses the scattering maps and mode 2 the day/night maps; with night lights on, the
  // night-light map is chosen and its day map becomes the fallback. Any other mode uses the
  // height-reduce or initial map. For example, mode 2 with night lights on chooses
  // m_DayNightNightLightMaterials, with m_DayNightMaterials as fallback.
  if (m_LightingMode == 3) {
    chosen = m_NightLightsEnabled ? &m_ScatteringNightLightMaterials : &m_ScatteringMaterials;
    if (m_NightLightsEnabled) fallback = &m_ScatteringMaterials;
  } else if (m_LightingMode == 2) {
    chosen = m_NightLightsEnabled ? &m_DayNightNightLightMaterials : &m_DayNightMaterials;
    if (m_NightLightsEnabled) fallback = &m_DayNightMaterials;
  } else {
    chosen = m_HeightReductionEnabled ? &m_HeightReduceMaterials : &m_InitialMaterials;
  }

  bool missing = false;
  const char* const signature = __PRETTY_FUNCTION__;
  // Objects no longer in the scene are only logged and flagged here, because removing them would
  // erase from the map being iterated.
  auto apply = [&](const std::string& name, const Ogre::MaterialPtr& material) {
    if (SetObjectMaterial(name, material)) return;
    LogLine(FormatString("%s: Object not found: %s.", signature, name.c_str()));
    missing = true;
  };

  for (const auto& entry : *chosen) apply(entry.first, entry.second);

  if (fallback && !m_NoNightLightObjects.empty() && m_HeightReductionEnabled) {
    // Listed objects that are entities and have a day variant get it in place of their night-light
    // variant; other listed objects are passed over.
    for (const std::string& name : m_NoNightLightObjects) {
      const auto found = fallback->find(name);
      if (found == fallback->end() || !m_pSceneManager || !m_pSceneManager->hasEntity(name)) continue;
      Ogre::Entity* entity = m_pSceneManager->getEntity(name);
      if (entity->getNumSubEntities() > 0) entity->getSubEntity(0)->setMaterial(found->second);
    }
  }

  // An object without a variant for this mode shows its own material.
  if (chosen != &m_InitialMaterials)
    for (const auto& entry : m_InitialMaterials)
      if (!chosen->count(entry.first)) apply(entry.first, entry.second);

  // Missing objects are dropped from every map only after all loops, and their materials are not
  // destroyed.
  if (missing) RemoveMissingObjects();
}

// Removes the material from whichever effects exist; DropEntries calls this once for each released
// material.
void CEarthMaterialManager::Unregister(const Ogre::MaterialPtr& material) const {
  if (m_pScatteringEffect) m_pScatteringEffect->RemoveMaterial(material);
  if (m_pLightingEffect) m_pLightingEffect->RemoveMaterial(material);
}

template <typename Predicate>
void CEarthMaterialManager::DropEntries(Predicate remove, bool destroy) {
  // All six maps are scanned, initial materials included, so a dropped object's original material
  // can be released as well.
  MaterialMap* maps[] = {&m_InitialMaterials,      &m_ScatteringMaterials,           &m_DayNightMaterials,
                         &m_HeightReduceMaterials, &m_ScatteringNightLightMaterials, &m_DayNightNightLightMaterials};
  std::vector<Ogre::MaterialPtr> dropped;
  for (MaterialMap* map : maps) {
    for (auto it = map->begin(); it != map->end();) {
      if (remove(it->first)) {
        dropped.push_back(it->second);
        it = map->erase(it);
      } else {
        ++it;
      }
    }
  }
  if (dropped.empty()) return;

  // A material that objects still registered share stays with them.
  std::set<const Ogre::Material*> kept;
  for (MaterialMap* map : maps)
    for (const auto& entry : *map) kept.insert(entry.second.get());
  std::set<const Ogre::Material*> done;
  for (const Ogre::MaterialPtr& material : dropped) {
    // A material is handled once even when several dropped entries shared it. Two dropped objects
    // sharing one variant unregister it once; if a kept object still uses it, it is not
    // unregistered at all.
    if (kept.count(material.get()) || !done.insert(material.get()).second) continue;
    Unregister(material);
    // The material is removed from the manager only when the manager's material of that name and
    // group is this very object; a different material holding that name is left alone.
    if (destroy && Materials().getByName(material->getName(), material->getGroup()) == material)
      Materials().remove(material);
  }
}

void CEarthMaterialManager::RemoveObjects(const std::string& pattern) {
  std::regex compiled;
  if (!CompilePattern(pattern, compiled, __PRETTY_FUNCTION__)) return;
  // Matching names lose their entries, and their unshared materials are destroyed.
  DropEntries([&](const std::string& name) { return std::regex_match(name, compiled); }, true);
}

void CEarthMaterialManager::RemoveMissingObjects() {
  // Names with no entity or simple renderable lose their entries; their materials are unregistered
  // but not destroyed.
  DropEntries([&](const std::string& name) { return !IsInScene(name); }, false);
}

std::vector<Ogre::MaterialPtr> CEarthMaterialManager::GetObjectMaterials(const std::string& objectName) const {
  std::vector<Ogre::MaterialPtr> result;
  // Gives up to six entries in a fixed map order. One material can appear several times, for
  // example when a night map holds the day variant or the height map holds the initial material.
  for (const MaterialMap* map : {&m_InitialMaterials, &m_ScatteringMaterials, &m_HeightReduceMaterials,
                                 &m_DayNightMaterials, &m_ScatteringNightLightMaterials,
                                 &m_DayNightNightLightMaterials}) {
    const auto found = map->find(objectName);
    if (found != map->end()) result.push_back(found->second);
  }
  return result;
}

void CEarthMaterialManager::AddNightLightMaterial(const std::string& materialName) {
  // A set, so repeats are ignored; only variants created afterwards see the name.
  m_NightLightMaterials.insert(materialName);
}

void CEarthMaterialManager::AddNoNightLightObject(const std::string& objectName) {
  // Read by ApplyMaterialSet each time it runs.
  m_NoNightLightObjects.insert(objectName);
}

void CEarthMaterialManager::WriteConstants(const std::vector<const MaterialMap*>& maps, Ogre::GpuProgramType type,
                                           const std::vector<Constant>& constants, const char* signature) const {
  // Each distinct material is written once, even when several maps or objects share it. Every pass
  // of technique 0 is visited, and a pass lacking the program type is logged and skipped.
  const bool vertex = type == Ogre::GPT_VERTEX_PROGRAM;
  std::set<const Ogre::Material*> done;
  for (const MaterialMap* map : maps) {
    for (const auto& entry : *map) {
      const Ogre::MaterialPtr& material = entry.second;
      if (!done.insert(material.get()).second) continue;
      Ogre::Technique* technique = FirstTechnique(material);
      if (!technique) continue;
      for (unsigned short i = 0; i < technique->getNumPasses(); ++i) {
        Ogre::Pass* pass = technique->getPass(i);
        if (vertex ? !pass->hasVertexProgram() : !pass->hasFragmentProgram()) {
          LogLine(FormatString("%s: Pass %u of %s has no %s program.", signature, static_cast<unsigned>(i),
                               material->getName().c_str(), vertex ? "vertex" : "fragment"));
          continue;
        }
        const Ogre::GpuProgramParametersSharedPtr params =
            vertex ? pass->getVertexProgramParameters() : pass->getFragmentProgramParameters();
        for (const Constant& constant : constants) {
          // A single constant is written as its x component; otherwise the whole vector goes in
          // through SetVectorIfPresent.
          if (constant.single)
            SetGpuParameterIfPresent(params, constant.name, constant.value.x);
          else
            SetVectorIfPresent(params, constant.name, constant.value);
        }
      }
    }
  }
}

void CEarthMaterialManager::UpdateHeightParameters() {
  const std::vector<const MaterialMap*> maps = {&m_HeightReduceMaterials, &m_DayNightMaterials,
                                                &m_ScatteringMaterials, &m_ScatteringNightLightMaterials,
                                                &m_DayNightNightLightMaterials};
  bool any = false;
  // Nothing is written when every map is empty; the initial materials are never among these maps.
  for (const MaterialMap* map : maps) any = any || !map->empty();
  if (!any) return;
  const float radius = GetParameter("EarthRadius", 0.0f);
  // With height reduction off the factor is 1; with it on and the default tuning value,
  // heightParameters becomes (radius, 0.3, 0, 0).
  const float factor = m_HeightReductionEnabled ? GetParameter(kHeightReductionFactor, 0.0f) : 1.0f;
  WriteConstants(maps, Ogre::GPT_VERTEX_PROGRAM, {{"heightParameters", Ogre::Vector4(radius, factor, 0, 0), false}},
                 __PRETTY_FUNCTION__);
}

void CEarthMaterialManager::UpdateNightFogParameters() {
  const std::vector<const MaterialMap*> maps = {&m_DayNightMaterials, &m_DayNightNightLightMaterials};
  // Only the two day/night maps receive these values.
  if (m_DayNightMaterials.empty() && m_DayNightNightLightMaterials.empty()) return;
  const float factor = GetParameter(kNightFogReduceFactor, 0.0f);
  const float limit = GetParameter(kNightFogReduceLimit, 0.0f);
  WriteConstants(maps, Ogre::GPT_VERTEX_PROGRAM,
                 {{"fNightFogReduceFactor", Ogre::Vector4(factor, 0, 0, 0), true},
                  {"fNightFogReduceLimit", Ogre::Vector4(limit, 0, 0, 0), true}},
                 __PRETTY_FUNCTION__);
}

void CEarthMaterialManager::UpdateNightLightParameters() {
  const std::vector<const MaterialMap*> maps = {&m_ScatteringNightLightMaterials, &m_DayNightNightLightMaterials};
  // Fragment constants of the night-light maps only; a night entry that holds a day variant is
  // visited as well.
  if (m_ScatteringNightLightMaterials.empty() && m_DayNightNightLightMaterials.empty()) return;
  const float start = GetParameter(kBorderlineStart, 0.0f);
  const float width = GetParameter(kBorderlineWidth, 0.0f);
  const float power = GetParameter(kBorderlinePower, 0.0f);
  WriteConstants(maps, Ogre::GPT_FRAGMENT_PROGRAM,
                 {{"nightBorderlineAngleStart", Ogre::Vector4(start, 0, 0, 0), true},
                  {"nightBorderlineAngleWidth", Ogre::Vector4(width, 0, 0, 0), true},
                  {"nightBorderlinePower", Ogre::Vector4(power, 0, 0, 0), true}},
                 __PRETTY_FUNCTION__);
}

std::vector<std::string> CEarthMaterialManager::LightTextureCandidates(const std::string& diffuseTexture) {
  // For "Europe_Day.dds" the extension is ".dds", the stem "Europe_Day" and the head "Europe_",
  // giving "Europe_Light.dds" and then "Europe_Day_Light.dds". A name without an underscore gives
  // "Light" plus the extension first.
  const size_t dot = diffuseTexture.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : diffuseTexture.substr(dot);
  const std::string stem = dot == std::string::npos ? diffuseTexture : diffuseTexture.substr(0, dot);
  const size_t underscore = diffuseTexture.rfind('_');
  const std::string head = underscore == std::string::npos ? std::string() : diffuseTexture.substr(0, underscore + 1);
  return {head + "Light" + extension, stem + "_Light" + extension};
}

bool CEarthMaterialManager::FindLightTexture(const std::string& diffuseTexture, std::string& resolvedName) {
  // An empty name tries nothing; otherwise the first candidate the loader loads wins, and its
  // resolved name is returned.
  if (diffuseTexture.empty()) return false;
  CSceneLoader loader;
  for (const std::string& candidate : LightTextureCandidates(diffuseTexture)) {
    std::string resolved;
    if (loader.LoadTexture(candidate, resolved)) {
      resolvedName = resolved;
      return true;
    }
  }
  return false;
}

void CEarthMaterialManager::SetNightTexture(const Ogre::MaterialPtr& material) {
  Ogre::Pass* pass = PassOf(material, 0);
  // Only a pass 0 unit named "Night" is set; the file is loaded first, and the unit keeps its
  // texture when loading fails.
  Ogre::TextureUnitState* unit = pass ? pass->getTextureUnitState("Night") : nullptr;
  if (!unit) return;
  CSceneLoader loader;
  std::string resolved;
  if (loader.LoadTexture("Continents_GL.dds", resolved)) unit->setTextureName(resolved, Ogre::TEX_TYPE_2D);
}
