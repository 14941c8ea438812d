// SPDX-License-Identifier: GPL-3.0-or-later
// replay.cpp: runs a fuzz target once on every file named, or on every file of every folder
// named, without libFuzzer: what the test suite does with the corpora, in the normal build
// and under the sanitizers. Prints one line per input that broke nothing.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"

static bool read_bytes(const std::string& path, std::vector<uint8_t>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            std::fprintf(stderr, "replay: cannot find %s\n", argv[i]);
            return 2;
        }
        if (!S_ISDIR(st.st_mode)) {
            inputs.push_back(argv[i]);
            continue;
        }
        DIR* dir = opendir(argv[i]);
        if (!dir) return 2;
        std::vector<std::string> files;
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') files.push_back(std::string(argv[i]) + "/" + e->d_name);
        closedir(dir);
        std::sort(files.begin(), files.end());
        inputs.insert(inputs.end(), files.begin(), files.end());
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no input\n");
        return 2;
    }

    // Read first: the target works in a scratch folder of its own
    std::vector<std::vector<uint8_t>> contents(inputs.size());
    for (size_t i = 0; i < inputs.size(); i++) {
        if (!read_bytes(inputs[i], contents[i])) {
            std::fprintf(stderr, "replay: cannot read %s\n", inputs[i].c_str());
            return 2;
        }
    }
    LLVMFuzzerInitialize(&argc, &argv);
    for (size_t i = 0; i < inputs.size(); i++) {
        LLVMFuzzerTestOneInput(contents[i].data(), contents[i].size());
        std::fprintf(stderr, "ok %s\n", inputs[i].c_str());
    }
    std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
    return 0;
}
