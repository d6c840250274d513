/*
 * Holds the common behaviour of one grid part. Its lines come from scene entities whose names
 * match the part's pattern and are grouped by the pattern's first capture. Each group is drawn as
 * one line-strip renderable with its own cloned material, and captions go into the part's own text
 * or the grid's shared text. The expected order of calls is CollectGroups, ListenParameters (which
 * creates the materials and links the tuning values), FillRenderables and then Build. After that,
 * SetVisible, SetPrimeLinesVisible and SetScale, together with Update each frame, drive the fades,
 * alpha and shade. The group named by m_PrimeGroupName can be shown on its own with a fade of its
 * own.
 */
#include "earth/overlays/EarthGridPart.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "Engine/Astro/AstroClock.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "Engine/util/SplinePath.h"
#include "ObjectsDB/ObjectsDB.h"
#include "earth/overlays/EarthGridHeightMap.h"
#include "earth/overlays/LineStripWriter.h"
#include "shared/Format.h"

namespace {

// This is the float machine epsilon, used for the end-of-fade test of the prime fade.
constexpr float kEpsilon = 1.1920929e-7f;

uint32_t PackColour(float r, float g, float b) {
  // Each channel is clamped to 0..1 and rounded; NaN and infinities become 0.
  auto byte = [](float v) {
    v = std::isfinite(v) ? std::max(0.0f, std::min(1.0f, v)) : 0.0f;
    return static_cast<uint32_t>(std::lround(v * 255.0f));
  };
  // Red goes in the low byte, then green and blue, with opaque alpha 255 in the top byte. Example:
  // (1, 0.5, 0) gives 255, lround(127.5) = 128 and 0, which packs to 0xFF0080FF.
  return byte(r) | (byte(g) << 8) | (byte(b) << 16) | (255u << 24);
}

// (t - start) / duration clamped to [0, 1]; a duration of 0 (or one that is
// not a number) finishes at once.
float FadeProgress(float t, float start, float duration) {
  // The negated comparison also catches a NaN duration.
  if (!(duration > 0.0f)) return 1.0f;
  // Example: t = 1.15, start = 1.0 and duration = 0.3 give a progress of 0.5.
  const float p = (t - start) / duration;
  if (!std::isfinite(p)) return 1.0f;
  return std::max(0.0f, std::min(1.0f, p));
}

}  // namespace

// The result is the length of a path through five points on the parallel at longitudes 0, step,
// ..., 4*step, which spans four steps along it at the given radius.
float GetParallelArcLength(const float& latitude, float stepDegrees, float radius) {
  CSplinePath path;
  for (int k = 0; k <= 4; ++k) {
    Ogre::Vector3 p;
    path.AddPoint(LatLongToSpherePoint(p, latitude, radius, static_cast<float>(k) * stepDegrees));
  }
  return path.GetLength();
}

// ---- pick objects -----------------------------------------------------------------------

CEarthGridPart::CEarthGridGeomObject::CEarthGridGeomObject(int id, CEarthGridPart* part,
                                                           const std::string& name, const std::string& group)
    : CObjectPicker::CObject(id), m_pPart(part), m_Name(name), m_Group(group) {}

// The object always reports being near the cursor, so the picker always goes on to Intersect.
bool CEarthGridPart::CEarthGridGeomObject::IsNearCursor(const Ogre::Ray&, float, float) { return true; }

CObjectPicker::HitResult CEarthGridPart::CEarthGridGeomObject::Intersect(const Ogre::Ray& ray, float, float) {
  CObjectPicker::HitResult result;
  if (!m_pPart) return result;
  // The part decides the hit for its group. When IntersectRay reports no hit at distance 0, the
  // point is the ray's origin.
  const std::pair<bool, float> hit = m_pPart->IntersectRay(ray, m_Group);
  result.hit = hit.first;
  result.point = ray.getOrigin() + ray.getDirection() * hit.second;
  return result;
}

Ogre::Vector3 CEarthGridPart::CEarthGridGeomObject::GetPosition() { return Ogre::Vector3::ZERO; }

const std::string& CEarthGridPart::CEarthGridGeomObject::GetName() { return m_Name; }

// ---- the part ---------------------------------------------------------------------------

