/*
 * Draws the Sun's lens flares as screen-space sprites. Each CLensFlareBillBoard owns a quad mesh,
 * an entity under the root node and a uniquely named clone of the "LensFlaresBillboard" material,
 * whose vertex program places the quad from the angle, pixel position and viewport size pushed
 * into it. CLensFlaresSystem owns its flares and their billboards: AddFlare creates and builds
 * one, and ListenParameters ties each flare's size, position and alpha to tuning values. Once per
 * frame, Update projects the Sun point, spreads the sprites along the line through the screen
 * centre, and sets each alpha from the view angle, the visible fraction and the brightness.
 */
#include "sky/LensFlares.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/util/EngineUtils.h"
#include "Engine/util/MaterialUtils.h"

// Shared by every sprite. Update sets it to the viewport height over the reference height before
// any transform is built, so a 1200-pixel viewport against 1600 gives 0.75.
float CLensFlareBillBoard::s_Scale = 1.0f;

// ---- one sprite ----

CLensFlareBillBoard::CLensFlareBillBoard() = default;

CLensFlareBillBoard::~CLensFlareBillBoard() {
  DestroyEntity();
  mesh.reset();
  material.reset();
}

// Detaches and destroys the entity, then removes its mesh. The mesh name is read first because the
// entity no longer exists afterwards.
void CLensFlareBillBoard::DestroyEntity() {
  if (!entity) return;
  if (Ogre::SceneNode* node = entity->getParentSceneNode()) node->detachObject(entity);
  const std::string meshName = entity->getMesh()->getName();
  if (sceneManager) sceneManager->destroyEntity(entity);
  entity = nullptr;
  mesh.reset();
  Ogre::MeshManager::getSingleton().remove(meshName, "General");
}

void CLensFlareBillBoard::Init(const std::string& textureName) {
  const std::string name = MakeUniqueName("Billboard");
  // Each sprite gets its own material, so the per-sprite vertex and fragment constants set later
  // stay separate.
  CloneMaterial("LensFlaresBillboard", name, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
  CopyMaterialProperties("LensFlaresBillboard", name);
  material = Ogre::MaterialManager::getSingleton().getByName(name);
  Ogre::Pass* pass = FirstPass(material);
  if (!pass) return;
  if (!textureName.empty() && pass->getNumTextureUnitStates() > 0)
    pass->getTextureUnitState(0)->setTextureName(textureName);
  // The vertex program starts with a 1920 by 1200 viewport, and Update replaces it with the actual
  // size every frame.
  SetViewportSize(1920.0f, 1200.0f);
}

void CLensFlareBillBoard::SetViewportSize(float width, float height) {
  Ogre::Pass* pass = FirstPass(material);
  // Non-positive sizes are ignored, so the reciprocals never divide by zero. The constant is
  // written only when the vertex program declares it.
  if (!pass || !pass->hasVertexProgram() || width <= 0.0f || height <= 0.0f) return;
  const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
  if (DeclaresConstant(params, "original_viewport_size"))
    params->setNamedConstant("original_viewport_size", Ogre::Vector4(width, height, 1.0f / width, 1.0f / height));
}

void CLensFlareBillBoard::Build() {
  // Rebuilding keeps the old entity's visibility, since a tuned size change calls Build on sprites
  // that HideFlares may have hidden.
  bool visible = true;
  if (entity) {
    visible = entity->getVisible();
    DestroyEntity();
  }
  mesh = Ogre::MeshManager::getSingleton().createManual(MakeUniqueName("CLensFlareBillBoard"), "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = 4;
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  declaration->addElement(0, 12, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
  Ogre::HardwareVertexBufferSharedPtr vertices = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      20, 4, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE);
  const float s = size;
  // The corners sit at ±size on the plane z = -1, with uv running from (0,0) to (1,1). A size of
  // 200 gives a 400-unit square, which the vertex program then rotates, scales and moves.
  const float data[4][5] = {{-s, -s, -1, 0, 0}, {s, -s, -1, 1, 0}, {s, s, -1, 1, 1}, {-s, s, -1, 0, 1}};
  std::memcpy(vertices->lock(Ogre::HardwareBuffer::HBL_DISCARD), data, sizeof(data));
  vertices->unlock();
  sub->vertexData->vertexBufferBinding->setBinding(0, vertices);
  Ogre::HardwareIndexBufferSharedPtr indices = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_16BIT, 6, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  // Two triangles, 0-1-2 and 2-3-0, share the diagonal from corner 0 to corner 2.
  const uint16_t order[6] = {0, 1, 2, 2, 3, 0};
  indices->writeData(0, sizeof(order), order, true);
  sub->indexData->indexBuffer = indices;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = 6;
  sub->setMaterialName("Simple");
  // Infinite bounds and a large radius keep the quad from being frustum-culled, since its real
  // place is decided in the vertex program.
  mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), true);
  mesh->_setBoundingSphereRadius(100000.0f);
  mesh->load();

  entity = sceneManager->createEntity(MakeUniqueName("CLensFlareBillBoard"), mesh->getName(), "General");
  sceneManager->getRootSceneNode()->attachObject(entity);
  entity->setRenderQueueGroup(101);
  // The cloned material replaces "Simple" on the entity. Without a clone, the entity keeps
  // "Simple".
  if (material) entity->getSubEntity(0)->setMaterial(material);
  if (Ogre::Pass* pass = FirstPass(entity)) {
    // The second call sets source alpha and one as the blend factors in effect, so each sprite
    // adds its alpha-weighted colour.
    pass->setSceneBlending(Ogre::SBT_ADD);
    pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
  }
  entity->setVisible(visible);
}

