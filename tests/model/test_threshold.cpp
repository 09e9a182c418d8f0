// Spike threshold: the fixed threshold, the table lookup and the loading of the threshold files.
#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/Faults.h"
#include "model/Model.h"
#include "model/Threshold.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

namespace fs = std::filesystem;

const std::string kTarnFile = "set_VTh(dVdt)_Tarn.dat";
const std::string kChowFile = "set_VTh(dVdt)_Chow.dat";

// One line of a threshold file: columns 1 and 3 are not used.
struct Rec {
  double t_ms;  // column 2
  double rank;  // column 4
  double y_mV;  // column 5
  double x;     // column 6, dV/dt
};

std::string line_of(const Rec& r) {
  std::ostringstream s;
  s << std::setprecision(17) << "0 " << r.t_ms << " 0 " << r.rank << ' ' << r.y_mV << ' ' << r.x
    << '\n';
  return s.str();
}

std::string text_of(const std::vector<Rec>& recs) {
  std::string text;
  for (const Rec& r : recs) text += line_of(r);
  return text;
}

// The top record's dV/dt is 39.0625 = 40000/1024, so the grid unit is exactly 1/1024 and grid
// point j lies exactly at j*j/1024.
const std::vector<Rec> kBase = {
    {2.0, 1, 30, 1},       // 1
    {1.5, 2, 20, 4},       // 2
    {3.0, 3, 0, 16},       // 3: threshold 0, the upper record of its interval is taken
    {4.0, 4, 10, 25},      // 4
    {5.0, 9, 5, 39.0625},  // 5: top
    {6.0, 2, 99, 50},      // after the top: not used
};
constexpr double kBaseStep = 1.0 / 1024;

bool same_table(const ThresholdTable& a, const ThresholdTable& b) {
  return a.thr_table == b.thr_table && a.thr_points == b.thr_points && a.thr_step == b.thr_step &&
         a.thr_tmin == b.thr_tmin && a.thr_loaded == b.thr_loaded;
}

// Every test works in a fresh directory of its own (tests may run in parallel), which becomes
// the working directory; the model looks in no data directory.
class Threshold : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    home_ = fs::current_path();
    dir_ = home_ / (std::string("thr_") + info->name());
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fs::current_path(dir_);
    m = test::started_model();
    m.data_dir.clear();
    set_HH_type(m, "Tarn");
    m.ThrCorr = 0;
  }
  void TearDown() override {
    fs::current_path(home_);
    fs::remove_all(dir_);
  }

  // A Tarn model with kBase loaded.
  void load_base() {
    test::write_file(kTarnFile, text_of(kBase));
    load_threshold_table(m);
  }

  Model m;

 private:
  fs::path home_, dir_;
};

// Models whose tables have the same points hold one copy, also when they load on several
// threads at once (a network's populations load theirs in their first steps on the pool), and
// whichever file the points came from; a table of other points is a copy of its own, and copies
// of a Model keep theirs.
TEST_F(Threshold, ModelsThatReadTheSameTableHoldOneCopy) {
  test::write_file(kTarnFile, text_of(kBase));
  test::write_file(kChowFile, text_of(kBase));
  constexpr int kThreads = 8;
  std::vector<Model> models(kThreads, m);
  for (int i = 0; i < kThreads; i += 2) set_HH_type(models[static_cast<std::size_t>(i)], "Chow");
  std::vector<std::thread> threads;
  for (Model& each : models) threads.emplace_back([&each] { (void)spike_threshold(each, 0, 1); });
  for (std::thread& t : threads) t.join();
  const ThresholdPoints::Values* held = models.front().thr.thr_table.held();
  ASSERT_NE(held, nullptr);
  for (const Model& each : models) EXPECT_EQ(each.thr.thr_table.held(), held);
  const Model copy = models.back();
  EXPECT_EQ(copy.thr.thr_table.held(), held);

  std::vector<Rec> other = kBase;
  other[1].y_mV += 1;  // grid point 0 takes the second record
  test::write_file(kTarnFile, text_of(other));
  load_threshold_table(m);
  EXPECT_NE(m.thr.thr_table.held(), held);
  EXPECT_EQ(m.thr.thr_table[0], kBase[1].y_mV + 1);
  EXPECT_EQ(models.back().thr.thr_table[0], kBase[1].y_mV);
  EXPECT_EQ(spike_threshold(models.back(), 0, 1), kBase[1].y_mV / 1000);
}

