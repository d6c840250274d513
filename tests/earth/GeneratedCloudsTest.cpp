// The particle clouds: the cover report read into the grid, the cover
// sampled between grid points, the cells' clusters following a new report
// in batches of at most 100 a second, the requests and their failures, the
// download of the report from a loopback service with its refusals, and in
// the scene: clusters where the served cover is high and none where it is 0.
#include "earth/EarthSceneFixture.h"

#include <OgreLogManager.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "earth/environment/GeneratedClouds.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

namespace {

using Request = CGeneratedClouds::WeatherRequest;

// Keeps the records it is handed; the test fills them.
struct FakeFiller : CGeneratedClouds::CRequestFiller {
  struct Log {
    int starts = 0;
    Request* record = nullptr;
  };
  explicit FakeFiller(Log* log) : m_Log(log) {}
  void Start(Request* record) override {
    ++m_Log->starts;
    m_Log->record = record;
  }
  Log* m_Log;
};

void Fill(Request* record, const std::string& text) {
  std::free(record->buffer);
  record->buffer = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(record->buffer, text.c_str(), text.size() + 1);
  record->size = static_cast<int>(text.size());
  record->state.store(Request::kReady);
}

// A report of one cover (percent) in a band of latitudes, 0 elsewhere.
std::string BandReport(int southLat, int northLat, int percent) {
  std::string report = "2026-12-14 09.00.00\n";
  for (int lat = -90; lat <= 90; lat += 15)
    for (int lon = -165; lon <= 180; lon += 15)
      report += std::to_string(lat) + "\t" + std::to_string(lon) + "\t5\t" +
                std::to_string(lat >= southLat && lat <= northLat ? percent : 0) + "\t0\t0\n";
  return report;
}

class GeneratedClouds : public EarthSceneFixture {
 protected:
  void StartWithGlobe() {
    Start();
    m_Earth->SetMode("Quillmere", kEarthMapGeographical);
  }
  void TearDown() override {
    unsetenv("HALVENOR_WEATHER_HOST");
    EarthSceneFixture::TearDown();
  }

  // The scene's layer, with no service named.
  CGeneratedClouds& SceneLayer() {
    m_Earth->SetCloudsVisible(true, true);
    auto* layer = dynamic_cast<CGeneratedClouds*>(m_Earth->m_pClouds);
    EXPECT_NE(layer, nullptr);
    return *layer;
  }

  // A layer of the test's own, its requests kept by a fake filler and its
  // clock in the test's hands.
  std::unique_ptr<CGeneratedClouds> OwnLayer(FakeFiller::Log* log) {
    auto layer = std::make_unique<CGeneratedClouds>(m_Earth->m_pSceneMgr, m_Earth->m_pLighting);
    layer->m_Now = [this] { return m_Seconds; };
    layer->SetRequestFiller(std::make_unique<FakeFiller>(log));
    layer->Init(&m_Earth->m_TuningControl);
    return layer;
  }

