// The two date texts of the local records, as the POSIX locale writes them.
#pragma once
#include <cstdint>
#include <string>

namespace qm {

// Local date and time in the form of "%c": "Sun Mar  3 09:05:07 2024".
std::string posixDateTime(int64_t epochSeconds);
// Local date in the form of "%x": "03/03/24".
std::string posixDate(int64_t epochSeconds);

}  // namespace qm
