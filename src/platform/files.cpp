/*
 * Keeps the identities of a run's inputs and looks outputs up among them; the path and stream
 * overloads resolve an identity, then call the identity overloads.
 */
#include "files.hpp"

namespace velmark {

void InputFiles::add(const std::string& path, std::string name) {
  FileIdentity identity;
  if (identifyPath(path, identity)) add(identity, std::move(name));
}

void InputFiles::add(std::FILE* file, std::string name) {
  FileIdentity identity;
  if (identifyOpenFile(file, identity)) add(identity, std::move(name));
}

void InputFiles::add(const FileIdentity& identity, std::string name) { files_.emplace_back(identity, std::move(name)); }

// The result points into files_, so a later add may invalidate it.
const std::string* InputFiles::find(const FileIdentity& output) const {
  // A file added twice is reported under its first name.
  for (const auto& [identity, name] : files_) {
    if (identity == output) return &name;
  }
  return nullptr;
}

const std::string* InputFiles::find(const std::string& outputPath) const {
  FileIdentity output;
  return identifyPath(outputPath, output) ? find(output) : nullptr;
}

}  // namespace velmark
