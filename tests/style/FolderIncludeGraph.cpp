/*
 * addSource only records each source's path and include lines as written. Each query resolves them
 * later in fileIncluded, so a quoted include is found beside its file whatever order the sources
 * came in. includes() turns resolved lines into edges between folders and their directories,
 * dropping includes within one directory. cycles, subFolderCycles and libraryCycles each pick a
 * level and pass IncludeSteps to cyclesOf. cyclesOf folds folders into units, keeps the earliest
 * include per edge, groups folders with reachingGroups and draws one round per group with
 * shortestRound.
 */
#include "style/FolderIncludeGraph.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <sstream>
#include <tuple>

namespace {

std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    std::stringstream in(path);
    std::string part;
    // Splitting keeps empty parts: "a//b" gives a, "", b, and a leading '/' gives an empty first
    // part. A trailing '/' adds none, since getline stops at the end of input.
    while (std::getline(in, part, '/')) {
        parts.push_back(part);
    }
    return parts;
}

// The path of an include line ("#include", any blanks around the '#'), with
// its delimiters ("app/a/A.h" or <app/a/A.h>), or empty.
std::string includedAsWritten(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') {
        return std::string();
    }
    at = line.find_first_not_of(" \t", at + 1);
    static const std::string kInclude = "include";
    // Only the seven letters are compared. A longer word such as include_next is still refused at
    // the next check, since its next non-blank character is '_'.
    if (at == std::string::npos || line.compare(at, kInclude.size(), kInclude) != 0) {
        return std::string();
    }
    at = line.find_first_not_of(" \t", at + kInclude.size());
    if (at == std::string::npos || (line[at] != '"' && line[at] != '<')) {
        return std::string();
    }
    // The closing delimiter must match the opening one, or the line gives empty. Example: `  #
    // include "a/b.h" // x` gives "a/b.h" with its quotes.
    const size_t end = line.find(line[at] == '"' ? '"' : '>', at + 1);
    return end == std::string::npos ? std::string() : line.substr(at, end - at + 1);
}

// The path with "." and empty parts dropped and each ".." taking back the
// part before it; empty when it climbs above its start.
std::string normalised(const std::string& path)
{
    std::vector<std::string> kept;
    for (const std::string& part : components(path)) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // Example: "a/./b/../c" gives a/c, while "../x" and "a/../../x" give empty.
            if (kept.empty()) {
                return std::string();
            }
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string joined;
    for (const std::string& part : kept) {
        joined += (joined.empty() ? "" : "/") + part;
    }
    return joined;
}

using Graph = std::map<std::string, std::set<std::string>>;

// Tarjan's strongly connected components; only those of two or more nodes.
std::vector<std::set<std::string>> reachingGroups(const Graph& graph)
{
    // index holds the visit order. low holds the smallest index reached through the subtree and
    // through edges to nodes still on the stack. A node whose low equals its index roots a
    // component: every node above it on the stack.
    std::map<std::string, int> index;
    std::map<std::string, int> low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::set<std::string>> groups;
    int next = 0;
    // std::function lets the lambda call itself, so the recursion depth follows the longest chain
    // of edges.
    std::function<void(const std::string&)> visit = [&](const std::string& node) {
        index[node] = low[node] = next++;
        stack.push_back(node);
        onStack.insert(node);
        const auto out = graph.find(node);
        if (out != graph.end()) {
            for (const std::string& to : out->second) {
                if (index.count(to) == 0) {
                    visit(to);
                    low[node] = std::min(low[node], low[to]);
                } else if (onStack.count(to) != 0) {
                    low[node] = std::min(low[node], index[to]);
                }
            }
        }
        if (low[node] != index[node]) {
            return;
        }
        std::set<std::string> group;
        std::string member;
        do {
            member = stack.back();
            stack.pop_back();
            onStack.erase(member);
            group.insert(member);
        } while (member != node);
        // Single nodes are never kept; cyclesOf adds no edge from a unit to itself, so one node
        // cannot be a cycle.
        if (group.size() > 1) {
            groups.push_back(group);
        }
    };
    for (const auto& entry : graph) {
        if (index.count(entry.first) == 0) {
            visit(entry.first);
        }
    }
    std::sort(groups.begin(), groups.end(),
              [](const std::set<std::string>& a, const std::set<std::string>& b) { return *a.begin() < *b.begin(); });
    return groups;
}

