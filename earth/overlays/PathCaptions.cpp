/*
 * Builds and maintains path captions for one group. The constructor loads the group's scene into a
 * resource group named after the group, collecting dummy names per path into m_PathDummies.
 * InitCaptions then turns each path the database knows into a caption on one of two CStaticText3D
 * objects and links its tuning keys to callbacks that edit the caption and rebuild its text.
 * ApplyFade later sets the captions' alpha from the zoom. The destructor removes the pick objects,
 * texts, prefixed scene nodes, resource group and parameter links.
 */
#include "earth/overlays/PathCaptions.h"

#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>

#include "Engine/Fonts/StaticText3DPickerObject.h"
#include "Engine/Picker/ObjectPicker.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "ObjectsDB/ObjectsDB.h"
#include "shared/Format.h"

namespace {
// The float machine epsilon; a per-language Size below it counts as unset and is replaced by the
// English or group size.
constexpr float kEpsilon = 1.1920929e-7f;
}

CPathCaptions::CPathCaptions(const std::string& groupName, const std::string& prefix, const std::string& sceneFile,
                             TuningControl* tuning, TextureFont* font, bool createHelpers)
    : m_GroupName(groupName), m_Prefix(prefix), m_CreateHelpers(createHelpers) {
  SetTuningControl(tuning);
  m_pSceneManager = Ogre::Root::getSingleton().getSceneManager("Main");
  m_pText = new CStaticText3D(m_pSceneManager, font, nullptr, "", "StaticText3DFog");
  m_pText->SetRenderQueueGroup(52);
  const std::string& g = m_GroupName;
  m_TextColour = Ogre::ColourValue(GetParameter(g + ".TextColor.r", 1.0f), GetParameter(g + ".TextColor.g", 1.0f),
                                   GetParameter(g + ".TextColor.b", 1.0f), 1.0f);
  m_Uppercase = GetParameter(g + ".Uppercase", 0.0f) > 0.5f;

  // LoadPaths must run before InitCaptions, which reads m_PathDummies and then clears it.
  LoadPaths(sceneFile);
  InitCaptions();

  // The value read here is discarded; only the read with its default before the link matters.
  GetParameter(g + ".DrawSplines", 0.0f);
  AddParameterLink(g + ".DrawSplines", [this](float v) { m_DrawSplines = v > 0.0f; });
  AddParameterLink(g + ".ShadowColor.r", g + ".ShadowColor.g", g + ".ShadowColor.b",
                   [this](float r, float gr, float b) { m_pText->SetShadowColor(Ogre::ColourValue(r, gr, b, 1.0f)); });
  GetParameter(g + ".ScaleLimitMin", -1.0f);
  GetParameter(g + ".ScaleLimitMax", 0.0f);
  AddParameterLink(g + ".ScaleLimitMin", g + ".ScaleLimitMax", [this](float lo, float hi) {
    m_ScaleLimitMin = lo;
    m_ScaleLimitMax = hi;
  });
  const std::string shade = "Atmosphere.Lighting." + g + "TextShade";
  AddParameterLink(shade + "Color.r", shade + "Color.g", shade + "Color.b", shade + "Strength",
                   [this](float r, float gr, float b, float s) { m_pText->m_ShadeColour = Ogre::ColourValue(r, gr, b, s); });
  // m_pAlternativeText exists only if InitCaptions met a caption with UseAlternativeShade, so this
  // link depends on InitCaptions having run first.
  if (m_pAlternativeText) {
    const std::string shade2 = "Atmosphere.Lighting." + g + "TextShade2";
    AddParameterLink(shade2 + "Color.r", shade2 + "Color.g", shade2 + "Color.b", shade2 + "Strength",
                     [this](float r, float gr, float b, float s) {
                       m_pAlternativeText->m_ShadeColour = Ogre::ColourValue(r, gr, b, s);
                     });
  }
  GetParameter(g + ".MinAlpha", 0.0f);
  GetParameter(g + ".MaxAlpha", 1.0f);
  AddParameterLink(g + ".MinAlpha", g + ".MaxAlpha", [this](float lo, float hi) {
    m_MinAlpha = lo;
    m_MaxAlpha = hi;
  });
  // Turns the shadow off by making it fully transparent on both texts.
  if (GetParameter(g + ".HasShadow", 1.0f) < 0.5f) {
    m_pText->SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
    if (m_pAlternativeText) m_pAlternativeText->SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
  }
  // The caption callbacks added in InitCaptions return at once until this flag is set.
  m_Ready = true;
}

