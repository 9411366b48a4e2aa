/*
 * Tests of CEtsAccess against a fake host: each test fills a fake::Device with parameters, links
 * and objects, then builds and loads the access layer through Load and checks what reads, writes,
 * traces, resets, walks, journals and holds do to the device. The device must be complete before
 * Load, since loading reads the parameter list once; later changes to a parameter's value, results
 * or lists are made on the fake directly. Parameter 65015 is added to every device that is loaded,
 * because loading writes it. The last two tests need no fixture and probe group address levels and
 * ExpectDone.
 */
#include "access/EtsAccess.h"
#include "access/tests/FakeHost.h"
#include "platform/ClassRegistry.h"
#include "trace/TraceCapture.h"

#include <gtest/gtest.h>

namespace {

class EtsAccessTest : public ::testing::Test
{
protected:
    // Each test gets a fresh fake device, so parameters, failure points and write counters never
    // carry over between tests.
    ComPtr<fake::Device> device = MakeComObject<fake::Device>();

    // Loading is checked with EXPECT rather than ASSERT, so a failed load still returns the access
    // object and the test goes on to report what it sees.
    std::unique_ptr<CEtsAccess> Load()
    {
        auto access = std::make_unique<CEtsAccess>(device.Get());
        EXPECT_EQ(access->LoadDeviceParameterPointers(), S_OK);
        return access;
    }
};

} // namespace

// With failAt = 5 the host's list refuses its fifth item: the four before it are kept, the rest
// are dropped, and the load still answers S_OK.
TEST_F(EtsAccessTest, LoadStopsAtAFailingItemAndStillSucceeds)
{
    for (int n = 1; n <= 10; ++n)
        device->AddInteger(n * 100, n);
    device->AddInteger(65015, 255);
    device->parameters->failAt = 5;
    auto access = Load();
    std::vector<UniqueNr> numbers;
    for (const auto& [n, p] : access->GetParameterMap())
        numbers.push_back(n);
    EXPECT_EQ(numbers, (std::vector<UniqueNr>{100, 200, 300, 400}));
    EXPECT_EQ(access->GetDeviceParameterPointer(500), nullptr);
}

// Loading moves 65015 from 255 to 0 and, on a second load, from 0 to 1, without counting as a
// change by the user.
TEST_F(EtsAccessTest, LoadCounterWrapsAndLoadingIsNoUserChange)
{
    device->AddInteger(65015, 255);
    auto access = Load();
    EXPECT_EQ((*device)[65015].value, Variant::I4(0));
    EXPECT_FALSE(access->IsModified());
    EXPECT_EQ(access->LoadDeviceParameterPointers(), S_OK);
    EXPECT_EQ((*device)[65015].value, Variant::I4(1));
}

TEST_F(EtsAccessTest, WritesReportTheHostsAnswerAndMarkTheSession)
{
    device->AddInteger(102, 0);
    device->AddInteger(65015, 0);
    auto access = Load();
    TraceCapture trace;

    // An unknown number fails with E_FAIL before any write, so the session stays unmodified and
    // only the lookup is traced.
    EXPECT_EQ(access->SetParameterLong(4711, 1), E_FAIL);
    EXPECT_FALSE(access->IsModified()) << "an unknown number is no write";
    EXPECT_TRUE(trace.Contains("UniqueNr = 4711 not found"));

    (*device)[102].putResult = ETS_E_OUT_OF_RANGE;
    trace.Clear();
    // A refused write still marks the session, and the host's code is passed back unchanged. It
    // leaves three trace lines: the write with 300 in hex as $12C, the range message from the
    // nested SetParameterValue, and the error with its code.
    EXPECT_EQ(access->SetParameterLong(102, 300), ETS_E_OUT_OF_RANGE);
    EXPECT_TRUE(access->IsModified());
    ASSERT_EQ(trace.Lines().size(), 3u);
    EXPECT_NE(trace.Lines()[0].find("): UniqueNr = 102 <- $12C"), std::string::npos) << trace.Lines()[0];
    EXPECT_NE(trace.Lines()[1].find("[2] CEtsAccess::SetParameterValue (Line "), std::string::npos);
    EXPECT_NE(trace.Lines()[1].find("): Value = 300 out of range"), std::string::npos) << trace.Lines()[1];
    EXPECT_NE(trace.Lines()[2].find("): Error $C004050B (Unknown error 0xC004050B): UniqueNr = 102"),
              std::string::npos)
        << trace.Lines()[2];

    (*device)[102].putResult = ETS_S_PARAMETER_SET;
    trace.Clear();
    // ETS_S_PARAMETER_SET passes the success test, so it comes back as it is and only the write is
    // traced.
    EXPECT_EQ(access->SetParameterString(102, "x"), ETS_S_PARAMETER_SET);
    EXPECT_EQ(trace.Lines().size(), 1u) << "the host's success code is no failure";
    EXPECT_NE(trace.Lines()[0].find("UniqueNr = 102 <- 'x'"), std::string::npos);
}

