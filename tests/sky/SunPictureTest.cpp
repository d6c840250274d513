// The Sun, the Moon and the planets in the Earth scene with the build's
// archive: the bodies' nodes where the clock puts them, the Sun's visible
// share behind the globe and in open view, the lens flares on the line
// through the screen's centre, and the Moon's disc over the Sun at a solar
// eclipse.
#include "sky/SkySceneFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <memory>

#include "Engine/Astro/AstroClock.h"
#include "earth/Earth.h"
#include "earth/EarthCamera.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/StarrySkyCamera.h"
#include "sky/LensFlares.h"
#include "sky/StarrySky.h"
#include "sky/Sun.h"
#include "support/TargetPixels.h"

namespace {

using startup_test::MakeTestWindow;

const double kEquinoxUnix = 1710936000.0;  // 2024-03-20 12:00 UTC
const double kEclipseUnix = 1712600220.0;  // 2024-04-08 18:17 UTC, greatest eclipse

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<float> brightness;
  float at(unsigned x, unsigned y) const { return brightness[static_cast<size_t>(y) * width + x]; }
  // Mean brightness within r pixels of (x, y).
  float MeanNear(float cx, float cy, float r) const {
    float sum = 0;
    int n = 0;
    for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r); ++y)
      for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r); ++x) {
        if (x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height)) continue;
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
        sum += at(x, y);
        ++n;
      }
    return n ? sum / n : 0.0f;
  }
};

class SunScene : public PinnedSkyScene {
 protected:
  void Start(int width, int height, double unixSeconds) {
    PinClock(unixSeconds);
    StartScene(static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_Earth->m_pSun && m_Earth->m_pSun->m_pNode);
    ASSERT_TRUE(m_Earth->renderOneFrame());
    m_Earth->SetHighQualityGraphics(true);
  }

  Picture Grab() {
    CEarth& e = *m_Earth;
    e.renderOneFrame();
    Picture p;
    p.width = e.m_pWindow->getWidth();
    p.height = e.m_pWindow->getHeight();
    for (const Ogre::ColourValue& c : ReadTargetPixels(e.m_pWindow))
      p.brightness.push_back((c.r + c.g + c.b) / 3.0f);
    return p;
  }

  // The user's camera over `over`, with `up` at the top of the screen.
  void LookDownAt(const Ogre::Vector3& over, const Ogre::Vector3& up) {
    CEarth& e = *m_Earth;
    const Ogre::Vector3 y = over.normalisedCopy();
    const Ogre::Vector3 z = (up - y * up.dotProduct(y)).normalisedCopy();
    e.m_pCameraManager->SetActiveCamera(CEarth::kUserCamera);
    e.m_pUserCamera->SetPan(Ogre::Quaternion(y.crossProduct(z), y, z));
    e.m_pUserCamera->Update();
  }

  // The user's camera turned so that the Sun stands `degrees` to the side
  // of the view's axis, beside the globe.
  void SunBesideTheGlobe(float degrees) {
    const Ogre::Vector3 sun = m_Earth->m_pSun->GetDirection();
    Ogre::Vector3 up = sun.crossProduct(Ogre::Vector3::UNIT_Z).crossProduct(sun).normalisedCopy();
    const Ogre::Vector3 side = sun.crossProduct(up);
    const float a = Ogre::Degree(degrees).valueRadians();
    LookDownAt(-std::cos(a) * sun + std::sin(a) * side, up);
  }

  // The Sun's point on the screen (pixels, y downward) and whether it lies
  // in front of the camera.
  bool SunOnScreen(float& x, float& y) {
    Ogre::Camera* camera = m_Earth->m_pCamera;
    const Ogre::Vector3 p = camera->getDerivedPosition() + m_Earth->m_pSun->GetDirection() * 50000.0f;
    const Ogre::Vector4 c = camera->getProjectionMatrix() * (camera->getViewMatrix() * Ogre::Vector4(p.x, p.y, p.z, 1));
    if (c.w <= 0) return false;
    const float w = static_cast<float>(m_Earth->m_pWindow->getWidth());
    const float h = static_cast<float>(m_Earth->m_pWindow->getHeight());
    x = (c.x / c.w * 0.5f + 0.5f) * w;
    y = (0.5f - c.y / c.w * 0.5f) * h;
    return x > 0 && y > 0 && x < w && y < h;
  }

};

