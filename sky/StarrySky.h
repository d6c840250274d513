// The night sky around the globe: the star catalogue, the star meshes of
// the globe view and of the sky seen from the ground, and the painted space
// background, all on the sky sphere of radius 3e8 around the origin. Once a
// frame the sky turns its nodes by the sidereal angle of the astronomical
// clock, so the stars wheel about the globe's polar axis (+Z).
#pragma once

#include <OgreColourValue.h>
#include <OgreBlendMode.h>
#include <OgreQuaternion.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Engine/Power/ScaledTimer.h"
#include "Engine/TuningControl/TuningControlListener.h"
#include "sky/SolarSystem.h"

namespace Ogre {
class Entity;
class RenderOperation;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CSun;
class CConstellation;
class CLineRenderable;
class CObjectPicker;
class CStarPickObject;
class CSunPickObject;
class CSpherePickObject;
class CEarthObjectsGroup;
class TextureFont;
namespace Ogre {
class Camera;
}
class CBackgroundMaskListener;
class TFile;

// The rotation that takes world coordinates into the sky's fixed frame (the
// frame of the catalogue places); written by CStarrySky::Update.
extern Ogre::Quaternion g_SkyRotation;
// False on devices that can only take the stars brighter than magnitude 7
// in the sky seen from the ground.
extern bool UseFullStarCatalogue;

// One star of the table: its record inside the loaded catalogue and the
// database objects linked to its scene-object name. The fields are copied
// out of the record, which need not be aligned.
struct StarEntry {
  const uint8_t* record = nullptr;
  std::unordered_set<int> objectIDs;

  uint32_t HD() const;
  float RightAscension() const;
  float Declination() const;
  float Magnitude() const;
  uint32_t Colour() const;
};

class CStarrySky : public CTuningControlListener {
 public:
  static constexpr float kSkyRadius = 3.0e8f;
  static constexpr float kQuadUnit = 500000.0f;
  static constexpr float kSpaceUnit = 600000.0f;

  CStarrySky(TuningControl* tuning, const std::string& language);
  virtual ~CStarrySky();
  CStarrySky(const CStarrySky&) = delete;
  CStarrySky& operator=(const CStarrySky&) = delete;

  void InitStars(Ogre::SceneManager* sceneManager);
  void Update(float frameSeconds, float zoom, bool stellbrookView, CSun* sun);
  void UpdateVisibility();

  void LoadStars();
  void CreateEarthModeStars();
  void CreateStarrySkyModeStars();
  void UpdateStarrySkyModeStarParameters();
  void ListenParameters();
  void CreateSpaceBackground();
  // The space link: Roll, Pitch, Yaw (radians), Scale, Offset.
  void PlaceSpace(float roll, float pitch, float yaw, float scale, float offset);

  // The sidereal angle (radians) by which the sky is turned `days` after
  // J2000.0: -2 pi times the fraction of sidereal days.
  static float SiderealAngle(double days);
  // The star's centre on the sky sphere in the sky's fixed frame.
  static Ogre::Vector3 StarPosition(float rightAscension, float declination);
  // Side of the globe-view quad and its alpha byte for a star of magnitude
  // m among stars whose brightest is m0, with the faint limit L and the
  // scale and alpha ranges of the globe view. When every star taken is as
  // faint as the limit, the stars get the largest size.
  static float EarthStarSide(float m, float m0, float L, float smin, float smax);
  static uint8_t EarthStarAlpha(float m, float a0, float a1);
  // The vertex colour of a star: its catalogue colour's red, green and blue
  // with the alpha byte on top (whatever the catalogue left there).
  static uint32_t EarthStarColour(uint32_t catalogueColour, uint8_t alpha);
  // The scale that stretches a background whose extent along +X is
  // `extent` to the sky's radius; false for an extent that is not positive
  // (it would blow the background up without bound or turn it inside out).
  static bool LowBackgroundScale(float extent, float& scale);

