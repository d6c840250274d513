// The weather overlay without a render system: the report format, the
// symbols and temperature texts of the three layers, the layout beside the
// captions, and the download's state machine against a loopback service.
#include <gtest/gtest.h>

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Fonts/TextTestFont.h"
#include "Engine/TuningControl/TuningControl.h"
#include "earth/environment/Weather.h"
#include "earth/overlays/EarthText.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

namespace {

// The time stamp line that opens every valid report. The format tests show it must match this
// shape to the character, with '.' separators.
const char kStamp[] = "2021-06-30 18.00.00\n";

// Passes the bytes and their count, so the parser reads exactly the body's length, however long it
// is.
WeatherReport Parse(const std::string& body) { return ParseWeatherReport(body.data(), body.size()); }

// ---- the report -----------------------------------------------------------------------

TEST(WeatherReportFormat, APlaceLineGivesItsEntry) {
  // A place line holds identifier, temperature, cloudiness and three 0/1 conditions, separated by
  // TABs and ended by LF.
  const WeatherReport r = Parse(std::string(kStamp) + "42\t12.5\t40\t0\t1\t0\n");
  ASSERT_TRUE(r.valid);
  ASSERT_EQ(r.places.size(), 1u);
  EXPECT_EQ(r.places[0].first, 42);
  EXPECT_FLOAT_EQ(r.places[0].second.temperature, 12.5f);
  EXPECT_FLOAT_EQ(r.places[0].second.cloudiness, 40.0f);
  EXPECT_FALSE(r.places[0].second.conditionA);
  EXPECT_TRUE(r.places[0].second.conditionB);
  EXPECT_FALSE(r.places[0].second.conditionC);
}

TEST(WeatherReportFormat, FirstLinesAndLineEnds) {
  struct Case {
    const char* what;
    std::string body;
    bool valid;
    size_t places;
  };
  const std::string line = "42\t12.5\t40\t0\t1\t0";
  // Validity rests on the first line alone. A right stamp with no further complete line is valid
  // with no places, and the stamp itself needs no LF. CR LF ends, an extra character or ':'
  // separators make the whole report invalid. A data line needs its LF to be read.
  const Case cases[] = {
      {"without the final LF the last line is not read", std::string(kStamp) + line, true, 0},
      {"a time stamp alone, without LF", "2021-06-30 18.00.00", true, 0},
      {"CR LF line ends", "2021-06-30 18.00.00\r\n" + line + "\r\n", false, 0},
      {"one more character", "2021-06-30 18.00.000\n" + line + "\n", false, 0},
      {"':' instead of '.'", "2021-06-30 18:00:00\n" + line + "\n", false, 0},
      {"an empty body", "", false, 0},
      {"an error page", "<html>Not found</html>\n", false, 0},
      {"two lines", std::string(kStamp) + line + "\n" + line + "\n", true, 2},
  };
  for (const Case& c : cases) {
    const WeatherReport r = Parse(c.body);
    EXPECT_EQ(r.valid, c.valid) << c.what;
    EXPECT_EQ(r.places.size(), c.places) << c.what;
  }
}

TEST(WeatherReportFormat, LinesThatCannotBeAppliedAreSkipped) {
  const std::string body = std::string(kStamp) +
                           "1\t2\t3\t4\t5\t\n"          // a TAB at the end adds no field
                           "0\t20\t10\t0\t0\t0\n"       // identifier 0: every place without one
                           "Paris\t20\t10\t0\t0\t0\n"   // not a number: would read as 0
                           "-5\t20\t10\t0\t0\t0\n"      // no place has a negative identifier
                           "99999999999\t1\t1\t0\t0\t0\n"  // beyond an int
                           "\n"                         // an empty line
                           "7\t-3.5\t\t\t\t\textra\n";  // empty fields are fields
  // Six of the seven lines are skipped and recorded. The last is kept although a seventh field
  // follows its six, so trailing extra fields are tolerated. Its empty fields read as 0.
  const WeatherReport r = Parse(body);
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.skippedLines.size(), 6u);
  ASSERT_EQ(r.places.size(), 1u);
  EXPECT_EQ(r.places[0].first, 7);
  EXPECT_FLOAT_EQ(r.places[0].second.temperature, -3.5f);
  EXPECT_FLOAT_EQ(r.places[0].second.cloudiness, 0.0f);
}

