/*
 * Runs the cloud layer. CClouds keeps a trailing rotation that lags behind the user camera's
 * turns, and CSimpleClouds loads a shell mesh from a scene file, gives it a plain and a lit clone
 * of one template material, and feeds both clones fade, fog, height and tint values. Each Update
 * first advances the lag by the frame clock's delta, then sets the node to that lag and adds the
 * time-driven spin on top. The setters touch only materials for which FirstPass returns a pass, so
 * they have no effect on a material that Init has not made. The destructor undoes what Init built:
 * the lighting link, entity, node, mesh, texture, materials and resource group.
 */
#include "earth/environment/Clouds.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>

#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/MaterialUtils.h"
#include "app/FrameClock.h"
#include "earth/LightingEffect.h"

namespace {

// Resource group for everything loaded or cloned here; the destructor destroys the whole group.
const char* const kGroup = "Clouds";

// Turns off depth writes in every pass of every technique, so the translucent shell leaves the
// depth buffer unchanged for whatever is drawn after it.
void SetDepthWriteOff(const Ogre::MaterialPtr& material) {
  if (!material) return;
  for (Ogre::Technique* technique : material->getTechniques())
    for (Ogre::Pass* pass : technique->getPasses()) pass->setDepthWriteEnabled(false);
}

}  // namespace

// ---- CClouds ---------------------------------------------------------------------------

CClouds::CClouds(Ogre::SceneManager* sceneManager, CLightingEffect* lighting)
    : m_pSceneManager(sceneManager), m_pLighting(lighting) {}

CClouds::~CClouds() = default;

void CClouds::Init(TuningControl* tuning) {
  SetTuningControl(tuning);
  // Without a tuning tree the trailing speeds keep their defaults of 3 degrees per second and
  // factor 10.
  if (!tuning) return;
  m_MinAngleSpeed = tuning->GetOrCreateParameter("Clouds.MinAngleSpeed", m_MinAngleSpeed).m_Value;
  m_AngleSpeedFactor = tuning->GetOrCreateParameter("Clouds.AngleSpeedFactor", m_AngleSpeedFactor).m_Value;
}

void CClouds::AdvanceLag(float deltaSeconds) {
  // The new lag is the old lag followed by this frame's camera turn.
  Ogre::Quaternion q = m_CameraRotation * m_LagRotation;
  // The same rotation the short way round: a turn past 180 degrees would
  // make the layer trail the long way.
  if (q.w < 0.0f) q = -q;
  // Angle and axis; the angle from the vector part's length stays exact
  // for the small turns that the lag ends with. No turn is 0 about X.
  Ogre::Vector3 axis(q.x, q.y, q.z);
  const float length = axis.length();
  float degrees = 0.0f;
  if (length > 0.0f && std::isfinite(length)) {
    axis /= length;
    // Because w is no longer negative, atan2 keeps the angle between 0 and 180 degrees.
    degrees = Ogre::Radian(2.0f * std::atan2(length, q.w)).valueDegrees();
  } else {
    axis = Ogre::Vector3::UNIT_X;
  }
  // Example: a 10 degree lag with factor 10, minimum 3 and a 0.016 s frame shrinks by (100 + 3) *
  // 0.016 = 1.648 degrees, to 8.352. The minimum speed makes a tiny lag reach zero, where a purely
  // proportional shrink would only approach it.
  float rest = degrees - (degrees * m_AngleSpeedFactor + m_MinAngleSpeed) * deltaSeconds;
  // The clamp keeps a large step from carrying the lag past zero into the opposite direction.
  if (rest < 0.0f) rest = 0.0f;
  m_LagRotation.FromAngleAxis(Ogre::Degree(rest), axis);
}

void CClouds::UseLitMaterial(Ogre::Entity* entity, bool lit, const Ogre::MaterialPtr& plain,
                             const Ogre::MaterialPtr& litMaterial) {
  // A null chosen material leaves the sub-entity's current material in place.
  if (!entity || !entity->getNumSubEntities()) return;
  const Ogre::MaterialPtr& material = lit ? litMaterial : plain;
  if (material) entity->getSubEntity(0)->setMaterial(material);
}

// ---- CSimpleClouds ---------------------------------------------------------------------

CSimpleClouds::CSimpleClouds(Ogre::SceneManager* sceneManager, CLightingEffect* lighting)
    : CClouds(sceneManager, lighting) {}

