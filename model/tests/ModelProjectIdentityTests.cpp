/*
 * Tests that RenewProjectIdentity writes three identity words from a test clock: day and month
 * packed as day * 256 + month, the year, and a random part below 32768.
 */
#include "model/tests/GatewayFixture.h"
#include "platform/Clock.h"
#include "product/ParameterNumbers.h"
#include "trace/TraceCapture.h"

#include <gtest/gtest.h>
#include <set>

namespace {

std::tm Date(int year, int month, int day)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    // Hour 23 places the time late in the local day.
    local.tm_hour = 23;
    return local;
}

} // namespace

// The identity's date words come from the clock's local date, and its random part from the clock's
// chance, kept in 15 bits.
TEST(ProjectIdentity, IsTheClocksLocalDateAndARandomPart)
{
    auto device = fixture::MakeGateway();
    auto model = fixture::LoadModel(*device);
    TestClock clock;
    struct Case
    {
        std::tm date;
        std::int32_t dayMonth, year;
    };
    // Day 2, month 1 packs to 2 * 256 + 1 = 513.
    const Case cases[] = {{Date(2026, 1, 2), 2 * 256 + 1, 2026},
                          {Date(1999, 12, 31), 31 * 256 + 12, 1999},
                          {Date(2024, 2, 29), 29 * 256 + 2, 2024}};
    std::set<std::int32_t> randoms;
    for (const Case& c : cases) {
        clock.SetLocalTime(c.date);
        EXPECT_EQ(model->RenewProjectIdentity(clock), S_OK);
        EXPECT_EQ((*device)[param::kProjectIdDayMonth].value, Variant::I4(c.dayMonth));
        EXPECT_EQ((*device)[param::kProjectIdYear].value, Variant::I4(c.year));
        const Variant& random = (*device)[param::kProjectIdRandom].value;
        ASSERT_EQ(random.vt(), VT_I4);
        EXPECT_GE(random.lVal(), 0);
        EXPECT_LT(random.lVal(), 32768);
        randoms.insert(random.lVal());
    }
    // Three renewals have to produce three distinct random parts.
    EXPECT_EQ(randoms.size(), std::size(cases)) << "each renewal draws a new random part";
}

// A refused word does not keep the others from being written, and the failure comes back.
TEST(ProjectIdentity, ReportsARefusedWriteAndWritesTheRest)
{
    auto device = fixture::MakeGateway();
    auto model = fixture::LoadModel(*device);
    TestClock clock;
    (*device)[param::kProjectIdDayMonth].putResult = ETS_E_OUT_OF_RANGE;
    TraceCapture trace;
    EXPECT_EQ(model->RenewProjectIdentity(clock), ETS_E_OUT_OF_RANGE);
    EXPECT_EQ((*device)[param::kProjectIdYear].value, Variant::I4(2026));
    EXPECT_EQ((*device)[param::kProjectIdRandom].writes, 1);
}