  // The globe's mask under the space background. Each frame the scene gives
  // the globe entity (null when there is none) and the radius its ground is
  // drawn at (0: unknown). While the globe paints its silhouette opaquely,
  // a sphere a little inside it ("Space_mask", render queue group 40) marks
  // the pixels it covers in the stencil buffer, and the background's group
  // 41 is drawn only where the mark is not: the globe paints those pixels
  // over the background in any case. The background's own passes are left
  // as they are; without a stencil buffer the mask changes nothing.
  void UpdateBackgroundMask(Ogre::Entity* globe, float groundRadius);
  // Whether the entity paints every pixel of its silhouette opaquely: it is
  // shown and in the scene, and every sub-entity is shown with a first pass
  // that fills its polygons and replaces the colour (no blending, alpha
  // rejection or masked colour channels).
  static bool PaintsOpaquely(Ogre::Entity* entity);
  // The radius of the mask for a globe mesh whose bounding box reaches
  // `halfExtent` from its centre (padded by `padding` of it) and whose
  // vertices the height reduction may pull toward `groundRadius` (0: none):
  // a sphere made of polygons inside both, 0 when nothing fits.
  static float MaskRadius(float halfExtent, float padding, float groundRadius);
  static constexpr uint8_t kMaskQueueGroup = 40;
  static constexpr uint8_t kSpaceQueueGroup = 41;

  // ---- the constellations of the sky seen from the ground ----
  // Builds them, with their figure stars, figure lines, boundaries and the
  // artwork of the artwork scene (null: none), for the Stellbrook mode.
  // Needs InitStars first. A missing or damaged "constellations.bin" leaves the sky without
  // constellations (one log line); the rest of the sky goes on.
  void InitConstellations(Ogre::SceneManager* artworkScene);
  // Fills the constellation map from "constellations.bin"; false (and an
  // empty map, one log line) for a file that cannot be read, whose counts
  // run past its end or whose star indices lie outside the star table.
  bool LoadConstellations();
  // The same from the file's bytes.
  bool LoadConstellations(const std::vector<char>& bytes);
  void CreateConstellationStars();
  void CreateConstellationLines();
  void CreateConstellationBoundaries();
  // Empties the constellation map, taking each one's artwork and links.
  void ClearConstellations();
  void DestroyConstellations();
  // 0: no figures; 1: the first figure set; 2: the second.
  void SetConstellationsMode(int mode);
  // The line helpers: a triangle list of `segments` line quads (position
  // and direction per vertex, 16-bit indices), and its filling.
  static void CreateLineRenderOperation(Ogre::RenderOperation& op, size_t segments);
  void FillFigureLines(Ogre::RenderOperation& op, const std::vector<const std::vector<uint32_t>*>& polylines);
  void FillBoundaryLines(Ogre::RenderOperation& op);
  // Segments drawn for these polylines: a polyline of k >= 2 stars gives
  // k - 1, shorter ones none.
  static size_t SegmentCount(const std::vector<const std::vector<uint32_t>*>& polylines);
  // The figure set on show in a mode (1: the first, else the second).
  static int FigureSetOfMode(int mode) { return mode == 1 ? 0 : 1; }

  // ---- the constellation artwork ----
  // Gives every constellation whose key names a quad entity of the artwork
  // scene its artwork, in name order; entities that name no constellation,
  // or that are no single quad, are skipped with a log line. Then links the
  // constellations whose view lights another's artwork (those present).
  void AttachConstellationImages(Ogre::SceneManager* artworkScene);
  // The textures the artwork draws with.
  std::set<std::string> GetImageTextureNames() const;
  // Once a frame: each artwork's view test and brightness step.
  void UpdateConstellationImages(const Ogre::Vector3& cameraPosition, const Ogre::Vector3& cameraDirection,
                                 const Ogre::Quaternion& skyRotation, float frameSeconds);
  // After a change of the shared image colour or brightness range.
  void RefreshConstellationImages(bool vertices, bool brightness);