TEST_F(EtsAccessTest, IntegerReadsGoThroughTheUnsignedConversion)
{
    device->AddInteger(600, -1);
    device->AddText(401, "42");
    device->AddText(402, "Kitchen");
    device->AddInteger(65015, 0);
    auto access = Load();
    // Integer reads go through an unsigned conversion: -1 fails it and gives the default, the text
    // "42" converts to 42, and "Kitchen" falls back to 5.
    EXPECT_EQ(access->GetParameterLong(600, 77), 77) << "a negative value fails the unsigned conversion";
    EXPECT_EQ(access->GetParameterLong(401, 0), 42);
    EXPECT_EQ(access->GetParameterLong(402, 5), 5);
    EXPECT_EQ(access->GetParameterString(600, "d"), "-1");
    EXPECT_EQ(access->GetParameterString(999, "d"), "d");
    std::int32_t untouched = 9;
    // Reading a text parameter into an int32 fails with a negative HRESULT, and the target keeps
    // 9.
    EXPECT_LT(access->GetParameterValue(402, untouched), 0);
    EXPECT_EQ(untouched, 9) << "a failed read leaves the target alone";
}

// The pattern calls work on all 32 bits: a written 0x80000000 reaches the host as an unsigned UI4,
// and a signed value with bit 31 set reads back as the same bits.
TEST_F(EtsAccessTest, BitPatternsKeepBit31WhateverKindTheHostHolds)
{
    device->AddInteger(608, 0, 0, 0, -1);
    device->AddInteger(609, static_cast<std::int32_t>(0x80000001u));
    device->AddInteger(65015, 0);
    auto access = Load();
    // Key 8 of a byte-swapped mask lands in bit 31.
    EXPECT_EQ(access->SetParameterPattern(608, 0x80000000u), S_OK);
    EXPECT_EQ((*device)[608].value, Variant::UI4(0x80000000u));
    EXPECT_EQ(access->GetParameterPattern(608, 0), 0x80000000u);
    EXPECT_EQ(access->GetParameterPattern(609, 0), 0x80000001u) << "a negative signed value is a pattern too";
    EXPECT_EQ(access->GetParameterPattern(4711, 5), 5u);
}

TEST_F(EtsAccessTest, DescriptionsAreOneLineAndKeepTheDefaultWhenMissing)
{
    // The CR LF pair becomes one space, so descriptions print on a single line.
    device->AddInteger(700, 0).ui->description = "A\r\nB";
    device->AddInteger(701, 0);
    device->AddInteger(702, 0).ui->descriptionResult = E_FAIL;
    device->AddInteger(65015, 0);
    auto access = Load();
    EXPECT_EQ(access->GetParameterText(700, "x"), "A B");
    // An empty description, a failing one and an unknown number all give the caller's default.
    EXPECT_EQ(access->GetParameterText(701, "General"), "General");
    EXPECT_EQ(access->GetParameterText(702, "General"), "General");
    EXPECT_EQ(access->GetParameterText(4711, "General"), "General");
    std::string text = "kept";
    // Without a UI parameter, GetParameterDescription answers E_POINTER and leaves the text as it
    // was.
    EXPECT_EQ(access->GetParameterDescription(700, nullptr, text), E_POINTER);
    EXPECT_EQ(text, "kept");
}

