/*
 * Lays out one group of named places each frame as point billboards in a single shared billboard
 * set and captions in a CEarthText batch set. CreatePoints makes the set and its per-atlas
 * material, AddObject copies records into m_Objects, Init links the tuning keys to fields,
 * RebuildCaptions builds one caption per enabled record, and FindNeighbours links places across
 * groups by angle. Each frame UpdateCoverage sets the zoom fades and eases the cover factors,
 * using IsCovered. IsCovered compares caption rectangles that the previous UpdateCaptions wrote
 * back into each record's colour field. UpdateCaptions projects every place, sizes and fades its
 * point and caption, and places its weather entry.
 */
#include "earth/overlays/EarthObjectsGroup.h"

#include <OgreBillboard.h>
#include <OgreBillboardSet.h>
#include <OgreCamera.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderTarget.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>

#include "Engine/Fonts/TextureFont.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/MaterialUtils.h"
#include "app/FrameClock.h"
#include "earth/environment/Weather.h"
#include "earth/overlays/EarthText.h"
#include "shared/Format.h"

// Defaults of the published size rule; with them UpdateCaptions gives F = 72 at an effective
// height of 1200 and 92 at 768.
float FontScalingH1200 = 72.0f;
float FontScalingH768 = 92.0f;
float FontScalingMinHeightScale = 1.2f;
float FontScalingMinHeight = 1200.0f;
float FontScalingCustom = 1.0f;

Ogre::Viewport* CEarthObjectsGroup::s_pViewport = nullptr;
float CEarthObjectsGroup::s_DisplayScale = 1.0f;
float CEarthObjectsGroup::s_LimbNear = 0.0f;
float CEarthObjectsGroup::s_LimbFar = 0.0f;