TEST(WeatherReportFormat, NumbersAndConditionsAreReadStrictly) {
  struct Case {
    const char* fields;
    int id;
    float temperature, cloudiness;
    bool a, b, c;
  };
  // Numbers may carry surrounding spaces, exponents and a leading '+' or '.', while "nan" and
  // "inf" read as 0. A condition is true only for exactly "1": " 1", "1 ", "1.0", "01" and an
  // empty field are all false.
  const Case cases[] = {
      {" 42 \t 1e1 \t+.5\t1\t1\t1", 42, 10.0f, 0.5f, true, true, true},
      {"8\tnan\tinf\t 1\t1 \t1.0", 8, 0.0f, 0.0f, false, false, false},
      {"9\t-0.6\t100\t01\t1\t", 9, -0.6f, 100.0f, false, true, false},
  };
  for (const Case& c : cases) {
    // The TAB appended before the LF adds no field, so each case still has six.
    const WeatherReport r = Parse(std::string(kStamp) + c.fields + "\t\n");
    ASSERT_EQ(r.places.size(), 1u) << c.fields;
    const WeatherInfo& info = r.places[0].second;
    EXPECT_EQ(r.places[0].first, c.id) << c.fields;
    EXPECT_FLOAT_EQ(info.temperature, c.temperature) << c.fields;
    EXPECT_FLOAT_EQ(info.cloudiness, c.cloudiness) << c.fields;
    EXPECT_EQ(info.conditionA, c.a) << c.fields;
    EXPECT_EQ(info.conditionB, c.b) << c.fields;
    EXPECT_EQ(info.conditionC, c.c) << c.fields;
  }
}

TEST(WeatherReportFormat, ANumberThatDoesNotFitOrIsFollowedByTextRefusesTheLine) {
  struct Case {
    const char* fields;
    bool applied;
  };
  // Temperatures must fit an int in both units. Traced: 1.1e9 × 9/5 + 32 ≈ 1.98e9 fits under
  // 2147483647, but 1.2e9 gives ≈ 2.16e9, so that line is refused. Cloudiness only has to fit a
  // float: 3e38 passes, 1e39 does not. A number followed by text refuses the line, while text with
  // no number at all ("n/a") reads as 0.
  const Case cases[] = {
      {"12x\t20\t10\t0\t0\t0", false},           // not place 12
      {"12 x\t20\t10\t0\t0\t0", false},
      {"2147483647\t20\t10\t0\t0\t0", true},      // the widest identifier
      {"2147483648\t20\t10\t0\t0\t0", false},
      {"42\t1e20\t10\t0\t0\t0", false},           // no int holds it
      {"42\t-1e20\t10\t0\t0\t0", false},
      {"42\t1.1e9\t10\t0\t0\t0", true},           // shown as an int, in both units
      {"42\t1.2e9\t10\t0\t0\t0", false},          // too wide in Fahrenheit
      {"42\t1e1 C\t10\t0\t0\t0", false},
      {"42\t12.5\u00B0\t10\t0\t0\t0", false},
      {"42\t1e\t10\t0\t0\t0", false},             // an exponent without digits
      {"42\t20\t40%\t0\t0\t0", false},
      {"42\t20\t1e39\t0\t0\t0", false},           // beyond a float
      {"42\t20\t1e999\t0\t0\t0", false},
      {"42\t20\t3e38\t0\t0\t0", true},
      {"42\t20\t2000\t0\t0\t0", true},            // the overlay only compares it
      {"42\t\t\t0\t0\t0", true},                  // no numbers read as 0
      {"42\tn/a\tn/a\t0\t0\t0", true},
  };
  for (const Case& c : cases) {
    const WeatherReport r = Parse(std::string(kStamp) + c.fields + "\n");
    EXPECT_EQ(r.places.size(), c.applied ? 1u : 0u) << c.fields;
    EXPECT_EQ(r.skippedCount, c.applied ? 0u : 1u) << c.fields;
    // A refused line is recorded exactly as sent, without its LF.
    if (!c.applied) EXPECT_EQ(r.skippedLines, std::vector<std::string>{c.fields});
  }
}

