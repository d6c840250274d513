/*
 * Loads an ocean currents scene and animates its arrows and captions. Each arrow entity gets its
 * own clone of the arrow material, whose second texture unit scrolls at a tunable per-arrow speed.
 * The dummy nodes become spline paths, and each current's name from the objects database is
 * written along them in a cold or a warm text set. LoadCurrents must run before CreateCaptions,
 * because it fills the dummy paths that CreateCaptions consumes. Update scrolls the flow textures
 * and fades the captions by zoom.
 */
#include "earth/overlays/Currents.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "Engine/Fonts/StaticText3DPickerObject.h"
#include "Engine/Picker/ObjectPicker.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/MaterialUtils.h"
#include "ObjectsDB/ObjectsDB.h"
#include "app/FrameClock.h"
#include "earth/EarthMaterialManager.h"
#include "platform/Random.h"
#include "shared/Format.h"

namespace {

// Resource group of the loaded scene and of the material clones; the destructor destroys it.
const char* const kGroup = "Currents";

// Sets the constant only on the "_Scattering" and "_DayNightSimple" copies, found by the
// material's name plus the suffix; the material itself is left unchanged.
template <typename T>
void SetOnVariants(const Ogre::MaterialPtr& material, const std::string& name, const T& value) {
  if (!material) return;
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  for (const char* suffix : {"_Scattering", "_DayNightSimple"}) {
    Ogre::MaterialPtr variant = materials.getByName(material->getName() + suffix, Ogre::RGN_AUTODETECT);
    SetPassConstant(FirstPass(variant), name, value);
  }
}

}  // namespace

// Returns ZERO for a null text set or for a batch or slot index outside the set's anchors.
Ogre::Vector3 CMulticaptionObject::AnchorOf(const CStaticText3D* text, const TextID& id) {
  if (!text) return Ogre::Vector3::ZERO;
  const auto& batches = text->m_Batches;
  if (id.batch < 0 || id.batch >= static_cast<int>(batches.size()) || id.slot < 0 ||
      id.slot >= static_cast<int>(batches[id.batch].anchors.size()))
    return Ogre::Vector3::ZERO;
  return batches[id.batch].anchors[id.slot];
}

// Keeps the picker even when it is null, so that RemovePickObjects later knows whether there is
// anything to remove from.
void CMulticaptionObject::AddPickObjects(CObjectPicker* picker) {
  m_pPicker = picker;
  if (!picker) return;
  for (const auto& pick : m_PickObjects) picker->AddObject(pick);
}

void CMulticaptionObject::RemovePickObjects() {
  if (m_pPicker) {
    for (const auto& pick : m_PickObjects) m_pPicker->RemoveObject(pick);
  }
  // The list is emptied even without a picker, which releases the pick objects.
  m_PickObjects.clear();
}

void CMulticaptionObject::CollectDummy(const std::string& nodeName,
                                       std::map<std::string, std::vector<std::string>>& paths) {
  // Example: "Dummy_North Drift01_03" gives the key "North Drift01". The trailing "_03" is the
  // point's index, so every point of one path shares a key.
  static const std::regex dummy("Dummy_(.*?)([0-9]+)_[0-9]+");
  // A cheap prefix test, so the regex only runs on dummy names.
  if (nodeName.compare(0, 5, "Dummy") != 0) return;
  std::smatch match;
  if (std::regex_match(nodeName, match, dummy)) paths[match[1].str() + match[2].str()].push_back(nodeName);
}

CSplinePath CMulticaptionObject::PathThroughDummies(Ogre::SceneManager* sceneManager, std::vector<std::string>& names) {
  // Sorts the names in place, so the points follow the lexical order of their trailing index.
  std::sort(names.begin(), names.end());
  CSplinePath path;
  for (const std::string& name : names) {
    if (!sceneManager->hasSceneNode(name)) continue;
    Ogre::SceneNode* node = sceneManager->getSceneNode(name);
    path.AddPoint(node->_getDerivedPosition());
    // Each dummy is destroyed once its world position is taken, and names with no node are
    // skipped.
    sceneManager->destroySceneNode(node);
  }
  return path;
}

std::string CMulticaptionObject::BaseNameOf(const std::string& pathKey) {
  // Drops the last two characters, for example "North Drift01" becomes "North Drift". Keys shorter
  // than two characters are returned unchanged.
  return pathKey.size() < 2 ? pathKey : pathKey.substr(0, pathKey.size() - 2);
}

