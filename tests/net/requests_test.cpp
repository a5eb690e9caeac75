// Every request as the servers receive it, byte for byte.
#include <gtest/gtest.h>

#include "net/account_messages.h"
#include "net/challenge_messages.h"
#include "net/daily_messages.h"
#include "net/framing.h"
#include "net/protocol.h"
#include "net/word_messages.h"

namespace qm {
namespace {

// The separator is joined on with + because a hex escape takes in every hex digit after it:
// "\x1dABCDEFG" would not end the escape before the A.
const std::string B = "\x1d";  // the word and chat server's separator

// Fields are separated by single spaces, so the number of fields and their order are all the
// server has to go by. Each pair holds the request as built and the exact bytes expected.
TEST(Requests, GameServer) {
  // An empty email is sent as None, since an empty field would leave two spaces in a row. The
  // empty game name in "005 anna " is last, so only a trailing space remains. Numbers are written
  // without padding: 2, 29.5 and 19. The first page of a dated list sends "top top", filling both
  // the date and the time position, and the builder adds the closing 9 itself.
  const std::pair<std::string, std::string> cases[] = {
      {signInRequest("anna", "pw", 1.682), "102 anna pw 1.682"},
      {signInCheckRequest("anna", "pw", 2), "002 anna pw 2"},
      {statusRequest("anna", defaultDateLastReviewed, defaultDateLastSystemMessage),
       "027 anna 2001-01-01 12:00:00 2001-01-01 13:00:00"},
      {pushRegistrationRequest("anna", "push-1"), "076 anna push-1"},
      {settingsRequest("anna"), "081 anna"},
      {saveSettingsRequest("anna", "", "No", "Both", "Yes"), "082 anna None No Both Yes"},
      {saveSettingsRequest("anna", "a@b.example", "Yes", "NASPA", "No"),
       "082 anna a@b.example Yes NASPA No"},
      {soloResultRequest("anna", 192, "[[1,2,180]]", "ABCDE"), "061 anna 192 [[1,2,180]] ABCDE"},
      {serverRestartRequest(), "017 "},
      {addFriendRequest("bob"), "013 bob"},
      {friendLookupRequest("bob"), "079 bob"},
      {friendChallengeRequest("anna", "bob", 181), "018 anna bob 181"},
      {pendingChallengesRequest("anna", firstPageKey), "020 anna top top 9"},
      {pendingChallengesRequest("anna", "2024-05-01 10:00:00"), "020 anna 2024-05-01 10:00:00 9"},
      {acceptChallengeRequest("g17"), "019 g17"},
      {refuseChallengeRequest("g17"), "080 g17"},
      {randomChallengeRequest("anna", 121), "006 anna 121"},
      {randomPollRequest("anna", 121), "012 anna 121"},
      {cancelRandomRequest("anna", ""), "005 anna "},
      {cancelRandomRequest("anna", "r9"), "005 anna r9"},
      {randomResultRequest("anna", 0, "r9", "[]"), "008 anna 0 r9 []"},
      {friendResultRequest("anna", 150, "g17", "[]"), "022 anna 150 g17 []"},
      {proOfferRequest(), "077"},
      {newChampionRequest("anna", 300, "2024-01-02", "[]"), "078 anna 300 2024-01-02 []"},
      {recordedGameRequest(challengeGameKind, "bob", "2024-05-01 10:00:00"),
       "030 CH bob 2024-05-01 10:00:00"},
      {recordedGameRequest(dailyGameKind, "bob", "2024-05-01"), "030 DC bob 2024-05-01"},
      {recordedGameRequest(dailyArchiveGameKind, "bob", "2024-04-30"), "030 DCA bob 2024-04-30"},
      {challengeGameRequest("g17", "bob"), "070 g17 bob"},
      {recentGamesRequest("anna", firstPageKey), "026 anna top top 9"},
      {rankingsRequest(firstRankKey, firstRankUserKey), "069 99999999 ZZZZ"},
      {rankingsRequest(1235, "bob"), "069 1235 bob"},
      {dailyPlayedRequest("anna"), "074 anna"},
      {customListRequest("anna", 181), "075 anna test 9 181"},
      {dailyChallengeRequest("anna"), "001 anna"},
      {customChallengeRequest("club", "bob", "anna", 121), "046 club bob anna 121"},
      {dailyResultRequest("anna", 192, "[]", "QUIZ", 44), "014 anna 192 [] QUIZ 44"},
      {dailyQuitRequest("anna"), "014 anna 0"},
      {customResultRequest("anna", "c5", 192, "[]", "QUIZ", 44), "054 anna c5 192 [] QUIZ 44"},
      {dailyResultsRequest(1), "115 1 20"},
      {dailyResultsRequest(21), "115 21 20"},
      {customResultsRequest("c5", firstCustomScoreKey), "155 c5 5000"},
      {customGameRequest("bob", "c5"), "056 bob c5"},
      {resetCustomRequest("c5"), "058 c5"},
      {dailyArchiveRequest(19), "016 19 9"},
      {customArchiveRequest("club", "bob", CustomArchiveKey{}), "057 club bob 2050-01-01 500 1"},
      {customArchiveRequest("club", "bob", {"2024-05-01", 2, 180}), "057 club bob 2024-05-01 2 180"},
      {archivedGameRequest("bob", "c5-2"), "059 bob c5-2"},
      {ownChallengesRequest("anna", 121), "048 anna 121"},
      {createCustomRequest("anna", "club", 29.5, 121), "041 anna club 29.5 121"},
      {createCustomRequest("anna", "club", 19, 181), "041 anna club 19 181"},
      {deleteCustomRequest("anna", "club", 121), "044 anna club 121"},
      {membersRequest("anna", "club", 121), "051 anna club 121"},
      {addMemberRequest("anna", "club", "bob", 121), "042 anna club bob 121"},
      {removeMemberRequest("anna", "club", "bob"), "043 anna club bob"},
  };
  // Each request is also given to the parser for the same channel. A builder and a parser that
  // stop agreeing on the shape are caught here, even when the expected text was changed along with
  // the builder.
  for (const auto& [built, expected] : cases) {
    EXPECT_EQ(built, expected);
    EXPECT_TRUE(parseRequest(Channel::game, built).form) << built;
  }
}

// A date and time contain a space and so take up two fields. Any code that picks fields by number
// has to count them that way.
TEST(Requests, DateTimesFillTwoPositions) {
  RequestParts p = splitGameRequest(
      statusRequest("anna", defaultDateLastReviewed, defaultDateLastSystemMessage));
  // The three-digit code is not among the fields. The 5 are anna, 2001-01-01, 12:00:00, 2001-01-01
  // and 13:00:00.
  EXPECT_EQ(p.fields.size(), 5u);  // the user id, then date, time, date, time
  // Adding a member sends the game length as a fourth field, while removing one sends just the
  // three names.
  EXPECT_EQ(splitGameRequest(addMemberRequest("a", "c", "m", 121)).fields.size(), 4u);
  EXPECT_EQ(splitGameRequest(removeMemberRequest("a", "c", "m")).fields.size(), 3u);
}

TEST(Requests, WordAndChatServer) {
  // Spaces and commas pass through in chat text because neither separates fields here. The
  // separator itself must not: "a", separator, "b", separator is sent as "ab", as otherwise the
  // text would split and push the cursor and the game kind out of place.
  const std::pair<std::string, std::string> cases[] = {
      {wordListRequest("ABCDEFG", "12"), "213" + B + "ABCDEFG" + B + "12"},
      {wordsWithRequest("QU", "2", "15"), "214" + B + "QU" + B + "2" + B + "15"},
      {chatRequest("c5", firstChatCursor, "PDC"), "203" + B + "c5" + B + "top" + B + "PDC"},
      {postChatRequest("c5", "anna", "well played, bob", "n7", "DC"),
       "201" + B + "c5" + B + "anna" + B + "well played, bob" + B + "n7" + B + "DC"},
      {postChatRequest("c5", "anna", "a" + B + "b" + B, "n7", "DC"),
       "201" + B + "c5" + B + "anna" + B + "ab" + B + "n7" + B + "DC"},
      {chatFlagRequest("c5"), "202" + B + "c5"},
  };
  for (const auto& [built, expected] : cases) {
    EXPECT_EQ(built, expected);
    // The channel has to be word here, as the two servers use different separators.
    EXPECT_TRUE(parseRequest(Channel::word, built).form) << built;
  }
}

}  // namespace
}  // namespace qm
