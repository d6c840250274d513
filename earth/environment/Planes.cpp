/*
 * Runs the scene's decorative air traffic: planes flying over the globe, with contrails and
 * navigation lights. CPlanes loads a scene file and sorts nodes named "Plane_<model>_..." into one
 * CPlaneGroup per model. Each group owns its CPlane objects and, every frame, fades planes out,
 * launches an idle plane or a clone, flies them, and rebuilds one shared dynamic contrail mesh.
 * Planes read the group's tuned m_Values. The camera position in g_PlanesCameraPosition must be
 * set, by CPlanes::Update, before the groups update. Routes and turn angles come from the shared
 * g_pDispatcher, which Init creates once.
 */
#include "earth/environment/Planes.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <queue>
#include <regex>

#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/FogSpan.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "Engine/util/PerlinNoise.h"
#include "ObjectsDB/ObjectsDB.h"
#include "app/FrameClock.h"
#include "earth/EarthMaterialManager.h"
#include "earth/environment/FlightDispatcher.h"
#include "platform/Random.h"
#include "shared/Format.h"

// Written by CPlanes::Update each frame and read by visibility, start placement and contrail
// width.
Ogre::Vector3 g_PlanesCameraPosition = Ogre::Vector3::ZERO;

namespace {

// The float machine epsilon, used as the zero threshold for turn angles, rolls and scales.
constexpr float kEpsilon = 1.1920929e-7f;
const char* const kGroup = "Planes";
// More contrail points than this per model are not drawn.
constexpr unsigned kMaxSegments = 4096;

float Random01() { return static_cast<float>(plat::rand()) / 32767.0f; }

// An emitter's place and forward axis from the plane's current pose (the
// scene graph's derived values are those of the last frame drawn).
Ogre::Vector3 EmitterPosition(Ogre::SceneNode* plane, Ogre::SceneNode* emitter) {
  // Only direct children of the plane become emitters (see the constructor), so plane pose times
  // emitter local pose is the full transform.
  return plane->getPosition() + plane->getOrientation() * (plane->getScale() * emitter->getPosition());
}
Ogre::Vector3 EmitterForward(Ogre::SceneNode* plane, Ogre::SceneNode* emitter) {
  return (plane->getOrientation() * emitter->getOrientation()).zAxis();
}

// The first pass of the first sub-entity's technique, or null when any link in that chain is
// missing.
Ogre::Pass* BodyPass(Ogre::Entity* body) {
  if (!body || body->getNumSubEntities() == 0) return nullptr;
  Ogre::Technique* technique = body->getSubEntity(0)->getTechnique();
  return technique && technique->getNumPasses() > 0 ? technique->getPass(0) : nullptr;
}

// Ids are looked up by base name, with a trailing "_NN" dropped, so a clone named by
// FindFreeNodeName shares its source's ids.
std::unordered_set<int> IdsOf(Ogre::Entity* body) {
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  Ogre::SceneNode* node = body ? body->getParentSceneNode() : nullptr;
  if (!db || !node) return {};
  return db->GetSceneObjectIDs(CPlane::BaseName(node->getName()));
}

// Example: for "Plane_A" it tries "Plane_A_01", then "Plane_A_02" and so on, until the scene
// manager has no node of that name.
std::string FindFreeNodeName(Ogre::SceneManager* sceneManager, const std::string& name) {
  for (unsigned long i = 1;; ++i) {
    const std::string candidate = name + FormatString("_%02lu", i);
    if (!sceneManager->hasSceneNode(candidate)) return candidate;
  }
}

bool MaterialExists(const std::string& name) {
  return static_cast<bool>(Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT));
}

// The "Planes" resource group holds every cloned material and the contrail meshes; ~CPlanes
// destroys it.
void EnsureGroup() {
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  if (!groups.resourceGroupExists(kGroup)) groups.createResourceGroup(kGroup, true);
}

// Each component samples noise in the plane of the other two coordinates, with f as the third
// argument, and is scaled by strength.
Ogre::Vector3 NoiseAt(const Ogre::Vector3& p, float f, float strength) {
  return Ogre::Vector3(PerlinNoise3(p.y, p.z, f), PerlinNoise3(p.x, p.z, f), PerlinNoise3(p.x, p.y, f)) * strength;
}

}  // namespace

// Puts every object at or below the node into render queue 99. Children that are not scene nodes
// cast to null and are skipped by the check at the top.
void SetRenderQueueGroupRecursive(Ogre::SceneNode* node) {
  if (!node) return;
  for (Ogre::MovableObject* object : node->getAttachedObjects()) object->setRenderQueueGroup(99);
  for (Ogre::Node* child : node->getChildren())
    SetRenderQueueGroupRecursive(dynamic_cast<Ogre::SceneNode*>(child));
}

// ---- the plane ------------------------------------------------------------------------

std::string CPlane::BaseName(const std::string& nodeName) {
  // Drops the last three characters when the third from last is '_'. Example: "Plane_A320_01"
  // gives "Plane_A320". Names shorter than three characters are returned unchanged.
  if (nodeName.size() >= 3 && nodeName[nodeName.size() - 3] == '_') return nodeName.substr(0, nodeName.size() - 3);
  return nodeName;
}

// Examples: "Mat07" gives "Mat08"; "Mat_01" gives "Mat_02"; "Mat" gives "Mat_01"; "Mat123", whose
// third-last character is a digit, gives "Mat123_01".
std::string CPlane::MakeNextName(const std::string& name) {
  const size_t n = name.size();
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (n > 3 && digit(name[n - 1]) && digit(name[n - 2]) && !digit(name[n - 3]))
    return name.substr(0, n - 2) + FormatString("%02i", std::stoi(name.substr(n - 2)) + 1);
  return name + "_01";
}

CPlane::CPlane(Ogre::Entity* body, CPlaneGroup* group)
    : CGeomObject(body->getParentSceneNode(), IdsOf(body)), m_pGroup(group) {
  UpdateTypes();
  m_pBody = body;
  m_pNode = body->getParentSceneNode();
  // A plane stays hidden, with all its children, until Launch.
  m_pNode->setVisible(false, true);

  EnsureGroup();
  if (body->getNumSubEntities() > 0) {
    const std::string current = body->getSubEntity(0)->getMaterialName();
    // Each body gets a material of its own name, cloned from "Planes" with the current material's
    // properties copied in. The alpha and texture scroll set on its pass in Launch and Fly then
    // stay with this plane.
    const std::string own = body->getName() + "_material";
    if (CloneMaterial("Planes", own, kGroup)) {
      CopyMaterialProperties(current, own);
      body->setMaterialName(own, kGroup);
    }
  }
  // Emitters are the direct children whose names begin "Dummy_". setInitialState records their
  // pose as the reset state.
  for (Ogre::Node* child : m_pNode->getChildren()) {
    if (child->getName().compare(0, 6, "Dummy_") != 0) continue;
    child->setInitialState();
    m_Emitters.push_back(static_cast<Ogre::SceneNode*>(child));
  }
  m_Name = BaseName(m_pNode->getName());
  CollectLights();
}

CPlane::~CPlane() {
  // A plane that goes in flight takes its route along.
  if (g_pDispatcher) g_pDispatcher->EraseRoute(this);
}

