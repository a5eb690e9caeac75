/*
 * Checks four small rules that need no running screen: division, e-mail addresses, ids and
 * passwords, and the back key. Apart from the back key rule, which remembers the second it last
 * acted in, the results depend on the arguments alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/backkey.h"
#include "shell/signin.h"
#include "shell/stdroutines.h"

namespace qm {
namespace {

TEST(MyMath, WholePartDropsTheFractionAndRemainderFollowsTheFloor) {
  struct Case {
    double a, b, whole, remainder;
  } cases[] = {{7, 2, 3, 1}, {-7, 2, -3, 1}, {8, 2, 4, 0}, {1, 3, 0, 1}, {-1, 3, 0, 2}};
  for (const auto& c : cases) {
    Quotient q = myMath(c.a, c.b);
    EXPECT_EQ(q.whole, c.whole) << c.a << "/" << c.b;
    EXPECT_EQ(q.remainder, c.remainder) << c.a << "/" << c.b;
  }
}

TEST(ValidEmail, EachRuleInItsOrder) {
  // Lengths chosen around the limits. At 65 the length message wins, 64 and 63 fall to the @ rule,
  // and 62 passes. The long domain is 250 + 4 = 254 characters, one over 253.
  const std::string l63(63, 'a'), l64(64, 'a'), l65(65, 'a'), longDomain(250, 'd');
  struct Case {
    std::string text;
    const char* message;  // "" for a valid address
  } cases[] = {
      {"anna@example.com", ""},
      {"@example.com", ""},  // an empty local part is accepted
      {"\"a@b\"@example.com", ""},
      {"anna@", "Domain is invalid"},
      {l65 + "@example.com", "Local name must be less than 64 characters"},
      {"a@" + longDomain + ".com", "Domain must be less than 253 characters"},
      {l64 + "@example.com", "Invalid @ symbol usage"},
      {l63 + "@example.com", "Invalid @ symbol usage"},
      {std::string(62, 'a') + "@example.com", ""},
      {"an\"na\"@example.com", "Invalid usage of quotes"},
      {"a@b@example.com", "Invalid @ symbol usage in local part"},
      {"anna@localhost", "No TLD found in domain"},
      {"anna@example..com", "Too many periods in domain"},
      {"an..na@example.com", "Too many periods in local part"},
      {"anna.example.com", "Email pattern test failed"},
  };
  for (const auto& c : cases) {
    EmailCheck check = validemail(c.text);
    // An address is valid exactly when its message is empty, so the two fields must agree.
    EXPECT_EQ(check.valid, std::string(c.message).empty()) << c.text;
    EXPECT_EQ(check.message, c.message) << c.text;
  }
}

TEST(CheckIDandPassword, LengthAndCharacters) {
  // Accepts 1 to 20 characters from letters, digits, dot, dash and underscore. Accented letters in
  // UTF-8 are refused, as are spaces and tabs.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {std::string(20, 'x'), true}, {std::string(21, 'x'), false}, {"", false},
      {"a", true},                  {"A-b.C_9", true},             {"_.-", true},
      {"anna smith", false},        {"anna@home", false},          {"\xc3\xa9t\xc3\xa9", false},
      {"tab\there", false},
  };
  for (const auto& c : cases) EXPECT_EQ(checkIDandPassword(c.text), c.ok) << c.text;
}

TEST(BackKeyRule, OneBackActionPerWallClockSecond) {
  // One object serves the whole sequence because each answer depends on the second accepted before
  // it.
  BackKeyRule rule;
  EXPECT_TRUE(rule.event(100));   // press
  EXPECT_FALSE(rule.event(100));  // its release
  EXPECT_FALSE(rule.event(100));  // anything else in that second
  EXPECT_TRUE(rule.event(101));   // the next second: another action
  EXPECT_FALSE(rule.event(101));
  EXPECT_TRUE(rule.event(105));
}

}  // namespace
}  // namespace qm
