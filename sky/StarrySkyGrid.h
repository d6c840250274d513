// The celestial grid of the sky seen from the ground: the hour circles and
// declination circles with their minor lines, the ecliptic and the horizon.
// Each family is a part with two thick-line renderables (its lines and one
// special line, such as the celestial equator), its own clones of the line
// material, a fade for showing and hiding, and tuning keys under
// "StarrySkyGrid." + the part's name + ".". All parts but the horizon hang
// on the sky's turning node, so they wheel with the stars; the horizon hangs
// on a node of its own that the horizon turns toward the observer's zenith
// every frame, and carries a band of colour that follows the Sun.
//
// The line programs draw every vertex as a direction from the camera, like
// the space background: the grid lies infinitely far around any camera. Its
// captions ("0h", "15°N", the names of the equator, the ecliptic and the
// horizon) are written along the lines into one caption text shared by the
// parts (the horizon keeps its own), drawn at infinity the same way.
#pragma once

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgreRay.h>
#include <OgreVector.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Engine/Fonts/StaticText3D.h"
#include "Engine/Power/PowerManager.h"
#include "Engine/Power/ScaledTimer.h"
#include "Engine/TuningControl/TuningControlListener.h"
#include "earth/overlays/LineStripWriter.h"
#include "sky/SkyPickObjects.h"

namespace Ogre {
class Camera;
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class TextureFont;

// The thick lines of one grid part: the buffers of CreateLineRenderOperation
// for a number of points, never culled.
class CStarrySkyGridRenderable : public CLineStripRenderable {
 public:
  explicit CStarrySkyGridRenderable(int pointCount);
  // The width in pixels ("line_width" of the material when declared).
  void SetLineWidth(float width);
  float GetLineWidth() const { return m_Width; }
};

class CStarrySkyGridPart : public CTuningControlListener {
 public:
  // The line material every part clones twice.
  static constexpr const char* kMaterial = "StarrySkyGrid";
  // The radius at which picks on the sky are reported.
  static constexpr float kSkyRadius = 3.0e8f;
  // The caption material every caption text clones: drawn at infinity.
  static constexpr const char* kCaptionMaterial = "StaticText3DSky";

  // One caption the part laid out: the point of the sphere it belongs to
  // and its item in the caption text.
  struct Caption {
    Ogre::Vector3 anchor = Ogre::Vector3::ZERO;
    TextID id{0, 0};
  };

  // sharedText: the grid's caption text (may be null: no captions).
  CStarrySkyGridPart(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, Ogre::SceneNode* parent);
  ~CStarrySkyGridPart() override;
  CStarrySkyGridPart(const CStarrySkyGridPart&) = delete;
  CStarrySkyGridPart& operator=(const CStarrySkyGridPart&) = delete;

  virtual void CreateMaterial();
  virtual void CreateRenderables();
  virtual void FillRenderables() = 0;
  // Lays out the part's captions; run by Build.
  virtual void BuildLines() {}
  virtual void UpdateAlpha();
  // The world positions of the captions that name the part's line.
  virtual std::vector<Ogre::Vector3> GetCaptionPositions();
  virtual void ListenParameters(TuningControl* tuning, const std::string& prefix);
  // BuildLines while the part has no captions.
  virtual void Build();
  virtual void SetRenderQueueGroup(uint8_t group);
  // A ray in the frame of the part's node: hit and the distance to report.
  virtual std::pair<bool, float> IntersectRay(const Ogre::Ray& ray, int argument);
  // Whether the part draws the scene object of the name.
  virtual bool IsPrimeGroup(const std::string& name) const = 0;
  // The scene object of the part's line that can be clicked; empty for a
  // part without one.
  virtual std::string PickName() const { return std::string(); }
  // Whether the part's line is fixed to the observer rather than to the
  // turning sky.
  virtual bool FixedToObserver() const { return false; }
  // The caption text the part's captions are written into.
  virtual CStaticText3D* CaptionText() const { return m_pSharedText; }
  // The captions that carry the name of the part's line and can be clicked.
  virtual std::vector<TextID> NameCaptions() const { return {}; }
  // Gives the picker a pick object for each caption that names the part's
  // line and one for the line, linked to the database's objects of its
  // scene object name (none without a link).
  void CreatePickObjects(CObjectPicker* picker);
  // Takes them out of the picker again and lets them go.
  void RemovePickObjects(CObjectPicker* picker);
  bool HasPickObject(int objectId) const;
  virtual void SetScale(float) {}