void CPlane::CollectLights() {
  // Defaults until the tuning links in ListenParameters overwrite them.
  m_PhaseTime = 3.0f;
  m_RedOnTime = 0.7f;
  m_WhiteOffsetTime = 1.2f;
  m_WhiteOnTime = 0.7f;
  static const std::regex red("bb.*Red.*"), white("bb.*White.*"), steady("bb.*Light.*");
  std::queue<Ogre::SceneNode*> open;
  for (Ogre::Node* child : m_pNode->getChildren()) open.push(static_cast<Ogre::SceneNode*>(child));
  // A breadth-first walk over every descendant. Only a node whose first attached object is an
  // entity counts as a light.
  while (!open.empty()) {
    Ogre::SceneNode* node = open.front();
    open.pop();
    for (Ogre::Node* child : node->getChildren()) open.push(static_cast<Ogre::SceneNode*>(child));
    if (node->numAttachedObjects() == 0) continue;
    auto* entity = dynamic_cast<Ogre::Entity*>(node->getAttachedObject(0));
    if (!entity) continue;
    const std::string& name = node->getName();
    if (std::regex_match(name, red)) {
      m_RedLights.push_back(entity);
    } else if (std::regex_match(name, white)) {
      m_WhiteLights.push_back(entity);
    }
    // The steady test is separate from red/white, so a name matching both "Red" and "Light" lands
    // in two lists.
    if (std::regex_match(name, steady)) m_SteadyLights.push_back(entity);
  }
  // Each steady light gets a material clone under a name not yet taken, because UpdateLights
  // writes a per-light alpha into its pass. Example: "Glow" tries "Glow_01", then "Glow_02" if
  // that exists.
  for (Ogre::Entity* light : m_SteadyLights) {
    if (light->getNumSubEntities() == 0) continue;
    const std::string material = light->getSubEntity(0)->getMaterialName();
    std::string own = material;
    do {
      own = MakeNextName(own);
    } while (MaterialExists(own));
    if (CloneMaterial(material, own, kGroup)) light->setMaterialName(own, kGroup);
  }
  Ogre::SceneManager* manager = m_pNode->getCreator();
  // Without this node, UpdateLights takes +Y as the sun direction.
  if (manager->hasSceneNode("bb2_Sun01")) m_pSunNode = manager->getSceneNode("bb2_Sun01");
}

void CPlane::ListenParameters(TuningControl* tuning) {
  SetTuningControl(tuning);
  // The livery count is tuned per plane base name; Launch reads it and treats values below 1 as 1.
  const std::string liveries = "Airplane." + MakeParameterName(m_Name) + ".TextureCount";
  GetParameter(liveries, 1.0f);
  AddParameterLink(liveries, [this](float value) { m_LiveryCount = static_cast<int>(value); });

  const char* alphaKeys[4] = {"Airplane.Alpha.Min", "Airplane.Alpha.Max", "Airplane.Alpha.Scale",
                              "Airplane.Alpha.Power"};
  float alpha[4];
  // The four alpha values are read once here and pushed to the body's vertex program only when it
  // declares "alpha_params". Later changes arrive through CPlanes::SetAlphaParameters.
  for (int i = 0; i < 4; ++i) alpha[i] = GetParameter(alphaKeys[i], 0.0f);
  if (Ogre::Pass* pass = BodyPass(m_pBody)) {
    if (pass->hasVertexProgram() && DeclaresConstant(pass->getVertexProgramParameters(), "alpha_params"))
      pass->getVertexProgramParameters()->setNamedConstant("alpha_params", Ogre::Vector4(alpha));
  }

  // The GetParameter calls register defaults before the four-value link is attached.
  GetParameter("Airplane.FlashLights.PhaseTime", 3.0f);
  GetParameter("Airplane.FlashLights.RedOnTime", 0.7f);
  GetParameter("Airplane.FlashLights.WhiteOffsetTime", 1.2f);
  GetParameter("Airplane.FlashLights.WhiteOnTime", 0.7f);
  AddParameterLink("Airplane.FlashLights.PhaseTime", "Airplane.FlashLights.RedOnTime",
                   "Airplane.FlashLights.WhiteOffsetTime", "Airplane.FlashLights.WhiteOnTime",
                   [this](float phase, float red, float whiteOffset, float whiteOn) {
                     m_PhaseTime = phase;
                     m_RedOnTime = red;
                     m_WhiteOffsetTime = whiteOffset;
                     m_WhiteOnTime = whiteOn;
                   });
  AddParameterLink("Atmosphere.NightLight.BorderlineStart", "Atmosphere.NightLight.BorderlineWidth",
                   [this](float start, float width) {
                     m_NightBorderStart = start;
                     m_NightBorderWidth = width;
                   });
}

// n is the outward normal at the point, and v points from the camera to it, so the dot product is
// near -1 below the camera and rises toward the limb. Example with base 0.2 and speed 3: dot -1
// gives (0.2 + 1) × 3, clamped to 1; dot 0 gives 0.6; any dot above 0.2 gives 0.
float CPlane::GetVisibility(const Ogre::Vector3& point) const {
  Ogre::Vector3 n = point;
  if (n.length() > 0.0f) n.normalise();
  Ogre::Vector3 v = point - g_PlanesCameraPosition;
  if (v.length() > 0.0f) v.normalise();
  const CPlaneGroup::Values& a = m_pGroup->m_Values;
  return std::clamp((a.alphaDecreaseBase - n.dotProduct(v)) * a.alphaDecreaseSpeed, 0.0f, 1.0f);
}

// Tries up to 10 random directions and takes the first where the plane would be nearly invisible
// (visibility < 0.01), so it appears out of view. Otherwise it uses the point opposite the camera,
// at the plane's radius.
Ogre::Vector3 CPlane::ChooseStartPosition() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const Ogre::Quaternion q1(Ogre::Radian(Random01() * Ogre::Math::TWO_PI * 0.99999f), Ogre::Vector3::UNIT_Z);
    Ogre::Vector3 v = q1 * Ogre::Vector3::UNIT_X;
    const Ogre::Vector3 axis = Ogre::Vector3::UNIT_Z.crossProduct(v);
    const Ogre::Quaternion q2(Ogre::Radian(Random01() * Ogre::Math::TWO_PI * 0.99999f), axis);
    v = (q2 * v).normalisedCopy();
    const Ogre::Vector3 p = v * m_Radius;
    if (GetVisibility(p) < 0.01f) return p;
  }
  Ogre::Vector3 away = g_PlanesCameraPosition;
  if (away.length() > 0.0f) away.normalise();
  return -m_Radius * away;
}

void CPlane::SetSteadyLightsVisible(bool visible) {
  for (Ogre::Entity* light : m_SteadyLights) light->setVisible(visible);
}

