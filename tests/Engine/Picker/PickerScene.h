// Scenes for the picking tests, built in the test: manual hit-box meshes,
// place spheres and stand-in caption objects, over the fixture objects
// database, with a camera looking down on the globe's +Z pole.
#pragma once

#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreRenderTexture.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreViewport.h>

#include "Engine/Picker/ObjectPicker.h"
#include "Engine/TuningControl/TuningControl.h"
#include "ObjectsDB/FixtureDatabase.h"
#include "support/OgreFixtures.h"

namespace picker_scene {

using namespace fixture_db;
using Picker = CObjectPicker;

// This matches the EarthRadius set in the tuning tree in SetUp. Positions are compared against it
// after height reduction.
const float kEarthRadius = 6400.0f;

// A caption-like pick object: always near, hits where it is told.
class StandIn : public Picker::CObject {
 public:
  StandIn(int id, int kind, const Ogre::Vector3& point) : CObject(id), m_Kind(kind), m_Point(point) {}
  bool IsNearCursor(const Ogre::Ray&, float, float) override { return true; }
  // The ray is ignored: every call hits, at the fixed point.
  Picker::HitResult Intersect(const Ogre::Ray&, float, float) override {
    Picker::HitResult r;
    r.hit = true;
    r.point = m_Point;
    return r;
  }
  Ogre::Vector3 GetPosition() override { return m_Point; }
  int GetKind() override { return m_Kind; }

 private:
  int m_Kind;
  Ogre::Vector3 m_Point;
};

// These are corners in local mesh coordinates. FillVertices writes them in the order a, b, c.
struct Triangle {
  Ogre::Vector3 a, b, c;
};

// RootTest must provide SetUp, TearDown, IsSkipped and ogre(). SetUp builds, in order, the
// database resources, the camera and the picker that uses them.
template <class RootTest>
class PickerScene : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // When the base test skipped itself, every member stays null. TearDown then only resets empty
    // pointers.
    if (this->IsSkipped()) return;
    const std::string folder = this->ogre().tempDir() / "db";
    std::filesystem::create_directories(folder);
    // The database file is packed into Resources.dat, and that archive is added to and initialised
    // in the General group. Only after that is CObjectsDB built from the bare name "objects.db".
    Write(folder + "/objects.db");
    Zip(folder, "objects.db", this->ogre().tempDir() / "Resources.dat");
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(this->ogre().tempDir() / "Resources.dat", "Zip", "General");
    groups.initialiseResourceGroup("General");
    m_pDB = std::make_unique<CObjectsDB>("objects.db", "en");

    sm = this->ogre().sceneManager();
    camera = sm->createCamera("PickCamera");
    // The far clip of 100000 covers the distance from 20000 down to the globe. The near clip keeps
    // nearby geometry from being cut away.
    camera->setNearClipDistance(10.0f);
    camera->setFarClipDistance(100000.0f);
    cameraNode = sm->getRootSceneNode()->createChildSceneNode("PickCameraNode");
    cameraNode->attachObject(camera);
    // The camera sits at the height DownRay starts from. It keeps Ogre's default view along −Z,
    // looking down on the objects near the +Z pole.
    cameraNode->setPosition(0, 0, 20000);
    AttachViewport();