  // Shows or hides the part, with a fade of the animation duration when
  // animated; an animated hide keeps the part shown until its fade ends.
  void SetVisible(bool visible, bool animated);
  // Once a frame: advances a running fade.
  void Update(float frameSeconds);
  void SetLineWidthScale(float scale);
  // True when the direction lies more than 90 degrees from the observer
  // position; false for an observer at the origin.
  bool IsAwayFromObserver(const Ogre::Vector3& direction) const;
  bool IsFading() const { return m_FadeStart >= 0.0f; }
  bool IsVisible() const { return m_Visible; }

  // The point of the sphere of the radius at a right ascension and a
  // declination (degrees), in the sky's frame.
  static Ogre::Vector3 SkyPoint(float rightAscension, float declination, float radius);
  // The packed vertex colour (alpha in the top byte, red in the lowest).
  static uint32_t PackColour(const Ogre::ColourValue& colour);

  Ogre::MaterialPtr m_Material, m_SpecialMaterial;
  Ogre::SceneManager* m_pSceneManager;
  Ogre::SceneNode* m_pParentNode;
  std::vector<std::shared_ptr<CObjectPicker::CObject>> m_PickObjects;  // shared with the picker
  CStarrySkyGridRenderable* m_pMain = nullptr;     // owned
  CStarrySkyGridRenderable* m_pSpecial = nullptr;  // owned
  CStaticText3D* m_pSharedText;                    // not owned
  std::vector<Caption> m_Captions;
  float m_LineWidthScale = 1.0f;
  float m_LineWidth = 1.0f;
  float m_SpecialLineWidth = 1.0f;
  bool m_Visible = true;
  bool m_Dashed = false;
  float m_Alpha = 1.0f;
  float m_GridRadius = 18550.0f;
  unsigned m_Step = 15;
  unsigned m_SegmentCount = 10;
  unsigned m_MainCount = 0;
  unsigned m_SpecialCount = 0;
  uint8_t m_RenderQueueGroup = 43;
  uint16_t m_Priority = 0;
  uint16_t m_SpecialPriority = 1;
  // Captions: the arc in degrees that one unit of scaled font width spans,
  // the spacing between letters (in units of the font), the displacement
  // from the path and the colours.
  float m_TextSize = 0.0029f;
  float m_LetterSpacing = 0.0f;
  Ogre::Vector3 m_TextDisplacement = Ogre::Vector3::ZERO;
  Ogre::ColourValue m_TextColour = Ogre::ColourValue::White;
  Ogre::ColourValue m_SpecialTextColour = Ogre::ColourValue::White;
  Ogre::ColourValue m_LineColour = Ogre::ColourValue::White;
  Ogre::ColourValue m_SpecialLineColour = Ogre::ColourValue::White;
  CScaledTimer m_FadeTimer;
  float m_FadeStart = -1.0f;
  float m_AnimationDuration = 0.3f;
  bool m_FadeTarget = true;
  float m_FadeAlpha = 1.0f;
  std::string m_Name = "StarrySkyGrid";
  std::string m_SourceMaterial = kMaterial;  // the material the part clones
  Ogre::Vector3 m_ObserverPosition = Ogre::Vector3::ZERO;

