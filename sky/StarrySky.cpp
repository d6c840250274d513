/*
 * Draws the sky around the scene: star quads built from the catalogue, the space background, and a
 * stencil mask that keeps that background off an opaque globe. Update does nothing until InitStars
 * has loaded the catalogue into m_Stars, made the sky and space nodes, taken over the background
 * entities and registered the tuning links. Those links rebuild a star mesh or re-upload its
 * shader constants when a parameter changes, and every rebuild first destroys the old entity and
 * mesh. Each frame Update turns both nodes by the sidereal angle and feeds twinkle clocks and
 * cross-fade alphas to the two star entities.
 */
#include "sky/StarrySky.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRenderQueueListener.h>
#include <OgreRenderSystem.h>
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
#include <memory>
#include <vector>

#include "Engine/Astro/AstroClock.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "FileUtils/FileUtils.h"
#include "ObjectsDB/ObjectsDB.h"
#include "platform/Random.h"
#include "earth/overlays/EarthObjectsGroup.h"
#include "sky/SkyPickObjects.h"
#include "sky/StarCatalogue.h"

// Set by Update every frame to the opposite turn of the sky node, about the same Z axis.
Ogre::Quaternion g_SkyRotation = Ogre::Quaternion::IDENTITY;
// Read on every Stellbrook-mode build: true keeps stars below magnitude 100, false only those
// below 7.
bool UseFullStarCatalogue = true;

namespace {

const char* const kSkyNodeName = "StarrySky_node";
const char* const kSpaceNodeName = "Space_node";
const char* const kEarthStarsName = "StarrySky_Stars_Earth";
const char* const kStellbrookStarsName = "StarrySky_Stars_SS";
const char* const kStarTexture = "Star01.dds";
const char* const kMaskName = "Space_mask";
const char* const kMaskNodeName = "Space_mask_node";
const char* const kMaskMaterial = "SpaceOccluder";
// The mask sphere's polygon: its corners lie on the unit sphere.
const unsigned kMaskSegments = 48;
const unsigned kMaskRings = 24;
// How far inside the globe's ground the mask stays: the globe's own polygon
// lies inside its sphere by much less than this.
const float kMaskShrink = 0.98f;
// Turns of the sky per day of the clock; SiderealAngle keeps only the fraction of a turn.
const double kSiderealRate = 1.0027379038908448;

// Scales plat::rand by plat::kRandMax into a float fraction. It is used for twinkle starts and
// rates, per-star phases and the Stellbrook factors.
float Random01() { return static_cast<float>(plat::rand()) / static_cast<float>(plat::kRandMax); }

// The per-star factor pairs of the sky seen from the ground: made on the
// first build and kept for the rest of the program, so a rebuild keeps every
// star's pace.
std::vector<std::pair<float, float>>& StellbrookFactors() {
  // Indexed by catalogue position, so pair i belongs to m_Stars[i]. It is filled once, with one
  // pair per star in the catalogue at that time.
  static std::vector<std::pair<float, float>> factors;
  return factors;
}

Ogre::Pass* FirstPassOf(const std::string& materialName) {
  return FirstPass(Ogre::MaterialManager::getSingleton().getByName(materialName, "General"));
}

void SetVertexConstant(Ogre::Entity* entity, const std::string& name, float value) {
  Ogre::Pass* pass = FirstPass(entity);
  // Does nothing for an entity whose first pass is missing or has no vertex program.
  if (pass && pass->hasVertexProgram()) SetGpuParameterIfPresent(pass->getVertexProgramParameters(), name, value);
}

// The two unit vectors of the plane that touches the sky sphere at p.
void Tangents(const Ogre::Vector3& p, Ogre::Vector3& u, Ogre::Vector3& w) {
  // Picks a vector across p that cannot vanish. For p = (0, 0, 1) the first form would give zero,
  // so (0, -z, y) = (0, -1, 0) is taken instead. Either form has a zero dot product with p, and
  // only a zero p yields a zero u.
  u = std::fabs(p.x) > std::fabs(p.z) ? Ogre::Vector3(-p.y, p.x, 0.0f) : Ogre::Vector3(0.0f, -p.z, p.y);
  // Guards against normalising a zero vector when p itself is zero.
  if (u.length() > 0.0f) u.normalise();
  Ogre::Vector3 n = p;
  if (n.length() > 0.0f) n.normalise();
  // w = n x u completes the pair at right angles to both: for p = (0, 0, 1), u = (0, -1, 0) gives
  // w = (1, 0, 0).
  w = n.crossProduct(u);
}

// The four corners of a star's quad, in vertex order.
void QuadCorners(const Ogre::Vector3& p, float side, Ogre::Vector3 corners[4]) {
  Ogre::Vector3 u, w;
  Tangents(p, u, w);
  // Starts half a side back along both u and w, then walks the square's edges. The quad is centred
  // on p with sides of length side, and its corners sit in the tangent plane, slightly off the
  // sphere.
  corners[0] = p - side * (u + w) / 2.0f;
  corners[1] = corners[0] + side * w;
  corners[2] = corners[1] + side * u;
  corners[3] = corners[2] - side * w;
}

// Texture coordinates per corner, in QuadCorners' order: U grows along u and V along w.
const float kCornerUV[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

template <typename Index>
void FillQuadIndices(Index* out, size_t stars) {
  for (size_t k = 0; k < stars; ++k) {
    // Quad k uses vertices 4k to 4k + 3 as two triangles. For k = 2 the indices are 8, 9, 10, 10,
    // 11, 8.
    const Index b = static_cast<Index>(4 * k);
    const Index pattern[6] = {b, Index(b + 1), Index(b + 2), Index(b + 2), Index(b + 3), b};
    std::memcpy(out + 6 * k, pattern, sizeof(pattern));
  }
}

// Advances out past what it writes, so successive calls lay the elements of one vertex end to end
// in declaration order.
void WriteFloats(uint8_t*& out, std::initializer_list<float> values) {
  for (float v : values) {
    std::memcpy(out, &v, sizeof(float));
    out += sizeof(float);
  }
}

void WriteColour(uint8_t*& out, uint32_t colour) {
  std::memcpy(out, &colour, sizeof(colour));
  out += sizeof(colour);
}

// A manual mesh of one sub-mesh with its own vertex data (triangle list).
Ogre::MeshPtr CreateQuadMesh(const std::string& name, Ogre::VertexDeclaration*& declaration,
                             Ogre::VertexData*& vertexData, size_t vertices) {
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  // Only the vertex count is set here. Callers add the declaration's elements, bind a buffer and
  // fill sub-mesh 0's index data. They also remove any earlier mesh of the same name before
  // calling.
  sub->vertexData->vertexCount = vertices;
  vertexData = sub->vertexData;
  declaration = vertexData->vertexDeclaration;
  return mesh;
}

}  // namespace

// Switches the stencil test around the mask's and the background's render
// queue groups: the mask's group clears the stencil and marks the globe's
// pixels with 1; the background's group is drawn where the mark is not.
// The test is off again once the background's group is over, and it is
// only switched on in a frame whose mask group cleared the marks.
class CBackgroundMaskListener : public Ogre::RenderQueueListener {
 public:
  void renderQueueStarted(Ogre::uint8 group, const Ogre::String&, bool&) override {
    Ogre::RenderSystem* system = Ogre::Root::getSingleton().getRenderSystem();
    if (!system) return;
    // m_Marked drops at the start of every mask group, so a hidden mask leaves the background
    // untested for this frame.
    if (group == CStarrySky::kMaskQueueGroup) {
      m_Marked = false;
      if (!m_Shown) return;
      // Clearing to 0 makes the mark 1 mean "drawn by the mask in this frame" only.
      system->clearFrameBuffer(Ogre::FBT_STENCIL, Ogre::ColourValue::Black, 1.0f, 0);
      Ogre::StencilState state;
      state.enabled = true;
      state.compareOp = Ogre::CMPF_ALWAYS_PASS;
      // Each mask fragment that passes writes the reference value 1 into the stencil.
      state.depthStencilPassOp = Ogre::SOP_REPLACE;
      state.referenceValue = 1;
      system->setStencilState(state);
      // m_Marked is set only here. The background's test can therefore never act on a previous
      // frame's marks, and it applies only if the mask's group starts before the background's
      // group in the frame.
      m_Marked = true;
    } else if (group == CStarrySky::kSpaceQueueGroup && m_Marked) {
      Ogre::StencilState state;
      state.enabled = true;
      // Background fragments are kept only where the stencil is not 1, which means outside the
      // globe's mask.
      state.compareOp = Ogre::CMPF_NOT_EQUAL;
      state.referenceValue = 1;
      system->setStencilState(state);
    } else if (group > CStarrySky::kSpaceQueueGroup && m_Marked) {
      // A frame without the background's group: the test goes off here.
      Off(system);
    }
  }
  void renderQueueEnded(Ogre::uint8 group, const Ogre::String&, bool&) override {
    // Only the end of the background's group in a marked frame switches the test off; every other
    // group passes through.
    if (group != CStarrySky::kSpaceQueueGroup || !m_Marked) return;
    if (Ogre::RenderSystem* system = Ogre::Root::getSingleton().getRenderSystem()) Off(system);
  }