TEST_F(EtsAccessTest, TypeInformationAndDisplayedValues)
{
    // Base type 4 makes 65014 an enumeration; its list holds value 0 twice, to show which text is
    // kept.
    auto& mode = device->AddInteger(65014, 3);
    mode.ui->type->baseType = 4;
    for (auto [v, t] : {std::pair{0, "Central"}, {3, "Groups and singles"}, {0, "Duplicate"}})
        mode.ui->type->enums->items.emplace_back(MakeComObject<fake::EnumValue>(v, t).Get());
    device->AddInteger(102, 0, 0, 1, 173);
    device->AddText(101, "Hall");
    device->AddInteger(103, 0).ui->type->baseType = 6;
    device->AddInteger(65015, 0);
    auto access = Load();

    // The map starts with a stale entry, which must be gone afterwards: the call replaces the
    // map's contents rather than adding to them.
    CEtsAccess::EnumMap values{{99, "stale"}};
    ASSERT_EQ(access->GetParameterEnumValues(65014, values), S_OK);
    EXPECT_EQ(values, (CEtsAccess::EnumMap{{0, "Central"}, {3, "Groups and singles"}})) << "first entry wins";

    std::int32_t low = 0, high = 0;
    EXPECT_EQ(access->GetParameterIntegerValueRange(102, low, high), S_OK);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 173);
    TraceCapture trace;
    // A range is only given for an integer type, so the enumeration fails and its base type is
    // traced.
    EXPECT_EQ(access->GetParameterIntegerValueRange(65014, low, high), E_FAIL);
    EXPECT_TRUE(trace.Contains("UniqueNr = 65014: Wrong BaseType = 4"));

    struct Case
    {
        UniqueNr n;
        Variant value;
        HRESULT hr;
        std::string text;
    };
    // Each case is a number, a value to display, the expected result and the expected text. A
    // value missing from the enumeration succeeds but leaves the text alone, while base type 6
    // fails.
    const Case cases[] = {
        {65014, Variant::I4(3), S_OK, "Groups and singles"},
        {65014, Variant::I4(7), S_OK, "unchanged"},
        {102, Variant::String("12"), S_OK, "12"},
        {101, Variant::String("Hall"), S_OK, "Hall"},
        {103, Variant::I4(1), E_FAIL, "unchanged"},
    };
    for (const Case& c : cases) {
        std::string text = "unchanged";
        EXPECT_EQ(access->GetDisplayedValue(c.n, access->GetPointerUIParameter(c.n), c.value, text), c.hr)
            << c.n;
        EXPECT_EQ(text, c.text) << c.n;
    }
}

TEST_F(EtsAccessTest, DependentResetsWalkTheWholeSubtree)
{
    // The third argument is what a reset writes, as the expectations after the reset show. The
    // links build a tree of 1123 over 1102 and 1330, with 1331 under 1330.
    device->AddInteger(1123, 1, 0);
    device->AddInteger(1102, 50, 1);
    device->AddInteger(1330, 7, 0);
    device->AddInteger(1331, 8, 2);
    device->AddInteger(65015, 0);
    device->Link(1123, 1102);
    device->Link(1123, 1330);
    device->Link(1330, 1331);
    auto access = Load();

    // Without the flag only the dependents are reset, down to the grandchild 1331; the flag resets
    // the root as well.
    EXPECT_EQ(access->ResetDependentParameters(1123, false), S_OK);
    EXPECT_EQ((*device)[1123].value, Variant::I4(1)) << "the parent stays without the flag";
    EXPECT_EQ((*device)[1102].value, Variant::I4(1));
    EXPECT_EQ((*device)[1330].value, Variant::I4(0));
    EXPECT_EQ((*device)[1331].value, Variant::I4(2));
    EXPECT_EQ(access->ResetDependentParameters(1123, true), S_OK);
    EXPECT_EQ((*device)[1123].value, Variant::I4(0));
    EXPECT_EQ(access->ResetDependentParameters(4711, true), S_OK) << "an unknown root does nothing";
    // A walk from an unknown root succeeds without doing anything, while resetting a single
    // unknown parameter answers E_POINTER.
    EXPECT_EQ(access->ResetParameter(4711), E_POINTER);
}

TEST_F(EtsAccessTest, CollectingValuesKeepsTheFirstOfEqualKeys)
{
    device->AddInteger(1123, 1, 0);
    device->AddInteger(1102, 50, 1);
    device->AddInteger(1103, 60, 2);
    device->AddInteger(65015, 0);
    device->Link(1123, 1102);
    device->Link(1102, 1103);
    auto access = Load();

    CEtsAccess::ValueMap values;
    // The key function maps number and group to a key: with group 1 it subtracts 1000, so 1123,
    // 1102 and 1103 become 123, 102 and 103 along the chain.
    ASSERT_EQ(access->GetAllParameterValues(values, 1123, 1, [](UniqueNr n, int g) { return n - g * 1000; }),
              S_OK);
    EXPECT_EQ(values,
              (CEtsAccess::ValueMap{{123, Variant::I4(1)}, {102, Variant::I4(50)}, {103, Variant::I4(60)}}));

    CEtsAccess::ValueMap same;
    // When every key is 0, only the first value stays, and that is the root's own default, 0 for
    // 1123.
    EXPECT_EQ(access->GetAllDefaultValues(same, 1123, 0, [](UniqueNr, int) { return 0; }), S_OK);
    EXPECT_EQ(same, (CEtsAccess::ValueMap{{0, Variant::I4(0)}})) << "the parameter itself comes first";
    EXPECT_EQ(access->GetAllParameterValues(values, 4711), E_POINTER);
}

