/*
 * Pins down the text layer under the requests and replies: numbers to and from text, JSON values,
 * reply codes, and requests split into code and fields. The tests feed literal inputs to free
 * functions and share no state, so their order does not matter. Bad input is expected to come back
 * as an empty optional or a false wellFormed.
 */
#include "net/framing.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Framing, NumbersInShortestDecimalText) {
  // Negative zero must lose its sign, and whole values carry no decimal point.
  const std::pair<double, const char*> cases[] = {
      {121, "121"}, {0, "0"},       {-0.0, "0"},      {5000, "5000"},
      {1.682, "1.682"}, {29.5, "29.5"}, {99999999, "99999999"}, {-3, "-3"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(numberText(value), text) << value;
  EXPECT_EQ(numberText(181), "181");
}

TEST(Framing, NumbersFromText) {
  // Blanks around a number are allowed, but the rest must be a number to its end: " 1.5 " reads as
  // 1.5, "1 2" as nothing.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"180", 180},   {" 1.5 ", 1.5}, {"1.", 1},         {"-2", -2},        {"+7", 7},
      {"1e3", 1000},  {"", {}},       {"abc", {}},       {"1a", {}},        {"inf", {}},
      {"nan", {}},    {"0x10", {}},   {"1 2", {}},       {".", {}},
  };
  for (auto [text, value] : cases) EXPECT_EQ(numberFrom(std::string_view(text)), value) << text;
}

TEST(Framing, JsonNumbersAndTextAlike) {
  EXPECT_EQ(wholeFrom(Json(180)), 180);
  EXPECT_EQ(wholeFrom(Json("180")), 180);
  // A half rounds up, 1234.5 to 1235, while 1e12 below is refused as too large.
  EXPECT_EQ(wholeFrom(Json(1234.5)), 1235);
  EXPECT_EQ(wholeFrom(Json("x")), std::nullopt);
  EXPECT_EQ(wholeFrom(Json(nullptr)), std::nullopt);
  EXPECT_EQ(wholeFrom(Json(1e12)), std::nullopt);
  EXPECT_EQ(textFrom(Json(12345)), "12345");
  EXPECT_EQ(textFrom(Json("g1")), "g1");
  EXPECT_EQ(textFrom(Json::array()), std::nullopt);
}

TEST(Framing, ReplyCodeAndPayload) {
  EXPECT_EQ(replyCode("027YN{}"), "027");
  EXPECT_EQ(replyPayload("027YN{}"), "YN{}");
  EXPECT_EQ(replyCode("02"), "02");
  EXPECT_EQ(replyPayload("027"), "");
  EXPECT_TRUE(isNoReply("999"));
  // The whole reply must be 999; a longer one is an ordinary reply.
  EXPECT_FALSE(isNoReply("9990"));
  EXPECT_EQ(decodeJson("{\"a\":"), std::nullopt);
  // Objects keep the order in which the server wrote them.
  EXPECT_EQ(decodeJson("{\"b\":1,\"a\":2}")->begin().key(), "b");
}

TEST(Framing, RequestsTakenApart) {
  struct Case {
    std::string request;
    bool word;
    std::string code;
    std::vector<std::string> fields;
    bool wellFormed;
  };
  // A trailing separator counts as an empty last field, and a date-time splits into two fields at
  // its space.
  const Case cases[] = {
      {"077", false, "077", {}, true},
      {"017 ", false, "017", {""}, true},
      {"005 anna ", false, "005", {"anna", ""}, true},
      {"027 anna 2001-01-01 12:00:00 2001-01-01 13:00:00", false, "027",
       {"anna", "2001-01-01", "12:00:00", "2001-01-01", "13:00:00"}, true},
      {"0771", false, "077", {"1"}, false},
      {"ab1 x", false, "ab1", {"x"}, false},
      {"", false, "", {}, false},
      {"201\x1dg1\x1d" "anna\x1dhi there\x1dtop\x1d" "DC", true, "201",
       {"g1", "anna", "hi there", "top", "DC"}, true},
      {"202", true, "202", {}, true},
  };
  for (const Case& c : cases) {
    RequestParts p = c.word ? splitWordRequest(c.request) : splitGameRequest(c.request);
    EXPECT_EQ(p.code, c.code) << c.request;
    EXPECT_EQ(p.fields, c.fields) << c.request;
    EXPECT_EQ(p.wellFormed, c.wellFormed) << c.request;
  }
}

}  // namespace
}  // namespace qm