  // ---- the sky's pick objects (stars of the figures on show,
  // constellations, the Sun, the Moon and the planets) ----
  // Remembers the picker and hands it every sky pick object.
  void CreatePickObjects(CObjectPicker* picker);
  // Takes them out of the remembered picker again (which stays remembered).
  void DestroyPickObjects();
  void CreateStarPickObjects();
  // The Sun's and the bodies' spheres; a body whose scene node is missing
  // gets none (one log line).
  void CreatePlanetPickObjects();
  // The world position of the sky object that holds the database id: a
  // constellation's centre, a figure star or a body; zero for none.
  Ogre::Vector3 GetObjectPosition(int objectID);
  // The distinct star indices of the figure set the mode shows (ascending).
  std::vector<uint32_t> FigureStarIndices() const;

  // ---- the sky names: constellations, named stars and bodies ----
  void CreateNames();
  void DestroyNames(bool freeFont);
  void SetLineWidthScale(float scale);
  bool UpdateNames(Ogre::Camera* camera, Ogre::Camera* camera2);
  void SettleNames(Ogre::Camera* camera);
  // The positions of the body names from their scene nodes (the Sun's
  // billboard for a name that is no body), and their fade.
  void UpdateBodyNames();
  // The sphere radius of every star pick object that exists now.
  void SetStarPickRadius(float radius);

  // ---- state, public for the scene and the tests ----
  float m_FaintReferenceMagnitude = 31.5f;
  float m_BrightReferenceMagnitude = -1.47f;
  Ogre::SceneManager* m_pSceneManager = nullptr;
  std::vector<StarEntry> m_Stars;
  Ogre::SceneNode* m_pSkyNode = nullptr;    // "StarrySky_node"
  Ogre::SceneNode* m_pSpaceNode = nullptr;  // "Space_node"
  Ogre::Quaternion m_SpaceOrientation = Ogre::Quaternion::IDENTITY;
  Ogre::Entity* m_pStellbrookStars = nullptr;  // "StarrySky_Stars_SS", owned
  Ogre::Entity* m_pEarthStars = nullptr;       // "StarrySky_Stars_Earth", owned

  struct StarParameters {
    float faintLimit = 0.0f, minScale = 0.0f, maxScale = 0.0f, alphaBegin = 0.0f, alphaEnd = 0.0f;
  };
  StarParameters m_StellbrookParameters;
  StarParameters m_EarthParameters;

  float m_LineWidth = 0.0f;
  float m_LineIndent = 0.0f;
  float m_TwinkleSpeed = 0.0f;
  float m_TwinkleAmbient = 0.0f;
  float m_BoundaryLineWidth = 1.0f;
  float m_Zoom = 0.0f;
  float m_ConstellationStarsMultiplier = 0.0f;
  Ogre::ColourValue m_LineColour = Ogre::ColourValue::White;
  Ogre::ColourValue m_BoundaryColour = Ogre::ColourValue::White;
  int m_ConstellationsMode = 0;
  bool m_BoundariesVisible = false;
  bool m_bStarsInitialised = false;
  bool m_bConstellationsReady = false;
  // Values the constellation artwork shares (kept until the artwork exists).
  uint32_t m_ImageColour = 0xFFFFFFFF;
  float m_ImageBrightness[2] = {1.0f, 1.0f};
  float m_ImageAngles[3] = {0.0f, 0.0f, 0.0f};
  float m_ImageAnimationTime = 0.0f;
  float m_StarsPickSize = 0.0f;
  // Line interval and letter spacing of the sky's name captions.
  float m_NameLineInterval = 0.0f;
  float m_NameLetterSpacing = 0.0f;
  std::string m_Language;
  std::vector<Ogre::Entity*> m_SpaceEntities;  // "Space01" .. "Space03", the scene's
  Ogre::Entity* m_pLowSpaceEntity = nullptr;   // "Space_low01", the scene's
  bool m_bLowQuality = true;
  // The celestial names' fade from its start to its target pair (the
  // caption shift of names on the right and on the left of their bodies);
  // its clock's speed is a tuning value.
  std::pair<float, float> m_NameFade{1.0f, 1.0f};
  std::pair<float, float> m_NameFadeStart{1.0f, 1.0f};
  std::pair<float, float> m_NameFadeTarget{1.0f, 1.0f};
  CScaledTimer m_NameFadeTimer;
  std::shared_ptr<TFile> m_pCatalogue;  // "stars.bin", for the life of the sky
  Ogre::Entity* m_pBackgroundMask = nullptr;  // "Space_mask", owned
  Ogre::SceneNode* m_pMaskNode = nullptr;     // "Space_mask_node"
  // The Sun's record, the Moon and the planets.
  CSolarSystem m_SolarSystem;

