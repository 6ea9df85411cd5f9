#pragma once
// What the interface's tests share: scratch files and a steady trace, through the
// installed interface alone.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace velmark::apitest {

// A fresh directory, removed with its contents.
class Scratch {
 public:
  Scratch() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("velmark-api-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string write(const std::string& name, const std::string& content) const {
    const std::string file = (path_ / name).string();
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  std::string path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `count` frames of 20 ms after a comment line, played 100 ms after they were sent.
inline std::string steadyTraceText(int count) {
  std::string text = "# steady\n";
  for (int k = 0; k < count; ++k) {
    text += std::to_string(k) + ";" + std::to_string(20 * k) + ";" + std::to_string(20 * k + 50) + ";" +
            std::to_string(20 * k + 100) + ";0\n";
  }
  return text;
}

// Inputs that cannot be read, each for a reason of its own: a file that is not there,
// a folder, a trace of too few entries, and one whose play-out times step back at
// line 3.
struct UnreadableTraces {
  std::string missing, folder, few, back;
};
inline UnreadableTraces writeUnreadableTraces(const Scratch& scratch) {
  std::filesystem::create_directory(scratch.path("folder"));
  return {scratch.path("missing.txt"), scratch.path("folder"), scratch.write("few.txt", "0;0;0;10;0\n1;20;0;30;0\n"),
          scratch.write("back.txt", "0;0;0;10;0\n1;20;0;30;0\n2;40;0;20;0\n")};
}

// A file that opens but cannot be read (EIO: the start of this process's
// memory is not mapped); none where there is no such file.
#ifdef __linux__
inline constexpr const char* kReadFails = "/proc/self/mem";
#else
inline constexpr const char* kReadFails = nullptr;
#endif

}  // namespace velmark::apitest