CEarthGridPart::CEarthGridPart(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                               CEarthGridHeightMap* heightMap)
    : m_pSceneManager(sceneManager), m_pSharedText(sharedText), m_pHeightMap(heightMap) {
  // Each part has its own scene node under the root. The caption alpha in Update rotates the
  // anchors by this node's orientation.
  m_pNode = sceneManager->getRootSceneNode()->createChildSceneNode(MakeUniqueName("EarthGrid"));
  // The part's own caption text uses the shared text's font, or a null font when there is no
  // shared text.
  m_pText = new CStaticText3D(sceneManager, sharedText ? sharedText->m_pFont : nullptr, nullptr, "",
                              "StaticText3D");
}

CEarthGridPart::~CEarthGridPart() {
  for (auto& entry : m_Groups) {
    LineGroup& group = entry.second;
    if (group.renderable) {
      // Renderables were injected into the scene manager in CreateRenderables, so they are
      // extracted before being deleted.
      if (m_pSceneManager->hasMovableObject(group.renderable->getName(), group.renderable->getMovableType()))
        m_pSceneManager->extractMovableObject(group.renderable);
      group.renderable->detachFromParent();
      delete group.renderable;
      group.renderable = nullptr;
    }
    if (group.material) {
      // The cloned material is removed from the material manager together with the group.
      Ogre::MaterialManager::getSingleton().remove(group.material);
      group.material.reset();
    }
  }
  m_Groups.clear();
  m_PickObjects.clear();
  delete m_pText;
  m_pText = nullptr;
  if (m_pNode) {
    if (m_pNode->getParentSceneNode()) m_pNode->getParentSceneNode()->removeChild(m_pNode);
    m_pSceneManager->destroySceneNode(m_pNode);
    m_pNode = nullptr;
  }
}

void ScaleCaptionText(CStaticText3D* text, float scale) {
  if (!text) return;
  // The scale is clamped to 0..1, and a non-finite scale becomes 1; zoom 3, for example, clamps to
  // 1. The text is rebuilt only when that clamped value moves more than 0.02.
  const float f = std::isfinite(scale) ? std::max(0.0f, std::min(1.0f, scale)) : 1.0f;
  if (std::fabs(f - text->m_TextScale) > 0.02f) {
    text->m_TextScale = f;
    text->Rebuild();
  }
  // The shadow is reset to transparent on every call, also when no rebuild happened.
  text->SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
}

std::string CaptionLanguageSegment() {
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  // The language falls back to "en" when there is no database or its language is empty, giving
  // "en.".
  const std::string language = db && !db->GetLanguage().empty() ? db->GetLanguage() : "en";
  return language + ".";
}

float GetLanguageParameter(CTuningControlListener& listener, const std::string& p, const std::string& key,
                           float defaultValue) {
  TuningControl* tuning = listener.GetTuningControl();
  const std::string name = p + CaptionLanguageSegment() + key;
  // Example: with language "de" and no "<p>de.TextSize" parameter, "<p>en.TextSize" is read with
  // the default, and that value becomes the default for the "de" key. Without a tuning control the
  // language key is read directly with the default.
  if (tuning && !tuning->HasParameter(name)) {
    const float english = listener.GetParameter(p + "en." + key, defaultValue);
    return listener.GetParameter(name, english);
  }
  return listener.GetParameter(name, defaultValue);
}

CEarthGridPart::LineGroup* CEarthGridPart::FindGroup(const std::string& name) {
  auto it = m_Groups.find(name);
  return it == m_Groups.end() ? nullptr : &it->second;
}

float CEarthGridPart::SurfaceRadius(float latitude, float longitude) const {
  // Without a height map the globe radius is used.
  const float h = m_pHeightMap ? m_pHeightMap->GetHeight(latitude, longitude) : m_EarthRadius;
  // A raster without a surface there (or no raster) gives the globe radius,
  // never a point at the centre.
  return std::isfinite(h) && h > 0.0f ? h : m_EarthRadius;
}

std::vector<Ogre::MaterialPtr> CEarthGridPart::GroupMaterials(const LineGroup& group) const {
  std::vector<Ogre::MaterialPtr> out;
  auto add = [&out](const Ogre::MaterialPtr& material) {
    if (material && std::find(out.begin(), out.end(), material) == out.end()) out.push_back(material);
  };
  add(group.material);
  if (group.material) {
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    // The lighting variants are looked up in the base material's resource group; a variant that is
    // not found is null and add skips it.
    for (const char* suffix : {"_Scattering", "_DayNightSimple"})
      add(materials.getByName(group.material->getName() + suffix, group.material->getGroup()));
  }
  // The renderable's current material can be a different one, so it is included as well;
  // duplicates are dropped.
  if (group.renderable) add(group.renderable->getMaterial());
  return out;
}