TEST(WeatherReportFormat, LongFieldsAreReadInOnePassWhateverTheirLength) {
  struct Case {
    const char* what;
    std::string line;
    bool applied;
    int id;
    float temperature;
  };
  const std::string digits(1 << 20, '7');
  const std::string zeros(1 << 20, '0');
  // Each long field is a mebibyte of digits. Overflowing identifiers, temperatures, cloudiness and
  // positive exponents refuse the line. Leading zeros, a tiny value and a long negative exponent
  // all come out as a fitting number. A long condition is simply not "1", so its line is kept.
  const Case cases[] = {
      {"a long identifier", digits + "\t1\t1\t0\t0\t0", false, 0, 0.0f},
      {"a long temperature", "42\t" + digits + "\t1\t0\t0\t0", false, 0, 0.0f},
      {"a long cloudiness", "42\t1\t" + digits + "\t0\t0\t0", false, 0, 0.0f},
      {"leading zeros", zeros + "42\t0." + zeros + "5\t1\t0\t0\t0", true, 42, 0.0f},
      {"a long exponent", "42\t1e" + digits + "\t1\t0\t0\t0", false, 0, 0.0f},
      {"a long negative exponent: as good as 0", "42\t1e-" + digits + "\t1\t0\t0\t0", true, 42, 0.0f},
      {"long white space", "42\t" + std::string(1 << 20, ' ') + "3\t1\t0\t0\t0", true, 42, 3.0f},
      {"a long condition", "42\t1\t1\t" + digits + "\t0\t0", true, 42, 1.0f},
  };
  for (const Case& c : cases) {
    const WeatherReport r = Parse(std::string(kStamp) + c.line + "\n");
    ASSERT_EQ(r.places.size(), c.applied ? 1u : 0u) << c.what;
    if (c.applied) {
      EXPECT_EQ(r.places[0].first, c.id) << c.what;
      EXPECT_FLOAT_EQ(r.places[0].second.temperature, c.temperature) << c.what;
    } else {
      // The log gets the start of the line, not all of it.
      ASSERT_EQ(r.skippedLines.size(), 1u) << c.what;
      // Only a bounded start of the line is kept: at most 203 characters, beginning with the
      // line's first 100.
      EXPECT_LE(r.skippedLines[0].size(), 203u) << c.what;
      EXPECT_EQ(r.skippedLines[0].rfind(c.line.substr(0, 100), 0), 0u) << c.what;
    }
  }
}

TEST(WeatherReportFormat, OnlyTheFirstSkippedLinesAreKeptAndAllAreCounted) {
  // 4 << 20 LFs make 4,194,304 empty lines between the two places. Every one of them is counted in
  // skippedCount, but only the first 20 are stored.
  const std::string empty(4 << 20, '\n');
  const WeatherReport r = Parse(std::string(kStamp) + "7\t1\t1\t0\t0\t0\n" + empty + "8\t2\t1\t0\t0\t0\n");
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.places.size(), 2u);
  EXPECT_EQ(r.skippedCount, empty.size());
  EXPECT_EQ(r.skippedLines.size(), 20u);
}

// ---- symbols and texts ------------------------------------------------------------------

TEST(WeatherSymbols, TheSymbolFollowsCloudinessAndConditions) {
  struct Case {
    float cloudiness;
    bool a, b, c;
    int state;
  };
  // From the cases, with bounds 33 and 66: below 33 gives 1, 33 gives 7 and 66 gives 3, so each
  // bound belongs to the higher band. conditionB gives 2 at 76 but 4 at 75, and 2 at 90 even with
  // conditionA set. conditionA alone gives 5, and all three conditions give 6.
  const Case cases[] = {{32.9f, false, false, false, 1}, {33.0f, false, false, false, 7},
                        {66.0f, false, false, false, 3}, {76.0f, false, true, false, 2},
                        {75.0f, false, true, false, 4},  {10.0f, true, false, false, 5},
                        {90.0f, true, true, false, 2},   {90.0f, true, true, true, 6}};
  for (const Case& c : cases) {
    WeatherInfo info;
    info.cloudiness = c.cloudiness;
    info.conditionA = c.a;
    info.conditionB = c.b;
    info.conditionC = c.c;
    // The two cloudiness bounds are passed in, so these cases do not depend on tuning.
    EXPECT_EQ(CWeather::ChooseIconState(info, 33.0f, 66.0f), c.state) << c.cloudiness;
  }
}

TEST(WeatherSymbols, TemperatureTextsInBothUnits) {
  struct Case {
    int celsius;
    bool useCelsius;
    const wchar_t* text;
  };
  // Every case fits integer c × 9 / 5 + 32 with C++ division truncating toward zero. Traced: -7 ×
  // 9 = -63, -63 / 5 = -12, -12 + 32 = 20; and 21 gives 189 / 5 = 37, so 69.
  const Case cases[] = {{21, true, L"21\u00B0"},  {21, false, L"69\u00B0"}, {-7, false, L"20\u00B0"},
                        {-10, false, L"14\u00B0"}, {-7, true, L"-7\u00B0"}, {0, false, L"32\u00B0"},
                        {5, false, L"41\u00B0"},  {-40, false, L"-40\u00B0"}};
  for (const Case& c : cases) EXPECT_EQ(CWeather::TemperatureText(c.celsius, c.useCelsius), c.text) << c.celsius;
}