CCurrents::CCurrents(const std::string& sceneFile, TuningControl* tuning, TextureFont* font,
                     CEarthMaterialManager* materials)
    : m_pMaterials(materials) {
  SetTuningControl(tuning);
  m_pSceneManager = Ogre::Root::getSingleton().getSceneManager("Main");
  // Two caption sets, both in render queue group 52: captions whose object has custom property 1
  // go into the cold set, all others into the warm set.
  m_pColdText = new CStaticText3D(m_pSceneManager, font, nullptr, "", "StaticText3DFog");
  m_pColdText->SetRenderQueueGroup(52);
  m_pWarmText = new CStaticText3D(m_pSceneManager, font, nullptr, "", "StaticText3DFog");
  m_pWarmText->SetRenderQueueGroup(52);

  m_ColdColour = Ogre::ColourValue(GetParameter("Currents.Colors.Cold.r", 1.0f),
                                   GetParameter("Currents.Colors.Cold.g", 1.0f),
                                   GetParameter("Currents.Colors.Cold.b", 1.0f), 1.0f);
  m_WarmColour = Ogre::ColourValue(GetParameter("Currents.Colors.Warm.r", 1.0f),
                                   GetParameter("Currents.Colors.Warm.g", 1.0f),
                                   GetParameter("Currents.Colors.Warm.b", 1.0f), 1.0f);

  // Fills m_Arrows, m_ScrollMaterials and m_PathDummies; CreateCaptions depends on the dummies
  // collected here.
  LoadCurrents(sceneFile);
  CreateCaptions();

  if (m_pMaterials) {
    m_pMaterials->CreateScatteringMaterials("Current.*|StaticText3D.*");
    m_pMaterials->CreateDayNightSimpleMaterials("Current.*|StaticText3D.*");
    m_pMaterials->CreateHeightReduceMaterials("Current.*|StaticText3D.*");
    m_pMaterials->ApplyMaterialSet();
  }

  GetParameter("Currents.alpha", 1.0f);
  // Alpha reaches the arrows three ways: a manual alpha modulate on texture unit 0, the fragment
  // constant "alpha" on the clone, and the same constant on its variants.
  AddParameterLink("Currents.alpha", [this](float alpha) {
    for (const ScrollMaterial& scroll : m_ScrollMaterials) {
      Ogre::Pass* pass = FirstPass(scroll.material);
      if (pass && pass->getNumTextureUnitStates() > 0)
        pass->getTextureUnitState(0)->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL, 1.0f,
                                                        alpha);
      // Our programs take the alpha as a constant, in the plain copy too.
      if (pass && pass->hasFragmentProgram())
        SetGpuParameterIfPresent(pass->getFragmentProgramParameters(), "alpha", alpha);
      SetMaterialFloat(scroll.material, "alpha", alpha);
    }
  });
  GetParameter("Currents.SpeedFactor", 1.0f);
  AddParameterLink("Currents.SpeedFactor", [this](float v) { m_SpeedFactor = v; });
  GetParameter("Currents.DrawSplines", 0.0f);
  AddParameterLink("Currents.DrawSplines", [this](float v) { m_DrawSplines = v > 0.0f; });
  AddParameterLink("Currents.Colors.ColdShadow.r", "Currents.Colors.ColdShadow.g", "Currents.Colors.ColdShadow.b",
                   [this](float r, float g, float b) { m_pColdText->SetShadowColor(Ogre::ColourValue(r, g, b, 1)); });
  AddParameterLink("Currents.Colors.WarmShadow.r", "Currents.Colors.WarmShadow.g", "Currents.Colors.WarmShadow.b",
                   [this](float r, float g, float b) { m_pWarmText->SetShadowColor(Ogre::ColourValue(r, g, b, 1)); });
  // With the defaults -1 and 0, captions fade in as the zoom rises from -1 to 0 (see
  // CaptionAlpha).
  GetParameter("Currents.ScaleLimitMin", -1.0f);
  GetParameter("Currents.ScaleLimitMax", 0.0f);
  AddParameterLink("Currents.ScaleLimitMin", "Currents.ScaleLimitMax", [this](float lo, float hi) {
    m_ScaleLimitMin = lo;
    m_ScaleLimitMax = hi;
  });
  // The strength travels in the alpha channel of "v4ShadeColor", and it is set only on the variant
  // materials.
  AddParameterLink("Atmosphere.Lighting.CurrentsShadeColor.r", "Atmosphere.Lighting.CurrentsShadeColor.g",
                   "Atmosphere.Lighting.CurrentsShadeColor.b", "Atmosphere.Lighting.CurrentsShadeStrength",
                   [this](float r, float g, float b, float strength) {
                     for (const ScrollMaterial& scroll : m_ScrollMaterials)
                       SetMaterialColour(scroll.material, "v4ShadeColor", Ogre::ColourValue(r, g, b, strength));
                   });
  AddParameterLink("Atmosphere.Lighting.CurrentsTextShadeColor.r", "Atmosphere.Lighting.CurrentsTextShadeColor.g",
                   "Atmosphere.Lighting.CurrentsTextShadeColor.b", "Atmosphere.Lighting.CurrentsTextShadeStrength",
                   [this](float r, float g, float b, float strength) {
                     m_pColdText->m_ShadeColour = Ogre::ColourValue(r, g, b, strength);
                     m_pWarmText->m_ShadeColour = Ogre::ColourValue(r, g, b, strength);
                   });
  // Set last: the caption links return early until construction is done.
  m_Ready = true;
}