// The links are made with 1330 before 1102, but the visit comes in ascending number, so the order
// does not follow the links.
TEST_F(EtsAccessTest, AKeptSubtreeGivesWhatTheWalkGaveAndAnIncompleteOneIsWalkedAgain)
{
    device->AddInteger(1123, 1, 0);
    device->AddInteger(1330, 7, 0);
    device->AddInteger(1102, 50, 1);
    device->AddInteger(1331, 8, 2);
    device->AddInteger(2000, 3, 0);
    device->AddInteger(2001, 4, 0);
    device->AddInteger(65015, 0);
    device->Link(1123, 1330);
    device->Link(1123, 1102);
    device->Link(1330, 1331);
    device->Link(2000, 2001);
    auto access = Load();

    auto visited = [&](UniqueNr root) {
        std::vector<std::pair<UniqueNr, std::int32_t>> seen;
        EXPECT_EQ(access->VisitAllParameterValues(
                      root, [&](UniqueNr n, const Variant& v) { seen.emplace_back(n, v.IntPart()); }),
                  S_OK);
        return seen;
    };
    const std::vector<std::pair<UniqueNr, std::int32_t>> expected = {
        {1102, 50}, {1123, 1}, {1330, 7}, {1331, 8}};
    EXPECT_EQ(visited(1123), expected) << "first walk";
    (*device)[1331].value = Variant::I4(9);
    // The second walk reuses the kept subtree but reads 1331 again, so the new value 9 appears.
    EXPECT_EQ(visited(1123),
              (std::vector<std::pair<UniqueNr, std::int32_t>>{{1102, 50}, {1123, 1}, {1330, 7}, {1331, 9}}))
        << "the kept subtree reads the values anew";
    CEtsAccess::ValueMap values;
    EXPECT_EQ(access->GetAllParameterValues(values, 1123), S_OK);
    EXPECT_EQ(values.size(), 4u);

    // A list with a failing item is not kept: the next walk asks the host again.
    device->byNumber.at(2000)->ui->dependents->failAt = 1;
    TraceCapture trace;
    EXPECT_EQ(visited(2000), (std::vector<std::pair<UniqueNr, std::int32_t>>{{2000, 3}}));
    device->byNumber.at(2000)->ui->dependents->failAt = 0;
    // Once the failure is cleared, the same root is walked again and now reaches 2001.
    EXPECT_EQ(visited(2000), (std::vector<std::pair<UniqueNr, std::int32_t>>{{2000, 3}, {2001, 4}}));
}

TEST_F(EtsAccessTest, TheJournalRecordsFirstChangesOnlyAndSkipsWritesOfTheHeldValue)
{
    device->AddInteger(10, 5);
    device->AddInteger(11, 6);
    device->AddText(12, "Hall");
    device->AddInteger(65015, 0);
    auto access = Load();
    // Write counts are taken after Load, because loading itself may touch the device.
    const int writes10 = (*device)[10].writes, writes11 = (*device)[11].writes;

    access->BeginJournal();
    // Writing the value a parameter already holds, as I4(5) or as the plain decimals "5", is
    // skipped and leaves the write count unchanged.
    EXPECT_EQ(access->SetParameterValue(10, Variant::I4(5)), S_OK);
    EXPECT_EQ(access->SetParameterValue(10, Variant::String("5")), S_OK);
    EXPECT_EQ((*device)[10].writes, writes10) << "the value it holds, as a number and as plain decimals";
    // " 7" has a leading space, so it is not the plain decimal form and is written; together with
    // 8 this makes two writes to 11.
    EXPECT_EQ(access->SetParameterValue(11, Variant::String(" 7")), S_OK);
    EXPECT_EQ(access->SetParameterValue(11, Variant::I4(8)), S_OK);
    EXPECT_EQ(access->SetParameterValue(12, Variant::String("Stairs")), S_OK);
    EXPECT_EQ(access->SetParameterValue(10, Variant::I4(1)), S_OK);
    EXPECT_TRUE(access->IsModified());
    const auto journal = access->EndJournal();
    // The journal keeps, for each parameter, the value before its first real change, in the order
    // of those changes. 10 comes last because its earlier writes were skipped.
    EXPECT_EQ(journal, (std::vector<std::pair<UniqueNr, Variant>>{
                           {11, Variant::I4(6)}, {12, Variant::String("Hall")}, {10, Variant::I4(5)}}));
    EXPECT_EQ((*device)[11].writes, writes11 + 2);

    // Without a journal every write reaches the host.
    EXPECT_EQ(access->SetParameterValue(10, Variant::I4(1)), S_OK);
    EXPECT_EQ((*device)[10].writes, writes10 + 2);
    EXPECT_TRUE(access->EndJournal().empty());
}

