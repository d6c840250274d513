/*
 * Keeps the Sun billboard and its directional light at a point on a sphere of radius kSkyRadius,
 * turns the billboard toward the camera, spins it with noise and camera motion, and measures how
 * much of its disc is visible. Init must run first: it claims the billboard, light and rays and
 * builds the test mesh and flares. Each frame Update moves and spins the Sun and lays test points
 * around a point inside the far plane. UpdateObturation then counts those points with two
 * occlusion queries, lets the rays refine the share and stores it under key -1 of m_Visibility.
 */
#include "sky/Sun.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreHardwareOcclusionQuery.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cstdio>

#include "Engine/Astro/AstroClock.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/MaterialUtils.h"
#include "Engine/util/PerlinNoise.h"
#include "app/FrameClock.h"
#include "earth/EarthCamera.h"
#include "sky/LensFlares.h"

namespace {

// A zero vector comes back unchanged; UpdateObturation tests U for exactly that case.
Ogre::Vector3 NormalisedOrSame(Ogre::Vector3 v) {
  if (v.length() > 0.0f) v.normalise();
  return v;
}

Ogre::RenderSystem* CurrentRenderSystem() {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  return root ? root->getRenderSystem() : nullptr;
}

}  // namespace

CSun::CSun() : m_SpinAngle(100.0f * Ogre::Math::UnitRandom()) {}

// The test mesh's name is read before its entity is destroyed and the mesh removed after; queries
// are released only while a render system still exists.
CSun::~CSun() {
  delete m_pLensFlares;
  m_pLensFlares = nullptr;
  if (m_pTestEntity) {
    const std::string mesh = m_pTestEntity->getMesh()->getName();
    if (m_pSceneManager) m_pSceneManager->destroyEntity(m_pTestEntity);
    m_pTestEntity = nullptr;
    Ogre::MeshManager::getSingleton().remove(mesh, "General");
  }
  if (Ogre::RenderSystem* rs = CurrentRenderSystem()) {
    if (m_pVisibleQuery) rs->destroyHardwareOcclusionQuery(m_pVisibleQuery);
    if (m_pTotalQuery) rs->destroyHardwareOcclusionQuery(m_pTotalQuery);
  }
  m_pVisibleQuery = m_pTotalQuery = nullptr;
  if (m_pLight) {
    if (Ogre::SceneManager* manager = m_pLight->_getManager()) manager->destroyLight(m_pLight);
    m_pLight = nullptr;
  }
}

void CSun::Init(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
  SetTuningControl(tuning);
  m_pSceneManager = sceneManager;
  // Without a scene manager or the billboard bb2_Sun01 nothing is claimed; m_pNode and
  // m_pTestEntity stay null, so Update and UpdateObturation stop early.
  if (!sceneManager || !sceneManager->hasEntity("bb2_Sun01")) return;
  m_pEntity = sceneManager->getEntity("bb2_Sun01");
  m_pNode = m_pEntity->getParentSceneNode();
  m_pLight = sceneManager->getLight("Sun");
  m_pLight->setType(Ogre::Light::LT_DIRECTIONAL);

  // The first sub-entity's material name must be read here, before setMaterialName replaces it
  // with Sun.
  if (m_pEntity->getNumSubEntities() > 0) CopyMaterialProperties(m_pEntity->getSubEntity(0)->getMaterialName(), "Sun");
  m_pEntity->setMaterialName("Sun");
  if (Ogre::Pass* pass = FirstPass(m_pEntity)) {
    // Additive blending with source alpha and one brightens what lies behind; with depth test and
    // write off the disc neither is hidden by nor hides other geometry.
    pass->setSceneBlending(Ogre::SBT_ADD);
    pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
    pass->setDepthCheckEnabled(false);
    pass->setDepthWriteEnabled(false);
  }
  m_pEntity->setRenderQueueGroupAndPriority(47, 50);

  CreateTestEntity();
  m_pLensFlares = new CLensFlaresSystem(sceneManager);
  for (int i = 0; i < 17; ++i) {
    char texture[32];
    std::snprintf(texture, sizeof(texture), "Flare%02i.jpg", i);
    m_pLensFlares->AddFlare(i, texture);
  }
  m_pLensFlares->ListenParameters("Sun.LensFlares.", tuning);
  // The rays are claimed before ListenParameters so m_Rays is filled when the Sun.ScaleFactor link
  // averages their distances; with no rays the radius would be 0.
  m_Rays.ListenParameters(sceneManager, tuning);
  ListenParameters();

  if (m_pNode) {
    m_pLensFlares->m_Enabled = true;
    m_pNode->setVisible(true, true);
    m_Visible = true;
  }
  m_Position = ComputePosition();
  if (m_pNode) m_pNode->setPosition(m_Position);
  PointLight();
}

