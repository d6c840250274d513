/*
 * Builds the celestial grid of the starry sky and lets the user pick its lines and captions. The
 * grid draws meridians, parallels, minor meridians, minor parallels, the ecliptic and the horizon,
 * each a CStarrySkyGridPart with its own materials and line-strip renderables. The grid creates
 * its parts in its constructor, and ListenParameters then sets each one up once. For each part,
 * ListenParameters clones materials, creates renderables, links tuning keys and builds captions;
 * the shared caption text is built only after every part has added its captions. The horizon lives
 * on its own node, holds its own caption text and draws a gradient band. Picking works from the
 * sky's centre, so each part's ray test depends only on the ray's direction.
 */
#include "sky/StarrySkyGrid.h"

#include "ObjectsDB/ObjectsDB.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>

#include "Engine/Astro/AstroClock.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "earth/overlays/EarthGridPart.h"
#include "earth/overlays/EarthGridParts.h"
#include "shared/Format.h"

namespace {

// Shortest segment the line-strip writers accept, passed to every CLineStripWriter here.
const float kMinSegment = 0.001f;
const Ogre::Vector2 kNoUV(0.0f, 0.0f);

// Null material gives a null pass, so callers can chain the "has program" tests without checking
// the material first.
Ogre::Pass* PassOf(const Ogre::MaterialPtr& material) { return material ? FirstPass(material) : nullptr; }

// Shows or hides a caption text at once, with every batch it has.
void ShowCaptions(CStaticText3D* text, bool visible) {
  // Returns at once when the state already matches, so repeated calls each frame do not touch
  // every entity.
  if (!text || text->m_bVisible == visible) return;
  text->m_bVisible = visible;
  for (Ogre::Entity* entity : text->m_Entities)
    if (entity) entity->setVisible(visible);
}

// A share of a blend of width `width` at `x` past its start; a blend of no
// width is a step at its start.
float Share(float x, float width) {
  // The negated test also sends a NaN width to the step branch; a width of 0 at x = 0 gives 1, not
  // 0.
  if (!(width > 0.0f)) return x >= 0.0f ? 1.0f : 0.0f;
  // Example: width 0.3, x 0.15 gives 0.5; negative x gives 0 and any x past the width gives 1.
  return std::clamp(x / width, 0.0f, 1.0f);
}

}  // namespace

// ---- the renderable ----

CStarrySkyGridRenderable::CStarrySkyGridRenderable(int pointCount)
    : CLineStripRenderable("StarrySkyGrid", pointCount) {}

// The width scale is folded into the width by the part (see SetLineWidthScale), so the
// renderable's own scale stays 1.
void CStarrySkyGridRenderable::SetLineWidth(float width) {
  m_Width = width;
  m_WidthScale = 1.0f;
  UpdateLineWidth();
}

// ---- the part ----

CStarrySkyGridPart::CStarrySkyGridPart(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                       Ogre::SceneNode* parent)
    : m_pSceneManager(sceneManager), m_pParentNode(parent), m_pSharedText(sharedText) {}

// Renderables are destroyed before their materials are removed from the material manager.
CStarrySkyGridPart::~CStarrySkyGridPart() {
  DestroyRenderables();
  for (Ogre::MaterialPtr* material : {&m_Material, &m_SpecialMaterial}) {
    if (*material) Ogre::MaterialManager::getSingleton().remove(*material);
    material->reset();
  }
}

// Goes through the geographic mapping at time 0, so grid points land where stars of the same
// coordinates do.
Ogre::Vector3 CStarrySkyGridPart::SkyPoint(float rightAscension, float declination, float radius) {
  float latitude = 0.0f, longitude = 0.0f;
  CelestialToGeographic(latitude, longitude, rightAscension, declination, 0.0);
  Ogre::Vector3 p;
  return LatLongToSpherePoint(p, latitude, radius, longitude);
}

