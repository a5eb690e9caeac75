// Every request layout of both ports and how the server serves it, one row
// each: its form (net/protocol.h, by name and code), its port, what it does
// to the store, the pool of workers that runs it (see Pool), its handler,
// and the check run before its write, if it has one.
#include "server/handlers/handlers.h"

namespace qm::server {

namespace {

constexpr Channel G = Channel::game, W = Channel::word;
constexpr Access None = Access::None, Read = Access::Read, Write = Access::Write;
constexpr Pool Searchers = Pool::Search, Hashers = Pool::Hash, Writers = Pool::Write, Loop = Pool::Loop;

const Route kRoutes[] = {
    // name                    code   port access pool       handler               check before the write
    // Sign-in, status, settings, push registration, solo results, restart.
    {Req::signIn,              "102", G, None,  Hashers,   onSignIn,             nullptr},
    {Req::signInCheck,         "002", G, None,  Hashers,   onLoginTest,          nullptr},
    {Req::status,              "027", G, Read,  Loop,      onStatus,             nullptr},
    {Req::pushRegistration,    "076", G, Write, Writers,   onPushId,             nullptr},
    {Req::settings,            "081", G, Read,  Loop,      onGetSettings,        nullptr},
    {Req::saveSettings,        "082", G, Write, Writers,   onSaveSettings,       nullptr},
    {Req::soloResult,          "061", G, Write, Writers,   onSoloResult,         checkSoloResult},
    {Req::serverRestart,       "017", G, None,  Loop,      onRestart,            nullptr},
    {Req::serverRestartBare,   "017", G, None,  Loop,      onRestart,            nullptr},
    // Friend, random and pro challenges, recorded games and lists. "013" is
    // a lookup run where writes run: the balancers' health check sends it,
    // so that a process whose writes cannot reach the store is taken out.
    {Req::addFriend,           "013", G, Write, Writers,   onFindUser,           nullptr},
    {Req::friendLookup,        "079", G, Read,  Loop,      onFriendInfo,         nullptr},
    {Req::friendChallenge,     "018", G, Write, Writers,   onChallengeFriend,    nullptr},
    {Req::pendingChallenges,   "020", G, Read,  Loop,      onPendingChallenges,  nullptr},
    {Req::acceptChallenge,     "019", G, Write, Writers,   onAcceptChallenge,    nullptr},
    {Req::refuseChallenge,     "080", G, Write, Writers,   onRefuseChallenge,    nullptr},
    {Req::randomChallenge,     "006", G, Write, Writers,   onRandomRequest,      nullptr},
    {Req::randomPoll,          "012", G, Write, Writers,   onRandomPoll,         nullptr},
    {Req::cancelRandom,        "005", G, Write, Writers,   onRandomCancel,       nullptr},
    {Req::randomResult,        "008", G, Write, Writers,   onRandomResult,       checkRandomResult},
    {Req::friendResult,        "022", G, Write, Writers,   onFriendResult,       checkFriendResult},
    {Req::proOffer,            "077", G, Write, Writers,   onProOffer,           nullptr},
    {Req::newChampion,         "078", G, Write, Writers,   onNewChampion,        checkNewChampion},
    {Req::recordedGameAt,      "030", G, Read,  Loop,      onRecordedGameAt,     nullptr},
    {Req::recordedGameOfDay,   "030", G, Read,  Loop,      onRecordedGameOfDay,  nullptr},
    {Req::challengeGame,       "070", G, Read,  Loop,      onChallengeGame,      nullptr},
    {Req::recentGames,         "026", G, Read,  Loop,      onRecentGames,        nullptr},
    {Req::rankings,            "069", G, Read,  Loop,      onRankings,           nullptr},
    // Daily and custom challenges.
    {Req::dailyPlayed,         "074", G, Read,  Loop,      onPlayedToday,        nullptr},
    {Req::customList,          "075", G, Read,  Loop,      onMyChallenges,       nullptr},
    {Req::dailyChallenge,      "001", G, Write, Writers,   onPlayDaily,          nullptr},
    {Req::customChallenge,     "046", G, Write, Writers,   onPlayCustom,         nullptr},
    {Req::dailyResult,         "014", G, Write, Writers,   onDailyResult,        checkDailyResult},
    {Req::dailyQuit,           "014", G, Write, Writers,   onDailyQuit,          checkDailyQuit},
    {Req::customResult,        "054", G, Write, Writers,   onCustomResult,       checkCustomResult},
    {Req::dailyResults,        "115", G, Read,  Loop,      onDailyResults,       nullptr},
    {Req::customResults,       "155", G, Read,  Loop,      onCustomResults,      nullptr},
    {Req::customGame,          "056", G, Read,  Loop,      onCustomGame,         nullptr},
    {Req::resetCustom,         "058", G, Write, Writers,   onReset,              nullptr},
    {Req::dailyArchive,        "016", G, Read,  Loop,      onDailyArchive,       nullptr},
    {Req::customArchive,       "057", G, Read,  Loop,      onCustomArchive,      nullptr},
    {Req::archivedGame,        "059", G, Read,  Loop,      onArchivedGame,       nullptr},
    {Req::ownChallenges,       "048", G, Read,  Loop,      onOwnChallenges,      nullptr},
    {Req::createCustom,        "041", G, Write, Writers,   onCreateCustom,       nullptr},
    {Req::deleteCustom,        "044", G, Write, Writers,   onDeleteCustom,       nullptr},
    {Req::members,             "051", G, Read,  Loop,      onMembers,            nullptr},
    {Req::addMember,           "042", G, Write, Writers,   onAddMember,          nullptr},
    {Req::removeMember,        "043", G, Write, Writers,   onRemoveMember,       nullptr},
    // The word and chat server: searches and reads apart from the game's.
    {Req::wordList,            "213", W, None,  Searchers, onMadeFrom,           nullptr},
    {Req::wordsWith,           "214", W, None,  Searchers, onIncluding,          nullptr},
    {Req::chat,                "203", W, Read,  Searchers, onChatFetch,          nullptr},
    {Req::postChat,            "201", W, Write, Writers,   onChatPost,           nullptr},
    {Req::chatFlag,            "202", W, Read,  Searchers, onChatFlag,           nullptr},
};

}  // namespace

std::span<const Route> routeTable() { return kRoutes; }

}  // namespace qm::server
