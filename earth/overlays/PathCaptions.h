// Names written along paths on the globe, one group of the database's
// path-caption groups (seas, oceans, archipelagos): every path of the
// group's scene that the database links to an object carries that object's
// label letter by letter, placed, sized and spaced by tuning keys kept per
// language, and fading in with the zoom.
#pragma once

#include <OgreColourValue.h>
#include <OgreVector.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Fonts/StaticText3D.h"
#include "Engine/TuningControl/TuningControlListener.h"
#include "Engine/util/SplinePath.h"
#include "earth/overlays/Currents.h"

class CObjectPicker;
class CStaticText3DPickerObject;
class TextureFont;

class CPathCaptions : public CMulticaptionObject, public CTuningControlListener {
 public:
  struct Caption {
    CStaticText3D* text = nullptr;
    TextID id{0, 0};
    CSplinePath path;
    float width = 0.0f;  // the label's width at size 1
    int length = 0;      // the label's characters
    bool individualColour = false;
    int customProperty = 0;
    std::string objectName;  // only when the group makes pick objects
    int objectId = 0;
  };

  CPathCaptions(const std::string& groupName, const std::string& prefix, const std::string& sceneFile,
                TuningControl* tuning, TextureFont* font, bool createHelpers);
  ~CPathCaptions() override;

  std::vector<Ogre::Vector3> GetCaptionPositions(int objectId) override;
  // The alpha of the zoom stored in m_Zoom, between MinAlpha and MaxAlpha.
  float FadeAlpha() const;
  // Gives every caption the fade's alpha (0 for flagged objects while they
  // are hidden) and updates the texts; the scene calls it every frame while
  // the group is shown.
  void ApplyFade();
  // Where a caption of `length` letters and `width` at size 1 ends on a
  // path of `pathLength`, from `start`; a path without length ends it at
  // its start.
  static float CaptionEnd(int length, float letterSpacing, float size, float width, float pathLength, float start);

  bool m_DrawSplines = false;
  bool m_Visible = true;
  bool m_ShowFlagged = true;
  float m_Zoom = 0.0f;
  float m_ScaleLimitMin = -1.0f;
  float m_ScaleLimitMax = 0.0f;
  float m_MinAlpha = 0.0f;
  float m_MaxAlpha = 1.0f;
  std::map<std::string, std::vector<std::string>> m_PathDummies;
  std::map<std::string, Caption> m_Captions;
  CStaticText3D* m_pText = nullptr;
  CStaticText3D* m_pAlternativeText = nullptr;
  Ogre::ColourValue m_TextColour = Ogre::ColourValue::White;
  std::string m_GroupName;
  std::string m_Prefix;
  bool m_Ready = false;
  bool m_Uppercase = false;
  bool m_CreateHelpers = false;

 private:
  void LoadPaths(const std::string& sceneFile);
  void InitCaptions();
  void CreateCaptionText();

  Ogre::SceneManager* m_pSceneManager = nullptr;
  std::string m_Language;
};
