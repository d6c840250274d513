// The weather in the scene with the build's archive, against a loopback
// service that serves a report of the database's places: symbols and
// temperatures appear beside the cities when weather is switched on, in
// degrees Celsius and, after the unit changes, in Fahrenheit; with weather
// off nothing is asked for. Every layout hands the symbols the screen size of
// the moment.
#include "earth/EarthSceneFixture.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "Engine/Fonts/TextureText.h"
#include "earth/environment/Weather.h"
#include "earth/overlays/EarthText.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

namespace {

constexpr int64_t kEquinoxNoon = 1679227200;  // 2023-03-19 12:00 UTC

// A report giving every place with an identifier a temperature from its
// identifier (-20 .. 34 degrees) and a clear or cloudy sky.
std::string ReportOf(const std::deque<WeatherPlace>& places) {
  std::ostringstream out;
  out << "2023-03-19 12.00.00\n";
  std::set<int> seen;
  for (const WeatherPlace& p : places) {
    if (p.weatherID <= 0 || !seen.insert(p.weatherID).second) continue;
    out << p.weatherID << '\t' << (p.weatherID % 55 - 20) << ".4\t" << (p.weatherID % 3) * 40 << "\t0\t0\t0\n";
  }
  return out.str();
}

class WeatherScene : public EarthSceneFixture {
 protected:
  void SetUp() override {
    EarthSceneFixture::SetUp();
    CAstroClock::Instance().SetTimeSource([] { return kEquinoxNoon; });
  }
  void TearDown() override {
    unsetenv("HALVENOR_WEATHER_HOST");
    CAstroClock::Instance().SetTimeSource(nullptr);
    EarthSceneFixture::TearDown();
  }

  // The first city of a layer with an identifier, from the group that holds
  // it, with its place.
  EarthObject* City(int group, const std::wstring& label) {
    for (EarthObject& o : m_Earth->m_ObjectGroups[group].m_Objects)
      if (o.label == label && o.weatherPlace && o.weatherPlace->weatherID > 0) return &o;
    return nullptr;
  }