void CLensFlareBillBoard::SetAlpha(float alpha) {
  Ogre::Pass* pass = FirstPass(entity);
  if (!pass) return;
  // Without a fragment program, the alpha is given to texture unit 0 as a manual value multiplied
  // with the texture's alpha. With one, it goes to the "alpha" constant when that constant exists.
  if (!pass->hasFragmentProgram()) {
    if (pass->getNumTextureUnitStates() > 0)
      pass->getTextureUnitState(0)->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL, 1.0f,
                                                      alpha);
    return;
  }
  SetGpuParameterIfPresent(pass->getFragmentProgramParameters(), "alpha", alpha);
}

void CLensFlareBillBoard::UpdateTransform() {
  Ogre::Pass* pass = FirstPass(material);
  if (!pass || !pass->hasVertexProgram()) return;
  const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
  // The product scales x and y by s_Scale first and then turns the quad about Z by `angle`; z
  // stays unscaled.
  if (DeclaresConstant(params, "m4Rotation")) {
    Ogre::Matrix4 rotation = Ogre::Matrix4::IDENTITY;
    rotation.makeTransform(Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_SCALE,
                           Ogre::Quaternion(Ogre::Radian(angle), Ogre::Vector3::UNIT_Z));
    Ogre::Matrix4 scale = Ogre::Matrix4::IDENTITY;
    scale.setScale(Ogre::Vector3(s_Scale, s_Scale, 1.0f));
    params->setNamedConstant("m4Rotation", rotation * scale);
  }
  if (DeclaresConstant(params, "position")) params->setNamedConstant("position", Ogre::Vector3(screenX, screenY, 0.0f));
}

// ---- the system ----

CLensFlaresSystem::CLensFlaresSystem(Ogre::SceneManager* sceneManager) : m_pSceneManager(sceneManager) {}

// The system owns each flare and its billboard. Deleting a billboard destroys its entity and mesh.
CLensFlaresSystem::~CLensFlaresSystem() {
  for (CFlare* flare : m_Flares) {
    delete flare->billboard;
    delete flare;
  }
  m_Flares.clear();
}

void CLensFlaresSystem::AddFlare(int index, const std::string& textureName) {
  CFlare* flare = new CFlare();
  // The initial place along the line is index times 0.1, until a linked Position value replaces
  // it.
  flare->position = static_cast<float>(index) * 0.1f;
  flare->billboard = new CLensFlareBillBoard();
  flare->billboard->sceneManager = m_pSceneManager;
  flare->billboard->Init(textureName);
  // Build runs after Init, so the new entity picks up the cloned material.
  flare->billboard->Build();
  m_Flares.push_back(flare);
}

void CLensFlaresSystem::ListenParameters(const std::string& prefix, TuningControl* tuning) {
  SetTuningControl(tuning);
  GetParameter(prefix + "HideAngleMin", 0.5f);
  GetParameter(prefix + "HideAngleMax", 7.0f);
  // Hide angles arrive in degrees and are kept in radians, so the defaults 0.5 and 7 become about
  // 0.0087 and 0.122.
  AddParameterLink(prefix + "HideAngleMin", prefix + "HideAngleMax", [this](float lo, float hi) {
    m_HideAngleMin = lo * Ogre::Math::PI / 180.0f;
    m_HideAngleMax = hi * Ogre::Math::PI / 180.0f;
  });
  for (size_t i = 0; i < m_Flares.size(); ++i) {
    CFlare* flare = m_Flares[i];
    char piece[16];
    // Flare keys carry a two-digit number, so the flare at index 3 reads prefix + "Flare03.Size",
    // "Flare03.Position" and "Flare03.Alpha".
    std::snprintf(piece, sizeof(piece), "Flare%02i.", static_cast<int>(i));
    const std::string f = prefix + piece;
    GetParameter(f + "Size", 200.0f);
    GetParameter(f + "Position", static_cast<float>(i + 1) * 0.1f);
    GetParameter(f + "Alpha", 1.0f);
    // The size is baked into the vertices, so a new size rebuilds that flare's quad.
    AddParameterLink(f + "Size", [flare](float value) {
      flare->size = value;
      flare->billboard->size = value;
      flare->billboard->Build();
    });
    AddParameterLink(f + "Position", [flare](float value) { flare->position = value; });
    AddParameterLink(f + "Alpha", [flare](float value) { flare->alpha = value; });
  }
}