// The shortest way from start back to start inside the group (breadth first,
// neighbours in name order), as the folders after start.
std::vector<std::string> shortestRound(const Graph& graph, const std::set<std::string>& group, const std::string& start)
{
    std::map<std::string, std::string> cameFrom;
    std::deque<std::string> queue{start};
    while (!queue.empty()) {
        const std::string node = queue.front();
        queue.pop_front();
        // Every node put in the queue is a group member and so has an entry in graph, which
        // cyclesOf ensures; at() finds it.
        for (const std::string& to : graph.at(node)) {
            if (group.count(to) == 0) {
                continue;
            }
            if (to == start) {
                std::vector<std::string> round{start};
                // Example: for a→b, b→c, c→a from a, b is reached from a, then c from b. c's edge
                // to a then builds [b, c, a] by walking back.
                for (std::string back = node; back != start; back = cameFrom.at(back)) {
                    round.insert(round.begin(), back);
                }
                return round;
            }
            if (cameFrom.count(to) == 0) {
                cameFrom[to] = node;
                queue.push_back(to);
            }
        }
    }
    return {};
}

} // namespace

std::string FolderIncludeGraph::folderOf(const std::string& path)
{
    const std::vector<std::string> parts = components(path);
    if (parts.size() <= 2) {
        return parts.empty() ? std::string() : parts[0];
    }
    if (parts.size() == 3) {
        return parts[0] + "/" + parts[1];
    }
    return parts[0] + "/" + parts[1] + "/" + parts[2];
}

std::string FolderIncludeGraph::subFolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void FolderIncludeGraph::addSource(const std::string& path, const std::string& text)
{
    // The path is kept even for a source without includes, since fileIncluded looks up other
    // sources by it.
    sources.insert(path);
    std::stringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string included = includedAsWritten(line);
        if (!included.empty()) {
            written.push_back(Written{path, number, included});
        }
    }
}

// As the compiler finds it with src as the one include folder: a quoted path
// first beside the including file (a path that starts with "." or ".." only
// there, since nothing else finds it), then under src; a bracketed one under
// src. The file found, relative to the root; a file directly in src, or
// outside it, is no folder's: empty.
std::string FolderIncludeGraph::fileIncluded(const Written& include) const
{
    // The delimiters are stripped: "a/b.h" becomes a/b.h.
    const std::string path = include.included.substr(1, include.included.size() - 2);
    std::string file = "src/" + path;
    if (include.included.front() == '"') {
        // For a file with no '/', rfind gives npos, and npos + 1 wraps to 0, so own is empty.
        const std::string own = include.file.substr(0, include.file.rfind('/') + 1);
        const std::string beside = normalised(own + path);
        // Example: from src/app/x/A.cpp, "B.h" becomes src/app/x/B.h only if that source was
        // added, and src/B.h otherwise.
        if (path.compare(0, 2, "./") == 0 || path.compare(0, 3, "../") == 0 || sources.count(beside) != 0) {
            file = beside;
        }
    }
    file = normalised(file);
    // A path outside src, or one of fewer than three parts such as src/B.h, names no folder. A
    // beside path that normalised to empty fails here too.
    if (file.compare(0, 4, "src/") != 0 || components(file).size() < 3) {
        return std::string();
    }
    return file;
}