TEST_F(Threshold, TypesWithoutTableGetFixedThresholdAndOpenNoFile) {
  // Unreadable files: opening one would throw.
  test::write_file(kTarnFile, "not a number\n");
  test::write_file(kChowFile, "not a number\n");
  for (const char* type : {"Passive", "Calmar", "Destexhe", "Foo", ""}) {
    for (const double corr : {0.0, 0.004, -0.02}) {
      SCOPED_TRACE(std::string(type) + " ThrCorr " + std::to_string(corr));
      set_HH_type(m, type);
      m.ThrCorr = corr;
      EXPECT_EQ(spike_threshold(m, 3.0, 0.0), corr + 0.01);
      EXPECT_EQ(spike_threshold(m, -1.0, 0.05), corr + 0.01);
    }
  }
  EXPECT_EQ(m.thr.thr_loaded, 0);
}

TEST_F(Threshold, FixThresholdOpensNoFileAndUntickingLoads) {
  test::write_file(kTarnFile, "not a number\n");
  test::write_file(kChowFile, "not a number\n");
  m.fix_threshold = true;
  m.ThrCorr = 0.003;
  for (const char* type : {"Tarn", "Chow"}) {
    SCOPED_TRACE(type);
    set_HH_type(m, type);
    EXPECT_EQ(spike_threshold(m, 10.0, 0.05), 0.003 + 0.01);
  }
  EXPECT_EQ(m.thr.thr_loaded, 0);

  set_HH_type(m, "Tarn");
  test::write_file(kTarnFile, text_of(kBase));
  m.fix_threshold = false;
  EXPECT_EQ(spike_threshold(m, 0.0, 0.05), 0.020 + 0.003);
  EXPECT_EQ(m.thr.thr_loaded, 1);
}

TEST_F(Threshold, LoadSetsGridAndTmin) {
  load_base();
  EXPECT_EQ(m.thr.thr_loaded, 1);
  EXPECT_EQ(m.thr.thr_points, 200);
  EXPECT_EQ(m.thr.thr_step, kBaseStep);
  EXPECT_DOUBLE_EQ(m.thr.thr_tmin, 0.0015);  // smallest column 2, in s
}

