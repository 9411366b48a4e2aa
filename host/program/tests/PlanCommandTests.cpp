// "veltrona plan" on projects of the shipped catalogue: a plan makes the groups and members it lists,
// export and import are each other's inverse, a refused file changes nothing and says where, and a
// question of the editor stops the import unless --yes answers it.
#include "host/catalogue/CatalogueModel.h"
#include "host/objects/ProjectFactory.h"
#include "host/program/DemoConfiguration.h"
#include "host/program/VeltronaCommands.h"
#include "testsupport/Scratch.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace testsupport;

namespace {

// status stays -1 unless RunVeltrona ran and set it.
struct Outcome
{
    int status = -1;
    std::string out, err;
};

std::shared_ptr<const Catalogue> Shipped()
{
    // The catalogue is loaded once per process. A failed load records a test failure, and every
    // later call then gets nullptr.
    static std::shared_ptr<const Catalogue> catalogue = [] {
        std::string error;
        std::optional<Catalogue> loaded = Catalogue::Load(Catalogue::DefaultPath(), &error);
        EXPECT_TRUE(loaded) << error;
        return loaded ? std::make_shared<const Catalogue>(std::move(*loaded)) : nullptr;
    }();
    return catalogue;
}

Outcome Veltrona(std::vector<std::string> arguments)
{
    std::ostringstream out, err;
    // The catalogue loader ignores the path and the error pointer it is given and always hands
    // back the shipped catalogue. The remaining two fields stay empty.
    CommandEnvironment environment{out, err, [](const std::string&, std::string*) { return Shipped(); },
                                   nullptr, nullptr};
    Outcome o;
    o.status = RunVeltrona(arguments, environment);
    o.out = out.str();
    o.err = err.str();
    return o;
}

// The demo's configuration (groups 1 to 32 and singles, scenes and an effect) in a project of its own.
void MakeDemo(const std::string& path)
{
    // Each ASSERT in this void helper returns from the helper only, so a caller goes on even when
    // the demo could not be made.
    std::string error;
    auto model = CatalogueModel::Build(Shipped(), &error);
    ASSERT_TRUE(model) << error;
    // Builds the project with the demo's options, then opens a session on it so that ConfigureDemo
    // can fill in the configuration.
    ASSERT_TRUE(CreateGatewayProject(path, *Shipped(), DemoProjectOptions(), &error)) << error;
    auto session = HostSession::Open(path, model, &error);
    ASSERT_TRUE(session) << error;
    ASSERT_TRUE(ConfigureDemo(*session, &error)) << error;
}

// Ten members in four groups and two singles, the names with commas, quotes and umlauts; written as a
// spreadsheet set to German writes it: semicolons and a byte-order mark.
const char* const kPlan = "\xEF\xBB\xBF"
                          "kind;number;name;type;groups;single\r\n"
                          "group;1;Büro Nord;;;\r\n"
                          "group;2;\"Flur, Ost\";;;\r\n"
                          "group;3;\"Der \"\"Saal\"\"\";;;\r\n"
                          "group;4;Küche;;;\r\n"
                          "member;1;Leuchte 1;LED module;1;no\r\n"
                          "member;2;\"Tisch, links\";LED module;1 2;no\r\n"
                          "member;3;Ärger;Fluorescent lamp;2;\r\n"
                          "member;4;\"Spot \"\"A\"\"\";led module;3;no\r\n"
                          "member;5;Spot B;LED module;3;no\r\n"
                          "member;6;Herd;Incandescent lamp;4;no\r\n"
                          "member;7;Fenster;LED module;4;no\r\n"
                          "member;8;Notlicht;Emergency lighting;;yes\r\n"
                          "member;9;ÄÖÜäöüßÄÖÜäöüßÄÖÜäöüßÄÖÜäöüß;LED module;;YES\r\n"
                          "member;10;Zehn;Discharge lamp;1  2 3 4;no\r\n"
                          ";;;;;\r\n";

// Export writes commas and no byte-order mark, and adds the random address and assigned columns.
// It spells types the catalogue's way ("led module" becomes "LED module") and writes an empty
// single as no and YES as yes. It collapses "1  2 3 4" to "1 2 3 4" and drops the empty last row.
const char* const kExported = "kind,number,name,type,groups,single,random address,assigned\r\n"
                              "group,1,Büro Nord,,,,,\r\n"
                              "group,2,\"Flur, Ost\",,,,,\r\n"
                              "group,3,\"Der \"\"Saal\"\"\",,,,,\r\n"
                              "group,4,Küche,,,,,\r\n"
                              "member,1,Leuchte 1,LED module,1,no,,\r\n"
                              "member,2,\"Tisch, links\",LED module,1 2,no,,\r\n"
                              "member,3,Ärger,Fluorescent lamp,2,no,,\r\n"
                              "member,4,\"Spot \"\"A\"\"\",LED module,3,no,,\r\n"
                              "member,5,Spot B,LED module,3,no,,\r\n"
                              "member,6,Herd,Incandescent lamp,4,no,,\r\n"
                              "member,7,Fenster,LED module,4,no,,\r\n"
                              "member,8,Notlicht,Emergency lighting,,yes,,\r\n"
                              "member,9,ÄÖÜäöüßÄÖÜäöüßÄÖÜäöüßÄÖÜäöüß,LED module,,yes,,\r\n"
                              "member,10,Zehn,Discharge lamp,1 2 3 4,no,,\r\n";

} // namespace

