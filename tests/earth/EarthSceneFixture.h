// A scene of the build's archive in a small window, driven frame by frame
// by a clock of the test's own, for the tests of the scene's layers: frames
// without drawing, pictures of the window, and a view from close by with
// the Sun held over it.
#pragma once

#include "startup/StartupFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreFrameListener.h>
#include <OgreLight.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Astro/AstroClock.h"
#include "app/FrameClock.h"
#include "earth/Earth.h"
#include "earth/OrbitalControlledCamera.h"
#include "sky/StarrySky.h"
#include "sky/Sun.h"
#include "support/TargetPixels.h"

using startup_test::MakeTestWindow;

// Turns the user's camera over a place at a zoom and holds the Sun straight
// over that place, so that pictures do not depend on the time of day.
inline void LookFromUserCamera(CEarth& e, float lat, float lon, float zoom) {
  Ogre::Vector3 y;
  LatLongToSpherePoint(y, lat, 1.0f, lon);
  Ogre::Vector3 z = (y.crossProduct(-Ogre::Vector3::UNIT_Z)).crossProduct(y);
  z.normalise();
  e.m_pCameraManager->SetActiveCamera(CEarth::kUserCamera);
  e.m_pUserCamera->SetPan(Ogre::Quaternion(y.crossProduct(z), y, z));
  e.SetZoom(zoom);
  e.m_pUserCamera->Update();
  if (e.m_pSun) {
    e.m_pSun->m_pNode = nullptr;
    e.m_pSceneMgr->getLight("Sun")->getParentSceneNode()->setDirection(-y, Ogre::Node::TS_WORLD,
                                                                        Ogre::Vector3::NEGATIVE_UNIT_Z);
  }
}

// Renders a frame and reads the scene's window, row by row from the top.
inline std::vector<Ogre::ColourValue> GrabWindow(CEarth& e) {
  e.renderOneFrame();
  return ReadTargetPixels(e.m_pWindow);
}

// The pixels of two pictures that differ by more than rounding.
inline size_t CountDiffering(const std::vector<Ogre::ColourValue>& a, const std::vector<Ogre::ColourValue>& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const Ogre::ColourValue d = a[i] - b[i];
    if (std::fabs(d.r) + std::fabs(d.g) + std::fabs(d.b) > 3.0f / 255.0f) ++n;
  }
  return n;
}

class EarthSceneFixture : public ShellTest {
 protected:
  void TearDown() override {
    m_Earth.reset();
    for (HWND w : m_Windows) DestroyWindow(w);
    ShellTest::TearDown();
  }

  // A small window unless told otherwise (captions need a larger one).
  void Start(const std::string& language = "en", int width = 200, int height = 150) {
    m_Earth = std::make_unique<CEarth>();
    HWND w = MakeTestWindow(0, 0, width, height);
    m_Windows.push_back(w);
    m_Earth->m_RenderWindows.push_back({w, width, height, false, nullptr, nullptr});
    m_Earth->setBasePath(QM_BIN_DIR);
    std::map<std::string, std::string> options = {{"values.txt", "values.txt"},
                                                  {"MapID", "Geographical"},
                                                  {"Language", language},
                                                  {"DisableFadeIn", "True"}};
    ASSERT_TRUE(m_Earth->go(&options));
    g_pFrameClock->Source = [this] { return m_Milliseconds; };
    g_pFrameClock->LastSeconds = g_pFrameClock->ReadSeconds();
    // The twinkling stars out of the pictures.
    delete m_Earth->m_pStarrySky;
    m_Earth->m_pStarrySky = nullptr;
  }

  void Frame(float seconds) {
    m_Milliseconds += static_cast<uint64_t>(std::lround(seconds * 1000.0f));
    Ogre::FrameEvent evt{};
    m_Earth->frameStarted(evt);
  }

  // The user's camera at zoom 0 over a place, with the Sun held over it.
  void LookAt(float lat, float lon) { LookFromUserCamera(*m_Earth, lat, lon, 0.0f); }

  // Renders a frame of `seconds` on the test's clock and reads the window.
  std::vector<Ogre::ColourValue> Grab(float seconds) {
    m_Milliseconds += static_cast<uint64_t>(std::lround(seconds * 1000.0f));
    return GrabWindow(*m_Earth);
  }

  static size_t Differing(const std::vector<Ogre::ColourValue>& a, const std::vector<Ogre::ColourValue>& b) {
    return CountDiffering(a, b);
  }

  std::unique_ptr<CEarth> m_Earth;
  std::vector<HWND> m_Windows;
  uint64_t m_Milliseconds = 0;
};