// Packs A, B, G, R from the high byte down, each rounded to nearest. Example: (1, 0.5, 0, 1) gives
// r 255, g 128, b 0, a 255, so 0xFF0080FF.
uint32_t CStarrySkyGridPart::PackColour(const Ogre::ColourValue& colour) {
  auto byte = [](float c) { return static_cast<uint32_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return byte(colour.a) << 24 | byte(colour.b) << 16 | byte(colour.g) << 8 | byte(colour.r);
}

// Clones the source material twice under unique names, one clone for the main lines and one for
// the special lines, and sets tc_scale to 0 where the vertex program declares it. If a clone fails
// it stops, and the later target stays empty.
void CStarrySkyGridPart::CreateMaterial() {
  Ogre::MaterialPtr* targets[2] = {&m_Material, &m_SpecialMaterial};
  for (Ogre::MaterialPtr* target : targets) {
    const std::string name = MakeUniqueName(m_Name + "Material");
    // Reset first, so a failed clone leaves the target empty rather than holding an older
    // material.
    target->reset();
    if (!CloneMaterial(m_SourceMaterial, name, "General")) {
      LogLine("StarrySkyGrid: no material \"" + m_SourceMaterial + "\": the " + m_Name + " lines are not drawn.");
      return;
    }
    *target = Ogre::MaterialManager::getSingleton().getByName(name, "General");
    Ogre::Pass* pass = PassOf(*target);
    if (pass && pass->hasVertexProgram())
      SetGpuParameterIfPresent(pass->getVertexProgramParameters(), "tc_scale", 0.0f);
  }
}

// A renderable that MakeRenderable injected into the scene manager is extracted before it is
// detached and deleted, so the manager keeps no dangling pointer.
void CStarrySkyGridPart::DestroyRenderables() {
  for (CStarrySkyGridRenderable** renderable : {&m_pMain, &m_pSpecial}) {
    if (!*renderable) continue;
    if (m_pSceneManager &&
        m_pSceneManager->hasMovableObject((*renderable)->getName(), (*renderable)->getMovableType()))
      m_pSceneManager->extractMovableObject(*renderable);
    (*renderable)->detachFromParent();
    delete *renderable;
    *renderable = nullptr;
  }
}

// Each call creates a new renderable, owned by the part through m_pMain or m_pSpecial and freed in
// DestroyRenderables.
CStarrySkyGridRenderable* CStarrySkyGridPart::MakeRenderable(unsigned count, const Ogre::MaterialPtr& material,
                                                           bool depthWriteOff) {
  auto* renderable = new CStarrySkyGridRenderable(static_cast<int>(count));
  renderable->setMaterial(material);
  if (depthWriteOff) {
    // Depth writing is turned off on the shared material pass, so it affects every user of that
    // clone.
    if (Ogre::Pass* pass = PassOf(material)) pass->setDepthWriteEnabled(false);
  }
  // The new renderable takes the part's current visibility, so parts rebuilt while hidden stay
  // hidden.
  renderable->setVisible(m_Visible);
  if (m_pParentNode) m_pParentNode->attachObject(renderable);
  if (m_pSceneManager) m_pSceneManager->injectMovableObject(renderable);
  return renderable;
}

// The subclasses set m_MainCount and m_SpecialCount first; with a main count of 0 this returns
// before destroying anything.
void CStarrySkyGridPart::CreateRenderables() {
  if (m_MainCount == 0) return;
  DestroyRenderables();
  // Without its material a part draws nothing (the clone's absence was
  // logged when it was made).
  if (!m_Material) return;
  m_pMain = MakeRenderable(m_MainCount, m_Material, true);
  // The special lines need both a count and their own material clone.
  if (m_SpecialCount != 0 && m_SpecialMaterial) m_pSpecial = MakeRenderable(m_SpecialCount, m_SpecialMaterial, false);
  // Reapplies the stored queue group, priorities and line width to the fresh renderables.
  SetRenderQueueGroup(m_RenderQueueGroup);
  SetLineWidthScale(m_LineWidthScale);
}

// The vertex program takes the alpha if it has one; the fragment program is used only when there
// is no vertex program.
void CStarrySkyGridPart::SetMaterialAlpha(const Ogre::MaterialPtr& material, float alpha) {
  Ogre::Pass* pass = PassOf(material);
  if (!pass) return;
  if (pass->hasVertexProgram()) {
    SetGpuParameterIfPresent(pass->getVertexProgramParameters(), "alpha", alpha);
  } else if (pass->hasFragmentProgram()) {
    SetGpuParameterIfPresent(pass->getFragmentProgramParameters(), "alpha", alpha);
  }
}

// The part's alpha is multiplied by the fade, e.g. an alpha of 0.8 halfway through a fade gives
// 0.4.
void CStarrySkyGridPart::UpdateAlpha() {
  for (const Ogre::MaterialPtr& material : {m_Material, m_SpecialMaterial})
    SetMaterialAlpha(material, m_Alpha * m_FadeAlpha);
}

void CStarrySkyGridPart::SetRenderQueueGroup(uint8_t group) {
  m_RenderQueueGroup = group;
  if (m_pMain) m_pMain->setRenderQueueGroupAndPriority(group, m_Priority);
  if (m_pSpecial) m_pSpecial->setRenderQueueGroupAndPriority(group, m_SpecialPriority);
}

// Parts with no ray test of their own are never hit.
std::pair<bool, float> CStarrySkyGridPart::IntersectRay(const Ogre::Ray&, int) { return {false, 0.0f}; }

// Solves |o + t·d|² = r² for t. The near root is used first; if it lies behind the origin the far
// root is used, and a miss or a point at the centre gives false.
bool CStarrySkyGridPart::HitSphere(const Ogre::Ray& ray, Ogre::Vector3& direction) const {
  // The far intersection from inside, the near one from outside.
  const Ogre::Vector3 o = ray.getOrigin(), d = ray.getDirection();
  // Computed in double so a large radius squared keeps its precision.
  const double a = d.dotProduct(d), b = 2.0 * o.dotProduct(d),
               c = static_cast<double>(o.dotProduct(o)) - static_cast<double>(m_GridRadius) * m_GridRadius;
  const double discriminant = b * b - 4.0 * a * c;
  // A zero-length direction (a = 0) has no intersection.
  if (a <= 0.0 || discriminant < 0.0) return false;
  const double root = std::sqrt(discriminant);
  double t = (-b - root) / (2.0 * a);
  if (t < 0.0) t = (-b + root) / (2.0 * a);
  if (t < 0.0) return false;
  const Ogre::Vector3 p = o + d * static_cast<float>(t);
  if (p.isZeroLength()) return false;
  direction = p.normalisedCopy();
  return true;
}

// An animated show turns the lines on at once and fades them in; an animated hide only starts the
// fade, and Update turns the lines off when it ends. Without animation the fade alpha is set to 1.
void CStarrySkyGridPart::SetVisible(bool visible, bool animated) {
  if (animated) {
    m_FadeStart = m_FadeTimer.GetElapsed();
    m_FadeTarget = visible;
  } else {
    m_FadeAlpha = 1.0f;
  }
  if (animated && !visible) return;
  m_Visible = visible;
  for (CStarrySkyGridRenderable* r : {m_pMain, m_pSpecial})
    if (r) r->setVisible(visible);
}

// A fade is running while m_FadeStart is 0 or more. Its progress p runs from 0 to 1 over
// m_AnimationDuration. Example: duration 0.3, 0.15 elapsed gives p 0.5, so a fade-out caps the
// alpha at 0.5.
void CStarrySkyGridPart::Update(float) {
  if (m_FadeStart >= 0.0f) {
    const float t = m_FadeTimer.GetElapsed();
    const float p = Share(t - m_FadeStart, m_AnimationDuration);
    if (m_FadeTarget) {
      // max and min keep the alpha from jumping back when a fade starts partway through an earlier
      // one.
      m_FadeAlpha = std::max(m_FadeAlpha, p);
    } else {
      m_FadeAlpha = std::min(m_FadeAlpha, 1.0f - p);
    }
    if (p >= 1.0f) {
      // -1 marks no fade running.
      m_FadeStart = -1.0f;
      if (!m_FadeTarget) {
        m_Visible = false;
        for (CStarrySkyGridRenderable* r : {m_pMain, m_pSpecial})
          if (r) r->setVisible(false);
      }
    }
    UpdateAlpha();
  }
  // The captions of the grid's shared text fade with the lines; a caption
  // text draws only the captions given an alpha in the frame. A part with a
  // text of its own (the horizon) fades it in its own update.
  if (m_pSharedText && CaptionText() == m_pSharedText && !m_Captions.empty() && m_Visible)
    for (const Caption& caption : m_Captions) m_pSharedText->SetTextAlpha(m_Alpha * m_FadeAlpha, caption.id);
}

// The width fed to each renderable is the scale times its own base width, e.g. scale 2 and
// LineWidth 1.5 give 3.
void CStarrySkyGridPart::SetLineWidthScale(float scale) {
  m_LineWidthScale = scale;
  if (m_pMain) m_pMain->SetLineWidth(scale * m_LineWidth);
  if (m_pSpecial) m_pSpecial->SetLineWidth(m_SpecialLineWidth * scale);
}

// True when the angle between the direction and the observer's position, measured from the sky's
// centre, is over 90 degrees. atan2 of the cross length and the dot keeps the angle exact near 0
// and 180. With no observer position it is false.
bool CStarrySkyGridPart::IsAwayFromObserver(const Ogre::Vector3& direction) const {
  if (m_ObserverPosition.isZeroLength()) return false;
  const Ogre::Vector3 o = m_ObserverPosition.normalisedCopy();
  return std::fabs(std::atan2(direction.crossProduct(o).length(), direction.dotProduct(o))) > Ogre::Math::HALF_PI;
}

// Each gap between letters adds the letter spacing to the text width, and the sum is scaled by the
// size. Example: "Horizon" (7 letters), width 10, spacing 0.5, size 2 gives (6·0.5 + 10)·2 = 26.
float CStarrySkyGridPart::LabelArc(const std::wstring& label, float width, float size) const {
  const float letters = static_cast<float>(label.empty() ? 0 : label.size() - 1);
  return (letters * m_LetterSpacing + width) * size;
}

// Adds the text to CaptionText along the path and records its anchor and id in m_Captions, which
// the fade and the pick objects use later.
TextID CStarrySkyGridPart::AddCaption(const CSplinePath& path, const Ogre::Vector3& anchor, const Ogre::Vector3& middle,
                                      const std::wstring& text, const Ogre::ColourValue& colour, bool centred,
                                      float glyphScale) {
  // The glyphs face the sky's centre, where the observer stands.
  const Ogre::Vector3 facing = -middle.normalisedCopy();
  Caption caption;
  caption.anchor = anchor;
  caption.id = CaptionText()->AddText(path, m_TextDisplacement, facing, text, colour, centred, 0.0f, 1.0f, glyphScale);
  m_Captions.push_back(caption);
  return caption.id;
}

std::vector<TextID> CStarrySkyGridPart::CaptionIDs() const {
  std::vector<TextID> ids;
  for (const Caption& caption : m_Captions) ids.push_back(caption.id);
  return ids;
}

// Captions are laid out once, only while the part has none and has a caption text.
void CStarrySkyGridPart::Build() {
  if (m_Captions.empty() && CaptionText()) BuildLines();
}

// The centre of each name caption's box; captions with an empty box are left out.
std::vector<Ogre::Vector3> CStarrySkyGridPart::GetCaptionPositions() {
  std::vector<Ogre::Vector3> out;
  CStaticText3D* text = CaptionText();
  if (!text) return out;
  for (const TextID& id : NameCaptions()) {
    const Ogre::AxisAlignedBox box = text->GetTextCorners(id);
    if (!box.isNull()) out.push_back(box.getCenter());
  }
  return out;
}

// The material and renderables are created before any link is added, so the link callbacks find
// them. GetParameter calls give each key its default; Priority's value also seeds
// SpecialPriority's default as one higher, so by default the special lines draw after the main
// ones.
void CStarrySkyGridPart::ListenParameters(TuningControl* tuning, const std::string& prefix) {
  SetTuningControl(tuning);
  const std::string k = KeyBase(prefix);
  CreateMaterial();
  CreateRenderables();
  GetParameter(k + "AnimationDuration", 0.3f);
  GetParameter(k + "LineWidth", 1.0f);
  GetParameter(k + "Alpha", 1.0f);
  GetParameter(k + "SpecialLineWidth", 2.0f);
  AddParameterLink(k + "LineWidth", [this](float value) {
    m_LineWidth = value;
    SetLineWidthScale(m_LineWidthScale);
  });
  AddParameterLink(k + "SpecialLineWidth", [this](float value) {
    m_SpecialLineWidth = value;
    SetLineWidthScale(m_LineWidthScale);
  });
  AddParameterLink(k + "Priority", [this](float value) {
    // Clamped to the 16-bit range of render queue priorities before the cast.
    m_Priority = static_cast<uint16_t>(std::clamp(value, 0.0f, 65535.0f));
    SetRenderQueueGroup(m_RenderQueueGroup);
  });
  const float priority = GetParameter(k + "Priority", 0.0f);
  GetParameter(k + "SpecialPriority", priority + 1.0f);
  AddParameterLink(k + "SpecialPriority", [this](float value) {
    m_SpecialPriority = static_cast<uint16_t>(std::clamp(value, 0.0f, 65535.0f));
    SetRenderQueueGroup(m_RenderQueueGroup);
  });
  AddParameterLink(k + "Alpha", [this](float value) {
    m_Alpha = value;
    UpdateAlpha();
  });
  AddParameterLink(k + "AnimationDuration", [this](float value) { m_AnimationDuration = value; });
  // The caption settings: the text size and letter spacing of the language,
  // taken from English where the language has none.
  const std::string l = k + CaptionLanguageSegment();
  GetLanguageParameter(*this, k, "TextSize", 0.0015f);
  GetLanguageParameter(*this, k, "LetterSpacing", 0.0f);
  for (const char* c : {"TextColor.r", "TextColor.g", "TextColor.b", "SpecialTextColor.r", "SpecialTextColor.g",
                        "SpecialTextColor.b"})
    GetParameter(k + c, 255.0f);
  AddParameterLink(k + "TextColor.r", k + "TextColor.g", k + "TextColor.b", [this](float r, float g, float b) {
    // Tuning colours are given from 0 to 255 and stored from 0 to 1.
    m_TextColour = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
  });
  AddParameterLink(k + "SpecialTextColor.r", k + "SpecialTextColor.g", k + "SpecialTextColor.b",
                   [this](float r, float g, float b) {
                     m_SpecialTextColour = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                   });
  AddParameterLink(l + "TextSize", l + "LetterSpacing", k + "TextDisplacement.x", k + "TextDisplacement.y",
                   k + "TextDisplacement.z", [this](float size, float spacing, float x, float y, float z) {
                     m_TextSize = size;
                     m_LetterSpacing = spacing;
                     m_TextDisplacement = Ogre::Vector3(x, y, z);
                   });
  for (const char* c : {"Color.r", "Color.g", "Color.b", "SpecialColor.r", "SpecialColor.g", "SpecialColor.b"})
    GetParameter(k + c, 255.0f);
  AddParameterLink(k + "Color.r", k + "Color.g", k + "Color.b", [this](float r, float g, float b) {
    m_LineColour = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    FillRenderables();
  });
  AddParameterLink(k + "SpecialColor.r", k + "SpecialColor.g", k + "SpecialColor.b",
                   [this](float r, float g, float b) {
                     m_SpecialLineColour = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                     FillRenderables();
                   });
  // GridRadius is read under the plain prefix, not the part's key base, so every part shares it.
  AddParameterLink(prefix + "GridRadius", [this](float value) {
    m_GridRadius = value;
    FillRenderables();
  });
}

// ---- the equatorial net ----

void CStarrySkyGridNet::MakeMinor() {
  m_SpecialSpacing = m_Step;
  m_Step = 5;
  m_Minor = true;
  m_MinorsAlpha = 0.0f;
}

// Minor nets use MinorsAlpha in place of the part's alpha, and set it only through a vertex
// program.
void CStarrySkyGridNet::UpdateAlpha() {
  if (!m_Minor) return CStarrySkyGridPart::UpdateAlpha();
  for (const Ogre::MaterialPtr& material : {m_Material, m_SpecialMaterial}) {
    Ogre::Pass* pass = PassOf(material);
    if (pass && pass->hasVertexProgram())
      SetGpuParameterIfPresent(pass->getVertexProgramParameters(), "alpha", m_MinorsAlpha * m_FadeAlpha);
  }
}

void CStarrySkyGridNet::ListenParameters(TuningControl* tuning, const std::string& prefix) {
  SetTuningControl(tuning);
  const std::string k = KeyBase(prefix);
  // Read before the base set-up, so the value is in place when the renderables are created and
  // filled.
  m_MaxLatitude = GetParameter(k + "MaxLatitude", 88.0f);
  CStarrySkyGridPart::ListenParameters(tuning, prefix);
  AddParameterLink(k + "MaxLatitude", [this](float value) {
    m_MaxLatitude = value;
    FillRenderables();
  });
  // The MinorsAlpha link is added only for a net already made minor, so MakeMinor must come before
  // ListenParameters.
  if (m_Minor) {
    AddParameterLink(k + "MinorsAlpha", [this](float value) {
      m_MinorsAlpha = value;
      UpdateAlpha();
    });
  }
}

// ---- meridians ----

CStarrySkyGridMeridians::CStarrySkyGridMeridians(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                                 Ogre::SceneNode* parent)
    : CStarrySkyGridNet(sceneManager, sharedText, parent) {
  m_Name = "Meridians";
  // Five segments run from pole to pole on each meridian, since these are great-circle arcs; the
  // special spacing puts the special lines every 90 degrees.
  m_SegmentCount = 5;
  m_SpecialSpacing = 90;
}

// Each meridian gets room for 2·m_SegmentCount points in the strip, and lines that fall on the
// special spacing are left out. Example: step 15, spacing 90: 24 − 4 = 20 meridians, 20·5·2 = 200
// points. The special count covers the four 90-degree meridians, and minor nets have none.
void CStarrySkyGridMeridians::CreateRenderables() {
  const unsigned s = std::max(m_Step, 1u), p = m_SpecialSpacing;
  const unsigned all = 360 / s, special = p ? 360 / p : 0;
  m_MainCount = (all > special ? all - special : 0) * m_SegmentCount * 2;
  m_SpecialCount = m_Minor ? 0 : m_SegmentCount * 8;
  CStarrySkyGridPart::CreateRenderables();
}

// Writes each meridian as one strip piece, skipping right ascensions on the special spacing.
// Declinations are evenly spaced and clamped to ±m_MaxLatitude. Example: n 5 gives −90, −54, −18,
// 18, 54, 90, so the ends become ±88 at the default.
void CStarrySkyGridMeridians::WriteMeridians(CStarrySkyGridRenderable* renderable, unsigned n, unsigned step) {
  if (!renderable || n == 0 || step == 0) return;
  CLineStripWriter writer(renderable, kMinSegment);
  const uint32_t colour = PackColour(m_LineColour);
  for (unsigned a = 0; a < 360; a += step) {
    // The lines on the special spacing are drawn by the special renderable in FillRenderables.
    if (m_SpecialSpacing != 0 && a % m_SpecialSpacing == 0) continue;
    for (unsigned i = 0; i <= n; ++i) {
      const float d = std::clamp((static_cast<float>(i) * 2.0f / n - 1.0f) * 90.0f, -m_MaxLatitude, m_MaxLatitude);
      const Ogre::Vector3 point = SkyPoint(static_cast<float>(a), d, m_GridRadius);
      if (i == 0) {
        writer.MoveTo(point, kNoUV);
      } else {
        writer.AddPoint(point, colour, kNoUV);
      }
    }
  }
  writer.Finish();
}

void CStarrySkyGridMeridians::FillRenderables() {
  WriteMeridians(m_pMain, m_SegmentCount, m_Step);
  if (m_pSpecial) {
    const unsigned spacing = m_SpecialSpacing;
    // Cleared for the call so the skip in WriteMeridians does not drop the 90-degree lines it is
    // meant to draw here, then restored.
    m_SpecialSpacing = 0;
    WriteMeridians(m_pSpecial, m_SegmentCount, 90);
    m_SpecialSpacing = spacing;
  }
}

// Writes captions along each meridian at declinations −60, 0 and 60. Each caption follows a
// five-point path running along right ascension from the meridian, in the direction given by
// CaptionDirection. The label is the meridian's index followed by "h".
void CStarrySkyGridMeridians::BuildLines() {
  CStaticText3D* text = CaptionText();
  if (m_Minor || !text || m_Step == 0) return;
  const unsigned m = 360 / m_Step;
  m_SpecialCaptions.clear();
  m_Captions.reserve(3 * m);
  const float sign = CaptionDirection();
  for (unsigned i = 0; i < m; ++i) {
    const float a = static_cast<float>(i * (360 / m));
    const std::wstring hours = FormatWString(L"%dh", static_cast<int>(i));
    const float l = text->GetTextWidth(hours, true) * m_TextSize;
    if (!(l > 0.0f)) continue;  // a font without these glyphs writes nothing
    for (float d : {-60.0f, 0.0f, 60.0f}) {
      // Dividing by cos(d) keeps the arc length the same at every declination. Example: at 60
      // degrees cos is 0.5, so the angular step doubles.
      const float step = l / std::cos(Ogre::Math::DegreesToRadians(d));
      CSplinePath path;
      for (int k = 0; k <= 4; ++k) path.AddPoint(SkyPoint(a + sign * static_cast<float>(k) * step, d, m_GridRadius));
      // The middle argument is the path's midpoint, two steps along, and it sets the direction the
      // glyphs face.
      AddCaption(path, SkyPoint(a, d, m_GridRadius), SkyPoint(a + sign * 2.0f * step, d, m_GridRadius), hours,
                 m_TextColour, false, 0.0f);
    }
  }
}

// ---- parallels ----

CStarrySkyGridParallels::CStarrySkyGridParallels(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                                 Ogre::SceneNode* parent)
    : CStarrySkyGridNet(sceneManager, sharedText, parent) {
  m_Name = "Parallels";
  // 72 segments give one point every 5 degrees of right ascension. A special spacing of 360 makes
  // the equator the only parallel set apart (|d| % 360 == 0 only for d = 0).
  m_SegmentCount = 72;
  m_SpecialSpacing = 360;
}

// Room for 2·m_SegmentCount points per parallel. Example: step 10 gives 180/10 = 18 parallels and
// 180/360 = 0 special ones, so 18·72·2 = 2592. The special lines hold the equator only, and minor
// nets have none.
void CStarrySkyGridParallels::CreateRenderables() {
  const unsigned s = std::max(m_Step, 1u), p = m_SpecialSpacing;
  const unsigned all = 180 / s, special = p ? 180 / p : 0;
  m_MainCount = (all > special ? all - special : 0) * m_SegmentCount * 2;
  m_SpecialCount = m_Minor ? 0 : m_SegmentCount * 2;
  CStarrySkyGridPart::CreateRenderables();
}

// Closes each parallel by repeating its first point. Declination steps from −90 to 90, so the
// poles become parallels clamped to ±m_MaxLatitude.
void CStarrySkyGridParallels::WriteParallels(CStarrySkyGridRenderable* renderable, unsigned n) {
  if (!renderable || n == 0 || m_Step == 0) return;
  CLineStripWriter writer(renderable, kMinSegment);
  const uint32_t colour = PackColour(m_LineColour);
  for (int d = -90; d <= 90; d += static_cast<int>(m_Step)) {
    if (m_SpecialSpacing != 0 && std::abs(d) % static_cast<int>(m_SpecialSpacing) == 0) continue;
    const float declination = std::clamp(static_cast<float>(d), -m_MaxLatitude, m_MaxLatitude);
    const Ogre::Vector3 first = SkyPoint(0.0f, declination, m_GridRadius);
    writer.MoveTo(first, kNoUV);
    for (unsigned i = 1; i < n; ++i)
      writer.AddPoint(SkyPoint(static_cast<float>(i) * 360.0f / n, declination, m_GridRadius), colour, kNoUV);
    writer.AddPoint(first, colour, kNoUV);
  }
  writer.Finish();
}

// The special renderable draws only the equator, in the special colour.
void CStarrySkyGridParallels::FillRenderables() {
  WriteParallels(m_pMain, m_SegmentCount);
  if (!m_pSpecial || m_SegmentCount == 0) return;
  CLineStripWriter writer(m_pSpecial, kMinSegment);
  const uint32_t colour = PackColour(m_SpecialLineColour);
  const Ogre::Vector3 first = SkyPoint(0.0f, 0.0f, m_GridRadius);
  writer.MoveTo(first, kNoUV);
  for (unsigned i = 1; i < m_SegmentCount; ++i)
    writer.AddPoint(SkyPoint(static_cast<float>(i) * 360.0f / m_SegmentCount, 0.0f, m_GridRadius), colour, kNoUV);
  writer.AddPoint(first, colour, kNoUV);
  writer.Finish();
}

// The caption right ascensions are sized before their links are added, so each link's index is in
// range.
void CStarrySkyGridParallels::ListenParameters(TuningControl* tuning, const std::string& prefix) {
  SetTuningControl(tuning);
  const std::string k = KeyBase(prefix);
  m_CaptionRightAscensions.assign(kCaptionCount, 0.0f);
  // Captions already laid out stay where they are.
  for (unsigned i = 0; i < kCaptionCount; ++i)
    AddParameterLink(k + "CaptionLongitude" + std::to_string(i),
                     [this, i](float value) { m_CaptionRightAscensions[i] = value; });
  AddParameterLink(k + CaptionLanguageSegment() + "SpecialTextSize", [this](float value) { m_SpecialTextSize = value; });
  CStarrySkyGridNet::ListenParameters(tuning, prefix);
}

// Labels every parallel strictly between the poles. Example: step 30 gives −60, −30, 0, 30, 60.
// The equator gets its name, the special size and colour, and is centred at the tuned right
// ascensions; other parallels get degrees with N or S at the four quarters.
void CStarrySkyGridParallels::BuildLines() {
  CStaticText3D* text = CaptionText();
  if (m_Minor || !text || m_Step == 0) return;
  const int m = static_cast<int>(180 / m_Step);
  m_SpecialCaptions.clear();
  m_Captions.reserve(4 * static_cast<size_t>(std::max(m - 1, 0)));
  const float sign = CaptionDirection();
  static const std::vector<float> kQuarters = {0.0f, 90.0f, 180.0f, 270.0f};
  for (int j = 1; j < m; ++j) {
    const float d = -90.0f + static_cast<float>(j * static_cast<int>(m_Step));
    // Compared with a tolerance rather than 0, since d is computed as a float.
    const bool equator = std::fabs(d) < 1.0f;
    std::wstring label;
    if (equator) {
      label = GridObjectLabel("HG_Celestial equator");
    } else {
      label = FormatWString(L"%.0f\u00b0", std::fabs(d)) + (d > 0.0f ? L"N" : L"S");
    }
    const float w = text->GetTextWidth(label, true);
    if (!(w > 0.0f)) continue;  // a font without these glyphs writes nothing
    const float size = equator ? m_SpecialTextSize : m_TextSize;
    const float arc = equator ? LabelArc(label, w, size) : w * size;
    const float centre = equator ? 2.0f : 0.0f;  // the equator's name is centred on its anchor
    // Only the equator's glyphs are scaled, to the arc length the text takes up on its parallel;
    // other captions pass 0.
    const float glyphScale = equator ? GetParallelArcLength(d, w * m_SpecialTextSize, m_GridRadius) / w : 0.0f;
    for (float a : equator ? m_CaptionRightAscensions : kQuarters) {
      float latitude = 0.0f, longitude = 0.0f;
      CelestialToGeographic(latitude, longitude, a, d, 0.0);
      // Steps are measured in the converted latitude's frame, widened by 1/cos so the label keeps
      // its length away from the equator.
      const float step = arc / std::cos(Ogre::Math::DegreesToRadians(latitude));
      auto at = [&](float k) {
        Ogre::Vector3 p;
        return LatLongToSpherePoint(p, latitude, m_GridRadius, longitude + sign * (k - centre) * step);
      };
      CSplinePath path;
      for (int k = 0; k <= 4; ++k) path.AddPoint(at(static_cast<float>(k)));
      const TextID id = AddCaption(path, at(centre), at(2.0f), label, equator ? m_SpecialTextColour : m_TextColour,
                                   equator, glyphScale);
      if (equator) m_SpecialCaptions.push_back(id);
    }
  }
}

// Hits only the celestial equator. Projecting the hit direction n onto the plane normal to the
// pole gives e, and n·e is 1 only when n lies in that plane. A tolerance of 0.00005 allows about
// 0.57 degrees, and a hit reports kSkyRadius as its distance.
std::pair<bool, float> CStarrySkyGridParallels::IntersectRay(const Ogre::Ray& ray, int) {
  Ogre::Vector3 n;
  if (!m_Visible || !HitSphere(ray, n)) return {false, 0.0f};
  // The pole is the parent node's z axis, so picking follows the sky's rotation.
  const Ogre::Vector3 pole = m_pParentNode ? m_pParentNode->getOrientation().zAxis() : Ogre::Vector3::UNIT_Z;
  Ogre::Vector3 e = pole.crossProduct(n).crossProduct(pole);
  if (e.isZeroLength()) return {false, 0.0f};
  e.normalise();
  if (1.0 - static_cast<double>(n.dotProduct(e)) <= 0.00005) return {true, kSkyRadius};
  return {false, 0.0f};
}

// ---- the ecliptic ----

CEclipticLine::CEclipticLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, Ogre::SceneNode* parent)
    : CStarrySkyGridPart(sceneManager, sharedText, parent) {
  m_Name = "Ecliptic";
  m_SegmentCount = 72;
  // The dashed flag makes FillRenderables store a running index in each point's texture u, which
  // ApplyDash's pattern works against.
  m_Dashed = true;
}