CPathCaptions::~CPathCaptions() {
  RemovePickObjects();
  delete m_pText;
  m_pText = nullptr;
  delete m_pAlternativeText;
  m_pAlternativeText = nullptr;
  // Scene nodes of this group are named after the prefix; with no prefix none are destroyed by
  // pattern.
  if (!m_Prefix.empty()) DestroySceneNodesMatching(m_Prefix + "_.*");
  Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
  // The resource group is the one LoadPaths loaded the scene into.
  if (groups && groups->resourceGroupExists(m_GroupName)) groups->destroyResourceGroup(m_GroupName);
  ClearAllParameterLinks();
}

void CPathCaptions::LoadPaths(const std::string& sceneFile) {
  CSceneLoader loader;
  loader.SetResourceGroup(m_GroupName);
  loader.Load(sceneFile.c_str(), m_pSceneManager);
  // Every node the loader made is offered to CollectDummy, which groups dummy names by path key.
  for (const auto& [name, node] : loader.m_Nodes) CollectDummy(name, m_PathDummies);
}

float CPathCaptions::CaptionEnd(int length, float letterSpacing, float size, float width, float pathLength,
                                float start) {
  // Also catches NaN. Otherwise start and end are fractions of the path: 5 letters, spacing 2,
  // size 1.5, width 40 on a path of 100 from 0.1 give (4 × 2 + 1.5 × 40) / 100 + 0.1 = 0.78.
  if (!(pathLength > 0.0f)) return start;
  return (static_cast<float>(length - 1) * letterSpacing + size * width) / pathLength + start;
}

void CPathCaptions::CreateCaptionText() {
  // Made at most once, on the first caption that asks for the alternative shade; it shares the
  // main text's font and render queue group.
  if (m_pAlternativeText) return;
  m_pAlternativeText = new CStaticText3D(m_pSceneManager, m_pText->m_pFont, nullptr, "", "StaticText3DFog");
  m_pAlternativeText->SetRenderQueueGroup(52);
}