TEST(WeatherSymbols, IconWidthsMatchTheAtlasCells) {
  // The second argument changes the width for the same state: state 7 is wider with true than with
  // false.
  EXPECT_FLOAT_EQ(CWeather::GetIconSize(7, true).x, 1.234375f);
  EXPECT_FLOAT_EQ(CWeather::GetIconSize(7, false).x, 1.09375f);
  EXPECT_FLOAT_EQ(CWeather::GetIconSize(2, true).x, 0.921875f);
  EXPECT_FLOAT_EQ(CWeather::GetIconSize(3, false).x, 1.046875f);
  EXPECT_FLOAT_EQ(CWeather::GetIconSize(4, true).x, 1.03125f);
  // Only the height of state 1 is checked, and it is 1.
  EXPECT_FLOAT_EQ(CWeather::GetIconSize(1, true).y, 1.0f);
}

// ---- the overlay ------------------------------------------------------------------------

class WeatherOverlayTest : public TextFontTest<CEarthText> {
 protected:
  void SetUp() override {
    // Materials named EarthText and Weather exist before the overlay is built.
    SetUpWithMaterial("EarthText");
    Ogre::MaterialManager::getSingleton().create("Weather", "General");
    weather = std::make_unique<CWeather>(ogre().sceneManager(), &font, &tuning);
    // The clock and host source read the fixture's now and host members, so tests move time and
    // name a service by assignment.
    weather->m_Clock = [this] { return now; };
    weather->m_HostSource = [this] { return host; };
  }
  void TearDown() override {
    // The overlay goes first, so it is destroyed while the scene manager and font it was given
    // still exist.
    weather.reset();
    TextFontTest<CEarthText>::TearDown();
  }

  // Places live in a deque, so the references returned here and the pointers handed to the overlay
  // stay valid as more are added.
  WeatherPlace& AddPlace(int id, int layer, const Ogre::Vector3& position = Ogre::Vector3::UNIT_Y) {
    WeatherPlace& p = places.emplace_back();
    p.weatherID = id;
    p.layer = layer;
    p.position = position;
    weather->AddPlace(&p);
    return p;
  }

  // Runs frames until the pending download has been taken.
  bool Complete() {
    // Each poll runs one overlay frame. The result is false if the wait ends before the pending
    // download has been taken.
    return WaitUntil([&] {
      weather->Update();
      return !weather->m_Pending;
    });
  }

  // A log line counts if it contains the text anywhere, so prefixes added by the log still match.
  size_t LogCount(const std::string& line) {
    size_t n = 0;
    for (const std::string& l : ogre().log().lines())
      if (l.find(line) != std::string::npos) ++n;
    return n;
  }

  TuningControl tuning;
  std::unique_ptr<CWeather> weather;
  std::deque<WeatherPlace> places;
  // The fake clock, which only the tests move forward.
  int64_t now = 1000;
  // Left empty unless a test sets it; empty means no service is named, as the no-service test
  // shows.
  std::string host;
};

TEST_F(WeatherOverlayTest, AHundredAndOneCapitalsMakeTwoBatches) {
  // Place 101 lands in a second batch as its first item, so the first batch takes exactly the
  // first hundred. Layer 0 has no places and gets no entity.
  for (int i = 0; i < 101; ++i) AddPlace(1000 + i, 2);
  weather->RebuildLayers();
  EXPECT_EQ(weather->m_pImages[2]->m_Entities.size(), 2u);
  EXPECT_EQ(places[100].imageBatch, 1);
  EXPECT_EQ(places[100].imageItem, 0);
  EXPECT_TRUE(weather->m_pImages[0]->m_Entities.empty());
  for (Ogre::Entity* e : weather->m_pImages[2]->m_Entities) EXPECT_EQ(e->getRenderQueueGroup(), 90);
}