// Right ascension 0, declination 0 as a point on the sky's sphere.
Ogre::Vector3 CEclipticLine::EquinoxPoint() {
  float latitude = 0.0f, longitude = 0.0f;
  CelestialToGeographic(latitude, longitude, 0.0, 0.0, 0.0);
  Ogre::Vector3 p;
  return LatLongToSpherePoint(p, latitude, 1.0f, longitude) * kSkyRadius;
}

// Turns the equinox point about the ecliptic pole in n equal steps, storing n + 1 points, so the
// last repeats the first.
void CEclipticLine::CreateRenderables() {
  m_Points.clear();
  const Ogre::Vector3 pole = GetEclipticPoleDirection(), e = EquinoxPoint();
  const unsigned n = m_SegmentCount;
  for (unsigned i = 0; i <= n; ++i) {
    const Ogre::Quaternion q(Ogre::Radian(Ogre::Math::TWO_PI * static_cast<float>(i) / n), pole);
    m_Points.push_back(q * e);
  }
  m_MainCount = 2 * n;
  m_SpecialCount = 0;
  CStarrySkyGridPart::CreateRenderables();
}

void CEclipticLine::FillRenderables() {
  // At least two points are needed for a segment.
  if (!m_pMain || m_Points.size() < 2) return;
  const unsigned n = static_cast<unsigned>(m_Points.size() - 1);
  CLineStripWriter writer(m_pMain, kMinSegment);
  const uint32_t colour = PackColour(m_LineColour);
  writer.MoveTo(m_Points[0], kNoUV);
  for (unsigned i = 1; i < n; ++i)
    writer.AddPoint(m_Points[i], colour, Ogre::Vector2(m_Dashed ? static_cast<float>(i) : 0.0f, 0.0f));
  writer.AddPoint(m_Points[0], colour, Ogre::Vector2(static_cast<float>(n), 0.0f));
  writer.Finish();
}