TEST(PlanCommand, APlanMakesItsGroupsAndMembersAndExportImportIsTheIdentity)
{
    ScratchDir dir;
    const std::string project = dir.File("site.veltrona"), plan = dir.File("plan.csv"),
                      exported = dir.File("exported.csv");
    // "new" makes a fresh project, and its bytes are kept to compare after the dry run.
    ASSERT_EQ(Veltrona({"new", project}).status, kExitOk);
    WriteAll(plan, kPlan);
    const std::string fresh = ReadAll(project);
    Outcome o = Veltrona({"plan", "import", project, plan, "--dry-run"});
    ASSERT_EQ(o.status, kExitOk) << o.err;
    // A fresh project already has group 1 named "Group", so the plan renames it instead of
    // creating it.
    EXPECT_NE(o.out.find("group 1 \"Group\": renamed \"Büro Nord\"\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("member 2 \"Tisch, links\": new in groups 1 2, LED module\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("member 8 \"Notlicht\": new single, Emergency lighting\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("Dry run: the project is unchanged."), std::string::npos);
    EXPECT_TRUE(ReadAll(project) == fresh) << "the project changed";

    o = Veltrona({"plan", "import", project, plan});
    ASSERT_EQ(o.status, kExitOk) << o.err;
    // A real import reports that the device now needs a download.
    EXPECT_NE(o.out.find("needs a download"), std::string::npos) << o.out;
    ASSERT_EQ(Veltrona({"plan", "export", project, exported}).status, kExitOk);
    EXPECT_EQ(ReadAll(exported), kExported);

    // Read back, the exported plan changes nothing: not a parameter, not a byte.
    const std::string params = Veltrona({"params", project}).out;
    const std::string bytes = ReadAll(project);
    // Importing the export back finds nothing to change.
    o = Veltrona({"plan", "import", project, exported});
    ASSERT_EQ(o.status, kExitOk) << o.err;
    EXPECT_EQ(o.out, "The project is as the plan says; nothing is changed.\n");
    EXPECT_EQ(Veltrona({"params", project}).out, params);
    EXPECT_TRUE(ReadAll(project) == bytes) << "the project changed";

    // The same round trip on the demo's configuration, with scenes, an effect and groups above 16.
    const std::string demo = dir.File("demo.veltrona");
    MakeDemo(demo);
    ASSERT_EQ(Veltrona({"plan", "export", demo, exported}).status, kExitOk);
    const std::string demoParams = Veltrona({"params", demo}).out;
    // The demo's scenes, its effect and its groups above 16 survive the round trip: the params
    // listing is unchanged.
    o = Veltrona({"plan", "import", demo, exported});
    EXPECT_EQ(o.status, kExitOk) << o.err;
    EXPECT_EQ(Veltrona({"params", demo}).out, demoParams);
}

TEST(PlanCommand, ARefusedPlanChangesNothingAndNamesLineAndColumn)
{
    ScratchDir dir;
    // Groups 1 to 32 and singles.
    const std::string project = dir.File("demo.veltrona"), plan = dir.File("plan.csv");
    MakeDemo(project);
    const std::string header = "kind,number,name,type,groups,single,random address,assigned\n";
    const std::string good = "group,1,Hall,,,,,\ngroup,17,Small,,,,,\nmember,1,A,LED module,1,no,,\n"
                             "member,11,Exit,Emergency lighting,,yes,,\n";
    struct Case
    {
        std::string rows;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"grp,2,Office,,,,,\n", {"line 6, column 1 (kind): unknown kind 'grp'"}},
        {"member,2,B,Halogen,1,no,,\n",
         {"line 6, column 4 (type): unknown type 'Halogen'; the types are Fluorescent lamp, Emergency "
          "lighting"}},
        {"group,33,Far,,,,,\n",
         {"line 6, column 2 (number): group 33 is out of range: this gateway has groups 1 to 32"}},
        {"member,65,B,LED module,1,no,,\n", {"line 6, column 2 (number): member 65 is out of range"}},
        {"member,x,B,LED module,1,no,,\n", {"line 6, column 2 (number): 'x' is no number"}},
        {"member,2,B,LED module,17,no,,\nmember,3,C,LED module,17,no,,\nmember,4,D,LED module,17,no,,\n",
         {"line 8, column 5 (groups): group 17 takes 2 gear at most; this is its third"}},
        {"member,1,Again,LED module,1,no,,\n",
         {"line 6, column 2 (number): member 1 is listed twice (first on line 4)"}},
        {"member,2,ÄÖÜäöüßÄÖÜäöüßÄÖÜäöüßÄÖÜäöüßx,LED module,1,no,,\n",
         {"line 6, column 3 (name): the name is longer than the editor takes (28 characters)"}},
        {"member,2,B,LED module,5,no,,\n", {"line 6, column 5 (groups): group 5 has no row of its own"}},
        {"member,2,B,LED module,1,yes,,\n", {"line 6, column 5 (groups): a single is in no group"}},
        {"member,2,B,LED module,,no,,\n",
         {"line 6, column 5 (groups): the member is in no group and no single"}},
        {"member,2,B,LED module,1,maybe,,\n", {"line 6, column 6 (single): 'maybe' is neither yes nor no"}},
        {"member,2,B,LED module,1,no,0x1000000,\n",
         {"line 6, column 7 (random address): '0x1000000' is no random"}},
        {"member,2,B,LED module,1 x,no,,\n", {"line 6, column 5 (groups): 'x' is no group of this gateway"}},
        {"member,2,\"B,LED module,1,no,,\n", {"line 6, column 3: the quote opened here never closes"}},
        {"group,2,\"A\"B,,,,,\n", {"line 6, column 3: text follows the closing quote"}},
        {"group,2,Hall,LED module,,,,\n", {"line 6, column 4 (type): a group has no type"}},
        // Every row is checked: both faults are named.
        {"grp,2,Office,,,,,\nmember,3,C,LED module,9,no,,\n",
         {"line 6, column 1 (kind)", "line 7, column 5 (groups): group 9 has no row of its own"}},
    };
    // The project's bytes are taken once; every refused case must leave them exactly so.
    const std::string before = ReadAll(project);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        WriteAll(plan, header + good + c.rows);
        Outcome o = Veltrona({"plan", "import", project, plan, "--yes"});
        // A refusal exits with kExitFailure and writes nothing to standard output. Each fault it
        // names is prefixed with the file's name.
        EXPECT_EQ(o.status, kExitFailure);
        for (const std::string& says : c.says)
            EXPECT_NE(o.err.find("plan.csv: " + says), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("the plan is refused; the project is unchanged."), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_TRUE(ReadAll(project) == before) << "the project changed";
    }
    // The file as a whole: its header, and what the editor keeps.
    const std::pair<std::string, std::string> files[] = {
        {"", "plan.csv: the file is empty"},
        {"kind,number,title\n", "plan.csv: line 1, column 3: 'title' is no column of a plan"},
        {"kind,number\ngroup,1\n", "plan.csv: line 1: the header row has no column 'name'"},
        {header + "member,11,Exit,Emergency lighting,,yes,,\n", "plan.csv: the plan has no group"},
        {header + "group,1,Hall,,,,,\n", "plan.csv: the plan has no single"},
    };
    // These are file-wide checks: an empty file, an unknown header column, a missing name column,
    // and plans with no group or no single even though their rows are valid.
    for (const auto& [text, says] : files) {
        SCOPED_TRACE(text);
        WriteAll(plan, text);
        Outcome o = Veltrona({"plan", "import", project, plan, "--yes"});
        EXPECT_EQ(o.status, kExitFailure);
        EXPECT_NE(o.err.find(says), std::string::npos) << o.err;
        EXPECT_TRUE(ReadAll(project) == before) << "the project changed";
    }
    // The plan that would have been accepted is.
    WriteAll(plan, header + good);
    // The header with good alone is accepted, so each refusal above came from the rows added to
    // it.
    EXPECT_EQ(Veltrona({"plan", "import", project, plan, "--yes"}).status, kExitOk);
}

TEST(PlanCommand, AQuestionOfTheEditorStopsTheImportUnlessYesAnswersIt)
{
    ScratchDir dir;
    const std::string project = dir.File("demo.veltrona"), plan = dir.File("plan.csv");
    MakeDemo(project);
    ASSERT_EQ(Veltrona({"plan", "export", project, plan}).status, kExitOk);
    // Without the meeting room, which the demo's scenes use.
    std::string text = ReadAll(plan);
    // The rows are removed with their CRLF endings, as the export writes them. Each one must be
    // present, or the edit would miss it.
    for (const char* row : {"group,3,Meeting room,,,,,\r\n", "member,6,Pendant table,LED module,3,no,,\r\n",
                            "member,7,Wallwasher,LED module,3,no,,\r\n"}) {
        const std::size_t at = text.find(row);
        ASSERT_NE(at, std::string::npos) << row;
        text.erase(at, std::string(row).size());
    }
    WriteAll(plan, text);
    const std::string before = ReadAll(project);
    // Deleting group 3 raises the editor's question about scenes. Without --yes the import fails
    // and leaves the project as it was.
    Outcome o = Veltrona({"plan", "import", project, plan});
    EXPECT_EQ(o.status, kExitFailure);
    EXPECT_NE(
        o.err.find(
            "stops at a question of the editor (--yes answers it):\n  Scene assignments getting lost\n"),
        std::string::npos)
        << o.err;
    EXPECT_TRUE(ReadAll(project) == before) << "the project changed";

    // A dry run does not stop at the question: it lists the deletions, quotes the question with
    // its "Continue?" line, and succeeds.
    o = Veltrona({"plan", "import", project, plan, "--dry-run"});
    EXPECT_EQ(o.status, kExitOk) << o.err;
    EXPECT_EQ(o.out, "group 3 \"Meeting room\": deleted\n"
                     "member 6 \"Pendant table\": deleted\n"
                     "member 7 \"Wallwasher\": deleted\n"
                     "Without --yes the import would stop at a question of the editor:\n"
                     "  Scene assignments getting lost\n"
                     "  Continue?\n"
                     "Dry run: the project is unchanged.\n");
    EXPECT_TRUE(ReadAll(project) == before) << "the project changed";

    o = Veltrona({"plan", "import", project, plan, "--yes"});
    EXPECT_EQ(o.status, kExitOk) << o.err;
    const std::string exported = dir.File("after.csv");
    ASSERT_EQ(Veltrona({"plan", "export", project, exported}).status, kExitOk);
    // After --yes, a fresh export equals the edited text byte for byte, so the deletions and
    // nothing else were applied.
    EXPECT_EQ(ReadAll(exported), text);
}
