// The include graph of the source folders: a folder is src/<library>/<folder>
// (a file directly in src/<library> belongs to src/<library>, src/main.cpp to
// src), and an edge leads from a file's folder to the folder of every
// project header it includes, found as the compiler finds it with src as
// the include folder: "library/folder/file.h" and <library/folder/file.h>,
// and a quoted path beside the including file ("../folder/file.h", or a
// file of that folder that the sources hold). An include of a file directly
// in src or outside it, or of a file in the including file's own folder,
// adds nothing. The house keeps these edges one way: a cycle is a finding,
// reported with the include line behind each of its steps.
//
// Folders may be joined into one unit first (a unit is a folder prefix such
// as src/windows): edges inside a unit then count for nothing, edges in and
// out of it count as the unit's.
//
// Inside a folder, its sub-folders (src/engine/rdp/session, and a folder
// nested deeper than that) and the files directly in it
// (src/engine/rdp) include each other one way too: the same graph, drawn
// between the directories of one folder, finds their cycles. A round that
// leaves the folder is the folders' own cycle, found there.
//
// A value type without shared state: any thread.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

struct IncludeStep {
    std::string from;     // the folder (or unit) the step leaves
    std::string to;       // the folder (or unit) it reaches
    std::string file;     // the including file, relative to the root
    int line = 0;         // its include line, from 1
    std::string included; // the path as written, with its quotes or brackets

    bool operator==(const IncludeStep& other) const
    {
        return from == other.from && to == other.to && file == other.file && line == other.line &&
               included == other.included;
    }
};

// The steps of one cycle in order; the last step returns to the first's from.
using IncludeCycle = std::vector<IncludeStep>;

class FolderIncludeGraph {
public:
    // The folder of a source path relative to the root ("src/app/session/X.cpp"
    // gives "src/app/session").
    static std::string folderOf(const std::string& path);

    // The directory of a source path relative to the root, the sub-folder it
    // lies in ("src/engine/rdp/session/X.cpp" gives "src/engine/rdp/session",
    // "src/engine/rdp/X.h" gives "src/engine/rdp").
    static std::string subFolderOf(const std::string& path);

    // Reads the include lines of one source; the paths of all the sources
    // added decide where a quoted include is found.
    void addSource(const std::string& path, const std::string& text);

    // One cycle for every group of folders that reach each other, after
    // joining the folders under each unit: the shortest through the group's
    // first folder in name order, each step with its first include in file
    // and line order. In name order of those first folders.
    std::vector<IncludeCycle> cycles(const std::vector<std::string>& units = {}) const;

    // The libraries' own graph: every src/<library> as one unit.
    std::vector<IncludeCycle> libraryCycles() const;

    // The sub-folders' graph inside each folder, as cycles() finds it (a
    // unit's sub-folders count as one with it), from the steps between two
    // directories of one folder.
    std::vector<IncludeCycle> subFolderCycles(const std::vector<std::string>& units = {}) const;

private:
    struct Written {
        std::string file;
        int line;
        std::string included;
    };
    struct Include {
        std::string fromFolder;
        std::string toFolder;
        std::string fromSubFolder;
        std::string toSubFolder;
        std::string file;
        int line;
        std::string included;
    };

    static std::string unitOf(const std::string& folder, const std::vector<std::string>& units);
    static std::vector<IncludeCycle> cyclesOf(const std::vector<IncludeStep>& steps,
                                              const std::vector<std::string>& units);
    std::string fileIncluded(const Written& include) const;
    std::vector<Include> includes() const;

    std::set<std::string> sources;
    std::vector<Written> written;
};