  bool m_Shown = false;  // the mask is shown this frame

 private:
  void Off(Ogre::RenderSystem* system) {
    // Clearing m_Marked first keeps the later-group branch from switching the test off a second
    // time.
    m_Marked = false;
    // A default-constructed StencilState has the test disabled.
    system->setStencilState(Ogre::StencilState());
  }

  // True from the mask group's stencil setup until the test is switched off; the background's test
  // is applied only while it holds.
  bool m_Marked = false;
};

// ---- the star table ----

uint32_t StarEntry::HD() const { return starcat::ReadHD(record); }
// Each accessor reads its field from the catalogue bytes on every call. The record pointer
// therefore has to stay valid for as long as the entry is used.
float StarEntry::RightAscension() const { return starcat::ReadRightAscension(record); }
float StarEntry::Declination() const { return starcat::ReadDeclination(record); }
float StarEntry::Magnitude() const { return starcat::ReadMagnitude(record); }
uint32_t StarEntry::Colour() const { return starcat::ReadColour(record); }

// ---- construction ----

CStarrySky::CStarrySky(TuningControl* tuning, const std::string& language)
    : CTuningControlListener(tuning), m_Language(language) {
  // The fade of the celestial names starts finished.
  m_NameFadeTimer.Restart(1.0f);
}

CStarrySky::~CStarrySky() {
  // A sky destroyed while seen from the ground takes its names and pick
  // objects with it.
  DestroyPickObjects();
  DestroyNames(true);
  DestroyBackgroundMask();
  DestroyConstellationObjects();
  // These calls come before the nodes are destroyed because DestroyStarEntity detaches through
  // m_pSkyNode, so both star entities must go while that node still exists.
  DestroyStarEntity(m_pStellbrookStars);
  DestroyStarEntity(m_pEarthStars);
  if (m_pSceneManager) {
    if (m_pPickNode) m_pSceneManager->destroySceneNode(m_pPickNode);
    m_pPickNode = nullptr;
    // The background entities belong to the scene: they are left detached.
    if (m_pSkyNode) m_pSceneManager->destroySceneNode(m_pSkyNode);
    if (m_pSpaceNode) m_pSceneManager->destroySceneNode(m_pSpaceNode);
  }
  // Nulled even when there is no scene manager, so no later call touches the nodes.
  m_pSkyNode = m_pSpaceNode = nullptr;
}

void CStarrySky::DestroyStarEntity(Ogre::Entity*& entity) {
  if (!entity) return;
  if (m_pSkyNode) m_pSkyNode->detachObject(entity);
  // The name is taken before destroyEntity, because the entity cannot be used after that call.
  const std::string mesh = entity->getMesh()->getName();
  if (m_pSceneManager) m_pSceneManager->destroyEntity(entity);
  // Removing the mesh lets the next build create a manual mesh under the same name.
  Ogre::MeshManager::getSingleton().remove(mesh, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  // The caller's pointer is nulled through the reference, so UpdateVisibility and the rebuild
  // functions see the entity as gone.
  entity = nullptr;
}

void CStarrySky::InitStars(Ogre::SceneManager* sceneManager) {
  // Stored first because every later step goes through it. LoadStars runs before the nodes exist
  // so that the stars are ready for the mesh builds.
  m_pSceneManager = sceneManager;
  LoadStars();
  Ogre::SceneNode* root = sceneManager->getRootSceneNode();
  m_pSkyNode = root->createChildSceneNode(kSkyNodeName, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
  m_pSpaceNode = root->createChildSceneNode(kSpaceNodeName, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
  // Needs m_pSpaceNode, under which the background entities are moved. It also needs m_pSkyNode,
  // on which its call to UpdateVisibility may build the earth-mode stars.
  CreateSpaceBackground();
  // Registered while m_bStarsInitialised is still false, so the earth-mode links skip their
  // rebuilds during this call.
  ListenParameters();
  if (!m_bLowQuality) CreateEarthModeStars();
  // Set last, because Update and the earth-mode links act only once it is true.
  m_bStarsInitialised = true;
}

void CStarrySky::LoadStars() {
  m_pCatalogue = TFile::Create("stars.bin");
  m_Stars.clear();
  // A missing file or a null data pointer leaves m_Stars empty, and a trailing partial record is
  // ignored.
  const size_t n = m_pCatalogue && m_pCatalogue->data ? starcat::RecordCount(m_pCatalogue->size) : 0;
  if (m_Stars.capacity() < n) m_Stars.reserve(n);
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  for (size_t i = 0; i < n; ++i) {
    StarEntry entry;
    // Entries keep a pointer into m_pCatalogue's bytes rather than a copy, so that buffer must
    // stay alive while m_Stars is used. Record i starts at byte 92 * i.
    entry.record = m_pCatalogue->data + starcat::kRecordSize * i;
    // Without an objects database the entry keeps its default objectIDs.
    if (db) entry.objectIDs = db->GetSceneObjectIDs(starcat::SceneObjectName(entry.HD()));
    m_Stars.push_back(std::move(entry));
  }
}

// ---- the frame ----

float CStarrySky::SiderealAngle(double days) {
  // Only the fraction of a turn is kept. After 1 day, x is 1.0027379..., and its fraction
  // 0.0027379 gives an angle of about -0.0172 radians.
  const double x = days * kSiderealRate;
  return static_cast<float>(-Ogre::Math::TWO_PI * (x - std::floor(x)));
}

Ogre::Vector3 CStarrySky::StarPosition(float rightAscension, float declination) {
  float latitude, longitude;
  CelestialToGeographic(latitude, longitude, rightAscension, declination, 0.0);
  Ogre::Vector3 p;
  return LatLongToSpherePoint(p, latitude, kSkyRadius, longitude);
}

void CStarrySky::Update(float frameSeconds, float zoom, bool stellbrookView, CSun* sun) {
  // Stored before the early returns, so the zoom is kept even before the stars exist.
  m_Zoom = zoom;
  if (!m_pSceneManager || !m_bStarsInitialised) return;
  Ogre::Viewport* viewport = m_pSceneManager->getCurrentViewport();
  // Without a current viewport and camera the whole frame is skipped, including the twinkle
  // clocks.
  if (!viewport || !viewport->getCamera()) return;

  const float angle = SiderealAngle(GetDaysSinceJ2000());
  const Ogre::Quaternion q(Ogre::Radian(angle), Ogre::Vector3::UNIT_Z);
  m_pSkyNode->setOrientation(q);
  // q * m_SpaceOrientation applies the orientation set by PlaceSpace first and the sidereal turn
  // after it.
  m_pSpaceNode->setOrientation(q * m_SpaceOrientation);
  // This is the inverse of q.
  g_SkyRotation = Ogre::Quaternion(Ogre::Radian(-angle), Ogre::Vector3::UNIT_Z);

  // Two twinkle clocks from random starts; the second runs between one and
  // two times as fast as the first, varying every frame.
  if (!m_TwinkleStarted) {
    // Random starting phases of up to pi are drawn once, on the first frame that gets this far.
    m_TwinkleTime1 = Random01() * Ogre::Math::PI;
    m_TwinkleTime2 = Random01() * Ogre::Math::PI;
    m_TwinkleStarted = true;
  }
  m_TwinkleTime1 += frameSeconds * m_TwinkleSpeed;
  // The rate factor Random01() + 1 lies between 1 and 2 and is drawn anew each frame. With speed 1
  // and 0.02 s frames, time2 gains 0.02 to 0.04.
  m_TwinkleTime2 += (Random01() + 1.0f) * frameSeconds * m_TwinkleSpeed;
  // Only one star set shows at a time. In the Stellbrook view those stars get alpha 1 and the
  // earth stars 0, and elsewhere the reverse; the lines follow the Stellbrook alpha.
  const float alpha = stellbrookView ? 1.0f : 0.0f;
  for (Ogre::Entity* entity : {m_pStellbrookStars, m_pEarthStars}) {
    if (!entity) continue;
    SetVertexConstant(entity, "time1", m_TwinkleTime1);
    SetVertexConstant(entity, "time2", m_TwinkleTime2);
  }
  if (m_pStellbrookStars) SetVertexConstant(m_pStellbrookStars, "alpha", alpha);
  if (m_pEarthStars) SetVertexConstant(m_pEarthStars, "alpha", 1.0f - alpha);
  SetLinesAlpha(alpha);
  // The artwork brightens toward where the camera looks.
  Ogre::Camera* camera = viewport->getCamera();
  UpdateConstellationImages(camera->getDerivedPosition(), camera->getDerivedDirection(), q, frameSeconds);
  m_SolarSystem.Update(sun);
  UpdateBodyNames();
  UpdateNames(viewport->getCamera(), viewport->getCamera());
}

void CStarrySky::UpdateVisibility() {
  // At low quality with constellations not ready, only the low background shows. Otherwise the
  // full background entities show.
  const bool low = m_bLowQuality, ready = m_bConstellationsReady;
  if (m_pLowSpaceEntity) m_pLowSpaceEntity->setVisible(low && !ready);
  for (Ogre::Entity* entity : m_SpaceEntities) entity->setVisible(!low || ready);
  // Earth-mode stars exist only at full quality, and only before the constellations are ready.
  const bool starsVisible = !low && !ready;
  if (m_pEarthStars) {
    m_pEarthStars->setVisible(starsVisible);
    // Hiding alone would keep the mesh, so it is destroyed instead. The branch below rebuilds it
    // when the stars are wanted again.
    if (!starsVisible) DestroyStarEntity(m_pEarthStars);
  } else if (starsVisible && m_pSceneManager && m_pSkyNode) {
    // CreateEarthModeStars calls back into UpdateVisibility, which then takes the first branch, so
    // the recursion stops after one level.
    CreateEarthModeStars();
  }
}

// ---- the star meshes ----

float CStarrySky::EarthStarSide(float m, float m0, float L, float smin, float smax) {
  // The side shrinks linearly from smax for the brightest included star m0 to smin at the limit L.
  // With L = 7, m0 = -1 and m = 3, share is 0.5 and the side is 0.5 * (2 - 0.5) + 0.5 = 1.25 quad
  // units.
  const float span = L - m0;
  // When every included star is as bright as L, span is 0 and every star gets the largest side.
  const float share = span > 0.0f ? (L - m) / span : 1.0f;
  return (share * (smax - smin) + smin) * kQuadUnit;
}

uint8_t CStarrySky::EarthStarAlpha(float m, float a0, float a1) {
  // t maps magnitude 31.5 to 0 and -1.47 to 1. With a0 = 0.2 and a1 = 0.8, m = 15 gives t of about
  // 0.50, v of about 0.50 and alpha 127. m = 31.5 gives t = 0 and v = a0, alpha 51, while m =
  // -1.47 gives v = a1, alpha 204.
  const float t = (31.5f - m) / (31.5f - (-1.47f));
  float v;
  if (t <= a0) {
    v = a0;
  } else if (t >= a1) {
    v = a1;
  } else {
    v = (t - a0) / (a1 - a0);
  }
  // Clamped to 0..255 before truncation, so any v still yields a valid byte.
  return static_cast<uint8_t>(std::clamp(v * 255.0f, 0.0f, 255.0f));
}

uint32_t CStarrySky::EarthStarColour(uint32_t catalogueColour, uint8_t alpha) {
  // Keeps red, green and blue from the catalogue and puts alpha in the top byte: 0x00FFC080 with
  // alpha 127 becomes 0x7FFFC080.
  return (catalogueColour & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha) << 24);
}

bool CStarrySky::LowBackgroundScale(float extent, float& scale) {
  // Rejects zero, negative, NaN and infinite extents, leaving scale untouched.
  if (!(extent > 0.0f) || !std::isfinite(extent)) return false;
  // With an extent of 2, the mesh is scaled by kSkyRadius / 2.
  const float stretch = kSkyRadius / extent;
  // A tiny positive extent can still overflow the quotient to infinity.
  if (!std::isfinite(stretch)) return false;
  scale = stretch;
  return true;
}

void CStarrySky::ApplyStarTexture(const std::string& materialName, const char* textureName) {
  {
    // The loader's LoadTexture runs in its own scope, and its resolved name is not used. The
    // loader is gone before the texture manager is asked.
    CSceneLoader loader;
    std::string resolved;
    loader.LoadTexture(textureName, resolved);
  }
  Ogre::TexturePtr texture;
  try {
    texture = Ogre::TextureManager::getSingleton().load(textureName, "General", Ogre::TEX_TYPE_2D,
                                                        Ogre::MIP_DEFAULT, 1.0f);
  } catch (const Ogre::Exception& e) {
    // On failure the texture stays null, and the material keeps whatever texture it had.
    LogLine(std::string("StarrySky: cannot load ") + textureName + ": " + e.getDescription());
  }
  Ogre::Pass* pass = FirstPassOf(materialName);
  // Only the first texture unit of the first pass is replaced.
  if (texture && pass && pass->getNumTextureUnitStates() > 0) pass->getTextureUnitState(0)->setTexture(texture);
}

Ogre::Entity* CStarrySky::CreateSkyEntity(const std::string& name, const std::string& meshName,
                                          Ogre::uint16 priority, Ogre::SceneBlendType blending) {
  Ogre::Entity* entity = m_pSceneManager->createEntity(name, meshName, "General");
  m_pSkyNode->attachObject(entity);
  // Sky entities made here go into queue group 45, and the priority orders them inside it.
  entity->setRenderQueueGroupAndPriority(45, priority);
  // Depth is neither tested nor written, so draw order alone decides what covers what.
  if (Ogre::Pass* pass = FirstPass(entity)) {
    pass->setSceneBlending(blending);
    pass->setDepthCheckEnabled(false);
    pass->setDepthWriteEnabled(false);
  }
  return entity;
}

void CStarrySky::CreateEarthModeStars() {
  // Rebuilds from scratch: the old entity and mesh go first, even when the build below ends up
  // with no stars.
  DestroyStarEntity(m_pEarthStars);
  if (!m_pSceneManager || !m_pSkyNode) return;
  const float L = m_EarthParameters.faintLimit, smin = m_EarthParameters.minScale,
              smax = m_EarthParameters.maxScale, a0 = m_EarthParameters.alphaBegin,
              a1 = m_EarthParameters.alphaEnd;
  size_t n = 0;
  float m0 = L;
  // The first pass counts the stars at or brighter than L and finds the brightest, m0, so the
  // buffers can be sized exactly. m0 starts at L.
  for (const StarEntry& star : m_Stars) {
    const float m = star.Magnitude();
    if (m <= L) {
      ++n;
      m0 = std::min(m0, m);
    }
  }
  // When no star is included, no entity is made and UpdateVisibility is not called.
  if (n == 0) return;

  const std::string meshName = std::string(kEarthStarsName) + "_mesh";
  Ogre::VertexDeclaration* declaration = nullptr;
  Ogre::VertexData* vertexData = nullptr;
  Ogre::MeshPtr mesh = CreateQuadMesh(meshName, declaration, vertexData, 4 * n);
  size_t offset = 0;
  // Vertex layout, 32 bytes: position, packed colour, texture coordinates, then the two twinkle
  // phases as a second coordinate set.
  offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
  offset += declaration->addElement(0, offset, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE).getSize();
  offset += declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0).getSize();
  offset += declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 1).getSize();
  Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      offset, 4 * n, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  vertexData->vertexBufferBinding->setBinding(0, buffer);
  // The new buffer is written whole, 4 vertices per included star.
  auto* out = static_cast<uint8_t*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  for (const StarEntry& star : m_Stars) {
    const float m = star.Magnitude();
    // Uses the same test as the counting pass, so exactly n stars are written; a NaN magnitude
    // fails both.
    if (!(m <= L)) continue;
    const float side = EarthStarSide(m, m0, L, smin, smax);
    Ogre::Vector3 corners[4];
    QuadCorners(StarPosition(star.RightAscension(), star.Declination()), side, corners);
    const uint32_t colour = EarthStarColour(star.Colour(), EarthStarAlpha(m, a0, a1));
    // Each star gets its own two phases of up to pi, shared by its four corners. A rebuild draws
    // new ones.
    const float r1 = Random01() * Ogre::Math::PI;
    const float r2 = Random01() * Ogre::Math::PI;
    for (int c = 0; c < 4; ++c) {
      WriteFloats(out, {corners[c].x, corners[c].y, corners[c].z});
      WriteColour(out, colour);
      WriteFloats(out, {kCornerUV[c][0], kCornerUV[c][1], r1, r2});
    }
  }
  buffer->unlock();

  Ogre::SubMesh* sub = mesh->getSubMesh(0);
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = 6 * n;
  // Always 32-bit indices here, whatever n is.
  sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_32BIT, 6 * n, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  auto* indices = static_cast<uint32_t*>(sub->indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  FillQuadIndices(indices, n);
  sub->indexData->indexBuffer->unlock();

  const std::string materialName = std::string(kEarthStarsName) + "_material";
  // The material is made with CloneMaterial from StarrySkyEarth under this fixed name before the
  // texture is set on it.
  CloneMaterial("StarrySkyEarth", materialName, "General");
  sub->setMaterialName(materialName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  ApplyStarTexture(materialName, kStarTexture);
  // Infinite bounds keep the mesh from ever being culled.
  mesh->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE, true);
  mesh->load();

  m_pEarthStars = m_pSceneManager->createEntity(kEarthStarsName, meshName, "General");
  m_pSkyNode->attachObject(m_pEarthStars);
  // Queue group 45 like the other sky entities, but with no priority given.
  m_pEarthStars->setRenderQueueGroup(45);
  if (Ogre::Pass* pass = FirstPass(m_pEarthStars)) {
    // Each star's colour, weighted by its source alpha, is added to the frame, so the alpha byte
    // sets how much the star brightens it.
    pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
    pass->setDepthCheckEnabled(false);
    pass->setDepthWriteEnabled(false);
  }
  // twinkleAmbient is set only at build time, which is why the TwinkleAmbient link rebuilds.
  SetVertexConstant(m_pEarthStars, "twinkleAmbient", m_TwinkleAmbient);
  // This may destroy the new entity at once when the earth stars should not show.
  UpdateVisibility();
}

void CStarrySky::CreateStarrySkyModeStars() {
  DestroyStarEntity(m_pStellbrookStars);
  if (!m_pSceneManager || !m_pSkyNode) return;
  // The limit is read anew on each build.
  const float limit = UseFullStarCatalogue ? 100.0f : 7.0f;
  size_t n = 0;
  for (const StarEntry& star : m_Stars)
    if (star.Magnitude() < limit) ++n;
  auto& factors = StellbrookFactors();
  // Filled only on the first call. Later builds, even with another limit, reuse each star's pair
  // by its catalogue index.
  if (factors.empty()) {
    factors.resize(m_Stars.size());
    for (auto& f : factors) {
      // first is drawn from [0.75, 0.9] and second from [1.1, 1.25].
      f.first = 0.75f + Random01() * (0.9f - 0.75f);
      f.second = 1.1f + Random01() * (1.25f - 1.1f);
    }
  }
  // An empty catalogue has nothing to draw.
  if (n == 0) return;

  const std::string meshName = std::string(kStellbrookStarsName) + "_mesh";
  Ogre::VertexDeclaration* declaration = nullptr;
  Ogre::VertexData* vertexData = nullptr;
  Ogre::MeshPtr mesh = CreateQuadMesh(meshName, declaration, vertexData, 4 * n);
  size_t offset = 0;
  // Vertex layout, 56 bytes: a 4-component position, a normal slot, packed colour and three
  // coordinate pairs.
  offset += declaration->addElement(0, offset, Ogre::VET_FLOAT4, Ogre::VES_POSITION).getSize();
  offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL).getSize();
  offset += declaration->addElement(0, offset, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE).getSize();
  offset += declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0).getSize();
  offset += declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 1).getSize();
  offset += declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 2).getSize();
  Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      offset, 4 * n, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  vertexData->vertexBufferBinding->setBinding(0, buffer);
  auto* out = static_cast<uint8_t*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  for (size_t i = 0; i < m_Stars.size(); ++i) {
    const StarEntry& star = m_Stars[i];
    const float m = star.Magnitude();
    if (!(m < limit)) continue;
    const Ogre::Vector3 p = StarPosition(star.RightAscension(), star.Declination());
    Ogre::Vector3 corners[4];
    QuadCorners(p, kQuadUnit, corners);
    for (int c = 0; c < 4; ++c) {
      // Position with w = 1, then the star's centre p in the normal slot, the same for all four
      // corners. Quads use the fixed kQuadUnit side, unlike the earth stars.
      WriteFloats(out, {corners[c].x, corners[c].y, corners[c].z, 1.0f, p.x, p.y, p.z});
      WriteColour(out, star.Colour());
      // The third pair holds the magnitude and 0.
      WriteFloats(out, {kCornerUV[c][0], kCornerUV[c][1], factors[i].first, factors[i].second, m, 0.0f});
    }
  }
  buffer->unlock();

  Ogre::SubMesh* sub = mesh->getSubMesh(0);
  // 16-bit indices suffice while the largest index, 4n - 1, fits. That allows up to n = 16383
  // stars; more switch to 32-bit.
  const bool small = 4 * n <= 65535;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = 6 * n;
  sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      small ? Ogre::HardwareIndexBuffer::IT_16BIT : Ogre::HardwareIndexBuffer::IT_32BIT, 6 * n,
      Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  void* indices = sub->indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD);
  if (small) {
    FillQuadIndices(static_cast<uint16_t*>(indices), n);
  } else {
    FillQuadIndices(static_cast<uint32_t*>(indices), n);
  }
  sub->indexData->indexBuffer->unlock();

  const std::string materialName = std::string(kStellbrookStarsName) + "_material";
  CloneMaterial("StarrySkySS", materialName, "General");
  sub->setMaterialName(materialName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  ApplyStarTexture(materialName, kStarTexture);
  mesh->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE, true);
  mesh->load();

  // Priority 10 in the sky group with alpha blending; the shader constants are uploaded right
  // after.
  m_pStellbrookStars = CreateSkyEntity(kStellbrookStarsName, meshName, 10, Ogre::SBT_TRANSPARENT_ALPHA);
  UpdateStarrySkyModeStarParameters();
}

