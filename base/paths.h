// The two directories the program reads and writes: the read-only resource
// directory and the private documents directory. Set once at start-up.
#pragma once
#include <string>

namespace qm {

const std::string& resourceDir();
const std::string& documentsDir();
void setResourceDir(const std::string& dir);
void setDocumentsDir(const std::string& dir);
std::string resourcePath(const std::string& file);
std::string documentsPath(const std::string& file);

}  // namespace qm