CSimpleClouds::~CSimpleClouds() {
  // The lit material is detached from the lighting effect before the materials are removed below.
  if (m_pLighting && m_LitMaterial) m_pLighting->RemoveMaterial(m_LitMaterial);
  if (m_pEntity && m_pSceneManager) {
    // The mesh and parent node are taken before destroyEntity, because they are reached through
    // the entity.
    Ogre::MeshPtr mesh = m_pEntity->getMesh();
    Ogre::SceneNode* parent = m_pEntity->getParentSceneNode();
    m_pSceneManager->destroyEntity(m_pEntity);
    m_pEntity = nullptr;
    if (parent) m_pSceneManager->destroySceneNode(parent);
    m_pNode = nullptr;
    if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
    // The texture is found through the plain material's first pass, so this runs before the
    // materials are removed.
    Ogre::Pass* pass = FirstPass(m_PlainMaterial);
    if (pass && pass->getNumTextureUnitStates()) {
      const Ogre::TexturePtr texture = pass->getTextureUnitState(0)->_getTexturePtr();
      if (texture) {
        texture->unload();
        Ogre::TextureManager::getSingleton().remove(texture);
      }
    }
  }
  // Both materials are removed and reset even when no entity was ever created.
  for (Ogre::MaterialPtr* material : {&m_PlainMaterial, &m_LitMaterial}) {
    if (*material) Ogre::MaterialManager::getSingleton().remove(*material);
    material->reset();
  }
  Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
  // The group is destroyed only while the resource manager and the group still exist.
  if (groups && groups->resourceGroupExists(kGroup)) groups->destroyResourceGroup(kGroup);
}

void CSimpleClouds::Init(TuningControl* tuning) {
  CClouds::Init(tuning);

  {
    CSceneLoader loader;
    loader.SetResourceGroup(kGroup);
    loader.m_ReadableMeshes = false;  // the shell is only drawn
    loader.Load("clouds.SSS", m_pSceneManager);
  }
  // Both must come with the scene: a missing one throws to the owner.
  m_pEntity = m_pSceneManager->getEntity("Clouds01");
  m_pEntity->setVisible(true);
  // Ogre draws render queue groups in ascending order, so a higher group puts the shell after the
  // lower-numbered ones.
  m_pEntity->setRenderQueueGroup(98);
  m_pNode = m_pSceneManager->getSceneNode("Clouds01");

  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  // The plain material is also a clone of the lighting template, but it takes the parameter values
  // of the material that the scene gave the entity.
  const std::string plain = MakeUniqueName("Clouds");
  CloneMaterial("CloudsLighting", plain, kGroup);
  m_PlainMaterial = materials.getByName(plain, Ogre::RGN_AUTODETECT);
  if (m_PlainMaterial) {
    if (m_pEntity->getNumSubEntities()) CopyMaterialParameters(m_pEntity->getSubEntity(0)->getMaterial(), m_PlainMaterial);
    SetDepthWriteOff(m_PlainMaterial);
    if (m_pEntity->getNumSubEntities()) m_pEntity->getSubEntity(0)->setMaterial(m_PlainMaterial);
  }
  // This runs after the plain clone exists, so the lit clone can copy its parameters.
  CreateMaterials();

  // The factor is created with 1 when missing, before the link that reads it together with
  // EarthRadius.
  if (tuning) tuning->GetOrCreateParameter("Atmosphere.CloudsHeightFactor", 1.0f);
  AddParameterLink("EarthRadius", "Atmosphere.CloudsHeightFactor",
                   [this](float radius, float factor) { SetHeightParameters(radius, factor); });
  AddParameterLink("Clouds.RotationSpeedX", [this](float v) { m_RotationSpeedX = v; });
  AddParameterLink("Clouds.RotationSpeedY", [this](float v) { m_RotationSpeedY = v; });
  AddParameterLink("Clouds.RotationSpeedZ", [this](float v) { m_RotationSpeedZ = v; });
  // The fade's start zoom comes from the key named DisappearScale.
  AddParameterLink("Clouds.DisappearScale", [this](float v) { m_DisappearStart = v; });
  AddParameterLink("Clouds.DisappearLength", [this](float v) { m_DisappearLength = v; });
  if (tuning) {
    for (const char* key : {"Clouds.Color.r", "Clouds.Color.g", "Clouds.Color.b"})
      tuning->GetOrCreateParameter(key, 1.0f);
  }
  AddParameterLink("Clouds.Color.r", "Clouds.Color.g", "Clouds.Color.b",
                   [this](float r, float g, float b) { SetTintColour(r, g, b); });
}

void CSimpleClouds::CreateMaterials() {
  const std::string name = MakeUniqueName("CloudsLighting");
  CloneMaterial("CloudsLighting", name, kGroup);
  m_LitMaterial = Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
  if (!m_LitMaterial) return;
  SetDepthWriteOff(m_LitMaterial);
  if (m_PlainMaterial) CopyMaterialParameters(m_PlainMaterial, m_LitMaterial);
  // Registered with the lighting effect; the destructor removes it again.
  if (m_pLighting) m_pLighting->AddMaterial(m_LitMaterial);
}

