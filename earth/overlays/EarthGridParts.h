// The grid parts: meridians and parallels with their degree numbers and the
// names of the prime meridian and the equator, the international date line,
// the polar circles and the dashed tropics, and the day-night terminator.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "earth/overlays/EarthGridPart.h"

// The label of a scene object from the objects database (the name itself
// without a database) and the first object id linked to it (0 without one).
std::wstring GridObjectLabel(const std::string& sceneObjectName);
int GridObjectID(const std::string& sceneObjectName);

class CEarthGridMeridians : public CEarthGridPart {
 public:
  CEarthGridMeridians(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, CEarthGridHeightMap* heightMap);
  void BuildCaptions() override;
  std::vector<Ogre::Vector3> GetCaptionPositions(int objectId) override;
  void ListenParameters(TuningControl* tuning, const std::string& prefix) override;
  void CreatePickObjects(CObjectPicker* picker) override;
  bool IsPrimeGroup(const std::string& hitGroupName) override { return hitGroupName == "HG_Prime Meridian"; }

  float m_CaptionLatitudeN = 30.0f;
  float m_CaptionLatitudeS = 30.0f;
  Ogre::Vector3 m_PrimeCaptionDisplacement = Ogre::Vector3::ZERO;
  std::vector<TextID> m_NameIDs;
};

class CEarthGridParallels : public CEarthGridPart {
 public:
  CEarthGridParallels(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, CEarthGridHeightMap* heightMap);
  void BuildCaptions() override;
  std::vector<Ogre::Vector3> GetCaptionPositions(int objectId) override;
  void ListenParameters(TuningControl* tuning, const std::string& prefix) override;
  void CreatePickObjects(CObjectPicker* picker) override;
  bool IsPrimeGroup(const std::string& hitGroupName) override { return hitGroupName == "HG_Equator"; }

  uint32_t m_CaptionCount = 4;
  std::vector<float> m_CaptionLongitudes;
  std::vector<TextID> m_NameIDs;
};

class CInternationalDateLine : public CEarthGridPart {
 public:
  CInternationalDateLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, CEarthGridHeightMap* heightMap);
  void BuildCaptions() override;
  std::vector<Ogre::Vector3> GetCaptionPositions(int objectId) override;
  void ListenParameters(TuningControl* tuning, const std::string& prefix) override;
  void CreatePickObjects(CObjectPicker* picker) override;
  std::pair<bool, float> IntersectRay(const Ogre::Ray& ray, const std::string& group) override;
  bool IsPrimeGroup(const std::string& hitGroupName) override { return hitGroupName == "HG_IDL"; }

  float m_CaptionLatitudeN = 30.0f;
  float m_CaptionLatitudeS = -30.0f;
};

class CEarthGridPolarCircle : public CEarthGridPart {
 public:
  CEarthGridPolarCircle(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, CEarthGridHeightMap* heightMap,
                        unsigned captionCount);
  void BuildCaptions() override;
  std::vector<Ogre::Vector3> GetCaptionPositions(int objectId) override;
  void ListenParameters(TuningControl* tuning, const std::string& prefix) override;
  void CreatePickObjects(CObjectPicker* picker) override;
  bool IsPrimeGroup(const std::string& hitGroupName) override {
    return hitGroupName == m_NorthHitGroup || hitGroupName == m_SouthHitGroup;
  }
  // Sets the names, ids and latitude of a pair of circles.
  void SetCircles(float latitude, const std::string& northHitGroup, const std::string& southHitGroup);

  float m_Latitude = 66.5622f;
  std::string m_NorthHitGroup = "HG_Arctic Circle";
  std::string m_SouthHitGroup = "HG_Antarctic Circle";
  std::wstring m_NorthLabel, m_SouthLabel;
  int m_NorthID = 0, m_SouthID = 0;
  unsigned m_CaptionCount;
  std::vector<float> m_NorthLongitudes, m_SouthLongitudes;
};

class CEarthGridTropic : public CEarthGridPolarCircle {
 public:
  CEarthGridTropic(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, CEarthGridHeightMap* heightMap);
  void CreateRenderables() override;
  void ListenParameters(TuningControl* tuning, const std::string& prefix) override;
  void Update(Ogre::Camera* camera) override;
  // Puts the dash texture on every group's materials with the dash length.
  void ApplyDashes();

  float m_DashLength = 5.0f;
  std::set<std::string> m_DashedMaterials;
};

class CTerminatorLine : public CEarthGridPart {
 public:
  CTerminatorLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, CEarthGridHeightMap* heightMap);
  void BuildCaptions() override;
  std::vector<Ogre::Vector3> GetCaptionPositions(int objectId) override;
  void CollectGroups(Ogre::SceneManager* sceneManager) override;
  void ListenParameters(TuningControl* tuning, const std::string& prefix) override;
  void Update(Ogre::Camera* camera) override;
  void CreatePickObjects(CObjectPicker* picker) override;
  std::pair<bool, float> IntersectRay(const Ogre::Ray& ray, const std::string& group) override;
  bool IsPrimeGroup(const std::string& hitGroupName) override { return hitGroupName == "HG_Terminator"; }
  // Turns the part's node so that its pole axis follows the light "Sun";
  // nothing without the light or with a light along the polar axis.
  void FollowSun();

  Shade m_TerminatorLineShade;
  Shade m_TerminatorCaptionShade;
};
