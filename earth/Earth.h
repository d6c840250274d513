// The Earth scene object: the engine application that owns every component
// of the scene, builds them when the engine asks for the scene, drives them
// once a frame and destroys them at the end. The application object embeds
// exactly one.
//
// The scene grows with its components; those not written yet (the globe and
// its map, cameras beyond the main one, lighting and scattering, the grid,
// weather, sky, faders and the balloon) have no member here until they
// exist.
#pragma once

#include <OgreRenderQueueListener.h>
#include <OgreSphere.h>

#include <atomic>
#include <string>

#include "Engine/Effects/BillBoard.h"
#include "Engine/Power/PowerManager.h"
#include "Engine/Power/ScaledTimer.h"
#include "app/BaseApplication.h"

class CObjectPicker;

class CEarth : public BaseApplication, public Ogre::RenderQueueListener, public CPowerManagerObject {
 public:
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

  // Moves every animated part of the scene once a frame; always true.
  bool Update(const Ogre::FrameEvent& evt);

  // CPowerManagerObject
  bool IsAnimating() override { return m_Changed; }
  bool IsBusy() override { return false; }

  // True for a device model of a small screen ("iPad2,5" and the like).
  static bool IsSmallScreenDevice(const std::string& device);

  // The start-up option of that key, or an empty string.
  std::string GetOption(const std::string& key) const;
  // True when the option is exactly "True".
  bool IsOptionOn(const std::string& key) const { return GetOption(key) == "True"; }

  CScaledTimer m_SceneClock;
  CScaledTimer m_ZoomClock;
  CBillBoard m_Billboards;
  CObjectPicker* m_pPicker = nullptr;
  std::atomic<float> m_Zoom{0.0f};
  float m_UIScale = 1.0f;
  Ogre::Sphere m_EarthSphere{Ogre::Vector3::ZERO, 18600.0f};
  bool m_SmallScreenDevice = false;
  bool m_Changed = false;
  bool m_FullSizeTextures = true;
  bool m_WaterAnimated = false;
  bool m_ScatteringSupported = true;
  bool m_IntelAdapter = false;
  float m_SunScale = 1.0f;         // set by the application before start-up
  bool m_RussianText = false;      // set by the application before start-up
  bool m_ShutDown = false;         // the application asks the frames to stop
  std::string m_ModeName;
};