TEST_F(WeatherOverlayTest, AppliesAReportToThePlacesOfEachLayerAndNeverToIdentifierZero) {
  host = "unused";
  WeatherPlace& city = AddPlace(42, 0);
  WeatherPlace& capital = AddPlace(43, 2, Ogre::Vector3::NEGATIVE_UNIT_Y);
  WeatherPlace& none = AddPlace(0, 0);
  WeatherPlace& unknown = AddPlace(77, 1);
  weather->m_Weather[42] = {12.9f, 50.0f, false, false, false};
  weather->m_Weather[43] = {-0.6f, 10.0f, false, false, false};
  weather->m_Weather[0] = {30.0f, 90.0f, false, false, true};  // must never reach a place
  weather->m_ReportCount = 1;
  weather->RebuildLayers();
  EXPECT_EQ(city.iconState, 7);
  // 12.9 becomes 12: temperatures are truncated toward zero.
  EXPECT_EQ(city.temperature, 12);
  // The place at +Y reads as day and the capital at -Y as night, under the fixture's clock.
  EXPECT_TRUE(city.day);
  // The serial takes the report count that was applied.
  EXPECT_EQ(city.serial, 1);
  EXPECT_EQ(capital.temperature, 0);  // -0.6 truncated
  EXPECT_FALSE(capital.day);
  EXPECT_EQ(none.iconState, 0);
  // Identifier 0 is never matched, so this place keeps serial -1.
  EXPECT_EQ(none.serial, -1);
  // Identifier 77 has no entry in the table, so it gets no symbol.
  EXPECT_EQ(unknown.iconState, 0);
  EXPECT_EQ(weather->m_pTexts[1]->m_Batches.size(), 1u);  // "0°" still has its slot
  EXPECT_FLOAT_EQ(weather->m_pTexts[0]->GetItemWidth(city.textID),
                  weather->m_pTexts[0]->MeasureWidth(L"12\u00B0", false));
}

TEST_F(WeatherOverlayTest, LaysIconsAndTemperaturesOutBesideTheCaption) {
  WeatherPlace& right = AddPlace(42, 0);
  WeatherPlace& left = AddPlace(43, 0);
  weather->m_Weather[42] = {21.0f, 10.0f, false, false, false};
  weather->m_Weather[43] = {21.0f, 10.0f, false, false, false};
  weather->m_ReportCount = 1;
  weather->RebuildLayers();
  for (WeatherPlace* p : {&right, &left}) {
    p->x = 500.0f;
    p->y = 300.0f;
    p->alpha = 1.0f;
    p->scale = 0.5f;
    weather->AddVisiblePlace(p);
  }
  // leftSide is read at layout time, so setting it after AddVisiblePlace still takes effect.
  left.leftSide = true;
  weather->UpdateLayout();
  // Icon 18, 14 reference pixels from the anchor; 32 pixels wide at scale 1.
  EXPECT_FLOAT_EQ(right.iconRect.x, 509.0f);
  EXPECT_FLOAT_EQ(right.iconRect.y, 307.0f);
  EXPECT_FLOAT_EQ(right.iconRect.z, 16.0f);
  const float textWidth = weather->m_pTexts[0]->GetItemWidth(left.textID) * 0.5f * 122.0f / 32.0f;
  // A left-side place mirrors this: the group of text width, icon width and a 2.5 gap ends at 500
  // − 9 = 491, 9 being the scaled 18.
  EXPECT_FLOAT_EQ(left.iconRect.x, 500.0f - 9.0f - (textWidth + 16.0f + 2.5f));
  // The text starts 37 reference pixels after the icon's left edge.
  const Ogre::Vector4 text = weather->m_pTexts[0]->GetItemRect(right.textID);
  // 37 × 0.5 = 18.5 after the icon's x of 509.
  EXPECT_FLOAT_EQ(text.x, 509.0f + 18.5f);
  EXPECT_TRUE(weather->m_pImages[0]->m_Entities[0]->isVisible());
  // Each layout consumes the visible list, so places must be added again every frame.
  EXPECT_TRUE(weather->m_VisiblePlaces.empty());
  // A frame without places hides the batch again.
  weather->UpdateLayout();
  EXPECT_FALSE(weather->m_pImages[0]->m_Entities[0]->isVisible());
}

TEST_F(WeatherOverlayTest, WithoutAServiceNothingIsRequestedAndOneLineSaysSo) {
  // Two requests with no host log the missing service once, and leave no pending download and no
  // request object.
  weather->RequestUpdate();
  weather->RequestUpdate();
  weather->Update();
  EXPECT_FALSE(weather->m_Pending);
  EXPECT_EQ(weather->m_pRequest, nullptr);
  EXPECT_EQ(LogCount("no weather service is named"), 1u);
}

