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
    while (std::getline(in, part, '/')) {
        parts.push_back(part);
    }
    return parts;
}

// The quoted path of an include line ("#include", any blanks around the '#'),
// or empty.
std::string quotedInclude(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') {
        return std::string();
    }
    at = line.find_first_not_of(" \t", at + 1);
    static const std::string kInclude = "include";
    if (at == std::string::npos || line.compare(at, kInclude.size(), kInclude) != 0) {
        return std::string();
    }
    at = line.find_first_not_of(" \t", at + kInclude.size());
    if (at == std::string::npos || line[at] != '"') {
        return std::string();
    }
    const size_t end = line.find('"', at + 1);
    return end == std::string::npos ? std::string() : line.substr(at + 1, end - at - 1);
}

// The folder a project include names: "app/session/X.h" is src/app/session,
// "engine/X.h" src/engine; a bare file name names none.
std::string includedFolder(const std::string& included)
{
    const std::vector<std::string> parts = components(included);
    if (parts.size() < 2) {
        return std::string();
    }
    if (parts.size() == 2) {
        return "src/" + parts[0];
    }
    return "src/" + parts[0] + "/" + parts[1];
}

using Graph = std::map<std::string, std::set<std::string>>;

// Tarjan's strongly connected components; only those of two or more nodes.
std::vector<std::set<std::string>> reachingGroups(const Graph& graph)
{
    std::map<std::string, int> index;
    std::map<std::string, int> low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::set<std::string>> groups;
    int next = 0;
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
        for (const std::string& to : graph.at(node)) {
            if (group.count(to) == 0) {
                continue;
            }
            if (to == start) {
                std::vector<std::string> round{start};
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

void FolderIncludeGraph::addSource(const std::string& path, const std::string& text)
{
    const std::string from = folderOf(path);
    std::stringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string included = quotedInclude(line);
        const std::string to = includedFolder(included);
        if (!to.empty() && to != from) {
            includes.push_back(Include{from, to, path, number, included});
        }
    }
}

std::string FolderIncludeGraph::unitOf(const std::string& folder, const std::vector<std::string>& units)
{
    for (const std::string& unit : units) {
        if (folder == unit || folder.compare(0, unit.size() + 1, unit + "/") == 0) {
            return unit;
        }
    }
    return folder;
}

std::vector<IncludeCycle> FolderIncludeGraph::cycles(const std::vector<std::string>& units) const
{
    Graph graph;
    std::map<std::pair<std::string, std::string>, IncludeStep> firstInclude;
    for (const Include& include : includes) {
        const std::string from = unitOf(include.fromFolder, units);
        const std::string to = unitOf(include.toFolder, units);
        if (from == to) {
            continue;
        }
        graph[from].insert(to);
        graph[to];
        const IncludeStep step{from, to, include.file, include.line, include.included};
        auto [known, added] = firstInclude.emplace(std::make_pair(from, to), step);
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
            cycle.push_back(firstInclude.at({from, to}));
            from = to;
        }
        found.push_back(cycle);
    }
    return found;
}

std::vector<IncludeCycle> FolderIncludeGraph::libraryCycles() const
{
    std::set<std::string> libraries;
    for (const Include& include : includes) {
        for (const std::string& folder : {include.fromFolder, include.toFolder}) {
            const std::vector<std::string> parts = components(folder);
            if (parts.size() >= 2) {
                libraries.insert(parts[0] + "/" + parts[1]);
            }
        }
    }
    return cycles(std::vector<std::string>(libraries.begin(), libraries.end()));
}
