#include "history/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kma {
namespace {

// Local times in a zone with an hour's offset and no summer time.
struct FixedZone : ::testing::Test {
  // POSIX counts offsets west of Greenwich as positive, so "UTC-1" is one hour ahead of UTC. The
  // flag keeps an unset TZ apart from an empty one for the destructor.
  FixedZone() {
    const char* tz = std::getenv("TZ");
    if (tz) saved_ = tz;
    had_ = tz != nullptr;
    setenv("TZ", "UTC-1", 1);
    tzset();
  }
  ~FixedZone() override {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

constexpr std::int64_t kNow = 1'781'000'000'000;            // 2026-06-09T10:13:20Z
constexpr std::int64_t kDecember16Utc = 1'797'379'200'000;  // 2026-12-16T00:00:00Z

TEST_F(FixedZone, SinceTakesDatesTimesAndAges) {
  struct Case {
    const char* text;
    std::int64_t ms;
  };
  for (const Case& c : {
           Case{"2026-12-16Z", kDecember16Utc},
           Case{"2026-12-16", kDecember16Utc - 3'600'000},  // local midnight is 23:00 UTC
           Case{"2026-12-16 08:30", kDecember16Utc + 7 * 3'600'000 + 1'800'000},
           Case{"2026-12-16T08:30:15Z", kDecember16Utc + 8 * 3'600'000 + 1'800'000 + 15'000},
           // As the listing's JSON writes a time.
           Case{"2026-12-16T08:30:15.250Z", kDecember16Utc + 8 * 3'600'000 + 1'800'000 + 15'250},
           Case{"2026-12-16 08:30:15.007", kDecember16Utc + 7 * 3'600'000 + 1'800'000 + 15'007},
           // A leap day where there is one.
           Case{"2028-02-29Z", kDecember16Utc + 440 * 86'400'000LL},
           Case{"90s", kNow - 90'000},
           Case{"30m", kNow - 1'800'000},
           Case{"12h", kNow - 43'200'000},
           Case{"7d", kNow - 604'800'000},
       }) {
    const auto ms = history::ParseSince(c.text, kNow);
    ASSERT_TRUE(ms) << c.text;
    EXPECT_EQ(*ms, c.ms) << c.text;
  }
}

TEST_F(FixedZone, SinceRefusesWhatItCannotRead) {
  for (const char* text :
       {"", "yesterday", "2026-13-01", "2026-12-32", "2026-12-16 25:00", "2026-12-16 08",
        "2026-12-16 08:30:15+01", "2026-12-16T08:30:15.2Z", "2026-12-16T08:30.250Z", "12", "5w",
        "-3h", "h", "2026/12/16",
        // Days that do not exist in their month.
        "2026-02-30", "2026-02-29", "2026-04-31", "2026-06-31Z", "2026-02-29 08:30"}) {
    EXPECT_FALSE(history::ParseSince(text, kNow)) << text;
  }
}

TEST_F(FixedZone, TimesAreShownLocallyAndInUtc) {
  // The local text is an hour later and drops the 123 ms, which the UTC text keeps.
  const std::int64_t ms = kDecember16Utc + 8 * 3'600'000 + 1'800'000 + 15'123;
  EXPECT_EQ(history::LocalTimeText(ms), "2026-12-16 09:30:15");
  EXPECT_EQ(history::UtcTimeText(ms), "2026-12-16T08:30:15.123Z");
}

}  // namespace
}  // namespace kma