// Held writes stay away from the host while reads see them; afterwards a value the host takes
// replaces the held one, and the held one is written where the host refuses or nothing came.
TEST_F(EtsAccessTest, HeldWritesReachTheHostOnlyWhereNothingReplacedThem)
{
    for (UniqueNr n : {20, 21, 22, 23})
        device->AddInteger(n, 1);
    device->AddInteger(65015, 0);
    auto access = Load();
    // 4711 is unknown to the host and is accepted in the hold without any effect.
    auto hold = access->HoldWrites({20, 21, 22, 4711});
    EXPECT_EQ(access->SetParameterLong(20, 7), S_OK);
    EXPECT_EQ(access->SetParameterLong(21, 7), S_OK);
    EXPECT_EQ(access->SetParameterLong(21, 8), S_OK);
    EXPECT_EQ(access->SetParameterLong(23, 7), S_OK);
    EXPECT_EQ((*device)[20].writes, 0);
    EXPECT_EQ((*device)[23].value, Variant::I4(7)) << "a number not held is written at once";
    EXPECT_EQ(access->GetParameterLong(21, 0), 8) << "reads see the held value";
    EXPECT_EQ(access->GetParameterLong(22, 0), 1) << "nothing held: the host's value";
    // After StopHolding, writes reach the host again, but the held values stay until they are
    // written.
    hold.StopHolding();

    EXPECT_EQ(access->SetParameterLong(20, 9), S_OK);
    (*device)[21].putResult = ETS_E_OUT_OF_RANGE;
    // The refused write leaves 21 reading its held 8, and WriteHeldValues then writes that 8. 20,
    // which the host took as 9, is not overwritten, and 22, which never held anything, is never
    // written.
    EXPECT_EQ(access->SetParameterLong(21, 300), ETS_E_OUT_OF_RANGE);
    EXPECT_EQ(access->GetParameterLong(21, 0), 8);
    (*device)[21].putResult = S_OK;
    hold.WriteHeldValues();
    EXPECT_EQ((*device)[20].value, Variant::I4(9)) << "the taken value stays";
    EXPECT_EQ((*device)[21].value, Variant::I4(8)) << "the held value where the host refused";
    EXPECT_EQ((*device)[22].writes, 0);
    // The hold is over: every write reaches the host again, also after a late stop.
    hold.StopHolding();
    EXPECT_EQ(access->SetParameterLong(22, 5), S_OK);
    EXPECT_EQ((*device)[22].value, Variant::I4(5));
}

// However a hold ends, what it holds reaches the host once, and an ended hold's steps do not touch
// the hold after it.
TEST_F(EtsAccessTest, AHoldEndsOnceWhicheverWayItEnds)
{
    for (UniqueNr n : {20, 21})
        device->AddInteger(n, 1);
    device->AddInteger(65015, 0);
    auto access = Load();
    {
        auto hold = access->HoldWrites({20});
        EXPECT_EQ(access->SetParameterLong(20, 7), S_OK);
        // Moving the hold leaves the old object empty, so its WriteHeldValues writes nothing. The
        // moved hold writes 7 once when it leaves the scope.
        auto moved = std::move(hold);
        hold.WriteHeldValues();
        EXPECT_EQ((*device)[20].writes, 0) << "a moved-from hold ends nothing";
    }
    EXPECT_EQ((*device)[20].value, Variant::I4(7)) << "the end of its scope writes what is held";
    EXPECT_EQ((*device)[20].writes, 1);

    auto first = access->HoldWrites({20});
    EXPECT_EQ(access->SetParameterLong(20, 8), S_OK);
    // Starting a new hold ends the first one, which writes its held 8 to the host.
    auto second = access->HoldWrites({21});
    EXPECT_EQ((*device)[20].value, Variant::I4(8)) << "a new hold ends the one before";
    EXPECT_EQ(access->SetParameterLong(21, 9), S_OK);
    // Steps on the ended first hold must not touch the second: 21 stays unwritten and still reads
    // as 9.
    first.StopHolding();
    first.WriteHeldValues();
    EXPECT_EQ((*device)[21].writes, 0) << "the ended hold leaves the new one alone";
    EXPECT_EQ(access->GetParameterLong(21, 0), 9);
    // Assigning a new hold over second ends second first, which writes 21 = 9. 20 then has two
    // writes in all, one from the scope end and one from ending first.
    second = access->HoldWrites({20});
    EXPECT_EQ((*device)[21].value, Variant::I4(9)) << "a hold assigned over ends first";
    EXPECT_EQ((*device)[20].writes, 2);
}

