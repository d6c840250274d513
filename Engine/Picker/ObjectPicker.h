// What did the user click? The picker keeps every pickable object of the
// scene (hit-box meshes, spheres around place points, caption rectangles, 3D
// captions), casts a ray from the camera through the click, asks each object
// whether the ray passes near it and then for an exact hit, and turns the hits
// into one selection result per database object, best first.
#pragma once

#include <OgreAxisAlignedBox.h>
#include <OgreQuaternion.h>
#include <OgreRay.h>
#include <OgreSphere.h>
#include <OgreVector.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Engine/TuningControl/TuningControlListener.h"
#include "ObjectsDB/ObjectsDB.h"

namespace Ogre {
class Camera;
class Entity;
class Node;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CEarthText;

class CObjectPicker : public CTuningControlListener {
 public:
  // Result of an exact test: the point is meaningful only on a hit.
  struct HitResult {
    bool hit = false;
    Ogre::Vector3 point = Ogre::Vector3::ZERO;
  };

  // Kind codes of the pickable objects.
  enum {
    KIND_OBJECT = 0,
    KIND_GEOM = 1,
    KIND_SPHERE = 2,
    KIND_TEXT = 3,
    KIND_STATIC_TEXT_3D = 4,
  };

  // Base of every pickable object: a piece of geometry standing for one or
  // more database objects.
  class CObject {
   public:
    explicit CObject(const std::unordered_set<int>& ids);
    explicit CObject(int id);
    virtual ~CObject();

    // A cheap test whether the object is worth an exact test (cursor in
    // viewport pixels).
    virtual bool IsNearCursor(const Ogre::Ray& ray, float x, float y) = 0;
    virtual HitResult Intersect(const Ogre::Ray& ray, float x, float y) = 0;
    // The object's reference point in world space.
    virtual Ogre::Vector3 GetPosition() = 0;
    virtual void SetHeightReduction(float earthRadius, float factor);
    virtual int GetKind();
    virtual void DrawDebugGeometry();

    // Refills the type map from the database for every id of the set.
    void UpdateTypes();

    // The database ids this object stands for; owners may add and erase ids
    // and then call UpdateTypes.
    std::unordered_set<int> m_IDs;
    // Object id -> type id (0 for an id the database does not know).
    std::map<int, int> m_Types;
    // The name of the entity the object was made from; empty for others.
    std::string m_EntityName;
  };

  // Triangles of a hit-box mesh, with a fixed transform or following a node.
  class CGeomObject : public CObject {
   public:
    // Fixed transform: the entity's parent node as it is now.
    CGeomObject(Ogre::Entity* entity, const std::unordered_set<int>& ids);
    // Live transform: follows the node; geometry from its first entity.
    CGeomObject(Ogre::SceneNode* node, const std::unordered_set<int>& ids);

    bool IsNearCursor(const Ogre::Ray& ray, float x, float y) override;
    HitResult Intersect(const Ogre::Ray& ray, float x, float y) override;
    Ogre::Vector3 GetPosition() override;
    void SetHeightReduction(float earthRadius, float factor) override;
    int GetKind() override;

   protected:
    void ReadGeometry(Ogre::Entity* entity);
    // The triangle corners in world space (height-reduced when set).
    std::vector<Ogre::Vector3> WorldVertices() const;

    std::vector<Ogre::Vector3> m_Vertices;  // mesh space
    std::vector<uint32_t> m_Indices;        // triangle list
    size_t m_VertexCount = 0;
    size_t m_IndexCount = 0;
    float m_EarthRadius = 0.0f;
    float m_HeightFactor = 1.0f;
    Ogre::Vector3 m_Position = Ogre::Vector3::ZERO;
    Ogre::Vector3 m_Scale = Ogre::Vector3::UNIT_SCALE;
    Ogre::Quaternion m_Orientation = Ogre::Quaternion::IDENTITY;
    Ogre::AxisAlignedBox m_Bounds;
    Ogre::Node* m_pNode = nullptr;
  };

  // A sphere around the point of a place of an object group; tested only
  // while the place is marked or shows its caption.
  class CSphereObject : public CObject {
   public:
    CSphereObject(int id, EarthObject* record, float radius, const Ogre::Vector3& centre);

    bool IsNearCursor(const Ogre::Ray& ray, float x, float y) override;
    HitResult Intersect(const Ogre::Ray& ray, float x, float y) override;
    Ogre::Vector3 GetPosition() override;
    void SetHeightReduction(float earthRadius, float factor) override;
    int GetKind() override;