void CStarrySky::UpdateStarrySkyModeStarParameters() {
  // Without the mesh (an empty catalogue) there is nothing to upload to.
  if (!m_pSceneManager || !m_pSceneManager->hasEntity(kStellbrookStarsName)) return;
  const float L = m_StellbrookParameters.faintLimit, smin = m_StellbrookParameters.minScale,
              smax = m_StellbrookParameters.maxScale;
  float brightest = L;
  // The brightest magnitude over the whole catalogue, capped at L. With L = 7 and a brightest star
  // of -1.5, the amplitude is 8.5.
  for (const StarEntry& star : m_Stars) brightest = std::min(brightest, star.Magnitude());
  // Looked up by name, so the constants reach the entity of the latest build.
  Ogre::Entity* entity = m_pSceneManager->getEntity(kStellbrookStarsName);
  SetVertexConstant(entity, "twinkleAmbient", m_TwinkleAmbient);
  SetVertexConstant(entity, "minVisibleMagn", L);
  SetVertexConstant(entity, "magnAmplitude", L - brightest);
  SetVertexConstant(entity, "minScale", smin);
  SetVertexConstant(entity, "scaleAmplitude", smax - smin);
  // Keeps m_pStellbrookStars pointing at that same entity.
  m_pStellbrookStars = entity;
}