void CSun::CreateTestEntity() {
  if (m_pSceneManager->hasEntity("SunTestEntity")) {
    Ogre::Entity* old = m_pSceneManager->getEntity("SunTestEntity");
    const std::string mesh = old->getMesh()->getName();
    m_pSceneManager->destroyEntity(old);
    Ogre::MeshManager::getSingleton().remove(mesh, "General");
  }
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(MakeUniqueName("SunTestEntity"), "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_POINT_LIST;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  // kTestSpokes * kTestRings = 20 * 5 = 100 points, drawn as a plain list with no indices.
  sub->vertexData->vertexCount = kTestSpokes * kTestRings;
  sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      12, kTestSpokes * kTestRings, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE, false);
  sub->vertexData->vertexBufferBinding->setBinding(0, buffer);
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = 0;
  sub->setMaterialName("Simple");
  // Infinite bounds keep the points from being frustum-culled wherever they are moved.
  mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), true);
  mesh->_setBoundingSphereRadius(100000.0f);
  mesh->load();
  m_pTestEntity = m_pSceneManager->createEntity(MakeUniqueName("LensFlares"), mesh->getName(), "General");
}

void CSun::ListenParameters() {
  GetParameter("Sun.ScaleFactor", 20.0f);
  AddParameterLink("Sun.ScaleFactor", [this](float value) {
    // The rays sit on the rim: their mean distance is the disc's radius in
    // the billboard's own units. Without rays the radius is 0.
    float sum = 0.0f;
    int count = 0;
    for (const SunRaySystem::CRay* ray : m_Rays.m_Rays) {
      if (Ogre::SceneNode* node = ray->entity ? ray->entity->getParentSceneNode() : nullptr) {
        sum += node->getPosition().length();
        ++count;
      }
    }
    // Example: rays whose nodes sit 0.5 units from the Sun's node with ScaleFactor 20 give
    // m_SunRadius 10. Only X and Z are scaled because Update turns local Y toward the camera, so
    // the disc lies in the local XZ plane.
    m_SunRadius = count > 0 ? value * sum / static_cast<float>(count) : 0.0f;
    if (m_pNode) m_pNode->setScale(value, 1.0f, value);
    if (m_pEntity)
      m_pEntity->getMesh()->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), true);
  });
  GetParameter("Sun.Rotation.SpeedOnCameraMove", 3.0f);
  AddParameterLink("Sun.Rotation.SpeedOnCameraMove", [this](float value) { m_CameraMoveSpeed = value; });
  const std::string n = "Sun.Rotation.Noise.";
  GetParameter(n + "NoiseFreq", 1.1f);
  GetParameter(n + "NoiseScale", 0.2f);
  GetParameter(n + "NoiseStr", 0.2f);
  GetParameter(n + "Speed", 0.2f);
  AddParameterLink(n + "NoiseFreq", n + "NoiseScale", n + "NoiseStr", n + "Speed",
                   [this](float freq, float scale, float strength, float speed) {
                     m_NoiseFrequency = freq;
                     m_NoiseScale = scale;
                     m_NoiseStrength = strength;
                     m_NoiseSpeed = speed;
                   });
}