    // The tuning values are set before the picker is built from the tree.
    tuning.SetParameterValue("EarthRadius", kEarthRadius);
    tuning.SetParameterValue("ObjectPicker.Radius_MaxZoom", 50.0f);
    m_pPicker = std::make_unique<Picker>(camera, &tuning);
  }

  void TearDown() override {
    // The picker and the database are released before the base teardown, in the reverse of the
    // order SetUp built them.
    m_pPicker.reset();
    m_pDB.reset();
    RootTest::TearDown();
  }

  // Gives the camera a viewport where the root can make one.
  virtual void AttachViewport() {}

  // A mesh of the given triangles (one sub-mesh, own vertices, 16-bit
  // indices) in software buffers.
  Ogre::MeshPtr MakeMesh(const std::string& name, const std::vector<Triangle>& triangles,
                         bool shared = false) {
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
    Ogre::SubMesh* sub = mesh->createSubMesh();
    Ogre::VertexData* data = new Ogre::VertexData();
    // shared puts the vertices on the mesh and points the sub-mesh at them. Otherwise the sub-mesh
    // owns them.
    if (shared) {
      mesh->sharedVertexData = data;
      sub->useSharedVertices = true;
    } else {
      sub->vertexData = data;
      sub->useSharedVertices = false;
    }
    FillVertices(data, triangles);
    // Indices run 0 to 3n−1, so every triangle uses its own three vertices.
    FillIndices(sub, triangles.size() * 3, 0);
    // A manual mesh gets no bounds from its buffers, so they are set from the triangles.
    Bound(mesh, triangles);
    return mesh;
  }

  // There is one float3 position at offset 0 of source 0, which makes the vertex size 12 bytes.
  // The last argument of createVertexBuffer asks for a shadow buffer, a system-memory copy that
  // can be locked for reading later.
  static void FillVertices(Ogre::VertexData* data, const std::vector<Triangle>& triangles) {
    data->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    data->vertexCount = triangles.size() * 3;
    auto buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
        12, data->vertexCount, Ogre::HardwareBuffer::HBU_STATIC, true);
    // HBL_DISCARD suits this call because every vertex is rewritten in full.
    float* p = static_cast<float*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (const Triangle& t : triangles) {
      for (const Ogre::Vector3& v : {t.a, t.b, t.c}) {
        *p++ = v.x;
        *p++ = v.y;
        *p++ = v.z;
      }
    }
    buffer->unlock();
    // The binding uses source 0, the source the declaration's position element names.
    data->vertexBufferBinding->setBinding(0, buffer);
  }

  // Writes count sequential indices from first, as 16-bit values, and makes them the sub-mesh's
  // whole index range.
  static void FillIndices(Ogre::SubMesh* sub, size_t count, uint16_t first) {
    auto indices = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
        Ogre::HardwareIndexBuffer::IT_16BIT, count, Ogre::HardwareBuffer::HBU_STATIC, true);
    uint16_t* i = static_cast<uint16_t*>(indices->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (size_t k = 0; k < count; ++k) i[k] = static_cast<uint16_t>(first + k);
    indices->unlock();
    sub->indexData->indexBuffer = indices;
    sub->indexData->indexStart = 0;
    sub->indexData->indexCount = count;
  }

  static void Bound(const Ogre::MeshPtr& mesh, const std::vector<Triangle>& triangles) {
    Ogre::AxisAlignedBox box;
    for (const Triangle& t : triangles) {
      box.merge(t.a);
      box.merge(t.b);
      box.merge(t.c);
    }
    // false keeps the box exact, with no padding added.
    mesh->_setBounds(box, false);
  }

  // Two triangles covering a square of half size h in the local XY plane at
  // local height z.
  static std::vector<Triangle> Square(float h, float z = 0.0f) {
    // Both triangles share the diagonal and turn counter-clockwise seen from +Z, so they face the
    // camera. With h = 500 the square is 1000 wide.
    return {{{-h, -h, z}, {h, -h, z}, {h, h, z}}, {{-h, -h, z}, {h, h, z}, {-h, h, z}}};
  }

  // An entity of a square mesh on its own node at the position.
  Ogre::Entity* Box(const std::string& name, const Ogre::Vector3& position, float h = 500.0f) {
    // The mesh and node names are name + "Mesh" and name + "Node".
    // PrepareObjectsTurnsEntitiesIntoPickMeshes checks for exactly these names after removal.
    MakeMesh(name + "Mesh", Square(h));
    Ogre::Entity* entity = sm->createEntity(name, name + "Mesh");
    Ogre::SceneNode* node = sm->getRootSceneNode()->createChildSceneNode(name + "Node");
    node->attachObject(entity);
    node->setPosition(position);
    return entity;
  }

  std::shared_ptr<Picker::CObject> GeomPick(const std::string& name, int id,
                                            const Ogre::Vector3& position, float h = 500.0f) {
    auto object = std::make_shared<Picker::CGeomObject>(Box(name, position, h),
                                                        std::unordered_set<int>{id});
    // AddObject applies the picker's current height reduction, so the returned object may no
    // longer stand at position.
    m_pPicker->AddObject(object);
    return object;
  }

  // The normalised viewport coordinates of a world point.
  Ogre::Vector2 Screen(const Ogre::Vector3& world) {
    // Ogre's Matrix4 × Vector3 divides by w, so ndc lies in −1..1 for points in view.
    const Ogre::Vector3 ndc = camera->getProjectionMatrix() * camera->getViewMatrix() * world;
    // Screen y grows downward, so ndc y is flipped. A point on the camera axis maps to (0.5, 0.5).
    return Ogre::Vector2(ndc.x * 0.5f + 0.5f, 0.5f - ndc.y * 0.5f);
  }

  std::vector<int> Ids(const std::vector<Picker::SelectionResult>& results) {
    std::vector<int> ids;
    for (const auto& r : results) ids.push_back(r.id);
    return ids;
  }

  std::vector<int> Click(float x, float y, float zoom = 0.0f) {
    std::vector<Picker::SelectionResult> out;
    // out is only scratch. The ids are taken from Select's return value, in its order.
    return Ids(m_pPicker->Select(x, y, out, zoom, true));
  }

  Ogre::Ray DownRay(float x = 0.0f, float y = 0.0f) {
    // The ray starts at the camera's height, above every object the tests place, which lie between
    // 6400 and 9000, and points straight down.
    return Ogre::Ray(Ogre::Vector3(x, y, 20000), Ogre::Vector3::NEGATIVE_UNIT_Z);
  }

  std::unique_ptr<CObjectsDB> m_pDB;
  TuningControl tuning;
  Ogre::SceneManager* sm = nullptr;
  Ogre::Camera* camera = nullptr;
  Ogre::SceneNode* cameraNode = nullptr;
  std::unique_ptr<Picker> m_pPicker;
};

}  // namespace picker_scene