  double m_Seconds = 1000.0;
};

TEST_F(GeneratedClouds, TheReportFillsTheGridPointsItNames) {
  StartWithGlobe();
  FakeFiller::Log log;
  auto layer = OwnLayer(&log);
  CGeneratedClouds& g = *layer;
  EXPECT_FALSE(g.ParseReport("2026-12-14 9.00.00\n0\t0\t0\t50\t0\t0\n")) << "not a time stamp";
  EXPECT_FALSE(g.ParseReport(""));
  EXPECT_EQ(g.m_Cover[6][11], 0.0f);
  ASSERT_TRUE(g.ParseReport(
      "2026-12-14 09.00.00\n"
      "0\t0\t5\t50\t0\t0\n"        // row 6, column 11
      "30\t-150\t5\t80\t0\t0\n"    // row 8, column 1
      "-45\t180\t5\t25\t0\t0\n"    // row 3, column 23
      "0\t-170\t5\t90\t0\t0\n"     // column -1: no place in the grid
      "105\t0\t5\t90\t0\t0\n"      // row 13: none either
      "15\t15\t5\t40\n"            // too few fields
      "x\t15\t5\t70\t0\t0\n"       // not a number reads as 0: row 6, column 0
      "-90\t0\t5\t10\t0\t0\n"      // the south pole's column 11
      "90\t-100\t5\t30\t0\t0\n"    // a north pole column other than 11
      "90\t0\t5\t60\t0\t0"));      // the last line without its LF
  EXPECT_FLOAT_EQ(g.m_Cover[6][11], 0.5f);
  EXPECT_FLOAT_EQ(g.m_Cover[8][1], 0.8f);
  EXPECT_FLOAT_EQ(g.m_Cover[3][23], 0.25f);
  EXPECT_FLOAT_EQ(g.m_Cover[6][12], 0.7f);  // "x" read as latitude 0
  EXPECT_FLOAT_EQ(g.m_Cover[6][0], 0.0f);
  EXPECT_FLOAT_EQ(g.m_Cover[7][0], 0.0f);
  // Column -1 of row 6 is no cell: neither the one before it in memory nor
  // the row's last one is written.
  EXPECT_FLOAT_EQ(g.m_Cover[5][23], 0.0f);
  EXPECT_FLOAT_EQ(g.m_Cover[6][23], 0.0f);
  // The polar rows take the value of their column 11 everywhere.
  for (int c = 0; c < CGeneratedClouds::kColumns; ++c) {
    EXPECT_FLOAT_EQ(g.m_Cover[0][c], 0.1f) << c;
    EXPECT_FLOAT_EQ(g.m_Cover[12][c], 0.6f) << c;
  }
  // A header alone keeps the grid and levels the poles again.
  g.m_Cover[12][3] = 0.9f;
  ASSERT_TRUE(g.ParseReport("2026-12-14 10.00.00\n"));
  EXPECT_FLOAT_EQ(g.m_Cover[12][3], 0.6f);
  EXPECT_FLOAT_EQ(g.m_Cover[6][11], 0.5f);
}

// Counts the lines of the engine's log that contain a text.
struct LogLines : Ogre::LogListener {
  explicit LogLines(std::string text) : m_Text(std::move(text)) {
    Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this);
  }
  ~LogLines() override { Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this); }
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                     bool&) override {
    if (message.find(m_Text) != std::string::npos) {
      ++count;
      longest = std::max(longest, message.size());
    }
  }
  std::string m_Text;
  size_t count = 0, longest = 0;
};