// ---- the space background ----

void CStarrySky::CreateSpaceBackground() {
  for (const char* name : {"Space01", "Space02", "Space03"}) {
    // Each of the three named entities has to be in the scene already, since the result is used
    // unchecked.
    Ogre::Entity* entity = m_pSceneManager->getEntity(name);
    if (Ogre::SceneNode* parent = entity->getParentSceneNode()) {
      // The entity's old node is emptied and destroyed, so anything else attached to it is
      // detached too.
      parent->detachAllObjects();
      m_pSceneManager->destroySceneNode(parent);
    }
    m_pSpaceNode->attachObject(entity);
    const std::string material = entity->getSubEntity(0)->getMaterialName();
    CloneMaterial("Space", material, "General");
    // Queue group 41, replace blending and no depth: the background overwrites colour without
    // touching depth.
    entity->setRenderQueueGroup(41);
    if (Ogre::Pass* pass = FirstPass(entity)) {
      pass->setSceneBlending(Ogre::SBT_REPLACE);
      pass->setDepthWriteEnabled(false);
      pass->setDepthCheckEnabled(false);
    }
    entity->setVisible(true);
    m_SpaceEntities.push_back(entity);
  }
  // The low-quality background is optional. It keeps its own node and is not moved under
  // m_pSpaceNode.
  if (m_pSceneManager->hasEntity("Space_low01")) {
    Ogre::Entity* entity = m_pSceneManager->getEntity("Space_low01");
    m_pLowSpaceEntity = entity;
    CloneMaterial("Space", entity->getSubEntity(0)->getMaterialName(), "General");
    if (Ogre::Pass* pass = FirstPass(entity)) {
      pass->setSceneBlending(Ogre::SBT_REPLACE);
      pass->setDepthWriteEnabled(false);
      pass->setDepthCheckEnabled(false);
    }
    entity->setRenderQueueGroup(41);
    // Stretched to the sky's radius.
    float scale = 1.0f;
    Ogre::SceneNode* node = entity->getParentSceneNode();
    // Scaled so that its X extent reaches kSkyRadius. A bad extent is logged and the scale left as
    // it is.
    if (!LowBackgroundScale(entity->getMesh()->getBounds().getMaximum().x, scale)) {
      LogLine("StarrySky: the low-quality background's extent along X is not positive; it is left unscaled.");
    } else if (node) {
      // Applied only when the entity has a parent node.
      node->setScale(Ogre::Vector3(scale));
    }
  }
  UpdateVisibility();
  // The uniform kSpaceUnit scale is set once the entities are attached; PlaceSpace later replaces
  // it.
  m_pSpaceNode->setScale(kSpaceUnit, kSpaceUnit, kSpaceUnit);
}