void CPlane::Launch() {
  const CPlaneGroup::Values& g = m_pGroup->m_Values;
  if (Ogre::Pass* pass = BodyPass(m_pBody)) {
    if (pass->getNumTextureUnitStates() > 0) {
      const int liveries = std::max(1, m_LiveryCount);
      // Picks a livery index from [0, liveries) and scrolls the texture's V by index / 12.
      pass->getTextureUnitState(0)->setTextureScroll(0.0f, static_cast<float>(plat::rand() % liveries) / 12.0f);
    }
  }
  m_Radius = Random01() * (g.radiusHigh - g.radiusLow) + g.radiusLow;
  m_pNode->setPosition(ChooseStartPosition());
  const Ogre::Vector3 n = m_pNode->getPosition().normalisedCopy();

  // Zeroing one component and swapping the other two gives a vector perpendicular to n; (0, -nz,
  // ny) · n = 0. The branch picks the form that stays clear of zero length.
  Ogre::Vector3 perpendicular =
      std::fabs(n.x) <= std::fabs(n.z) ? Ogre::Vector3(0.0f, -n.z, n.y) : Ogre::Vector3(-n.y, n.x, 0.0f);
  perpendicular.normalise();
  // A random spin about n gives a random heading. Turning n by 90° about that perpendicular yields
  // a forward tangent d.
  perpendicular = Ogre::Quaternion(Ogre::Radian(Random01() * Ogre::Math::TWO_PI), n) * perpendicular;
  Ogre::Vector3 d = Ogre::Quaternion(Ogre::Radian(Ogre::Math::HALF_PI), perpendicular) * n;
  d.normalise();
  // The axes are x = n × d, y = n (up), and z = d (forward), which is the frame Fly reads back.
  m_pNode->setOrientation(Ogre::Quaternion(n.crossProduct(d), n, d));
  m_pNode->setVisible(true, true);
  if (!m_LightsEnabled) SetSteadyLightsVisible(false);

  m_FlightClock.Restart(0.0f);
  m_LastFadeAttempt = 0.0f;
  m_TurnTotal = m_TurnRemaining = 0.0f;
  m_AngularSpeed = Ogre::Math::DegreesToRadians(Random01() * (g.speedHigh - g.speedLow) + g.speedLow);
  (void)(Random01() * (g.waitMax - g.waitMin) + g.waitMin);
  m_FlightDuration = Random01() * (g.maxFlightTime - g.minFlightTime) + g.minFlightTime;
  const Ogre::Vector3 r(m_Radius, 0.0f, 0.0f);
  const Ogre::Quaternion slowest(Ogre::Degree(g.speedLow * 0.033f), Ogre::Vector3::UNIT_Y);
  // The ground speed of the slowest plane: the chord covered in 0.033 s at speedLow deg/s, divided
  // by 0.033. Example: radius 1000 and speedLow 1 give about 17.45, close to radius × speed in
  // radians. UpdateTrails scales texture scroll by it.
  m_TrailReferenceSpeed = (slowest * r - r).length() / 0.033f;
  if (g_pDispatcher) g_pDispatcher->StartRoute(this);
  m_Active = true;
}

// Yaws by dt × angleSpeed toward the remaining angle. The roll is sin(pi × remaining / total) ×
// total / 360 × rollAngle, opposite to the yaw, so it is zero at the ends and largest mid-turn.
// Example: total 90, remaining 45, rollAngle 10 give a roll of 2.5°. A step that would cross zero
// ends the turn.
CPlane::TurnStep CPlane::StepTurn(float& total, float& remaining, float dt, float angleSpeed, float rollAngle) {
  TurnStep step;
  if (std::fabs(remaining) <= kEpsilon) return step;
  step.yaw = std::copysign(dt * angleSpeed, remaining);
  step.roll = std::copysign(std::sin(Ogre::Math::PI * remaining / total) * total / 360.0f * rollAngle, -step.yaw);
  if ((remaining - step.yaw) * remaining > 0.0f) {
    remaining -= step.yaw;
  } else {
    total = remaining = 0.0f;
  }
  return step;
}

void CPlane::Fly() {
  // A selected plane is frozen in place, but it keeps its active state and clocks.
  if (!m_Active || m_Selected) return;
  const CPlaneGroup::Values& g = m_pGroup->m_Values;
  if (g.planeScale > kEpsilon) m_pNode->setScale(g.planeScale, g.planeScale, g.planeScale);
  // Frame time is scaled by the flight clock's speed. With no frame clock the plane holds still.
  const float dt = (g_pFrameClock ? g_pFrameClock->Delta : 0.0f) * m_FlightClock.m_Speed;
  const float step = dt * m_AngularSpeed;

  const Ogre::Vector3 u = m_pNode->getPosition().normalisedCopy();
  Ogre::Vector3 forward = m_pNode->getOrientation().zAxis();
  if (g_pDispatcher) g_pDispatcher->UpdateRoute(this);

  TurnStep turn;
  if (std::fabs(m_TurnRemaining) > kEpsilon) {
    turn = StepTurn(m_TurnTotal, m_TurnRemaining, dt, g.angleSpeed, g.rollAngle);
  } else {
    // A new turn angle is fetched when none remains, but it starts only on the next frame; this
    // frame's turn stays zero.
    m_TurnTotal = m_TurnRemaining = g_pDispatcher ? g_pDispatcher->GetTurnAngle(this) : 0.0f;
  }

  forward = Ogre::Quaternion(Ogre::Degree(turn.yaw), u) * forward;
  const Ogre::Vector3 a = u.crossProduct(forward).normalisedCopy();
  // Advancing about u × forward moves the plane along a great circle at constant radius.
  const Ogre::Quaternion advance(Ogre::Radian(step), a);
  const Ogre::Vector3 u2 = advance * u;
  const Ogre::Vector3 f2 = advance * forward;
  Ogre::Vector3 y = u2, x = a;
  // Rolling tilts the up axis about the new forward; x is then recomputed so the frame stays
  // orthogonal.
  if (std::fabs(turn.roll) > kEpsilon) {
    y = Ogre::Quaternion(Ogre::Degree(turn.roll), f2) * u2;
    x = y.crossProduct(f2);
  }
  m_pNode->setPosition(u2 * m_Radius);
  m_pNode->setOrientation(Ogre::Quaternion(x, y, f2));

  // The view-angle visibility becomes the body's alpha, set both as the fixed-function manual
  // alpha and as the fragment program's constant.
  const float alpha = GetVisibility(m_pNode->getPosition());
  if (Ogre::Pass* pass = BodyPass(m_pBody)) {
    pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
    if (pass->getNumTextureUnitStates() > 0)
      pass->getTextureUnitState(0)->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL, 1.0f,
                                                       alpha);
    // The programs take the same alpha as a constant.
    if (pass->hasFragmentProgram())
      SetGpuParameterIfPresent(pass->getFragmentProgramParameters(), "bodyAlpha", alpha);
  }
  UpdateTrails(dt);
  UpdateLights();
}