TEST_F(GeneratedClouds, TheCoverIsClampedAndNumbersThatDoNotFitRefuseTheirLine) {
  StartWithGlobe();
  FakeFiller::Log log;
  auto layer = OwnLayer(&log);
  CGeneratedClouds& g = *layer;
  const std::string digits(1 << 20, '7');
  struct Case {
    const char* what;
    std::string line;
    float cover;  // of row 6, column 11 (latitude 0, longitude 0), which starts at 0.5
    bool logged;
  };
  const Case cases[] = {
      {"2000 %", "0\t0\t5\t2000\t0\t0", 1.0f, false},
      {"-50 %", "0\t0\t5\t-50\t0\t0", 0.0f, false},
      {"beyond a float", "0\t0\t5\t1e39\t0\t0", 0.5f, true},
      {"text after the cover", "0\t0\t5\t70%\t0\t0", 0.5f, true},
      {"text after the latitude", "0x\t0\t5\t70\t0\t0", 0.5f, true},
      {"a latitude beyond an int", "2147483648\t0\t5\t70\t0\t0", 0.5f, true},
      {"a long latitude", digits + "\t0\t5\t70\t0\t0", 0.5f, true},
      {"a long cover", "0\t0\t5\t" + digits + "\t0\t0", 0.5f, true},
      {"a long unused field", "0\t0\t" + digits + "\t70\t0\t0", 0.7f, false},
      // Near the ends of an int the row and the column do not wrap.
      {"the widest latitude", "2147483647\t0\t5\t70\t0\t0", 0.5f, true},
      {"the widest longitude", "0\t2147483647\t5\t70\t0\t0", 0.5f, true},
      {"the narrowest latitude", "-2147483648\t0\t5\t70\t0\t0", 0.5f, true},
      {"the narrowest longitude", "0\t-2147483648\t5\t70\t0\t0", 0.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.m_Cover[6][11] = 0.5f;
    LogLines logged("CGeneratedClouds::ParseReport");
    ASSERT_TRUE(g.ParseReport(("2026-12-14 09.00.00\n" + c.line + "\n").c_str()));
    EXPECT_FLOAT_EQ(g.m_Cover[6][11], c.cover);
    EXPECT_EQ(logged.count, c.logged ? 1u : 0u);
    EXPECT_LE(logged.longest, 400u);
    // Nothing else of the grid is touched.
    float sum = 0.0f;
    for (const auto& row : g.m_Cover)
      for (float v : row) sum += v;
    EXPECT_FLOAT_EQ(sum, c.cover);
  }
  // Full cover everywhere gives the most particles there can be.
  g.m_Cover[6][11] = 0.0f;
  g.m_ReportReceived = true;
  ASSERT_TRUE(g.ParseReport(BandReport(-90, 90, 2000).c_str()));
  for (const auto& row : g.m_Cover)
    for (float v : row) ASSERT_FLOAT_EQ(v, 1.0f);
  g.GenerateClouds();
  const size_t full = g.CountParticles();
  ASSERT_TRUE(g.ParseReport(BandReport(-90, 90, 100).c_str()));
  g.GenerateClouds();
  EXPECT_GT(full, 0u);
  EXPECT_EQ(full, g.CountParticles());
}

TEST_F(GeneratedClouds, AFloodOfBadLinesLogsTheFirstAndCountsTheRest) {
  StartWithGlobe();
  FakeFiller::Log log;
  auto layer = OwnLayer(&log);
  LogLines logged("CGeneratedClouds::ParseReport");
  const std::string stamp = "2026-12-14 09.00.00\n";
  const std::string report = stamp + std::string((4 << 20) - stamp.size(), '\n');
  ASSERT_TRUE(layer->ParseReport(report.c_str()));
  EXPECT_EQ(logged.count, 21u);
  // Every LF after the time stamp ends an empty line.
  LogLines summary(": " + std::to_string((4 << 20) - stamp.size() - 20) + " more lines skipped.");
  ASSERT_TRUE(layer->ParseReport(report.c_str()));
  EXPECT_EQ(summary.count, 1u);
}

TEST_F(GeneratedClouds, TheCoverIsSampledBetweenGridPointsAndWrapsInLongitude) {
  StartWithGlobe();
  FakeFiller::Log log;
  auto layer = OwnLayer(&log);
  CGeneratedClouds& g = *layer;
  g.m_Cover[6][23] = 1.0f;
  g.m_Cover[6][0] = 0.5f;
  g.m_Cover[7][23] = 0.0f;
  const struct {
    float lat, lon, cover;
  } cases[] = {
      {0.0f, 165.0f, 1.0f},    // on the grid point
      {0.0f, 172.5f, 0.75f},   // between the last column and the first
      {7.5f, 165.0f, 0.5f},    // between two rows
      {0.0f, -180.0f, 0.5f},   // column 0
      {90.0f, 0.0f, 0.0f},     // the top row has no row above
  };
  for (const auto& c : cases) EXPECT_NEAR(g.SampleCover(c.lat, c.lon), c.cover, 1e-5f) << c.lat << " " << c.lon;
}

TEST_F(GeneratedClouds, ACellGainsOrQueuesTheClustersItsNewCoverAsksFor) {
  StartWithGlobe();
  FakeFiller::Log log;
  auto layer = OwnLayer(&log);
  CGeneratedClouds& g = *layer;
  g.m_ReportReceived = true;
  for (auto& row : g.m_Cover)
    for (float& v : row) v = 0.3f;
  g.GenerateClouds();
  ASSERT_FALSE(g.m_Cells.empty());
  for (const auto& cell : g.m_Cells) ASSERT_EQ(cell.clusters.size(), 6u);
  // Rings from 80 S to 80 N; 36 cells of 10 degrees at the equator.
  EXPECT_EQ(g.m_Cells.front().latitude, -80.0f);
  EXPECT_EQ(g.m_Cells.back().latitude, 80.0f);
  size_t equator = 0;
  for (const auto& cell : g.m_Cells) equator += std::fabs(cell.latitude) < 1.0f;
  EXPECT_EQ(equator, 36u);

  for (auto& row : g.m_Cover)
    for (float& v : row) v = 0.5f;
  g.UpdateClouds();
  EXPECT_EQ(g.m_PendingAdditions.size(), 4 * g.m_Cells.size());
  EXPECT_TRUE(g.m_PendingDeletions.empty());
  // Each cell four times.
  std::vector<int> perCell(g.m_Cells.size(), 0);
  for (int index : g.m_PendingAdditions) ++perCell[static_cast<size_t>(index)];
  for (int n : perCell) ASSERT_EQ(n, 4);

  // Down again: four of a cell's clusters wait for deletion, oldest first.
  g.m_PendingAdditions.clear();
  for (auto& cell : g.m_Cells) cell.cover = 0.5f;
  auto& cell = g.m_Cells[5];
  while (cell.clusters.size() < 10) g.AddCloud(cell.latitude, cell.longitude, cell, 1.0f);
  for (auto& row : g.m_Cover)
    for (float& v : row) v = 0.3f;
  g.UpdateClouds();
  std::set<unsigned> queued, oldest;
  for (const auto& ref : g.m_PendingDeletions)
    if (ref.first == 5) queued.insert(ref.second);
  for (size_t i = 0; i < 4; ++i) oldest.insert(cell.clusters[i].id);
  EXPECT_EQ(queued, oldest);
}

TEST_F(GeneratedClouds, AdditionsGoInBatchesOfAHundredOneSecondApart) {
  StartWithGlobe();
  CGeneratedClouds& g = SceneLayer();
  g.m_ReportReceived = true;
  for (auto& row : g.m_Cover)
    for (float& v : row) v = 0.5f;
  g.GenerateClouds();
  const size_t before = g.CountParticles();
  ASSERT_GT(before, 0u);
  g.m_PendingAdditions.assign(250, 3);
  std::vector<std::pair<int, size_t>> batches;  // frame, size
  for (int frame = 0; frame < 30; ++frame) {
    Frame(0.25f);
    ASSERT_LE(g.m_FadingIn.size(), 100u);
    // A batch starts with the cross-fade at 1.
    if (!g.m_FadingIn.empty() && g.m_CrossFade == 1.0f) batches.emplace_back(frame, g.m_FadingIn.size());
  }
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].second, 100u);
  EXPECT_EQ(batches[1].second, 100u);
  EXPECT_EQ(batches[2].second, 50u);
  EXPECT_EQ(batches[1].first - batches[0].first, 4) << "one second of 0.25 s frames";
  EXPECT_EQ(batches[2].first - batches[1].first, 4);
  EXPECT_TRUE(g.m_FadingIn.empty());
  EXPECT_EQ(g.m_Cells[3].clusters.size(), 250u + static_cast<size_t>(0.5f * 20));
  // The new clusters end fully visible.
  for (const auto& p : g.m_Cells[3].clusters.back().particles) EXPECT_EQ(p.alpha, 1.0f);
}