// Up to four labels along the ecliptic, one at each tuned longitude turned from the equinox. Each
// path runs from −2 to +2 arcs around its point. The sign flips the path's direction when the pole
// faces away from the observer.
void CEclipticLine::BuildLines() {
  CStaticText3D* text = CaptionText();
  if (!text) return;
  const Ogre::Vector3 pole = GetEclipticPoleDirection(), e = EquinoxPoint();
  m_Captions.reserve(4);
  const std::wstring label = GridObjectLabel("HG_Ecliptic");
  const float w = text->GetTextWidth(label, true);
  if (!(w > 0.0f)) return;  // a font without these glyphs writes nothing
  const float arc = LabelArc(label, w, m_TextSize);
  const float sign = IsAwayFromObserver(pole) ? 1.0f : -1.0f;
  const float glyphScale = GetParallelArcLength(0.0f, w * m_TextSize, kSkyRadius) / w;
  auto turned = [&](const Ogre::Vector3& p, float degrees) {
    return Ogre::Quaternion(Ogre::Degree(degrees), pole) * p;
  };
  for (float longitude : m_CaptionLongitudes) {
    const Ogre::Vector3 p = turned(e, longitude);
    CSplinePath path;
    for (int j = 0; j <= 4; ++j) path.AddPoint(turned(p, static_cast<float>(j - 2) * sign * arc));
    AddCaption(path, p, p, label, m_TextColour, false, glyphScale);
  }
}