void CEarthGridPart::ForEachGroupProgram(
    LineGroup& group, const std::function<void(const Ogre::GpuProgramParametersSharedPtr&)>& fn) {
  for (const Ogre::MaterialPtr& material : GroupMaterials(group)) {
    Ogre::Pass* pass = FirstPass(material);
    // Materials without a pass or without a vertex program are skipped.
    if (pass && pass->hasVertexProgram()) fn(pass->getVertexProgramParameters());
  }
}

void CEarthGridPart::CollectGroups(Ogre::SceneManager* sceneManager) {
  m_Groups.clear();
  // No pattern, no scene manager or an invalid pattern leaves the part without groups.
  if (m_Regex.empty() || !sceneManager) return;
  std::regex expression;
  try {
    expression = std::regex(m_Regex, std::regex::ECMAScript);
  } catch (const std::regex_error&) {
    return;
  }
  for (const auto& entry : sceneManager->getMovableObjects("Entity")) {
    std::smatch match;
    // regex_match requires the whole entity name to match.
    if (!std::regex_match(entry.first, match, expression)) continue;
    // With a capture group, entities are grouped by its text, or under an empty name when that
    // group did not take part. Without one, every entity goes to "Lines".
    const std::string groupName =
        expression.mark_count() >= 1 ? (match[1].matched ? match[1].str() : std::string()) : "Lines";
    LineGroup& group = m_Groups[groupName];
    auto* entity = static_cast<Ogre::Entity*>(entry.second);
    Ogre::SceneNode* node = entity->getParentSceneNode();
    std::vector<Ogre::Vector3> vertices;
    std::vector<uint32_t> indices;
    GetMeshVerticesAndIndices(node ? node->_getDerivedPosition() : Ogre::Vector3::ZERO,
                              node ? node->_getDerivedOrientation() : Ogre::Quaternion::IDENTITY,
                              node ? node->_getDerivedScale() : Ogre::Vector3::UNIT_SCALE, entity->getMesh(),
                              vertices, indices);
    // A closed part needs one extra point to return to the first vertex; 36 vertices, for example,
    // take 37 points.
    group.pointCount += static_cast<int>(vertices.size()) + (m_Open ? 0 : 1);
    group.polylines.push_back(std::move(vertices));
    group.prime = false;
  }
}

void CEarthGridPart::CreateMaterial() {
  // An empty set of groups is only logged; no material is created then.
  if (m_Groups.empty()) LogLine(FormatString("%s: No line groups defined.", __PRETTY_FUNCTION__));
  for (auto& entry : m_Groups) {
    LineGroup& group = entry.second;
    const std::string name = MakeUniqueName(m_Name + "Material");
    // A group whose clone fails keeps a null material.
    if (!CloneMaterial("EarthGrid", name)) continue;
    group.material = Ogre::MaterialManager::getSingleton().getByName(name);
    Ogre::Pass* pass = FirstPass(group.material);
    // tc_scale starts at 0 wherever the program declares it.
    if (pass && pass->hasVertexProgram()) SetGpuParameterIfPresent(pass->getVertexProgramParameters(), "tc_scale", 0.0f);
  }
}

void CEarthGridPart::CreateRenderables() {
  for (auto& entry : m_Groups) {
    LineGroup& group = entry.second;
    // A renderable made earlier is extracted and deleted first, so calling this again rebuilds it
    // at the current point count.
    if (group.renderable) {
      if (m_pSceneManager->hasMovableObject(group.renderable->getName(), group.renderable->getMovableType()))
        m_pSceneManager->extractMovableObject(group.renderable);
      group.renderable->detachFromParent();
      delete group.renderable;
      group.renderable = nullptr;
    }
    // A group without points gets no renderable.
    if (group.pointCount == 0) continue;
    group.renderable = new CLineStripRenderable("EarthGrid", group.pointCount);
    if (group.material) group.renderable->setMaterial(group.material);
    group.renderable->m_Width = group.lineWidth;
    group.renderable->UpdateLineWidth();
    group.renderable->m_WidthScale = m_LineWidthScale;
    // The width is set before the width scale, each followed by UpdateLineWidth.
    group.renderable->UpdateLineWidth();
    group.renderable->setRenderQueueGroupAndPriority(m_RenderQueueGroup, group.priority);
    m_pNode->attachObject(group.renderable);
    // Each renderable is injected into the scene manager; the destructor extracts it again.
    m_pSceneManager->injectMovableObject(group.renderable);
  }
  // New renderables take the part's current visibility.
  ShowRenderables();
}