void CSun::PointLight() {
  if (!m_pLight) return;
  // A light shines along its node's -Z.
  Ogre::SceneNode* node = m_pLight->getParentSceneNode();
  if (!node) {
    node = m_pLight->_getManager()->getRootSceneNode()->createChildSceneNode();
    node->attachObject(m_pLight);
  }
  // Minus the Sun's direction makes the light shine from the Sun toward the origin.
  node->setDirection(-GetDirection(), Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
}

Ogre::Vector3 CSun::ComputePosition() {
  float latitude = 0.0f, longitude = 0.0f;
  ComputeSubsolarPoint(latitude, longitude, 0.0);
  Ogre::Vector3 position;
  LatLongToSpherePoint(position, latitude, kSkyRadius, longitude);
  return position;
}

Ogre::Vector3 CSun::GetDirection() const {
  if (!m_pNode) return Ogre::Vector3::UNIT_Y;
  const Ogre::Vector3 position = m_pNode->getPosition();
  return position.isZeroLength() ? position : position.normalisedCopy();
}

Ogre::Camera* CSun::ActiveCamera(CEarthCameraManager* cameras) const {
  if (cameras) return cameras->m_pCamera;
  Ogre::Viewport* viewport = m_pSceneManager ? m_pSceneManager->getCurrentViewport() : nullptr;
  return viewport ? viewport->getCamera() : nullptr;
}

bool CSun::NearSun(Ogre::Camera* camera, Ogre::Vector3& P, Ogre::Vector3& F, Ogre::Vector3& U, float& scale) const {
  if (!camera) return false;
  const Ogre::Vector3 eye = camera->getDerivedPosition();
  // F points from the eye to the Sun, R = F x up is the view's right and U = R x F its up: an
  // orthonormal frame unless F runs along the camera's up.
  F = NormalisedOrSame(m_Position - eye);
  const Ogre::Vector3 R = NormalisedOrSame(F.crossProduct(camera->getDerivedUp()));
  U = NormalisedOrSame(R.crossProduct(F));
  // P lies at 90% of the far clip distance along F, and scale turns sizes at the Sun into sizes at
  // P. Example: far clip 1e6 gives D = 9e5; at dist 3e8, scale 0.003 turns a radius of 10 into
  // 0.03.
  const float D = 0.9f * camera->getFarClipDistance();
  const float dist = (m_Position - eye).length();
  P = eye + F * D;
  scale = dist > 0.0f ? D / dist : 0.0f;
  return true;
}

void CSun::Update(CEarthCameraManager* cameras, float timeScale) {
  m_Rays.m_TimeScale = timeScale;
  // Done before the visibility check so the rays' countdowns follow the time scale even while the
  // Sun is hidden.
  for (SunRaySystem::CRay* ray : m_Rays.m_Rays) ray->countdown.SetSpeed(-timeScale);
  Ogre::Camera* camera = ActiveCamera(cameras);
  if (!m_Visible || !m_pNode) return;

  m_Position = ComputePosition();
  m_pNode->setPosition(m_Position);
  PointLight();
  if (!camera) return;

  const Ogre::Vector3 eye = camera->getDerivedPosition();
  const Ogre::Vector3 F = NormalisedOrSame(m_Position - eye);
  const Ogre::Vector3 R = NormalisedOrSame(F.crossProduct(camera->getDerivedUp()));
  const Ogre::Vector3 U = NormalisedOrSame(R.crossProduct(F));
  // Axes (-R, -F, U) turn the billboard's local Y from the Sun toward the eye and its local Z
  // along the view's up.
  const Ogre::Quaternion facing(-R, -F, U);

  const float delta = g_pFrameClock ? g_pFrameClock->Delta : 0.0f;
  m_NoiseTime += delta * timeScale;
  const float n = PerlinNoise3(m_Position.y * m_NoiseScale, m_Position.z * m_NoiseScale, m_NoiseTime * m_NoiseFrequency);
  // The angle gained from noise is added once a frame and is not scaled by the frame's length.
  m_SpinAngle += n * m_NoiseStrength * m_NoiseSpeed;

  const float d1 = camera->getDerivedRight().dotProduct(F);
  const float d2 = camera->getDerivedUp().dotProduct(F);
  // The first frame only seeds the previous dots, so the camera term starts at zero instead of
  // jumping.
  if (!m_HasPreviousDots) {
    m_PreviousRightDot = d1;
    m_PreviousUpDot = d2;
    m_HasPreviousDots = true;
  }
  // Example: right dot 0.10 to 0.12, up dot unchanged, speed 3: (0.02 + 0) * 0.5 * 3 = 0.03
  // radians.
  m_SpinAngle += ((d1 - m_PreviousRightDot) + (d2 - m_PreviousUpDot)) * 0.5f * m_CameraMoveSpeed;
  m_PreviousRightDot = d1;
  m_PreviousUpDot = d2;
  m_pNode->setOrientation(facing * Ogre::Quaternion(Ogre::Radian(m_SpinAngle), Ogre::Vector3::UNIT_Y));

  if (m_HighQualityOff || !m_pTestEntity) return;
  Ogre::Vector3 P, F2, U2;
  float scale = 0.0f;
  // NearSun's F and U match those above, so only P and scale are used; the test points span the
  // disc's radius at P, spun about the view axis, and the flares aim at P.
  NearSun(camera, P, F2, U2, scale);
  UpdateTestPoints(P, U * m_SunRadius * scale, F);
  if (m_LensFlaresEnabled && m_pLensFlares) m_pLensFlares->m_SunPoint = P;
}

void CSun::UpdateTestPoints(const Ogre::Vector3& centre, const Ogre::Vector3& radiusVector, const Ogre::Vector3& axis) {
  if (!m_pTestEntity) return;
  Ogre::SubMesh* sub = m_pTestEntity->getMesh()->getSubMesh(0);
  Ogre::HardwareVertexBufferSharedPtr buffer = sub->vertexData->vertexBufferBinding->getBuffer(0);
  auto* out = static_cast<float*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  for (int i = 0; i < kTestSpokes; ++i) {
    // Spoke i is the radius vector turned by -i * 18 degrees about the axis, so 20 spokes close
    // the circle.
    const Ogre::Quaternion turn(Ogre::Degree(-static_cast<float>(i) * 360.0f / kTestSpokes), axis);
    const Ogre::Vector3 v = turn * radiusVector;
    for (int j = 0; j < kTestRings; ++j) {
      // Rings sit at (j + 1) / 5 of the radius, 0.2 to 1.0: the outer ring is on the rim and the
      // centre itself is never sampled.
      const Ogre::Vector3 p = centre + v * static_cast<float>(j + 1) / static_cast<float>(kTestRings);
      *out++ = p.x;
      *out++ = p.y;
      *out++ = p.z;
    }
  }
  buffer->unlock();
}

void CSun::UpdateObturation(CEarthCameraManager* cameras, const Ogre::Sphere& coveringSphere) {
  // Nothing to measure in low quality or when Init found no Sun.
  if (m_HighQualityOff || !m_pTestEntity) return;
  Ogre::Camera* camera = ActiveCamera(cameras);
  Ogre::Vector3 P, F, U;
  float scale = 0.0f;
  if (!NearSun(camera, P, F, U, scale)) return;
  // A zero U means the view frame collapsed; the radius is then 0.
  const float r = U.isZeroLength() ? 0.0f : m_SunRadius * scale;
  // Key -1 holds this measurement; TestRays with key -1 then overwrites each ray's whole flag
  // word, and the rays' Update returns the smaller of the unblocked-ray share and this fraction.
  m_Visibility[-1] = std::clamp(QueryVisibleFraction(P, r), 0.0f, 1.0f);
  m_Rays.TestRays(P, coveringSphere, -1, r);
  m_Visibility[-1] = m_Rays.Update(cameras, P, m_Visibility[-1], GetObturation(), m_NoiseTime, r);
}

float CSun::GetObturation() const {
  float sum = 0.0f;
  for (const auto& entry : m_Visibility) sum += entry.second;
  return std::clamp(sum, 0.0f, 1.0f);
}

float CSun::QueryVisibleFraction(const Ogre::Vector3& centre, float radius) {
  float result = 0.0f;
  Ogre::Viewport* viewport = m_pSceneManager ? m_pSceneManager->getCurrentViewport() : nullptr;
  Ogre::Camera* camera = viewport ? viewport->getCamera() : nullptr;
  // The scene's current viewport camera is used here, not the camera manager's; a disc outside its
  // frustum reports 0 without queries.
  if (!m_Visible || !camera || !m_pTestEntity) return 0.0f;
  if (!camera->isVisible(Ogre::Sphere(centre, radius))) return 0.0f;
  Ogre::RenderSystem* rs = CurrentRenderSystem();
  if (!rs) return 0.0f;
  if (!m_pVisibleQuery) m_pVisibleQuery = rs->createHardwareOcclusionQuery();
  if (!m_pTotalQuery) m_pTotalQuery = rs->createHardwareOcclusionQuery();

  // The counts of the previous frame's queries.
  if (m_QueriesIssued) {
    // Example: a total of 100 and a visible count of 40 give 0.4; a visible count of 0 gives 0
    // without reading the total.
    unsigned int visible = 0, total = 0;
    m_pVisibleQuery->pullOcclusionQuery(&visible);
    if (visible != 0) {
      m_pTotalQuery->pullOcclusionQuery(&total);
      if (total != 0) result = static_cast<float>(visible) / static_cast<float>(total);
    }
  }

  Ogre::SubEntity* points = m_pTestEntity->getSubEntity(0);
  const Ogre::MaterialPtr& material = points->getMaterial();
  if (material && material->getNumTechniques() > 0 && material->getTechnique(0)->getNumPasses() > 0) {
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    const Ogre::Affine3 view = camera->getViewMatrix();
    const Ogre::Matrix4 projection = camera->getProjectionMatrix();
    // The points are drawn twice: without the depth test the total query counts them all, with it
    // the visible query counts those not hidden; depth checking stays on afterward.
    pass->setDepthCheckEnabled(false);
    m_pTotalQuery->beginOcclusionQuery();
    m_pSceneManager->manualRender(points, pass, viewport, view, projection, false, true, true, nullptr);
    m_pTotalQuery->endOcclusionQuery();
    pass->setDepthCheckEnabled(true);
    m_pVisibleQuery->beginOcclusionQuery();
    m_pSceneManager->manualRender(points, pass, viewport, view, projection, false, true, true, nullptr);
    m_pVisibleQuery->endOcclusionQuery();
    m_QueriesIssued = true;
    // A manual render leaves the shader constants' source on a camera of its
    // own, gone once it returns: the rest of the queue draws with the
    // viewport's camera again.
    const_cast<Ogre::AutoParamDataSource*>(m_pSceneManager->_getAutoParamDataSource())->setCurrentCamera(camera, m_pSceneManager->getCameraRelativeRendering());
  }
  return std::min(1.0f, result);
}