std::vector<TextID> CEclipticLine::NameCaptions() const { return CaptionIDs(); }

// Both materials get the pattern; an empty material gives a null pass to ApplyDashPattern.
void CEclipticLine::ApplyDash() {
  for (const Ogre::MaterialPtr& material : {m_Material, m_SpecialMaterial}) ApplyDashPattern(PassOf(material), m_DashLength);
}

void CEclipticLine::ListenParameters(TuningControl* tuning, const std::string& prefix) {
  CStarrySkyGridPart::ListenParameters(tuning, prefix);
  const std::string k = KeyBase(prefix);
  GetParameter(k + "DashLength", 5.0f);
  AddParameterLink(k + "DashLength", [this](float value) {
    m_DashLength = value;
    ApplyDash();
  });
  // m_CaptionLongitudes is indexed 0 to 3, as BuildLines' reserve of 4 assumes.
  for (int i = 0; i < 4; ++i)
    AddParameterLink(k + "CaptionLongitude" + std::to_string(i), [this, i](float value) { m_CaptionLongitudes[i] = value; });
}

// Same projection test as the equator, but about the ecliptic pole, which does not follow the
// parent node.
std::pair<bool, float> CEclipticLine::IntersectRay(const Ogre::Ray& ray, int) {
  Ogre::Vector3 n;
  if (!m_Visible || !HitSphere(ray, n)) return {false, 0.0f};
  const Ogre::Vector3 p = GetEclipticPoleDirection();
  Ogre::Vector3 d = p.crossProduct(n).crossProduct(p);
  if (d.isZeroLength()) return {false, 0.0f};
  d.normalise();
  // The dot product is summed in double so the 0.00005 tolerance is not lost to float rounding.
  const double dot = static_cast<double>(n.x) * d.x + static_cast<double>(n.y) * d.y + static_cast<double>(n.z) * d.z;
  if (1.0 - dot <= 0.00005) return {true, kSkyRadius};
  return {false, 0.0f};
}

// ---- the horizon ----

CHorizonLine::CHorizonLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, Ogre::SceneNode* horizonNode,
                           const std::string& gradientMaterial)
    : CStarrySkyGridPart(sceneManager, sharedText, horizonNode) {
  m_Name = "Horizon";
  m_SegmentCount = 72;
  // All four band colours start white until the tuning links set them.
  m_Colours.morning = m_Colours.day = m_Colours.evening = m_Colours.night = Ogre::ColourValue(1, 1, 1, 1);
  // The horizon has its own caption text using the shared text's font; with no shared text it has
  // none and no captions.
  m_pText = MakeText(sharedText ? sharedText->m_pFont : nullptr);
  const std::string name = MakeUniqueName("Gradient");
  if (CloneMaterial(gradientMaterial, name, "General")) {
    CopyMaterialProperties(gradientMaterial, name);
    m_GradientMaterial = Ogre::MaterialManager::getSingleton().getByName(name, "General");
  } else {
    LogLine("StarrySkyGrid: no material \"" + gradientMaterial + "\": the horizon band is not drawn.");
  }
}

CHorizonLine::~CHorizonLine() {
  delete m_pText;
  m_pText = nullptr;
  DestroyGradient();
  if (m_GradientMaterial) Ogre::MaterialManager::getSingleton().remove(m_GradientMaterial);
  m_GradientMaterial.reset();
}

