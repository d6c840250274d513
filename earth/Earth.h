// The Earth scene object: the engine application that owns every component
// of the scene, builds them when the engine asks for the scene, drives them
// once a frame and destroys them at the end. The application object embeds
// exactly one.
//
// The scene grows with its components; those not written yet (the balloon)
// have no member here until they exist.
#pragma once

#include <OgreRenderQueueListener.h>
#include <OgreSphere.h>
#include <OgreVector.h>

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Effects/BillBoard.h"
#include "Engine/Picker/ObjectPicker.h"
#include "Engine/Power/PowerManager.h"
#include "Engine/Power/ScaledTimer.h"
#include "Engine/util/ConstantHandles.h"
#include "ObjectsDB/ObjectsDB.h"
#include "app/BaseApplication.h"
#include "earth/EarthMap.h"
#include "earth/environment/FlyingObjects.h"
#include "earth/environment/Weather.h"
#include "earth/overlays/EarthObjectsGroup.h"

class CCompass;
class CEarthAutoviewCamera;
class CStarrySkyCamera;
class CEarthCamera;
class CEarthGrass;
class CShipControl;
class CPlanes;
class CClouds;
class CWater;
class CCurrents;
class CPathCaptions;
class EarthEntitiesManager;
class TreesEntityManager;
class CEarthCameraManager;
class CEarthMaterialManager;
class CLightingEffect;
class CScatteringEffect;
class CSun;
class CStarrySky;
class CStarrySkyGrid;
class CFader;
class COrbitalControlledCamera;
class CSceneLoader;
class Object;
class ObjectModifier;

namespace Ogre {
class Entity;
class SceneNode;
}  // namespace Ogre

class CEarthGrid;
class CEarthMark;

// The name of the place-name group of that index, "Unknown" for any other.
std::string GetObjectGroupName(int index);


class CEarth : public BaseApplication, public Ogre::RenderQueueListener, public CPowerManagerObject {
 public:
  // The camera types of the camera manager's table.
  enum CameraType { kUserCamera = 0, kTourCamera = 4, kSkyCamera = 5 };

  // Builds the framework part and the members with their defaults; creates
  // no component and touches no window, engine or file.
  CEarth();
  // Deletes every component the scene still owns, then the framework part.
  ~CEarth() override;

  // Advances the frame clock, then runs Update.
  bool frameStarted(const Ogre::FrameEvent& evt) override;
  // False when the main render window is closed or a shutdown was asked for.
  bool frameRenderingQueued(const Ogre::FrameEvent& evt) override;
  void chooseSceneManager() override;
  // Builds the mode-independent scene from the start-up options.
  void createScene() override;
  void CreateCameras();
  void RegisterTuningParameters();
  void CreateComponents();
  void CreateLightBillboards();

  // Moves every animated part of the scene once a frame; always true.
  bool Update(const Ogre::FrameEvent& evt);
  // The zoom animation's step of the frame.
  void UpdateZoomAnimation();
  // The held keys' motion of the frame.
  void UpdateKeys();

  // ---- lighting, atmosphere and fog ----
  // The fog of one object class as its callback receives it.
  struct EarthFogSettings {
    Ogre::ColourValue colour = Ogre::ColourValue::White;
    float start = 0.0f;
    float end = 0.0f;
  };
  using FogCallback = std::function<void(const EarthFogSettings&)>;
  struct FogClassEntry {
    FogCallback callback;
    EarthFogSettings minZoom, midZoom, maxZoom;
    bool active = false;
    std::list<TuningControl::LinkId2> links;
  };
  void AddFogSettings(const std::string& key, const FogCallback& callback, bool active);
  void RemoveFogSettings(const std::string& key);
  void ApplyFogSettings(const std::string& pattern);
  // Calls the active fog classes and gives the objects' materials the fog
  // (the scattering colours, or the scene's fog colour by day and night):
  // outside a frame every entity's material at once; inside a frame's
  // update the materials of what the frame draws, at the update's end.
  void UpdateFog(float zoom);
  // The objects' fog that UpdateFog worked out last.
  struct ObjectsFog {
    bool scattering = false;
    int lightingMode = 0;
    int sectors = 0;
    Ogre::Vector3 startVector = Ogre::Vector3::ZERO;
    Ogre::ColourValue colour = Ogre::ColourValue::Black;
  };
  void WriteObjectsFog(const std::vector<Ogre::Entity*>& entities);
  // The end of a frame's update: the constants that its updates left due
  // go into the materials of the entities in the scene graph.
  void WriteFrameConstants();