TEST_F(SunScene, TheBodiesStandWhereTheClockPutsThem) {
  Start(320, 240, kEquinoxUnix);
  CEarth& e = *m_Earth;
  // The sky moves once a viewport is current.
  ASSERT_TRUE(e.renderOneFrame());
  float latitude = 0, longitude = 0;
  ComputeSubsolarPoint(latitude, longitude, 0.0);
  Ogre::Vector3 subsolar;
  LatLongToSpherePoint(subsolar, latitude, CSun::kSkyRadius, longitude);
  EXPECT_LT(e.m_pSun->m_pNode->getPosition().distance(subsolar), 1000.0f);
  // At the equinox the Sun stands over the equator.
  EXPECT_NEAR(0.0f, e.m_pSun->GetDirection().z, 0.01f);

  CSolarSystem& system = e.m_pStarrySky->m_SolarSystem;
  for (CPlanet* body : system.m_Bodies) {
    ASSERT_TRUE(body->m_pNode) << body->GetName();
    const float radius = body == &system.m_Uranus ? 1.5e8f : 3e8f;
    EXPECT_NEAR(radius, body->m_pNode->getPosition().length(), 1e3f) << body->GetName();
    // Only the Moon shows outside the sky seen from the ground.
    EXPECT_EQ(body == &system.m_Moon, body->m_pEntity->isVisible()) << body->GetName();
  }
  // Drawn farthest first.
  EXPECT_EQ(&system.m_Pluto, system.m_Planets.front());
  EXPECT_EQ(&system.m_Mercury, system.m_Planets.back());
  // The Moon's size follows its distance around the shipped size.
  const float expected = system.m_Moon.m_MeanDistance / static_cast<float>(system.m_Moon.m_Distance) * 0.7f * 1e5f;
  EXPECT_NEAR(expected, system.m_Moon.m_pNode->getScale().x, expected * 1e-3f);
}

TEST_F(SunScene, TheGlobeHidesTheSunAndItsRaysWhileTheOpenViewShowsIt) {
  Start(320, 240, kEquinoxUnix);
  CEarth& e = *m_Earth;
  CSun& sun = *e.m_pSun;
  ASSERT_FALSE(sun.m_Rays.m_Rays.empty());
  EXPECT_GT(sun.m_SunRadius, 0.0f);

  // The Sun straight behind the globe.
  LookDownAt(-sun.GetDirection(), Ogre::Vector3::UNIT_Z);
  ASSERT_TRUE(e.renderOneFrame());
  ASSERT_TRUE(e.renderOneFrame());
  EXPECT_EQ(0.0f, sun.GetObturation());
  for (const SunRaySystem::CRay* ray : sun.m_Rays.m_Rays) EXPECT_EQ(0, ray->visibilityFlags);
  // Bounded by frames, not by time: the rays fade out and stay out.
  for (int frame = 0; frame < 200; ++frame) {
    bool dark = true;
    for (const SunRaySystem::CRay* ray : sun.m_Rays.m_Rays) dark = dark && ray->obturationAlpha == 0.0f;
    if (dark) break;
    ASSERT_TRUE(e.renderOneFrame());
  }
  for (const SunRaySystem::CRay* ray : sun.m_Rays.m_Rays) EXPECT_EQ(0.0f, ray->obturationAlpha);

  // The Sun in open view beside the globe.
  SunBesideTheGlobe(27.0f);
  float x = 0, y = 0;
  ASSERT_TRUE(e.renderOneFrame());
  ASSERT_TRUE(SunOnScreen(x, y)) << x << " " << y;
  for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(e.renderOneFrame());
  EXPECT_GE(sun.GetObturation(), 0.95f);
  for (const SunRaySystem::CRay* ray : sun.m_Rays.m_Rays) EXPECT_NE(0, ray->visibilityFlags);
}