 protected:
  // The key base: prefix + name + ".".
  std::string KeyBase(const std::string& prefix) const { return prefix + m_Name + "."; }
  // The length in degrees of a label written with the text size: its scaled
  // width, and the spacing between its letters.
  float LabelArc(const std::wstring& label, float width, float size) const;
  // The text items of all the part's captions.
  std::vector<TextID> CaptionIDs() const;
  // Adds a caption along a path to the caption text and records it; its
  // glyphs face the sky's centre from the path's middle point.
  TextID AddCaption(const CSplinePath& path, const Ogre::Vector3& anchor, const Ogre::Vector3& middle,
                    const std::wstring& text, const Ogre::ColourValue& colour, bool centred, float glyphScale);
  // Writes "alpha" into the first pass of the material's vertex program,
  // else its fragment program, where the program declares it.
  static void SetMaterialAlpha(const Ogre::MaterialPtr& material, float alpha);
  void DestroyRenderables();
  CStarrySkyGridRenderable* MakeRenderable(unsigned count, const Ogre::MaterialPtr& material, bool depthWriteOff);
  // Ray against the sphere of the grid radius around the origin, hits from
  // inside included: the unit direction of the hit point.
  bool HitSphere(const Ogre::Ray& ray, Ogre::Vector3& direction) const;
};

// The equatorial net's two families (hour circles and declination
// circles): lines every step degrees, those at multiples of the special
// spacing left to the special line; the minor variant draws lines every 5
// degrees but not where the major part has one, faded by "MinorsAlpha".
class CStarrySkyGridNet : public CStarrySkyGridPart {
 public:
  using CStarrySkyGridPart::CStarrySkyGridPart;
  void UpdateAlpha() override;
  // Reads "MaxLatitude" (default 88) and links it, and "MinorsAlpha" for
  // the minor variant.
  void ListenParameters(TuningControl* tuning, const std::string& prefix) override;
  void MakeMinor();

  float m_MaxLatitude = 88.0f;
  unsigned m_SpecialSpacing = 360;
  bool m_Minor = false;
  float m_MinorsAlpha = 0.0f;
  // The captions that name the special line (the equator's).
  std::vector<TextID> m_SpecialCaptions;

 protected:
  // +1 when the observer stands more than 90 degrees from the north
  // celestial pole, else -1: the way captions run from their anchors.
  float CaptionDirection() const { return IsAwayFromObserver(Ogre::Vector3::UNIT_Z) ? 1.0f : -1.0f; }
};

// The hour circles; the four at 0h, 6h, 12h and 18h are the special line.
// The hours are written at declinations -60, 0 and +60.
class CStarrySkyGridMeridians : public CStarrySkyGridNet {
 public:
  CStarrySkyGridMeridians(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, Ogre::SceneNode* parent);
  void CreateRenderables() override;
  void FillRenderables() override;
  void BuildLines() override;
  bool IsPrimeGroup(const std::string&) const override { return false; }

 protected:
  void WriteMeridians(CStarrySkyGridRenderable* renderable, unsigned n, unsigned step);
};

// The declination circles and the celestial equator as the special line.
// Each circle is written at four right ascensions ("75°N"), the equator's
// name at the right ascensions its tuning gives.
class CStarrySkyGridParallels : public CStarrySkyGridNet {
 public:
  static constexpr unsigned kCaptionCount = 4;

  CStarrySkyGridParallels(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, Ogre::SceneNode* parent);
  void CreateRenderables() override;
  void FillRenderables() override;
  void BuildLines() override;
  void ListenParameters(TuningControl* tuning, const std::string& prefix) override;
  std::vector<TextID> NameCaptions() const override { return m_SpecialCaptions; }
  std::pair<bool, float> IntersectRay(const Ogre::Ray& ray, int argument) override;
  bool IsPrimeGroup(const std::string& name) const override { return !m_Minor && name == "HG_Celestial equator"; }
  std::string PickName() const override { return m_Minor ? std::string() : "HG_Celestial equator"; }

  std::vector<float> m_CaptionRightAscensions = std::vector<float>(kCaptionCount, 0.0f);
  float m_SpecialTextSize = 0.0f;