void CPathCaptions::InitCaptions() {
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  TuningControl* tuning = GetTuningControl();
  // Without a database the language falls back to "en"; captions then cannot be made, since no
  // path finds object ids.
  m_Language = db ? db->GetLanguage() : std::string("en");
  const bool english = m_Language == "en";
  const std::string& g = m_GroupName;
  const float groupSize = tuning ? tuning->GetOrCreateParameter(g + ".Size", 1.0f).m_Value : 1.0f;
  const float groupSpacing = tuning ? tuning->GetOrCreateParameter(g + ".LetterSpacing", 0.0f).m_Value : 0.0f;
  TuningControl::CBranch* branch = tuning ? &tuning->GetOrCreateBranch(g + ".Captions") : nullptr;
  // get creates the key in the group's Captions branch with the fallback when it is missing; has
  // and set work in the same branch.
  auto get = [&](const std::string& name, float fallback) {
    return tuning ? tuning->GetOrCreateParameterIn(fallback, branch, name).m_Value : fallback;
  };
  auto has = [&](const std::string& name) { return tuning && tuning->HasParameterIn(branch, name); };
  auto set = [&](const std::string& name, float value) {
    if (tuning) tuning->SetParameterIn(value, branch, name);
  };

  for (auto& [key, names] : m_PathDummies) {
    const CSplinePath path = PathThroughDummies(m_pSceneManager, names);
    const std::string base = BaseNameOf(key);
    // A base without an underscore is taken as unprefixed and gets the group prefix, so "Baltic"
    // becomes "<prefix>_Baltic".
    const std::string objectName =
        !m_Prefix.empty() && base.find('_') == std::string::npos ? m_Prefix + "_" + base : base;
    const std::string made = MakeParameterName(base);
    const std::unordered_set<int> ids = db ? db->GetSplineObjectIDs(objectName) : std::unordered_set<int>();
    if (ids.empty()) {
      LogLine(FormatString("%s: %s not found.", __PRETTY_FUNCTION__, objectName.c_str()));
      continue;
    }
    // A path of fewer than two points has no length to write along.
    if (path.GetPointCount() < 2) continue;
    std::string captionKey = made;
    // Keys stay unique per caption: a second path with parameter name "Sea" becomes "Sea1", a
    // third "Sea2".
    for (unsigned long n = 1; m_Captions.count(captionKey); ++n) captionKey = FormatString("%s%lu", made.c_str(), n);
    // With several ids only one, whichever the unordered set yields first, labels the caption.
    const int id = *ids.begin();
    // db is not null here: without it ids was empty and the loop continued.
    const std::wstring label = db->GetObjectInfo(id, true).label;

    const std::string k = captionKey + ".";
    const Ogre::Vector3 displacement(get(k + "Displacement.x", 0.0f), get(k + "Displacement.y", 0.0f),
                                     get(k + "Displacement.z", 0.0f));
    const std::string l = k + m_Language + ".";
    // A language without its own Start, Size or LetterSpacing starts from the English values,
    // which fall back to 0, the group size and the group spacing.
    if (!has(l + "Start")) set(l + "Start", get(k + "en.Start", 0.0f));
    const float start = get(l + "Start", 0.0f);
    if (!has(l + "Size") || get(l + "Size", 0.0f) < kEpsilon) set(l + "Size", get(k + "en.Size", groupSize));
    const float size = get(l + "Size", groupSize);
    if (!has(l + "LetterSpacing")) set(l + "LetterSpacing", get(k + "en.LetterSpacing", groupSpacing));
    const float spacing = get(l + "LetterSpacing", groupSpacing);

    // The first read creates the key with 0; the second picks the text that this caption goes on.
    if (get(k + "UseAlternativeShade", 0.0f) > 0.5f) CreateCaptionText();
    CStaticText3D* text = get(k + "UseAlternativeShade", 0.0f) > 0.5f ? m_pAlternativeText : m_pText;
    const float width = text->GetTextWidth(label, true);
    const int length = static_cast<int>(label.size());
    const float end = CaptionEnd(length, spacing, size, width, path.GetLength(), start);
    // Only the English layout stores its computed End back into tuning, and only when it differs
    // by more than 0.001.
    if (english && std::fabs(get(l + "End", 0.0f) - end) > 0.001f) set(l + "End", end);

    Ogre::ColourValue colour = m_TextColour;
    const bool individual = get(k + "IndividualColor", 0.0f) > 0.5f;
    if (individual)
      colour = Ogre::ColourValue(get(k + "Color.r", m_TextColour.r), get(k + "Color.g", m_TextColour.g),
                                 get(k + "Color.b", m_TextColour.b), 1.0f);
    // The label goes on from start to end of the path at the given size; the returned id addresses
    // it in every later edit.
    const TextID textId = text->AddText(path, displacement, Ogre::Vector3::ZERO, label, colour, false, start, end, size);
    m_Captions[captionKey] = Caption{text,  textId, path, width, length, individual, db->GetObjectCustomProperty(id),
                                     m_CreateHelpers ? objectName : std::string(), id};
  }
  m_pText->Build();
  if (m_pAlternativeText) m_pAlternativeText->Build();

  const std::string root = g + ".Captions.";
  for (auto& [captionKey, caption] : m_Captions) {
    const std::string p = root + captionKey + ".";
    // std::map keeps an element's address across later insertions, so c stays valid while the
    // caption is not erased.
    Caption* c = &caption;
    AddParameterLink(p + "Displacement.x", p + "Displacement.y", p + "Displacement.z",
                     [this, c](float x, float y, float z) {
                       if (!m_Ready) return;
                       c->text->GetText(c->id).offset = Ogre::Vector3(x, y, z);
                       c->text->Rebuild();
                     });
    const std::string q = p + m_Language + ".";
    AddParameterLink(q + "Start", q + "Size", q + "LetterSpacing", [this, c, q](float start, float size, float spacing) {
      if (!m_Ready) return;
      // End is recomputed from the stored width and length, so changing Start, Size or
      // LetterSpacing keeps the caption's extent consistent.
      const float end = CaptionEnd(c->length, spacing, size, c->width, c->path.GetLength(), start);
      TuningControl* t = GetTuningControl();
      if (t && m_Language == "en" && std::fabs(t->GetOrCreateParameter(q + "End", 0.0f).m_Value - end) > 0.001f)
        t->SetParameterValue(q + "End", end);
      CStaticText3D::TextItem& item = c->text->GetText(c->id);
      item.start = start;
      item.end = end;
      item.size = size;
      c->text->Rebuild();
    });
  }
  for (auto& [captionKey, caption] : m_Captions) {
    // Only captions with their own colour get colour links; the others follow the group TextColor
    // link below.
    if (!caption.individualColour) continue;
    const std::string p = root + captionKey + ".";
    Caption* c = &caption;
    AddParameterLink(p + "Color.r", p + "Color.g", p + "Color.b", [this, c](float r, float gr, float b) {
      if (!m_Ready) return;
      c->text->GetText(c->id).colour = Ogre::ColourValue(r, gr, b, 1.0f);
      c->text->Rebuild();
    });
  }
  // Recolours only captions without an individual colour, then rebuilds both texts since captions
  // may sit on either.
  AddParameterLink(g + ".TextColor.r", g + ".TextColor.g", g + ".TextColor.b", [this](float r, float gr, float b) {
    if (!m_Ready) return;
    for (auto& [captionKey, caption] : m_Captions)
      if (!caption.individualColour) caption.text->GetText(caption.id).colour = Ogre::ColourValue(r, gr, b, 1.0f);
    m_pText->Rebuild();
    if (m_pAlternativeText) m_pAlternativeText->Rebuild();
  });
  // The dummy names are only needed to build the paths and are dropped here.
  m_PathDummies.clear();

  if (m_CreateHelpers) {
    // One pick object per caption, naming the object the caption belongs to.
    m_PickObjects.reserve(m_Captions.size());
    for (auto& [captionKey, caption] : m_Captions)
      m_PickObjects.push_back(
          std::make_shared<CStaticText3DPickerObject>(caption.text, caption.id, caption.objectName, caption.objectId));
  }
}

