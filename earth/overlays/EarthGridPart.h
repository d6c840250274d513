// One family of lines of the geographic grid (meridians, parallels, polar
// circles, tropics, date line, terminator): line groups drawn as thick
// lines, captions written on the globe, pick objects, a fade for showing
// and hiding the part and a fade of its own for its prime group (the prime
// meridian, the equator, the date line, the terminator), and tuning keys.
// The lines come from the grid scene: every entity whose name matches the
// part's expression as a whole adds its vertices as one polyline of the
// group named by the expression's first capture ("Lines" without one).
#pragma once

#include <OgreColourValue.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgreRay.h>
#include <OgreVector.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Fonts/StaticText3D.h"
#include "Engine/Fonts/StaticText3DPickerObject.h"
#include "Engine/Picker/ObjectPicker.h"
#include "Engine/Power/ScaledTimer.h"
#include "Engine/TuningControl/TuningControlListener.h"
#include "Engine/util/ConstantHandles.h"

namespace Ogre {
class Camera;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CEarthGridHeightMap;
class CLineStripRenderable;

// The straight-line length of the four chords that join the points at
// longitudes 0, step, 2 step, 3 step and 4 step of the parallel at the
// latitude on a sphere of the radius.
float GetParallelArcLength(const float& latitude, float stepDegrees, float radius);

// A caption text follows the camera's scale, clamped to 0..1 (1 for a scale
// that is not a number), and is laid out again only for a change of more
// than 0.02; its shadow stays off.
void ScaleCaptionText(CStaticText3D* text, float scale);

// The objects database's language followed by a dot ("en." without one):
// the language segment of the grids' caption keys.
std::string CaptionLanguageSegment();

// The listener's value of p + language segment + key; when missing it is
// created with the value of p + "en." + key (created with the default when
// that is missing too).
float GetLanguageParameter(CTuningControlListener& listener, const std::string& p, const std::string& key,
                           float defaultValue);

class CEarthGridPart : public CTuningControlListener {
 public:
  struct LineGroup {
    std::vector<std::vector<Ogre::Vector3>> polylines;  // world space
    int pointCount = 0;
    CLineStripRenderable* renderable = nullptr;  // owned
    Ogre::MaterialPtr material;
    uint32_t colour = 0xFFFFFFFFu;  // red in the lowest byte
    float lineWidth = 1.0f;
    float alpha = 1.0f;
    float maxAlpha = 1.0f;
    float alphaDecrement = 0.15f;
    uint16_t priority = 0;
    bool prime = false;
    // The line shade's constant in the material the renderable draws with.
    Ogre::GpuProgramParametersSharedPtr shadeParams;
    CConstantHandle shadeHandle;
  };

  struct Caption {
    CStaticText3D* text = nullptr;
    Ogre::Vector3 anchor = Ogre::Vector3::ZERO;  // in the part node's space
    TextID id{0, 0};
  };

  // Red, green, blue and strength.
  struct Shade {
    float r = 1.0f, g = 1.0f, b = 1.0f, strength = 1.0f;
  };

  // A clickable line of a part: the owning part answers the ray test.
  class CEarthGridGeomObject : public CObjectPicker::CObject {
   public:
    CEarthGridGeomObject(int id, CEarthGridPart* part, const std::string& name, const std::string& group);
    bool IsNearCursor(const Ogre::Ray& ray, float x, float y) override;
    CObjectPicker::HitResult Intersect(const Ogre::Ray& ray, float x, float y) override;
    Ogre::Vector3 GetPosition() override;
    virtual const std::string& GetName();

    CEarthGridPart* m_pPart;
    std::string m_Name;
    std::string m_Group;
  };

  // A clickable caption of a part.
  class CEarthGridTextObject : public CStaticText3DPickerObject {
   public:
    using CStaticText3DPickerObject::CStaticText3DPickerObject;
  };

  CEarthGridPart(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, CEarthGridHeightMap* heightMap);
  ~CEarthGridPart() override;
  CEarthGridPart(const CEarthGridPart&) = delete;
  CEarthGridPart& operator=(const CEarthGridPart&) = delete;