CCurrents::~CCurrents() {
  // The pick objects hold the text sets, so they are removed before the sets are deleted.
  RemovePickObjects();
  delete m_pColdText;
  m_pColdText = nullptr;
  delete m_pWarmText;
  m_pWarmText = nullptr;
  DestroySceneNodesMatching("HCUR_.*|Current.*");
  if (m_pMaterials) m_pMaterials->RemoveMissingObjects();
  for (ScrollMaterial& scroll : m_ScrollMaterials)
    if (scroll.material) Ogre::MaterialManager::getSingleton().remove(scroll.material);
  m_ScrollMaterials.clear();
  Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
  // The scroll material clones belong to this group, so it is destroyed only after they have been
  // removed.
  if (groups && groups->resourceGroupExists(kGroup)) groups->destroyResourceGroup(kGroup);
  ClearAllParameterLinks();
}

void CCurrents::LoadCurrents(const std::string& sceneFile) {
  CSceneLoader loader;
  loader.SetResourceGroup(kGroup);
  loader.m_MaterialPrefix = "Currents-";
  loader.Load(sceneFile.c_str(), m_pSceneManager);

  // The arrows' material: the first with exactly a mask and a flow unit.
  Ogre::MaterialPtr arrow;
  for (const Ogre::MaterialPtr& material : loader.m_Materials) {
    arrow = material;
    Ogre::Pass* pass = FirstPass(material);
    if (pass && pass->getNumTextureUnitStates() == 2) break;
  }

  for (const auto& [name, node] : loader.m_Nodes) {
    const std::string prefix = name.substr(0, 5);
    if (prefix == "Dummy") {
      CollectDummy(name, m_PathDummies);
      continue;
    }
    // "HCUR_" nodes name the currents for the database and are not arrows; a node counts as an
    // arrow only if its first attached object is an entity whose first sub-entity uses the arrow
    // material.
    if (prefix == "HCUR_" || !node || node->numAttachedObjects() == 0) continue;
    auto* entity = dynamic_cast<Ogre::Entity*>(node->getAttachedObject(0));
    if (!entity || !arrow || entity->getNumSubEntities() == 0 ||
        entity->getSubEntity(0)->getMaterialName() != arrow->getName())
      continue;
    // m_Arrows and m_ScrollMaterials are pushed in step, so index i in both names the same arrow,
    // which Update relies on.
    m_Arrows.push_back(entity);
    const std::string cloneName = entity->getName() + "_material";
    CloneMaterial(arrow->getName(), cloneName, kGroup);
    Ogre::MaterialPtr clone = Ogre::MaterialManager::getSingleton().getByName(cloneName, kGroup);
    if (Ogre::Pass* pass = FirstPass(clone)) {
      clone->getTechnique(0)->setName("Currents");
      // Depth checking and depth writing are turned off on the clone.
      pass->setDepthCheckEnabled(false);
      pass->setDepthWriteEnabled(false);
      if (pass->hasVertexProgram()) SetGpuParameterIfPresent(pass->getVertexProgramParameters(), "tcSet", 1.0f);
      entity->getSubEntity(0)->setMaterial(clone);
    }
    m_ScrollMaterials.push_back({clone, 0.0f});
    const size_t index = m_ScrollMaterials.size() - 1;
    const std::string key = "Currents.Speed." + entity->getName();
    // If rand yields 0..32767, the default speed lies in 0.2..0.8; for example, 16383 gives about
    // 0.5.
    GetParameter(key, 0.2f + 0.6f * static_cast<float>(plat::rand()) / 32767.0f);
    // Captures the index rather than a pointer, because m_ScrollMaterials may reallocate as more
    // arrows are added.
    AddParameterLink(key, [this, index](float speed) { m_ScrollMaterials[index].speed = speed; });
  }
}

