#include "base/paths.h"

namespace qm {
namespace {

#ifdef QM_BUILD_RESOURCE_DIR
std::string resources = QM_BUILD_RESOURCE_DIR;
#else
std::string resources = "resources";
#endif
std::string documents = ".";

std::string join(const std::string& dir, const std::string& file) {
  if (dir.empty()) return file;
  return dir.back() == '/' ? dir + file : dir + "/" + file;
}

}  // namespace

const std::string& resourceDir() { return resources; }
const std::string& documentsDir() { return documents; }
void setResourceDir(const std::string& dir) { resources = dir; }
void setDocumentsDir(const std::string& dir) { documents = dir; }
std::string resourcePath(const std::string& file) { return join(resources, file); }
std::string documentsPath(const std::string& file) { return join(documents, file); }

}  // namespace qm