void CEarthGridPart::FillRenderables() {
  CreateRenderables();
  for (auto& entry : m_Groups) {
    LineGroup& group = entry.second;
    if (!group.renderable) continue;
    CLineStripWriter writer(group.renderable, 0.001f);
    for (const std::vector<Ogre::Vector3>& line : group.polylines) {
      if (line.empty()) continue;
      Ogre::Vector2 uv(0.0f, 0.0f);
      writer.MoveTo(line[0], uv);
      for (size_t k = 1; k < line.size(); ++k) {
        // For dashed parts uv.x is the distance along the line so far, so the dash pattern follows
        // length. For solid parts it stays 0.
        if (m_Dashed) uv.x += line[k].distance(line[k - 1]);
        writer.AddPoint(line[k], group.colour, uv);
      }
      // A closed part returns to the first vertex, adding the closing segment's length to uv.x.
      if (!m_Open) {
        if (m_Dashed) uv.x += line.front().distance(line.back());
        writer.AddPoint(line.front(), group.colour, uv);
      }
    }
    writer.Finish();
    // Points past the buffer size are only logged.
    if (writer.Overflowed())
      LogLine(FormatString("%s: Lines of group %s exceed their buffers.", __PRETTY_FUNCTION__, entry.first.c_str()));
  }
}

void CEarthGridPart::UpdateAlpha() {
  // Example: zoom 3, a maximum alpha of 1 and a decrement of 0.15 give s = 2 and an alpha of 0.7;
  // a fade of 0.5 then makes it 0.35. s is capped at 10.
  const float s = std::max(m_ZoomScale - 1.0f, 0.0f);
  // The minimum alpha is capped at 0.999 so that its inverse span stays at most 1000.
  const float minAlpha = std::min(m_MinAlpha, 0.999f);
  const float inverse = 1.0f / (1.0f - minAlpha);
  for (auto& entry : m_Groups) {
    LineGroup& group = entry.second;
    const float alpha = group.maxAlpha - std::min(s, 10.0f) * group.alphaDecrement;
    float fade = m_FadeValue;
    // The prime group takes the larger of the two fades, so it stays visible while the part fades
    // out and the prime lines are on.
    if (entry.first == m_PrimeGroupName) fade = std::max(m_FadeValue, m_PrimeFadeValue);
    // group.alpha is stored even for a group without a renderable, since the caption alpha in
    // Update reads it.
    group.alpha = alpha * fade;
    if (!group.renderable) continue;
    ForEachGroupProgram(group, [&](const Ogre::GpuProgramParametersSharedPtr& params) {
      // alpha_params packs the minimum alpha, the group alpha, the inverse span and the power for
      // the shader.
      if (DeclaresConstant(params, "alpha_params"))
        params->setNamedConstant("alpha_params", Ogre::Vector4(minAlpha, group.alpha, inverse, m_AlphaPower));
    });
  }
}

void CEarthGridPart::ShowRenderables() {
  for (auto& entry : m_Groups) {
    if (!entry.second.renderable) continue;
    const bool isPrime = !m_PrimeGroupName.empty() && entry.first == m_PrimeGroupName;
    // The prime group stays visible while the prime lines are on, even when the part is hidden.
    entry.second.renderable->setVisible(m_Visible || (isPrime && m_PrimeLinesVisible));
  }
}

void CEarthGridPart::SetCaptionsVisible(bool visible) {
  m_CaptionsVisible = visible;
  if (m_pText) {
    // Captions show only when they are enabled and some of the part's lines are visible.
    const bool shown = m_CaptionsVisible && (m_Visible || m_PrimeLinesVisible);
    m_pText->m_bVisible = shown;
    for (Ogre::Entity* entity : m_pText->m_Entities)
      if (entity) entity->setVisible(shown);
  }
}

void CEarthGridPart::SetVisible(bool visible, bool animated) {
  if (animated) {
    // The start time comes from ReadClock, and the fade advances only in Update.
    m_FadeStart = ReadClock();
    m_FadeTarget = visible;
  } else {
    m_FadeValue = 1.0f;
    m_FadeStart = -1.0f;
  }
  // An animated hide keeps m_Visible true so the lines stay up during the fade; Update clears it
  // when the fade ends.
  if (!visible && animated) return;
  m_Visible = visible;
  ShowRenderables();
  SetCaptionsVisible(m_CaptionsVisible);
  // Showing the part cancels a running prime fade.
  if (visible) m_PrimeFadeStart = -1.0f;
  // During an animated change, Update refreshes the alpha each frame instead.
  if (!animated) UpdateAlpha();
}