// The dip, in degrees, of the horizon seen from a height above a sphere: acos(R/(R + h)). Example:
// R 1, h 1 gives acos(0.5) = 60. A sum that is not positive or not finite gives 0.
float CHorizonLine::Dip(float earthRadius, float observerHeight) {
  const double outer = static_cast<double>(earthRadius) + observerHeight;
  if (!(outer > 0.0) || !std::isfinite(outer)) return 0.0f;
  return static_cast<float>(std::acos(std::clamp(earthRadius / outer, -1.0, 1.0)) * 180.0 / M_PI);
}

Ogre::ColourValue CHorizonLine::BandColour(const Colours& c, float s, float later) {
  if (later > s) {
    const float m = c.morningAt, a = c.morningLength / 2.0f;
    if (s < m) {
      const float t = Share(s - m + a, a);
      return c.morning * t + c.night * (1.0f - t);
    }
    const float t = Share(s - m, a);
    return c.day * t + c.morning * (1.0f - t);
  }
  const float e = c.eveningAt, a = c.eveningLength / 2.0f;
  if (s < e) {
    const float t = Share(s - e + a, a);
    return c.evening * t + c.night * (1.0f - t);
  }
  const float t = Share(s - e, a);
  return c.day * t + c.evening * (1.0f - t);
}

// Returns null without a font, scene manager or node; the caller owns the new text.
CStaticText3D* CHorizonLine::MakeText(TextureFont* font) const {
  if (!font || !m_pSceneManager || !m_pParentNode) return nullptr;
  return new CStaticText3D(m_pSceneManager, font, m_pParentNode, "", kCaptionMaterial);
}

// Captions are laid out once into a fresh text. Rebuilding deletes the old one, so the caption
// pick objects are pointed at the new text rather than left holding the deleted one.
void CHorizonLine::Build() {
  if (!m_Captions.empty()) {
    // A fresh caption text; the caption pick objects follow it.
    m_Captions.clear();
    TextureFont* font = m_pText ? m_pText->m_pFont : nullptr;
    delete m_pText;
    m_pText = MakeText(font);
    for (const auto& object : m_PickObjects)
      if (auto* caption = dynamic_cast<CStarrySkyGridTextObject*>(object.get())) caption->m_pText = m_pText;
  }
  if (!m_pText) return;
  BuildLines();
  m_pText->Build();
  m_pText->SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
  // Captions draw one group above the lines.
  if (m_pMain) m_pText->SetRenderQueueGroup(static_cast<uint8_t>(m_pMain->getRenderQueueGroup() + 1));
}

void CHorizonLine::BuildLines() {
  if (!m_pText) return;
  const std::wstring label = GridObjectLabel("HG_Horizon");
  const float w = m_pText->GetTextWidth(label, true);
  if (!(w > 0.0f)) return;  // a font without these glyphs writes nothing
  const float arc = LabelArc(label, w, m_TextSize);
  // The horizon parallel sits at the dip, so the labels follow the drawn line.
  const float theta = Dip(m_EarthRadius, m_ObserverHeight);
  const float stretch = std::cos(Ogre::Math::DegreesToRadians(theta));
  const float glyphScale = GetParallelArcLength(theta, w * m_TextSize, m_GridRadius) / w;
  for (float longitude : m_CaptionLongitudes) {
    auto at = [&](float j) {
      Ogre::Vector3 p;
      return LatLongToSpherePoint(p, theta, m_GridRadius, longitude + stretch * (j - 2.0f) * arc);
    };
    CSplinePath path;
    for (int j = 0; j <= 4; ++j) path.AddPoint(at(static_cast<float>(j)));
    Ogre::Vector3 anchor = at(2.0f);
    // The anchor moves to the point halfway along the spline's length, which the centred captions
    // use.
    path.GetPointAt(path.GetLength() / 2.0f, anchor);
    AddCaption(path, anchor, at(2.0f), label, m_TextColour, true, glyphScale);
  }
}

std::vector<TextID> CHorizonLine::NameCaptions() const { return CaptionIDs(); }

void CHorizonLine::SetScale(float scale) { ScaleCaptionText(m_pText, scale); }

void CHorizonLine::CreateRenderables() {
  m_MainCount = 2 * m_SegmentCount;
  m_SpecialCount = 0;
  CStarrySkyGridPart::CreateRenderables();
}

// A closed ring of m_SegmentCount + 1 points at the dip latitude; the last point repeats the
// first.
void CHorizonLine::FillRenderables() {
  if (!m_pMain || m_SegmentCount == 0) return;
  const float theta = Dip(m_EarthRadius, m_ObserverHeight);
  const uint32_t colour = PackColour(m_LineColour);
  CLineStripWriter writer(m_pMain, kMinSegment);
  for (unsigned i = 0; i <= m_SegmentCount; ++i) {
    Ogre::Vector3 p;
    LatLongToSpherePoint(p, theta, m_GridRadius, 360.0f * static_cast<float>(i) / m_SegmentCount);
    if (i == 0) {
      writer.MoveTo(p, kNoUV);
    } else {
      writer.AddPoint(p, colour, kNoUV);
    }
  }
  writer.Finish();
}

void CHorizonLine::SetGradientConstant(const char* name, const Ogre::ColourValue& colour) {
  Ogre::Pass* pass = PassOf(m_GradientMaterial);
  if (!pass || !pass->hasFragmentProgram()) return;
  const Ogre::GpuProgramParametersSharedPtr& params = pass->getFragmentProgramParameters();
  // The constant is set only if the fragment program declares it.
  if (DeclaresConstant(params, name)) params->setNamedConstant(name, colour);
}

void CHorizonLine::ListenParameters(TuningControl* tuning, const std::string& prefix) {
  SetTuningControl(tuning);
  const std::string k = KeyBase(prefix), g = k + "Gradient.";
  for (int i = 0; i < 4; ++i)
    AddParameterLink(k + "CaptionLongitude" + std::to_string(i), [this, i](float value) { m_CaptionLongitudes[i] = value; });
  // The earth radius is read before the base set-up and the observer height after it.
  // FillRenderables then redraws the ring with both in place.
  m_EarthRadius = GetParameter("EarthRadius", 0.0f);
  CStarrySkyGridPart::ListenParameters(tuning, prefix);
  m_ObserverHeight = GetParameter("Camera.StarrySky.ObserverHeight", 0.0f);
  FillRenderables();
  AddParameterLink(g + "SegmentsCount", [this](float value) {
    // Negative or not a number: no band; beyond the 16-bit indices: capped.
    const float count = std::isfinite(value) ? std::clamp(value, 0.0f, static_cast<float>(kMaxSegments)) : 0.0f;
    m_SegmentsCount = static_cast<int>(count);
    BuildGradient();
  });
  AddParameterLink(g + "Height", [this](float value) {
    m_Height = value;
    BuildGradient();
  });
  // Pairs each tuning key with its shader constant and the Colours member it sets, so one loop
  // adds all four links.
  struct ColourKey {
    const char* key;
    const char* constant;
    Ogre::ColourValue Colours::*member;
  } keys[] = {{"MorningColor", "morningColor", &Colours::morning},
              {"DayColor", "dayColor", &Colours::day},
              {"EveningColor", "eveningColor", &Colours::evening},
              {"NightColor", "nightColor", &Colours::night}};
  for (const ColourKey& key : keys) {
    const std::string base = g + key.key;
    AddParameterLink(base + ".r", base + ".g", base + ".b", base + ".a", [this, key](float r, float gr, float b, float a) {
      m_Colours.*key.member = Ogre::ColourValue(r, gr, b, a);
      SetGradientConstant(key.constant, m_Colours.*key.member);
    });
  }
  AddParameterLink(g + "Morning", g + "MorningLength", [this](float at, float length) {
    m_Colours.morningAt = at;
    m_Colours.morningLength = length;
  });
  AddParameterLink(g + "Evening", g + "EveningLength", [this](float at, float length) {
    m_Colours.eveningAt = at;
    m_Colours.eveningLength = length;
  });
}