std::vector<Ogre::Vector3> CPathCaptions::GetCaptionPositions(int objectId) {
  std::vector<Ogre::Vector3> positions;
  for (auto& [captionKey, caption] : m_Captions) {
    // An object can carry several captions, so all their anchors are returned.
    if (caption.objectId == objectId) positions.push_back(AnchorOf(caption.text, caption.id));
  }
  return positions;
}

float CPathCaptions::FadeAlpha() const {
  // Equal limits make the fade a step at the limit.
  const float span = m_ScaleLimitMax - m_ScaleLimitMin;
  float t;
  // With the defaults −1 and 0, a zoom of −0.5 gives t = 0.5; limits in reverse order make the
  // fade run the other way.
  if (std::fabs(span) < 1e-6f)
    t = m_Zoom >= m_ScaleLimitMax ? 1.0f : 0.0f;
  else
    t = (m_Zoom - m_ScaleLimitMin) / span;
  t = std::clamp(t, 0.0f, 1.0f);
  // t is clamped, so the result stays between MinAlpha and MaxAlpha: with 0 and 1, t = 0.5 gives
  // alpha 0.5.
  return m_MinAlpha + (m_MaxAlpha - m_MinAlpha) * t;
}

void CPathCaptions::ApplyFade() {
  const float alpha = FadeAlpha();
  for (auto& [captionKey, caption] : m_Captions)
    caption.text->SetTextAlpha(caption.customProperty != 0 && !m_ShowFlagged ? 0.0f : alpha, caption.id);
  m_pText->Update();
  if (m_pAlternativeText) m_pAlternativeText->Update();
}