void CCurrents::CreateCaptions() {
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  const std::string language = db ? db->GetLanguage() : std::string("en");
  for (auto& [key, names] : m_PathDummies) {
    // The path is built before the checks below, so its dummy nodes are destroyed even when no
    // caption is made.
    const CSplinePath path = PathThroughDummies(m_pSceneManager, names);
    const std::string base = BaseNameOf(key);
    std::string underscored = base;
    std::replace(underscored.begin(), underscored.end(), ' ', '_');
    std::string captionKey = underscored;
    // Makes the key unique among the captions already added: for example, "North Drift01" and
    // "North Drift02" both have the base "North Drift", and they get the keys "North_Drift" and
    // "North_Drift1".
    for (unsigned long n = 1; m_Captions.count(captionKey); ++n)
      captionKey = FormatString("%s%lu", underscored.c_str(), n);
    // A path of fewer than two points has no length to write along.
    if (!db || path.GetPointCount() < 2) continue;
    const std::unordered_set<int> ids = db->GetSceneObjectIDs("HCUR_" + base);
    if (ids.empty()) continue;
    // With several matching objects, which one is taken depends on the set's iteration order.
    const int id = *ids.begin();
    const std::wstring label = db->GetObjectInfo(id, true).label;

    const std::string p = "Currents.Captions." + captionKey + ".";
    const Ogre::Vector3 displacement(GetParameter(p + "Displacement.x", 0.0f), GetParameter(p + "Displacement.y", 0.0f),
                                     GetParameter(p + "Displacement.z", 0.0f));
    // The start and end of the text along the path are tuned per language.
    const float start = GetParameter(p + "Start." + language, 0.0f);
    const float end = GetParameter(p + "End." + language, 1.0f);
    const float size = GetParameter(p + "Size", 1.0f);
    CStaticText3D* text = db->GetObjectCustomProp(id) == 1 ? m_pColdText : m_pWarmText;
    const TextID textId = text->AddText(path, displacement, Ogre::Vector3::ZERO, label, Ogre::ColourValue::White, false,
                                        start, end, size);
    m_Captions[captionKey] = Caption{text, textId, path, id, "HCUR_" + base};
  }
  // Built only once every caption has been added to the sets.
  m_pColdText->Build();
  m_pWarmText->Build();
  m_pColdText->SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
  m_pWarmText->SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));

  for (auto& [captionKey, caption] : m_Captions) {
    const std::string p = "Currents.Captions." + captionKey + ".";
    // A pointer to the map entry stays valid while the entry is not erased; the links below rely
    // on this.
    Caption* c = &caption;
    AddParameterLink(p + "Displacement.x", p + "Displacement.y", p + "Displacement.z",
                     [this, c](float x, float y, float z) {
                       if (!m_Ready) return;
                       c->text->GetText(c->id).offset = Ogre::Vector3(x, y, z);
                       c->text->Rebuild();
                     });
    AddParameterLink(p + "Start." + language, p + "End." + language, p + "Size",
                     [this, c](float start, float end, float size) {
                       if (!m_Ready) return;
                       CStaticText3D::TextItem& item = c->text->GetText(c->id);
                       item.start = start;
                       item.end = end;
                       item.size = size;
                       c->text->Rebuild();
                     });
  }
  // A colour change stores the colour and recolours every item of the set, not just one caption,
  // then rebuilds the set.
  auto colourLink = [this](const char* prefix, CStaticText3D* text, Ogre::ColourValue* colour) {
    const std::string p = prefix;
    AddParameterLink(p + "r", p + "g", p + "b", [text, colour](float r, float g, float b) {
      *colour = Ogre::ColourValue(r, g, b, 1.0f);
      for (CStaticText3D::TextItem& item : text->m_Items) item.colour = *colour;
      text->Rebuild();
    });
  };
  colourLink("Currents.Colors.Cold.", m_pColdText, &m_ColdColour);
  colourLink("Currents.Colors.Warm.", m_pWarmText, &m_WarmColour);
  // Their nodes were destroyed when the paths were built, so the names are no longer needed.
  m_PathDummies.clear();

  if (m_CreatePickObjects) {
    m_PickObjects.reserve(m_Captions.size());
    for (auto& [captionKey, caption] : m_Captions)
      m_PickObjects.push_back(
          std::make_shared<CStaticText3DPickerObject>(caption.text, caption.id, caption.objectName, caption.objectId));
  }
}

