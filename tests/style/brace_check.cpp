// brace_check <root> <file or folder>...
// Prints <path>:<line>: for every body of if, else, for, while or do without
// braces in the C and C++ sources given (a folder: every source under it,
// paths relative to <root>) and fails when there is one.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "style/UnbracedBodyFinder.h"

namespace fs = std::filesystem;

namespace {

bool isSource(const fs::path& path)
{
    static const std::vector<std::string> kExtensions = {".c", ".cc", ".cpp", ".h", ".hpp"};
    return std::find(kExtensions.begin(), kExtensions.end(), path.extension().string()) != kExtensions.end();
}

std::vector<fs::path> sourcesUnder(const fs::path& root, const std::vector<std::string>& names)
{
    std::vector<fs::path> sources;
    for (const std::string& name : names) {
        const fs::path given = root / name;
        if (fs::is_directory(given)) {
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(given)) {
                if (entry.is_regular_file() && isSource(entry.path())) {
                    sources.push_back(entry.path().lexically_relative(root));
                }
            }
        } else {
            sources.push_back(fs::path(name));
        }
    }
    std::sort(sources.begin(), sources.end());
    return sources;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: brace_check <root> <file or folder>...\n";
        return 2;
    }
    const fs::path root = argv[1];
    const std::vector<fs::path> sources = sourcesUnder(root, std::vector<std::string>(argv + 2, argv + argc));
    size_t count = 0;
    for (const fs::path& source : sources) {
        std::ifstream in(root / source, std::ios::binary);
        if (!in) {
            std::cerr << source.string() << ": cannot be read\n";
            return 2;
        }
        std::ostringstream text;
        text << in.rdbuf();
        const UnbracedBodyFinder finder(text.str());
        for (const UnbracedBody& body : finder.findings()) {
            std::cout << source.string() << ':' << body.line << ": " << body.keyword << " body without braces\n";
            ++count;
        }
    }
    if (count > 0) {
        std::cout << count << " bodies without braces in " << sources.size() << " files\n";
        return 1;
    }
    return 0;
}