std::vector<FolderIncludeGraph::Include> FolderIncludeGraph::includes() const
{
    std::vector<Include> found;
    for (const Written& include : written) {
        const std::string file = fileIncluded(include);
        // Directories are compared, not folders, so an include between two directories of one
        // folder stays for subFolderCycles.
        if (file.empty() || subFolderOf(file) == subFolderOf(include.file)) {
            continue;
        }
        found.push_back(Include{folderOf(include.file), folderOf(file), subFolderOf(include.file), subFolderOf(file),
                                include.file, include.line, include.included});
    }
    return found;
}

std::string FolderIncludeGraph::unitOf(const std::string& folder, const std::vector<std::string>& units)
{
    for (const std::string& unit : units) {
        // A unit takes itself and folders below it at a '/' boundary, so src/win takes src/win/a
        // but not src/windows. The first matching unit wins, and a folder under none is its own
        // unit.
        if (folder == unit || folder.compare(0, unit.size() + 1, unit + "/") == 0) {
            return unit;
        }
    }
    return folder;
}

std::vector<IncludeCycle> FolderIncludeGraph::cyclesOf(const std::vector<IncludeStep>& steps,
                                                       const std::vector<std::string>& units)
{
    Graph graph;
    std::map<std::pair<std::string, std::string>, IncludeStep> firstInclude;
    for (const IncludeStep& given : steps) {
        const std::string from = unitOf(given.from, units);
        const std::string to = unitOf(given.to, units);
        // A step inside one unit is dropped, so no self edge reaches reachingGroups.
        if (from == to) {
            continue;
        }
        graph[from].insert(to);
        // Every target gets an entry even with no edges out, which reachingGroups and
        // shortestRound's graph.at rely on.
        graph[to];
        const IncludeStep step{from, to, given.file, given.line, given.included};
        auto [known, added] = firstInclude.emplace(std::make_pair(from, to), step);
        // Of several includes behind one edge, the earliest by file path and then line is kept,
        // whatever order the steps came in.
        if (!added && std::tie(step.file, step.line) < std::tie(known->second.file, known->second.line)) {
            known->second = step;
        }
    }
    std::vector<IncludeCycle> found;
    for (const std::set<std::string>& group : reachingGroups(graph)) {
        const std::vector<std::string> round = shortestRound(graph, group, *group.begin());
        IncludeCycle cycle;
        std::string from = *group.begin();
        for (const std::string& to : round) {
            // The round only follows graph edges, so each pair, starting from the first folder,
            // has its step in firstInclude.
            cycle.push_back(firstInclude.at({from, to}));
            from = to;
        }
        found.push_back(cycle);
    }
    return found;
}

std::vector<IncludeCycle> FolderIncludeGraph::cycles(const std::vector<std::string>& units) const
{
    std::vector<IncludeStep> steps;
    for (const Include& include : includes()) {
        steps.push_back(
            IncludeStep{include.fromFolder, include.toFolder, include.file, include.line, include.included});
    }
    return cyclesOf(steps, units);
}

std::vector<IncludeCycle> FolderIncludeGraph::subFolderCycles(const std::vector<std::string>& units) const
{
    std::vector<IncludeStep> steps;
    for (const Include& include : includes()) {
        // Only includes staying inside one folder give steps here; includes between folders belong
        // to cycles().
        if (include.fromFolder == include.toFolder) {
            steps.push_back(
                IncludeStep{include.fromSubFolder, include.toSubFolder, include.file, include.line, include.included});
        }
    }
    return cyclesOf(steps, units);
}

std::vector<IncludeCycle> FolderIncludeGraph::libraryCycles() const
{
    std::set<std::string> libraries;
    for (const Include& include : includes()) {
        for (const std::string& folder : {include.fromFolder, include.toFolder}) {
            const std::vector<std::string> parts = components(folder);
            // A folder of two parts or more gives its library src/<library>; src alone gives none.
            if (parts.size() >= 2) {
                libraries.insert(parts[0] + "/" + parts[1]);
            }
        }
    }
    return cycles(std::vector<std::string>(libraries.begin(), libraries.end()));
}