void CEarthGridPart::SetPrimeLinesVisible(bool visible, bool animated) {
  if (m_PrimeGroupName.empty()) return;
  // A hide request is ignored while the whole part is fading in.
  if (!visible && m_FadeStart >= 0.0f && m_FadeTarget) return;
  LineGroup* group = FindGroup(m_PrimeGroupName);
  if (!group) {
    LogLine(FormatString("%s: Group not found.", __PRETTY_FUNCTION__));
    return;
  }
  if (animated) {
    m_PrimeFadeStart = ReadClock();
    m_PrimeFadeTarget = visible;
  } else {
    m_PrimeFadeValue = 1.0f;
    m_PrimeFadeStart = -1.0f;
  }
  // An animated hide leaves the prime lines shown until Update finishes their fade.
  if (visible || !animated) {
    m_PrimeLinesVisible = visible;
    if (group->renderable) group->renderable->setVisible(visible || m_Visible);
    SetCaptionsVisible(m_CaptionsVisible);
  }
}

void CEarthGridPart::SetLineWidthScale(float scale) {
  // The scale is stored so that renderables created later by CreateRenderables take it.
  m_LineWidthScale = scale;
  for (auto& entry : m_Groups) {
    if (!entry.second.renderable) continue;
    entry.second.renderable->m_WidthScale = scale;
    entry.second.renderable->UpdateLineWidth();
  }
}

void CEarthGridPart::Update(Ogre::Camera* camera) {
  if (m_PrimeFadeStart >= 0.0f) {
    const float t = ReadClock();
    const float p = FadeProgress(t, m_PrimeFadeStart, m_AnimationDuration);
    // Fade values move only toward the target. A fade-in takes the larger of the current value and
    // the progress, and a fade-out the smaller of the value and 1 - progress, so a fade started
    // midway goes on from the current value.
    m_PrimeFadeValue = m_PrimeFadeTarget ? std::max(m_PrimeFadeValue, p) : std::min(m_PrimeFadeValue, 1.0f - p);
    // The prime fade ends when its progress reaches 1 within a float epsilon.
    if (std::fabs(p - 1.0f) <= kEpsilon) {
      m_PrimeLinesVisible = m_PrimeFadeTarget;
      m_PrimeFadeStart = -1.0f;
      if (LineGroup* group = FindGroup(m_PrimeGroupName))
        if (group->renderable) group->renderable->setVisible(m_Visible || m_PrimeFadeTarget);
    }
  }
  if (m_FadeStart >= 0.0f) {
    const float t = ReadClock();
    const float p = FadeProgress(t, m_FadeStart, m_AnimationDuration);
    m_FadeValue = m_FadeTarget ? std::max(m_FadeValue, p) : std::min(m_FadeValue, 1.0f - p);
    if (p >= 1.0f) {
      m_FadeStart = -1.0f;
      // Only a fade-out hides the lines at its end; a fade-in already set m_Visible in SetVisible.
      if (!m_FadeTarget) {
        m_Visible = false;
        ShowRenderables();
      }
    }
    // The captions and alpha are refreshed every frame while the fade runs.
    SetCaptionsVisible(m_CaptionsVisible);
    UpdateAlpha();
  }

  if ((m_Visible || m_PrimeLinesVisible) && !m_Groups.empty()) {
    // A new shade goes to every material of the groups; otherwise each
    // group's lines get it in the material they draw with (a lighting mode
    // gives them materials of their own), written only where it differs.
    auto same = [](const Shade& a, const Shade& b) {
      return a.r == b.r && a.g == b.g && a.b == b.b && a.strength == b.strength;
    };
    // A write counts as changed on the first pass or when either shade differs from the one last
    // written.
    const bool changed = !m_LineShadesWritten || !same(m_LineShade, m_WrittenLineShade) ||
                         !same(m_PrimeLineShade, m_WrittenPrimeLineShade);
    for (auto& entry : m_Groups) {
      LineGroup& group = entry.second;
      if (!group.renderable) continue;
      const Shade& shade = group.prime ? m_PrimeLineShade : m_LineShade;
      const Ogre::Vector4 value(shade.r, shade.g, shade.b, shade.strength);
      if (changed) {
        ForEachGroupProgram(group, [&](const Ogre::GpuProgramParametersSharedPtr& params) {
          if (DeclaresConstant(params, "v4ShadeColor")) params->setNamedConstant("v4ShadeColor", value);
        });
        continue;
      }
      Ogre::Pass* pass = FirstPass(group.renderable->getMaterial());
      if (!pass || !pass->hasVertexProgram()) continue;
      Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
      // The constant handle is looked up again only when the renderable's parameters object
      // changes.
      if (params != group.shadeParams) {
        group.shadeParams = params;
        group.shadeHandle = CConstantHandle(params.get(), "v4ShadeColor");
      }
      group.shadeHandle.Write(value.ptr(), 4);
    }
    m_WrittenLineShade = m_LineShade;
    m_WrittenPrimeLineShade = m_PrimeLineShade;
    m_LineShadesWritten = true;
  }

  if (m_pSharedText && !m_Captions.empty() && camera) {
    // This is the camera's direction as seen from the globe's centre.
    const Ogre::Vector3 c = camera->getDerivedPosition().normalisedCopy();
    const float minAlpha = std::min(m_MinAlpha, 0.999f);
    const LineGroup* prime = m_PrimeGroupName.empty() ? nullptr : FindGroup(m_PrimeGroupName);
    const float firstAlpha = m_Groups.empty() ? 0.0f : m_Groups.begin()->second.alpha;
    for (const Caption& caption : m_Captions) {
      // Each anchor is rotated by the part node's orientation and compared with the camera
      // direction.
      const Ogre::Vector3 a = (m_pNode->getOrientation() * caption.anchor).normalisedCopy();
      // Example: a·c of 0.5, a minimum alpha of 0 and a power of 2 give 0.25 times the group
      // alpha. Anchors facing further away than the minimum alpha get 0.
      const float x = std::max(0.0f, std::min(1.0f, (a.dotProduct(c) - minAlpha) / (1.0f - minAlpha)));
      // Captions in the part's own text follow the prime group's alpha; all others follow the
      // first group in name order.
      const float g = (caption.text == m_pText && prime) ? prime->alpha : firstAlpha;
      const float alpha = std::pow(x, m_AlphaPower) * g;
      if (caption.text) caption.text->SetTextAlpha(alpha, caption.id);
    }
    // Only the part's own text is updated here.
    m_pText->Update();
  }
}