TEST_F(GeneratedClouds, FailuresAreRetriedUntilTheThirdAndABadHeaderIsNoFailure) {
  StartWithGlobe();
  FakeFiller::Log log;
  auto layer = OwnLayer(&log);
  CGeneratedClouds& g = *layer;
  ASSERT_EQ(log.starts, 1) << "Init asks for the first report";
  ASSERT_EQ(log.record->state.load(), Request::kPending);
  // Pending: no second request while it lasts.
  m_Seconds += 10.0;
  g.Update(0.0f);
  g.RequestWeather();
  EXPECT_EQ(log.starts, 1);

  // A report whose first line is not a time stamp: not usable, not a failure.
  Fill(log.record, "garbage\n");
  g.Update(0.0f);
  EXPECT_EQ(g.m_Failures, 0);
  EXPECT_FALSE(g.m_LastReportUsable);
  m_Seconds += 19.0;
  g.Update(0.0f);
  EXPECT_EQ(log.starts, 1) << "the retry waits 30 s from the request";
  m_Seconds += 2.0;
  g.Update(0.0f);
  EXPECT_EQ(log.starts, 2);

  // Three failures in a row: no further request, ever.
  for (int failure = 1; failure <= 3; ++failure) {
    log.record->state.store(Request::kFailed);
    g.Update(0.0f);
    EXPECT_EQ(g.m_Failures, failure);
    m_Seconds += 31.0;
    g.Update(0.0f);
  }
  EXPECT_FALSE(g.m_AutomaticUpdates);
  EXPECT_EQ(log.starts, 4);
  m_Seconds += 100000.0;
  g.Update(0.0f);
  EXPECT_EQ(log.starts, 4);
}