 protected:
  void WriteParallels(CStarrySkyGridRenderable* renderable, unsigned n);
};

// The ecliptic: a dashed great circle about the ecliptic pole through the
// equinox point, on the sky sphere.
class CEclipticLine : public CStarrySkyGridPart {
 public:
  CEclipticLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, Ogre::SceneNode* parent);
  void CreateRenderables() override;
  void FillRenderables() override;
  void BuildLines() override;
  std::vector<TextID> NameCaptions() const override;
  void ListenParameters(TuningControl* tuning, const std::string& prefix) override;
  std::pair<bool, float> IntersectRay(const Ogre::Ray& ray, int argument) override;
  bool IsPrimeGroup(const std::string& name) const override { return name == "HG_Ecliptic"; }
  std::string PickName() const override { return "HG_Ecliptic"; }
  // The equinox point on the sky sphere (sky frame).
  static Ogre::Vector3 EquinoxPoint();

  std::vector<Ogre::Vector3> m_Points;
  float m_DashLength = 5.0f;
  float m_CaptionLongitudes[4] = {0, 0, 0, 0};

 private:
  void ApplyDash();
};

// The observer's horizon: a circle at the dip of the horizon below the
// horizontal plane and a band of colour above it that follows the Sun's
// elevation through night, morning, day and evening.
class CHorizonLine : public CStarrySkyGridPart {
 public:
  static constexpr const char* kGradientMaterial = "HorizonGradient";
  // The most band segments (four vertices each within 16-bit indices).
  static constexpr int kMaxSegments = 16383;

  // The horizon writes its captions into a caption text of its own, with
  // the font of the grid's.
  CHorizonLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText, Ogre::SceneNode* horizonNode,
               const std::string& gradientMaterial = kGradientMaterial);
  ~CHorizonLine() override;
  void CreateRenderables() override;
  void FillRenderables() override;
  void BuildLines() override;
  void UpdateAlpha() override;
  void ListenParameters(TuningControl* tuning, const std::string& prefix) override;
  // Lays the captions out again, into a fresh caption text.
  void Build() override;
  void SetRenderQueueGroup(uint8_t group) override;
  void SetScale(float scale) override;
  CStaticText3D* CaptionText() const override { return m_pText; }
  std::vector<TextID> NameCaptions() const override;
  std::pair<bool, float> IntersectRay(const Ogre::Ray& ray, int argument) override;
  bool IsPrimeGroup(const std::string& name) const override { return name == "HG_Horizon"; }
  std::string PickName() const override { return "HG_Horizon"; }
  bool FixedToObserver() const override { return true; }
  // Once a frame, after the fade step: turns the node to the camera's
  // zenith, colours the band by the Sun, shows the band and the captions
  // with the line and fades the captions with the part.
  using CStarrySkyGridPart::Update;
  void Update(Ogre::Camera* camera);

  // The dip of the horizon (degrees) for an Earth radius and an observer
  // height; 0 where it is undefined (R + h not positive).
  static float Dip(float earthRadius, float observerHeight);
  // Band colour for the sine of the Sun's elevation now and a little later.
  struct Colours {
    Ogre::ColourValue morning, day, evening, night;
    float morningAt = 0, morningLength = 0, eveningAt = 0, eveningLength = 0;
  };
  static Ogre::ColourValue BandColour(const Colours& colours, float sineNow, float sineLater);

  float m_EarthRadius = 0.0f;
  float m_ObserverHeight = 0.0f;
  CStaticText3D* m_pText = nullptr;  // owned
  Ogre::Entity* m_pGradient = nullptr;
  Ogre::MaterialPtr m_GradientMaterial;
  int m_SegmentsCount = 0;
  float m_Height = 0.0f;
  Colours m_Colours;
  float m_CaptionLongitudes[4] = {0, 0, 0, 0};

 private:
  CStaticText3D* MakeText(TextureFont* font) const;
  void BuildGradient();
  void DestroyGradient();
  void SetGradientConstant(const char* name, const Ogre::ColourValue& colour);
};

