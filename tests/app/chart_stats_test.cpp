// The thirty-day chart, the values derived from it, the statistics line and the idle status.

#include <chrono>

#include "app_fixture.h"
#include "chart_stats.h"
#include "globals.h"
#include "storage.h"

namespace apptest {
namespace {

// One chart column as read back from the component: its label and the values of series 0 (good)
// and series 1 (bad); the defaulted == lets whole charts be compared and PrintTo makes gtest show
// failures as "label:good/bad".
struct Column {
    std::string label;
    double good = 0;
    double bad = 0;
    friend bool operator==(const Column&, const Column&) = default;
    friend void PrintTo(const Column& c, std::ostream* os) { *os << c.label << ":" << c.good << "/" << c.bad; }
};

class ChartTest : public AppFixture {
protected:
    // Selects column i, reads its label, then switches the current series to 0 and to 1 to read
    // each value, so the component is left on column i, series 1.
    Column ChartColumn(int i) const {
        rt::Component& chart = Comp("DailyChart");
        chart.SetCurrentColumn(i);
        Column column;
        column.label = chart.ColumnLabel();
        chart.SetCurrentSeries(0);
        column.good = chart.Value();
        chart.SetCurrentSeries(1);
        column.bad = chart.Value();
        return column;
    }
    std::vector<Column> Chart() const {
        std::vector<Column> columns;
        // Thirty columns, index 0 being today, as the label cases show.
        for (int i = 0; i < 30; ++i) columns.push_back(ChartColumn(i));
        return columns;
    }
    std::vector<std::string> Labels() const {
        std::vector<std::string> labels;
        for (const Column& column : Chart()) labels.push_back(column.label);
        return labels;
    }
    // Adds `count` tomatoes of a state recorded `daysAgo` days before now, at 08:30.
    void AddTomatoes(int daysAgo, int state, int count) const {
        // Moves Now back by daysAgo days and rebuilds that date at 08:30:00, so rows sit mid-day
        // whatever Now's time is; with Now 2026-03-09 23:59:59 and daysAgo 1 they go to 2026-03-08
        // 08:30.
        const rt::DateTime day = rt::AddToDateTime(Now(), rt::DateUnit::Day, -daysAgo);
        const rt::DateTime when = rt::MakeDateTime(rt::YearOf(day), rt::MonthOf(day), rt::DayOf(day), 8, 30, 0);
        for (int i = 0; i < count; ++i) AddTomatoRow(when, state);
    }
    // U8 turns the caption into UTF-8 so it compares with the literals below.
    std::string StatsLine() const { return U8(Comp("StatsLabel").Caption()); }
};

// Day numbers from `from` down to `to`.
std::vector<std::string> Down(int from, int to) {
    std::vector<std::string> labels;
    // Down(15, 1) gives the 15 texts "15" to "1"; a `from` below `to` gives none.
    for (int d = from; d >= to; --d) labels.push_back(std::to_string(d));
    return labels;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct LabelCase {
    const char* name;
    int year, month, day;
    std::vector<std::string> labels;
    friend void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }
};

class ChartLabelTest : public ChartTest, public testing::WithParamInterface<LabelCase> {};

TEST_P(ChartLabelTest, ColumnsRunFromTodayBackwards) {
    const LabelCase& c = GetParam();
    // Now is set before the program starts, so the chart is built at start for that day.
    SetNow(c.year, c.month, c.day, 23, 59, 59);
    StartProgram();
    ASSERT_EQ(c.labels.size(), 30u);
    EXPECT_EQ(Labels(), c.labels);
}

// Each list holds 30 labels: on 15 August, 15 down to 1 and then July's 31 down to 17 (15 more);
// on 1 March, 1, February's 28 (or 29 in a leap year) and then January's days down to 31 or 30; on
// 1 January, 1 and December's 31 down to 3.
INSTANTIATE_TEST_SUITE_P(
    Dates, ChartLabelTest,
    testing::Values(LabelCase{"FifteenthAfterA31DayMonth", 2026, 8, 15, Join({Down(15, 1), Down(31, 17)})},
                    LabelCase{"FifteenthOfMarchInACommonYear", 2026, 3, 15, Join({Down(15, 1), Down(28, 14)})},
                    LabelCase{"FirstOfMarchInACommonYear", 2026, 3, 1, Join({{"1"}, Down(28, 1), {"31"}})},
                    LabelCase{"FirstOfMarchInALeapYear", 2024, 3, 1, Join({{"1"}, Down(29, 1)})},
                    LabelCase{"FirstOfJanuary", 2026, 1, 1, Join({{"1"}, Down(31, 3)})}),
    [](const testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

// State 1 is a good tomato; the expectation loop counts any other state as bad.
struct Tomatoes {
    int daysAgo;
    int state;
    int count;
};

struct ChartCase {
    const char* name;
    std::vector<Tomatoes> tomatoes;
    int maxPerDay, last7Days, avgPerDay;
    int firstActiveDaysAgo;  // -1: none
    friend void PrintTo(const ChartCase& c, std::ostream* os) { *os << c.name; }
};

class ChartValuesTest : public ChartTest, public testing::WithParamInterface<ChartCase> {};

TEST_P(ChartValuesTest, BarsAndDerivedValues) {
    const ChartCase& c = GetParam();
    StartProgram();
    for (const Tomatoes& t : c.tomatoes) AddTomatoes(t.daysAgo, t.state, t.count);
    // Empty and OnlyBadDays expect this value to survive, since no good day is found.
    g_firstActiveDay = rt::DateTime(-1);  // what a refresh without a good day leaves alone

    // Refreshing twice checks that a refresh over unchanged rows gives the same figures and bars.
    for (int refresh = 0; refresh < 2; ++refresh) {  // a second refresh gives the same
        SCOPED_TRACE(refresh);
        RefreshChart();
        EXPECT_EQ(g_chartDate, Now());
        EXPECT_EQ(g_maxPerDay, c.maxPerDay);
        EXPECT_EQ(g_last7Days, c.last7Days);
        EXPECT_EQ(g_avgPerDay, c.avgPerDay);
        if (c.firstActiveDaysAgo < 0) {
            EXPECT_EQ(g_firstActiveDay, rt::DateTime(-1));
        } else {
            EXPECT_EQ(g_firstActiveDay, rt::AddToDateTime(Now(), rt::DateUnit::Day, -c.firstActiveDaysAgo));
        }
        for (int i = 0; i < 30; ++i) {
            double good = 0, bad = 0;
            for (const Tomatoes& t : c.tomatoes) {
                // A tomato lands in column i only when recorded i days ago, so rows 30 days back
                // show in no column.
                if (t.daysAgo == i) (t.state == 1 ? good : bad) += t.count;
            }
            const Column column = ChartColumn(i);
            EXPECT_EQ(column.good, good) << "column " << i;
            EXPECT_EQ(column.bad, bad) << "column " << i;
        }
    }
}

// Only good tomatoes count toward the most per day, the seven days and the first active day. Days
// 0 to 6 are inside the seven days, day 7 is not; the expected average is the seven-day count
// divided by the first good day's days-ago in whole numbers (6 / 2 = 3, 3 / 3 = 1, 1 / 7 = 0), and
// with the first good day today it is that count (3).
INSTANTIATE_TEST_SUITE_P(
    Days, ChartValuesTest,
    testing::Values(
        ChartCase{"Empty", {}, 0, 0, 0, -1},
        ChartCase{"FourYesterdayTwoToday", {{1, 1, 4}, {0, 1, 2}}, 4, 6, 6, 1},
        ChartCase{"FiveTenDaysAgoOneToday", {{10, 1, 5}, {0, 1, 1}}, 5, 1, 0, 10},
        ChartCase{"ThreeOnlyToday", {{0, 1, 3}}, 3, 3, 3, 0},
        ChartCase{"TenTwentyNineDaysAgo", {{29, 1, 10}}, 10, 0, 0, 29},
        ChartCase{"OnlyBadDays", {{0, 2, 3}, {5, 2, 2}}, 0, 0, 0, -1},
        ChartCase{"BadDayOlderThanTheFirstGoodOne", {{12, 2, 4}, {2, 1, 6}, {2, 2, 1}}, 6, 6, 3, 2},
        ChartCase{"SevenDayWindowEndsAtSixDaysAgo", {{6, 1, 1}, {7, 1, 2}}, 2, 1, 0, 7},
        ChartCase{"ThirtyDaysAgoIsOutside", {{30, 1, 9}, {3, 1, 3}}, 3, 3, 1, 3}),
    [](const testing::TestParamInfo<ChartCase>& info) { return std::string(info.param.name); });

// The most per day keeps 5 after every row is deleted, while the seven-day count and the average
// drop to 0.
TEST_F(ChartTest, MostPerDayIsNeverLoweredWithinARun) {
    StartProgram();
    AddTomatoes(3, 1, 5);
    RefreshChart();
    EXPECT_EQ(g_maxPerDay, 5);
    ExecSql("DELETE FROM tomato");
    RefreshChart();
    EXPECT_EQ(g_maxPerDay, 5);
    EXPECT_EQ(g_last7Days, 0);
    EXPECT_EQ(g_avgPerDay, 0);
}

TEST_F(ChartTest, ADayIsCountedByTheDateOfRecording) {
    // 23:59:59 on the 9th: the first tomato is recorded on the 9th, and one second later the next
    // two fall on the 10th.
    SetNow(2026, 3, 9, 23, 59, 59);
    StartProgram();
    Comp("CategoryCombo").SetCurrentIndex(1);
    RecordGoodTomato();
    AdvanceSeconds(1);
    RecordGoodTomato();
    RecordBadTomato();
    EXPECT_EQ(CountGoodTomatoesOn(rt::MakeDateTime(2026, 3, 9, 0, 0, 0)), 1);
    EXPECT_EQ(CountGoodTomatoesOn(rt::MakeDateTime(2026, 3, 10, 18, 0, 0)), 1) << "the time of day plays no part";
    EXPECT_EQ(CountBadTomatoesOn(rt::MakeDateTime(2026, 3, 10)), 1);
    EXPECT_EQ(CountBadTomatoesOn(rt::MakeDateTime(2026, 3, 9)), 0);
}

// --- statistics line ---------------------------------------------------------------------

TEST_F(ChartTest, StatisticsLineWithoutAnyTomato) {
    StartProgram();
    // The space before the comma after yesterday's count is part of the line; the midnight tests
    // cut the line there to take today and yesterday.
    EXPECT_EQ(StatsLine(),
              "今天：0个，昨天：0个 ，一天内最多：0个，平均每天：0个，七日内番茄：0个，番茄总数：0个，坏番茄率：0%。");
}

TEST_F(ChartTest, StatisticsLineOfTheDocumentedExample) {
    StartProgram();
    // Today 3, yesterday 5, the best day 8, and a first good day five days ago: seven days 20,
    // average 20 / 5 = 4.
    AddTomatoes(0, 1, 3);
    AddTomatoes(1, 1, 5);
    AddTomatoes(2, 1, 8);
    AddTomatoes(5, 1, 4);
    AddTomatoes(4, 2, 2);
    ExecSql("UPDATE info SET value='120' WHERE subject='goodtomato'");
    ExecSql("UPDATE info SET value='30' WHERE subject='badtomato'");
    RefreshChart();
    RefreshStatistics();
    EXPECT_EQ(StatsLine(),
              "今天：3个，昨天：5个 ，一天内最多：8个，平均每天：4个，七日内番茄：20个，番茄总数：120个，坏番茄率：20%。");
}

TEST_F(ChartTest, BadTomatoRateFloorsThePercentage) {
    struct Case {
        const char* good;
        const char* bad;
        const char* tail;
    };
    const Case cases[] = {
        {"2", "1", "番茄总数：2个，坏番茄率：33%。"},
        {"71", "29", "番茄总数：71个，坏番茄率：29%。"},  // 28.999999999999996 counts as 29
        {"0", "4", "番茄总数：0个，坏番茄率：100%。"},
        {"0", "0", "番茄总数：0个，坏番茄率：0%。"},
        {"1", "0", "番茄总数：1个，坏番茄率：0%。"},
        {"2", "1x", "番茄总数：2个，坏番茄率：33%。"},  // the counter read as an integer
    };
    StartProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.good) + "/" + c.bad);
        ExecSql(std::string("UPDATE info SET value='") + c.good + "' WHERE subject='goodtomato'");
        ExecSql(std::string("UPDATE info SET value='") + c.bad + "' WHERE subject='badtomato'");
        RefreshStatistics();
        const std::string line = StatsLine();
        const std::string tail = c.tail;
        ASSERT_GE(line.size(), tail.size());
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    }
}

TEST_F(ChartTest, AMissingCounterRowCountsZero) {
    StartProgram();
    // Without the goodtomato row the good count reads 0, so 3 bad tomatoes give 100%.
    ExecSql("DELETE FROM info WHERE subject='goodtomato'");
    ExecSql("UPDATE info SET value='3' WHERE subject='badtomato'");
    RefreshStatistics();
    EXPECT_NE(StatsLine().find("番茄总数：0个，坏番茄率：100%。"), std::string::npos) << StatsLine();
}

TEST_F(ChartTest, CrossingMidnightMovesTheChartWithinOneTick) {
    SetNow(2026, 3, 9, 23, 59, 59);
    StartProgram();
    AddTomatoes(0, 1, 2);
    AddTomatoes(1, 1, 1);
    // At 23:59:59 on the same day the tick leaves column 0 at 0 although two tomatoes were added.
    Comp("RazezuZivur").Tick();  // the same day: nothing is refreshed
    EXPECT_EQ(ChartColumn(0).good, 0);
    RefreshChart();
    RefreshStatistics();
    EXPECT_EQ(StatsLine().substr(0, StatsLine().find(" ")), "今天：2个，昨天：1个");

    // One second crosses midnight, and a single tick shifts the columns: today's 2 move to column
    // 1, yesterday's 1 to column 2.
    AdvanceSeconds(1);
    Comp("RazezuZivur").Tick();

    EXPECT_EQ(g_chartDate, rt::MakeDateTime(2026, 3, 10));
    EXPECT_EQ(ChartColumn(0).label, "10");
    EXPECT_EQ(ChartColumn(0).good, 0);
    EXPECT_EQ(ChartColumn(1).good, 2);
    EXPECT_EQ(ChartColumn(2).good, 1);
    EXPECT_EQ(StatsLine().substr(0, StatsLine().find(" ")), "今天：0个，昨天：2个");
}

// A database tool holds the file exclusively across midnight: nothing can be counted then. The
// window keeps what it showed (never zeros), and once the lock is gone the next tick shows what a
// start on the new day shows.
TEST_F(ChartTest, ADayChangeUnderAnotherProgramsLockKeepsTheFiguresUntilTheFileCanBeReadAgain) {
    // Each tick under the lock must end within a third of this busy timeout, so it cannot wait out
    // the whole timeout on the locked file.
    constexpr auto kTimeout = std::chrono::milliseconds(300);
    app::SetBusyTimeoutForTest(static_cast<int>(kTimeout.count()));
    SetNow(2026, 3, 9, 23, 59, 55);
    StartProgram();
    // The rows are added while the program is not running, so the start that follows shows them.
    EndProcess();
    AddTomatoes(0, 1, 3);
    AddTomatoes(0, 2, 1);
    AddTomatoes(1, 1, 2);
    AddTomatoes(5, 1, 4);
    ExecSql("UPDATE info SET value='9' WHERE subject='goodtomato'");
    ExecSql("UPDATE info SET value='1' WHERE subject='badtomato'");
    StartProgram();
    const std::vector<Column> chartBefore = Chart();
    const std::string lineBefore = StatsLine();
    ASSERT_EQ(lineBefore.substr(0, lineBefore.find(" ")), "今天：3个，昨天：2个");

    {
        // An exclusive lock on the database file from outside the program; the day changes while
        // it is held.
        ExternalLock lock(DbPath(), ExternalLock::Mode::Exclusive);
        ASSERT_TRUE(lock.Held());
        AdvanceSeconds(10);  // 00:00:05 on the 10th
        Comp("RazezuZivur").Tick();
        EXPECT_EQ(Chart(), chartBefore);
        EXPECT_EQ(StatsLine(), lineBefore);
        // Tried again on each tick while the lock is held, without holding the window up.
        for (int i = 0; i < 5; ++i) {
            AdvanceSeconds(1);
            const auto start = std::chrono::steady_clock::now();
            Comp("RazezuZivur").Tick();
            EXPECT_LT(std::chrono::steady_clock::now() - start, kTimeout / 3);
        }
        EXPECT_EQ(Chart(), chartBefore);
        EXPECT_EQ(StatsLine(), lineBefore);
    }
    // The lock is gone once the block ends; this tick must bring in the new day with yesterday's 3
    // and today's 0.
    AdvanceSeconds(1);
    Comp("RazezuZivur").Tick();
    const std::vector<Column> chartAfter = Chart();
    const std::string lineAfter = StatsLine();
    EXPECT_EQ(chartAfter[0].label, "10");
    EXPECT_EQ(lineAfter.substr(0, lineAfter.find(" ")), "今天：0个，昨天：3个");

    // A fresh start on the same day must show the same chart and line, and no message box may have
    // appeared.
    EndProcess();
    StartProgram();
    EXPECT_EQ(chartAfter, Chart()) << "as a start on that day shows it";
    EXPECT_EQ(lineAfter, StatsLine());
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
}

TEST_F(ChartTest, APauseOfExactlyAMonthStillRefreshes) {
    SetNow(2026, 1, 5, 12, 0, 0);
    StartProgram();
    // Both dates are on the 5th of their month, yet the day-change refresh must still move the
    // chart to Now and show the new row.
    SetNow(2026, 2, 5, 12, 0, 0);
    AddTomatoes(0, 1, 1);
    RefreshOnDayChange();
    EXPECT_EQ(g_chartDate, Now());
    EXPECT_EQ(ChartColumn(0).good, 1);
}

// --- idle status -------------------------------------------------------------------------

struct IdleCase {
    const char* name;
    bool noTomatoYet;
    std::int64_t secondsSinceLast;  // negative: the last tomato lies ahead (clock set back)
    const char* caption;
    friend void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }
};

