// The splash screen: where the pictures and the spinner go in a window, the
// pictures it can read, the path of a dot, and the end of its task.
#include "startup/StartupFixture.h"

#include <OgreArchive.h>
#include <OgreZip.h>

#include <cairo.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/SplashScreen.h"

namespace {

using startup_test::IsSpinnerGreen;
using startup_test::MakeTestWindow;
using startup_test::Near;
using startup_test::Rgb;
using startup_test::Screenshot;

// A PNG file of one colour.
void WritePng(const std::string& path, int width, int height, double r, double g, double b) {
  // Paints an ARGB32 surface with one opaque colour and writes it as a PNG; the context and the
  // surface are freed in the reverse order of their creation.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

// Adds nothing to ShellTest; the tests use its m_Dir folder for the pictures they write.
class Splash : public ShellTest {};

// DotCentre is static, so no splash or window is needed. With a 60-pixel box and a dot radius of
// 3.7, the dot circles (30, 30) at radius 30 - 3.7 = 26.3. Phase 0 gives the top (30, 3.7) and
// phase 0.5 the bottom (30, 56.3). The table shows that phases 1.0 to 1.5 all give the top, and
// 2.0 gives the bottom again.
TEST(SplashDots, ADotTurnsClockwiseFromTheTopAndRestsThere) {
  struct Case {
    float phase;
    float x, y;
  } cases[] = {{0.0f, 30.0f, 3.7f}, {0.5f, 30.0f, 56.3f}, {1.0f, 30.0f, 3.7f},
               {1.2f, 30.0f, 3.7f}, {1.5f, 30.0f, 3.7f}, {2.0f, 30.0f, 56.3f}};
  for (const Case& c : cases) {
    float x = 0, y = 0;
    SplashScreen::DotCentre(c.phase, 60.0f, 3.7f, &x, &y);
    EXPECT_NEAR(c.x, x, 0.01f) << c.phase;
    EXPECT_NEAR(c.y, y, 0.01f) << c.phase;
  }
  // A quarter of the way round it is on the right, three quarters on the
  // left; always on the circle of radius 30 - 3.7.
  float x = 0, y = 0;
  SplashScreen::DotCentre(0.25f, 60.0f, 3.7f, &x, &y);
  EXPECT_GT(x, 40.0f);
  SplashScreen::DotCentre(0.75f, 60.0f, 3.7f, &x, &y);
  EXPECT_LT(x, 20.0f);
  // The sweep crosses the resting stretch past phase 1.0, so the radius check covers the resting
  // dot too.
  for (float p = 0.0f; p < 1.5f; p += 0.05f) {
    SplashScreen::DotCentre(p, 60.0f, 3.7f, &x, &y);
    EXPECT_NEAR(26.3f, std::hypot(x - 30.0f, y - 30.0f), 0.01f) << p;
  }
}

TEST_F(Splash, PicturesComeFromTheStartUpArchiveWhenThereIsOne) {
  // The archive is loaded before the splash reads from it, and it is released through the same
  // factory at the end of the test.
  Ogre::ZipArchiveFactory factory;
  Ogre::Archive* archive =
      factory.createInstance(std::string(QM_BIN_DIR) + "/StartupResources.dat", true);
  archive->load();
  SplashScreen splash("SplashScreen.png", "", archive);
  // The caller owns the returned cairo surface and destroys it; null means nothing to draw.
  cairo_surface_t* picture = splash.LoadPicture("SplashScreen.png");
  ASSERT_NE(nullptr, picture);
  EXPECT_GT(cairo_image_surface_get_width(picture), 0);
  cairo_surface_destroy(picture);
  for (const char* help : {"SplashScreen_help_en.png", "SplashScreen_help_de.png",
                           "SplashScreen_help_fr.png", "SplashScreen_help_ru.png"}) {
    cairo_surface_t* p = splash.LoadPicture(help);
    EXPECT_NE(nullptr, p) << help;
    if (p) cairo_surface_destroy(p);
  }
  // Missing, empty-named and not a picture: nothing to draw.
  EXPECT_EQ(nullptr, splash.LoadPicture("SplashScreen_help_xx.png"));
  EXPECT_EQ(nullptr, splash.LoadPicture(""));
  // The file is in the archive but is not a PNG, so it gives null like a missing name.
  EXPECT_EQ(nullptr, splash.LoadPicture("Startup-CREDITS.txt"));
  factory.destroyInstance(archive);
}

TEST_F(Splash, WithoutAnArchivePicturesComeFromTheDisk) {
  // With a null archive, picture names are read as paths on disk.
  SplashScreen splash("", "", nullptr);
  const std::string png = m_Dir / "picture.png";
  WritePng(png, 20, 10, 1, 0, 0);
  cairo_surface_t* p = splash.LoadPicture(png);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(20, cairo_image_surface_get_width(p));
  EXPECT_EQ(10, cairo_image_surface_get_height(p));
  cairo_surface_destroy(p);
  // An empty file and a text file under a .png name must both be refused.
  std::ofstream(m_Dir / "empty.png");
  std::ofstream(m_Dir / "text.png") << "no picture";
  EXPECT_EQ(nullptr, splash.LoadPicture(m_Dir / "empty.png"));
  EXPECT_EQ(nullptr, splash.LoadPicture(m_Dir / "text.png"));
  EXPECT_EQ(nullptr, splash.LoadPicture(m_Dir / "missing.png"));
}

// At a height of 600 everything is drawn at half size. The 200 x 100 picture becomes 100 x 50,
// centred at x 200 with its middle at y 240 (2 x 600 / 5), so it spans x 150..250 and y 215..265.
// Each probe below lies just inside or just outside those edges.
TEST_F(Splash, OnA600PixelWindowEverythingIsDrawnAtHalfSize) {
  const std::string main = m_Dir / "main.png", help = m_Dir / "help.png";
  WritePng(main, 200, 100, 1, 0, 0);
  WritePng(help, 100, 40, 0, 0, 1);
  HWND window = MakeTestWindow(0, 0, 400, 600);
  SplashScreen splash(main, help, nullptr);
  splash.m_Windows.push_back(window);
  splash.m_Colour = 0xFF32AB36u;
  splash.Show();
  const Rgb red{255, 0, 0}, blue{0, 0, 255}, black{0, 0, 0};
  // Polls screenshots until both the picture and the spinner show, so the checks below see a
  // painted window.
  ASSERT_TRUE(WaitUntil([&] {
    Screenshot s;
    return Near(s.at(200, 240), red) && s.count(185, 345, 215, 375, IsSpinnerGreen) > 0;
  }));
  Screenshot s;
  // The picture: 100 x 50 centred on x, its middle at 2H/5.
  EXPECT_TRUE(Near(s.at(152, 217), red));
  EXPECT_TRUE(Near(s.at(247, 262), red));
  EXPECT_TRUE(Near(s.at(147, 240), black));
  EXPECT_TRUE(Near(s.at(200, 268), black));
  // The help picture, half as high, stretched to the picture's width, its
  // middle at 4H/5.
  EXPECT_TRUE(Near(s.at(152, 480), blue));
  EXPECT_TRUE(Near(s.at(247, 480), blue));
  EXPECT_TRUE(Near(s.at(200, 466), black));
  // The spinner measures 30 x 30 around (W/2, 3H/5).
  EXPECT_EQ(s.count(150, 300, 250, 420, IsSpinnerGreen), s.count(185, 345, 215, 375, IsSpinnerGreen));
  splash.Stop();
  EXPECT_TRUE(splash.WaitForEnd(test_wait::kDeadlineMs));
  DestroyWindow(window);
}

TEST_F(Splash, AMissingPictureLeavesTheWindowBlackAndTheSpinnerTurning) {
  // At height 720 the spinner is 36 x 36 around (150, 432), since 30 x 720 / 600 = 36 and 3 x 720
  // / 5 = 432.
  HWND window = MakeTestWindow(0, 0, 300, 720);
  SplashScreen splash(m_Dir / "missing.png", "", nullptr);
  splash.m_Windows.push_back(window);
  splash.m_Colour = 0xFF32AB36u;
  splash.Show();
  EXPECT_TRUE(WaitUntil([&] {
    Screenshot s;
    // At 720 pixels: 36 x 36 around (150, 432).
    return s.count(132, 414, 168, 450, IsSpinnerGreen) > 0;
  }));
  Screenshot s;
  // Above y 410 no pixel has any colour, because the missing picture leaves that area black.
  EXPECT_EQ(0, s.count(0, 0, 300, 410, [](const Rgb& c) { return c.r + c.g + c.b > 0; }));
  EXPECT_EQ(s.count(0, 0, 300, 720, IsSpinnerGreen), s.count(132, 414, 168, 450, IsSpinnerGreen));
  splash.Stop();
  EXPECT_TRUE(splash.WaitForEnd(test_wait::kDeadlineMs));
  DestroyWindow(window);
}

TEST_F(Splash, ASplashThatWasNeverStoppedEndsWithItsOwner) {
  HWND window = MakeTestWindow(0, 0, 200, 200);
  // The splash is destroyed at the end of the lambda while still running. The future becoming
  // ready within the deadline shows that destruction alone ends its task, with no call to Stop.
  auto ended = std::async(std::launch::async, [window] {
    SplashScreen splash("", "", nullptr);
    splash.m_Windows.push_back(window);
    splash.Show();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(splash.IsRunning());
  });
  EXPECT_EQ(std::future_status::ready,
            ended.wait_for(std::chrono::milliseconds(test_wait::kDeadlineMs)));
  DestroyWindow(window);
}

}  // namespace