void CPlane::UpdateLights() {
  if (!m_LightsEnabled) return;
  const Ogre::Vector3 s =
      m_pSunNode ? m_pSunNode->_getDerivedPosition().normalisedCopy() : Ogre::Vector3::UNIT_Y;
  const Ogre::Vector3 u = m_pNode->getPosition().normalisedCopy();
  const float width = std::fabs(m_NightBorderWidth) < 1e-6f ? 1e-6f : m_NightBorderWidth;
  // w is 1 at night and 0 in daylight, taken from the sun cosine at the plane. Example: start -0.1
  // and width 0.2 give w 0.5 at cosine 0, and w 0 at any cosine from 0.1 up.
  const float w = 1.0f - std::clamp((s.dotProduct(u) - m_NightBorderStart) / width, 0.0f, 1.0f);
  // Lights show only while w exceeds 0.0039; steady lights take w as their alpha.
  const bool night = w > 0.0039f;
  for (Ogre::Entity* light : m_SteadyLights) {
    light->setVisible(night);
    if (!night) continue;
    Ogre::Pass* pass = FirstPass(light);
    if (!pass) continue;
    if (pass->hasFragmentProgram() && DeclaresConstant(pass->getFragmentProgramParameters(), "alpha")) {
      pass->getFragmentProgramParameters()->setNamedConstant("alpha", w);
    } else if (pass->getNumTextureUnitStates() > 0) {
      pass->getTextureUnitState(0)->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL, 1.0f,
                                                       w);
    }
  }
  const float phase = m_PhaseTime > kEpsilon ? m_PhaseTime : kEpsilon;
  // f is the time within the flash cycle. Example: phase 3, red 0.7, offset 1.2, on 0.7 light red
  // from 0 to 0.7 s and white from 1.2 to 1.9 s of each cycle.
  const float f = std::fmod(m_FlashClock.GetElapsed(), phase);
  for (Ogre::Entity* light : m_RedLights) light->setVisible(f <= m_RedOnTime && night);
  for (Ogre::Entity* light : m_WhiteLights)
    light->setVisible(f >= m_WhiteOffsetTime && f <= m_WhiteOffsetTime + m_WhiteOnTime && night);
}

// Hides only when asked to immediately or when the plane is nearly out of view. Otherwise it
// records the attempt time, and CPlaneGroup::Update retries after timeBeforeHide.
void CPlane::FadeOut(bool immediately) {
  if (immediately || GetVisibility(m_pNode->getPosition()) < 0.01f) {
    if (g_pDispatcher) g_pDispatcher->EraseRoute(this);
    // Clearing the traces makes the next launch reseed them in UpdateTrails.
    m_Traces.clear();
    m_pNode->setVisible(false, true);
    m_Active = false;
    return;
  }
  m_LastFadeAttempt = m_FlightClock.GetElapsed();
}

void CPlane::UpdateTrails(float dt) {
  (void)dt;
  const CPlaneGroup::Values& g = m_pGroup->m_Values;
  const float t = m_FlightClock.GetElapsed();
  const float length = g.segmentLength;
  const unsigned count = g.segmentCount;
  // On the first call after a launch, each emitter gets a straight trail of count points laid
  // backward along its forward axis, length apart.
  if (m_Traces.empty()) {
    for (Ogre::SceneNode* emitter : m_Emitters) {
      PlaneTrace trace;
      const Ogre::Vector3 start = EmitterPosition(m_pNode, emitter);
      const Ogre::Vector3 d = EmitterForward(m_pNode, emitter);
      for (unsigned k = 0; k < count; ++k) {
        TracePoint point;
        point.position = start - static_cast<float>(k) * length * d;
        point.direction = d;
        point.noise = NoiseAt(point.position, g.noiseFrequency * (t + 0.033f * k), g.noiseStrength);
        trace.points.push_back(point);
      }
      trace.phase = Random01();
      m_Traces.push_back(std::move(trace));
    }
    return;
  }
  for (size_t i = 0; i < m_Traces.size() && i < m_Emitters.size(); ++i) {
    PlaneTrace& trace = m_Traces[i];
    if (trace.points.empty()) continue;
    // Once the head has moved more than one segment length from the second point, a copy of it is
    // pinned in place. The trail is capped at count + 1 points; example: count 40 keeps at most
    // 41.
    if (trace.points.size() >= 2 && trace.points[0].position.distance(trace.points[1].position) > length) {
      trace.points[0].noise = NoiseAt(trace.points.back().position, g.noiseFrequency * t, g.noiseStrength);
      trace.points.push_front(trace.points[0]);
      if (trace.points.size() > count + 1) trace.points.pop_back();
    }
    const Ogre::Vector3 at = EmitterPosition(m_pNode, m_Emitters[i]);
    if (m_TrailReferenceSpeed > kEpsilon)
      trace.scroll += trace.points[0].position.distance(at) * g.tcSpeed / m_TrailReferenceSpeed;
    trace.points[0].position = at;
    trace.points[0].direction = EmitterForward(m_pNode, m_Emitters[i]);
    float s = 0.0f;
    const float span = std::max(static_cast<float>(count) * length, kEpsilon);
    for (size_t k = 0; k < trace.points.size(); ++k) {
      if (k > 0) s += trace.points[k].position.distance(trace.points[k - 1].position);
      // Age is the distance along the trail divided by count × length, clamped to 0..1. The head
      // is 0, and a full-length tail reaches 1.
      trace.points[k].age = std::clamp(s / span, 0.0f, 1.0f);
      trace.points[k].visibility = GetVisibility(trace.points[k].position);
    }
  }
}

// Copies the plane's node tree breadth-first under the same parent, with fresh free names. Each
// copied node reuses only its first attached entity's mesh. It returns null if the body entity was
// not among the copies.
CPlane* CPlane::Clone() {
  Ogre::SceneManager* manager = m_pNode->getCreator();
  Ogre::Entity* body = nullptr;
  std::queue<std::pair<Ogre::SceneNode*, Ogre::SceneNode*>> open;  // source, parent of its copy
  open.push({m_pNode, m_pNode->getParentSceneNode()});
  while (!open.empty()) {
    auto [source, parent] = open.front();
    open.pop();
    // The root copy takes the base name, so FindFreeNodeName yields "<base>_01" and upward, and
    // IdsOf finds the source's ids.
    const std::string name = FindFreeNodeName(manager, source == m_pNode ? m_Name : source->getName());
    Ogre::SceneNode* copy = parent->createChildSceneNode(name, source->getPosition(), source->getOrientation());
    copy->setScale(source->getScale());
    copy->setInitialState();
    if (source->numAttachedObjects() > 0) {
      if (auto* entity = dynamic_cast<Ogre::Entity*>(source->getAttachedObject(0))) {
        Ogre::Entity* made = manager->createEntity(name, entity->getMesh());
        made->setRenderQueueGroup(entity->getRenderQueueGroup());
        copy->attachObject(made);
        if (entity == m_pBody) body = made;
      }
    }
    for (Ogre::Node* child : source->getChildren()) open.push({static_cast<Ogre::SceneNode*>(child), copy});
  }
  if (!body) return nullptr;
  // The new plane's constructor clones its own materials and collects its emitters and lights from
  // the copied nodes.
  auto* plane = new CPlane(body, m_pGroup);
  plane->m_LightsEnabled = m_LightsEnabled;
  if (!plane->m_LightsEnabled) plane->SetSteadyLightsVisible(false);
  return plane;
}