  // Frames on the test's clock until the overlay has applied a report.
  bool WaitForReport(int count) {
    return WaitUntil([&] {
      Frame(0.1f);
      return m_Earth->m_pWeather->GetReportCount() >= count;
    });
  }
};

TEST_F(WeatherScene, SymbolsAndTemperaturesBesideTheCitiesInBothUnits) {
  Start("en", 800, 600);
  CEarth& e = *m_Earth;
  // The product's mode names no city: the weather stands beside the
  // hidden captions' places.
  e.SetMode("Quillmere", kEarthMapGeographical);
  e.m_StartFadePending = false;
  e.m_pSceneMgr->setAmbientLight(Ogre::ColourValue::White);
  ASSERT_NE(e.m_pWeather, nullptr);
  ASSERT_FALSE(e.m_WeatherPlaces.empty());
  const std::string report = ReportOf(e.m_WeatherPlaces);
  LoopbackHttpServer server([&](const std::string&) { return LoopbackHttpServer::Response(report); }, 4, nullptr,
                            test_wait::kDeadlineMs);
  setenv("HALVENOR_WEATHER_HOST", server.host().c_str(), 1);

  // Paris, seen from close by at noon over it.
  EarthObject* paris = City(10, L"Paris");
  ASSERT_NE(paris, nullptr);
  WeatherPlace& place = *paris->weatherPlace;
  const Ogre::Vector3 up = paris->position.normalisedCopy();
  Ogre::Vector3 z = (up.crossProduct(-Ogre::Vector3::UNIT_Z)).crossProduct(up);
  z.normalise();
  e.m_pCameraManager->SetActiveCamera(CEarth::kUserCamera);
  e.m_pUserCamera->SetPan(Ogre::Quaternion(up.crossProduct(z), up, z));
  e.SetZoom(0.6f);
  e.m_pUserCamera->Update();
  const std::vector<Ogre::ColourValue> before = Grab(0.1f);

  // Weather off: nothing is asked for.
  for (int i = 0; i < 5; ++i) Frame(0.1f);
  EXPECT_EQ(server.requestCount(), 0u);

  e.SetWeatherVisible(true);
  ASSERT_TRUE(WaitForReport(1));
  for (int i = 0; i < 3; ++i) Frame(0.1f);
  EXPECT_EQ(server.requestCount(), 1u);
  const int celsius = place.weatherID % 55 - 20;
  EXPECT_EQ(place.temperature, celsius);
  EXPECT_EQ(place.serial, 1);
  EXPECT_GE(place.iconState, 1);
  CEarthText& text = *e.m_pWeather->m_pTexts[place.layer];
  EXPECT_FLOAT_EQ(text.GetItemWidth(place.textID), text.MeasureWidth(CWeather::TemperatureText(celsius, false), false))
      << "Fahrenheit until told otherwise";
  e.SetUseCelsius(true);
  Frame(0.1f);
  CEarthText& celsiusText = *e.m_pWeather->m_pTexts[place.layer];
  EXPECT_FLOAT_EQ(celsiusText.GetItemWidth(place.textID),
                  celsiusText.MeasureWidth(CWeather::TemperatureText(celsius, true), false));

  // The icon and the temperature are drawn beside Paris's caption, inside
  // the window, and the picture changes there.
  const std::vector<Ogre::ColourValue> shown = Grab(0.1f);
  EXPECT_TRUE(e.m_pWeather->m_pTexts[place.layer]->IsCaptionVisible(place.textID));
  const Ogre::Vector4 icon = place.iconRect;

  EXPECT_GT(icon.z, 2.0f);
  const unsigned w = e.m_pWindow->getWidth(), h = e.m_pWindow->getHeight();
  ASSERT_GE(icon.x, 0.0f);
  ASSERT_LE(icon.x + icon.z, static_cast<float>(w));
  size_t changed = 0;
  for (unsigned y = static_cast<unsigned>(icon.y); y < std::min<unsigned>(h, static_cast<unsigned>(icon.y + icon.w)); ++y)
    for (unsigned x = static_cast<unsigned>(icon.x); x < static_cast<unsigned>(icon.x + icon.z); ++x) {
      const Ogre::ColourValue d = shown[y * w + x] - before[y * w + x];
      if (std::fabs(d.r) + std::fabs(d.g) + std::fabs(d.b) > 0.1f) ++changed;
    }
  EXPECT_GT(changed, static_cast<size_t>(icon.z * icon.w * 0.1f));

  // Live setting 11 with 0: Fahrenheit again.
  e.SetUseCelsius(false);
  Frame(0.1f);
  CEarthText& fahrenheit = *e.m_pWeather->m_pTexts[place.layer];
  EXPECT_FLOAT_EQ(fahrenheit.GetItemWidth(place.textID),
                  fahrenheit.MeasureWidth(CWeather::TemperatureText(celsius, false), false));

  // Weather off hides every symbol at once.
  e.SetWeatherVisible(false);
  for (Ogre::Entity* entity : e.m_pWeather->m_pImages[place.layer]->m_Entities) EXPECT_FALSE(entity->isVisible());
}

// The screen size the symbols' programs hold, as the pass of the batch has it.
Ogre::Vector4 ViewportSizeOf(Ogre::Entity* entity) {
  const Ogre::GpuProgramParametersSharedPtr params =
      entity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getVertexProgramParameters();
  const float* f = params->getFloatPointer(params->getConstantDefinition("original_viewport_size").physicalIndex);
  return Ogre::Vector4(f[0], f[1], f[2], f[3]);
}

TEST_F(WeatherScene, EveryLayoutGivesTheSymbolsTheScreenSizeOfTheMoment) {
  Start("en", 800, 600);
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  e.m_StartFadePending = false;
  CWeather& weather = *e.m_pWeather;
  WeatherPlace* place = nullptr;
  for (WeatherPlace* p : weather.m_Places)
    if (p->weatherID > 0) place = p;
  ASSERT_NE(place, nullptr);
  weather.m_Weather[place->weatherID] = {21.0f, 10.0f, false, false, false};
  weather.m_ReportCount = 1;
  weather.RebuildLayers();
  ASSERT_GE(place->imageBatch, 0);
  Ogre::Entity* batch = weather.m_pImages[place->layer]->m_Entities.at(place->imageBatch);

  const Ogre::Vector4 saved = g_ScreenSize;
  const auto layout = [&] {
    place->x = 100.0f;
    place->y = 100.0f;
    place->alpha = 1.0f;
    place->scale = 1.0f;
    weather.AddVisiblePlace(place);
    weather.UpdateLayout();
  };
  // Without a viewport, the application's screen size, as it is at each
  // layout.
  weather.SetViewport(nullptr);
  for (const Ogre::Vector2 size : {Ogre::Vector2(1024, 768), Ogre::Vector2(640, 480), Ogre::Vector2(1920, 1080)}) {
    g_ScreenSize = Ogre::Vector4(size.x, size.y, 1.0f / size.x, 1.0f / size.y);
    layout();
    EXPECT_EQ(ViewportSizeOf(batch), g_ScreenSize) << size;
  }
  // With one, the viewport's size.
  weather.SetViewport(e.m_pViewport);
  layout();
  EXPECT_EQ(ViewportSizeOf(batch), Ogre::Vector4(800, 600, 1.0f / 800, 1.0f / 600));
  g_ScreenSize = saved;
  Frame(0.1f);
}

}  // namespace
