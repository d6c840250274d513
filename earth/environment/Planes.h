// The airplanes of the buildings mode. `CPlane` is one airplane: a node
// subtree from the planes scene (or a copy of one) that flies great circles
// toward the targets of the dispatcher, turns and banks, fades with the view
// so that it starts and ends its flight out of sight, flashes its lights at
// night and records its contrails. `CPlaneGroup` holds the planes of one
// model, keeps a tuned number of them in the air and draws their contrails
// as one dynamic mesh. `CPlanes` owns the groups. Render thread only.
#pragma once

#include <OgreColourValue.h>
#include <OgreHardwareBuffer.h>
#include <OgreMaterial.h>
#include <OgreVector.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Picker/ObjectPicker.h"
#include "Engine/Power/PowerManager.h"
#include "Engine/Power/ScaledTimer.h"
#include "Engine/TuningControl/TuningControlListener.h"

namespace Ogre {
class Camera;
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CEarthMaterialManager;
class CPlane;
class CPlaneGroup;

using NewPlaneCallback = std::function<void(CPlane*)>;

// The camera's derived position, shared by every plane.
extern Ogre::Vector3 g_PlanesCameraPosition;

// Render queue group 99 for everything attached in the node's subtree.
void SetRenderQueueGroupRecursive(Ogre::SceneNode* node);

struct TracePoint {
  Ogre::Vector3 position = Ogre::Vector3::ZERO;
  Ogre::Vector3 direction = Ogre::Vector3::UNIT_Z;
  Ogre::Vector3 noise = Ogre::Vector3::ZERO;
  float age = 0.0f;
  float visibility = 0.0f;
};

// One contrail: front is the newest point, the one at the emitter.
struct PlaneTrace {
  std::deque<TracePoint> points;
  float phase = 0.0f;
  float scroll = 0.0f;
};

class CPlane : public CObjectPicker::CGeomObject, public CTuningControlListener {
 public:
  CPlane(Ogre::Entity* body, CPlaneGroup* group);
  ~CPlane() override;

  void ListenParameters(TuningControl* tuning);
  void Launch();
  void Fly();
  void FadeOut(bool immediately);
  CPlane* Clone();
  float GetVisibility(const Ogre::Vector3& point) const;
  void SetFogParameters(float start, float end, const Ogre::ColourValue& colour);
  CObjectPicker::HitResult Intersect(const Ogre::Ray& ray, float x, float y) override;
  void UpdateTrails(float dt);
  void UpdateLights();
  Ogre::Vector3 ChooseStartPosition();

  // One frame of a turn in progress: the yaw and the bank (degrees) of the
  // frame; total and remaining become 0 when the turn ends.
  struct TurnStep {
    float yaw = 0.0f;
    float roll = 0.0f;
  };
  static TurnStep StepTurn(float& total, float& remaining, float dt, float angleSpeed, float rollAngle);
  // The node name without a two-character instance suffix ("_07").
  static std::string BaseName(const std::string& nodeName);
  // "_07" -> "_08", "_99" -> "_100"; "_01" appended to any other name.
  static std::string MakeNextName(const std::string& name);

  Ogre::SceneNode* m_pNode = nullptr;
  Ogre::Entity* m_pBody = nullptr;
  std::vector<Ogre::SceneNode*> m_Emitters;
  std::string m_Name;
  CScaledTimer m_FlightClock;
  CPlaneGroup* m_pGroup;
  bool m_Active = false;
  bool m_Selected = false;
  bool m_LightsEnabled = false;
  float m_Radius = 0.0f;
  float m_AngularSpeed = 0.0f;
  float m_FlightDuration = 0.0f;
  float m_LastFadeAttempt = 0.0f;
  float m_TurnTotal = 0.0f;
  float m_TurnRemaining = 0.0f;
  int m_LiveryCount = 1;
  float m_TrailReferenceSpeed = 0.0f;
  std::vector<PlaneTrace> m_Traces;
  float m_PhaseTime = 3.0f, m_RedOnTime = 0.7f, m_WhiteOffsetTime = 1.2f, m_WhiteOnTime = 0.7f;
  std::vector<Ogre::Entity*> m_RedLights, m_WhiteLights, m_SteadyLights;
  CScaledTimer m_FlashClock;
  Ogre::SceneNode* m_pSunNode = nullptr;
  float m_NightBorderStart = 0.0f;
  float m_NightBorderWidth = 0.0f;

