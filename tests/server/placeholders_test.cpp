#include <gtest/gtest.h>

#include "server/store/pgconn.h"

namespace qm::server {
namespace {

TEST(PostgresPlaceholders, NumbersAsSqliteDoesAndLeavesQuotedTextAlone) {
  struct Case {
    const char* sqlite;
    const char* postgres;
    int count;
  } cases[] = {
      {"SELECT 1", "SELECT 1", 0},
      {"WHERE a = ? AND b = ?", "WHERE a = $1 AND b = $2", 2},
      {"VALUES (?1, ?2, ?3, ?3)", "VALUES ($1, $2, $3, $3)", 3},
      {"WHERE a = ?2 OR b = ?1", "WHERE a = $2 OR b = $1", 2},
      // A bare one after a numbered one takes the next number, as SQLite gives it.
      {"SET a = ?3 WHERE b = ?", "SET a = $3 WHERE b = $4", 4},
      {"LIMIT 1 OFFSET ?4 - 1", "LIMIT 1 OFFSET $4 - 1", 4},
      {"WHERE a = '?' AND b = ?", "WHERE a = '?' AND b = $1", 1},
      {"WHERE a = 'it''s ?' AND b = ?", "WHERE a = 'it''s ?' AND b = $1", 1},
      {"SELECT \"who?\" FROM t WHERE c = ?", "SELECT \"who?\" FROM t WHERE c = $1", 1},
      {"WHERE a = ?10", "WHERE a = $10", 10},
  };
  for (const Case& c : cases) {
    int count = -1;
    EXPECT_EQ(postgresPlaceholders(c.sqlite, &count), c.postgres) << c.sqlite;
    EXPECT_EQ(count, c.count) << c.sqlite;
  }
}

TEST(PostgresAddress, IsLoggedWithoutItsPassword) {
  EXPECT_EQ(withoutPassword("postgresql://qm:secret@db.example:5432/quipmoor"),
            "postgresql://qm@db.example:5432/quipmoor");
  EXPECT_EQ(withoutPassword("postgresql://qm@db.example:5432/quipmoor"), "postgresql://qm@db.example:5432/quipmoor");
  EXPECT_EQ(withoutPassword("postgresql://db.example:5432/quipmoor"), "postgresql://db.example:5432/quipmoor");
}

}  // namespace
}  // namespace qm::server
