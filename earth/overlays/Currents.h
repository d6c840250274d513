// Objects named several times along lines, and the ocean currents: arrow
// ribbons on the oceans whose flow pattern scrolls with the current, and the
// currents' names written along their courses, cold and warm currents in
// colours of their own.
#pragma once

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgreVector.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Fonts/StaticText3D.h"
#include "Engine/TuningControl/TuningControlListener.h"
#include "Engine/util/SplinePath.h"

namespace Ogre {
class Entity;
class SceneManager;
}  // namespace Ogre

class CEarthMaterialManager;
class CObjectPicker;
class CStaticText3DPickerObject;
class TextureFont;

class CMulticaptionObject {
 public:
  virtual ~CMulticaptionObject() = default;
  // Where the captions of a database object lie, in caption order.
  virtual std::vector<Ogre::Vector3> GetCaptionPositions(int objectId) = 0;
  // Remembers the picker and hands it every caption's pick object.
  void AddPickObjects(CObjectPicker* picker);

  std::vector<std::shared_ptr<CStaticText3DPickerObject>> m_PickObjects;
  CObjectPicker* m_pPicker = nullptr;

 protected:
  // The anchor that the text's layout gave a caption; zero for an id that
  // names no laid-out caption.
  static Ogre::Vector3 AnchorOf(const CStaticText3D* text, const TextID& id);
  // Files a node named "Dummy_<key>_<point>" under its path key (the name
  // and the path number: "Dummy_North Drift01_07" under "North Drift01");
  // other names are left alone.
  static void CollectDummy(const std::string& nodeName, std::map<std::string, std::vector<std::string>>& paths);
  // The open path through the dummy nodes of one key, in the byte order of
  // their names; the nodes are destroyed.
  static CSplinePath PathThroughDummies(Ogre::SceneManager* sceneManager, std::vector<std::string>& names);
  // The path key without its two-digit path number.
  static std::string BaseNameOf(const std::string& pathKey);
  // Takes the caption pick objects back out of the picker.
  void RemovePickObjects();
};

class CCurrents : public CMulticaptionObject, public CTuningControlListener {
 public:
  struct ScrollMaterial {
    Ogre::MaterialPtr material;
    float speed = 0.0f;
  };
  struct Caption {
    CStaticText3D* text = nullptr;
    TextID id{0, 0};
    CSplinePath path;
    int objectId = 0;
    std::string objectName;
  };

  CCurrents(const std::string& sceneFile, TuningControl* tuning, TextureFont* font,
            CEarthMaterialManager* materials);
  ~CCurrents() override;

  // Once a frame; `timeScale`: the power manager's speed factor.
  void Update(float timeScale);
  void SetVisible(bool visible, bool captionsVisible);
  std::vector<Ogre::Vector3> GetCaptionPositions(int objectId) override;
  // The names' alpha for the zoom.
  float CaptionAlpha() const;

  // Set a constant on the lighting variants ("_Scattering", "_DayNightSimple")
  // of a material, where their programs declare it.
  static void SetMaterialFloat(const Ogre::MaterialPtr& material, const std::string& constantName,
                               const float& value);
  static void SetMaterialColour(const Ogre::MaterialPtr& material, const std::string& constantName,
                                const Ogre::ColourValue& value);

  std::vector<ScrollMaterial> m_ScrollMaterials;
  CEarthMaterialManager* m_pMaterials;
  float m_SpeedFactor = 1.0f;
  bool m_DrawSplines = false;
  bool m_Visible = true;
  bool m_CaptionsVisible = true;
  float m_Zoom = 0.0f;  // written by the scene
  float m_ScaleLimitMin = -1.0f;
  float m_ScaleLimitMax = 0.0f;
  std::vector<Ogre::Entity*> m_Arrows;
  std::map<std::string, std::vector<std::string>> m_PathDummies;
  std::map<std::string, Caption> m_Captions;
  CStaticText3D* m_pColdText = nullptr;
  CStaticText3D* m_pWarmText = nullptr;
  Ogre::ColourValue m_ColdColour = Ogre::ColourValue::White;
  Ogre::ColourValue m_WarmColour = Ogre::ColourValue::White;
  bool m_CreatePickObjects = true;
  bool m_Ready = false;

 private:
  void LoadCurrents(const std::string& sceneFile);
  void CreateCaptions();

  Ogre::SceneManager* m_pSceneManager = nullptr;
};