void CStarrySky::PlaceSpace(float roll, float pitch, float yaw, float scale, float offset) {
  if (!m_pSpaceNode) return;
  // Reset first so the turns do not pile up across calls. Yaw, pitch and roll are then applied in
  // that order, about the node's own axes by Ogre's default.
  m_pSpaceNode->resetOrientation();
  m_pSpaceNode->yaw(Ogre::Radian(yaw));
  m_pSpaceNode->pitch(Ogre::Radian(pitch));
  m_pSpaceNode->roll(Ogre::Radian(roll));
  // Saved because Update overwrites the node's orientation each frame with the sidereal turn times
  // this value.
  m_SpaceOrientation = m_pSpaceNode->getOrientation();
  // Pushed along its own Z axis by offset space units; scale stretches Z only.
  m_pSpaceNode->setPosition(m_SpaceOrientation.zAxis() * kSpaceUnit * offset);
  m_pSpaceNode->setScale(kSpaceUnit, kSpaceUnit, kSpaceUnit * scale);
}

// ---- the globe's mask under the background ----

float CStarrySky::MaskRadius(float halfExtent, float padding, float groundRadius) {
  // With halfExtent 1.02, padding 0.02 and groundRadius 0.99: 1.02 / 1.02 = 1, capped to 0.99,
  // times 0.98 gives about 0.970. A bad extent gives 0, which hides the mask.
  if (!(halfExtent > 0.0f) || !std::isfinite(halfExtent)) return 0.0f;
  // The bounding box may be padded beyond the mesh: take it off.
  float radius = halfExtent / (1.0f + std::max(padding, 0.0f));
  // A non-positive or non-finite ground radius is ignored.
  if (groundRadius > 0.0f && std::isfinite(groundRadius)) radius = std::min(radius, groundRadius);
  return radius * kMaskShrink;
}