void CPlane::SetFogParameters(float start, float end, const Ogre::ColourValue& colour) {
  const Ogre::Vector4 fog = LinearFogParameters(start, end);
  // Fog reaches the body and every entity hung on an emitter.
  std::vector<Ogre::Entity*> entities = {m_pBody};
  for (Ogre::SceneNode* emitter : m_Emitters)
    for (Ogre::MovableObject* object : emitter->getAttachedObjects())
      if (auto* entity = dynamic_cast<Ogre::Entity*>(object)) entities.push_back(entity);
  for (Ogre::Entity* entity : entities) {
    Ogre::Pass* pass = FirstPass(entity);
    if (!pass) continue;
    if (pass->hasVertexProgram()) {
      const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
      // A pass with a vertex program gets fog only through "fogParameters". Its auto constant is
      // cleared so the explicit value stays in effect.
      if (!DeclaresConstant(params, "fogParameters")) continue;
      params->clearNamedAutoConstant("fogParameters");
      params->setNamedConstant("fogParameters", fog);
    } else {
      // Fixed-function passes get linear fog, with components y and z of the computed parameters
      // as its distances.
      pass->setFog(true, Ogre::FOG_LINEAR, colour, 0.0f, fog.y, fog.z);
    }
  }
}

CObjectPicker::HitResult CPlane::Intersect(const Ogre::Ray& ray, float, float) {
  CObjectPicker::HitResult result;
  if (!m_Active || !m_pBody) return result;
  // The ray is tested against the body's local bounding box. Its direction comes from transforming
  // a second point, so translation cancels and the hit distance is in local units.
  const Ogre::Affine3 inverse = m_pNode->_getFullTransform().inverse();
  const Ogre::Vector3 origin = inverse * ray.getOrigin();
  const Ogre::Vector3 direction = inverse * (ray.getOrigin() + ray.getDirection()) - origin;
  const std::pair<bool, Ogre::Real> hit = Ogre::Ray(origin, direction).intersects(m_pBody->getBoundingBox());
  if (!hit.first) return result;
  result.hit = true;
  result.point = m_pNode->_getFullTransform() * (origin + direction * hit.second);
  return result;
}

// ---- the group ------------------------------------------------------------------------

CPlaneGroup::CPlaneGroup(const std::string& model, CEarthMaterialManager* materials,
                         Ogre::SceneManager* sceneManager, bool unique)
    : m_Model(model), m_pMaterials(materials), m_pSceneManager(sceneManager), m_Unique(unique) {
  // The default lock turns an Ogre exception into null. UpdateTraces treats null as a failed lock.
  m_LockBuffer = [](Ogre::HardwareBuffer* buffer, Ogre::HardwareBuffer::LockOptions options) -> void* {
    try {
      return buffer->lock(options);
    } catch (const Ogre::Exception&) {
      return nullptr;
    }
  };
}

CPlaneGroup::~CPlaneGroup() {
  for (const auto& plane : m_Planes) {
    if (m_pPicker) m_pPicker->RemoveObject(plane);
    plane->ClearAllParameterLinks();
  }
  m_Planes.clear();
  m_TraceMaterial.reset();
}

unsigned CPlaneGroup::SegmentCountFrom(float value) {
  // The negated test also catches NaN. Examples: 2.9 gives 2, 40.7 gives 40, and 1e9 is cut to
  // kMaxSegments, 4096.
  if (!(value >= 2.0f)) return 2;  // negative, below 2 or not a number
  return static_cast<unsigned>(std::min(std::trunc(value), static_cast<float>(kMaxSegments)));
}

void CPlaneGroup::ListenParameters(TuningControl* tuning) {
  SetTuningControl(tuning);
  Values& v = m_Values;
  // Every link writes into m_Values through a reference, so planes read changes on their next
  // frame.
  AddParameterLink("Airplane.Radius.Low", [&v](float x) { v.radiusLow = x; });
  AddParameterLink("Airplane.Radius.High", [&v](float x) { v.radiusHigh = x; });
  AddParameterLink("Airplane.Speed.Low", [&v](float x) { v.speedLow = x; });
  AddParameterLink("Airplane.Speed.High", [&v](float x) { v.speedHigh = x; });
  AddParameterLink("Airplane.WaitTimeToTurn.Min", [&v](float x) { v.waitMin = x; });
  AddParameterLink("Airplane.WaitTimeToTurn.Max", [&v](float x) { v.waitMax = x; });
  AddParameterLink("Airplane.TurnAngle.Min", [&v](float x) { v.turnMin = x; });
  AddParameterLink("Airplane.TurnAngle.Max", [&v](float x) { v.turnMax = x; });
  AddParameterLink("Airplane.AngleSpeed", [&v](float x) { v.angleSpeed = x; });
  // Latitude and angle limits are stored as magnitudes, so a negative tuning value counts as its
  // positive.
  AddParameterLink("Airplane.NorthLatitude", [&v](float x) { v.northLatitude = std::fabs(x); });
  AddParameterLink("Airplane.SouthLatitude", [&v](float x) { v.southLatitude = std::fabs(x); });
  AddParameterLink("Airplane.NorthAngle", [&v](float x) { v.northAngle = std::fabs(x); });
  AddParameterLink("Airplane.SouthAngle", [&v](float x) { v.southAngle = std::fabs(x); });
  AddParameterLink("Airplane.PoleAngleSpeed", [&v](float x) { v.poleAngleSpeed = x; });
  GetParameter("Airplane.PlaneScale", 1.3f);
  AddParameterLink("Airplane.PlaneScale", [&v](float x) { v.planeScale = x; });
  GetParameter("Airplane.RollAngle", 10.0f);
  AddParameterLink("Airplane.RollAngle", [&v](float x) { v.rollAngle = x; });

  // Flight times, active-plane limit and contrail shape are tuned per model, under
  // "Airplane.<model>.".
  const std::string prefix = FormatString("Airplane.%s.", m_Model.c_str());
  GetParameter(prefix + "MinFlightTime", 30.0f);
  GetParameter(prefix + "MaxFlightTime", 300.0f);
  GetParameter(prefix + "TimeBeforeHide", 10.0f);
  GetParameter(prefix + "MaxActivePlanes", 30.0f);
  AddParameterLink(prefix + "MinFlightTime", [&v](float x) { v.minFlightTime = x; });
  AddParameterLink(prefix + "MaxFlightTime", [&v](float x) { v.maxFlightTime = x; });
  AddParameterLink(prefix + "TimeBeforeHide", [&v](float x) { v.timeBeforeHide = x; });
  AddParameterLink(prefix + "MaxActivePlanes", [&v](float x) { v.maxActivePlanes = static_cast<int>(x); });
  GetParameter(prefix + "TraceSegnemtLength", 100.0f);
  GetParameter(prefix + "TraceSegnemtsCount", 40.0f);
  GetParameter(prefix + "TraceBaseWidth", 30.0f);
  GetParameter(prefix + "TraceTilesCount", 8.0f);
  AddParameterLink(prefix + "TraceSegnemtLength", [&v](float x) { v.segmentLength = x; });
  AddParameterLink(prefix + "TraceSegnemtsCount", [&v](float x) { v.segmentCount = SegmentCountFrom(x); });
  AddParameterLink(prefix + "TraceBaseWidth", [&v](float x) { v.baseWidth = x; });
  AddParameterLink(prefix + "TraceTilesCount", [&v](float x) { v.tilesCount = x; });

  AddParameterLink("Airplane.TraceTCSpeed", [&v](float x) { v.tcSpeed = x; });
  AddParameterLink("Airplane.TraceTCParam", [&v](float x) { v.tcParam = x; });
  GetParameter("Airplane.AlphaDecreaseBase", 0.2f);
  AddParameterLink("Airplane.AlphaDecreaseBase", [&v](float x) { v.alphaDecreaseBase = x; });
  GetParameter("Airplane.AlphaDecreaseSpeed", 3.0f);
  AddParameterLink("Airplane.AlphaDecreaseSpeed", [&v](float x) { v.alphaDecreaseSpeed = x; });
  AddParameterLink("Airplane.TraceAlpha", [&v](float x) { v.traceAlpha = x; });
  AddParameterLink("Airplane.TraceNoiseFrequency", [&v](float x) { v.noiseFrequency = x; });
  AddParameterLink("Airplane.TraceNoiseStrenght", [&v](float x) { v.noiseStrength = x; });
}

