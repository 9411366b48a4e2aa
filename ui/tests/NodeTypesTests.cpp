// The tree's table of node types against the shipped manual and the model's edits.
#include "ui/NodeTypes.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>

TEST(NodeTypes, EveryNodeTypeOpensItsOwnSectionOfTheManual)
{
    // The source-directory macro is a string literal, so adjacent-literal concatenation builds the
    // path at compile time.
    std::ifstream in(VELTRONA_SOURCE_DIR "/resources/help/461/VeltronaR3_0409.html");
    const std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unopened stream yields an empty string, which would make every anchor check fail for the
    // wrong reason.
    ASSERT_NE(manual.find("<html"), std::string::npos);
    std::set<std::string> anchors;
    // Walks every value from NodeGeneral to NodeEmergencyFeedback, so the node types must be
    // contiguous in that range.
    for (int type = NodeGeneral; type <= NodeEmergencyFeedback; ++type) {
        SCOPED_TRACE(type);
        const NodeTypeInfo* info = FindNodeType(type);
        ASSERT_NE(info, nullptr);
        EXPECT_NE(info->page, nullptr) << "every node shows a page";
        const std::string anchor = NodeHelpAnchor(type);
        // insert returns false on a duplicate, so two types sharing one anchor fail here.
        EXPECT_TRUE(anchors.insert(anchor).second) << anchor;
        // Each anchor must appear as an id attribute in the manual.
        EXPECT_NE(manual.find("id=\"" + anchor + "\""), std::string::npos) << anchor;
    }
    // Just outside the range there is no entry, and an unknown type gets an empty anchor.
    EXPECT_EQ(FindNodeType(0), nullptr);
    EXPECT_EQ(FindNodeType(NodeEmergencyFeedback + 1), nullptr);
    EXPECT_STREQ(NodeHelpAnchor(99), "");
}

TEST(NodeTypes, FoldersMakeTheItemsTheirElementsEdit)
{
    // A folder's New makes what the nodes inside it edit.
    const std::pair<int, int> folders[] = {{NodeGroupsFolder, NodeGroup},
                                           {NodeMembersFolder, NodeMember},
                                           {NodeScenesFolder, NodeScene},
                                           {NodeEffectsFolder, NodeEffect}};
    for (auto [folder, element] : folders) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(FindNodeType(folder)->folder);
        // The folder and its elements carry the same edit item, so New in a folder creates what
        // the elements edit.
        EXPECT_EQ(FindNodeType(folder)->item, FindNodeType(element)->item);
        EXPECT_FALSE(FindNodeType(element)->folder);
        EXPECT_TRUE(FindNodeType(element)->commands & NodeDelete);
    }
    EXPECT_EQ(FindNodeType(NodeDevicesFolder)->item, EditItem::Single);
    EXPECT_FALSE(FindNodeType(NodeEffectStep)->commands & NodeRename);
    EXPECT_EQ(FindNodeType(NodeGeneral)->commands, NodeNoCommand);
}
