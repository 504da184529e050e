// include_cycle_check <root> [--unit <folder>]...
// Reads the include lines of every C and C++ source under <root>/src and
// fails when the folders' includes go round (and, beside that, when the
// libraries' do, or the sub-folders' inside one folder). Each cycle is printed with the include behind each step.
// A unit's folders count as one: folders that are meant to know each other.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "style/FolderIncludeGraph.h"

namespace fs = std::filesystem;

namespace {

bool isSource(const fs::path& path)
{
    static const std::vector<std::string> kExtensions = {".c", ".cc", ".cpp", ".h", ".hpp"};
    return std::find(kExtensions.begin(), kExtensions.end(), path.extension().string()) != kExtensions.end();
}

void print(const char* what, const std::vector<IncludeCycle>& cycles)
{
    for (const IncludeCycle& cycle : cycles) {
        std::cout << what << " include cycle: " << cycle.front().from;
        for (const IncludeStep& step : cycle) {
            std::cout << " -> " << step.to;
        }
        std::cout << '\n';
        for (const IncludeStep& step : cycle) {
            std::cout << "  " << step.file << ':' << step.line << ": includes " << step.included << '\n';
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: include_cycle_check <root> [--unit <folder>]...\n";
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<std::string> units;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--unit" && i + 1 < argc) {
            units.push_back(argv[++i]);
        } else {
            std::cerr << "unexpected argument " << argv[i] << '\n';
            return 2;
        }
    }
    if (!fs::is_directory(root / "src")) {
        std::cerr << (root / "src").string() << ": no such folder\n";
        return 2;
    }
    std::vector<fs::path> sources;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / "src")) {
        if (entry.is_regular_file() && isSource(entry.path())) {
            sources.push_back(entry.path().lexically_relative(root));
        }
    }
    std::sort(sources.begin(), sources.end());
    FolderIncludeGraph graph;
    for (const fs::path& source : sources) {
        std::ifstream in(root / source, std::ios::binary);
        if (!in) {
            std::cerr << source.string() << ": cannot be read\n";
            return 2;
        }
        std::ostringstream text;
        text << in.rdbuf();
        graph.addSource(source.generic_string(), text.str());
    }
    const std::vector<IncludeCycle> folderCycles = graph.cycles(units);
    const std::vector<IncludeCycle> libraryCycles = graph.libraryCycles();
    const std::vector<IncludeCycle> subFolderCycles = graph.subFolderCycles(units);
    print("folder", folderCycles);
    print("library", libraryCycles);
    print("sub-folder", subFolderCycles);
    if (!folderCycles.empty() || !libraryCycles.empty() || !subFolderCycles.empty()) {
        std::cout << folderCycles.size() + libraryCycles.size() + subFolderCycles.size() << " include cycles in "
                  << sources.size() << " files\n";
        return 1;
    }
    return 0;
}
