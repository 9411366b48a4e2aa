// Tables as spreadsheets write them: what needs quotes gets them and reads back the same, whichever
// separator, byte-order mark and line ends the file has; broken quoting is refused where it is.
#include "exchange/CsvTable.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::vector<std::string>> Fields(const std::vector<CsvRow>& rows)
{
    std::vector<std::vector<std::string>> fields;
    for (const CsvRow& row : rows)
        fields.push_back(row.fields);
    return fields;
}

} // namespace

TEST(CsvTable, WhatNeedsQuotesGetsThemAndReadsBackTheSame)
{
    const std::vector<std::string> row = {"plain", "a, b",    "say \"hi\"", "two\nlines",
                                          "",      "Küche ½", " spaced "};
    const std::string line = CsvLine(row);
    EXPECT_EQ(line, "plain,\"a, b\",\"say \"\"hi\"\"\",\"two\nlines\",,Küche ½, spaced \r\n");
    std::vector<CsvRow> rows;
    ASSERT_TRUE(ReadCsv("h1,h2,h3,h4,h5,h6,h7\r\n" + line, rows, nullptr));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].fields, row);
    // A semicolon table quotes semicolons, not commas.
    EXPECT_EQ(CsvField("a; b", ';'), "\"a; b\"");
    EXPECT_EQ(CsvField("a, b", ';'), "a, b");
}

TEST(CsvTable, SeparatorMarkAndLineEndsAreTheFilesAndRowsKnowTheirLines)
{
    const std::vector<std::vector<std::string>> expected = {
        {"kind", "name"}, {"group", "a,b"}, {"member", ""}};
    for (const char* text :
         {"kind,name\ngroup,\"a,b\"\nmember,\n", "\xEF\xBB\xBFkind;name\r\ngroup;a,b\r\nmember;",
          "kind,name\rgroup,\"a,b\"\rmember,"}) {
        SCOPED_TRACE(text);
        std::vector<CsvRow> rows;
        ASSERT_TRUE(ReadCsv(text, rows, nullptr));
        EXPECT_EQ(Fields(rows), expected);
    }
    // A quoted line break moves the lines of the rows after it; a separator inside quotes on the first
    // line does not choose the separator.
    std::vector<CsvRow> rows;
    ASSERT_TRUE(ReadCsv("\"a;b\",c\nx,\"1\r\n2\n3\"\ny,z\n", rows, nullptr));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].fields, (std::vector<std::string>{"a;b", "c"}));
    EXPECT_EQ(rows[1].line, 2);
    EXPECT_EQ(rows[1].fields[1], "1\r\n2\n3");
    EXPECT_EQ(rows[2].line, 5);
}

TEST(CsvTable, BrokenQuotingIsRefusedWhereItIs)
{
    struct Case
    {
        const char* text;
        int line, column;
        const char* says;
    };
    const Case cases[] = {
        {"a,b\nc,\"open\nstill open", 2, 2, "never closes"},
        {"a,b\n\"x\"y,z", 2, 1, "text follows the closing quote"},
        {"a,b\nc,\"x\"\"\n", 2, 2, "never closes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<CsvRow> rows;
        CsvError error;
        EXPECT_FALSE(ReadCsv(c.text, rows, &error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        EXPECT_NE(error.text.find(c.says), std::string::npos) << error.text;
    }
}