TEST_F(Threshold, ResamplingRules) {
  load_base();
  struct Case {
    int j;  // grid point, at j*j/1024
    double mV;
    const char* why;
  };
  const Case cases[] = {
      {0, 20, "below the first record: the second record's threshold"},
      {16, 20, "below the first record"},
      {32, 20, "at the first record: the second record's threshold"},
      {48, 30 - 10 * (1.25 / 3), "inside the first interval: interpolated"},
      {64, 0, "at the second record: the third record's threshold"},
      {96, 20 * (7.0 / 12), "inside the second interval: interpolated"},
      {128, 10, "at the third record: the fourth record's threshold"},
      {144, 10, "lower threshold 0: the upper record's threshold"},
      {170, 5, "interval below the top: the top record's threshold"},
      {200, 5, "the top record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("j=") + std::to_string(c.j) + ": " + c.why);
    EXPECT_NEAR(m.thr.thr_table[c.j], c.mV, 1e-12);
  }
}

TEST_F(Threshold, NarrowIntervalIsNotInterpolated) {
  // q = 4 (j = 64) lies inside an interval of width 2e-9.
  test::write_file(
      kTarnFile,
      text_of(
          {{1, 1, 30, 1}, {1, 1, 20, 3.999999999}, {1, 1, 12, 4.000000001}, {1, 2, 5, 39.0625}}));
  load_threshold_table(m);
  EXPECT_EQ(m.thr.thr_table[64], 12);
}

TEST_F(Threshold, LookupBetweenAndBeyondTheGrid) {
  load_base();
  const auto& tab = m.thr.thr_table;
  for (const double corr : {0.0, 0.002, -0.015}) {
    SCOPED_TRACE(corr);
    m.ThrCorr = corr;
    for (const double x : {0.0, -1e-9, -5.0, -1e9})
      EXPECT_EQ(spike_threshold(m, x, 1.0), tab[0] / 1000 + corr) << x;
    for (const double x : {39.0625, 40.0, 1e6, 1e300})
      EXPECT_EQ(spike_threshold(m, x, 1.0), tab[200] / 1000 + corr) << x;
  }
  // Half way along the interval from j = 96 to j = 97.
  const double mid = (96 * 96 + 0.5 * (2 * 96 + 1)) * kBaseStep;
  EXPECT_NEAR(threshold_from_table(m, mid), (tab[96] + tab[97]) / 2 / 1000, 1e-15);
}

TEST_F(Threshold, HugeDvdtTakesTheTopRecordWithoutOverflow) {
  // The finest grid a file may set (top record at 1e-6 mV/ms) and the base grid; any dV/dt at or
  // beyond the top grid point gives the top record, with the traps on as in a run.
  for (const double top_x : {1e-6, 39.0625}) {
    SCOPED_TRACE(top_x);
    test::write_file(kTarnFile, text_of({{1, 1, 30, top_x / 4}, {1, 2, 5, top_x}}));
    load_threshold_table(m);
    const auto& tab = m.thr.thr_table;
    const double top = 200 * 200 * m.thr.thr_step;
    ASSERT_EQ(top, top_x);
    const double below = std::nextafter(top, 0.0);
    double at_top = 0, just_below = 0;
    std::vector<double> beyond;
    run_trapped([&] {
      at_top = threshold_from_table(m, top);
      just_below = threshold_from_table(m, below);
      for (const double x : {std::nextafter(top, 1e308), 2 * top, 1e6, 1e300,
                             std::numeric_limits<double>::max()})
        beyond.push_back(threshold_from_table(m, x));
    });
    EXPECT_EQ(at_top, tab[200] / 1000);
    for (const double v : beyond) EXPECT_EQ(v, tab[200] / 1000);
    // Just below the top grid point: the interval from j = 199 to j = 200.
    EXPECT_NEAR(just_below, tab[200] / 1000, std::fabs(tab[200] - tab[199]) / 1000 * 1e-9);
  }
}

TEST_F(Threshold, LookupAtGridPointsIsExact) {
  // Also with a grid unit that is not a power of two.
  for (const double top_x : {39.0625, 10.0, 7.3}) {
    SCOPED_TRACE(top_x);
    test::write_file(
        kTarnFile,
        text_of(
            {{1, 1, 30, 0.001}, {1, 1, 20, top_x / 3}, {1, 1, 17, top_x / 2}, {1, 2, 5, top_x}}));
    load_threshold_table(m);
    const double h = m.thr.thr_step;
    for (int j = 0; j <= 200; ++j)
      EXPECT_EQ(threshold_from_table(m, j * j * h), m.thr.thr_table[j] / 1000) << "j=" << j;
  }
}

TEST_F(Threshold, EarlyCellsGetExactly50mV) {
  load_base();  // thr_tmin = 1.5 ms
  for (const double corr : {0.0, 0.007, -0.03}) {
    m.ThrCorr = corr;
    for (const double tstar : {0.0, 0.0001, 0.00149999}) {
      SCOPED_TRACE(std::to_string(corr) + " t*=" + std::to_string(tstar));
      EXPECT_EQ(spike_threshold(m, 10.0, tstar), 0.05);
    }
    EXPECT_EQ(spike_threshold(m, 0.0, m.thr.thr_tmin), m.thr.thr_table[0] / 1000 + corr);
  }
}

TEST_F(Threshold, DroppedAndIgnoredInputChangesNothing) {
  load_base();
  const ThresholdTable base = m.thr;
  struct Case {
    const char* what;
    std::string text;
  };
  const std::string lines = text_of(kBase);
  const Case cases[] = {
      {"records with column 2 of 0 or less, also of the largest rank",
       "0 0 0 100 1 1000\n" + text_of({kBase[0],
                                       kBase[1],
                                       {-3, 50, 7, 7},
                                       kBase[2],
                                       kBase[3],
                                       {0, 9, 44, 100},
                                       kBase[4],
                                       kBase[5]})},
      {"trailing blank lines", lines + "\n\n\n"},
      {"blank lines between records and no final line end",
       "\n\n" + lines.substr(0, lines.size() - 1)},
      {"numbers after the sixth on a line",
       [] {
         std::string s;
         for (const Rec& r : kBase) {
           std::string l = line_of(r);
           s += l.insert(l.size() - 1, " 7 junk 1e999");
         }
         return s;
       }()},
      {"a record spread over two lines",
       "0 2.0 0\n1 30 1\n" + text_of({kBase[1], kBase[2], kBase[3], kBase[4], kBase[5]})},
      {"records after the top record", lines + text_of({{7, 1, 500, 0.5}, {8, 8.9, 1, 1e4}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model fresh = m;
    fresh.thr = ThresholdTable{};
    test::write_file(kTarnFile, c.text);
    load_threshold_table(fresh);
    EXPECT_TRUE(same_table(fresh.thr, base));
  }
}

TEST_F(Threshold, TopRecordIsTheLastOfTheLargestRank) {
  struct Case {
    std::vector<double> ranks;
    int k_top;  // 1-based
  };
  const Case cases[] = {
      {{1, 5, 5, 2, 0}, 3},   {{0, 0, 0, 0, 0}, 5},     // the comparison starts from 0
      {{3, -1, 7, -2, 7}, 5}, {{-1, 2, -5, 2, -1}, 4},  // negative ranks never make the top
      {{1, 2, 3, 4, -1}, 4},
  };
  const double xs[] = {1, 2, 4, 8, 16};
  const double ys[] = {50, 40, 30, 20, 10};
  for (const Case& c : cases) {
    SCOPED_TRACE("expected top " + std::to_string(c.k_top));
    std::vector<Rec> recs;
    for (int i = 0; i < 5; ++i) recs.push_back({1, c.ranks[i], ys[i], xs[i]});
    test::write_file(kTarnFile, text_of(recs));
    load_threshold_table(m);
    EXPECT_EQ(m.thr.thr_step, xs[c.k_top - 1] / 40000);
    EXPECT_EQ(m.thr.thr_table[200], ys[c.k_top - 1]);
  }
}

TEST_F(Threshold, TminCountsEveryKeptRecord) {
  struct Case {
    const char* what;
    std::vector<Rec> extra;  // after kBase
    double tmin;
  };
  const Case cases[] = {
      {"after the top record", {{0.25, 1, 1, 1}}, 0.00025},
      {"dropped records do not count", {{0, 1, 1, 1}, {-4, 1, 1, 1}}, 0.0015},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Rec> recs = kBase;
    recs.insert(recs.end(), c.extra.begin(), c.extra.end());
    test::write_file(kTarnFile, text_of(recs));
    load_threshold_table(m);
    EXPECT_DOUBLE_EQ(m.thr.thr_tmin, c.tmin);
  }
}

TEST_F(Threshold, AtMost2000RecordsAreKept) {
  // Two records up to the top, fillers after it, a record of a larger rank, an unreadable line.
  // Reading stops as soon as 2000 records have been kept.
  struct Case {
    int fillers;
    int dropped;   // records with column 2 = 0, between the fillers
    double top_x;  // 0: the unreadable line is read
  };
  const Case cases[] = {
      {1998, 0, 8},   // the larger rank is not read
      {1998, 25, 8},  // dropped records do not count
      {1997, 0, 64},  // the larger rank is the 2000th record
      {1997, 25, 64}, {1996, 0, 0}, {1996, 25, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fillers) + " fillers, " + std::to_string(c.dropped) + " dropped");
    std::string text = text_of({{1, 1, 30, 1}, {1, 9, 20, 8}});
    // Fillers ascend in dV/dt, as records up to a top record read later must.
    for (int i = 0; i < c.fillers; ++i) {
      text += line_of({1, 1, 3, 8 + (i + 1) * 0.01});
      if (i < c.dropped) text += line_of({0, 1000, 3, 2});
    }
    text += line_of({1, 1000, 77, 64}) + "oops\n";
    test::write_file(kTarnFile, text);
    if (c.top_x == 0) {
      EXPECT_THROW(load_threshold_table(m), DataFileError);
    } else {
      m.thr = ThresholdTable{};
      load_threshold_table(m);
      EXPECT_EQ(m.thr.thr_step, c.top_x / 40000);
    }
  }
}

TEST_F(Threshold, BadFilesAreRejectedAndLeaveTheTableAlone) {
  struct Case {
    const char* what;
    std::string text;
    int line;  // 0: the error names no line
  };
  const std::string two = text_of({kBase[0], kBase[1]});
  const Case cases[] = {
      {"bad number", two + "0 1 0 1 2x 3\n" + text_of(kBase), 3},
      {"bad number in an unused column", two + "\n\nabc 1 0 1 2 3\n", 5},
      {"bad number after the top record", text_of(kBase) + "0 1 0 1 2 inf\n", 7},
      {"number of more than 64 characters", "0 1 0 1 2 1." + std::string(63, '0') + "\n", 1},
      {"empty file", "", 0},
      {"no record with a positive column 2", "0 0 0 1 2 3\n0 -1 0 1 2 3\n", 0},
      {"no rank of 0 or more", text_of({{1, -1, 30, 1}, {1, -2, 20, 4}}), 0},
      {"the first record is the top", text_of({{1, 5, 30, 1}, {1, 1, 20, 4}, {1, 1, 10, 8}}), 1},
      {"a single record", text_of({{1, 5, 30, 1}}), 1},
      {"top dV/dt of 0", text_of({{1, 1, 30, 1}, {1, 2, 20, 0}}), 2},
      {"negative top dV/dt", text_of({{1, 1, 30, 1}, {1, 2, 20, -4}}), 2},
      {"top dV/dt too small for a grid", text_of({{1, 1, 30, -1}, {1, 2, 20, 1e-9}}), 2},
      {"subnormal dV/dt", text_of({{1, 1, 30, 1}, {1, 2, 20, 1e-320}}), 2},
      {"dV/dt of 1e-310", text_of({{1, 1, 30, 1e-310}, {1, 2, 20, 4}}), 1},
      {"threshold of -1e308", text_of({{1, 1, 30, 1}, {1, 2, -1e308, 4}}), 2},
      {"threshold above 1000 mV", text_of({{1, 1, 30, 1}, {1, 2, 1000.5, 4}}), 2},
      {"dV/dt above 1e6", text_of({{1, 1, 30, 1}, {1, 2, 20, 2e6}}), 2},
      {"time since the spike above 1e6 ms", text_of({{1, 1, 30, 1}, {2e6, 2, 20, 4}}), 2},
      {"dV/dt not ascending up to the top",
       text_of({{1, 1, 30, 1}, {1, 1, 20, 4}, {1, 1, 10, 3}, {1, 2, 5, 8}}), 3},
      {"all dV/dt equal", text_of({{1, 1, 30, 4}, {1, 1, 20, 4}, {1, 2, 10, 4}}), 2},
      {"the data ends inside a record", two + "0 1 0\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load_base();
    const ThresholdTable before = m.thr;
    test::write_file(kTarnFile, c.text);
    try {
      load_threshold_table(m);
      ADD_FAILURE() << "loaded";
    } catch (const DataFileError& e) {
      // the full path of the file read
      EXPECT_EQ(e.file(), (fs::current_path() / kTarnFile).string());
      EXPECT_EQ(e.line(), c.line);
      const std::string what = e.what();
      EXPECT_NE(what.find(kTarnFile), std::string::npos) << what;
      if (c.line > 0) {
        EXPECT_NE(what.find("line " + std::to_string(c.line)), std::string::npos) << what;
      }
    }
    EXPECT_TRUE(same_table(m.thr, before));

    // Reached from the threshold of a cell, before any table was loaded.
    Model fresh = m;
    fresh.thr = ThresholdTable{};
    EXPECT_THROW((void)spike_threshold(fresh, 1.0, 1.0), DataFileError);
    EXPECT_TRUE(same_table(fresh.thr, ThresholdTable{}));
  }
}

TEST_F(Threshold, MissingFileIsReportedAndTriedAgain) {
  for (const bool loaded_before : {false, true}) {
    SCOPED_TRACE(loaded_before ? "after a load" : "never loaded");
    m.thr = ThresholdTable{};
    if (loaded_before) load_base();
    const ThresholdTable before = m.thr;
    test::remove_file(kTarnFile);
    try {
      load_threshold_table(m);
      ADD_FAILURE() << "loaded";
    } catch (const DataFileError& e) {
      EXPECT_EQ(e.file(), kTarnFile);
      EXPECT_NE(std::string(e.what()).find(kTarnFile), std::string::npos);
      // names the places searched
      EXPECT_NE(std::string(e.what()).find(fs::current_path().string()), std::string::npos)
          << e.what();
    }
    EXPECT_TRUE(same_table(m.thr, before));
  }

  m.thr = ThresholdTable{};
  EXPECT_THROW((void)spike_threshold(m, 1.0, 1.0), DataFileError);
  EXPECT_THROW((void)spike_threshold(m, 1.0, 1.0), DataFileError);
  test::write_file(kTarnFile, text_of(kBase));
  EXPECT_EQ(spike_threshold(m, 0.0, 1.0), 0.020);
}

TEST_F(Threshold, DataDirectoryIsSearchedAfterTheWorkingDirectory) {
  fs::create_directory("shipped");
  m.data_dir = "shipped";
  test::write_file("shipped/" + kTarnFile, text_of({{1, 1, 30, 1}, {1, 2, 40, 4}}));
  EXPECT_EQ(spike_threshold(m, 0.0, 1.0), 0.040);

  m.thr = ThresholdTable{};
  test::write_file(kTarnFile, text_of(kBase));
  EXPECT_EQ(spike_threshold(m, 0.0, 1.0), 0.020);
}

TEST_F(Threshold, EachTypeStepsWithItsOwnTable) {
  // Chow and Tarn read different files: a table loaded for one type is never used for the
  // other, whichever ran first.
  const std::vector<Rec> chow = {{1, 1, 60, 1}, {1, 1, 45, 2}, {1, 2, 35, 8}};
  struct Case {
    const char* first;
    const char* second;
    double first_mV_at_0, second_mV_at_0;
  };
  const Case cases[] = {{"Chow", "Tarn", 45, 20}, {"Tarn", "Chow", 20, 45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    m.thr = ThresholdTable{};
    test::write_file(kTarnFile, text_of(kBase));
    test::write_file(kChowFile, text_of(chow));
    set_HH_type(m, c.first);
    EXPECT_EQ(spike_threshold(m, 0.0, 1.0), c.first_mV_at_0 / 1000);
    set_HH_type(m, c.second);
    EXPECT_EQ(spike_threshold(m, 0.0, 1.0), c.second_mV_at_0 / 1000);
    set_HH_type(m, c.first);
    EXPECT_EQ(spike_threshold(m, 0.0, 1.0), c.first_mV_at_0 / 1000);
    // an unreadable file of the type now stepping is an error, not the other type's table
    test::write_file(c.second == std::string("Tarn") ? kTarnFile : kChowFile, "junk\n");
    set_HH_type(m, c.second);
    EXPECT_THROW((void)spike_threshold(m, 0.0, 1.0), DataFileError);
  }
}

TEST_F(Threshold, LoadFromTrappedModelCode) {
  // A load inside a run reads its file with the traps paused, and its errors pass through as
  // data-file errors.
  double vt = 0;
  EXPECT_THROW(run_trapped([&] { vt = spike_threshold(m, 1.0, 1.0); }), DataFileError);
  test::write_file(kTarnFile, text_of(kBase));
  run_trapped([&] { vt = spike_threshold(m, 0.0, 1.0); });
  EXPECT_EQ(vt, 0.020);
}

}  // namespace
}  // namespace rdsim
