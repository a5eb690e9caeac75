// The request table read both ways: what a form writes, the same form reads
// back, and what fits no form is named for the log.
#include <gtest/gtest.h>

#include "net/protocol.h"

namespace qm {
namespace {

// Gives one text for each field kind, in a shape its kind accepts, so the round trip below can
// fill any form in the table without a request written by hand. The views point at string literals
// and stay valid after the return. There is no default case: a kind without a case of its own gets
// the empty text of the last return.
std::string_view sampleOf(FieldKind kind) {
  using F = FieldKind;
  switch (kind) {
    case F::Uid: return "anna";
    case F::Password: return "pw_1";
    case F::Name: return "club";
    case F::Version: return "1.682";
    case F::Whole: return "5000";
    case F::Seconds: return "181";
    case F::Offset: return "29.5";
    case F::DateTime: return "2024-05-01 10:00:00";
    // Holds a space, which also separates the fields of a game request, so reading it back shows
    // that both words land in one field.
    case F::PageKey: return "top top";
    case F::Day: return "2024-05-01";
    case F::Token: return "g17";
    case F::PushId: return "webpush:eyJlbmRwb2ludCI6Imh0dHBzOi8vcHVzaC5leGFtcGxlLm9yZy94In0";
    case F::OptToken: return "";
    case F::Turns: return "[[0,0,6,[[1,0,0],[2,-1,0]]],[0,0,0,0]]";
    case F::Letters: return "QUIZ";
    case F::OptWord: return "";
    case F::GameKind: return "DCA";
    case F::Email: return "a@b.example";
    case F::YesNo: return "No";
    case F::Dictionary: return "NASPA";
    case F::Empty: return "";
    case F::ChatText: return "well played, bob";
    case F::SearchLetters: return "quiz";
  }
  return "";
}

TEST(Protocol, EveryFormReadsBackWhatItWrites) {
  // Walks the table itself, so a form added there is covered without a change here, as long as
  // sampleOf knows its field kinds.
  for (const RequestForm& form : requestForms()) {
    std::vector<std::string_view> values;
    for (const FormField& f : form.fields) values.push_back(sampleOf(f.kind));
    std::string built = buildRequest(form.name, values);
    ParsedRequest p = parseRequest(form.channel, built);
    // Stops the whole test at the first form that does not read back, because the next line
    // dereferences p.form.
    ASSERT_TRUE(p.form) << built << ": " << p.problem;
    EXPECT_EQ(p.form->name, form.name) << built;
    EXPECT_EQ(p.code, form.code);
    EXPECT_EQ(std::vector<std::string>(values.begin(), values.end()), p.fields) << built;
  }
}

TEST(Protocol, RequestsThatFitNoFormSayWhy) {
  // The separator of the word channel, kept as a string of its own: written in one literal, the
  // "a" of "anna" would be taken as another hex digit of the escape.
  const std::string B = "\x1d";
  const struct {
    Channel channel;
    std::string request;
    std::string problem;
  } cases[] = {
      {Channel::game, "", "no request code"},
      {Channel::game, "10", "no request code"},
      {Channel::game, "102anna pw 1.6", "no separator after the code"},
      {Channel::word, "213 ABC 9", "no separator after the code"},
      {Channel::game, "999 anna", "unknown code"},
      {Channel::word, "074" + B + "anna", "unknown code"},
      {Channel::game, "074 anna extra", "wrong number of fields"},
      {Channel::game, "027 anna 2001-01-01 12:00:00", "wrong number of fields"},
      {Channel::game, "074 an\x01na", "bytes that are not text"},
      {Channel::word, "202" + B + "c\xff", "bytes that are not text"},
      {Channel::game, "074 anna!", "bad user id"},
      {Channel::game, "018 anna bob 120", "bad game length"},
      {Channel::game, "027 anna 2001-13-01 12:00:00 2001-01-01 13:00:00", "bad date-time"},
      {Channel::game, "061 anna 5 [[0,0,{}]] ABC", "bad turn record"},
      {Channel::game, "017 x", "unexpected field"},
      {Channel::game, "076 anna webpush:eyJ+", "bad push subscription"},
      {Channel::game, "076 anna webpush:" + std::string(4097, 'A'), "bad push subscription"},
      {Channel::game, "076 anna " + std::string(65, 'A'), "bad push id"},
  };
  // A refused request must leave no fields behind, even where the early ones were sound, as "anna"
  // is in "074 anna extra".
  for (const auto& c : cases) {
    ParsedRequest p = parseRequest(c.channel, c.request);
    EXPECT_FALSE(p.form) << c.request;
    EXPECT_EQ(p.problem, c.problem) << c.request;
    EXPECT_TRUE(p.fields.empty()) << c.request;
  }
}

}  // namespace
}  // namespace qm
