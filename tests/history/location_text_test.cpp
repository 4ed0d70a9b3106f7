#include "history/location_text.h"

#include <gtest/gtest.h>

#include "history/history_store.h"

namespace kma {
namespace {

TEST(LocationText, PasswordsAreFoundAndMaskedWhereverALocationCarriesThem) {
  struct Case {
    std::string location;
    std::string masked;
    std::string password;
  };
  for (const Case& c : {
           Case{"postgresql://kma:s3cret@db.example:5432/history",
                "postgresql://kma:***@db.example:5432/history", "s3cret"},
           Case{"postgres://kma:p%40ss@db/history", "postgres://kma:***@db/history", "p@ss"},
           // An '@' inside the password, not encoded: the mask covers up to the last one, and
           // the password is what libpq itself takes (up to the first).
           Case{"postgresql://kma:a@b@db/history", "postgresql://kma:***@db/history", "a"},
           Case{"postgresql://kma@/history?host=/run/pg&password=xyz&sslmode=disable",
                "postgresql://kma@/history?host=/run/pg&password=***&sslmode=disable", "xyz"},
           Case{"postgresql://db/history", "postgresql://db/history", ""},
           Case{"postgresql://kma@db/history?passwordless=1",
                "postgresql://kma@db/history?passwordless=1", ""},
           Case{"host=db dbname=history password=s3cret user=kma",
                "host=db dbname=history password=*** user=kma", "s3cret"},
           Case{"host=db password = 'a b\\' c' dbname=h", "host=db password = *** dbname=h",
                "a b' c"},
           // The key in any case: libpq refuses these, but they hold a secret all the same.
           Case{"host=db PASSWORD=s3cret user=kma", "host=db PASSWORD=*** user=kma", "s3cret"},
           Case{"host=db Password='a b' user=kma", "host=db Password=*** user=kma", "a b"},
           Case{"postgresql://kma@db/history?PASSWORD=xyz&sslmode=disable",
                "postgresql://kma@db/history?PASSWORD=***&sslmode=disable", "xyz"},
       }) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(history::MaskLocation(c.location), c.masked);
    EXPECT_EQ(history::LocationPassword(c.location), c.password);
  }
}

TEST(LocationText, APasswordIsHiddenInAnyTextSuchAsALibrarysMessage) {
  const std::string url = "postgresql://kma:p%40ss@db/history";
  EXPECT_EQ(history::HidePassword("password for p@ss failed; url p%40ss", url),
            "password for *** failed; url ***");
  EXPECT_EQ(history::HidePassword("nothing to hide", "postgresql://db/h"), "nothing to hide");
  // A location libpq refuses: its message may quote the whole string.
  EXPECT_EQ(history::HidePassword("invalid option in \"host=db PASSWORD=s3cret\"",
                                  "host=db PASSWORD=s3cret"),
            "invalid option in \"host=db PASSWORD=***\"");
}

TEST(LocationText, PostgresLocationsAreToldFromFiles) {
  EXPECT_TRUE(history::IsPostgresLocation("postgresql://db/h"));
  EXPECT_TRUE(history::IsPostgresLocation("postgres://db/h"));
  EXPECT_TRUE(history::IsPostgresLocation("host=db dbname=h"));
  EXPECT_FALSE(history::IsPostgresLocation("/var/lib/kma/history.db"));
  EXPECT_FALSE(history::IsPostgresLocation("/tmp/a=b/history.db"));
  EXPECT_FALSE(history::IsPostgresLocation("history.db"));
}

}  // namespace
}  // namespace kma