// A report of the places, as the service sends it.
std::string Report(const std::string& lines) { return std::string(kStamp) + lines; }

TEST_F(WeatherOverlayTest, DownloadsAppliesAndWaitsTheUpdateInterval) {
  WeatherPlace& city = AddPlace(2988507, 0);
  int served = 0;
  LoopbackHttpServer server(
      [&](const std::string&) {
        ++served;
        // The first answer gives 18.4 and cloudiness 20; every later one gives -2, cloudiness 90
        // and conditionA.
        return LoopbackHttpServer::Response(Report(served == 1 ? "2988507\t18.4\t20\t0\t0\t0\n"
                                                               : "2988507\t-2\t90\t1\t0\t0\n"));
      },
      2, nullptr, test_wait::kDeadlineMs);
  host = server.host();
  int callbacks = 0;
  weather->SetUpdatedCallback([&] {
    ++callbacks;
    weather->Update();  // a nested frame takes nothing twice and asks for nothing
  });
  weather->RequestUpdate();
  ASSERT_TRUE(Complete());
  // The applied report sets IsAnimating, and one more frame clears it.
  EXPECT_TRUE(weather->IsAnimating());
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(weather->GetReportCount(), 1);
  EXPECT_TRUE(weather->HasData());
  EXPECT_EQ(city.temperature, 18);
  EXPECT_EQ(city.iconState, 1);
  EXPECT_EQ(city.serial, 1);
  weather->Update();
  EXPECT_FALSE(weather->IsAnimating());

  // A single request went out, although the callback ran a nested frame. It is a GET of
  // /1.0/getcurrent with the reader's User-Agent and an Accept-Language naming en-US.
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("GET /1.0/getcurrent HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[0].find("User-Agent: Halvenor HTTP Reader\r\n"), std::string::npos);
  EXPECT_NE(requests[0].find("Accept-Language"), std::string::npos);
  EXPECT_NE(requests[0].find("en-US"), std::string::npos);

  // After a good report the next download waits for more than 2100 clock units: +2100 asks
  // nothing, +2101 asks.
  now += 2100;  // not more than the interval yet
  weather->Update();
  EXPECT_FALSE(weather->m_Pending);
  now += 1;
  weather->Update();
  ASSERT_TRUE(weather->m_Pending);
  ASSERT_TRUE(Complete());
  EXPECT_EQ(weather->GetReportCount(), 2);
  EXPECT_EQ(city.temperature, -2);
  // -2 with cloudiness 90 and conditionA alone gives state 5, as in the symbol cases.
  EXPECT_EQ(city.iconState, 5);
}

// What the service answers; one failure each.
struct BadAnswer {
  const char* what;
  std::string answer;  // empty: the service never answers
};

TEST_F(WeatherOverlayTest, BrokenAnswersFailCleanlyAndTheLastOneGivesUp) {
  const std::string report = Report("2988507\t18.4\t20\t0\t0\t0\n");
  const BadAnswer answers[] = {
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\nConnection: close\r\n\r\n" + report},
      {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\nConnection: close\r\n\r\n" + report},
      {"closed early", "HTTP/1.1 200 OK\r\nContent-Length: 900\r\nConnection: close\r\n\r\n" + report},
      {"error page cut short",
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 900\r\nConnection: close\r\n\r\n<html>"},
      {"never answers", ""},
  };
  size_t next = 0;
  LoopbackHttpServer server([&](const std::string&) { return answers[next].answer; }, 5, nullptr,
                            test_wait::kDeadlineMs);
  host = server.host();
  // A short total timeout lets the silent answer fail within the test's wait.
  weather->m_TotalTimeoutMs = 1500;
  WeatherPlace& city = AddPlace(2988507, 0);
  // Each bad answer is one try, logged as a failed download. The fifth also logs giving up.
  for (; next < std::size(answers); ++next) {
    now += 151;  // past the retry time
    // Only the first round needs RequestUpdate; later tries come from Update once the retry time
    // has passed.
    if (next == 0) weather->RequestUpdate(); else weather->Update();
    ASSERT_TRUE(weather->m_Pending) << answers[next].what;
    ASSERT_TRUE(Complete()) << answers[next].what;
    EXPECT_EQ(LogCount("Weather update failed."), next + 1) << answers[next].what;
    EXPECT_FALSE(weather->HasData()) << answers[next].what;
  }
  EXPECT_EQ(city.serial, -1);
  EXPECT_EQ(LogCount("Giving up."), 1u);
  // Given up: no more downloads, however long the wait.
  now += 100000;
  weather->Update();
  EXPECT_FALSE(weather->m_Pending);
  // One request per bad answer reached the service, and none after giving up.
  EXPECT_EQ(server.requestCount(), std::size(answers));
}

TEST_F(WeatherOverlayTest, AWorkerThatCannotStartIsAFailedDownloadAndTheLastOneGivesUp) {
  host = "127.0.0.1:9";  // never reached: no worker starts
  int starts = 0;
  // A starter that refuses makes each try fail without any network traffic.
  weather->m_StartWorker = [&](std::function<void()>) {
    ++starts;
    return false;
  };
  WeatherPlace& city = AddPlace(2988507, 0);
  const int tries = weather->m_MaxRetryCount;
  ASSERT_GT(tries, 0);
  for (int i = 1; i <= tries; ++i) {
    now += 151;  // past the retry time
    if (i == 1) weather->RequestUpdate(); else weather->Update();
    ASSERT_TRUE(weather->m_Pending) << i;
    // One frame is enough to take the failed start, unlike a real download.
    weather->Update();
    EXPECT_FALSE(weather->m_Pending) << i;
    EXPECT_EQ(starts, i);
    EXPECT_EQ(LogCount("Weather update failed."), static_cast<size_t>(i));
    // Giving up is logged only on the last allowed try.
    EXPECT_EQ(LogCount("Giving up."), i == tries ? 1u : 0u) << i;
  }
  EXPECT_FALSE(weather->HasData());
  EXPECT_EQ(city.serial, -1);
  // Given up: no more tries, however long the wait.
  now += 100000;
  weather->Update();
  EXPECT_FALSE(weather->m_Pending);
  EXPECT_EQ(starts, tries);
}

// The service's status is not looked at: an error page is read like a
// report and fails its time stamp, and an answer without a length is an
// empty report. Neither is a failed download, so neither ever gives up.
TEST_F(WeatherOverlayTest, ErrorPagesAndAnswersWithoutALengthAreIgnoredReportsRetriedForever) {
  const std::string page = "<html><head><title>500 Internal Server Error</title></head></html>\n";
  const std::string answers[] = {
      LoopbackHttpServer::Response(page, "", 500),
      LoopbackHttpServer::Response(Report("2988507\t18.4\t20\t0\t0\t0\n"), "", 200, false),
      LoopbackHttpServer::Response(page, "", 503, false),
  };
  // Eight rounds cycle the three answers, so each answer is served at least twice.
  const int tries = 8;  // beyond the five failures that give up
  ASSERT_GT(tries, weather->m_MaxRetryCount);
  int served = 0;
  LoopbackHttpServer server([&](const std::string&) { return answers[served++ % std::size(answers)]; }, tries,
                            nullptr, test_wait::kDeadlineMs);
  host = server.host();
  WeatherPlace& city = AddPlace(2988507, 0);
  weather->RequestUpdate();
  for (int i = 1; i <= tries; ++i) {
    ASSERT_TRUE(Complete()) << i;
    // No report is counted and m_LastSucceeded stays false, yet nothing is logged as failed.
    EXPECT_FALSE(weather->m_LastSucceeded) << i;
    EXPECT_EQ(weather->GetReportCount(), 0) << i;
    if (i == tries) break;
    now += 151;  // past the retry time
    weather->Update();
    ASSERT_TRUE(weather->m_Pending) << i;
  }
  EXPECT_EQ(server.requestCount(), static_cast<size_t>(tries));
  EXPECT_EQ(city.serial, -1);
  EXPECT_EQ(LogCount("Weather update failed."), 0u);
  EXPECT_EQ(LogCount("Giving up."), 0u);
}

TEST_F(WeatherOverlayTest, AReportWithoutTimeStampIsIgnoredAndRetriedWithoutGivingUp) {
  // The maximum is set by name on the TuningControl the overlay was given.
  tuning.SetParameterValue("Weather.MaxRetryCount", 0.0f);
  int served = 0;
  LoopbackHttpServer server(
      [&](const std::string&) {
        ++served;
        // The first two answers use ':' in the stamp, so they are invalid reports; the third is
        // good.
        return LoopbackHttpServer::Response(served < 3 ? "2021-06-30 18:00:00\n2988507\t1\t1\t0\t0\t0\n"
                                                       : Report("2988507\t1\t1\t0\t0\t0\n"));
      },
      3, nullptr, test_wait::kDeadlineMs);
  host = server.host();
  WeatherPlace& city = AddPlace(2988507, 0);
  weather->RequestUpdate();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(Complete());
    EXPECT_FALSE(weather->m_LastSucceeded);
    EXPECT_EQ(weather->GetReportCount(), 0);
    // After an ignored report the retry waits more than 149 units: +149 asks nothing, and +151 in
    // total asks again.
    now += 149;
    weather->Update();
    EXPECT_FALSE(weather->m_Pending);
    now += 2;
    weather->Update();
    ASSERT_TRUE(weather->m_Pending);
  }
  ASSERT_TRUE(Complete());
  EXPECT_EQ(city.serial, 1);
  EXPECT_EQ(LogCount("Weather update failed."), 0u);
  // A maximum of 0 gives up after a good report too.
  EXPECT_EQ(LogCount("Giving up."), 1u);
}

TEST_F(WeatherOverlayTest, HostileReportsLeaveTheOverlayRunningWithABoundedLog) {
  const std::string good = "2988507\t18.4\t20\t0\t0\t0\n";
  const std::string huge(1 << 20, '9');
  // The last body is kept just under 4 MiB. sizeof kStamp counts the NUL, so the stamp's 20
  // characters and the good line leave one byte short.
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"a 1 MB identifier", Report(huge + "\t1\t1\t0\t0\t0\n" + good)},
      {"a 1 MB temperature", Report("42\t" + huge + "\t1\t0\t0\t0\n" + good)},
      {"a temperature of 1e20", Report("42\t1e20\t1\t0\t0\t0\n" + good)},
      {"a cloudiness of 2000 %", Report("42\t5\t2000\t0\t0\t0\n" + good)},
      {"4 MiB of empty lines", Report(good + std::string((4 << 20) - sizeof kStamp - good.size(), '\n'))},
  };
  size_t next = 0;
  LoopbackHttpServer server(
      [&](const std::string&) { return LoopbackHttpServer::Response(cases[next].body); }, std::size(cases),
      nullptr, test_wait::kDeadlineMs);
  host = server.host();
  WeatherPlace& city = AddPlace(2988507, 0);
  WeatherPlace& other = AddPlace(42, 0);
  for (; next < std::size(cases); ++next) {
    SCOPED_TRACE(cases[next].what);
    const size_t before = ogre().log().lines().size();
    now += 2101;  // past the update interval
    // Erasing 42 each round shows whether this report put it back. Only the cloudiness-2000 line
    // holds a usable 42, with temperature 5.
    weather->m_Weather.erase(42);
    if (next == 0) weather->RequestUpdate(); else weather->Update();
    ASSERT_TRUE(weather->m_Pending);
    ASSERT_TRUE(Complete());
    EXPECT_EQ(weather->GetReportCount(), static_cast<int>(next + 1));
    // Each body also carries the good line, so the city keeps 18 whatever else the report holds.
    EXPECT_EQ(city.temperature, 18);
    // What was logged of this report: the request's own lines, at most 20
    // skipped lines and a count of the rest, none of them long.
    const std::vector<std::string>& lines = ogre().log().lines();
    // Each report adds at most 25 log lines, none longer than 300 characters.
    EXPECT_LE(lines.size() - before, 25u);
    for (size_t i = before; i < lines.size(); ++i) EXPECT_LE(lines[i].size(), 300u);
    // A place shows either a temperature it can hold or none at all.
    if (weather->m_Weather.count(42)) {
      EXPECT_EQ(other.temperature, 5);
      EXPECT_EQ(weather->m_pTexts[0]->m_Batches.empty(), false);
    }
  }
  // Only the 4 MiB case skips more than 20 lines, so only it logs a count of the rest.
  EXPECT_EQ(LogCount("more lines skipped."), 1u);
  EXPECT_EQ(LogCount("Weather update failed."), 0u);
}

TEST_F(WeatherOverlayTest, DestroyingTheOverlayDuringADownloadStopsItsWorker) {
  // An empty answer means the service never answers, so the worker is still waiting when the
  // overlay is destroyed.
  LoopbackHttpServer server([](const std::string&) { return std::string(); }, 1, nullptr,
                            test_wait::kDeadlineMs);
  host = server.host();
  weather->RequestUpdate();
  // Waiting for the request to arrive makes sure the worker is running before the reset.
  ASSERT_TRUE(WaitUntil([&] { return server.requestCount() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  weather.reset();  // joins the worker, which must not touch the freed record
  // Although the service never answers, the join must finish within 20 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
