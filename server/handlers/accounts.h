// Accounts: sign-in, settings, push ids, solo results, status and the
// operator's message; and the user look-ups that every other group uses.
#pragma once
#include <optional>
#include <string>

#include "server/handlers/service.h"

namespace qm::server {

// The user id as stored (stored ids keep the case they were created with).
std::optional<std::string> storedUserId(Connection& c, const std::string& uid);
// The same, refusing the request when there is no such user.
std::string requireUser(Connection& c, const std::string& uid);
std::string pushIdOf(Connection& c, const std::string& uid);
// User ids name the same player whatever their case, as the database compares them.
bool samePlayer(const std::string& a, const std::string& b);

std::string hashPassword(const std::string& password);

void ensureHousePlayer(Service& s);
// Both give the message as stored now.
SystemMessage setSystemMessage(Service& s, const std::string& message);
SystemMessage readSystemMessage(Connection& c);

}  // namespace qm::server