// The alpha is 0 at the min limit and 1 at the max limit, linear in between and clamped outside.
// With min -1 and max 0, zoom -0.25 gives (-1 + 0.25) / -1 = 0.75, and zoom 0.5 gives 1.5, which
// clamps to 1.
float CCurrents::CaptionAlpha() const {
  // Equal limits make the fade a step at the limit.
  const float span = m_ScaleLimitMin - m_ScaleLimitMax;
  float a;
  if (std::fabs(span) < 1e-6f)
    a = m_Zoom >= m_ScaleLimitMax ? 1.0f : 0.0f;
  else
    a = (m_ScaleLimitMin - m_Zoom) / span;
  return std::clamp(a, 0.0f, 1.0f);
}

void CCurrents::Update(float timeScale) {
  if (m_Visible) {
    // Without a frame clock the delta is 0: the textures stay still, but the constant is still
    // set.
    const float d = g_pFrameClock ? g_pFrameClock->Delta : 0.0f;
    for (size_t i = 0; i < m_ScrollMaterials.size() && i < m_Arrows.size(); ++i) {
      Ogre::Pass* pass = FirstPass(m_ScrollMaterials[i].material);
      if (!pass || pass->getNumTextureUnitStates() < 2) continue;
      Ogre::TextureUnitState* unit = pass->getTextureUnitState(1);
      const float v = unit->getTextureVScroll();
      // Keeps only the fractional part of the current scroll before adding this frame's advance:
      // 2.7 plus 0.05 gives 0.75, so the value never grows without bound.
      const float next = timeScale * m_ScrollMaterials[i].speed * m_SpeedFactor * d + (v - std::trunc(v));
      unit->setTextureVScroll(next);
      Ogre::Entity* arrow = m_Arrows[i];
      if (!arrow->getNumSubEntities()) continue;
      // Reads the material from the arrow rather than from the clone, so whichever material the
      // arrow has now receives the scroll.
      Ogre::Pass* current = FirstPass(arrow->getSubEntity(0)->getMaterial());
      if (current && current->hasVertexProgram())
        SetGpuParameterIfPresent(current->getVertexProgramParameters(), "texture_scroll_v", next);
    }
  }
  if (m_CaptionsVisible) {
    // A single alpha from the zoom applies to every caption, and both sets are updated afterwards.
    const float a = CaptionAlpha();
    for (auto& [captionKey, caption] : m_Captions) caption.text->SetTextAlpha(a, caption.id);
    m_pColdText->Update();
    m_pWarmText->Update();
  }
}

void CCurrents::SetVisible(bool visible, bool captionsVisible) {
  m_Visible = visible;
  m_CaptionsVisible = captionsVisible;
  for (CStaticText3D* text : {m_pColdText, m_pWarmText}) {
    // Text entities are toggled only when a set's visibility changes; the arrows are set every
    // call.
    if (text->m_bVisible == captionsVisible) continue;
    text->m_bVisible = captionsVisible;
    for (Ogre::Entity* entity : text->m_Entities)
      if (entity) entity->setVisible(captionsVisible);
  }
  for (Ogre::Entity* arrow : m_Arrows) arrow->setVisible(visible);
}

std::vector<Ogre::Vector3> CCurrents::GetCaptionPositions(int objectId) {
  std::vector<Ogre::Vector3> positions;
  for (auto& [captionKey, caption] : m_Captions) {
    // One object may have several captions, so several anchors can be returned; a caption with an
    // invalid slot gives ZERO.
    if (caption.objectId == objectId) positions.push_back(AnchorOf(caption.text, caption.id));
  }
  return positions;
}

void CCurrents::SetMaterialFloat(const Ogre::MaterialPtr& material, const std::string& constantName,
                                 const float& value) {
  // Both setters reach only the variant materials, through SetOnVariants.
  SetOnVariants(material, constantName, value);
}

void CCurrents::SetMaterialColour(const Ogre::MaterialPtr& material, const std::string& constantName,
                                  const Ogre::ColourValue& value) {
  SetOnVariants(material, constantName, value);
}
