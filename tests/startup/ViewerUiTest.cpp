// The viewer's user interface in this process on the private X server: the
// buttons of interactive mode, the settings message of the screensaver
// module, the cursor and the key hints.
#include "startup/ViewerUiFixture.h"

#include "Engine/Fonts/TextureFont.h"
#include "Engine/Fonts/TextureText.h"
#include "Engine/Picker/ObjectPicker.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Engine/Effects/Fader.h"
#include "app/FrameClock.h"
#include "app/InfoPopup.h"
#include "app/LiveSettings.h"
#include "app/OnScreenMessages.h"
#include "app/OverlayWidgets.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/environment/Clouds.h"
#include "earth/overlays/Currents.h"
#include "earth/overlays/EarthGrid.h"
#include "earth/overlays/EarthGridPart.h"
#include "platform/Time.h"
#include "Engine/Astro/AstroClock.h"
#include "earth/EarthCamera.h"
#include "sky/StarCatalogue.h"
#include "sky/StarrySky.h"

#include <OgreCamera.h>
#include <OgreRenderWindow.h>
#include <OgreSceneNode.h>

namespace {

TEST_F(ViewerUi, TheButtonsScaleWithTheScreenShowOnlyInInteractiveModeAndSaveWhatTheyToggle) {
  WriteSetting(L"DayNightEnabled", L"2: 0");
  m_App->BringUp();
  ASSERT_TRUE(m_App->IsSceneLoaded());
  CEarth& earth = m_App->GetEarth();
  GuiState* gui = m_App->GetGui();
  ASSERT_NE(nullptr, gui);
  // Five buttons in the row and the close button, designed for 1200 pixels
  // and shown on 720, then the balloon's panel, which is hit only while the
  // balloon shows.
  ASSERT_EQ(7u, gui->widgets.size());
  EXPECT_NE(nullptr, dynamic_cast<COverlayPanel*>(gui->widgets[6]));
  EXPECT_FALSE(gui->widgets[6]->HitTest(100, 100, 640, 720));
  for (size_t i = 0; i < 6; ++i) {
    auto* button = dynamic_cast<COverlayButton*>(gui->widgets[i]);
    ASSERT_NE(nullptr, button);
    EXPECT_NEAR(64.0f * 720 / 1200, button->m_pElement->getWidth(), 1e-3);
    EXPECT_FALSE(button->IsVisible());
    EXPECT_FALSE(button->HitTest(320, 695, 640, 720));
  }
  ASSERT_NE(nullptr, m_App->GetOverlayCompass());
  EXPECT_EQ(earth.m_pCompass, static_cast<CCompass*>(m_App->GetOverlayCompass()));
  EXPECT_NEAR(38.4f, m_App->GetOverlayCompass()->m_pArrow->getWidth(), 1e-3);

  m_App->SetInteractive(true);
  // The frame places the buttons: the compass at the bottom centre.
  m_App->UpdateScene();
  COverlayCompass* compass = m_App->GetOverlayCompass();
  EXPECT_TRUE(compass->IsVisible());
  EXPECT_NEAR(320 - 19.2f, compass->m_pElement->getLeft(), 0.01);
  EXPECT_NEAR(720 * 0.965f - 19.2f, compass->m_pElement->getTop(), 0.01);
  EXPECT_TRUE(compass->HitTest(320, 695, 640, 720));
  EXPECT_FALSE(compass->HitTest(320, 600, 640, 720));

  // Two clicks on the lock: each turns the lock and is stored.
  COverlayToggleButton* lock = m_App->GetLockButton();
  const bool locked = earth.IsCameraLocked();
  lock->OnPress();
  lock->OnRelease();
  lock->OnClick();
  EXPECT_NE(locked, earth.IsCameraLocked());
  EXPECT_EQ(locked ? L"2: 0" : L"2: 1", StoredSetting(L"CameraLockEnabled"));
  EXPECT_EQ(earth.IsCameraLocked() ? 1 : 0, lock->m_Toggled);
  EXPECT_EQ(lock->m_NormalMaterial + (lock->m_Toggled ? "_toggled" : ""),
            lock->m_pElement->getMaterialName());
  lock->OnClick();
  EXPECT_EQ(locked, earth.IsCameraLocked());
  EXPECT_EQ(locked ? L"2: 1" : L"2: 0", StoredSetting(L"CameraLockEnabled"));

  // Day and night: on, stored, and the button follows.
  COverlayToggleButton* dayNight = m_App->GetDayNightButton();
  EXPECT_EQ(1, earth.m_LightingMode);
  dayNight->OnClick();
  EXPECT_EQ(m_App->GetQualityLevel(), earth.m_LightingMode);
  EXPECT_EQ(L"2: 1", StoredSetting(L"DayNightEnabled"));
  EXPECT_EQ(1, m_App->Setting(L"DayNightEnabled"));
  EXPECT_EQ(1, dayNight->m_Toggled);

  // The close button asks the scene to leave interactive mode; leaving
  // hides every button.
  m_App->GetCloseButton()->OnClick();
  EXPECT_TRUE(earth.m_InteractiveFadeRequested);
  m_App->SetInteractive(false);
  for (size_t i = 0; i < 6; ++i)
    EXPECT_FALSE(dynamic_cast<COverlayButton*>(gui->widgets[i])->IsVisible());
}

// What the grid button hides: names, grid, currents and clouds.
struct Layers {
  bool names, grid, currents, clouds;
  bool operator==(const Layers& o) const {
    return names == o.names && grid == o.grid && currents == o.currents && clouds == o.clouds;
  }
};
std::ostream& operator<<(std::ostream& out, const Layers& l) {
  return out << "names " << l.names << " grid " << l.grid << " currents " << l.currents
             << " clouds " << l.clouds;
}
Layers ShownLayers(const CEarth& earth) {
  return {earth.m_GeoNamesVisible, earth.m_pGrid && earth.m_pGrid->m_Visible,
          earth.m_pCurrents && earth.m_pCurrents->m_Visible, earth.m_pClouds != nullptr};
}

TEST_F(ViewerUi, TheHeldGridButtonGivesItsLayersBackWhateverHappensMeanwhile) {
  for (const wchar_t* name : {L"EarthGrid", L"GeoNames", L"Currents", L"Clouds"})
    WriteSetting(name, L"2: 1");
  m_App->BringUp();
  CEarth& earth = m_App->GetEarth();
  ASSERT_NE(nullptr, earth.m_pGrid);
  COverlayButton* grid = m_App->GetGridButton();
  ASSERT_NE(nullptr, grid);
  m_App->SetInteractive(true);
  const Layers all{true, true, true, true}, none{false, false, false, false};
  ASSERT_EQ(all, ShownLayers(earth));
  EXPECT_TRUE(grid->m_Enabled);

  // Held, then released: every layer comes back.
  grid->OnPress();
  EXPECT_EQ(none, ShownLayers(earth));
  grid->OnRelease();
  EXPECT_EQ(all, ShownLayers(earth));

  // Held while interactive mode ends: they come back all the same.
  grid->OnPress();
  m_App->SetInteractive(false);
  EXPECT_EQ(all, ShownLayers(earth));
  EXPECT_FALSE(m_App->IsGridHeld());

  // Held while the module turns layers off: the release keeps those off,
  // and a later setting shows one again at once.
  m_App->SetInteractive(true);
  grid->OnPress();
  m_App->PostLive(kLiveGrid, 0);
  m_App->PostLive(kLiveGeoNames, 0);
  m_App->PostLive(kLiveClouds, 0);
  EXPECT_EQ(none, ShownLayers(earth));
  grid->OnRelease();
  EXPECT_EQ((Layers{false, false, true, false}), ShownLayers(earth));
  m_App->PostLive(kLiveGrid, 1);
  EXPECT_EQ((Layers{false, true, true, false}), ShownLayers(earth));

  // With nothing over the globe the button has nothing to hide; any one
  // layer enables it again.
  m_App->PostLive(kLiveGrid, 0);
  m_App->PostLive(kLiveCurrents, 0);
  EXPECT_EQ(none, ShownLayers(earth));
  EXPECT_FALSE(grid->m_Enabled);
  for (unsigned id : {kLiveGeoNames, kLiveGrid, kLiveCurrents, kLiveClouds}) {
    m_App->PostLive(id, 1);
    EXPECT_TRUE(grid->m_Enabled) << id;
    m_App->PostLive(id, 0);
    EXPECT_FALSE(grid->m_Enabled) << id;
  }
}

// The first object of the database with a short description, 0 for none.
int DescribedObject(ObjectInfo* info);

TEST_F(ViewerUi, TheHeldGridButtonTakesTheBalloonWithItsTextOffTheScreenAndBringsItBack) {
  m_App->BringUp();
  CEarth& earth = m_App->GetEarth();
  CInfoPopup* popup = m_App->GetPopup();
  COverlayButton* grid = m_App->GetGridButton();
  ASSERT_NE(nullptr, popup);
  ASSERT_NE(nullptr, grid);
  ObjectInfo info;
  const int id = DescribedObject(&info);
  ASSERT_NE(0, id);
  g_pFrameClock->Speed = 0.0f;
  m_App->SetInteractive(true);
  for (int frame = 0; frame < 4; ++frame) {  // past the start-up's fade
    g_pFrameClock->Time += 0.9f;
    m_App->UpdateScene();
  }
  const Ogre::Vector3 eye = earth.m_pCamera->getDerivedPosition();
  earth.m_PopupAnchor = eye.normalisedCopy() * earth.m_EarthSphere.getRadius();
  earth.m_PopupObjectID = id;
  m_App->RenderFrame();
  m_App->RenderFrame();
  ASSERT_TRUE(popup->IsVisible());
  ASSERT_GT(popup->m_pText->m_QuadCount, 0);

  // Held: neither the panel nor its text is drawn, and the object stays
  // selected.
  grid->OnPress();
  m_App->RenderFrame();
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_EQ(0, popup->m_pText->m_QuadCount);
  EXPECT_EQ(id, earth.m_PopupObjectID);

  // Released: the same balloon is back with its text.
  grid->OnRelease();
  m_App->RenderFrame();
  EXPECT_TRUE(popup->IsVisible());
  EXPECT_GT(popup->m_pText->m_QuadCount, 0);
  EXPECT_EQ(id, earth.m_PopupObjectID);
}

TEST_F(ViewerUi, AWidgetPressedAndReleasedElsewhereIsNoClickAndTheReleaseEndsTheGlobesGesture) {
  m_App->BringUp();
  CEarth& earth = m_App->GetEarth();
  m_App->SetInteractive(true);
  // Past the start-up's fade and any flight of the camera; the frame
  // places the buttons.
  for (int frame = 0; frame < 7; ++frame) {
    g_pFrameClock->Time += 0.9f;
    m_App->UpdateScene();
  }
  ASSERT_FALSE(earth.IsUserCameraAnimating());
  ASSERT_FALSE(earth.IsAutoViewActive());
  COverlayToggleButton* lock = m_App->GetLockButton();
  ASSERT_NE(nullptr, lock);
  GuiState* gui = m_App->GetGui();
  HWND window = m_App->GetMainWindow();
  const int x = static_cast<int>(lock->m_pElement->getLeft() + lock->m_pElement->getWidth() / 2);
  const int y = static_cast<int>(lock->m_pElement->getTop() + lock->m_pElement->getHeight() / 2);
  ASSERT_TRUE(lock->HitTest(x, y, 640, 720));
  const bool locked = earth.IsCameraLocked();
  const int toggled = lock->m_Toggled;

  // Pressed on the lock, moved off it onto the globe and released there.
  m_App->MsgProc(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  ASSERT_EQ(static_cast<CGuiBase*>(lock), gui->hovered);
  m_App->MsgProc(window, WM_LBUTTONDOWN, 1, MAKELPARAM(x, y));
  EXPECT_EQ(static_cast<CGuiBase*>(lock), gui->pressed);
  earth.m_PanCommands.clear();
  m_App->MsgProc(window, WM_MOUSEMOVE, 1, MAKELPARAM(320, 300));
  EXPECT_EQ(nullptr, gui->hovered);
  m_App->MsgProc(window, WM_LBUTTONUP, 0, MAKELPARAM(320, 300));

  // The lock saw its release but no click ...
  EXPECT_EQ(nullptr, gui->pressed);
  EXPECT_EQ(locked, earth.IsCameraLocked());
  EXPECT_EQ(toggled, lock->m_Toggled);
  EXPECT_EQ(lock->m_NormalMaterial + (toggled ? "_toggled" : ""), lock->m_pElement->getMaterialName());
  // ... and the release went on to end the pan of the globe, the pointer
  // having moved.
  ASSERT_FALSE(earth.m_PanCommands.empty());
  EXPECT_EQ(CEarth::PanCommand::EndPan, earth.m_PanCommands.back().kind);
  EXPECT_FALSE(earth.m_LeftButtonDown);

  // Pressed and released on it, it is a click.
  m_App->MsgProc(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  m_App->MsgProc(window, WM_LBUTTONDOWN, 1, MAKELPARAM(x, y));
  m_App->MsgProc(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  EXPECT_NE(locked, earth.IsCameraLocked());
}

TEST_F(ViewerUi, LoadingShowsAtTheWindowsCentreForOneFrameAndOverTheModeSwitch) {
  m_App->BringUp();
  CEarth& earth = m_App->GetEarth();
  const float scale = earth.GetParameter("LoadingText.scale", 0.5f);
  const Ogre::ColourValue colour(earth.GetParameter("LoadingText.Color.r", 1.0f),
                                 earth.GetParameter("LoadingText.Color.g", 1.0f),
                                 earth.GetParameter("LoadingText.Color.b", 1.0f),
                                 earth.GetParameter("LoadingText.Color.a", 1.0f));

  // The mode switch's fader: one text for each window, centred on it and
  // drawn in that window only.
  const std::vector<RECT> windows = m_App->WindowRects();
  ASSERT_FALSE(windows.empty());
  ASSERT_NE(nullptr, earth.m_pModeFader);
  EXPECT_EQ(L"Loading...", earth.m_pModeFader->m_Text);
  ASSERT_EQ(windows.size(), earth.m_pModeFader->m_Texts.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    SCOPED_TRACE(i);
    const CFader::FaderText& faded = earth.m_pModeFader->m_Texts[i];
    EXPECT_FLOAT_EQ((windows[i].right - windows[i].left) * 0.5f, faded.x);
    EXPECT_FLOAT_EQ((windows[i].bottom - windows[i].top) * 0.5f, faded.y);
    EXPECT_FLOAT_EQ(scale, faded.size);
    EXPECT_EQ(colour, faded.colour);
    ASSERT_NE(nullptr, faded.text);
    EXPECT_EQ(2u << i, faded.text->m_VisibilityFlags);
  }

  // Asked for by the map button: its top-left corner at the centre of each
  // window, in the next frame only.
  const auto& texts = m_App->GetWindowTexts();
  ASSERT_EQ(windows.size(), texts.size());
  m_App->UpdateScene();
  ASSERT_EQ(0, texts[0]->m_QuadCount);
  m_App->DrawLoadingText();
  for (size_t i = 0; i < windows.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(1u, texts[i]->m_Items.size());
    const TextureText::TextItem& item = texts[i]->m_Items[0];
    EXPECT_EQ(L"Loading...", item.text);
    EXPECT_FLOAT_EQ((windows[i].right - windows[i].left) * 0.5f, item.x);
    EXPECT_FLOAT_EQ((windows[i].bottom - windows[i].top) * 0.5f, item.y);
    EXPECT_FLOAT_EQ(scale, item.size);
    EXPECT_EQ(colour, item.colour);
  }
  m_App->UpdateScene();
  EXPECT_GT(texts[0]->m_QuadCount, 0);
  m_App->UpdateScene();
  EXPECT_EQ(0, texts[0]->m_QuadCount);

  // The map button's click draws one frame with it before it switches.
  m_App->SetInteractive(true);
  m_App->GetMapButton()->OnClick();
  EXPECT_GT(texts[0]->m_QuadCount, 0);
  m_App->SetInteractive(false);
  m_App->UpdateScene();
  EXPECT_EQ(0, texts[0]->m_QuadCount);
}

TEST_F(ViewerUi, LiveSettingsChangeTheSceneAndImpossibleOnesAreRefused) {
  m_App->BringUp();
  CEarth& earth = m_App->GetEarth();
  ASSERT_TRUE(m_App->IsShaderModel4());

  struct Case {
    unsigned id;
    int value;
    float rotation, brightness;
  };
  // Track bars: the rotation speed and the flares' brightness, held to
  // 0..100.
  const Case bars[] = {{kLiveRotationSpeed, 0, 0.15f, -1},    {kLiveRotationSpeed, 50, 0.675f, -1},
                       {kLiveRotationSpeed, 100, 1.2f, -1},   {kLiveRotationSpeed, 900, 1.2f, -1},
                       {kLiveLensFlaresBrightness, 0, -1, 0.5f},
                       {kLiveLensFlaresBrightness, 50, -1, 1.0f},
                       {kLiveLensFlaresBrightness, -40, -1, 0.5f}};
  for (const Case& c : bars) {
    m_App->PostLive(c.id, c.value);
    if (c.rotation >= 0) {
      EXPECT_NEAR(c.rotation, m_App->GetRotationSpeed(), 1e-5) << c.value;
    }
    if (c.brightness >= 0) {
      EXPECT_NEAR(c.brightness, m_App->GetLensFlaresBrightness(), 1e-5) << c.value;
    }
  }

  // Quality while day and night are off keeps plain lighting, and day and
  // night then take the remembered quality.
  m_App->PostLive(kLiveDayNight, 0);
  EXPECT_EQ(1, earth.m_LightingMode);
  m_App->PostLive(kLiveHighQualityGraphics, 0);
  EXPECT_EQ(1, earth.m_LightingMode);
  EXPECT_EQ(2, m_App->GetQualityLevel());
  m_App->PostLive(kLiveDayNight, 1);
  EXPECT_EQ(2, earth.m_LightingMode);
  m_App->PostLive(kLiveHighQualityGraphics, 1);
  EXPECT_EQ(3, earth.m_LightingMode);
  EXPECT_EQ(1, m_App->GetDayNightButton()->m_Toggled);

  // A mode index outside the table and a map type that does not exist
  // change nothing; neither do unknown ids.
  const EarthMapType map = earth.m_pMap->GetMapType();
  const std::string mode = earth.m_ModeName;
  for (const auto& [id, value] : std::vector<std::pair<unsigned, int>>{
           {kLiveMode, 2}, {kLiveMode, -1}, {kLiveMapType, 0}, {kLiveMapType, 7},
           {21, 1}, {0xFFFFFFFFu, -1}}) {
    m_App->PostLive(id, value);
    EXPECT_EQ(map, earth.m_pMap->GetMapType()) << id;
    EXPECT_EQ(mode, earth.m_ModeName) << id;
    EXPECT_EQ(0, m_App->GetModeIndex()) << id;
  }
  // The map setting takes a map that exists, and the map button follows.
  m_App->PostLive(kLiveMapType, 3);
  EXPECT_EQ(3, earth.m_pMap->GetMapType());
  EXPECT_EQ(1, m_App->GetMapButton()->m_Toggled);
  // A negative anti-aliasing level is none, not a wrapped huge one.
  m_App->PostLive(kLiveAntialiasing, -1);
  for (const auto& entry : earth.m_RenderWindows) EXPECT_EQ(0u, entry.renderWindow->getFSAA());

  // The airplanes: shown and pickable, or hidden and unpickable at once; the
  // scene counts as changed either way.
  const int plane = CObjectsDB::getSingleton().GetTypeID("PLANE");
  for (int value : {1, 0, 1}) {
    earth.m_Changed = false;
    m_App->PostLive(kLivePlanes, value);
    EXPECT_EQ(value != 0, earth.m_PlanesVisible) << value;
    EXPECT_TRUE(earth.m_Changed) << value;
    EXPECT_EQ(value == 0, earth.m_pPicker->m_DisabledTypes.count(plane) == 1) << value;
  }
}

TEST_F(ViewerUi, LiveWeatherAndCelsiusSettingsReachTheWeatherOverlay) {
  m_App->BringUp();
  CEarth& earth = m_App->GetEarth();
  ASSERT_NE(earth.m_pWeather, nullptr);
  ASSERT_FALSE(earth.m_WeatherVisible);
  struct Case {
    unsigned id;
    int value;
    bool weather, celsius;
  };
  // Only 1 is Celsius; any other value of the unit is Fahrenheit.
  const Case cases[] = {{kLiveWeather, 1, true, false},  {kLiveUseCelsius, 1, true, true},
                        {kLiveUseCelsius, 0, true, false}, {kLiveUseCelsius, 1, true, true},
                        {kLiveUseCelsius, 2, true, false}, {kLiveWeather, 0, false, false},
                        {kLiveUseCelsius, 1, false, true}, {kLiveWeather, 1, true, true}};
  for (const Case& c : cases) {
    m_App->PostLive(c.id, c.value);
    EXPECT_EQ(c.weather, earth.m_WeatherVisible) << c.id << " " << c.value;
    for (const CEarthObjectsGroup& group : earth.m_ObjectGroups)
      EXPECT_EQ(c.weather, group.m_WeatherShown) << c.id << " " << c.value;
    EXPECT_EQ(c.celsius, earth.m_pWeather->m_UseCelsius) << c.id << " " << c.value;
  }
}

TEST_F(ViewerUi, TheScreensaverHidesTheCursorExceptInInteractiveModeAndF1DrawsTheHints) {
  m_App->BringUp();
  EXPECT_TRUE(m_App->IsCursorHidden());
  m_App->GetEarth().m_InteractiveMode = true;
  m_App->UpdateScene();
  EXPECT_FALSE(m_App->IsCursorHidden());
  m_App->GetEarth().m_InteractiveMode = false;
  m_App->UpdateScene();
  EXPECT_TRUE(m_App->IsCursorHidden());

  // F1 lays out one line of label and hint per key binding.
  const size_t before = COnScreenMessages::Instance()->GetMessages().size();
  m_App->OnUserInput(m_App->GetMainWindow(), WM_KEYDOWN, VK_F1, 0);
  const auto& messages = COnScreenMessages::Instance()->GetMessages();
  ASSERT_GE(messages.size(), before + 4);
  EXPECT_EQ(L"M", messages[before + 2].text);
  // Once faded in, a frame draws them (shadow and text) into the system
  // text.
  usleep(300 * 1000);
  m_App->RenderFrame();
  EXPECT_GE(m_App->SystemText()->m_QuadCount, 4);
}

// The first object of the database with a short description, 0 for none.
int DescribedObject(ObjectInfo* info) {
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  if (!db) return 0;
  for (int candidate = 1; candidate < 5000; ++candidate) {
    *info = db->GetObjectInfo(candidate, false);
    if (!info->shortDescription.empty()) return candidate;
  }
  return 0;
}

TEST_F(ViewerUi, APickedPlaceOpensTheBalloonWithItsDescriptionUntilItTurnsAway) {
  m_App->BringUp();
  CEarth& earth = m_App->GetEarth();
  CInfoPopup* popup = m_App->GetPopup();
  ASSERT_NE(nullptr, popup);
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  ASSERT_NE(nullptr, db);
  // A place with a description, on the side of the globe the camera sees.
  ObjectInfo info;
  const int id = DescribedObject(&info);
  ASSERT_NE(0, id);
  g_pFrameClock->Speed = 0.0f;
  const Ogre::Vector3 eye = earth.m_pCamera->getDerivedPosition();
  const Ogre::Vector3 front = eye.normalisedCopy() * earth.m_EarthSphere.getRadius();
  m_App->SetInteractive(true);
  earth.m_PopupAnchor = front;
  earth.m_PopupObjectID = id;
  m_App->UpdateScene();
  ASSERT_TRUE(popup->IsVisible());
  std::wstring joined;
  for (const std::wstring& line : popup->m_Lines) joined += (joined.empty() ? L"" : L" ") + line;
  EXPECT_EQ(info.shortDescription.substr(0, 40), joined.substr(0, 40));
  EXPECT_NEAR(1.0f, popup->m_Colour.a, 1e-4);

  // A continent, an ocean, a country and a city: each balloon names its
  // place and says what it is.
  for (const char* name : {"Asia", "Pacific Ocean", "Germany", "Berlin"}) {
    const int place = db->GetObjectIDByName(name);
    ASSERT_NE(0, place) << name;
    const ObjectInfo described = db->GetObjectInfo(place, false);
    earth.m_PopupAnchor = front;
    earth.m_PopupObjectID = place;
    m_App->UpdateScene();
    ASSERT_TRUE(popup->IsVisible()) << name;
    std::wstring shown;
    for (const std::wstring& line : popup->m_Lines) shown += (shown.empty() ? L"" : L" ") + line;
    EXPECT_EQ(described.shortDescription, shown) << name;
    EXPECT_EQ(0u, shown.rfind(described.label + L" \u2014 ", 0)) << name;
  }

  // An unknown object opens nothing.
  earth.m_PopupObjectID = 0;
  m_App->UpdateScene();
  EXPECT_FALSE(popup->IsVisible());
  earth.m_PopupObjectID = 0x7FFFFFF0;
  m_App->UpdateScene();
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_EQ(0, earth.m_PopupObjectID);

  // On the far side the balloon fades out and closes after the hide time,
  // which follows its tuning key.
  earth.m_TuningControl.SetParameterValue("Balloon.HideTime", 3.0f);
  EXPECT_FLOAT_EQ(3.0f, popup->m_HideTime);
  earth.m_PopupAnchor = -front;
  earth.m_PopupObjectID = id;
  m_App->UpdateScene();
  ASSERT_TRUE(popup->IsVisible());
  g_pFrameClock->Time += 2.0f;
  m_App->UpdateScene();
  EXPECT_TRUE(popup->IsVisible());
  g_pFrameClock->Time += 1.5f;
  m_App->UpdateScene();
  m_App->UpdateScene();
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_EQ(0, earth.m_PopupObjectID);
}

TEST_F(ViewerUi, ABalloonOpeningOffTheScreenFliesTheCameraToItsPlace) {
  m_App->BringUp();
  CEarth& earth = m_App->GetEarth();
  CInfoPopup* popup = m_App->GetPopup();
  ASSERT_NE(nullptr, popup);
  ObjectInfo info;
  const int id = DescribedObject(&info);
  ASSERT_NE(0, id);
  g_pFrameClock->Speed = 0.0f;
  m_App->SetInteractive(true);
  earth.SetZoom(1.0f);
  m_App->UpdateScene();
  COrbitalControlledCamera* camera = earth.m_pUserCamera;
  const Ogre::Vector3 centre = camera->GetTarget();

  // A place at the view centre is on the screen: the camera stays.
  earth.m_PopupAnchor = centre;
  earth.m_PopupObjectID = id;
  m_App->UpdateScene();
  ASSERT_TRUE(popup->IsVisible());
  EXPECT_FALSE(earth.m_FlyToPending);

  // One 40 degrees away, beyond the edge at this zoom: the camera flies
  // there at the same zoom and the balloon stays with its place.
  const Ogre::Vector3 away =
      Ogre::Quaternion(Ogre::Degree(40), earth.m_pCamera->getDerivedRight()) * centre;
  Ogre::Vector2 before;
  ASSERT_TRUE(CInfoPopup::ScreenPosition(earth.m_pCamera, away, 640, 720, &before));
  ASSERT_TRUE(before.x < 0 || before.x > 640 || before.y < 0 || before.y > 720) << before;
  popup->Hide();
  earth.m_PopupAnchor = away;
  earth.m_PopupObjectID = id;
  m_App->UpdateScene();
  ASSERT_TRUE(popup->IsVisible());
  for (int frame = 0; frame < 12; ++frame) {
    g_pFrameClock->Time += 0.25f;
    m_App->UpdateScene();
  }
  EXPECT_FALSE(earth.m_FlyToPending);
  EXPECT_LT(camera->GetTarget().angleBetween(away).valueDegrees(), 0.5f);
  EXPECT_NEAR(1.0f, earth.m_Zoom.load(), 1e-4);
  EXPECT_TRUE(popup->IsVisible());
  EXPECT_EQ(id, earth.m_PopupObjectID);
}

TEST_F(ViewerUi, TheMonitorsResolutionScaleReachesLinesNamesClicksAndTheBalloon) {
  // A 1024 x 600 window on a monitor 720 pixels high.
  OfferTestMode();
  WriteSetting(L"UseDesktopRes", L"2: 0");
  WriteSetting(L"ModeWidth", L"2: 1024");
  WriteSetting(L"ModeHeight", L"2: 600");
  m_App->BringUp();
  CEarth& earth = m_App->GetEarth();
  const float s = 600.0f / 720.0f;
  ASSERT_NEAR(s, m_App->GetMonitor(m_App->GetCurMonitor()).ResolutionScale, 1e-6);
  EXPECT_NEAR(s, earth.m_UIScale, 1e-6);
  EXPECT_NEAR(s, CEarthObjectsGroup::s_DisplayScale, 1e-6);
  ASSERT_NE(nullptr, earth.m_pPicker);
  EXPECT_NEAR(s, earth.m_pPicker->m_ClickTolerance, 1e-6);
  ASSERT_NE(nullptr, earth.m_pGrid);
  ASSERT_FALSE(earth.m_pGrid->m_Parts.empty());
  for (CEarthGridPart* part : earth.m_pGrid->m_Parts) EXPECT_NEAR(s, part->m_LineWidthScale, 1e-6);
  ASSERT_NE(nullptr, earth.m_pStarrySky);
  EXPECT_NEAR(s, earth.m_pStarrySky->m_LineWidthScale, 1e-6);

  CInfoPopup* popup = m_App->GetPopup();
  ASSERT_NE(nullptr, popup);
  EXPECT_NEAR(s, popup->m_OverlayScale, 1e-6);
  EXPECT_NEAR(s, popup->m_TextSize, 1e-6);
  EXPECT_NEAR(s, popup->m_pOverlay->getScaleX(), 1e-6);
  EXPECT_NEAR(s, popup->m_pOverlay->getScaleY(), 1e-6);

  // Drawn at that scale, the balloon holds its text, which is laid out at
  // the same scale, with margins in proportion.
  ObjectInfo info;
  const int id = DescribedObject(&info);
  ASSERT_NE(0, id);
  g_pFrameClock->Speed = 0.0f;
  m_App->SetInteractive(true);
  earth.m_PopupAnchor = earth.m_pUserCamera->GetTarget();
  earth.m_PopupObjectID = id;
  m_App->UpdateScene();
  ASSERT_TRUE(popup->IsVisible());
  float widest = 0.0f;
  for (const std::wstring& line : popup->m_Lines)
    widest = std::max(widest, popup->m_pText->GetTextWidth(s, line));
  EXPECT_NEAR(widest + 30.0f * s, popup->m_pPanel->getWidth() * s, 0.01f);
  const float lines = static_cast<float>(popup->m_Lines.size());
  EXPECT_NEAR(popup->m_pFont->m_FontSize * s * lines + 27.0f * s, popup->m_pPanel->getHeight() * s,
              0.01f);

  // A click hits the balloon where it is drawn: from its anchor point,
  // which the frame put at its place, over its scaled size.
  m_App->UpdateScene();
  Ogre::Vector2 p;
  ASSERT_TRUE(CInfoPopup::ScreenPosition(earth.m_pCamera, earth.m_PopupAnchor, 1024, 600, &p));
  const float w = popup->m_pPanel->getWidth() * s, h = popup->m_pPanel->getHeight() * s;
  const float left = popup->m_Flipped ? p.x - w : p.x;
  const float top = p.y - popup->m_PointerOffset * s;
  GuiState* gui = m_App->GetGui();
  CGuiBase* panel = gui->widgets.back();
  const struct {
    float x, y;
    bool hit;
  } clicks[] = {{left + 2, top + 2, true},        {left + w - 2, top + h - 2, true},
                {left + w / 2, top + h / 2, true}, {left - 3, top + h / 2, false},
                {left + w + 3, top + h / 2, false}, {left + w / 2, top + h + 3, false},
                {left + w / 2, top - 3, false}};
  for (const auto& c : clicks)
    EXPECT_EQ(c.hit, panel->HitTest(c.x, c.y, 1024, 600)) << c.x << "," << c.y;
}

TEST_F(ViewerUi, AClickOnAPlaceOpensItsBalloonAndADoubleClickZoomsOutWithoutPicking) {
  WriteSetting(L"GeoNames", L"2: 1");
  WriteSetting(L"Clouds", L"2: 0");
  m_App->BringUp();
  CEarth& earth = m_App->GetEarth();
  CInfoPopup* popup = m_App->GetPopup();
  ASSERT_NE(nullptr, popup);
  ASSERT_NE(nullptr, earth.m_pPicker);
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  ASSERT_NE(nullptr, db);
  g_pFrameClock->Speed = 0.0f;
  m_App->SetInteractive(true);
  // Past the start-up's fade, with the names laid out.
  g_pFrameClock->Time += 3.0f;
  m_App->UpdateScene();
  m_App->UpdateScene();

  // A spot over exactly one place, and that place has a description.
  int x = -1, y = -1, id = 0;
  ObjectInfo info;
  for (int py = 40; py < 700 && !id; py += 12) {
    for (int px = 20; px < 620 && !id; px += 12) {
      std::vector<CObjectPicker::SelectionResult> results;
      earth.m_pPicker->Select(px / 640.0f, py / 720.0f, results, 0.0f, true);
      if (results.size() != 1) continue;
      info = db->GetObjectInfo(results[0].id, false);
      if (info.shortDescription.empty()) continue;
      x = px, y = py, id = results[0].id;
    }
  }
  ASSERT_NE(0, id) << "no place with a description under the pointer anywhere";
  earth.m_pPicker->ClearRememberedCandidates();

  // One click: once the double-click time is over the place is picked and
  // its balloon opens with its description.
  const DWORD later = timeGetTime() + 60000;
  m_App->OnClick(m_App->GetMainWindow(), MAKELPARAM(x, y));
  m_App->RunDueClick(later);
  m_App->UpdateScene();
  ASSERT_TRUE(popup->IsVisible()) << x << "," << y;
  EXPECT_EQ(id, earth.m_PopupObjectID);
  std::wstring joined;
  for (const std::wstring& line : popup->m_Lines) joined += (joined.empty() ? L"" : L" ") + line;
  EXPECT_EQ(info.shortDescription, joined);

  // A double click on the same spot zooms out and picks nothing: the
  // closed balloon stays closed.
  popup->Hide();
  m_App->UpdateScene();
  earth.m_ZoomAnimation = 0;
  m_App->OnClick(m_App->GetMainWindow(), MAKELPARAM(x, y));
  m_App->OnClick(m_App->GetMainWindow(), MAKELPARAM(x, y));
  m_App->RunDueClick(later);
  EXPECT_EQ(1, earth.m_ZoomAnimation);
  m_App->UpdateScene();
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_EQ(0, earth.m_PopupObjectID);
}

}  // namespace

namespace {

TEST_F(ViewerUi, InTheSkySeenFromTheGroundAClickOnAStarOpensItsBalloonAtTheStar) {
  // 2024-12-21 00:00 UTC.
  const int64_t t = static_cast<int64_t>((1734739200.0 + 11644473600.0) * 1e7);
  CAstroClock::Instance().SetTimeSource([t] { return t; });
  struct ClockGuard {
    ~ClockGuard() { CAstroClock::Instance().SetTimeSource(nullptr); }
  } clockGuard;
  m_App->BringUp();
  CEarth& earth = m_App->GetEarth();
  CInfoPopup* popup = m_App->GetPopup();
  ASSERT_NE(nullptr, popup);
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  ASSERT_NE(nullptr, db);
  g_pFrameClock->Speed = 0.0f;
  m_App->SetInteractive(true);
  earth.SetMode("Stellbrook", kEarthMapGeographical);
  g_pFrameClock->Time += 3.0f;
  m_App->UpdateScene();
  ASSERT_TRUE(earth.m_pStarrySky && !earth.m_pStarrySky->m_StarPickObjects.empty());

  // The camera beside the globe looks at Betelgeuse.
  CStarrySky& sky = *earth.m_pStarrySky;
  const Ogre::Vector3 dir =
      (sky.m_pSkyNode->_getDerivedOrientation() * CStarrySky::StarPosition(88.793f, 7.407f)).normalisedCopy();
  earth.m_pCameraManager->m_ActiveCamera = -1;
  Ogre::SceneNode* node = earth.m_pCamera->getParentSceneNode();
  ASSERT_TRUE(node);
  node->_setDerivedPosition(dir * 60000.0f);
  const Ogre::Vector3 up = (Ogre::Vector3::UNIT_Z - dir * dir.z).normalisedCopy();
  node->_setDerivedOrientation(Ogre::Quaternion(dir.crossProduct(up), up, -dir));
  earth.m_pCamera->setFOVy(Ogre::Degree(40.0f));
  m_App->UpdateScene();

  const auto ids = db->GetSceneObjectIDs(starcat::SceneObjectName(39801));
  ASSERT_EQ(1u, ids.size());
  const int id = *ids.begin();
  const ObjectInfo info = db->GetObjectInfo(id, false);
  ASSERT_FALSE(info.shortDescription.empty());
  const float width = static_cast<float>(earth.m_pWindow->getWidth());
  const float height = static_cast<float>(earth.m_pWindow->getHeight());
  const DWORD later = timeGetTime() + 60000;
  m_App->OnClick(m_App->GetMainWindow(), MAKELPARAM(static_cast<int>(width / 2), static_cast<int>(height / 2)));
  m_App->RunDueClick(later);
  m_App->UpdateScene();
  ASSERT_TRUE(popup->IsVisible());
  EXPECT_EQ(id, earth.m_PopupObjectID);
  std::wstring joined;
  for (const std::wstring& line : popup->m_Lines) joined += (joined.empty() ? L"" : L" ") + line;
  EXPECT_EQ(info.shortDescription, joined);
  // Its anchor is the star in the sky, not the hit on its pick sphere.
  EXPECT_LT(earth.m_PopupAnchor.angleBetween(dir).valueDegrees(), 0.05f);
}

}  // namespace