TEST_F(EtsAccessTest, ObjectAssociationsAreFoundThroughTheParentChain)
{
    device->AddInteger(1123, 1);
    device->AddInteger(1118, 1);
    device->AddInteger(65015, 0);
    // 1118 hangs under 1123 with the condition I4(1), and the object's standard parameter is
    // 1118's UI parameter with the condition I4(2).
    device->Link(1123, 1118, Variant::I4(1));
    auto object = MakeComObject<fake::CommObject>();
    object->standard->parameter = device->byNumber.at(1118)->ui;
    object->standard->condition = Variant::I4(2);
    device->objects->items.emplace_back(object.Get());
    auto access = Load();

    bool found = true;
    // With no associations yet the check answers E_FAIL and clears found, even though found was
    // set to true before the call.
    EXPECT_EQ(access->CheckParameterDependentObjectAssociations(1118, found), E_FAIL)
        << "no associations yet";
    EXPECT_FALSE(found);
    object->associations->count = 1;
    EXPECT_EQ(access->CheckParameterDependentObjectAssociations(1118, found), S_OK);
    EXPECT_TRUE(found);
    EXPECT_TRUE(access->CheckParameterDependentObjectAssociations(1123)) << "found through the parent";
    // After the condition on 1118's UI parameter is cleared, the search from 1123 still succeeds
    // but finds nothing.
    object->standard->parameter->condition = Variant();
    EXPECT_EQ(access->CheckParameterDependentObjectAssociations(1123, found), S_OK);
    EXPECT_FALSE(found) << "the search ends at the first chain, also without a condition";
    EXPECT_EQ(access->CheckParameterDependentObjectAssociations(-1, found), E_FAIL);
}

TEST(EtsAccessProbe, GroupAddressLevelsFollowTheFormattersNotation)
{
    auto device = MakeComObject<fake::Device>();
    // Each step builds a new access object after the formatter factory is registered. Without a
    // factory the answer is three levels; "0/1" gives two and "0/0/1" gives three.
    EXPECT_EQ(CEtsAccess(device.Get()).GetGroupAddressLevels(), 3) << "no formatter: three levels";
    for (auto [text, levels] : {std::pair{"0/1", 2}, {"0/0/1", 3}}) {
        RegisterClassObject(CLSID_EtsValueFormatter, MakeComObject<fake::FormatterFactory>(text).Get());
        EXPECT_EQ(CEtsAccess(device.Get()).GetGroupAddressLevels(), levels) << text;
    }
    // Revoking the factory keeps it from reaching other tests.
    RevokeClassObject(CLSID_EtsValueFormatter);
}

// A result that cannot fail where it is used is traced as an error, at the caller's place, when it
// fails all the same; one that succeeds leaves no line.
TEST(Results, AnUnexpectedFailureIsTracedWhereTheCallWasMade)
{
    TraceCapture trace;
    ExpectDone(true);
    // S_FALSE counts as success, so neither call leaves a trace line.
    ExpectDone(S_FALSE);
    EXPECT_TRUE(trace.Lines().empty());
    // The expected place is the line just below, because ExpectDone's default arguments record the
    // caller's function and line.
    const std::string place = "(Line " + std::to_string(__LINE__ + 1) + ")";
    ExpectDone(false);
    // A failing HRESULT is traced with its code, here E_POINTER as $80004003.
    ExpectDone(E_POINTER);
    ASSERT_EQ(trace.Lines().size(), 2u);
    EXPECT_NE(trace.Lines()[0].find(place), std::string::npos) << trace.Lines()[0];
    EXPECT_NE(trace.Lines()[1].find("Error $80004003"), std::string::npos) << trace.Lines()[1];
}