void CEarthGridPart::SetScale(float scale) {
  // A non-finite scale counts as 1.
  m_ZoomScale = std::isfinite(scale) ? scale : 1.0f;
  UpdateAlpha();
  ScaleCaptionText(m_pText, m_ZoomScale);
  for (auto& object : m_PickObjects) {
    auto* text = dynamic_cast<CEarthGridTextObject*>(object.get());
    // Pick points are prepared again only when the text's scale has moved more than 0.01 from the
    // scale they were prepared at.
    if (text && std::fabs(text->m_pText->m_TextScale - text->m_PreparedScale) > 0.01f) text->PreparePoints();
  }
}

void CEarthGridPart::Build() {
  // Build runs once: a part that already has captions returns at once.
  if (!m_Captions.empty()) return;
  BuildCaptions();
  m_pText->Build();
  m_pText->SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
  if (!m_Groups.empty() && m_Groups.begin()->second.renderable) {
    const uint8_t group = m_Groups.begin()->second.renderable->getRenderQueueGroup();
    // The captions go one render queue group above the first group's lines.
    m_pText->SetRenderQueueGroup(static_cast<uint8_t>(group + 1));
  }
  // The part's own text takes the prime caption shade, while ListenParameters gives the shared
  // text the ordinary caption shade.
  m_pText->m_ShadeColour = Ogre::ColourValue(m_PrimeCaptionShade.r, m_PrimeCaptionShade.g, m_PrimeCaptionShade.b,
                                             m_PrimeCaptionShade.strength);
  // The current zoom is applied to the new text and to the line alpha.
  SetScale(m_ZoomScale);
  SetCaptionsVisible(m_CaptionsVisible);
  // Pick points are prepared only after the text has been built and scaled.
  for (auto& object : m_PickObjects)
    if (auto* text = dynamic_cast<CEarthGridTextObject*>(object.get())) text->PreparePoints();
}

void CEarthGridPart::SetRenderQueueGroup(uint8_t group) {
  m_RenderQueueGroup = group;
  for (auto& entry : m_Groups)
    if (entry.second.renderable) entry.second.renderable->setRenderQueueGroupAndPriority(group, entry.second.priority);
  // The captions stay one render queue group above the lines.
  m_pText->SetRenderQueueGroup(static_cast<uint8_t>(group + 1));
}

