// Protected credential storage: the stored passwords, filed by user id, in a
// documents file that only its owner can read or write. Nothing else may hold
// a password on the device.
#pragma once
#include <string>

namespace qm {

// The password filed under userId; "" when none is stored.
std::string storedPassword(const std::string& userId);
// Files password under userId, replacing the one before; false when the
// storage could not be written (the previous content is then unchanged).
bool storePassword(const std::string& userId, const std::string& password);
// Where the storage lives (under the documents directory).
std::string credentialsPath();

// Replaces the file at path with data in one step: a temporary file in the
// same directory, created afresh with exactly the given mode, written and
// flushed to disk, then renamed over the old file. A crash at any moment
// leaves either the old file or the new one, never a mix.
bool writeFileAtomically(const std::string& path, const std::string& data, unsigned mode);

}  // namespace qm