  virtual void CreateMaterial();
  virtual void CreateRenderables();
  virtual void BuildCaptions() = 0;
  virtual void UpdateAlpha();
  // Where the captions of the object lie, in world space.
  virtual std::vector<Ogre::Vector3> GetCaptionPositions(int objectId) = 0;
  virtual void CollectGroups(Ogre::SceneManager* sceneManager);
  virtual void ListenParameters(TuningControl* tuning, const std::string& prefix);
  virtual void FillRenderables();
  virtual void Build();
  virtual void SetScale(float scale);
  virtual void Update(Ogre::Camera* camera);
  virtual void SetRenderQueueGroup(uint8_t group);
  virtual void CreatePickObjects(CObjectPicker* picker) = 0;
  virtual void RemovePickObjects(CObjectPicker* picker);
  virtual std::pair<bool, float> IntersectRay(const Ogre::Ray& ray, const std::string& group);
  virtual bool HasPickObject(int objectId);
  virtual bool IsPrimeGroup(const std::string& hitGroupName) = 0;

  void SetVisible(bool visible, bool animated);
  void SetPrimeLinesVisible(bool visible, bool animated);
  void SetCaptionsVisible(bool visible);
  void SetLineWidthScale(float scale);

  // The surface radius for a caption point: the height map's, or the globe
  // radius without a height map or where the height map has no surface.
  float SurfaceRadius(float latitude, float longitude) const;
  // True while the part fade runs.
  bool IsFading() const { return m_FadeStart >= 0.0f; }
  LineGroup* FindGroup(const std::string& name);
  // The group's material, its lighting variants ("_Scattering",
  // "_DayNightSimple") where they exist, and the material its renderable
  // draws with now.
  std::vector<Ogre::MaterialPtr> GroupMaterials(const LineGroup& group) const;
  // Applies fn to the vertex-program parameters of the first pass of each
  // of the group's materials.
  void ForEachGroupProgram(LineGroup& group,
                           const std::function<void(const Ogre::GpuProgramParametersSharedPtr&)>& fn);

  Ogre::SceneManager* m_pSceneManager;
  Ogre::SceneNode* m_pNode = nullptr;
  std::map<std::string, LineGroup> m_Groups;
  CStaticText3D* m_pSharedText;
  CStaticText3D* m_pText = nullptr;  // owned
  std::vector<Caption> m_Captions;
  bool m_Visible = true;
  bool m_Dashed = false;
  bool m_Open = false;
  bool m_CaptionsVisible = true;
  float m_EarthRadius = 18550.0f;
  float m_LineWidthScale = 1.0f;
  float m_ZoomScale = 1.0f;
  float m_MinAlpha = 0.0f;
  float m_AlphaPower = 2.0f;
  uint8_t m_RenderQueueGroup = 99;
  float m_TextSize = 0.0029f;
  float m_NumbersSize = 0.0f;
  float m_LetterSpacing = 0.0f;
  Ogre::Vector3 m_TextDisplacement = Ogre::Vector3::ZERO;
  Ogre::ColourValue m_TextColor = Ogre::ColourValue::White;
  Ogre::ColourValue m_SpecialTextColor = Ogre::ColourValue::White;
  CScaledTimer m_Clock;
  float m_FadeStart = -1.0f;
  float m_AnimationDuration = 0.3f;
  bool m_FadeTarget = true;
  float m_FadeValue = 1.0f;
  bool m_PrimeLinesVisible = false;
  bool m_PrimeFadeTarget = true;
  float m_PrimeFadeStart = -1.0f;
  float m_PrimeFadeValue = 1.0f;
  Shade m_LineShade, m_PrimeLineShade, m_CaptionShade, m_PrimeCaptionShade;
  // The line shades that every material of the groups was last given.
  Shade m_WrittenLineShade, m_WrittenPrimeLineShade;
  bool m_LineShadesWritten = false;
  std::vector<std::shared_ptr<CObjectPicker::CObject>> m_PickObjects;
  std::string m_Name = "EarthGrid";
  std::string m_Regex;
  std::string m_PrimeGroupName;
  CEarthGridHeightMap* m_pHeightMap;

 protected:
  // Adds a caption text item and records it.
  TextID AddCaption(CStaticText3D* text, const CSplinePath& path, const Ogre::Vector3& anchor,
                    const Ogre::Vector3& displacement, const std::wstring& label,
                    const Ogre::ColourValue& colour, bool centred, float scale);
  // The world-space centres of the captions' boxes.
  std::vector<Ogre::Vector3> CaptionCentres(const std::vector<TextID>& ids, CStaticText3D* text);
  void ShowRenderables();
  float ReadClock() { return m_Clock.GetElapsed(); }
};