bool CStarrySky::PaintsOpaquely(Ogre::Entity* entity) {
  // The mask stands in for the globe's pixels, so every sub-entity must paint its area fully. Any
  // doubt returns false, and the mask stays hidden.
  if (!entity || !entity->isVisible() || !entity->isInScene() || entity->getNumSubEntities() == 0) return false;
  for (unsigned i = 0; i < entity->getNumSubEntities(); ++i) {
    Ogre::SubEntity* sub = entity->getSubEntity(i);
    if (!sub->isVisible()) return false;
    const Ogre::MaterialPtr& material = sub->getMaterial();
    // The technique is chosen at LOD 0 for this sub-entity, and only its first pass is judged.
    Ogre::Technique* technique = material ? material->getBestTechnique(0, sub) : nullptr;
    if (!technique || technique->getNumPasses() == 0) return false;
    const Ogre::Pass* pass = technique->getPass(0);
    bool red = false, green = false, blue = false, alpha = false;
    pass->getColourWriteEnabled(red, green, blue, alpha);
    // Blending, alpha rejection, alpha to coverage, a non-solid polygon mode or a masked colour
    // channel could each leave pixels the globe does not fully cover, where the background would
    // then be missing.
    if (pass->isTransparent() || pass->getAlphaRejectFunction() != Ogre::CMPF_ALWAYS_PASS ||
        pass->isAlphaToCoverageEnabled() || pass->getPolygonMode() != Ogre::PM_SOLID || !(red && green && blue))
      return false;
  }
  return true;
}

