// Runs a fuzz target's checks once over files, without libFuzzer: the
// regular test build replays the seed files and earlier findings with it.
//   tovra_replay_<target> FILE_OR_DIRECTORY...
// Exits 0 when every input passed; a failing check aborts. A path that
// cannot be read, or no input at all, is an error (exit status 2).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

bool Fail(const std::string &path) {
    std::fprintf(stderr, "replay: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

// The files at path: path itself, or every file below the folder path.
bool Collect(const std::string &path, std::vector<std::string> &files) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Fail(path);
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return true;
    }
    DIR *d = ::opendir(path.c_str());
    if (!d) return Fail(path);
    std::vector<std::string> names;
    while (dirent *e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(path + "/" + n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto &n : names) {
        if (!Collect(n, files)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (!Collect(argv[i], files)) return 2;
    }
    if (files.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 2;
    }
    for (const auto &f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "replay: %s: cannot be read\n", f.c_str());
            return 2;
        }
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs passed\n", files.size());
    return 0;
}