TEST_F(SunScene, LensFlaresLieOnTheLineFromTheSunThroughTheCentre) {
  Start(1280, 720, kEquinoxUnix);
  CEarth& e = *m_Earth;
  SunBesideTheGlobe(25.0f);
  for (SunRaySystem::CRay* ray : e.m_pSun->m_Rays.m_Rays) ray->entity->setVisible(false);
  for (int frame = 0; frame < 4; ++frame) ASSERT_TRUE(e.renderOneFrame());
  float sx = 0, sy = 0;
  ASSERT_TRUE(SunOnScreen(sx, sy));
  ASSERT_GE(e.m_pSun->GetObturation(), 0.95f);

  const Picture with = Grab();
  e.SetLensFlaresEnabled(false);
  const Picture without = Grab();

  // The flares' light: the difference of the two pictures.
  const float cx = 640.0f, cy = 360.0f;
  Ogre::Vector2 along(cx - sx, cy - sy);
  const float toCentre = along.normalise();
  const Ogre::Vector2 across(-along.y, along.x);
  double total = 0, offLine = 0, beyondCentre = 0, mx = 0, my = 0, sxx = 0, syy = 0, sxy = 0;
  for (unsigned y = 0; y < with.height; ++y)
    for (unsigned x = 0; x < with.width; ++x) {
      const float d = with.at(x, y) - without.at(x, y);
      if (d < 0.02f) continue;
      const Ogre::Vector2 v(x - sx, y - sy);
      total += d;
      offLine += d * std::fabs(v.dotProduct(across));
      if (v.dotProduct(along) > toCentre) beyondCentre += d;
      mx += d * x;
      my += d * y;
    }
  ASSERT_GT(total, 100.0);
  mx /= total;
  my /= total;
  for (unsigned y = 0; y < with.height; ++y)
    for (unsigned x = 0; x < with.width; ++x) {
      const float d = with.at(x, y) - without.at(x, y);
      if (d < 0.02f) continue;
      sxx += d * (x - mx) * (x - mx);
      syy += d * (y - my) * (y - my);
      sxy += d * (x - mx) * (y - my);
    }
  // The light lies close to the line, spreads along it, and reaches past the
  // centre toward the mirror point.
  EXPECT_LT(offLine / total, 40.0);
  const double axis = 0.5 * std::atan2(2 * sxy, sxx - syy);
  double diff = std::fabs(axis - std::atan2(along.y, along.x));
  diff = std::fmod(diff, M_PI);
  diff = std::min(diff, M_PI - diff);
  EXPECT_LT(diff * 180.0 / M_PI, 10.0);
  EXPECT_GT(beyondCentre / total, 0.2);
}

TEST_F(SunScene, ASunBehindTheCameraMakesNoFlares) {
  Start(320, 240, kEquinoxUnix);
  CEarth& e = *m_Earth;
  // Over the subsolar point, looking down: the Sun stands behind the camera.
  LookDownAt(e.m_pSun->GetDirection(), Ogre::Vector3::UNIT_Z);
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(e.renderOneFrame());
  CLensFlaresSystem* flares = e.m_pSun->m_pLensFlares;
  ASSERT_TRUE(flares);
  flares->Update(1.0f);
  ASSERT_EQ(17u, flares->m_Flares.size());
  for (const CLensFlaresSystem::CFlare* flare : flares->m_Flares) {
    Ogre::Pass* pass = flare->billboard->material->getTechnique(0)->getPass(0);
    const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
    const Ogre::GpuConstantDefinition& alpha = params->getConstantDefinition("alpha");
    EXPECT_EQ(0.0f, *params->getFloatPointer(alpha.physicalIndex));
  }
}

TEST_F(SunScene, AtTheEclipseTheMoonCoversTheSun) {
  Start(640, 480, kEclipseUnix);
  CEarth& e = *m_Earth;
  // An observer on the centre line, looking at the Sun.
  e.m_pCameraManager->SetActiveCamera(CEarth::kSkyCamera);
  e.m_pSkyCamera->SetLocked(false, false);
  e.m_pSkyCamera->SetZoom(1.0f);
  Ogre::Vector3 place;
  LatLongToSpherePoint(place, 25.29f, e.m_pSkyCamera->m_EarthRadius + e.m_pSkyCamera->m_ObserverHeight + 10.0f,
                       -104.14f);
  Ogre::SceneNode* node = e.m_pSkyCamera->m_pNode;
  node->setPosition(place);
  const Ogre::Vector3 view = (e.m_pSun->GetDirection() * CSun::kSkyRadius - place).normalisedCopy();
  const Ogre::Vector3 back = -view;
  const Ogre::Vector3 right = place.normalisedCopy().crossProduct(back).normalisedCopy();
  node->setOrientation(Ogre::Quaternion(right, back.crossProduct(right), back));
  for (int frame = 0; frame < 6; ++frame) ASSERT_TRUE(e.renderOneFrame());
  float sx = 0, sy = 0;
  ASSERT_TRUE(SunOnScreen(sx, sy));
  ASSERT_LT(std::fabs(sx - 320.0f) + std::fabs(sy - 240.0f), 20.0f) << sx << " " << sy;

  CMoon& moon = e.m_pStarrySky->m_SolarSystem.m_Moon;
  const Picture eclipse = Grab();
  moon.m_pEntity->setVisible(false);
  const Picture plain = Grab();
  moon.m_pEntity->setVisible(true);
  // The Sun's disc is bright on its own and dark behind the Moon.
  EXPECT_GT(plain.MeanNear(sx, sy, 4.0f), 0.8f);
  EXPECT_LT(eclipse.MeanNear(sx, sy, 4.0f), 0.2f);
}

}  // namespace