void CSimpleClouds::Update(float time) {
  if (m_pNode) {
    // Without a frame clock the delta is 0, so the lag still takes in the camera's turn but does
    // not shrink.
    AdvanceLag(g_pFrameClock ? g_pFrameClock->Delta : 0.0f);
    // Resetting to the lag each frame means the spin below is not accumulated. Because time is
    // absolute, a speed of 0.01 rad/s at time 100 s adds a pitch of 1 rad.
    m_pNode->setOrientation(m_LagRotation);
    m_pNode->pitch(Ogre::Radian(time * m_RotationSpeedX), Ogre::Node::TS_LOCAL);
    m_pNode->yaw(Ogre::Radian(time * m_RotationSpeedY), Ogre::Node::TS_LOCAL);
    m_pNode->roll(Ogre::Radian(time * m_RotationSpeedZ), Ogre::Node::TS_LOCAL);
  }
  if (!m_pEntity || !m_pEntity->getNumSubEntities()) return;
  Ogre::SubEntity* sub = m_pEntity->getSubEntity(0);
  Ogre::Technique* technique = sub->getTechnique();
  Ogre::Pass* pass = technique && technique->getNumPasses() ? technique->getPass(0) : nullptr;
  if (!pass) return;
  // Shader passes receive the fade as the constant alphaFactor; fixed-function passes multiply the
  // texture's alpha by m_Alpha instead.
  if (pass->hasFragmentProgram()) {
    SetGpuParameterIfPresent(pass->getFragmentProgramParameters(), "alphaFactor", m_Alpha);
  } else if (pass->getNumTextureUnitStates()) {
    pass->getTextureUnitState(0)->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL, 1.0f,
                                                    m_Alpha);
  }
}

void CSimpleClouds::SetScale(float zoom) {
  float alpha;
  // A zoom exactly at the start falls into the fading branch and still gives 1.
  if (m_DisappearStart > zoom) {
    alpha = 1.0f;
  } else if (m_DisappearLength > 0.0f) {
    // Example: start 0.5, length 0.25, zoom 0.6 gives 1 - 0.1 / 0.25 = 0.6. From zoom 0.75 on, the
    // clamp below gives 0.
    alpha = 1.0f - (zoom - m_DisappearStart) / m_DisappearLength;
  } else {
    // Without a fading range the layer is gone from the start on.
    alpha = 0.0f;
  }
  m_Alpha = std::clamp(alpha, 0.0f, 1.0f);
}

void CSimpleClouds::SetVisible(bool visible) {
  if (m_pEntity) m_pEntity->setVisible(visible);
}

void CSimpleClouds::SetScattering(bool lit) {
  m_Lit = lit;
  UseLitMaterial(m_pEntity, lit, m_PlainMaterial, m_LitMaterial);
}

void CSimpleClouds::SetFogParameters(float start, float end, const Ogre::ColourValue& colour) {
  // A zero span is a step at the start, never a division by zero.
  const float span = std::fabs(end - start) < 1e-3f ? 1e-3f : end - start;
  const Ogre::Vector4 fog(0.0f, start, start + span, 1.0f / span);
  for (const Ogre::MaterialPtr& material : {m_PlainMaterial, m_LitMaterial}) {
    Ogre::Pass* pass = FirstPass(material);
    if (!pass) continue;
    if (pass->hasVertexProgram()) {
      const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
      if (DeclaresConstant(params, "fogParameters")) {
        params->setNamedConstant("fogParameters", fog);
        // Clearing the auto constant stops the engine's own fog values from overwriting the ones
        // just set.
        params->clearNamedAutoConstant("fogParameters");
      }
    } else {
      // This is fixed-function linear fog from start to start + span; the density argument does
      // not affect linear fog.
      pass->setFog(true, Ogre::FOG_LINEAR, colour, 0.0f, start, start + span);
    }
  }
}

void CSimpleClouds::SetHeightParameters(float earthRadius, float heightFactor) {
  const Ogre::Vector4 value(earthRadius, heightFactor, 0.0f, 0.0f);
  for (const Ogre::MaterialPtr& material : {m_PlainMaterial, m_LitMaterial}) {
    Ogre::Pass* pass = FirstPass(material);
    // Height reaches shader passes only; fixed-function passes are skipped.
    if (!pass || !pass->hasVertexProgram()) continue;
    const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
    if (DeclaresConstant(params, "heightParameters")) params->setNamedConstant("heightParameters", value);
  }
}

void CSimpleClouds::SetTintColour(float r, float g, float b) {
  m_Tint = Ogre::ColourValue(r, g, b, 1.0f);
  for (const Ogre::MaterialPtr& material : {m_PlainMaterial, m_LitMaterial}) {
    Ogre::Pass* pass = FirstPass(material);
    if (!pass) continue;
    if (pass->hasFragmentProgram()) {
      const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
      if (DeclaresConstant(params, "tintColor")) params->setNamedConstant("tintColor", m_Tint);
    } else if (pass->getNumTextureUnitStates()) {
      // Fixed-function passes multiply the texture colour by the tint; m_Tint keeps the tint for
      // later use.
      pass->getTextureUnitState(0)->setColourOperationEx(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL,
                                                         Ogre::ColourValue::White, m_Tint);
    }
  }
}