void CEarthGridPart::RemovePickObjects(CObjectPicker* picker) {
  if (picker)
    for (auto& object : m_PickObjects) picker->RemoveObject(object);
  m_PickObjects.clear();
}

std::pair<bool, float> CEarthGridPart::IntersectRay(const Ogre::Ray&, const std::string&) { return {false, 0.0f}; }

bool CEarthGridPart::HasPickObject(int objectId) {
  for (auto& object : m_PickObjects)
    if (object->m_IDs.count(objectId)) return true;
  return false;
}

TextID CEarthGridPart::AddCaption(CStaticText3D* text, const CSplinePath& path, const Ogre::Vector3& anchor,
                                  const Ogre::Vector3& displacement, const std::wstring& label,
                                  const Ogre::ColourValue& colour, bool centred, float scale) {
  Caption caption;
  caption.text = text;
  caption.anchor = anchor;
  // The text is laid along the path with the displacement. The anchor is kept so that Update can
  // fade the caption by its facing.
  caption.id = text->AddText(path, displacement, Ogre::Vector3::ZERO, label, colour, centred, 0.0f, 1.0f, scale);
  m_Captions.push_back(caption);
  return caption.id;
}

std::vector<Ogre::Vector3> CEarthGridPart::CaptionCentres(const std::vector<TextID>& ids, CStaticText3D* text) {
  std::vector<Ogre::Vector3> out;
  for (const TextID& id : ids) {
    const Ogre::AxisAlignedBox box = text->GetTextCorners(id);
    // Ids whose box is null are skipped, so the result can be shorter than ids and out of step
    // with it.
    if (!box.isNull()) out.push_back(box.getCenter());
  }
  return out;
}