TEST_F(GeneratedClouds, AGoodReportResetsTheFailuresAndTheNextComesAnHourLater) {
  StartWithGlobe();
  FakeFiller::Log log;
  auto layer = OwnLayer(&log);
  CGeneratedClouds& g = *layer;
  log.record->state.store(Request::kFailed);
  g.Update(0.0f);
  m_Seconds += 31.0;
  g.Update(0.0f);
  ASSERT_EQ(log.starts, 2);
  Fill(log.record, BandReport(30, 60, 100));
  g.Update(0.0f);
  EXPECT_EQ(g.m_Failures, 0);
  EXPECT_TRUE(g.m_ReportReceived);
  EXPECT_GT(g.CountParticles(), 0u);
  m_Seconds += 3599.0;
  g.Update(0.0f);
  EXPECT_EQ(log.starts, 2);
  m_Seconds += 2.0;
  g.Update(0.0f);
  EXPECT_EQ(log.starts, 3);
}

TEST(CloudCoverDownload, AWorkerThatCannotStartIsAFailedDownload) {
  CGeneratedClouds::WeatherRequest record;
  record.state = Request::kPending;
  CCloudCoverDownload download("127.0.0.1:1", CCloudCoverDownload::kPath);
  download.m_StartThread = [](std::function<void()>) { return false; };
  download.Start(&record);
  EXPECT_EQ(record.state.load(), Request::kFailed);
}

TEST(CloudCoverDownload, TheReportArrivesWholeOrTheDownloadFails) {
  const std::string body = BandReport(0, 15, 40);
  const struct {
    const char* what;
    std::string response;
    int state;
  } cases[] = {
      {"whole", LoopbackHttpServer::Response(body), Request::kReady},
      {"negative length", LoopbackHttpServer::Response(body, "Content-Length: -5\r\n", 200, false), Request::kFailed},
      {"no length", LoopbackHttpServer::Response(body, "", 200, false), Request::kFailed},
      {"over the cap", LoopbackHttpServer::Response(body, "Content-Length: 5000000\r\n", 200, false),
       Request::kFailed},
      {"short body", LoopbackHttpServer::Response(body.substr(0, 40), "Content-Length: 400\r\n", 200, false),
       Request::kFailed},
      {"server error", LoopbackHttpServer::Response(body, "", 500), Request::kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackHttpServer server([&c](const std::string&) { return c.response; }, 1);
    CGeneratedClouds::WeatherRequest record;
    record.buffer = static_cast<char*>(std::calloc(1, 1));
    record.state = Request::kPending;
    {
      CCloudCoverDownload download(server.host(), CCloudCoverDownload::kPath);
      download.Start(&record);
      ASSERT_TRUE(WaitUntil([&] { return record.state.load() != Request::kPending; }));
    }
    EXPECT_EQ(record.state.load(), c.state);
    if (c.state == Request::kReady) {
      EXPECT_EQ(record.size, static_cast<int>(body.size()));
      EXPECT_EQ(std::string(record.buffer), body);
    }
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].rfind("GET /1.0/getclouds ", 0), 0u) << server.requests()[0];
    std::free(record.buffer);
  }
}

TEST(CloudCoverDownload, EndingTheDownloadStopsAServerThatNeverAnswers) {
  LoopbackHttpServer server([](const std::string&) { return std::string(); }, 1);
  CGeneratedClouds::WeatherRequest record;
  record.state = Request::kPending;
  {
    CCloudCoverDownload download(server.host(), CCloudCoverDownload::kPath);
    download.Start(&record);
    ASSERT_TRUE(WaitUntil([&] { return server.requestCount() == 1; }));
  }  // joins its thread
  EXPECT_EQ(record.state.load(), Request::kFailed);
  std::free(record.buffer);
}