void CLensFlaresSystem::HideFlares() {
  for (CFlare* flare : m_Flares)
    if (flare->billboard->entity) flare->billboard->entity->setVisible(false);
}

float CLensFlaresSystem::AngleFactor(float viewAngle) const {
  // A NaN or infinite angle counts as zero.
  if (!std::isfinite(viewAngle)) viewAngle = 0.0f;
  const float span = m_HideAngleMax - m_HideAngleMin;
  // Equal hide angles make a step instead of a division by zero.
  if (!(std::fabs(span) > 0.0f)) return viewAngle >= m_HideAngleMax ? 1.0f : 0.0f;
  // The factor is linear between the hide angles. With 0.5° and 7°, a view angle of 3.75° gives
  // (3.75 - 0.5) / 6.5 = 0.5.
  return std::clamp((viewAngle - m_HideAngleMin) / span, 0.0f, 1.0f);
}

float CLensFlaresSystem::LineAngle(float dx, float dy) {
  // asin(-dx) only covers -π/2 to π/2, so for offsets pointing up the screen (dy < 0) the angle is
  // reflected into the other half. For example, (-1, 0) gives π/2, (1, 0) gives -π/2, (0, -1)
  // gives -π, and (-0.6, -0.8) gives π - 0.6435, about 2.498.
  float a = std::asin(std::clamp(-dx, -1.0f, 1.0f));
  if (dy < 0.0f) a = a > 0.0f ? Ogre::Math::PI - a : -Ogre::Math::PI - a;
  return a;
}

void CLensFlaresSystem::Update(float visibleFraction) {
  if (!m_Enabled || !m_pSceneManager) return;
  Ogre::Viewport* viewport = m_pSceneManager->getCurrentViewport();
  Ogre::Camera* camera = viewport ? viewport->getCamera() : nullptr;
  if (!camera) return;
  const int W = viewport->getActualWidth(), H = viewport->getActualHeight();
  if (W <= 0 || H <= 0) return;
  CLensFlareBillBoard::s_Scale = static_cast<float>(H) / m_ReferenceHeight;

  const Ogre::Matrix4 m = camera->getProjectionMatrix() * camera->getViewMatrix();
  const Ogre::Vector4 c = m * Ogre::Vector4(m_SunPoint.x, m_SunPoint.y, m_SunPoint.z, 1.0f);
  // A clip w of zero or less, or NaN, puts the Sun behind the camera, and xs and ys then stay 0.
  const bool behind = !(c.w > 0.0f);
  float xs = 0.0f, ys = 0.0f;
  if (!behind) {
    // Clip space is mapped to pixels with y growing downward. For example, NDC (0.5, 0.5) on a
    // 1920 × 1200 viewport lands at (1440, 300).
    xs = (c.x / c.w * 0.5f + 0.5f) * static_cast<float>(W);
    ys = (0.5f - c.y / c.w * 0.5f) * static_cast<float>(H);
  }
  // The centre uses integer halves of the size. A zero offset is left unnormalised and gives angle
  // 0 from LineAngle.
  Ogre::Vector2 offset(xs - static_cast<float>(W / 2), ys - static_cast<float>(H / 2));
  if (offset.length() > 0.0f) offset.normalise();
  const float lineAngle = LineAngle(offset.x, offset.y);

  Ogre::Vector3 toSun = m_SunPoint - camera->getDerivedPosition();
  if (toSun.length() > 0.0f) toSun.normalise();
  // The dot product is clamped so that rounding never pushes acos outside its domain.
  const float viewAngle = std::acos(std::clamp(camera->getDerivedDirection().dotProduct(toSun), -1.0f, 1.0f));
  // A Sun behind the camera projects through the eye: no flares.
  const float f = behind ? 0.0f : AngleFactor(viewAngle) * visibleFraction;

  for (CFlare* flare : m_Flares) {
    CLensFlareBillBoard* b = flare->billboard;
    // Every Update shows all sprites again, so HideFlares only hides them until the next Update.
    if (b->entity) b->entity->setVisible(true);
    const float p = flare->position;
    // Each sprite sits at fraction p along the line from the Sun's pixel to its mirror through the
    // centre. On a 1920-wide viewport with the Sun at x 1440, p 0 gives 1440, p 0.5 gives 960 and
    // p 1 gives 480.
    b->screenX = (1.0f - p) * xs + p * (static_cast<float>(W) - xs);
    b->screenY = (1.0f - p) * ys + p * (static_cast<float>(H) - ys);
    // The flare's own alpha scales the shared factor, which is clamped to [0, 1] before the user
    // brightness multiplies it.
    b->SetAlpha(std::clamp(f * flare->alpha, 0.0f, 1.0f) * m_Brightness);
    b->angle = lineAngle;
    // The sprites map pixels with the viewport they are drawn in.
    b->SetViewportSize(static_cast<float>(W), static_cast<float>(H));
    // This comes after the angle and position are set, because it pushes the current fields into
    // the vertex program.
    b->UpdateTransform();
  }
}