void CPlaneGroup::AddPlane(Ogre::SceneNode* node) {
  if (!node || node->numAttachedObjects() == 0) return;
  auto* body = dynamic_cast<Ogre::Entity*>(node->getAttachedObject(0));
  if (!body) return;
  // The first attached object must be an entity, the plane body; other nodes are ignored.
  auto plane = std::make_shared<CPlane>(body, this);
  m_Planes.push_back(plane);
  plane->ListenParameters(GetTuningControl());
  if (m_pPicker) m_pPicker->AddObject(plane);
  if (m_NewPlaneCallback) m_NewPlaneCallback(plane.get());
}

void CPlaneGroup::Update() {
  for (const auto& plane : m_Planes) {
    if (!plane->m_Active) continue;
    const float flight = plane->m_FlightClock.GetElapsed();
    // Example: duration 120 s and timeBeforeHide 10 s make the first fade attempt at 120 s, since
    // the last attempt is reset to 0 at launch. If the plane is still in view, the next attempt
    // comes at 130 s or later. An invisible group hides planes at once.
    if ((flight >= plane->m_FlightDuration || m_WindingDown) &&
        flight - plane->m_LastFadeAttempt >= m_Values.timeBeforeHide)
      plane->FadeOut(!m_Visible);
  }
  if (!m_Visible) return;

  int active = 0;
  std::vector<CPlane*> idle;
  for (const auto& plane : m_Planes) {
    if (plane->m_Active)
      ++active;
    else
      idle.push_back(plane.get());
  }
  // At most one plane launches per frame: a random idle one or, when none is idle and the group is
  // not "unique", a fresh clone.
  if (active < m_Values.maxActivePlanes && !m_WindingDown) {
    if (!idle.empty()) {
      idle[static_cast<size_t>(plat::rand()) % idle.size()]->Launch();
    } else if (!m_Unique && !m_Planes.empty()) {
      CPlane* source = m_Planes[static_cast<size_t>(plat::rand()) % m_Planes.size()].get();
      if (CPlane* made = source->Clone()) {
        std::shared_ptr<CPlane> clone(made);
        m_Planes.push_back(clone);
        if (m_pMaterials) {
          // Material sets are rebuilt so the clone's newly named materials get the scattering and
          // day/night variants.
          m_pMaterials->CreateScatteringMaterials("Plane_.*");
          m_pMaterials->CreateDayNightSimpleMaterials("Plane_.*");
          m_pMaterials->ApplyMaterialSet();
        }
        clone->ListenParameters(GetTuningControl());
        if (m_pPicker) m_pPicker->AddObject(clone);
        clone->Launch();
        if (m_NewPlaneCallback) m_NewPlaneCallback(clone.get());
      }
    }
  }
  // Every plane gets Fly, which itself returns at once for inactive or selected planes.
  for (const auto& plane : m_Planes) plane->Fly();
  UpdateTraces();
}

void CPlaneGroup::UpdateTraces() {
  size_t total = 0;
  for (const auto& plane : m_Planes)
    for (const PlaneTrace& trace : plane->m_Traces) total += trace.points.size();
  if (total == 0) return;
  // The mesh grows to fit all trace points but never shrinks.
  if (m_TraceCapacity < total) CreateTraceMesh(static_cast<unsigned>(total));
  if (!m_pTraceEntity) return;

  Ogre::SubMesh* sub = m_pTraceEntity->getMesh()->getSubMesh(0);
  Ogre::HardwareVertexBuffer* vertices = sub->vertexData->vertexBufferBinding->getBuffer(0).get();
  Ogre::HardwareIndexBuffer* indices = sub->indexData->indexBuffer.get();
  // The first lock keeps what the buffer holds until both locks are made,
  // so that a failed lock leaves the previous frame's contrails whole.
  void* vertexMemory = m_LockBuffer(vertices, Ogre::HardwareBuffer::HBL_NORMAL);
  // The index buffer is locked only after the vertex lock succeeds, and a failed index lock
  // releases the vertex lock before returning.
  void* indexMemory = vertexMemory ? m_LockBuffer(indices, Ogre::HardwareBuffer::HBL_DISCARD) : nullptr;
  if (!vertexMemory || !indexMemory) {
    if (vertexMemory) vertices->unlock();
    LogLine(FormatString("%s: failed to lock buffer.", __PRETTY_FUNCTION__));
    return;
  }

  // The index width follows the type CreateTraceMesh chose for this buffer.
  const bool wide = indices->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
  auto* vertexBytes = static_cast<uint8_t*>(vertexMemory);
  size_t vertexCount = 0, indexCount = 0;
  auto putIndex = [&](size_t value) {
    if (wide)
      static_cast<uint32_t*>(indexMemory)[indexCount++] = static_cast<uint32_t>(value);
    else
      static_cast<uint16_t*>(indexMemory)[indexCount++] = static_cast<uint16_t>(value);
  };
  const Ogre::Vector3 camera = g_PlanesCameraPosition;
  const Values& v = m_Values;
  for (const auto& plane : m_Planes) {
    for (const PlaneTrace& trace : plane->m_Traces) {
      const size_t n = trace.points.size();
      const size_t b = vertexCount;
      for (size_t i = 0; i + 1 < n; ++i) {
        // Each segment between points i and i + 1 is two triangles over their left/right vertex
        // pairs. Example: with base 0 and i 0, the indices are 0,1,3 and 3,2,0.
        for (size_t k : {b + 2 * i, b + 2 * i + 1, b + 2 * i + 3, b + 2 * i + 3, b + 2 * i + 2, b + 2 * i})
          putIndex(k);
      }
      for (const TracePoint& point : trace.points) {
        // The strip's sideways axis is perpendicular to the point's direction and to the camera
        // position seen from the globe centre.
        const Ogre::Vector3 side = point.direction.crossProduct(camera).normalisedCopy();
        // Alpha rises over the first sixth of the trail and falls linearly to the tail. Example:
        // age 0.1 gives sin(0.6 × pi/2) ≈ 0.809 times 0.9 ≈ 0.728, before visibility and
        // traceAlpha.
        const float fadeIn = std::sin(std::clamp(6.0f * point.age, 0.0f, 1.0f) * Ogre::Math::HALF_PI);
        const float alpha = std::clamp(fadeIn * (1.0f - point.age) * point.visibility * v.traceAlpha, 0.0f, 1.0f);
        const uint32_t colour = 0x00FFFFFFu | (static_cast<uint32_t>(alpha * 255.0f) << 24);
        // The width grows with age. Example: baseWidth 30 gives a half-width of 6 at the head and
        // 66 at age 1.
        const float half = (2.0f * point.age + 0.2f) * v.baseWidth;
        const Ogre::Vector3 offset = half * side + point.age * point.noise;
        // u runs along the trail, shaped by tcParam and shifted by the trace's random phase and
        // scroll. v is 0 on one edge and 1 on the other.
        const float u = std::pow(point.age, v.tcParam) * v.tilesCount + trace.phase + trace.scroll;
        for (int k = 0; k < 2; ++k) {
          const Ogre::Vector3 p = k == 0 ? point.position + offset : point.position - offset;
          // The 24-byte record matches the declaration: position at 0, packed colour at 12, uv at
          // 16.
          uint8_t* record = vertexBytes + vertexCount * 24;
          const float position[3] = {p.x, p.y, p.z};
          const float uv[2] = {u, static_cast<float>(k)};
          std::memcpy(record, position, 12);
          std::memcpy(record + 12, &colour, 4);
          std::memcpy(record + 16, uv, 8);
          ++vertexCount;
        }
      }
    }
  }
  vertices->unlock();
  indices->unlock();
  sub->vertexData->vertexStart = 0;
  // Only what was written this frame is drawn, whatever the buffer's capacity.
  sub->vertexData->vertexCount = vertexCount;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = indexCount;
  m_TraceVertexCount = vertexCount;
  m_TraceIndexCount = indexCount;
}