  void CreateSimpleAtmosphere();
  void DestroySimpleAtmosphere();
  void InitScattering();
  void CreateScatteringAtmosphere(int layers, int sectors, float outerRadiusFactor);
  void SetHeightReduction(bool on);
  void UpdateAtmosphere();

  void SetLightingMode(int mode);
  // Animated or still water: the flag, and the water's material for it.
  void SetWaterAnimated(bool animated);
  void SetHighQualityGraphics(bool highQuality);
  // The Sun's share of the high-quality switch: its rays and lens flares.
  void SetSunHighQuality(bool highQuality);
  void SetLensFlaresEnabled(bool enabled);
  // At the start of the rays' queue group: the Sun's visible share, then
  // the lens flares.
  void renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String& invocation,
                          bool& skipThisInvocation) override;
  // A mode change of the sky: the visible share starts afresh and the flares
  // go dark once.
  void ResetSunVisibility();
  // The eight planets shown (the sky seen from the ground) or hidden.
  void SetPlanetsVisible(bool visible);
  void SetTexturesQuality(bool full);
  void SetMipmapBias(float bias, int materialClass);
  void ApplyMipmapBias();
  void OnTextMipmapBiasMoving(float bias);
  void OnTextMipmapBiasStill(float bias);
  void SetCustomFontScale(float t);
  void ApplyFontScaling();
  void UpdateTextShading();
  // The shade colour of the captions from the light at the centre of the
  // view, and its hand-over to the groups' captions and points.
  void ComputeTextShadeColour();
  void ApplyTextShadeColour();
  // The Earth class's fog: the scene manager's own fog.
  void ApplyEarthFog(const EarthFogSettings& settings);

  // CPowerManagerObject
  bool IsAnimating() override { return m_Changed; }
  bool IsBusy() override { return false; }

  // The per-mode tuning tree's change handler: a value read from the mode's
  // file overrides the main tree's value.
  void OnChange(TuningControl* tree, const std::string& name, float* value) override;

  // ---- the starry sky ----
  // Creates the night sky once during scene creation.
  void CreateStarrySky();
  // Tells the sky once a frame where the observer stands and turns it.
  void UpdateStarrySky();

  // ---- scene modes ----
  // Switches to the named mode with the map type; nothing when the mode is
  // already current. Failures of a mode's files are logged and the scene
  // goes on.
  void SetMode(const std::string& modeName, EarthMapType map);
  // The same switch behind a fade to black.
  void RequestMode(const std::string& modeName, EarthMapType map);
  void CheckObjects();
  void RemoveUnusedObjects(CSceneLoader* loader);
  void ReloadEarthSceneIfNeeded();
  bool UseDetailedEarthScene();
  // Puts back the values the last mode file changed, as "values.txt" holds
  // them.
  void ReloadValues();
  // A new per-mode tree read from the current mode's file.
  void LoadModeTuning();
  // The mode's value of the key when its file has it, else the main tree's
  // (created with the default when missing).
  float GetModeParameter(const std::string& key, float defaultValue);
  void DeleteModeTuning();
  void SaveEarthDetail();
  void RestoreEarthDetail();
  void LoadAmbrosenMode();
  void LoadTrees();
  void UnloadTrees();
  void LoadTreeEntities();
  void CreateTreeManagers();
  void DeleteTreeManagers();
  // The batches' per-frame update, and the wind time and fog of the
  // materials of the batches shown.
  void UpdateTrees();
  void UpdateTreesTime();
  // The trees' fog: outside a frame into every batch's material at once,
  // inside a frame's update into the batches that the frame shows.
  void ApplyTreesFog(const EarthFogSettings& settings);
  template <typename ForEachMaterial>
  void WriteTreesFog(ForEachMaterial&& forEachMaterial);
  void LoadGrass();
  void DeleteGrass();
  void UpdateGrassVisibility();
  // The grass's alpha at a zoom in [-1, 1].
  static float GrassAlphaForZoom(float zoom);
  // The animals mode (EarthAnimals.cpp): its load and unload, the batches
  // of animals and coral reefs with the pole letters, and their fog.
  void LoadAnimals();
  void UnloadAnimals();
  void LoadAnimalObjects();
  void AddAnimalsFog();
  void ApplyAnimalsFog(const EarthFogSettings& settings);
  void LoadBuildings();
  void UnloadBuildings();
  // The buildings mode's steps (EarthBuildings.cpp).
  void LoadMarvenspire();
  void UnloadMarvenspire();
  void CreateRotatingObjects();
  void AddBuildingsFogSettings();
  void ApplyBuildingsFog(const EarthFogSettings& settings);
  void CreateShips();
  void CreatePlanes();
  void LoadRoutes();
  void LoadPumps();
  void LoadFountains();
  // Every node of the tree whose name begins with "bb2_" turns toward the
  // camera; its name is kept for the mode's unload.
  void AddBillboardNodes(Ogre::SceneNode* node);
  // The frame's steps of the airplanes and of the ships.
  void UpdatePlanes();
  void UpdateShips(float step);
  // The mode's objects that outlive a missing unload: deleted before the
  // picker and the material manager.
  void DeleteBuildingsObjects();
  void InitStarrySky();
  void ReleaseStarrySky();
  void CreateSkyGrid();
  // The constellations of the sky seen from the ground, with the artwork of
  // a scratch scene.
  void LoadConstellationsScene();
  // The "alpha" of the simple atmosphere's shell, where it has one.
  void SetSimpleAtmosphereAlpha(float alpha);
  void DestroySkyGrid();
  // The render queue group of the Sun's billboard (priority 50) and of the
  // sky's star mesh seen from the ground (priority 70).
  void SetSkyRenderQueues(Ogre::uint8 group);
  void LoadPeople();
  // A loader for a mode's scenes: into the resource group (made when
  // missing), textures reduced unless full size is asked for, and the
  // texture variants of the current map and mode.
  void PrepareModeLoader(CSceneLoader& loader, const std::string& group);
  void UnloadPeople();
  void AddPeopleFogSettings();
  void ApplyPeopleFog(const EarthFogSettings& settings);
  // Writes one fog setting into every material of the entity.
  void ApplyEntityFog(Ogre::Entity* entity, const EarthFogSettings& settings);
  // The map-texture base of a figure's picture: "People_Maasai" for
  // "People_Maasai_GP.dds"; empty for a name of no such variant.
  static std::string PeopleTextureBase(const std::string& textureName);

  // ---- place names ----
  static constexpr int kObjectGroupCount = 12;
  static constexpr int kIslandGroup = 2;
  // Fills the twelve groups from the objects database, once per run.
  void InitEarthObjects();
  // Coverage and layout of every group for this frame; true when a group
  // reports a change of coverage.
  bool UpdateObjectGroups(Ogre::Camera* camera, bool animate);
  // Lays the groups out until their coverage settles (at most ten passes).
  void RefreshObjectGroups(Ogre::Camera* camera);
  // Builds the captions of every group that has them again (after a font or
  // spacing change) and lays them out in the next frame.
  void RebuildObjectGroupCaptions();
  // Hands the two tuned letter spacings to the twelve groups: the italic one
  // to the islands, archipelagos, ocean objects and lakes.
  void ApplyLetterSpacing();
  void SetGeoNamesVisible(bool visible);
  // Weather symbols on (a download is started) or off.
  void SetWeatherVisible(bool visible);
  // Gives every group the weather overlay and the overlay every group's
  // weather places (each once).
  void HandPlacesToWeather();
  // The temperatures in degrees Celsius or Fahrenheit.
  void SetUseCelsius(bool celsius);
  void SetMapType(EarthMapType type);
  // Pole markers follow the grid (and are always shown in the Marvenspire
  // mode).
  void UpdatePoleMarkers();
  // The location mark near the end of a camera flight.
  void UpdateMark();

  // ---- the globe ----
  void LoadEarthScene();
  void UnloadEarthScene();
  void ClearObjectPoints();
  void LoadHelpers(const std::string& name);
  void UpdateObjectTypesVisibility();
  // Shows or hides the geographic grid with its prime lines.
  void SetGridVisible(bool visible, bool animated);
  // Creates the cloud layer (the textured shell, or with `generated` the
  // particle clouds of the weather service's cover report) or deletes it.
  // The settings always ask for the shell.
  void SetCloudsVisible(bool visible, bool generated = false);
  // Creates the ocean currents (arrows shown, names as the place names) or
  // deletes them.
  void SetCurrentsVisible(bool visible);
  // Shows or hides the airplanes: hidden ones can no longer be picked at
  // once, and the frame update fades them out.
  void SetPlanesVisible(bool visible);
  // Applies a zoom in [-1, 1] to the active camera and the zoom-dependent
  // parts of the scene.
  void SetZoom(float zoom);
  // The active camera, null when none.
  CEarthCamera* GetActiveCamera() const;
  int GetActiveCameraType() const;

  // ---- interaction ----
  // A queued pan of the active camera.
  struct PanCommand {
    enum Kind { PanBy, PanTo, EndPan };
    Kind kind = PanBy;
    float x = 0.0f;
    float y = 0.0f;
    bool flag = false;
  };
  // A queued turn by angle about the screen point (x, y).
  struct RotateCommand {
    float angle = 0.0f;
    float x = 0.5f;
    float y = 0.5f;
  };

  // Picks the object under the window pixel (x, y) and selects it; clicks
  // outside the window are ignored.
  void PickObject(int x, int y);
  void SelectObject(const std::vector<CObjectPicker::SelectionResult>& results);
  // The scene point over which the information about the candidate opens.
  Ogre::Vector3 GetPopupInfo(const CObjectPicker::SelectionResult& candidate);
  // The Island group holds a place record of the id that carries a caption.
  bool IslandHasCaption(int id);
  void ClearSelection();
  void Drag(float dx, float dy);
  void EndPan(bool quickRelease);
  // Queues a drag of the globe point under the viewport point (x, y); the
  // newest queued drag of that kind is replaced.
  void PanTo(float x, float y);
  void Zoom(float factor);
  void Rotate(float angle, float x, float y);
  void ProcessCameraCommands();
  // Flies the active camera to the point at the current zoom in the next
  // update; the origin stands for the selected object.
  void FlyTo(const Ogre::Vector3& point);
  void PerformFlyTo();
  bool IsAutoViewActive();
  bool IsFading();
  void ToggleInteractiveMode();
  bool IsCameraLocked();
  void SetCameraLock(bool locked, bool animated);
  bool keyPressed(const KeyEvent& event) override;
  bool keyReleased(const KeyEvent& event) override;
  // Starts the zoom's way back to 0, timed or at a constant rate; nothing
  // while a camera animation owns the zoom.
  void StartZoomReset(bool animated);
  // True while the user camera runs a timed animation it has not given up.
  bool IsUserCameraAnimating();

  // True for a device model of a small screen ("iPad2,5" and the like).
  static bool IsSmallScreenDevice(const std::string& device);

  // The start-up option of that key, or an empty string.
  std::string GetOption(const std::string& key) const;
  // True when the option is exactly "True".
  bool IsOptionOn(const std::string& key) const { return GetOption(key) == "True"; }

  using PickObjectList = std::vector<std::shared_ptr<CObjectPicker::CObject>>;

  CScaledTimer m_SceneClock;
  CScaledTimer m_ZoomClock;
  std::vector<std::string> m_EarthNodeNames;
  bool m_EarthLoaded = false;
  bool m_LayoutChanged = true;
  // The groups-dirty flag of the frame before: the names' covering test of
  // a frame sees the places of the frame before, so a change is tested again
  // in the frame after it, on the places of the new layout.
  bool m_LayoutChangedBefore = false;
  bool m_MarkAllowed = true;
  Ogre::SceneNode* m_SimpleAtmosphereNode = nullptr;     // not owned
  Ogre::SceneNode* m_ScatteringAtmosphereNode = nullptr;  // not owned
  CBillBoard m_Billboards;
  CFlyingObjects m_FlyingObjects;
  std::vector<std::string> m_ModeBillboardNames;
  CEarthMap* m_pMap = nullptr;
  CObjectPicker* m_pPicker = nullptr;
  PickObjectList m_EarthPickObjects;
  bool m_GeoNamesVisible = true;
  std::atomic<float> m_Zoom{0.0f};
  COrbitalControlledCamera* m_pUserCamera = nullptr;  // owned by the camera manager
  CEarthAutoviewCamera* m_pTourCamera = nullptr;      // owned by the camera manager
  CStarrySkyCamera* m_pSkyCamera = nullptr;           // owned by the camera manager
  CCompass* m_pCompass = nullptr;
  std::list<PanCommand> m_PanCommands;
  std::list<RotateCommand> m_RotateCommands;
  // What the information popup is asked to show: the object id (0: hidden)
  // and the scene point it opens over.
  // The pointer as the application last saw it.
  bool m_LeftButtonDown = false;
  bool m_RightButtonDown = false;
  bool m_PointerMoved = false;
  bool m_InputPending = false;
  // Radians of turn per pixel of a right drag, and the drag per pixel of a
  // right drag with the camera locked.
  float m_PointerRotationFactor = 0.01f;
  float m_PointerDragFactor = 1.0f;
  int m_PopupObjectID = 0;
  Ogre::Vector3 m_PopupAnchor = Ogre::Vector3::ZERO;
  CEarthCameraManager* m_pCameraManager = nullptr;
  bool m_RotateToNorthRequested = false;
  float m_UIScale = 1.0f;
  int m_ZoomAnimation = 0;
  float m_ZoomAnimationSpeed = 0.4f;
  float m_ZoomFrom = 0.0f;
  float m_ZoomArc = 0.0f;
  float m_ZoomTo = 0.0f;
  float m_ZoomStartTime = 0.0f;
  Ogre::Sphere m_EarthSphere{Ogre::Vector3::ZERO, 18600.0f};
  Ogre::Vector3 m_FlyToTarget = Ogre::Vector3::ZERO;
  float m_FlyToZoom = 0.0f;
  bool m_FlyToPending = false;
  bool m_WeatherVisible = false;
  CFader* m_pInteractiveFader = nullptr;
  bool m_SmallScreenDevice = false;
  std::vector<float> m_ZoomQueue;
  float m_LastClickPosition[2] = {-1.0f, -1.0f};
  std::vector<CObjectPicker::SelectionResult> m_PickCandidates;
  float m_CustomFontScale = 1.0f;
  bool m_KeyUp = false, m_KeyDown = false, m_KeyLeft = false, m_KeyRight = false;
  bool m_KeyZoomIn = false, m_KeyZoomOut = false, m_KeyShift = false, m_KeyCtrl = false;
  bool m_EscapePressed = false;
  float m_KeyMoveSpeed = 0.0f;
  float m_KeyScaleSpeed = 0.0f;
  float m_KeyRotationSpeed = 0.0f;
  float m_ShiftZoomSpeed = 0.0f;
  float m_ShiftRotationSpeed = 0.0f;
  float m_PanScale = 1.0f;
  bool m_Changed = false;
  float m_TextMipmapBiasMoving = 0.0f;
  float m_TextMipmapBiasStill = 0.0f;
  float m_WeatherMipmapBiasMoving = 0.0f;
  float m_WeatherMipmapBiasStill = 0.0f;
  bool m_InteractiveModeEntered = false;
  bool m_InteractiveMode = false;
  bool m_InteractiveFadeRequested = false;
  float m_TourClockSpeed = 0.1f;
  float m_ScrollSpeed[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  PickObjectList m_CurrentsPickObjects;
  bool m_WaterAnimated = false;
  CWater* m_pWater = nullptr;  // owned; exists while the globe is loaded
  bool m_FullSizeTextures = true;
  bool m_HighQualityGraphics = false;
  bool m_ScatteringSupported = true;
  int m_LightingMode = 0;
  bool m_HeightReductionEnabled = false;
  float m_HeightReductionFactor = 1.0f;
  float m_AtmosphereHeightFactor = 1.0f;
  float m_MarkStellbrookFactor = 0.0f;
  CSun* m_pSun = nullptr;
  CStarrySky* m_pStarrySky = nullptr;
  // The celestial grid of the sky seen from the ground; only in that mode.
  CStarrySkyGrid* m_pSkyGrid = nullptr;
  float m_SkyAtmosphereAlpha = 0.7f;
  CEarthGrid* m_pGrid = nullptr;
  CScatteringEffect* m_pScattering = nullptr;
  CLightingEffect* m_pLighting = nullptr;
  CEarthMaterialManager* m_pMaterials = nullptr;
  std::map<std::string, FogClassEntry> m_FogSettings;
  // The constants that the frame's updates write, by parameter set: the
  // objects' fog colours, the trees' wind time and fog, and the animals' fog.
  CConstantHandleTable m_FogConstants{{"v3StartVector", "fogScatteringColors", "nFogSectors", "v4FogColor"}};
  CConstantHandleTable m_TreeTimeConstants{{"time"}};
  CConstantHandleTable m_TreeFogConstants{{"fogParameters"}};
  CConstantHandleTable m_AnimalFogConstants{{"fogParameters"}};
  // True while a frame's update runs: the material constants that its steps
  // work out are written once it knows what it draws.
  bool m_UpdatingFrame = false;
  ObjectsFog m_ObjectsFog;
  bool m_ObjectsFogDue = false;
  EarthFogSettings m_TreesFog;
  bool m_TreesFogDue = false;
  float m_WeatherMipmapBias[2] = {0.0f, 0.0f};
  Ogre::ColourValue m_TextShadeColour = Ogre::ColourValue(1.0f, 1.0f, 1.0f, 1.0f);
  bool m_PlanesVisible = false;
  bool m_ShipsVisible = false;
  std::string m_ModeName;
  std::vector<std::string> m_ChangedByModeFile;
  // The objects of the loaded mode.
  EarthEntitiesManager* m_pAnimals = nullptr;  // owned; the animals and coral reefs
  PickObjectList m_AnimalPickObjects;
  std::vector<std::string> m_AnimalTextureBases;
  bool m_SavedEarthDetail = false;
  std::vector<std::pair<Ogre::SceneNode*, bool>> m_BuildingNodes;
  std::vector<std::pair<Ogre::SceneNode*, float>> m_RotatingNodes;
  std::vector<Object*> m_Animations;  // owned
  std::vector<std::shared_ptr<ObjectModifier>> m_Modifiers;
  // The buildings mode: its batch, pick objects, tuning links, ships and
  // airplanes.
  EarthEntitiesManager* m_pBuildings = nullptr;  // owned
  PickObjectList m_BuildingPickObjects;
  std::vector<TuningControl::LinkId1> m_RotationLinks;
  std::vector<TuningControl::LinkId3> m_FountainLinks;
  std::vector<TuningControl::LinkId4> m_RouteLinks;
  CShipControl* m_pShips = nullptr;  // owned
  CPlanes* m_pPlanes = nullptr;      // owned
  PickObjectList m_TreeHelperPickObjects;
  PickObjectList m_PeoplePickObjects;  // the peoples and the language areas
  TreesEntityManager* m_pTreesCrowns = nullptr;    // owned
  TreesEntityManager* m_pTreesBranches = nullptr;  // owned
  EarthEntitiesManager* m_pTreesTrunks = nullptr;  // owned
  CEarthGrass* m_pGrass = nullptr;                 // owned
  bool m_CloudsVisible = false;
  CClouds* m_pClouds = nullptr;                    // owned
  CCurrents* m_pCurrents = nullptr;                // owned
  // The path-caption groups of the database, each with its captions (owned)
  // and the font they are written in; filled while the globe is loaded.
  struct PathCaptionGroup {
    SplineObjectGroup record;
    CPathCaptions* captions = nullptr;
    TextureFont* font = nullptr;
  };
  std::vector<PathCaptionGroup> m_PathCaptionGroups;
  void DeletePathCaptions();
  // The tree batch files: crowns, crowns for Intel adapters, branches, trunks.
  std::string m_TreeFiles[4] = {"TreesCrowns.bin", "TreesCrownsIntel.bin", "TreesBranches.bin", "TreesTrunks.bin"};
  // Where the grass cache is written and looked for first.
  std::string m_GrassCachePath = "Resources/grass.bin";
  // The cache shipped with the resources, read when there is none of ours.
  std::string m_ShippedGrassCache = "grass.bin";
  bool m_GrassFlags[2] = {true, true};
  bool m_IntelAdapter = false;
  float m_SunScale = 1.0f;     // set by the application before start-up
  std::string m_PendingModeName;
  EarthMapType m_PendingMap = 0;
  CFader* m_pModeFader = nullptr;
  // The tree of the current mode's file; null without one.
  TuningControl* m_ModeTuning = nullptr;
  bool m_RussianText = false;  // set by the application before start-up
  CEarthObjectsGroup m_ObjectGroups[kObjectGroupCount];
  // The groups were filled from the database (they are filled once, even
  // when the database gives the first group nothing).
  bool m_ObjectGroupsFilled = false;
  // The weather beside the cities and stations; the records of the places
  // stay at their addresses for the scene's life.
  CWeather* m_pWeather = nullptr;
  std::deque<WeatherPlace> m_WeatherPlaces;
  // "TextLetterSpacing" and "TextLetterSpacingItalic".
  float m_LetterSpacing = 0.0f;
  float m_LetterSpacingItalic = 0.0f;
  CEarthMark* m_pMark = nullptr;
  bool m_ShutDown = false;     // the application asks the frames to stop

 private:
  bool m_CameraWasMoving = false;
};