 private:
  void CollectLights();
  void SetSteadyLightsVisible(bool visible);
};

class CPlaneGroup : public CTuningControlListener {
 public:
  // The group's tuning values (degrees, seconds and scene units).
  struct Values {
    float radiusLow = 0, radiusHigh = 0, speedLow = 0, speedHigh = 0;
    float waitMin = 0, waitMax = 0, turnMin = 0, turnMax = 0, angleSpeed = 0;
    float northLatitude = 0, southLatitude = 0, northAngle = 0, southAngle = 0, poleAngleSpeed = 0;
    float planeScale = 1.3f, rollAngle = 10.0f;
    float minFlightTime = 30.0f, maxFlightTime = 300.0f, timeBeforeHide = 10.0f;
    int maxActivePlanes = 30;
    float segmentLength = 100.0f;
    unsigned segmentCount = 40;
    float baseWidth = 30.0f, tilesCount = 8.0f, tcSpeed = 0.0f, tcParam = 0.0f;
    float alphaDecreaseBase = 0.2f, alphaDecreaseSpeed = 3.0f, traceAlpha = 0.0f;
    float noiseFrequency = 0.0f, noiseStrength = 0.0f;
  };

  CPlaneGroup(const std::string& model, CEarthMaterialManager* materials, Ogre::SceneManager* sceneManager,
              bool unique);
  ~CPlaneGroup() override;

  void ListenParameters(TuningControl* tuning);
  void AddPlane(Ogre::SceneNode* node);
  void Update();
  void SetAlpha(float alpha);
  void UpdateTraces();
  void CreateTraceMesh(unsigned capacity);
  void CreateTraceMaterial(const std::string& name);

  // A segment count from its tuning value: truncated, at least 2, and
  // bounded so that a negative or huge value stays a sane count.
  static unsigned SegmentCountFrom(float value);

  std::string m_Model;
  Values m_Values;
  std::vector<std::shared_ptr<CPlane>> m_Planes;
  CObjectPicker* m_pPicker = nullptr;
  CEarthMaterialManager* m_pMaterials;
  NewPlaneCallback m_NewPlaneCallback;
  Ogre::Entity* m_pTraceEntity = nullptr;
  Ogre::MaterialPtr m_TraceMaterial;
  Ogre::SceneManager* m_pSceneManager;
  int m_RenderQueueGroup = 99;
  unsigned m_TraceCapacity = 0;
  bool m_Visible = true;
  bool m_WindingDown = false;
  bool m_Unique;
  // The vertex and index counts the contrail mesh draws.
  size_t m_TraceVertexCount = 0;
  size_t m_TraceIndexCount = 0;
  // Locks a contrail buffer for writing; tests replace it to make a lock
  // fail (null).
  std::function<void*(Ogre::HardwareBuffer*, Ogre::HardwareBuffer::LockOptions)> m_LockBuffer;

 private:
  std::vector<float> m_VertexData;
  std::vector<uint32_t> m_IndexData;
};

class CPlanes : public CPowerManagerObject, public CTuningControlListener {
 public:
  CPlanes(Ogre::SceneManager* sceneManager, CEarthMaterialManager* materials, NewPlaneCallback callback);
  ~CPlanes() override;

  bool IsAnimating() override { return false; }
  bool IsBusy() override;

  void Init(const std::string& sceneFile, TuningControl* tuning);
  void Update(Ogre::Camera* camera);
  void SetScale(float zoom);
  void SetLightsEnabled(bool enabled);
  void SetFogParameters(float start, float end, const Ogre::ColourValue& colour);
  void AddPickObjects(CObjectPicker* picker);
  Ogre::SceneNode* FindPlane(int objectID, int typeID);
  void SetAlphaParameters(float min, float max, float scale, float power, bool planes);
  // The zoom fade: 0 below the fade's start by its length, 1 from its start.
  static float AlphaForZoom(float zoom, float fadeStart, float fadeLength);

  Ogre::SceneManager* m_pSceneManager;
  CEarthMaterialManager* m_pMaterials;
  std::vector<CPlaneGroup*> m_Groups;
  NewPlaneCallback m_NewPlaneCallback;
  float m_FadeStart = -0.5f;
  float m_FadeLength = 0.25f;
};