namespace {

// Captions' sizes and spacings are tuned for a font of this many pixels.
constexpr float kReferenceFontSize = 122.0f;

// A NaN input comes out as 0, because both comparisons against NaN are false.
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Tuning colours are given as 0–255 channels; the result is always opaque.
Ogre::ColourValue FromBytes(float r, float g, float b) {
  return Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

}  // namespace

// from may exceed to, giving a falling ramp; UpdateCoverage passes End before Start. Example:
// value 0.7 with from 0.5 and to 0.85 gives 0.2 / 0.35 ≈ 0.57. A non-finite share also yields 0.
float LinearShare(float value, float from, float to) {
  const float span = to - from;
  if (span == 0.0f || !std::isfinite(span)) return value >= to ? 1.0f : 0.0f;
  const float share = (value - from) / span;
  return std::isfinite(share) ? Clamp01(share) : 0.0f;
}

CEarthObjectsGroup::CEarthObjectsGroup() = default;

// The set and its node are destroyed only while the scene manager is still registered under the
// saved name with the same pointer, so a destroyed or replaced manager is never touched. The node
// is found through the set, detached, and then removed after the set.
CEarthObjectsGroup::~CEarthObjectsGroup() {
  if (m_pPoints && SceneManagerAlive()) {
    Ogre::SceneNode* node = m_pPoints->getParentSceneNode();
    if (node) node->detachAllObjects();
    m_pPointsSceneManager->destroyBillboardSet(m_pPoints);
    if (node) m_pPointsSceneManager->destroySceneNode(node);
  }
  m_pPoints = nullptr;
  delete m_pCaptions;
  m_pCaptions = nullptr;
}

// Both the name and the pointer must match; a new manager reusing the name does not count.
bool CEarthObjectsGroup::SceneManagerAlive() const {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  return root && m_pPointsSceneManager && root->hasSceneManager(m_PointsSceneManagerName) &&
         root->getSceneManager(m_PointsSceneManagerName) == m_pPointsSceneManager;
}

// ---- filling ------------------------------------------------------------------------

void CEarthObjectsGroup::CreatePoints(Ogre::SceneManager* sceneManager, const float* textureRect,
                                      unsigned long atlas) {
  // Without a scene manager the group has no points, and AddObject then gives records no
  // billboard.
  if (!sceneManager) return;
  // One material per atlas index, cloned from "Points" on first use and reused by later groups:
  // atlas 3 gives "bb2_Points 03" showing "Points03.tga".
  const std::string material = FormatString("bb2_Points %02lu", atlas);
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  if (!materials.resourceExists(material)) {
    CloneMaterial("Points", material);
    Ogre::MaterialPtr clone = materials.getByName(material);
    Ogre::Technique* technique = clone && clone->getNumTechniques() ? clone->getTechnique(0) : nullptr;
    Ogre::Pass* pass = technique && technique->getNumPasses() ? technique->getPass(0) : nullptr;
    if (pass && pass->getNumTextureUnitStates() > 0)
      pass->getTextureUnitState(0)->setTextureName(FormatString("Points%02lu.tga", atlas), Ogre::TEX_TYPE_2D);
    if (clone) {
      // Culling and depth checking are off, so points draw from either side and are not hidden by
      // depth.
      clone->setCullingMode(Ogre::CULL_NONE);
      clone->setDepthCheckEnabled(false);
    }
  }
  m_pPointsSceneManager = sceneManager;
  m_PointsSceneManagerName = sceneManager->getName();
  m_pPoints = sceneManager->createBillboardSet(MakeUniqueName("Billboard"), 400);
  m_pPoints->setMaterialName(material);
  m_pPoints->setDefaultDimensions(m_BillboardSize, m_BillboardSize);
  // The four floats are left, top, right and bottom; a single rectangle means every billboard
  // shows the same part of the atlas.
  if (textureRect) {
    const Ogre::FloatRect rect(textureRect[0], textureRect[1], textureRect[2], textureRect[3]);
    m_pPoints->setTextureCoords(&rect, 1);
  }
  // The node is a fresh child of the root; the destructor reaches it again through
  // getParentSceneNode.
  sceneManager->getRootSceneNode()->createChildSceneNode()->attachObject(m_pPoints);
  m_pPoints->setRenderQueueGroup(55);
}

// The caller's record is changed too (billboard, hasPoint, group, displayPosition) before it is
// copied. The returned reference stays valid on later appends because m_Objects is a deque.
EarthObject& CEarthObjectsGroup::AddObject(EarthObject& record) {
  if (m_pPoints) {
    record.billboard = m_pPoints->createBillboard(record.position, Ogre::ColourValue::White);
    record.hasPoint = true;
  }
  record.group = this;
  record.displayPosition = record.position;
  m_Objects.push_back(record);
  return m_Objects.back();
}

void CEarthObjectsGroup::Init(const std::string& name, TuningControl* tuning) {
  SetTuningControl(tuning);
  m_Name = name;
  const std::string P = "Objects." + name;

  AddParameterLink(P + ".Scale.StartDisappearing", P + ".Scale.EndDisappearing", [this](float s, float e) {
    m_Disappear1Start = s;
    m_Disappear1End = e;
  });
  AddParameterLink(P + ".Scale.StartDisappearing2", P + ".Scale.EndDisappearing2", [this](float s, float e) {
    m_Disappear2Start = s;
    m_Disappear2End = e;
  });
  // Each link writes the key's values into the named fields from the lambda; several keys are
  // combined into one callback.
  AddParameterLink(P + ".Scale.MinimalVisibleScale", [this](float v) { m_MinimalVisibleScale = v; });
  // How far a place may lie from this group's places and still hide their
  // captions: the neighbour lists are made once, so this is read once.
  m_NeighbourAngle = GetParameter(P + ".NeighbourAngle", m_NeighbourAngle);
  AddParameterLink(P + ".Name.Shift.x", P + ".Name.Shift.y",
                   [this](float x, float y) { m_NameShift = Ogre::Vector2(x, y); });
  AddParameterLink(P + ".Scale.BaseScaleMax", [this](float v) { m_BaseScaleMax = v; });
  AddParameterLink(P + ".BillboardSize", [this](float v) {
    m_BillboardSize = v;
    if (m_pPoints) m_pPoints->setDefaultDimensions(v, v);
  });
  AddParameterLink("Objects.ShadowColor.r", "Objects.ShadowColor.g", "Objects.ShadowColor.b",
                   [this](float r, float g, float b) {
                     m_ShadowColour = FromBytes(r, g, b);
                     if (m_pCaptions) m_pCaptions->SetShadowColour(m_ShadowColour);
                   });
  AddParameterLink(P + ".Name.ColorGeo.r", P + ".Name.ColorGeo.g", P + ".Name.ColorGeo.b",
                   [this](float r, float g, float b) {
                     m_NameColour = FromBytes(r, g, b);
                     if (m_pCaptions) RebuildCaptions(m_BaseMaterial);
                   });
  AddParameterLink(P + ".Name.Size.Min", P + ".Name.Size.Max", [this](float lo, float hi) {
    m_NameSizeMin = lo;
    m_NameSizeMax = hi;
  });
  if (GetParameter(P + ".Uppercase", 0.0f) > 0.5f) {
    if (CObjectsDB* db = CObjectsDB::getSingletonPtr()) {
      for (EarthObject& o : m_Objects) {
        if (o.hasCaption) o.label = db->GetSceneObjectLabel(o.key);
      }
    }
  }

  for (EarthObject& o : m_Objects) {
    // Per-place keys live under "Objects.<group>.Captions.<key name>."; a place opts in only when
    // UseIndividualParameters is above 0.5.
    const std::string C = P + ".Captions." + MakeParameterName(o.key) + ".";
    if (!(GetParameter(C + "UseIndividualParameters", 0.0f) > 0.5f)) continue;
    o.individualParameters = true;
    // The map key is the record's address, which stays stable because records sit in a deque and
    // are only appended.
    const EarthObject* key = &o;
    IndividualParameters& individual = m_IndividualParameters[key];
    // Individual values start as copies of the group's current colour and size range.
    individual.colour = m_NameColour;
    individual.sizeMin = m_NameSizeMin;
    individual.sizeMax = m_NameSizeMax;
    GetParameter(C + "Name.ColorGeo.r", m_NameColour.r * 255.0f);
    GetParameter(C + "Name.ColorGeo.g", m_NameColour.g * 255.0f);
    GetParameter(C + "Name.ColorGeo.b", m_NameColour.b * 255.0f);
    GetParameter(C + "Name.Size.Min", m_NameSizeMin);
    GetParameter(C + "Name.Size.Max", m_NameSizeMax);
    AddParameterLink(C + "Name.ColorGeo.r", C + "Name.ColorGeo.g", C + "Name.ColorGeo.b",
                     [this, key](float r, float g, float b) {
                       m_IndividualParameters[key].colour = FromBytes(r, g, b);
                       if (m_pCaptions) RebuildCaptions(m_BaseMaterial);
                     });
    AddParameterLink(C + "Name.Size.Min", C + "Name.Size.Max", [this, key](float lo, float hi) {
      m_IndividualParameters[key].sizeMin = lo;
      m_IndividualParameters[key].sizeMax = hi;
    });
    // Individual caption shifts are linked only for celestial groups; UpdateCaptions uses them
    // only there.
    if (m_Celestial) {
      AddParameterLink(C + "Name.Shift.x", C + "Name.Shift.y",
                       [this, key](float x, float y) { m_IndividualShifts[key] = Ogre::Vector2(x, y); });
    }
  }

  // Base radius for SetHeightReduction; until Init sets it, it is 0.
  m_EarthRadius = GetParameter("EarthRadius", 0.0f);
  GetParameter(P + ".CoverageScale.Min", 0.5f);
  GetParameter(P + ".CoverageScale.Max", 0.85f);
  AddParameterLink(P + ".CoverageScale.Min", P + ".CoverageScale.Max", [this](float lo, float hi) {
    m_CoverageScaleMin = lo;
    m_CoverageScaleMax = hi;
  });
  GetParameter(P + ".CoverageAnimationSpeed", 5.0f);
  AddParameterLink(P + ".CoverageAnimationSpeed", [this](float v) { m_CoverageAnimationSpeed = v; });
  GetParameter(P + ".MinVisibleAlpha", 0.05f);
  AddParameterLink(P + ".MinVisibleAlpha", [this](float v) { m_MinVisibleAlpha = v; });
  AddParameterLink(P + ".LightFactor", [this](float v) { m_LightFactor = v; });
  // Used by RebuildCaptions only when at least 1.
  m_LineInterval = GetParameter("TextLineInterval", 0.0f);

  if (m_pCaptions) RebuildCaptions(m_BaseMaterial);
}

void CEarthObjectsGroup::RebuildCaptions(const std::string& baseMaterial) {
  // The old batches go first, so without a font or scene manager the group is left with no
  // captions, but it keeps the base material for the next rebuild.
  delete m_pCaptions;
  m_pCaptions = nullptr;
  m_BaseMaterial = baseMaterial;
  if (!m_pFont) return;
  Ogre::SceneManager* sceneManager = GetMainSceneManager();
  if (!sceneManager) return;
  m_pCaptions = new CEarthText(sceneManager, m_pFont, m_OutlineTexture, baseMaterial);
  const float fontSize = static_cast<float>(m_pFont->m_FontSize);
  // Spacings are tuned for a 122-pixel font and scale with the real one: letter spacing 4 with a
  // 61-pixel font becomes 2.
  if (m_LineInterval >= 1.0f) m_pCaptions->m_LineInterval = m_LineInterval / kReferenceFontSize * fontSize;
  m_pCaptions->m_LetterSpacing = m_LetterSpacing / kReferenceFontSize * fontSize;
  for (EarthObject& o : m_Objects) {
    if (!o.hasCaption) {
      // A batch of -1 marks "no caption"; PlaceWeather and the rectangle read-back test it.
      o.captionID = {-1, 0};
      continue;
    }
    auto individual = m_IndividualParameters.find(&o);
    const Ogre::ColourValue colour =
        o.individualParameters && individual != m_IndividualParameters.end() ? individual->second.colour
                                                                              : m_NameColour;
    const TextID id = m_pCaptions->AddText(o.label, colour, m_PlacementFlags, o.captionOnLeft);
    o.captionID = {id.batch, id.slot};
  }
  // Build runs once after every AddText; shadow colour and render queue are applied to the built
  // batches.
  m_pCaptions->Build();
  m_pCaptions->SetShadowColour(m_ShadowColour);
  m_pCaptions->SetRenderQueueGroup(m_RenderQueueGroup);
}

void CEarthObjectsGroup::FindNeighbours(CEarthObjectsGroup& other) {
  // With the default 5 degrees the threshold is cos 5° ≈ 0.9962; a place qualifies when the dot
  // product of the unit directions reaches it.
  const float threshold = std::cos(Ogre::Math::DegreesToRadians(m_NeighbourAngle));
  for (EarthObject& a : m_Objects) {
    const Ogre::Vector3 na = a.position.normalisedCopy();
    for (EarthObject& b : other.m_Objects) {
      // Matters when a group is passed itself, so a place never becomes its own neighbour.
      if (&a == &b) continue;
      if (b.position.squaredLength() > 1.0f) {
        if (na.dotProduct(b.position.normalisedCopy()) >= threshold) a.neighbours.push_back(&b);
      } else {
        // A place with a squared length of at most 1 cannot give a useful direction and counts as
        // every place's neighbour.
        a.neighbours.push_back(&b);
      }
    }
  }
}

// Linear search; returns the first record with that id, or null.
EarthObject* CEarthObjectsGroup::FindObject(int id) {
  for (EarthObject& o : m_Objects) {
    if (o.id == id) return &o;
  }
  return nullptr;
}

void CEarthObjectsGroup::AddCoveringObject(const std::shared_ptr<CCoveringObject>& object) {
  // Stored as weak_ptr: the group does not keep the object alive, and IsCovered drops expired
  // entries.
  m_CoveringObjects.push_back(object);
}

void CEarthObjectsGroup::ClearPoints() {
  for (EarthObject& o : m_Objects) DropPoint(o);
}

void CEarthObjectsGroup::SetHeightReduction(float factor) {
  m_HeightReduction = factor;
  for (EarthObject& o : m_Objects) {
    const float length = o.position.length();
    if (length <= 0.0f) {
      o.displayPosition = o.position;
    } else {
      // The height above the base radius is scaled along the same direction. Example: radius 6371,
      // length 6400 and factor 0.5 give 6385.5; factor 0 puts every place on the base sphere.
      o.displayPosition = o.position / length * (m_EarthRadius + (length - m_EarthRadius) * factor);
    }
    if (o.billboard) o.billboard->setPosition(o.displayPosition);
  }
}

void CEarthObjectsGroup::DropPoint(EarthObject& object) {
  if (object.billboard && m_pPoints) m_pPoints->removeBillboard(object.billboard);
  object.billboard = nullptr;
}

void CEarthObjectsGroup::CreatePoint(EarthObject& object, const Ogre::Vector3& position,
                                     const Ogre::ColourValue& colour) {
  // Needs m_pPoints; the only caller checks it first.
  object.billboard = m_pPoints->createBillboard(position, colour);
}

// ---- coverage -------------------------------------------------------------------------

int CEarthObjectsGroup::UpdateCoverage(float zoom, void*, bool weather, bool recheck, bool animate) {
  // Fade ramps run on the negated zoom from End (0) to Start (1). Example: End 2, Start 1 and zoom
  // -1.5 give w = 1.5, so the fade is 0.5.
  const float w = -zoom;
  m_Fade1 = LinearShare(w, m_Disappear1End, m_Disappear1Start);
  m_Fade2 = LinearShare(w, m_Disappear2End, m_Disappear2Start);
  // The cover target runs from 0.25 at CoverageScale.Min to 1 at Max: zoom 0.675 with 0.5/0.85
  // gives 0.5 × 0.75 + 0.25 = 0.625.
  m_CoverAlphaTarget = LinearShare(zoom, m_CoverageScaleMin, m_CoverageScaleMax) * 0.75f + 0.25f;
  const float delta = g_pFrameClock ? g_pFrameClock->Delta : 0.0f;
  // Per-frame easing share: delta 0.016 at speed 5 gives 0.08; without animation alphas jump
  // straight to their targets.
  const float step = animate ? Clamp01(delta * m_CoverageAnimationSpeed) : 1.0f;

  int changed = 0;
  for (EarthObject& o : m_Objects) {
    // Places without a caption or off screen are reset to full alpha; their covered flags are left
    // unchanged.
    if (!o.hasCaption || !o.inView) {
      o.pointAlpha = 1.0f;
      o.captionAlpha = 1.0f;
      continue;
    }
    if (recheck) {
      const auto [covered, weatherCovered] = IsCovered(o, weather);
      // Weather flips are counted only while weather is tested, but captionCovered is still
      // overwritten on every recheck.
      if (covered != o.pointCovered) ++changed;
      if (weather && weatherCovered != o.captionCovered) ++changed;
      o.pointCovered = covered;
      o.captionCovered = weatherCovered;
    }
    const float target = o.pointCovered ? m_CoverAlphaTarget : 1.0f;
    const float weatherTarget = o.captionCovered ? m_CoverAlphaTarget : 1.0f;
    // Exponential easing toward the target, clamped to [0, 1].
    o.pointAlpha = Clamp01((1.0f - step) * o.pointAlpha + step * target);
    o.captionAlpha = Clamp01((1.0f - step) * o.captionAlpha + step * weatherTarget);
  }
  return changed;
}

std::pair<bool, bool> CEarthObjectsGroup::IsCovered(EarthObject& a, bool weather) {
  const Ogre::Vector4 rectA = CaptionRect(a);
  // The weather beside the caption yields to the neighbours' captions too.
  const bool weatherTest = weather && m_pWeather && a.weatherPlace;
  const Ogre::Vector4 weatherRect = weatherTest ? m_pWeather->GetPlaceRect(*a.weatherPlace) : Ogre::Vector4::ZERO;
  // Sky bodies that have gone leave the list as they are met.
  bool covered = false;
  // The index is not advanced after an erase, so the element shifted into slot i is checked next.
  for (size_t i = 0; i < m_CoveringObjects.size();) {
    std::shared_ptr<CCoveringObject> object = m_CoveringObjects[i].lock();
    if (!object) {
      m_CoveringObjects.erase(m_CoveringObjects.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (object->IsCovering(rectA)) {
      covered = true;
      break;
    }
    ++i;
  }
  // A caption hidden by a sky body is reported as covered at once, and its weather entry is not
  // tested.
  if (covered) return {true, false};

  auto overlap = [](const Ogre::Vector4& b, const Ogre::Vector4& r) {
    // Rectangles are left, top, width and height; the strict comparisons mean rectangles that only
    // touch at an edge do not overlap.
    return b.x + b.z > r.x && r.x + r.z > b.x && b.y + b.w > r.y && r.y + r.w > b.y;
  };
  bool weatherCovered = false;
  for (EarthObject* b : a.neighbours) {
    if (covered && (!weatherTest || weatherCovered)) break;
    if (!b->captionShown || !a.inView || !b->inView || b->pointCovered) continue;
    // Within one group a larger place is never covered by a smaller one; equal sizes can cover
    // each other.
    if (b->group == this && a.size > b->size) continue;
    const Ogre::Vector4 rectB = CaptionRect(*b);
    if (!covered && overlap(rectB, rectA)) covered = true;
    if (weatherTest && !weatherCovered && overlap(rectB, weatherRect)) weatherCovered = true;
  }
  return {covered, weatherCovered};
}

// ---- layout ---------------------------------------------------------------------------

void CEarthObjectsGroup::PlaceWeather(EarthObject& o, const Ogre::Vector2& anchor, float alpha, float S) {
  // Needs a weather place and m_pWeather; the caller checks both.
  WeatherPlace& place = *o.weatherPlace;
  place.x = anchor.x;
  place.y = anchor.y;
  place.alpha = o.captionAlpha * alpha;
  // Scale is relative to the 122-pixel reference font, so S 61 gives 0.5.
  place.scale = S / 122.0f;
  place.leftSide = o.captionOnLeft;
  // From the caption's last line up to the top of its block.
  const float fontSize = m_pFont ? static_cast<float>(m_pFont->m_FontSize) : 0.0f;
  float blockHeight = 0.0f;
  if (m_pCaptions && o.captionID.first >= 0 &&
      o.captionID.first < static_cast<int>(m_pCaptions->m_Batches.size())) {
    const CEarthText::CBatch& batch = m_pCaptions->m_Batches[o.captionID.first];
    if (o.captionID.second >= 0 && o.captionID.second < batch.m_Count)
      blockHeight = batch.m_Sizes[o.captionID.second].y;
  }
  // Moves the anchor up to the block's top: block 244, font 122 and S 61 give a shift of 61
  // pixels.
  if (fontSize > 0.0f && blockHeight > 0.0f) place.y -= (blockHeight - fontSize) * S / fontSize;
  // Only places whose serial matches the current report count are listed as visible.
  if (place.serial == m_pWeather->GetReportCount()) m_pWeather->AddVisiblePlace(&place);
}

void CEarthObjectsGroup::UpdateCaptions(Ogre::Camera* mainCamera, Ogre::Camera* camera,
                                        const Ogre::Matrix4& transform, bool hidden, int flags) {
  // A hidden group still places the weather of its places while the
  // weather shows data; otherwise it only takes its captions off the screen.
  const bool weatherActive = m_WeatherShown && m_pWeather && m_pWeather->HasData();
  if (hidden && !weatherActive) {
    // Points are left as they are; only captionShown is cleared.
    if (m_pCaptions) m_pCaptions->UploadParameters();
    for (EarthObject& o : m_Objects) o.captionShown = false;
    return;
  }
  if (!camera || !mainCamera) return;
  Ogre::Viewport* viewport = s_pViewport ? s_pViewport : mainCamera->getViewport();
  const float W = viewport ? static_cast<float>(viewport->getActualWidth()) : 0.0f;
  const float H = viewport ? static_cast<float>(viewport->getActualHeight()) : 0.0f;

  Ogre::Viewport* mainViewport = mainCamera->getViewport();
  // The target height falls back to 1024 when the main camera has no viewport or target.
  const float h = mainViewport && mainViewport->getTarget()
                      ? static_cast<float>(mainViewport->getTarget()->getHeight())
                      : 1024.0f;
  const float u = s_DisplayScale > 0.0f ? s_DisplayScale : 1.0f;
  const float c = FontScalingCustom;
  // The line passes (1200, H1200) and (768, H768): with defaults, an effective height of 984 gives
  // (−216)(−20)/432 + 72 = 82. At or below MinHeight (inclusive) it is multiplied by 1.2.
  float F = (h / u - 1200.0f) * (FontScalingH1200 - FontScalingH768) / 432.0f + FontScalingH1200;
  if (FontScalingMinHeight >= h / u) F *= FontScalingMinHeightScale;
  const float Fc = F * c;
  // Unlike F, the min-height test here uses the raw target height. With h 1200, u 1 and c 1, hs is
  // 1200 × 1.2 / 1200 = 1.2.
  const float hs = h * (FontScalingMinHeight >= h ? FontScalingMinHeightScale : 1.0f) / u / 1200.0f * c;
  // With placement flag 4, shifts are divided by the custom factor, cancelling it.
  const float k = (m_PlacementFlags & 4) && c != 0.0f ? 1.0f / c : 1.0f;

  const Ogre::Matrix4 M1 = camera->getProjectionMatrix() * camera->getViewMatrix();
  // M2 adds the group's transform for the place itself; the probe below uses M1 alone.
  const Ogre::Matrix4 M2 = M1 * transform;
  const Ogre::Vector3 E = camera->getDerivedPosition();
  Ogre::Camera* viewportCamera = viewport && viewport->getCamera() ? viewport->getCamera() : mainCamera;
  const Ogre::Vector3 up = m_Celestial ? camera->getDerivedUp() : viewportCamera->getDerivedUp();

  Ogre::Vector3 sunDirection = Ogre::Vector3::ZERO;
  bool lit = m_Lit && m_LightFactor > 0.01f;
  if (lit) {
    Ogre::SceneManager* scene = camera->getSceneManager();
    if (scene && scene->hasLight("Sun")) {
      sunDirection = scene->getLight("Sun")->getDerivedDirection();
    } else {
      lit = false;  // no Sun to light by: every caption keeps full light
    }
  }

  // Only the low byte counts; any nonzero bit there lets marked places through.
  const bool minorAllowed = (flags & 0xFF) != 0;
  for (EarthObject& o : m_Objects) {
    // Flags are reset each frame, so skipped places count as hidden and off view for IsCovered.
    o.captionShown = false;
    o.inView = 0;
    if ((o.marked && !minorAllowed) || !o.hasCaption) {
      DropPoint(o);
      continue;
    }
    if (hidden && !o.weatherPlace) continue;
    const Ogre::Vector3 p = m_Celestial ? o.position : o.displayPosition;
    const Ogre::Vector3 d = p - E;
    const float lengths = p.length() * d.length();
    // The cosine is between the camera ray and the place's outward direction; it is positive for
    // globe places on the far side, which are dropped.
    const float cosine = lengths > 0.0f ? d.dotProduct(p) / lengths : 0.0f;
    if (!m_Celestial && cosine > 0.0f) {
      DropPoint(o);
      continue;
    }
    const Ogre::Vector4 clip = M2 * Ogre::Vector4(p.x, p.y, p.z, 1.0f);
    // Behind or at the camera's plane there is no screen position.
    if (clip.w <= 1e-6f) continue;
    // Clip coordinates become 0–1 viewport shares with y pointing down. Places up to 0.4 left,
    // 0.15 right and below, and 0.05 above the screen are still laid out.
    const float x = 0.5f * clip.x / clip.w + 0.5f;
    const float y = 0.5f - 0.5f * clip.y / clip.w;
    if (x < -0.4f || x > 1.15f || y < -0.05f || y > 1.15f) {
      DropPoint(o);
      continue;
    }
    o.inView = 1;
    float sizeMin = m_NameSizeMin, sizeMax = m_NameSizeMax;
    if (o.individualParameters) {
      auto it = m_IndividualParameters.find(&o);
      if (it != m_IndividualParameters.end()) {
        sizeMin = it->second.sizeMin;
        sizeMax = it->second.sizeMax;
      }
    }
    // Interpolates on the place's size: size 0.25 with range 1–2 gives 1.25.
    const float s = (1.0f - o.size) * sizeMin + o.size * sizeMax;
    Ogre::Vector2 anchor(x * W, y * H);
    float alpha = 1.0f;

    // The screen height of one caption unit at the place.
    Ogre::Vector3 probe;
    if (m_Celestial) {
      // A celestial probe is offset in transformed space, scaled by distance: p.length() / 600, so
      // at length 600 it is exactly Fc along up.
      probe = transform * p + Fc * up * p.length() / 300000000.0f * 500000.0f;
    } else {
      probe = p + Fc * up;
    }
    const Ogre::Vector4 probe4(probe.x, probe.y, probe.z, 1.0f);
    const float row1 = M1[1][0] * probe4.x + M1[1][1] * probe4.y + M1[1][2] * probe4.z + M1[1][3];
    const float row3 = M1[3][0] * probe4.x + M1[3][1] * probe4.y + M1[3][2] * probe4.z + M1[3][3];
    const float yProbe = row3 != 0.0f ? row1 / row3 : 0.0f;
    // Only rows y and w are evaluated; e is the projected height of Fc world units, scaled by H,
    // and is zero or negative when the probe does not project higher.
    const float e = (yProbe - clip.y / clip.w) * H;

    const float maximum = m_BaseScaleMax * m_SizeFactor * hs;
    // Caps the height at maximum. Example: e 200 and maximum 100 give q 100, so a globe point gets
    // pointFactor 0.5 and a celestial caption's shift is multiplied by 2.
    const float q = std::min(maximum, std::max(e, 0.0f));
    const float S = q * s;
    float pointFactor = 1.0f, shiftFactor = 1.0f;
    if (m_Celestial) {
      shiftFactor = q > 0.0f ? e / q : 1.0f;
    } else {
      pointFactor = e > 0.0f ? q / e : 1.0f;
    }
    shiftFactor *= k;

    if (!m_Celestial) {
      // g grows as the view grazes the globe: near 0.1, far 0.3 and g 0.2 give alpha 0.5.
      const float g = 1.0f - std::fabs(cosine);
      if (g < s_LimbNear) {
        alpha = 1.0f;
      } else if (g > s_LimbNear && g < s_LimbFar) {
        alpha = 1.0f - (g - s_LimbNear) / (s_LimbFar - s_LimbNear);
      } else {
        alpha = 0.0f;
      }
    }
    alpha *= o.pointAlpha;
    alpha *= o.useDisappearing2 ? m_Fade2 : m_Fade1;

    const float t = m_MinimalVisibleScale * m_SizeFactor;
    // Places too small on screen lose their point and caption for this frame.
    if (S < t) {
      DropPoint(o);
      continue;
    }
    // Fades in over 10 units of S above the threshold: S = t + 5 gives 0.5.
    alpha *= Clamp01((S - t) * 0.1f);
    o.fade = alpha;

    const Ogre::ColourValue pointColour(1.0f, 1.0f, 1.0f, alpha);
    if (o.billboard) {
      o.billboard->setColour(pointColour);
    } else if (m_pPoints && !hidden) {
      CreatePoint(o, p, pointColour);
    }
    if (o.billboard) {
      const float D = Fc * m_BillboardSize * pointFactor * s;
      o.billboard->setDimensions(D, D);
    }

    Ogre::Vector2 shift = m_NameShift;
    if (o.individualParameters && m_Celestial) {
      auto it = m_IndividualShifts.find(&o);
      if (it != m_IndividualShifts.end()) shift = it->second;
    }
    // Captions on the left mirror the horizontal shift.
    anchor.x += S * shift.x * shiftFactor * (o.captionOnLeft ? -1.0f : 1.0f);
    anchor.y += S * shift.y * shiftFactor;

    if (weatherActive && o.weatherPlace) PlaceWeather(o, anchor, alpha, S);

    // Hidden groups stop after the weather, so their captions stay unset and captionShown stays
    // false.
    if (hidden || !m_pCaptions) continue;
    float light = 1.0f;
    // Places facing the Sun get a negative dot product and more light: factor 1 and dot −0.5 give
    // 1.
    if (lit) light = Clamp01(0.5f - p.normalisedCopy().dotProduct(sunDirection) * m_LightFactor);
    // Only captions shown here can cover neighbours in IsCovered.
    o.captionShown = alpha > m_MinVisibleAlpha;
    m_pCaptions->SetItemParameters(CaptionID(o), anchor, S, alpha, light);
  }

  if (!m_pCaptions) return;
  m_pCaptions->UploadParameters();
  for (EarthObject& o : m_Objects) {
    // Rectangles are read back for every record with a caption ID, laid out this frame or not;
    // IsCovered uses them on the next recheck.
    const Ogre::Vector4 rect = o.captionID.first >= 0 ? m_pCaptions->GetItemRect(CaptionID(o)) : Ogre::Vector4::ZERO;
    o.colour = Ogre::ColourValue(rect.x, rect.y, rect.z, rect.w);
  }
}