  // The constellations by key ("CON_" and the name), and what is built of
  // them.
  std::map<std::string, std::shared_ptr<CConstellation>> m_Constellations;
  Ogre::Entity* m_pConstellationStars = nullptr;         // "StarrySky_ConStars_SS", owned
  CLineRenderable* m_pConstellationLines = nullptr;      // "ConstellationsLines", owned
  CLineRenderable* m_pBoundaryLines = nullptr;           // "BoundariesLines", owned
  float m_LineWidthScale = 1.0f;
  // The display flags: the first two show the figure stars, the second
  // also the figure lines; then the visibility of the celestial-object,
  // star and constellation names.
  bool m_bDisplay[2] = {true, true};
  bool m_bShowCelestialNames = true, m_bShowStarNames = true, m_bShowConstellationNames = true;

  // The sky's pick objects and the picker they were handed to.
  CObjectPicker* m_pPicker = nullptr;
  std::vector<std::shared_ptr<CStarPickObject>> m_StarPickObjects;
  std::vector<std::shared_ptr<CSpherePickObject>> m_BodyPickObjects;  // the Sun first
  TuningControl::LinkId1 m_SunRadiusLink{};
  bool m_HasSunRadiusLink = false;
  Ogre::SceneNode* m_pPickNode = nullptr;  // child of "StarrySky_node", while there are pick objects
  // The name groups "Constellation", "Star" and "CelestialObject" (owned),
  // the star font (owned) and the tuning links of the constellation names.
  CEarthObjectsGroup* m_pConstellationNames = nullptr;
  CEarthObjectsGroup* m_pStarNames = nullptr;
  CEarthObjectsGroup* m_pBodyNames = nullptr;
  TextureFont* m_pStarFont = nullptr;
  std::vector<TuningControl::LinkId1> m_NameSizeLinks;
  std::vector<TuningControl::LinkId2> m_NameShiftLinks;

  // The twinkle times of the star programs.
  float m_TwinkleTime1 = 0.0f;
  float m_TwinkleTime2 = 0.0f;
  bool m_TwinkleStarted = false;

 private:
  void DestroyStarEntity(Ogre::Entity*& entity);
  // Deletes the figure stars, the Stellbrook-view stars, both line sets
  // and the constellations.
  void DestroyConstellationObjects();
  // The per-frame "alpha" of both line sets.
  void SetLinesAlpha(float alpha);
  // The line widths, colours and the boundaries' visibility of the tuning
  // applied to the existing line sets.
  void ApplyLineStyle();
  void CreateBackgroundMask();
  void DestroyBackgroundMask();
  std::unique_ptr<CBackgroundMaskListener> m_pMaskListener;
  // Loads a star sprite and puts it on the first unit of the material's
  // first pass.
  void ApplyStarTexture(const std::string& materialName, const char* textureName);
  // An entity of the mesh on the sky node, in the stars' render queue group
  // 45 with the priority, blended so and without depth test or writes.
  Ogre::Entity* CreateSkyEntity(const std::string& name, const std::string& meshName, Ogre::uint16 priority,
                                Ogre::SceneBlendType blending);
};