void CStarrySky::CreateBackgroundMask() {
  // Built once; later calls return at once while the mask exists.
  if (m_pBackgroundMask || !m_pSceneManager) return;
  const std::string meshName = std::string(kMaskName) + "_mesh";
  Ogre::VertexDeclaration* declaration = nullptr;
  Ogre::VertexData* vertexData = nullptr;
  // 25 rings of 49 vertices, 1225 in all, so 16-bit indices fit. The seam's column appears twice,
  // at 0 and at 2 pi.
  const size_t vertices = (kMaskRings + 1) * (kMaskSegments + 1);
  Ogre::MeshPtr mesh = CreateQuadMesh(meshName, declaration, vertexData, vertices);
  declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      3 * sizeof(float), vertices, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  vertexData->vertexBufferBinding->setBinding(0, buffer);
  auto* out = static_cast<uint8_t*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  for (unsigned ring = 0; ring <= kMaskRings; ++ring) {
    const float theta = Ogre::Math::PI * static_cast<float>(ring) / kMaskRings;
    for (unsigned segment = 0; segment <= kMaskSegments; ++segment) {
      const float phi = Ogre::Math::TWO_PI * static_cast<float>(segment) / kMaskSegments;
      // Unit-sphere points with the poles on Z: ring 0 is the north pole and ring 24 the south,
      // each repeated 49 times.
      WriteFloats(out, {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
    }
  }
  buffer->unlock();
  // Counter-clockwise seen from outside; the triangles that the poles
  // squeeze to nothing are left out.
  std::vector<uint16_t> indices;
  const unsigned row = kMaskSegments + 1;
  for (unsigned ring = 0; ring < kMaskRings; ++ring) {
    for (unsigned segment = 0; segment < kMaskSegments; ++segment) {
      const uint16_t a = static_cast<uint16_t>(ring * row + segment), b = static_cast<uint16_t>(a + row),
                     c = static_cast<uint16_t>(b + 1), d = static_cast<uint16_t>(a + 1);
      // Ring 0 keeps only a, b, c and the last ring only a, c, d. That gives 48 + 22 * 96 + 48 =
      // 2208 triangles, or 6624 indices.
      if (ring + 1 < kMaskRings) indices.insert(indices.end(), {a, b, c});
      if (ring > 0) indices.insert(indices.end(), {a, c, d});
    }
  }
  Ogre::SubMesh* sub = mesh->getSubMesh(0);
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = indices.size();
  sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_16BIT, indices.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  sub->indexData->indexBuffer->writeData(0, indices.size() * sizeof(uint16_t), indices.data(), true);
  sub->setMaterialName(kMaskMaterial, "General");
  // Unit bounds and radius 1 match the vertices, so the node's scale alone sets the mask's size.
  mesh->_setBounds(Ogre::AxisAlignedBox(-Ogre::Vector3::UNIT_SCALE, Ogre::Vector3::UNIT_SCALE), false);
  mesh->_setBoundingSphereRadius(1.0f);
  mesh->load();

  m_pBackgroundMask = m_pSceneManager->createEntity(kMaskName, meshName, "General");
  m_pBackgroundMask->setRenderQueueGroup(kMaskQueueGroup);
  // Hidden until UpdateBackgroundMask finds an opaque globe.
  m_pBackgroundMask->setVisible(false);
  m_pMaskNode = m_pSceneManager->getRootSceneNode()->createChildSceneNode(kMaskNodeName);
  m_pMaskNode->attachObject(m_pBackgroundMask);
  m_pMaskListener = std::make_unique<CBackgroundMaskListener>();
  // The listener lives as long as the mask.
  m_pSceneManager->addRenderQueueListener(m_pMaskListener.get());
}

void CStarrySky::DestroyBackgroundMask() {
  // Removed before reset, so the scene manager never calls a freed listener.
  if (m_pSceneManager && m_pMaskListener) m_pSceneManager->removeRenderQueueListener(m_pMaskListener.get());
  m_pMaskListener.reset();
  if (m_pBackgroundMask) {
    // The name is taken before the entity is destroyed.
    const std::string mesh = m_pBackgroundMask->getMesh()->getName();
    if (m_pMaskNode) m_pMaskNode->detachObject(m_pBackgroundMask);
    if (m_pSceneManager) m_pSceneManager->destroyEntity(m_pBackgroundMask);
    Ogre::MeshManager::getSingleton().remove(mesh, "General");
    m_pBackgroundMask = nullptr;
  }
  if (m_pMaskNode && m_pSceneManager) m_pSceneManager->destroySceneNode(m_pMaskNode);
  m_pMaskNode = nullptr;
}

void CStarrySky::UpdateBackgroundMask(Ogre::Entity* globe, float groundRadius) {
  if (!m_pSceneManager) return;
  float radius = 0.0f;
  if (PaintsOpaquely(globe)) {
    const Ogre::AxisAlignedBox& bounds = globe->getMesh()->getBounds();
    const Ogre::Vector3 scale = globe->getParentNode()->_getDerivedScale();
    // The smallest scaled half size over the three axes, so a squashed globe gets the radius of
    // its narrowest axis.
    const float halfExtent = std::min({bounds.getHalfSize().x * std::fabs(scale.x),
                                       bounds.getHalfSize().y * std::fabs(scale.y),
                                       bounds.getHalfSize().z * std::fabs(scale.z)});
    // Infinite bounds count as 0, which makes MaskRadius return 0.
    radius = MaskRadius(bounds.isFinite() ? halfExtent : 0.0f,
                        Ogre::MeshManager::getSingleton().getBoundsPaddingFactor(), groundRadius);
  }
  // The mask is built lazily, on the first call with a positive radius.
  if (radius > 0.0f) CreateBackgroundMask();
  // With no mask built and none needed, there is nothing to hide.
  if (!m_pBackgroundMask) return;
  const bool shown = radius > 0.0f;
  if (shown) {
    // Centred on the globe's world bounding box and scaled from the unit sphere up to radius.
    m_pMaskNode->setPosition(globe->getWorldBoundingBox(true).getCenter());
    m_pMaskNode->setScale(Ogre::Vector3(radius));
    // Shown in the same views as the globe.
    m_pBackgroundMask->setVisibilityFlags(globe->getVisibilityFlags());
  }
  m_pBackgroundMask->setVisible(shown);
  // Tells the listener whether to mark the stencil.
  m_pMaskListener->m_Shown = shown;
}

// ---- tuning ----

void CStarrySky::ListenParameters() {
  // Default values paired with their keys. Keys used by links below but absent here, such as
  // BoundariesLinesWidth or AnimationTime, get nothing from this table.
  static const std::pair<const char*, float> kDefaults[] = {
      {"StarrySky.Stars.StarrySkyMode.MinVisibleMagnitude", 7.0f},
      {"StarrySky.Stars.StarrySkyMode.MinVisibleScale", 0.5f},
      {"StarrySky.Stars.StarrySkyMode.MaxVisibleScale", 2.0f},
      {"StarrySky.Stars.StarrySkyMode.AlphaBegin", 0.2f},
      {"StarrySky.Stars.StarrySkyMode.AlphaEnd", 0.8f},
      {"StarrySky.Stars.EarthMode.MinVisibleMagnitude", 7.0f},
      {"StarrySky.Stars.EarthMode.MinVisibleScale", 0.5f},
      {"StarrySky.Stars.EarthMode.MaxVisibleScale", 2.0f},
      {"StarrySky.Stars.EarthMode.AlphaBegin", 0.2f},
      {"StarrySky.Stars.EarthMode.AlphaEnd", 0.8f},
      {"StarrySky.Constellations.LinesWidth", 1.0f},
      {"StarrySky.Test.ConstellationsMode", 1.0f},
      {"StarrySky.Test.Boundaries", 1.0f},
      {"StarrySky.Stars.TwinkleSpeed", 1.0f},
      {"StarrySky.Stars.TwinkleAmbient", 0.5f},
      {"StarrySky.Constellations.StarsMultipler", 2.0f},
      {"StarrySky.Constellations.LinesIndent", 3.0f},
      {"StarrySky.Constellations.Color.a", 1.0f},
      {"StarrySky.Constellations.Color.r", 1.0f},
      {"StarrySky.Constellations.Color.g", 1.0f},
      {"StarrySky.Constellations.Color.b", 1.0f},
      {"StarrySky.Images.Color.alpha", 1.0f},
      {"StarrySky.Images.Color.r", 1.0f},
      {"StarrySky.Images.Color.g", 1.0f},
      {"StarrySky.Images.Color.b", 1.0f},
      {"StarrySky.Images.MinBrightness", 1.0f},
      {"StarrySky.Images.MaxBrightness", 1.0f},
      {"StarrySky.Images.FixedMaxBrightnessAngle", 10.0f},
      {"StarrySky.Images.MinBrightnessAngle", 40.0f},
      {"StarrySky.Images.MaxBrightnessAngle", 5.0f},
      {"StarrySky.Space.Roll", -0.19f},
      {"StarrySky.Space.Pitch", 0.46f},
      {"StarrySky.Space.Yaw", -1.02f},
      {"StarrySky.Space.Scale", 1.0f},
      {"StarrySky.Space.Offset", 1.0f},
  };
  // Each key goes to GetParameter with its default before any link is added.
  for (const auto& [key, value] : kDefaults) GetParameter(key, value);

  auto scales = [](StarParameters& p, float limit, float minimum, float maximum) {
    p.faintLimit = limit;
    p.minScale = std::max(minimum, 0.0f);
    p.maxScale = std::max(maximum, 0.0f);
    // Scales are made non-negative, and the minimum is lowered to the maximum if it is larger: min
    // 3 and max 2 become 2 and 2.
    if (p.maxScale < p.minScale) p.minScale = p.maxScale;
  };
  AddParameterLink("StarrySky.Stars.StarrySkyMode.MinVisibleMagnitude",
                   "StarrySky.Stars.StarrySkyMode.MinVisibleScale",
                   "StarrySky.Stars.StarrySkyMode.MaxVisibleScale", [this, scales](float l, float a, float b) {
                     scales(m_StellbrookParameters, l, a, b);
                     // A change of the Stellbrook limit or scales only re-uploads shader
                     // constants, with no rebuild. Before the constellations are ready, the values
                     // are only stored.
                     if (m_bConstellationsReady) UpdateStarrySkyModeStarParameters();
                   });
  AddParameterLink("StarrySky.Stars.StarrySkyMode.AlphaBegin", "StarrySky.Stars.StarrySkyMode.AlphaEnd",
                   [this](float a0, float a1) {
                     // Both alphas are clamped to [0, 1].
                     m_StellbrookParameters.alphaBegin = std::clamp(a0, 0.0f, 1.0f);
                     m_StellbrookParameters.alphaEnd = std::clamp(a1, 0.0f, 1.0f);
                     if (m_bConstellationsReady) {
                       CreateStarrySkyModeStars();
                       CreateConstellationStars();
                     }
                   });
  AddParameterLink("StarrySky.Stars.EarthMode.MinVisibleMagnitude", "StarrySky.Stars.EarthMode.MinVisibleScale",
                   "StarrySky.Stars.EarthMode.MaxVisibleScale", [this, scales](float l, float a, float b) {
                     scales(m_EarthParameters, l, a, b);
                     // Earth-mode changes rebuild the earth mesh once the stars are initialised.
                     if (m_bStarsInitialised) CreateEarthModeStars();
                   });
  AddParameterLink("StarrySky.Stars.EarthMode.AlphaBegin", "StarrySky.Stars.EarthMode.AlphaEnd",
                   [this](float a0, float a1) {
                     m_EarthParameters.alphaBegin = std::clamp(a0, 0.0f, 1.0f);
                     m_EarthParameters.alphaEnd = std::clamp(a1, 0.0f, 1.0f);
                     if (m_bStarsInitialised) CreateEarthModeStars();
                   });
  AddParameterLink("StarrySky.Constellations.StarsMultipler", [this](float value) {
    m_ConstellationStarsMultiplier = value;
    if (m_bConstellationsReady) {
      CreateStarrySkyModeStars();
      CreateConstellationStars();
    }
    // The earth stars are rebuilt only at full quality.
    if (m_bStarsInitialised && !m_bLowQuality) CreateEarthModeStars();
  });
  AddParameterLink("StarrySky.Constellations.LinesIndent", [this](float value) {
    // Stored as the value times 500000, so a setting of 3 becomes 1500000.
    m_LineIndent = value * 500000.0f;
    if (m_bConstellationsReady) CreateConstellationLines();
  });
  AddParameterLink("StarrySky.Constellations.LinesWidth", "StarrySky.Constellations.BoundariesLinesWidth",
                   [this](float lines, float boundaries) {
                     m_LineWidth = std::max(lines, 0.0f);
                     m_BoundaryLineWidth = std::max(boundaries, 0.0f);
                     ApplyLineStyle();
                   });
  AddParameterLink("StarrySky.Test.ConstellationsMode", [this](float value) {
    // A value of 4 gives mode 1. A negative value such as -1 leaves remainder -1, which falls
    // through to mode 2.
    const int r = static_cast<int>(value) % 3;
    SetConstellationsMode(r == 0 ? 0 : r == 1 ? 1 : 2);
  });
  AddParameterLink("StarrySky.Test.Boundaries", [this](float value) {
    // Only the lowest bit counts: 2 hides the boundaries and 3 shows them.
    m_BoundariesVisible = (static_cast<int>(value) & 1) != 0;
    ApplyLineStyle();
  });
  AddParameterLink("StarrySky.Stars.TwinkleSpeed", [this](float value) { m_TwinkleSpeed = value; });
  AddParameterLink("StarrySky.Stars.TwinkleAmbient", [this](float value) {
    m_TwinkleAmbient = value;
    // The new value reaches the star shaders through these rebuilds, which set twinkleAmbient.
    if (m_bStarsInitialised && !m_bLowQuality) CreateEarthModeStars();
    if (m_bConstellationsReady) CreateStarrySkyModeStars();
  });
  AddParameterLink("StarrySky.Constellations.Color.a", "StarrySky.Constellations.Color.r",
                   "StarrySky.Constellations.Color.g", "StarrySky.Constellations.Color.b",
                   [this](float a, float r, float g, float b) {
                     m_LineColour = Ogre::ColourValue(r, g, b, a);
                     ApplyLineStyle();
                   });
  AddParameterLink("StarrySky.Constellations.BoundariesColor.a", "StarrySky.Constellations.BoundariesColor.r",
                   "StarrySky.Constellations.BoundariesColor.g", "StarrySky.Constellations.BoundariesColor.b",
                   [this](float a, float r, float g, float b) {
                     m_BoundaryColour = Ogre::ColourValue(r, g, b, a);
                     ApplyLineStyle();
                   });
  AddParameterLink("StarrySky.Images.Color.alpha", "StarrySky.Images.Color.r", "StarrySky.Images.Color.g",
                   "StarrySky.Images.Color.b", [this](float alpha, float r, float g, float b) {
                     auto byte = [](float c) {
                       return static_cast<uint32_t>(std::clamp(c * 255.0f, 0.0f, 255.0f));
                     };
                     // Packed like the catalogue colour, with alpha in the top byte: r = 1, g =
                     // 0.5, b = 0 and alpha 1 give 0xFF007FFF.
                     m_ImageColour = byte(alpha) << 24 | byte(b) << 16 | byte(g) << 8 | byte(r);
                     RefreshConstellationImages(true, false);
                   });
  AddParameterLink("StarrySky.Images.MinBrightness", "StarrySky.Images.MaxBrightness",
                   "StarrySky.Images.FixedMaxBrightnessAngle", "StarrySky.Images.MinBrightnessAngle",
                   "StarrySky.Images.MaxBrightnessAngle", [this](float lo, float hi, float fixed, float a, float b) {
                     m_ImageBrightness[0] = lo;
                     m_ImageBrightness[1] = hi;
                     // All three angles are stored in radians.
                     m_ImageAngles[0] = Ogre::Degree(fixed).valueRadians();
                     m_ImageAngles[1] = Ogre::Degree(a).valueRadians();
                     m_ImageAngles[2] = Ogre::Degree(b).valueRadians();
                     RefreshConstellationImages(false, true);
                   });
  AddParameterLink("StarrySky.Images.AnimationTime", [this](float value) { m_ImageAnimationTime = value; });
  AddParameterLink("StarrySky.Space.Roll", "StarrySky.Space.Pitch", "StarrySky.Space.Yaw", "StarrySky.Space.Scale",
                   "StarrySky.Space.Offset",
                   [this](float roll, float pitch, float yaw, float scale, float offset) {
                     PlaceSpace(roll, pitch, yaw, scale, offset);
                   });
  AddParameterLink("StarrySky.PickObjects.StarsPickSize", [this](float value) {
    m_StarsPickSize = value;
    // The pick radius is the setting times CStarPickObject::kRadius.
    SetStarPickRadius(value * CStarPickObject::kRadius);
  });
  AddParameterLink("StarrySky.Planets.ScaleAnimationSpeed",
                   [this](float value) { m_NameFadeTimer.SetSpeed(value); });
  // The caption settings of the name groups; a group with caption text
  // makes it again.
  auto setNameCaptions = [this](float CEarthObjectsGroup::*setting, float value) {
    for (CEarthObjectsGroup* group : {m_pStarNames, m_pConstellationNames, m_pBodyNames}) {
      if (!group) continue;
      // Writes the chosen member through the member pointer on each group that exists.
      group->*setting = value;
      if (group->m_pCaptions) group->RebuildCaptions(group->m_BaseMaterial);
    }
  };
  AddParameterLink("TextLineInterval", [this, setNameCaptions](float value) {
    m_NameLineInterval = value;
    setNameCaptions(&CEarthObjectsGroup::m_LineInterval, value);
  });
  AddParameterLink("TextLetterSpacing", [this, setNameCaptions](float value) {
    m_NameLetterSpacing = value;
    setNameCaptions(&CEarthObjectsGroup::m_LetterSpacing, value);
  });
}
