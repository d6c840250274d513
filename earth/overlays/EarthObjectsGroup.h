// One kind of named places from the objects database (cities, islands,
// archipelagos, lakes ...): a record per place, an optional point billboard
// on the globe and a caption in the group's caption batches. Every look of a
// group (sizes, colours, offsets, fades, coverage) comes from the tuning
// keys under "Objects." and the group's name.
//
// Calling order: construct; CreatePoints for a group with points; AddObject
// for every record; set the font, outline texture and letter spacing; Init;
// set the caption render queue group; RebuildCaptions; FindNeighbours with
// itself and the groups whose places may hide its captions; then every frame
// UpdateCoverage and UpdateCaptions.
//
// The records live in a deque, so that the neighbour lists of other groups
// and the pick objects, which point at them, stay valid when a record is
// added later. Of a record the group uses, beside the database's fields:
// marked (a minor place, laid out only when asked), hasCaption (enabled),
// captionOnLeft (the caption ends at its anchor), useDisappearing2 (fades
// with the second range), colour (the caption's rectangle of the last
// layout: left, top, width and height in viewport pixels), captionShown,
// inView, pointCovered (the caption is covered), captionCovered (the
// weather entry is covered), fade (the alpha of the frame), pointAlpha and
// captionAlpha (the animated cover factors of caption and weather entry).
#pragma once

#include <OgreColourValue.h>
#include <OgreMatrix4.h>
#include <OgreVector.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Fonts/StaticText3D.h"  // TextID
#include "Engine/TuningControl/TuningControlListener.h"
#include "ObjectsDB/ObjectsDB.h"

namespace Ogre {
class BillboardSet;
class Camera;
class SceneManager;
class Viewport;
}  // namespace Ogre

class CEarthText;
class CWeather;
class TextureFont;

// The caption size rule that the scene publishes: linear in the window
// height through (768, H768) and (1200, H1200), times MinHeightScale at or
// below MinHeight, times Custom.
extern float FontScalingH1200;
extern float FontScalingH768;
extern float FontScalingMinHeightScale;
extern float FontScalingMinHeight;
extern float FontScalingCustom;

// The share of a value between from (0) and to (1), clamped to [0, 1]. A
// zero span is a step at to, never a division by zero.
float LinearShare(float value, float from, float to);

class CEarthObjectsGroup : public CTuningControlListener {
 public:
  // Something in the scene (a planet, the Sun) that may hide captions.
  class CCoveringObject {
   public:
    virtual ~CCoveringObject() = default;
    // True when the object hides the rectangle (left, top, width, height in
    // viewport pixels) on the screen.
    virtual bool IsCovering(const Ogre::Vector4& rect) = 0;
  };

  struct IndividualParameters {
    Ogre::ColourValue colour = Ogre::ColourValue::White;
    float sizeMin = 0.0f;
    float sizeMax = 0.0f;
  };

  CEarthObjectsGroup();
  ~CEarthObjectsGroup() override;

  // Binds the tuning tree, stores the name and links the group's keys.
  void Init(const std::string& name, TuningControl* tuning);
  // Appends a copy of the record (after giving it a point when the group
  // has points) and returns the stored copy.
  EarthObject& AddObject(EarthObject& record);
  // The point billboards of the group, all showing one rectangle (left, top,
  // right, bottom) of the atlas "Points<index>.tga".
  void CreatePoints(Ogre::SceneManager* sceneManager, const float* textureRect, unsigned long atlas);
  // Replaces the caption batches with new ones made on that base material.
  void RebuildCaptions(const std::string& baseMaterial);
  // Appends to every place's neighbours the places of the other group
  // within 5 degrees of arc.
  void FindNeighbours(CEarthObjectsGroup& other);
  EarthObject* FindObject(int id);
  void AddCoveringObject(const std::shared_ptr<CCoveringObject>& object);