class IdleStatusTest : public ChartTest, public testing::WithParamInterface<IdleCase> {};

TEST_P(IdleStatusTest, CaptionAndBlueColour) {
    const IdleCase& c = GetParam();
    StartProgram();
    // A default DateTime stands for no tomato yet; otherwise the last end is Now and the clock
    // then moves by secondsSinceLast, backwards when negative.
    g_lastEnd = c.noTomatoYet ? rt::DateTime() : Now();
    if (!c.noTomatoYet) AdvanceSeconds(c.secondsSinceLast);
    rt::Component& status = Comp("StatusLabel");
    // A different colour is set first, so the test shows UpdateIdleStatus sets 0xFF0000 itself.
    status.SetTextColour(0x123456);

    UpdateIdleStatus();

    EXPECT_EQ(U8(status.Caption()), c.caption);
    EXPECT_EQ(status.TextColour(), 0xFF0000u);
}

// Hours are not wrapped into days: 2 * 86400 + 3 * 3600 + 5 seconds is 51:00:05. A last tomato up
// to 3599 seconds ahead shows 0:00:00; an hour or more ahead shows the same caption as no tomato
// at all.
INSTANTIATE_TEST_SUITE_P(
    Times, IdleStatusTest,
    testing::Values(IdleCase{"NoTomatoYet", true, 0, "请开始您的第一个番茄钟吧"},
                    IdleCase{"JustRecorded", false, 0, "已空闲：0:00:00"},
                    IdleCase{"OneSecond", false, 1, "已空闲：0:00:01"},
                    IdleCase{"NineMinutesFiveSeconds", false, 545, "已空闲：0:09:05"},
                    IdleCase{"HoursDoNotWrapAtADay", false, 2 * 86400 + 3 * 3600 + 5, "已空闲：51:00:05"},
                    IdleCase{"OneSecondAhead", false, -1, "已空闲：0:00:00"},
                    IdleCase{"AlmostAnHourAhead", false, -3599, "已空闲：0:00:00"},
                    IdleCase{"AnHourAhead", false, -3600, "请开始您的第一个番茄钟吧"},
                    IdleCase{"DaysAhead", false, -3 * 86400, "请开始您的第一个番茄钟吧"}),
    [](const testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

TEST_F(ChartTest, IdleStatusIsEmptyWhileATomatoRunsAndCountsFromItsRecording) {
    StartProgram();
    rt::Component& status = Comp("StatusLabel");
    status.SetTextColour(0x123456);
    // While a tomato runs the caption is emptied and the colour left as it was.
    g_running = 1;
    UpdateIdleStatus();
    EXPECT_EQ(status.Caption(), "");
    EXPECT_EQ(status.TextColour(), 0x123456u) << "the colour stays";

    g_running = 0;
    Comp("CategoryCombo").SetCurrentIndex(1);
    AdvanceSeconds(1500);
    // Recording a tomato, even a bad one, restarts the idle count from that moment, after 1500
    // seconds here.
    RecordBadTomato();
    UpdateIdleStatus();
    EXPECT_EQ(U8(status.Caption()), "已空闲：0:00:00");
    AdvanceSeconds(1);
    UpdateIdleStatus();
    EXPECT_EQ(U8(status.Caption()), "已空闲：0:00:01");
}

}  // namespace
}  // namespace apptest
