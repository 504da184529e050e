/*
 * Tests of FolderIncludeGraph, which reads the include lines of source files, maps each file to a
 * folder and reports the rounds those folders' includes make. Every test builds a graph with
 * graphOf, which hands each Source to addSource in list order, then asks for cycles,
 * subFolderCycles or libraryCycles and compares the answer as one-line strings made by written.
 * Table-driven tests wrap each case in SCOPED_TRACE, so a failure names its case. Together the
 * cases fix which include forms count as a step, how units merge folders, which include is named
 * behind a step and where a cycle starts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "style/FolderIncludeGraph.h"

namespace {

// path is relative to the root with forward slashes, as include_cycle_check passes it; text is the
// file's whole content.
struct Source {
    const char* path;
    const char* text;
};

// A cycle as "from -> to (file:line) -> ...", short enough to compare.
std::vector<std::string> written(const std::vector<IncludeCycle>& cycles)
{
    std::vector<std::string> out;
    for (const IncludeCycle& cycle : cycles) {
        // The text starts at the first step's from folder, and each step adds its target and the
        // include behind it. A two-step round therefore reads "a -> b (file:line) -> a
        // (file:line)" and ends where it began. front() needs at least one step in every cycle.
        std::string text = cycle.front().from;
        for (const IncludeStep& step : cycle) {
            text += " -> " + step.to + " (" + step.file + ":" + std::to_string(step.line) + ")";
        }
        out.push_back(text);
    }
    return out;
}

// Sources are added in the order given. The cases below show that the reported include does not
// depend on this order, since it is picked by file and line.
FolderIncludeGraph graphOf(const std::vector<Source>& sources)
{
    FolderIncludeGraph graph;
    for (const Source& source : sources) {
        graph.addSource(source.path, source.text);
    }
    return graph;
}

// folderOf keeps at most two folders below src, so "src/app/session/deeper/File.h" counts as
// src/app/session. A file that lies straight in src or in src/engine keeps its own folder.
TEST(FolderIncludeGraph, FolderOfAPath)
{
    EXPECT_EQ(FolderIncludeGraph::folderOf("src/app/session/RdpManager.cpp"), "src/app/session");
    EXPECT_EQ(FolderIncludeGraph::folderOf("src/app/session/deeper/File.h"), "src/app/session");
    EXPECT_EQ(FolderIncludeGraph::folderOf("src/engine/Flat.h"), "src/engine");
    EXPECT_EQ(FolderIncludeGraph::folderOf("src/main.cpp"), "src");
}

// units lists folders whose folders below count as one. expected holds the written cycles and is
// empty when the folders go one way.
struct CycleCase {
    const char* name;
    std::vector<Source> sources;
    std::vector<std::string> units;
    std::vector<std::string> expected;
};

// Worked cases: a cycle starts at the folder that sorts first, so session comes before startup and
// weblaunch. When several includes make one step, the first by path and then by line wins: B.cpp:3
// beats Z.cpp:1. Of a->b->c->a and a->c->a, only the shorter a->c->a is reported. Spacing inside a
// directive is allowed, while commented includes, #define lines, <QWidget> and "B2.h" (beside its
// file) make no step. A unit is matched on whole folders: src/app/session does not take in
// src/app/sessionx.
TEST(FolderIncludeGraph, FindsEachCycleWithTheIncludeBehindEveryStep)
{
    const std::vector<CycleCase> cases = {
        {"OneWayChain",
         {{"src/app/a/A.cpp", "#include \"app/b/B.h\"\n"},
          {"src/app/b/B.h", "#include \"app/c/C.h\"\n#include \"foundation/log/CommonLog.h\"\n"},
          {"src/app/c/C.h", "#include <QWidget>\n#include <freerdp/freerdp.h>\n"}},
         {},
         {}},
        {"TwoFolders",
         {{"src/app/a/A.cpp", "#include \"app/a/Own.h\"\n\n#include \"app/b/B.h\"\n"},
          {"src/app/b/B.cpp", "// why\n#include \"app/a/A.h\"\n"}},
         {},
         {"src/app/a -> src/app/b (src/app/a/A.cpp:3) -> src/app/a (src/app/b/B.cpp:2)"}},
        {"ThreeFoldersInTheOrderOfTheirSteps",
         {{"src/app/startup/S.cpp", "#include \"app/weblaunch/W.h\"\n"},
          {"src/app/weblaunch/W.cpp", "#include \"app/session/R.h\"\n"},
          {"src/app/session/R.cpp", "#include \"app/startup/S.h\"\n"}},
         {},
         {"src/app/session -> src/app/startup (src/app/session/R.cpp:1) -> src/app/weblaunch "
          "(src/app/startup/S.cpp:1) -> src/app/session (src/app/weblaunch/W.cpp:1)"}},
        {"TheFirstIncludeOfAStepInFileAndLineOrder",
         {{"src/app/b/Z.cpp", "#include \"app/a/A.h\"\n"},
          {"src/app/b/B.cpp", "\n\n#include \"app/a/A.h\"\n#include \"app/a/A2.h\"\n"},
          {"src/app/a/A.cpp", "#include \"app/b/B.h\"\n"}},
         {},
         {"src/app/a -> src/app/b (src/app/a/A.cpp:1) -> src/app/a (src/app/b/B.cpp:3)"}},
        {"TheShortestRoundOfAGroup",
         {{"src/x/a/A.cpp", "#include \"x/b/B.h\"\n#include \"x/c/C.h\"\n"},
          {"src/x/b/B.cpp", "#include \"x/c/C.h\"\n"},
          {"src/x/c/C.cpp", "#include \"x/a/A.h\"\n"}},
         {},
         {"src/x/a -> src/x/c (src/x/a/A.cpp:2) -> src/x/a (src/x/c/C.cpp:1)"}},
        {"TwoSeparateCycles",
         {{"src/p/a/A.cpp", "#include \"p/b/B.h\"\n"},
          {"src/p/b/B.cpp", "#include \"p/a/A.h\"\n"},
          {"src/q/a/A.cpp", "#include \"q/b/B.h\"\n"},
          {"src/q/b/B.cpp", "#include \"q/a/A.h\"\n"}},
         {},
         {"src/p/a -> src/p/b (src/p/a/A.cpp:1) -> src/p/a (src/p/b/B.cpp:1)",
          "src/q/a -> src/q/b (src/q/a/A.cpp:1) -> src/q/a (src/q/b/B.cpp:1)"}},
        {"IncludeForms",
         {{"src/app/a/A.cpp", "  #  include \"app/b/B.h\" // spaced\n"},
          {"src/app/b/B.cpp", "// #include \"app/a/A.h\"\n"
                              "#include \"B2.h\"\n"
                              "#include \"build_settings.h\"\n"
                              "#include <QWidget>\n"
                              "#define X \"app/a/A.h\"\n"
                              "#include \"engine/Flat.h\"\n"},
          {"src/engine/Flat.h", "#include \"app/a/A.h\"\n"}},
         {},
         {"src/app/a -> src/app/b (src/app/a/A.cpp:1) -> src/engine (src/app/b/B.cpp:6) -> src/app/a "
          "(src/engine/Flat.h:1)"}},
        {"FoldersOfAUnitMayKnowEachOther",
         {{"src/windows/main/M.cpp", "#include \"windows/login/L.h\"\n"},
          {"src/windows/login/L.cpp", "#include \"windows/main/M.h\"\n"}},
         {"src/windows"},
         {}},
        {"AUnitInACycle",
         {{"src/windows/main/M.cpp", "#include \"app/x/X.h\"\n"},
          {"src/windows/login/L.cpp", "#include \"windows/main/M.h\"\n"},
          {"src/app/x/X.cpp", "#include \"windows/login/L.h\"\n"}},
         {"src/windows"},
         {"src/app/x -> src/windows (src/app/x/X.cpp:1) -> src/app/x (src/windows/main/M.cpp:1)"}},
        {"AUnitIsAPrefixOfWholeFolders",
         {{"src/app/sessionx/A.cpp", "#include \"app/session/B.h\"\n"},
          {"src/app/session/B.cpp", "#include \"app/sessionx/A.h\"\n"}},
         {"src/app/session"},
         {"src/app/session -> src/app/sessionx (src/app/session/B.cpp:1) -> src/app/session "
          "(src/app/sessionx/A.cpp:1)"}},
    };
    // SCOPED_TRACE adds the case name to any failure inside this iteration.
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(graphOf(c.sources).cycles(c.units)), c.expected);
    }
}

// Unlike folderOf, subFolderOf keeps the file's whole folder however deep it lies, down to
// src/engine/rdp/pixels/nsc.
TEST(FolderIncludeGraph, SubFolderOfAPath)
{
    EXPECT_EQ(FolderIncludeGraph::subFolderOf("src/engine/rdp/session/ClientThread.cpp"), "src/engine/rdp/session");
    EXPECT_EQ(FolderIncludeGraph::subFolderOf("src/engine/rdp/pixels/nsc/NscOpacity.h"), "src/engine/rdp/pixels/nsc");
    EXPECT_EQ(FolderIncludeGraph::subFolderOf("src/engine/rdp/RdpLog.h"), "src/engine/rdp");
    EXPECT_EQ(FolderIncludeGraph::subFolderOf("src/engine/Flat.h"), "src/engine");
}

// Both lists are checked against one graph, so a case shows which of the two views sees its round.
struct SubFolderCase {
    const char* name;
    std::vector<Source> sources;
    std::vector<std::string> units;
    std::vector<std::string> folderCycles;
    std::vector<std::string> subFolderCycles;
};

// Inside one folder its sub-folders and its own files include one way; the
// folders' graph, which sees each folder whole, finds none of these rounds.
TEST(FolderIncludeGraph, SubFoldersOfOneFolderIncludeOneWay)
{
    // "../P.h" in src/engine/rdp/pixels/nsc resolves to pixels, and a bracketed
    // <engine/rdp/session/S.h> is a step like a quoted one. The files straight in src/engine/rdp
    // form a node of their own beside its sub-folders. A round that passes through src/engine/core
    // belongs to the folders' graph only, so subFolderCycles stays empty for it.
    const std::vector<SubFolderCase> cases = {
        {"OneWaySubFolders",
         {{"src/engine/rdp/session/S.cpp",
           "#include \"engine/rdp/pixels/P.h\"\n#include \"engine/rdp/Log.h\"\n#include \"engine/core/C.h\"\n"},
          {"src/engine/rdp/pixels/P.cpp", "#include \"engine/rdp/Log.h\"\n#include \"engine/rdp/pixels/Q.h\"\n"},
          {"src/engine/rdp/pixels/nsc/N.cpp", "#include \"../P.h\"\n"},
          {"src/engine/rdp/Log.h", "#include <winpr/wlog.h>\n"}},
         {},
         {},
         {}},
        {"TwoSubFolders",
         {{"src/engine/rdp/session/S.cpp", "#include \"engine/rdp/Log.h\"\n#include \"../pixels/P.h\"\n"},
          {"src/engine/rdp/pixels/P.cpp", "#include <engine/rdp/session/S.h>\n"}},
         {},
         {},
         {"src/engine/rdp/pixels -> src/engine/rdp/session (src/engine/rdp/pixels/P.cpp:1) -> "
          "src/engine/rdp/pixels (src/engine/rdp/session/S.cpp:2)"}},
        {"ASubFolderAndTheFilesOfItsFolder",
         {{"src/engine/rdp/Context.h", "#include \"engine/rdp/session/S.h\"\n"},
          {"src/engine/rdp/session/S.h", "#include \"engine/rdp/Log.h\"\n"}},
         {},
         {},
         {"src/engine/rdp -> src/engine/rdp/session (src/engine/rdp/Context.h:1) -> src/engine/rdp "
          "(src/engine/rdp/session/S.h:1)"}},
        {"ASubFolderNestedDeeper",
         {{"src/engine/rdp/pixels/nsc/N.cpp", "#include \"engine/rdp/pixels/Features.h\"\n"},
          {"src/engine/rdp/pixels/Surface.cpp", "#include \"nsc/N.h\"\n"},
          {"src/engine/rdp/pixels/nsc/N.h", ""}},
         {},
         {},
         {"src/engine/rdp/pixels -> src/engine/rdp/pixels/nsc (src/engine/rdp/pixels/Surface.cpp:1) -> "
          "src/engine/rdp/pixels (src/engine/rdp/pixels/nsc/N.cpp:1)"}},
        {"ARoundThroughAnotherFolderIsTheFolders",
         {{"src/engine/rdp/pixels/P.cpp", "#include \"engine/core/C.h\"\n"},
          {"src/engine/core/C.cpp", "#include \"engine/rdp/session/S.h\"\n"},
          {"src/engine/rdp/session/S.cpp", "#include \"engine/rdp/pixels/P.h\"\n"}},
         {},
         {"src/engine/core -> src/engine/rdp (src/engine/core/C.cpp:1) -> src/engine/core "
          "(src/engine/rdp/pixels/P.cpp:1)"},
         {}},
        {"SubFoldersOfAUnitMayKnowEachOther",
         {{"src/windows/main/bar/B.cpp", "#include \"windows/main/menu/M.h\"\n"},
          {"src/windows/main/menu/M.cpp", "#include \"windows/main/bar/B.h\"\n"}},
         {"src/windows"},
         {},
         {}},
    };
    for (const SubFolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One graph serves both checks, so asking for one kind of cycle must not change the other.
        const FolderIncludeGraph graph = graphOf(c.sources);
        EXPECT_EQ(written(graph.cycles(c.units)), c.folderCycles);
        EXPECT_EQ(written(graph.subFolderCycles(c.units)), c.subFolderCycles);
    }
}

// The compiler finds a header through src (the one include folder of the
// sources) whether the path is quoted or bracketed, and a quoted one first
// beside the including file: each such include is a step. B.cpp's include
// back makes a cycle of every step from src/app/a to src/app/b.
TEST(FolderIncludeGraph, EveryIncludeFormThatCompilesIsAStep)
{
    // B.cpp includes app/a/A.h, so any step from src/app/a to src/app/b closes this one cycle.
    const Source back = {"src/app/b/B.cpp", "#include \"app/a/A.h\"\n"};
    const std::string cycle = "src/app/a -> src/app/b (src/app/a/A.cpp:1) -> src/app/a (src/app/b/B.cpp:1)";
    struct FormCase {
        const char* line;
        bool step;
    };
    // Each line is the whole text of A.cpp, with no trailing newline. Traces: "../b/B.h" beside
    // src/app/a gives src/app/b, and so does "../../app/b/B.h", which goes up to src.
    // "../../../app/b/B.h" and <../b/B.h> climb above src. "b/B.h" is src/b/B.h, another folder.
    // No src/app/b/B.h is among the sources, yet paths through src still count as steps.
    const std::vector<FormCase> cases = {
        {"#include <app/b/B.h>", true},
        {"#  include  <app/b/B.h> // why", true},
        {"#include\"app/b/B.h\"", true},
        {"#include \"../b/B.h\"", true},
        {"#include \"./../b/B.h\"", true},
        {"#include <app/b/../b/B.h>", true},
        {"#include \"app//b/./B.h\"", true},
        {"#include \"../../app/b/B.h\"", true},
        // Found nowhere but where they say: src/b, and above src.
        {"#include \"b/B.h\"", false},
        {"#include \"../../../app/b/B.h\"", false},
        {"#include <../b/B.h>", false},
        {"// #include <app/b/B.h>", false},
        {"#define B <app/b/B.h>", false},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.line);
        const FolderIncludeGraph graph = graphOf({{"src/app/a/A.cpp", c.line}, back});
        // cycles() is called without units, so every folder stands alone.
        EXPECT_EQ(written(graph.cycles()), c.step ? std::vector<std::string>{cycle} : std::vector<std::string>{});
    }
}

// A quoted path is looked for beside the including file before src: "b/B.h"
// in src/app/Main.cpp is src/app/b/B.h when the sources hold that file, and
// src/b/B.h otherwise.
TEST(FolderIncludeGraph, AQuotedPathBesideTheFileIsFoundThereFirst)
{
    const Source main = {"src/app/Main.cpp", "#include \"b/B.h\"\n"};
    const Source back = {"src/app/b/B.cpp", "#include \"app/Main.h\"\n"};
    // With src/app/b/B.h present, "b/B.h" from src/app/Main.cpp resolves to folder src/app/b, and
    // the round with B.cpp appears.
    EXPECT_EQ(written(graphOf({main, back, {"src/app/b/B.h", ""}}).cycles()),
              std::vector<std::string>{"src/app -> src/app/b (src/app/Main.cpp:1) -> src/app (src/app/b/B.cpp:1)"});
    // Without that file the same include falls to src/b/B.h. Folder src/b includes nothing, so no
    // round forms.
    EXPECT_TRUE(graphOf({main, back}).cycles().empty());
}

// A step names its include as written, brackets or quotes and all.
TEST(FolderIncludeGraph, AStepNamesItsIncludeAsWritten)
{
    // B.cpp's "../a/A.h" resolves beside it to src/app/a, closing the round with A.cpp's bracketed
    // include.
    const std::vector<IncludeCycle> cycles =
        graphOf({{"src/app/a/A.cpp", "#include <app/b/B.h>\n"}, {"src/app/b/B.cpp", "#include \"../a/A.h\"\n"}})
            .cycles();
    ASSERT_EQ(cycles.size(), 1u);
    ASSERT_EQ(cycles[0].size(), 2u);
    // included keeps the brackets or quotes exactly as the line wrote them.
    EXPECT_EQ(cycles[0][0].included, "<app/b/B.h>");
    EXPECT_EQ(cycles[0][1].included, "\"../a/A.h\"");
}

// Folders that never go round may still take the libraries round.
TEST(FolderIncludeGraph, LibraryCyclesAreFoundWhereTheFoldersAreOneWay)
{
    // Folder steps are src/engine/core to src/foundation/log and src/foundation/json to
    // src/engine/api, which never meet. At library level both sides become src/engine and
    // src/foundation and go round. src/main.cpp adds a step from src into src/engine that closes
    // no round.
    const FolderIncludeGraph graph = graphOf({{"src/engine/core/C.cpp", "#include \"foundation/log/L.h\"\n"},
                                              {"src/foundation/json/J.cpp", "#include \"engine/api/A.h\"\n"},
                                              {"src/main.cpp", "#include \"engine/api/A.h\"\n"}});
    EXPECT_TRUE(graph.cycles().empty());
    EXPECT_EQ(written(graph.libraryCycles()),
              std::vector<std::string>{"src/engine -> src/foundation (src/engine/core/C.cpp:1) -> src/engine "
                                       "(src/foundation/json/J.cpp:1)"});
    // Without the include from foundation back into engine, the libraries go one way too.
    EXPECT_TRUE(graphOf({{"src/engine/core/C.cpp", "#include \"foundation/log/L.h\"\n"},
                         {"src/main.cpp", "#include \"engine/api/A.h\"\n"}})
                    .libraryCycles()
                    .empty());
}

} // namespace