// The band's mesh is created per build under a unique name, so it is removed from the mesh manager
// along with the entity.
void CHorizonLine::DestroyGradient() {
  if (!m_pGradient) return;
  const std::string mesh = m_pGradient->getMesh()->getName();
  m_pGradient->detachFromParent();
  if (m_pSceneManager) m_pSceneManager->destroyEntity(m_pGradient);
  Ogre::MeshManager::getSingleton().remove(mesh, "General");
  m_pGradient = nullptr;
}

// Builds a ring of s quads from the dip latitude down by m_Height degrees. Example: s 72 gives 5
// degrees of longitude per quad. Texture u runs 0 to 1 across a quad and v runs 0 at the top to 1
// at the bottom. The band shows only while the main lines do.
void CHorizonLine::BuildGradient() {
  DestroyGradient();
  const int s = m_SegmentsCount;
  if (s <= 0 || !m_pSceneManager || !m_pParentNode || !m_GradientMaterial) return;
  const std::string name = MakeUniqueName("Horizon");
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = 4 * s;
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  declaration->addElement(0, 12, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
  Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      declaration->getVertexSize(0), 4 * s, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  sub->vertexData->vertexBufferBinding->setBinding(0, buffer);
  const float theta = Dip(m_EarthRadius, m_ObserverHeight), delta = 360.0f / static_cast<float>(s);
  if (auto* out = static_cast<float*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD))) {
    for (int i = 0; i < s; ++i) {
      const float lambda = static_cast<float>(i) * delta;
      const float corners[4][4] = {{theta, lambda, 0, 0},
                                   {theta, lambda + delta, 1, 0},
                                   {theta - m_Height, lambda + delta, 1, 1},
                                   {theta - m_Height, lambda, 0, 1}};
      for (const auto& c : corners) {
        Ogre::Vector3 p;
        LatLongToSpherePoint(p, c[0], m_GridRadius, c[1]);
        *out++ = p.x;
        *out++ = p.y;
        *out++ = p.z;
        *out++ = c[2];
        *out++ = c[3];
      }
    }
    buffer->unlock();
  }
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = 6 * s;
  sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_16BIT, 6 * s, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  if (auto* indices = static_cast<uint16_t*>(sub->indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD))) {
    for (int i = 0; i < s; ++i) {
      // 4·i must stay within 16 bits, which the kMaxSegments cap on m_SegmentsCount is for.
      const uint16_t b = static_cast<uint16_t>(4 * i);
      const uint16_t pattern[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 3), b};
      std::copy(pattern, pattern + 6, indices + 6 * i);
    }
    sub->indexData->indexBuffer->unlock();
  }
  sub->setMaterialName(m_GradientMaterial->getName(), "General");
  // An infinite box keeps the band from being culled wherever the camera is.
  mesh->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE, false);
  mesh->load();
  m_pGradient = m_pSceneManager->createEntity(name, name, "General");
  m_pParentNode->attachObject(m_pGradient);
  // A band built after the grid's set-up takes the line's group, drawn over
  // the sky's stars.
  m_pGradient->setRenderQueueGroup(m_RenderQueueGroup);
  m_pGradient->setVisible(m_pMain && m_pMain->isVisible());
}

// The band's alpha follows the fade only, not the tuned line alpha.
void CHorizonLine::UpdateAlpha() {
  for (const Ogre::MaterialPtr& material : {m_Material, m_SpecialMaterial}) {
    Ogre::Pass* pass = PassOf(material);
    if (pass && pass->hasVertexProgram())
      SetGpuParameterIfPresent(pass->getVertexProgramParameters(), "alpha", m_Alpha * m_FadeAlpha);
  }
  Ogre::Pass* pass = PassOf(m_GradientMaterial);
  if (pass && pass->hasFragmentProgram())
    SetGpuParameterIfPresent(pass->getFragmentProgramParameters(), "alpha", m_FadeAlpha);
}

// The requested group is ignored. The band draws in 96, the lines in 98 and the captions in 99, so
// the band lies under the line and the labels over it.
void CHorizonLine::SetRenderQueueGroup(uint8_t) {
  m_RenderQueueGroup = 98;
  if (m_pMain) m_pMain->setRenderQueueGroupAndPriority(98, m_Priority);
  if (m_pSpecial) m_pSpecial->setRenderQueueGroupAndPriority(98, m_SpecialPriority);
  if (m_pGradient) m_pGradient->setRenderQueueGroupAndPriority(96, 10);
  if (m_pText) m_pText->SetRenderQueueGroup(99);
}

// Turns the horizon node so its −z axis points along the camera's position from the centre, i.e.
// the observer's up. It then sets the band colour from the sun's height and shows or hides the
// band and captions with the main lines.
void CHorizonLine::Update(Ogre::Camera* camera) {
  if (!camera || !m_pParentNode) return;
  Ogre::Vector3 up = camera->getDerivedPosition();
  if (up.length() > 0.0f) up.normalise();
  m_pParentNode->setOrientation(Ogre::Vector3::NEGATIVE_UNIT_Z.getRotationTo(up));
  if (m_pSceneManager && m_pSceneManager->hasLight("Sun")) {
    const Ogre::Light* sun = m_pSceneManager->getLight("Sun");
    // s is the sine of the sun's height above this horizon.
    const float s = up.dotProduct(-sun->getDerivedDirection());
    float latitude = 0.0f, longitude = 0.0f;
    ComputeSubsolarPoint(latitude, longitude, 0.021);
    Ogre::Vector3 later;
    LatLongToSpherePoint(later, latitude, 1.0f, longitude);
    // s2 is the same measure taken at the point ComputeSubsolarPoint gives; BandColour compares
    // the two.
    const float s2 = up.dotProduct(later.normalisedCopy());
    const Ogre::ColourValue colour = BandColour(m_Colours, s, s2);
    Ogre::Pass* pass = PassOf(m_GradientMaterial);
    if (pass && pass->hasFragmentProgram() && DeclaresConstant(pass->getFragmentProgramParameters(), "color"))
      pass->getFragmentProgramParameters()->setNamedConstant("color", colour);
  }
  const bool shown = m_pMain && m_pMain->isVisible();
  if (m_pGradient) m_pGradient->setVisible(shown);
  if (!m_pText) return;
  ShowCaptions(m_pText, shown);
  if (!m_Captions.empty() && m_Visible) {
    for (const Caption& caption : m_Captions) m_pText->SetTextAlpha(m_Alpha * m_FadeAlpha, caption.id);
    m_pText->Update();
  }
}

// Hits where the direction's height above the horizon plane matches the dip. n·d is the cosine of
// that height and must equal cos(dip) within 0.0001. The plane's normal is the node's z axis, set
// by Update.
std::pair<bool, float> CHorizonLine::IntersectRay(const Ogre::Ray& ray, int) {
  Ogre::Vector3 n;
  if (!m_Visible || !HitSphere(ray, n)) return {false, 0.0f};
  const Ogre::Vector3 z = m_pParentNode ? m_pParentNode->getOrientation().zAxis() : Ogre::Vector3::UNIT_Z;
  Ogre::Vector3 d = z.crossProduct(n).crossProduct(z);
  if (d.isZeroLength()) return {false, 0.0f};
  d.normalise();
  // cos of the dip; 1 (the horizontal plane) where the dip is undefined.
  const double ratio = std::cos(Dip(m_EarthRadius, m_ObserverHeight) * M_PI / 180.0);
  if (std::fabs(ratio - n.dotProduct(d)) <= 0.0001) return {true, kSkyRadius};
  return {false, 0.0f};
}

// ---- the grid ----