    EarthObject* GetRecord() const { return m_pRecord; }
    void SetRadius(float radius) { m_Sphere.setRadius(radius); }
    float GetRadius() const { return m_Sphere.getRadius(); }

   private:
    EarthObject* m_pRecord;
    Ogre::Sphere m_Sphere;
  };

  // The caption of a place of an object group: hit when the caption is
  // shown and the cursor lies in its rectangle of the last frame; the point
  // is where the ray meets the globe. Made by the scene for captions that
  // stand for an area (its code lives with the object groups).
  class CTextObject : public CObject {
   public:
    CTextObject(int id, CEarthText* text, EarthObject* record, float sphereRadius);

    bool IsNearCursor(const Ogre::Ray& ray, float x, float y) override;
    HitResult Intersect(const Ogre::Ray& ray, float x, float y) override;
    Ogre::Vector3 GetPosition() override;
    void SetHeightReduction(float earthRadius, float factor) override;
    int GetKind() override;

    EarthObject* GetRecord() const { return m_pRecord; }

   private:
    CEarthText* m_pText;
    EarthObject* m_pRecord;
    float m_SphereRadius;
  };

  // One candidate of a pick.
  struct SelectionResult {
    int id = 0;
    int typeID = 0;
    float size = 0.0f;  // normalized size, 0..1
    Ogre::Vector3 point = Ogre::Vector3::ZERO;
    int priority = 0;
    std::shared_ptr<CObject> object;
  };

  CObjectPicker(Ogre::Camera* camera, TuningControl* tuning);
  virtual ~CObjectPicker();

  void AddObject(const std::shared_ptr<CObject>& object);
  void RemoveObject(const std::shared_ptr<CObject>& object);
  void ClearRememberedCandidates();
  // Turns the entities whose whole name matches the pattern into mesh pick
  // objects linked to the database, registers them and removes the entities
  // (and their meshes) from the scene.
  std::vector<std::shared_ptr<CObject>> PrepareObjects(const std::string& pattern,
                                                       Ogre::SceneManager* sceneManager,
                                                       bool fixedTransform);
  // Spheres for the place records of an object group (its records, in
  // order); the records must stay where they are while the spheres live.
  std::vector<std::shared_ptr<CObject>> CreateSphereObjects(std::vector<EarthObject>& records);
  // The same for the places of an object group (its code lives with the
  // object groups).
  std::vector<std::shared_ptr<CObject>> CreateSphereObjects(CEarthObjectsGroup& group);
  // The sphere of one place, registered; null when the place is already
  // represented otherwise (see CreateSphereObjects).
  std::shared_ptr<CObject> CreateSphereObject(EarthObject& record);
  std::vector<std::shared_ptr<CObject>> GetObjectsByID(int id);
  void SetTypeEnabled(int typeID, bool enabled);
  void LoadTypeWeights();
  void SetHeightReduction(float factor);
  // x and y: the cursor divided by the viewport's size (0..1, y downwards);
  // zoom 0..1. The application passes retarget true.
  std::vector<SelectionResult>& Select(float x, float y, std::vector<SelectionResult>& out,
                                       float zoom, bool retarget);
  // The candidates along m_Ray, unsorted.
  std::vector<SelectionResult> GetCandidates();

  Ogre::SceneManager* m_pSceneManager = nullptr;
  Ogre::Camera* m_pCamera = nullptr;
  std::vector<std::shared_ptr<CObject>> m_Objects;
  std::vector<SelectionResult> m_RememberedCandidates;
  std::unordered_set<int> m_DisabledTypes;
  float m_Radius = 0.0f;
  float m_PickRadius = 0.0f;
  float m_RadiusMaxZoom = 0.0f;
  float m_RadiusFactor = 1.0f;
  Ogre::Vector2 m_LastCursor = Ogre::Vector2(-10.0f, -10.0f);
  float m_EarthRadius = 0.0f;
  Ogre::Ray m_Ray = Ogre::Ray(Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z);
  float m_HeightFactor = 1.0f;
  float m_ClickTolerance = 1.0f;
  std::map<int, TypeWeight> m_TypeWeights;
  bool m_SkyPicking = false;
  bool m_SpheresPickable = true;

 private:
  bool Before(const SelectionResult& a, const SelectionResult& b);
};