  // The zoom fades and the animated cover factors; returns how many covered
  // flags changed.
  int UpdateCoverage(float zoom, void* unused, bool weather, bool recheck, bool animate);
  // Lays out points and captions for this frame. flags: its low byte allows
  // the minor places.
  void UpdateCaptions(Ogre::Camera* mainCamera, Ogre::Camera* camera, const Ogre::Matrix4& transform,
                      bool hidden, int flags);
  // (covered, weather covered) of the place from the last layout.
  std::pair<bool, bool> IsCovered(EarthObject& object, bool weather);

  // Takes every point billboard out of the set; the layout makes them again
  // for the places it shows.
  void ClearPoints();
  // Scales every place's height over the base radius (m_EarthRadius) by the
  // factor: the displayed points, and the point billboards with them.
  void SetHeightReduction(float factor);

  static Ogre::Vector4 CaptionRect(const EarthObject& o) {
    return Ogre::Vector4(o.colour.r, o.colour.g, o.colour.b, o.colour.a);
  }
  static TextID CaptionID(const EarthObject& o) { return TextID{o.captionID.first, o.captionID.second}; }

  // The viewport the layout measures the screen by; the scene sets it
  // before every layout.
  static Ogre::Viewport* s_pViewport;
  // The display scale of the current monitor.
  static float s_DisplayScale;
  // Limb fade thresholds on 1 - |cos| of the view angle at a place.
  static float s_LimbNear;
  static float s_LimbFar;

  std::deque<EarthObject> m_Objects;
  Ogre::BillboardSet* m_pPoints = nullptr;
  float m_BillboardSize = 100.0f;
  float m_HeightReduction = 1.0f;
  float m_EarthRadius = 0.0f;
  float m_SizeFactor = 1.0f;
  float m_NameSizeMin = 0.0f, m_NameSizeMax = 0.0f;
  float m_BaseScaleMax = 0.0f;
  float m_Disappear1Start = 0.0f, m_Disappear1End = 0.0f;
  float m_Disappear2Start = 0.0f, m_Disappear2End = 0.0f;
  float m_MinimalVisibleScale = 0.0f;
  // Degrees of arc within which other places are this group's neighbours.
  float m_NeighbourAngle = 5.0f;
  Ogre::Vector2 m_NameShift = Ogre::Vector2::ZERO;
  Ogre::ColourValue m_NameColour = Ogre::ColourValue::White;
  float m_Fade1 = 1.0f, m_Fade2 = 1.0f;
  int m_PlacementFlags = 0;
  bool m_WeatherShown = false;
  CWeather* m_pWeather = nullptr;  // not owned
  bool m_Celestial = false;
  TextureFont* m_pFont = nullptr;  // not owned
  std::string m_OutlineTexture;
  std::map<const EarthObject*, IndividualParameters> m_IndividualParameters;
  std::map<const EarthObject*, Ogre::Vector2> m_IndividualShifts;
  CEarthText* m_pCaptions = nullptr;  // owned
  Ogre::ColourValue m_ShadowColour = Ogre::ColourValue::White;
  std::string m_Name;
  std::vector<std::weak_ptr<CCoveringObject>> m_CoveringObjects;
  float m_CoverAlphaTarget = 1.0f;
  float m_CoverageScaleMin = 0.5f, m_CoverageScaleMax = 0.85f;
  float m_MinVisibleAlpha = 0.05f;
  float m_LineInterval = 0.0f;
  float m_LetterSpacing = 0.0f;
  float m_LightFactor = 0.0f;
  bool m_Lit = false;
  float m_CoverageAnimationSpeed = 1.0f;
  uint8_t m_RenderQueueGroup = 99;
  // The base material of the current caption batches.
  std::string m_BaseMaterial = "EarthText";

 private:
  Ogre::SceneManager* m_pPointsSceneManager = nullptr;
  std::string m_PointsSceneManagerName;
  bool SceneManagerAlive() const;
  void CreatePoint(EarthObject& object, const Ogre::Vector3& position, const Ogre::ColourValue& colour);
  void DropPoint(EarthObject& object);
  // Hands the caption's placement to the place's weather and, when the
  // place shows the current report, lists it for this frame's layout.
  void PlaceWeather(EarthObject& object, const Ogre::Vector2& anchor, float alpha, float captionSize);
};