TEST_F(GeneratedClouds, TheServedCoverShowsAsClustersAndANewReportMovesAtMostAHundredASecond) {
  // The service serves the band 30..60 N first, then the band 30..60 S.
  std::atomic<int> served{0};
  LoopbackHttpServer server(
      [&served](const std::string&) {
        return LoopbackHttpServer::Response(served++ == 0 ? BandReport(30, 60, 100) : BandReport(-60, -30, 100));
      },
      4, nullptr, test_wait::kDeadlineMs + 60000);
  setenv("HALVENOR_WEATHER_HOST", server.host().c_str(), 1);
  StartWithGlobe();
  CEarth& e = *m_Earth;
  // Nothing else moves in the pictures.
  e.SetCurrentsVisible(false);
  e.SetGridVisible(false, false);
  e.SetWaterAnimated(false);
  e.SetLightingMode(1);
  e.SetCloudsVisible(true, true);
  auto* layer = dynamic_cast<CGeneratedClouds*>(e.m_pClouds);
  ASSERT_NE(layer, nullptr);
  CGeneratedClouds& g = *layer;
  ASSERT_TRUE(WaitUntil([&] {
    Frame(0.02f);
    return g.m_ReportReceived;
  }));
  auto clustersAt = [&g](float south, float north) {
    size_t n = 0;
    for (const auto& cell : g.m_Cells)
      if (cell.latitude >= south && cell.latitude <= north) n += cell.clusters.size();
    return n;
  };
  EXPECT_GT(clustersAt(40.0f, 50.0f), 0u);
  EXPECT_EQ(clustersAt(-80.0f, 10.0f), 0u);

  // In the picture: over the band the clouds show, over the clear south
  // nothing changes.
  const struct {
    float lat, lon;
    bool clouds;
  } views[] = {{45.0f, 20.0f, true}, {-89.0f, 20.0f, false}};  // the south pole's side ends at the equator
  for (const auto& v : views) {
    SCOPED_TRACE(v.lat);
    LookAt(v.lat, v.lon);
    // The layer trails the camera's turn: let it catch up.
    for (int i = 0; i < 12; ++i) Frame(0.25f);
    g.SetVisible(true);
    const auto with = Grab(0.02f);
    g.SetVisible(false);
    const auto without = Grab(0.02f);
    g.SetVisible(true);
    if (v.clouds)
      EXPECT_GT(Differing(with, without), with.size() / 50);
    else
      EXPECT_EQ(Differing(with, without), 0u);
  }

  // The next report moves the clouds south, a hundred clusters of each kind
  // per second at most.
  g.m_LastRequestTime = g.m_Now() - 4000.0;
  const size_t north = clustersAt(30.0f, 60.0f);
  ASSERT_TRUE(WaitUntil([&] {
    Frame(0.02f);
    return !g.m_PendingAdditions.empty() || !g.m_FadingIn.empty();
  }));
  float elapsed = 0.0f;
  size_t lastNorth = clustersAt(30.0f, 60.0f), lastSouth = clustersAt(-60.0f, -30.0f);
  float lastTime = 0.0f;
  while ((!g.m_PendingAdditions.empty() || !g.m_PendingDeletions.empty() || !g.m_FadingIn.empty() ||
          !g.m_FadingOut.empty()) &&
         elapsed < 600.0f) {
    Frame(0.25f);
    elapsed += 0.25f;
    ASSERT_LE(g.m_FadingIn.size(), 100u);
    ASSERT_LE(g.m_FadingOut.size(), 100u);
    if (elapsed - lastTime >= 1.0f) {
      const size_t n = clustersAt(30.0f, 60.0f), s = clustersAt(-60.0f, -30.0f);
      EXPECT_LE(lastNorth - n, 100u);
      EXPECT_LE(s - lastSouth, 100u);
      lastNorth = n, lastSouth = s, lastTime = elapsed;
    }
  }
  EXPECT_EQ(clustersAt(30.0f, 60.0f), 0u);
  EXPECT_GT(clustersAt(-50.0f, -40.0f), 0u);
  EXPECT_GT(elapsed, static_cast<float>(north) / 100.0f - 1.0f) << "it took a second per hundred";
}

}  // namespace