CStarrySkyGrid::CStarrySkyGrid(Ogre::SceneManager* sceneManager, TextureFont* font, Ogre::SceneNode* skyNode)
    : m_pSceneManager(sceneManager), m_pFont(font) {
  // The shared caption text exists only with both a font and a sky node; parts take a null text
  // otherwise.
  if (font && skyNode) m_pText = new CStaticText3D(sceneManager, font, skyNode, "", CStarrySkyGridPart::kCaptionMaterial);
  AddPart(new CStarrySkyGridMeridians(sceneManager, m_pText, skyNode));
  AddPart(new CStarrySkyGridParallels(sceneManager, m_pText, skyNode));
  auto* minorMeridians = new CStarrySkyGridMeridians(sceneManager, m_pText, skyNode);
  minorMeridians->MakeMinor();
  AddPart(minorMeridians);
  auto* minorParallels = new CStarrySkyGridParallels(sceneManager, m_pText, skyNode);
  minorParallels->MakeMinor();
  AddPart(minorParallels);
  AddPart(new CEclipticLine(sceneManager, m_pText, skyNode));
  // The horizon's node hangs from the root, not from the sky node, so the sky's rotation does not
  // turn it; Update orients it.
  m_pHorizonNode = sceneManager->getRootSceneNode()->createChildSceneNode(Ogre::Vector3::ZERO,
                                                                          Ogre::Quaternion::IDENTITY);
  m_pHorizon = new CHorizonLine(sceneManager, m_pText, m_pHorizonNode);
  AddPart(m_pHorizon);
}

// Parts are deleted before the horizon node and the shared text they use.
CStarrySkyGrid::~CStarrySkyGrid() {
  for (CStarrySkyGridPart* part : m_Parts) delete part;
  m_Parts.clear();
  m_pHorizon = nullptr;
  if (m_pHorizonNode && m_pSceneManager) m_pSceneManager->destroySceneNode(m_pHorizonNode);
  m_pHorizonNode = nullptr;
  delete m_pText;
  m_pText = nullptr;
}

// Parts can be added only before ListenParameters, and each pointer only once; the grid owns them
// and deletes them.
void CStarrySkyGrid::AddPart(CStarrySkyGridPart* part) {
  if (m_bInitialised || !part) return;
  if (std::find(m_Parts.begin(), m_Parts.end(), part) != m_Parts.end()) return;
  m_Parts.push_back(part);
}

// Each part is set up and lays out its captions in turn; the shared text is built once after all
// of them have added theirs.
void CStarrySkyGrid::ListenParameters(TuningControl* tuning, const std::string& prefix) {
  m_Prefix = prefix;
  for (CStarrySkyGridPart* part : m_Parts) {
    part->ListenParameters(tuning, prefix);
    part->Build();
  }
  if (m_pText) {
    m_pText->Build();
    m_pText->SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
  }
  m_bInitialised = true;
}

// The horizon is left out; its visibility is handled apart from the grid.
void CStarrySkyGrid::SetVisible(bool visible, bool animated) {
  m_bVisible = visible;
  for (CStarrySkyGridPart* part : m_Parts)
    if (!part->IsPrimeGroup("HG_Horizon")) part->SetVisible(visible, animated);
  // The captions show and hide at once.
  ShowCaptions(m_pText, visible);
}

void CStarrySkyGrid::SetScale(float scale) {
  for (CStarrySkyGridPart* part : m_Parts) part->SetScale(scale);
  ScaleCaptionText(m_pText, scale);
}

CStarrySkyGridPart* CStarrySkyGrid::FindPart(const std::string& objectName) const {
  for (CStarrySkyGridPart* part : m_Parts)
    if (part->IsPrimeGroup(objectName)) return part;
  return nullptr;
}

// Any part with a fade start above 0 counts as animating.
bool CStarrySkyGrid::IsAnimating() {
  for (CStarrySkyGridPart* part : m_Parts)
    if (part->m_FadeStart > 0.0f) return true;
  return false;
}

// ---- picking ----

namespace {

// The part's ray test as a pick result: the point on the sky at the
// distance the part reports. The lines are drawn at infinity, so only the
// ray's direction counts (the observer stands outside the grid's sphere).
// A part with no line on screen is not hit.
CObjectPicker::HitResult PartHit(CStarrySkyGridPart* part, const Ogre::Ray& ray) {
  // out starts as a miss.
  CObjectPicker::HitResult out;
  if (!part) return out;
  const bool shown = (part->m_pMain && part->m_pMain->isVisible()) || (part->m_pSpecial && part->m_pSpecial->isVisible());
  if (!shown) return out;
  // The test ray starts at the sky's centre; the reported distance is then laid off from the real
  // ray's origin.
  const auto [hit, distance] = part->IntersectRay(Ogre::Ray(Ogre::Vector3::ZERO, ray.getDirection()), 0);
  if (!hit) return out;
  out.hit = true;
  out.point = ray.getOrigin() + ray.getDirection().normalisedCopy() * distance;
  return out;
}

}  // namespace

CObjectPicker::HitResult CStarrySkyGridGeomObject::IntersectLocal(const Ogre::Ray& ray, float, float) {
  return PartHit(m_pPart, ray);
}

CObjectPicker::HitResult CStarrySkyNoRotationGridGeomObject::IntersectLocal(const Ogre::Ray& ray, float, float) {
  return PartHit(m_pPart, ray);
}

// The caption counts only while its text is shown and its batch and slot are in range and visible;
// then its box is tested against a ray from the centre.
bool CStarrySkyGridTextObject::IsNearCursor(const Ogre::Ray& ray, float, float) {
  if (!m_pText || !m_pText->m_bVisible) return false;
  if (m_ID.batch < 0 || m_ID.batch >= static_cast<int>(m_pText->m_Batches.size())) return false;
  const CStaticText3D::BatchInfo& batch = m_pText->m_Batches[m_ID.batch];
  if (m_ID.slot < 0 || m_ID.slot >= static_cast<int>(batch.visible.size()) || !batch.visible[m_ID.slot]) return false;
  const Ogre::AxisAlignedBox box = m_pText->GetTextCorners(m_ID);
  if (box.isNull()) return false;
  return Ogre::Ray(Ogre::Vector3::ZERO, ray.getDirection()).intersects(box).first;
}

CObjectPicker::HitResult CStarrySkyGridTextObject::Intersect(const Ogre::Ray& ray, float x, float y) {
  CObjectPicker::HitResult out;
  if (!IsNearCursor(ray, x, y) || ray.getDirection().isZeroLength()) return out;
  // From the sky's centre the sphere of the radius lies the radius away.
  out.hit = true;
  out.point = ray.getOrigin() + ray.getDirection().normalisedCopy() * m_Radius;
  return out;
}

// Adds one pick object for each name caption and one for the geometry, all sharing the database
// ids of the part's pick name. The part keeps them so RemovePickObjects can take them out.
// Observer-fixed parts get the no-rotation object.
void CStarrySkyGridPart::CreatePickObjects(CObjectPicker* picker) {
  const std::string name = PickName();
  if (!picker || name.empty()) return;
  // A name the database does not know still makes its pick objects, without
  // ids.
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  const std::unordered_set<int> ids = db ? db->GetSceneObjectIDs(name) : std::unordered_set<int>();
  if (CStaticText3D* text = CaptionText()) {
    for (const TextID& id : NameCaptions()) {
      auto caption = std::make_shared<CStarrySkyGridTextObject>(text, id, name, m_GridRadius, ids);
      caption->UpdateTypes();
      picker->AddObject(caption);
      m_PickObjects.push_back(caption);
    }
  }
  std::shared_ptr<CObjectPicker::CObject> object;
  if (FixedToObserver())
    object = std::make_shared<CStarrySkyNoRotationGridGeomObject>(ids, this);
  else
    object = std::make_shared<CStarrySkyGridGeomObject>(ids, this);
  object->UpdateTypes();
  picker->AddObject(object);
  m_PickObjects.push_back(object);
}

// Candidates the picker remembers are cleared as well, so none of the removed objects stays a
// candidate.
void CStarrySkyGridPart::RemovePickObjects(CObjectPicker* picker) {
  if (picker) {
    for (const auto& object : m_PickObjects) picker->RemoveObject(object);
    picker->ClearRememberedCandidates();
  }
  m_PickObjects.clear();
}

// True when any of the part's pick objects carries the id.
bool CStarrySkyGridPart::HasPickObject(int objectId) const {
  for (const auto& object : m_PickObjects)
    if (object->m_IDs.count(objectId)) return true;
  return false;
}

void CStarrySkyGrid::CreatePickObjects(CObjectPicker* picker) {
  for (CStarrySkyGridPart* part : m_Parts) part->CreatePickObjects(picker);
}

void CStarrySkyGrid::RemovePickObjects(CObjectPicker* picker) {
  for (CStarrySkyGridPart* part : m_Parts) part->RemovePickObjects(picker);
}