// A line of the grid as the picker sees it: the part's own ray test, in
// the turning sky's frame.
class CStarrySkyGridGeomObject : public CStarrySkyPickObject {
 public:
  CStarrySkyGridGeomObject(const std::unordered_set<int>& ids, CStarrySkyGridPart* part)
      : CStarrySkyPickObject(ids), m_pPart(part) {}
  // A line has no one place.
  Ogre::Vector3 GetPosition() override { return Ogre::Vector3::ZERO; }
  bool IsNearCursorLocal(const Ogre::Ray&, float, float) override { return true; }
  CObjectPicker::HitResult IntersectLocal(const Ogre::Ray& ray, float x, float y) override;

  CStarrySkyGridPart* m_pPart;  // not owned
};

// The same for a line fixed to the observer (the horizon).
class CStarrySkyNoRotationGridGeomObject : public CStarrySkyNoRotationPickObject {
 public:
  CStarrySkyNoRotationGridGeomObject(const std::unordered_set<int>& ids, CStarrySkyGridPart* part)
      : CStarrySkyNoRotationPickObject(ids), m_pPart(part) {}
  // A line has no one place.
  Ogre::Vector3 GetPosition() override { return Ogre::Vector3::ZERO; }
  bool IsNearCursorLocal(const Ogre::Ray&, float, float) override { return true; }
  CObjectPicker::HitResult IntersectLocal(const Ogre::Ray& ray, float x, float y) override;

  CStarrySkyGridPart* m_pPart;  // not owned
};

// A caption of the grid as the picker sees it: the box of its glyphs, hit
// only while the caption is shown. Like the lines, captions are drawn at
// infinity, so the ray is taken from the sky's centre along its direction.
class CStarrySkyGridTextObject : public CObjectPicker::CObject {
 public:
  CStarrySkyGridTextObject(CStaticText3D* text, const TextID& id, const std::string& sceneObjectName, float radius,
                           const std::unordered_set<int>& ids)
      : CObject(ids), m_pText(text), m_ID(id), m_Name(sceneObjectName), m_Radius(radius) {}
  bool IsNearCursor(const Ogre::Ray& ray, float x, float y) override;
  CObjectPicker::HitResult Intersect(const Ogre::Ray& ray, float x, float y) override;
  Ogre::Vector3 GetPosition() override { return Ogre::Vector3::ZERO; }
  const std::string& GetName() const { return m_Name; }

  CStaticText3D* m_pText;  // not owned
  TextID m_ID;
  std::string m_Name;
  float m_Radius;
};

class CStarrySkyGrid : public CPowerManagerObject {
 public:
  // font: the star font of the sky's names, for the captions (none without
  // it); skyNode: the sky's turning node; the horizon gets a node of its
  // own under the scene's root.
  CStarrySkyGrid(Ogre::SceneManager* sceneManager, TextureFont* font, Ogre::SceneNode* skyNode);
  ~CStarrySkyGrid() override;
  CStarrySkyGrid(const CStarrySkyGrid&) = delete;
  CStarrySkyGrid& operator=(const CStarrySkyGrid&) = delete;

  void AddPart(CStarrySkyGridPart* part);
  void ListenParameters(TuningControl* tuning, const std::string& prefix);
  // Every part but the horizon, which keeps its state.
  void SetVisible(bool visible, bool animated);
  void SetScale(float scale);
  CStarrySkyGridPart* FindPart(const std::string& objectName) const;
  void CreatePickObjects(CObjectPicker* picker);
  void RemovePickObjects(CObjectPicker* picker);
  bool IsAnimating() override;
  bool IsBusy() override { return false; }

  Ogre::SceneManager* m_pSceneManager;
  TextureFont* m_pFont;                    // not owned
  CStaticText3D* m_pText = nullptr;        // owned: the parts' captions
  std::string m_Prefix;
  std::list<CStarrySkyGridPart*> m_Parts;
  bool m_bInitialised = false;
  bool m_bVisible = true;
  CHorizonLine* m_pHorizon = nullptr;
  Ogre::SceneNode* m_pHorizonNode = nullptr;
};