// Replaces the entity and mesh under the same name, so the trace material and its material sets
// are made only the first time.
void CPlaneGroup::CreateTraceMesh(unsigned capacity) {
  EnsureGroup();
  std::string name;
  if (m_pTraceEntity) {
    name = m_pTraceEntity->getName();
    m_pTraceEntity->detachFromParent();
    m_pSceneManager->destroyEntity(m_pTraceEntity);
    m_pTraceEntity = nullptr;
    Ogre::MeshManager::getSingleton().remove(name, kGroup);
  } else {
    name = MakeUniqueName(FormatString("Traces_%s", m_Model.c_str()));
  }
  const size_t vertexCount = 2 * static_cast<size_t>(capacity);
  // 6 × (capacity - 1) indices cover one trace holding every point. Split traces need fewer;
  // example: two traces of 40 need 6 × 39 × 2 = 468, below 474.
  const size_t indexCount = capacity >= 1 ? 6 * static_cast<size_t>(capacity) - 6 : 0;
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, kGroup);
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  sub->vertexData = new Ogre::VertexData();
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  declaration->addElement(0, 12, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
  declaration->addElement(0, 16, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
  Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
  // Buffers are created with at least one element, even for a zero capacity.
  sub->vertexData->vertexBufferBinding->setBinding(
      0, buffers.createVertexBuffer(24, std::max<size_t>(vertexCount, 1),
                                    Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE, false));
  sub->vertexData->vertexCount = 0;
  // Beyond the reach of 16-bit indices the indices are 32-bit.
  const auto type = vertexCount > 65535 ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT;
  sub->indexData->indexBuffer = buffers.createIndexBuffer(
      type, std::max<size_t>(indexCount, 1), Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE, false);
  sub->indexData->indexCount = 0;
  const bool newMaterial = !m_TraceMaterial;
  if (newMaterial) CreateTraceMaterial(name);
  if (m_TraceMaterial) sub->setMaterialName(m_TraceMaterial->getName(), kGroup);
  // Vertices are written in world coordinates every frame on a root-attached entity. Infinite
  // bounds keep it from being culled.
  mesh->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE);
  mesh->_setBoundingSphereRadius(100000.0f);
  mesh->load();
  m_pTraceEntity = m_pSceneManager->createEntity(name, mesh);
  m_pSceneManager->getRootSceneNode()->attachObject(m_pTraceEntity);
  m_pTraceEntity->setRenderQueueGroup(static_cast<Ogre::uint8>(m_RenderQueueGroup));
  m_pTraceEntity->setVisible(m_Visible);
  if (newMaterial && m_pMaterials) {
    m_pMaterials->CreateScatteringMaterials(name);
    m_pMaterials->CreateDayNightSimpleMaterials(name);
    m_pMaterials->ApplyMaterialSet();
  }
  m_TraceCapacity = capacity;
  // Counts stay zero until the next UpdateTraces fills the new buffers.
  m_TraceVertexCount = m_TraceIndexCount = 0;
}

// The contrail material is a clone of "PlanesTrace" with the contrail texture. Culling is off so
// both faces show, and depth writes are off so overlapping transparent contrails do not hide one
// another.
void CPlaneGroup::CreateTraceMaterial(const std::string& name) {
  if (!CloneMaterial("PlanesTrace", name, kGroup)) return;
  m_TraceMaterial = Ogre::MaterialManager::getSingleton().getByName(name, kGroup);
  Ogre::Pass* pass = FirstPass(m_TraceMaterial);
  if (!pass) return;
  if (pass->getNumTextureUnitStates() == 0) pass->createTextureUnitState();
  Ogre::TextureUnitState* unit = pass->getTextureUnitState(0);
  unit->setTextureName("Planes_contrail.dds", Ogre::TEX_TYPE_2D);
  unit->setTextureFiltering(Ogre::TFO_TRILINEAR);
  pass->setCullingMode(Ogre::CULL_NONE);
  pass->setDepthWriteEnabled(false);
  if (pass->hasVertexProgram() && DeclaresConstant(pass->getVertexProgramParameters(), "alpha_params")) {
    pass->getVertexProgramParameters()->setNamedConstant(
        "alpha_params",
        Ogre::Vector4(GetParameter("Airplane.TraceAlpha.Min", 0.0f), GetParameter("Airplane.TraceAlpha.Max", 0.0f),
                      GetParameter("Airplane.TraceAlpha.Scale", 0.0f),
                      GetParameter("Airplane.TraceAlpha.Power", 0.0f)));
  }
}

void CPlaneGroup::SetAlpha(float alpha) {
  // Zoom alpha goes into "baseAlpha" of the fragment program, on every material the material
  // manager lists for the entity and on its first sub-entity's material.
  auto apply = [alpha](const Ogre::MaterialPtr& material) {
    Ogre::Pass* pass = FirstPass(material);
    if (pass && pass->hasFragmentProgram())
      SetGpuParameterIfPresent(pass->getFragmentProgramParameters(), "baseAlpha", alpha);
  };
  auto applyTo = [&](Ogre::Entity* entity) {
    if (!entity) return;
    if (m_pMaterials)
      for (const Ogre::MaterialPtr& material : m_pMaterials->GetObjectMaterials(entity->getName())) apply(material);
    if (entity->getNumSubEntities() > 0) apply(entity->getSubEntity(0)->getMaterial());
  };
  applyTo(m_pTraceEntity);
  for (const auto& plane : m_Planes) applyTo(plane->m_pBody);
}

// ---- the manager ----------------------------------------------------------------------

CPlanes::CPlanes(Ogre::SceneManager* sceneManager, CEarthMaterialManager* materials, NewPlaneCallback callback)
    : m_pSceneManager(sceneManager), m_pMaterials(materials), m_NewPlaneCallback(std::move(callback)) {}