void CEarthGridPart::ListenParameters(TuningControl* tuning, const std::string& prefix) {
  // The tuning control is set first so that the parameter calls below reach it. The materials are
  // created before the links, so the callbacks have materials to write alpha into.
  SetTuningControl(tuning);
  CreateMaterial();
  // All of this part's keys lie under "<prefix><name>.".
  const std::string p = prefix + m_Name + ".";

  GetParameter(p + "AlphaPower", 2.0f);
  GetParameter(p + "AnimationDuration", 0.3f);
  GetParameter(p + "MinAlpha", 0.0f);
  AddParameterLink(p + "AlphaPower", p + "AnimationDuration", p + "MinAlpha",
                   [this](float power, float duration, float minAlpha) {
                     // A non-finite power falls back to 2. The duration is kept at 0 or more, and
                     // the minimum alpha at no more than 0.999.
                     m_AlphaPower = std::isfinite(power) ? power : 2.0f;
                     m_AnimationDuration = std::isfinite(duration) ? std::max(duration, 0.0f) : 0.0f;
                     m_MinAlpha = std::isfinite(minAlpha) ? std::min(minAlpha, 0.999f) : 0.0f;
                     UpdateAlpha();
                   });

  for (auto& entry : m_Groups) {
    const std::string g = p + entry.first + ".";
    // The pointer to the map entry stays valid while that entry exists, because std::map does not
    // move its elements.
    LineGroup* group = &entry.second;
    GetParameter(g + "LineWidth", 1.0f);
    AddParameterLink(g + "LineWidth", [this, group](float width) {
      group->lineWidth = width;
      if (group->renderable) {
        group->renderable->m_Width = width;
        group->renderable->UpdateLineWidth();
      }
    });
    GetParameter(g + "Priority", 0.0f);
    AddParameterLink(g + "Priority", [this, group](float priority) {
      // The priority is clamped to 0..65535 to fit a uint16. SetRenderQueueGroup then applies it
      // again to every group.
      group->priority = static_cast<uint16_t>(std::max(0.0f, std::min(65535.0f, priority)));
      SetRenderQueueGroup(m_RenderQueueGroup);
    });
    GetParameter(g + "MaxAlpha", 1.0f);
    GetParameter(g + "AlphaDecrement", 0.15f);
    AddParameterLink(g + "MaxAlpha", g + "AlphaDecrement", [this, group](float maxAlpha, float decrement) {
      group->maxAlpha = maxAlpha;
      group->alphaDecrement = decrement;
      UpdateAlpha();
    });
    for (const char* c : {"Color.r", "Color.g", "Color.b"}) GetParameter(g + c, 255.0f);
    AddParameterLink(g + "Color.r", g + "Color.g", g + "Color.b", [this, group](float r, float gg, float b) {
      // The 0..255 tuning values are scaled to 0..1 and packed; 255, 128, 0, for example, gives
      // 0xFF0080FF.
      group->colour = PackColour(r / 255.0f, gg / 255.0f, b / 255.0f);
      // Colours are written into the line buffers, so a colour change refills every group once
      // renderables exist.
      if (!m_Groups.empty() && m_Groups.begin()->second.renderable) FillRenderables();
    });
  }

  GetLanguageParameter(*this, p, "TextSize", 0.0015f);
  GetLanguageParameter(*this, p, "LetterSpacing", 0.0f);
  // l is the language-specific prefix, such as "<prefix><name>.en.".
  const std::string l = p + CaptionLanguageSegment();
  for (const char* c : {"TextColor.r", "TextColor.g", "TextColor.b"}) GetParameter(p + c, 255.0f);
  AddParameterLink(p + "TextColor.r", p + "TextColor.g", p + "TextColor.b", [this](float r, float g, float b) {
    m_TextColor = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
  });
  for (const char* c : {"SpecialTextColor.r", "SpecialTextColor.g", "SpecialTextColor.b"}) GetParameter(p + c, 255.0f);
  AddParameterLink(p + "SpecialTextColor.r", p + "SpecialTextColor.g", p + "SpecialTextColor.b",
                   [this](float r, float g, float b) {
                     m_SpecialTextColor = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                   });
  for (const char* c : {"TextDisplacement.x", "TextDisplacement.y", "TextDisplacement.z"}) GetParameter(p + c, 0.0f);
  // Text size and letter spacing come from the language keys, and the displacement from keys
  // shared by all languages.
  AddParameterLink(l + "TextSize", l + "LetterSpacing", p + "TextDisplacement.x", p + "TextDisplacement.y",
                   p + "TextDisplacement.z", [this](float size, float spacing, float x, float y, float z) {
                     m_TextSize = size;
                     m_LetterSpacing = spacing;
                     m_TextDisplacement = Ogre::Vector3(x, y, z);
                   });

  // "EarthRadius" is a global key without the part's prefix; a change refills the lines once
  // renderables exist.
  AddParameterLink("EarthRadius", [this](float radius) {
    m_EarthRadius = radius;
    if (!m_Groups.empty() && m_Groups.begin()->second.renderable) FillRenderables();
  });

  auto shadeKeys = [](const std::string& name) {
    return std::vector<std::string>{name + "Color.r", name + "Color.g", name + "Color.b", name + "Strength"};
  };
  // Each shade is linked through four keys: Color.r, Color.g, Color.b and Strength.
  auto linkShade = [&](const std::string& name, const std::function<void(const Shade&)>& apply) {
    const std::vector<std::string> k = shadeKeys(name);
    AddParameterLink(k[0], k[1], k[2], k[3], [apply](float r, float g, float b, float s) {
      Shade shade;
      shade.r = r;
      shade.g = g;
      shade.b = b;
      shade.strength = s;
      apply(shade);
    });
  };
  linkShade("Atmosphere.Lighting.GridShade", [this](const Shade& s) { m_LineShade = s; });
  {
    const std::vector<std::string> k = shadeKeys("Atmosphere.Lighting.GridMainShade");
    // The main-shade keys are first asked for with the current line shade as their defaults.
    GetParameter(k[0], m_LineShade.r);
    GetParameter(k[1], m_LineShade.g);
    GetParameter(k[2], m_LineShade.b);
    GetParameter(k[3], m_LineShade.strength);
  }
  linkShade("Atmosphere.Lighting.GridMainShade", [this](const Shade& s) { m_PrimeLineShade = s; });
  linkShade("Atmosphere.Lighting.GridTextShade", [this](const Shade& s) {
    // The grid's shared text takes the ordinary caption shade.
    m_CaptionShade = s;
    if (m_pSharedText) m_pSharedText->m_ShadeColour = Ogre::ColourValue(s.r, s.g, s.b, s.strength);
  });
  {
    const std::vector<std::string> k = shadeKeys("Atmosphere.Lighting.GridMainTextShade");
    GetParameter(k[0], m_LineShade.r);
    GetParameter(k[1], m_LineShade.g);
    GetParameter(k[2], m_LineShade.b);
    GetParameter(k[3], m_LineShade.strength);
  }
  linkShade("Atmosphere.Lighting.GridMainTextShade", [this](const Shade& s) {
    m_PrimeCaptionShade = s;
    // The part's own text takes the prime caption shade.
    if (m_pText) m_pText->m_ShadeColour = Ogre::ColourValue(s.r, s.g, s.b, s.strength);
  });
}