CPlanes::~CPlanes() {
  // Groups are owned through raw pointers and deleted here, before their materials are removed and
  // the resource group is destroyed.
  for (CPlaneGroup* group : m_Groups) delete group;
  m_Groups.clear();
  if (m_pMaterials) {
    m_pMaterials->RemoveObjects("Plane.*");
    m_pMaterials->RemoveObjects("Trace.*");
  }
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  if (groups.resourceGroupExists(kGroup)) groups.destroyResourceGroup(kGroup);
  m_NewPlaneCallback = nullptr;
}

bool CPlanes::IsBusy() {
  for (CPlaneGroup* group : m_Groups)
    for (const auto& plane : group->m_Planes)
      if (plane->m_Active) return true;
  return false;
}

void CPlanes::Init(const std::string& sceneFile, TuningControl* tuning) {
  SetTuningControl(tuning);
  GetParameter("Airplanes.FadeOut.Start", -0.5f);
  GetParameter("Airplanes.FadeOut.Length", 0.25f);
  AddParameterLink("Airplanes.FadeOut.Length", [this](float value) { m_FadeLength = value; });
  AddParameterLink("Airplanes.FadeOut.Start", [this](float value) { m_FadeStart = value; });

  // The dispatcher is global and created only once, so a second CPlanes reuses it.
  if (!g_pDispatcher) {
    auto dispatcher = std::make_unique<CDispatcher>();
    dispatcher->LoadTargetZones();
    g_pDispatcher = dispatcher.release();
  }

  EnsureGroup();
  CSceneLoader loader;
  loader.SetResourceGroup(kGroup);
  // A failed load is logged, and planes are built from whatever nodes the loader holds.
  try {
    loader.Load(sceneFile.c_str(), m_pSceneManager);
  } catch (const Ogre::Exception& e) {
    LogLine("Error: Loading " + sceneFile + " failed: " + e.getFullDescription());
  }

  // The greedy group takes everything up to the last underscore. Example: "Plane_A320_01" gives
  // model "A320", and "Plane_Big_Jet_01" gives "Big_Jet".
  static const std::regex planeName("Plane_(.*)_.*");
  std::map<std::string, CPlaneGroup*> byModel;
  for (const auto& [name, node] : loader.m_Nodes) {
    std::smatch match;
    if (!node || !std::regex_match(name, match, planeName)) continue;
    const std::string model = match[1];
    CPlaneGroup*& group = byModel[model];
    if (!group) {
      // A group for the model "unique" never clones its planes.
      group = new CPlaneGroup(model, m_pMaterials, m_pSceneManager, model == "unique");
      group->ListenParameters(tuning);
      group->m_NewPlaneCallback = m_NewPlaneCallback;
    }
    group->AddPlane(node);
  }
  // The map keeps groups in model-name order.
  for (const auto& entry : byModel) m_Groups.push_back(entry.second);

  if (m_pMaterials) {
    m_pMaterials->CreateScatteringMaterials("Plane_.*|Trace_.*");
    m_pMaterials->CreateDayNightSimpleMaterials("Plane_.*|Trace_.*");
    m_pMaterials->ApplyMaterialSet();
  }
  AddParameterLink("Airplane.Alpha.Min", "Airplane.Alpha.Max", "Airplane.Alpha.Scale", "Airplane.Alpha.Power",
                   [this](float min, float max, float scale, float power) {
                     SetAlphaParameters(min, max, scale, power, true);
                   });
  AddParameterLink("Airplane.TraceAlpha.Min", "Airplane.TraceAlpha.Max", "Airplane.TraceAlpha.Scale",
                   "Airplane.TraceAlpha.Power", [this](float min, float max, float scale, float power) {
                     SetAlphaParameters(min, max, scale, power, false);
                   });
}

void CPlanes::Update(Ogre::Camera* camera) {
  // The camera position is stored before any group updates, so visibility uses this frame's
  // camera.
  if (camera) g_PlanesCameraPosition = camera->getDerivedPosition();
  for (CPlaneGroup* group : m_Groups) group->Update();
}

float CPlanes::AlphaForZoom(float zoom, float fadeStart, float fadeLength) {
  // Example with start -0.5 and length 0.25: zoom -0.5 gives 1, -0.625 gives 0.5, and -0.75 or
  // below gives 0. A zero length turns the fade into a step.
  if (std::fabs(fadeLength) < 1e-6f) return zoom >= fadeStart ? 1.0f : 0.0f;
  return std::clamp((zoom - fadeStart) / fadeLength + 1.0f, 0.0f, 1.0f);
}

void CPlanes::SetScale(float zoom) {
  const float alpha = AlphaForZoom(zoom, m_FadeStart, m_FadeLength);
  for (CPlaneGroup* group : m_Groups) group->SetAlpha(alpha);
}

void CPlanes::SetLightsEnabled(bool enabled) {
  for (CPlaneGroup* group : m_Groups)
    for (const auto& plane : group->m_Planes) {
      plane->m_LightsEnabled = enabled;
      // Disabling hides steady lights at once. Enabling leaves their visibility to UpdateLights on
      // the next Fly.
      if (!enabled)
        for (Ogre::Entity* light : plane->m_SteadyLights) light->setVisible(false);
    }
}

void CPlanes::SetFogParameters(float start, float end, const Ogre::ColourValue& colour) {
  for (CPlaneGroup* group : m_Groups)
    for (const auto& plane : group->m_Planes) plane->SetFogParameters(start, end, colour);
}

void CPlanes::AddPickObjects(CObjectPicker* picker) {
  for (CPlaneGroup* group : m_Groups) {
    // The picker is kept on each group so later clones register with it too; null stops that.
    group->m_pPicker = picker;
    if (picker)
      for (const auto& plane : group->m_Planes) picker->AddObject(plane);
  }
}

Ogre::SceneNode* CPlanes::FindPlane(int objectID, int) {
  for (CPlaneGroup* group : m_Groups) {
    bool holds = false;
    for (const auto& plane : group->m_Planes) {
      // Matches a plane by its first object id. The first group holding that id decides: its
      // active plane's node, or null if none of its planes is active.
      if (plane->m_IDs.empty() || *plane->m_IDs.begin() != objectID) continue;
      holds = true;
      if (plane->m_Active) return plane->m_pNode;
    }
    if (holds) return nullptr;
  }
  return nullptr;
}

void CPlanes::SetAlphaParameters(float min, float max, float scale, float power, bool planes) {
  const char* prefix = planes ? "Plane" : "Trace";
  const size_t length = std::strlen(prefix);
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  // Updates every material in the "Planes" group whose name starts "Plane" or "Trace", including
  // the per-plane clones and contrail materials.
  for (auto it = materials.getResourceIterator(); it.hasMoreElements();) {
    Ogre::ResourcePtr resource = it.getNext();
    if (resource->getGroup() != kGroup || resource->getName().compare(0, length, prefix) != 0) continue;
    Ogre::Pass* pass = FirstPass(Ogre::static_pointer_cast<Ogre::Material>(resource));
    if (pass && pass->hasVertexProgram() && DeclaresConstant(pass->getVertexProgramParameters(), "alpha_params"))
      pass->getVertexProgramParameters()->setNamedConstant("alpha_params", Ogre::Vector4(min, max, scale, power));
  }
}
