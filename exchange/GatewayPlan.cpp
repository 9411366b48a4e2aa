/*
 * Exports a gateway's groups and members as a CSV plan, checks a plan read back, and applies it to
 * the model. WritePlan writes a header row from kPlanColumns, then one row per existing group and
 * one per used member. ReadPlan reads the table with ReadCsv, finds the columns by their headings
 * in any order, and checks each row through a Checker that records refusals with the file line and
 * the column. Cross-row checks follow; the plan counts only when nothing was refused. ApplyPlan
 * changes the model in a fixed order and, when every step succeeds, lists what changed by
 * comparing snapshots taken before and after.
 */
#include "exchange/GatewayPlan.h"

#include "exchange/CsvTable.h"
#include "model/EtsDbManagement.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <map>

namespace {

// Each value indexes both kPlanColumns and the array of header positions, so the two must list the
// columns in the same order; ColCount sizes that array.
enum Column : int
{
    ColKind,
    ColNumber,
    ColName,
    ColType,
    ColGroups,
    ColSingle,
    ColRandomAddress,
    ColAssigned,
    ColCount
};

// As long as the editor's name fields take, in the characters they count.
constexpr int kNameLength = 28;
// Groups above this one take two gear at most.
constexpr int kLargeGroups = 16;
// Applies only to the groups numbered above kLargeGroups.
constexpr int kGearPerSmallGroup = 2;
// Random addresses are 24 bits wide; FormatRandomAddress masks to the same width.
constexpr std::int32_t kMaxRandomAddress = 0xFFFFFF;

// Strips spaces and tabs only; text made only of them gives an empty string.
std::string Trim(std::string_view text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    return std::string(text.substr(begin, text.find_last_not_of(" \t") - begin + 1));
}

// Lowers ASCII letters only, so multi-byte UTF-8 characters pass through unchanged.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The UTF-16 units of valid UTF-8 text, as the editor's fields count characters; nothing when the
// text is no UTF-8.
std::optional<int> Utf16Length(std::string_view text)
{
    int units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length; a continuation byte or an invalid lead gives 0
        // and rejects the text.
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return std::nullopt;
        // A four-byte sequence counts as two units, like a surrogate pair. Example: "ä" takes two
        // bytes and counts one.
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

// The whole text must be a number: "", "3a" and " 3" give nothing, while "-1" parses, so callers
// check the range.
std::optional<int> Number(std::string_view text)
{
    int value = 0;
    if (text.empty())
        return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Case does not matter, but the caller trims the text.
std::optional<bool> YesNo(const std::string& text)
{
    const std::string t = Lower(text);
    if (t == "yes")
        return true;
    if (t == "no")
        return false;
    return std::nullopt;
}

std::string Quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

// Bit g-1 stands for group g. Example: mask 0b101 gives "1 3".
std::string GroupList(std::uint32_t mask)
{
    std::string text;
    for (int g = 1; g <= kGroupCount; ++g) {
        if (!((mask >> (g - 1)) & 1u))
            continue;
        if (!text.empty())
            text += ' ';
        text += std::to_string(g);
    }
    return text;
}

// A type the model does not list is shown as its number.
std::string TypeText(const CEtsDbManagement& model, int type)
{
    const auto& types = model.GetMemberTypes();
    auto it = types.find(type);
    return it != types.end() ? it->second : std::to_string(type);
}

// Collects the refusals of one file.
class Checker
{
public:
    Checker(std::vector<PlanRefusal>& refusals, const std::array<int, ColCount>& positions)
        : m_refusals(refusals), m_positions(positions)
    {}
    // Turns a logical column into its place in the file: the reported column is 1-based, and a
    // column absent from the header is reported as 0 with no heading.
    void Refuse(int line, int column, std::string text)
    {
        const int at = column >= 0 && column < ColCount ? m_positions[static_cast<std::size_t>(column)] : -1;
        m_refusals.push_back(
            {line, at + 1, at >= 0 ? std::string(kPlanColumns[column]) : std::string(), std::move(text)});
    }
    void RefuseRow(int line, std::string text) { m_refusals.push_back({line, 0, {}, std::move(text)}); }

private:
    std::vector<PlanRefusal>& m_refusals;
    const std::array<int, ColCount>& m_positions;
};

void CheckName(Checker& check, int line, const std::string& name)
{
    // Dereferencing is safe only because ReadPlan has already refused every row holding a field
    // that is not UTF-8.
    if (*Utf16Length(name) > kNameLength)
        check.Refuse(line, ColName,
                     "the name is longer than the editor takes (" + std::to_string(kNameLength) +
                         " characters)");
    else if (std::any_of(name.begin(), name.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        check.Refuse(line, ColName, "a name holds no line break or other control character");
}

// A member's type, groups and single as the editor projects it.
void CheckProjection(Checker& check, const CEtsDbManagement& model, int line, const std::string& typeField,
                     const std::string& groupsField, const std::string& singleField, PlanMember& member)
{
    // A type matches by its name, in any case, or by its number written as text; an empty field
    // leaves the type unset so that ApplyPlan keeps the current one.
    if (const std::string type = Trim(typeField); !type.empty()) {
        for (const auto& [value, typeText] : model.GetMemberTypes())
            if (Lower(typeText) == Lower(type) || std::to_string(value) == type)
                member.type = value;
        if (!member.type) {
            std::string known;
            for (const auto& [value, typeText] : model.GetMemberTypes())
                known += (known.empty() ? "" : ", ") + typeText;
            check.Refuse(line, ColType, "unknown type '" + type + "'; the types are " + known);
        }
    }
    const std::string single = Trim(singleField);
    // An empty single field means no.
    const std::optional<bool> isSingle = single.empty() ? std::optional<bool>(false) : YesNo(single);
    if (!isSingle)
        check.Refuse(line, ColSingle, "'" + single + "' is neither yes nor no");
    member.single = isSingle.value_or(false);
    const int groupCount = model.GetGroupCount();
    bool groupsOk = true;
    // Groups are words separated by spaces or tabs. Each bad word gets its own refusal. Example
    // with 16 groups: "1 x 3" refuses 'x'.
    for (std::size_t at = 0; at < groupsField.size();) {
        const std::size_t begin = groupsField.find_first_not_of(" \t", at);
        if (begin == std::string::npos)
            break;
        const std::size_t end = std::min(groupsField.find_first_of(" \t", begin), groupsField.size());
        const std::string word = groupsField.substr(begin, end - begin);
        at = end;
        const std::optional<int> g = Number(word);
        if (!g || *g < 1 || *g > groupCount) {
            check.Refuse(line, ColGroups,
                         "'" + word + "' is no group of this gateway" +
                             (groupCount > 0 ? " (1 to " + std::to_string(groupCount) + ")" : ""));
            groupsOk = false;
            continue;
        }
        // Group g sets bit g-1, the same layout GroupList reads.
        member.groups |= 1u << (*g - 1);
    }
    // A single must be in no group, and any other member must be in at least one; these checks are
    // skipped when a group word was bad.
    if (groupsOk && member.single && member.groups != 0)
        check.Refuse(line, ColGroups, "a single is in no group");
    else if (groupsOk && !member.single && member.groups == 0)
        check.Refuse(line, ColGroups, "the member is in no group and no single");
    // Clears bad groups so that the later checks, gear counting included, see none.
    if (!groupsOk)
        member.groups = 0;
}

} // namespace

std::string PlanRefusal::Describe() const
{
    std::string where;
    if (line > 0)
        where = "line " + std::to_string(line);
    if (column > 0)
        where += ", column " + std::to_string(column) + (heading.empty() ? "" : " (" + heading + ")");
    return where.empty() ? text : where + ": " + text;
}

// Example: 43981 gives "0x00ABCD".
std::string FormatRandomAddress(std::int32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(address) & 0xFFFFFFu);
    return text;
}

// A "0x" prefix means hex, otherwise decimal; signs are refused because from_chars would accept a
// minus. The range is 1 to 0xFFFFFF, so 0 is refused. Example: "0x10" and "16" both give 16.
std::optional<std::int32_t> ParseRandomAddress(std::string_view text)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::int32_t value = 0;
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc{} || end != text.data() + text.size() || value < 1 || value > kMaxRandomAddress)
        return std::nullopt;
    return value;
}

// A member without a random address, where the model gives 0, leaves the random address and
// assigned columns empty.
std::string WritePlan(const CEtsDbManagement& model)
{
    std::vector<std::string> header(std::begin(kPlanColumns), std::end(kPlanColumns));
    std::string text = CsvLine(header);
    for (int g = 1; g <= model.GetGroupCount(); ++g) {
        if (!model.GroupExists(g))
            continue;
        // Group rows leave every member column empty, as ReadPlan requires of them.
        const std::string row[] = {"group", std::to_string(g), model.GetGroupName(g), "", "", "", "", ""};
        text += CsvLine(row);
    }
    for (int m = 1; m <= kMemberCount; ++m) {
        if (!model.IsMemberUsed(m))
            continue;
        const std::int32_t random = model.GetMemberRandomNr(m);
        const bool single = model.SingleExists(m);
        const std::string row[] = {"member",
                                   std::to_string(m),
                                   model.GetMemberName(m),
                                   TypeText(model, model.GetMemberType(m)),
                                   GroupList(model.GetMemberGroupAssignment(m)),
                                   single ? "yes" : "no",
                                   random != 0 ? FormatRandomAddress(random) : "",
                                   random != 0 ? (model.IsMemberAssigned(m) ? "yes" : "no") : ""};
        text += CsvLine(row);
    }
    return text;
}

bool ReadPlan(std::string_view text, const CEtsDbManagement& model, GatewayPlan& plan,
              std::vector<PlanRefusal>& refusals, PlanUse use)
{
    // In assignments mode, only member rows are read, and only their random address and assigned
    // columns are checked.
    const bool assignments = use == PlanUse::Assignments;
    // Both outputs are reset, so a failed read never leaves an earlier plan or old refusals
    // behind.
    plan = {};
    refusals.clear();
    std::vector<CsvRow> rows;
    CsvError error;
    if (!ReadCsv(text, rows, &error)) {
        refusals.push_back({error.line, error.column, {}, error.text});
        return false;
    }
    if (rows.empty()) {
        refusals.push_back({0, 0, {}, "the file is empty; a plan starts with its header row"});
        return false;
    }

    // The header names the columns, in any order.
    std::array<int, ColCount> positions;
    positions.fill(-1);
    const CsvRow& header = rows.front();
    // Headings are trimmed and matched in any case. An unknown heading is refused unless it is the
    // empty last one a trailing separator makes; a repeated heading is refused too.
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string heading = Lower(Trim(header.fields[i]));
        const auto it = std::find(std::begin(kPlanColumns), std::end(kPlanColumns), heading);
        const int column = static_cast<int>(i) + 1;
        if (it == std::end(kPlanColumns)) {
            if (!heading.empty() || i + 1 < header.fields.size())
                refusals.push_back({header.line,
                                    column,
                                    {},
                                    "'" + Trim(header.fields[i]) +
                                        "' is no column of a plan; its columns are kind, number, name, type, "
                                        "groups, single, random address and assigned"});
            continue;
        }
        int& position = positions[static_cast<std::size_t>(it - std::begin(kPlanColumns))];
        if (position >= 0)
            refusals.push_back({header.line, column, heading, "the column is there twice"});
        position = static_cast<int>(i);
    }
    // Kind and number are always required; a full plan also needs name, and an assignments plan
    // needs random address.
    for (int c : {ColKind, ColNumber, assignments ? ColRandomAddress : ColName})
        if (positions[static_cast<std::size_t>(c)] < 0)
            refusals.push_back(
                {header.line, 0, {}, "the header row has no column '" + std::string(kPlanColumns[c]) + "'"});
    // Header faults stop the read before any row is looked at, since the column positions cannot
    // be trusted.
    if (!refusals.empty())
        return false;
    // Addressing mode 0 rules out only a full plan; assignments are still read.
    if (!assignments && model.GetAddressingMode() == 0) {
        refusals.push_back(
            {0, 0, {}, "the gateway's addressing is central: it has no groups or members to plan"});
        return false;
    }

    Checker check(refusals, positions);
    const int groupCount = model.GetGroupCount(), singleCount = model.GetSingleCount();
    // Remembers the first line each number was seen on, so that duplicates can name it.
    std::map<int, int> groupLines, memberLines; // number -> line listed on
    std::map<std::int32_t, int> randomLines;    // random address -> member listing it
    // Counts the gear per group; only groups above kLargeGroups are counted.
    std::array<int, kGroupCount + 1> gearInGroup{};
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const CsvRow& row = rows[r];
        const int line = row.line;
        auto field = [&](int column) {
            const int at = positions[static_cast<std::size_t>(column)];
            // A column the header lacks, or a row shorter than the header, reads as an empty
            // field.
            return at >= 0 && static_cast<std::size_t>(at) < row.fields.size()
                       ? row.fields[static_cast<std::size_t>(at)]
                       : std::string();
        };
        // Spreadsheets write empty rows below a table.
        if (std::all_of(row.fields.begin(), row.fields.end(),
                        [](const std::string& f) { return Trim(f).empty(); }))
            continue;
        bool rowOk = true;
        // Fields that are not UTF-8, and non-empty fields past the header, refuse the whole row
        // before any other check on it.
        for (std::size_t i = 0; i < row.fields.size(); ++i) {
            if (!Utf16Length(row.fields[i])) {
                refusals.push_back({line, static_cast<int>(i) + 1, {}, "the text is no UTF-8"});
                rowOk = false;
            } else if (i >= header.fields.size() && !Trim(row.fields[i]).empty()) {
                refusals.push_back(
                    {line, static_cast<int>(i) + 1, {}, "the row is longer than the header row"});
                rowOk = false;
            }
        }
        if (!rowOk)
            continue;

        const std::string kind = Lower(Trim(field(ColKind)));
        if (kind != "group" && kind != "member") {
            check.Refuse(line, ColKind,
                         "unknown kind '" + Trim(field(ColKind)) + "'; a row is a group or a member");
            continue;
        }
        const bool isGroup = kind == "group";
        // Assignments are the members' alone.
        if (isGroup && assignments)
            continue;
        // Groups are limited by this gateway's group count, members by kMemberCount.
        const int highest = isGroup ? groupCount : kMemberCount;
        const std::string numberText = Trim(field(ColNumber));
        const std::optional<int> number = Number(numberText);
        if (!number) {
            check.Refuse(line, ColNumber, "'" + numberText + "' is no number");
            continue;
        }
        if (*number < 1 || *number > highest) {
            check.Refuse(line, ColNumber,
                         highest == 0 ? "this gateway's addressing mode has no groups"
                                      : kind + " " + numberText + " is out of range: this gateway has " +
                                            kind + "s 1 to " + std::to_string(highest));
            continue;
        }
        std::map<int, int>& lines = isGroup ? groupLines : memberLines;
        // The first listing of a number is kept, and each later one is refused.
        if (auto [it, fresh] = lines.emplace(*number, line); !fresh) {
            check.Refuse(line, ColNumber,
                         kind + " " + numberText + " is listed twice (first on line " +
                             std::to_string(it->second) + ")");
            continue;
        }
        std::string name = field(ColName);
        if (!assignments)
            CheckName(check, line, name);
        if (isGroup) {
            // A group row with member columns is refused but still added, which is harmless
            // because any refusal makes ReadPlan fail.
            for (int c : {ColType, ColGroups, ColSingle, ColRandomAddress, ColAssigned})
                if (!Trim(field(c)).empty())
                    check.Refuse(line, c, "a group has no " + std::string(kPlanColumns[c]));
            plan.groups.push_back({*number, std::move(name), line});
            continue;
        }

        PlanMember member;
        member.number = *number;
        member.name = std::move(name);
        member.line = line;
        if (!assignments) {
            CheckProjection(check, model, line, field(ColType), field(ColGroups), field(ColSingle), member);
            // Only members numbered up to the gateway's single count can be singles.
            if (member.single && *number > singleCount)
                check.Refuse(line, ColSingle,
                             singleCount == 0
                                 ? "this gateway's addressing mode has no singles"
                                 : "this gateway has singles 1 to " + std::to_string(singleCount));
            // The counter runs across all rows, so the third and every later member naming the
            // same group above kLargeGroups is refused. Example: members 3, 5 and 9 in group 17
            // refuse member 9's row.
            for (int g = kLargeGroups + 1; g <= kGroupCount; ++g)
                if (((member.groups >> (g - 1)) & 1u) &&
                    ++gearInGroup[static_cast<std::size_t>(g)] > kGearPerSmallGroup)
                    check.Refuse(line, ColGroups,
                                 "group " + std::to_string(g) + " takes " +
                                     std::to_string(kGearPerSmallGroup) + " gear at most; this is its third");
        }
        // Random addresses are unique across the members; the first member to list one keeps it.
        if (const std::string random = Trim(field(ColRandomAddress)); !random.empty()) {
            const std::optional<std::int32_t> address = ParseRandomAddress(random);
            if (!address)
                check.Refuse(line, ColRandomAddress,
                             "'" + random + "' is no random address (0x000001 to 0xFFFFFF)");
            else if (auto [it, fresh] = randomLines.emplace(*address, line); !fresh)
                check.Refuse(line, ColRandomAddress,
                             "the random address is another member's too (line " +
                                 std::to_string(it->second) + ")");
            else
                member.randomAddress = *address;
        }
        if (const std::string assigned = Trim(field(ColAssigned)); !assigned.empty()) {
            // "yes" needs a random address in the same row.
            member.assigned = YesNo(assigned);
            if (!member.assigned)
                check.Refuse(line, ColAssigned, "'" + assigned + "' is neither yes nor no");
            else if (*member.assigned && Trim(field(ColRandomAddress)).empty())
                check.Refuse(line, ColAssigned, "assigned gear has a random address");
        }
        plan.members.push_back(std::move(member));
    }

    // Across the rows: the groups the members name are the plan's, and the editor keeps one group and
    // one single where the gateway has them.
    if (!assignments) {
        // Every group a member names must have its own group row.
        for (const PlanMember& m : plan.members)
            for (int g = 1; g <= kGroupCount; ++g)
                if (((m.groups >> (g - 1)) & 1u) && !groupLines.contains(g))
                    check.Refuse(m.line, ColGroups, "group " + std::to_string(g) + " has no row of its own");
        // Where the gateway has groups and the model counts at least one, the plan must list a
        // group; the same rule applies to singles below.
        if (groupCount > 0 && model.CountExistingGroups(false) > 0 && plan.groups.empty())
            refusals.push_back({0, 0, {}, "the plan has no group; the gateway keeps one at least"});
        if (singleCount > 0 && model.CountExistingGroups(true) > 0 &&
            std::none_of(plan.members.begin(), plan.members.end(),
                         [](const PlanMember& m) { return m.single; }))
            refusals.push_back({0, 0, {}, "the plan has no single; the gateway keeps one at least"});
    }

    auto byLine = [](const PlanRefusal& a, const PlanRefusal& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    };
    std::stable_sort(refusals.begin(), refusals.end(), byLine);
    auto byNumber = [](const auto& a, const auto& b) {
        return a.number < b.number;
    };
    // Sorting by number leaves the plan in the model's order whatever the file's order was.
    std::sort(plan.groups.begin(), plan.groups.end(), byNumber);
    std::sort(plan.members.begin(), plan.members.end(), byNumber);
    return refusals.empty();
}

namespace {

// What the plan changes of the groups and members, kept before and compared after.
struct PlanState
{
    // Each array is indexed by number from 1; index 0 stays unused.
    struct Group
    {
        bool exists = false;
        std::string name;
    };
    struct Member
    {
        bool used = false, single = false, assigned = false;
        std::uint32_t groups = 0;
        int type = 0;
        std::string name;
    };
    std::array<Group, kGroupCount + 1> groups;
    std::array<Member, kMemberCount + 1> members;

    // Snapshots what ApplyPlan can change; it is taken once before and once after the changes.
    static PlanState Of(const CEtsDbManagement& model)
    {
        PlanState state;
        for (int g = 1; g <= kGroupCount; ++g)
            state.groups[static_cast<std::size_t>(g)] = {model.GroupExists(g), model.GetGroupName(g)};
        for (int m = 1; m <= kMemberCount; ++m)
            state.members[static_cast<std::size_t>(m)] = {
                model.IsMemberUsed(m),     model.SingleExists(m),
                model.IsMemberAssigned(m), model.GetMemberGroupAssignment(m),
                model.GetMemberType(m),    model.GetMemberName(m)};
        return state;
    }
};

// One line per group and member that changed.
std::vector<std::string> DescribeChanges(const PlanState& before, const PlanState& after,
                                         const CEtsDbManagement& model)
{
    std::vector<std::string> changes;
    for (int g = 1; g <= kGroupCount; ++g) {
        const auto& b = before.groups[static_cast<std::size_t>(g)];
        const auto& a = after.groups[static_cast<std::size_t>(g)];
        const std::string group = "group " + std::to_string(g) + " ";
        if (!b.exists && a.exists)
            changes.push_back(group + Quoted(a.name) + ": new");
        else if (b.exists && !a.exists)
            changes.push_back(group + Quoted(b.name) + ": deleted");
        else if (a.exists && a.name != b.name)
            changes.push_back(group + Quoted(b.name) + ": renamed " + Quoted(a.name));
    }
    // Example: mask 0b101 gives "groups 1 3"; a single bit gives "group 2"; 0 gives "no group".
    auto groups = [](std::uint32_t mask) {
        return mask == 0 ? std::string("no group")
                         : (std::popcount(mask) > 1 ? "groups " : "group ") + GroupList(mask);
    };
    for (int m = 1; m <= kMemberCount; ++m) {
        const auto& b = before.members[static_cast<std::size_t>(m)];
        const auto& a = after.members[static_cast<std::size_t>(m)];
        const std::string member = "member " + std::to_string(m) + " ";
        // A new member is described as a whole; the finer differences are listed only for members
        // present both before and after.
        if (!b.used && a.used) {
            changes.push_back(member + Quoted(a.name) + ": new " +
                              (a.single ? "single" : "in " + groups(a.groups)) + ", " +
                              TypeText(model, a.type));
            continue;
        }
        if (b.used && !a.used) {
            changes.push_back(member + Quoted(b.name) + ": deleted" +
                              (b.assigned ? ", its gear unassigned" : ""));
            continue;
        }
        std::vector<std::string> what;
        if (a.name != b.name)
            what.push_back("renamed " + Quoted(a.name));
        // Becoming or ceasing to be a single already implies the group change, so the groups are
        // compared only when the single flag stays the same.
        if (a.single != b.single)
            what.push_back(a.single ? "now a single" : "now in " + groups(a.groups));
        else if (a.groups != b.groups)
            what.push_back(groups(b.groups) + " -> " + groups(a.groups));
        if (a.type != b.type)
            what.push_back(TypeText(model, b.type) + " -> " + TypeText(model, a.type));
        if (b.assigned && !a.assigned)
            what.push_back("its gear unassigned");
        if (what.empty())
            continue;
        // Example: member 4 "Hall": renamed "Lobby"; group 1 -> groups 1 2.
        std::string line = member + Quoted(b.name) + ":";
        for (std::size_t i = 0; i < what.size(); ++i)
            line += (i == 0 ? " " : "; ") + what[i];
        changes.push_back(std::move(line));
    }
    return changes;
}

} // namespace

// Stops at the first model call that fails and returns with done false and no change list; the
// steps already taken are not undone here.
PlanOutcome ApplyPlan(const GatewayPlan& plan, CEtsDbManagement& model)
{
    PlanOutcome outcome;
    const PlanState before = PlanState::Of(model);
    // Indexes the planned members by number; ReadPlan refuses duplicates, so each number appears
    // at most once.
    std::map<int, const PlanMember*> members;
    for (const PlanMember& m : plan.members)
        members[m.number] = &m;
    auto planned = [&](int m) -> const PlanMember* {
        auto it = members.find(m);
        return it != members.end() ? it->second : nullptr;
    };
    // Unplanned members and singles want no groups, so every membership the plan does not give is
    // removed below.
    auto wantedGroups = [&](int m) {
        const PlanMember* p = planned(m);
        return p && !p->single ? p->groups : 0u;
    };

    // New groups first, so that the last of the old ones can go at the end.
    for (const PlanGroup& g : plan.groups) {
        if (!model.GroupExists(g.number)) {
            model.CreateGroup(g.number);
            // Whether creation worked is read back from the model, not taken from CreateGroup.
            if (!model.GroupExists(g.number))
                return outcome;
        }
        if (model.GetGroupName(g.number) != g.name && !model.Rename({EditItem::Group, g.number, 0}, g.name))
            return outcome;
    }
    // Members leave the groups the plan does not give them, each with the editor's questions.
    for (int m = 1; m <= kMemberCount; ++m) {
        // Example: a member in groups 1 and 2 whose plan gives group 2 leaves group 1.
        const std::uint32_t leaving = model.GetMemberGroupAssignment(m) & ~wantedGroups(m);
        for (int g = 1; g <= kGroupCount; ++g)
            if (((leaving >> (g - 1)) & 1u) && !model.Delete({EditItem::Member, m, g}))
                return outcome;
    }
    // New singles before old ones go: the editor keeps the last one.
    for (const PlanMember& p : plan.members) {
        if (!p.single || model.SingleExists(p.number))
            continue;
        // Creation is again verified by asking the model afterwards.
        model.CreateSingle(p.number);
        if (!model.SingleExists(p.number))
            return outcome;
    }
    for (int m = 1; m <= kMemberCount; ++m) {
        const PlanMember* p = planned(m);
        // A single is deleted through its own group number, given by SingleGroupNr, whenever the
        // plan does not keep the member as a single.
        if (model.SingleExists(m) && !(p && p->single) &&
            !model.Delete({EditItem::Group, SingleGroupNr(m), 0}))
            return outcome;
    }
    for (const PlanMember& p : plan.members) {
        // Only the groups missing from the member's current set are added.
        const std::uint32_t joining = wantedGroups(p.number) & ~model.GetMemberGroupAssignment(p.number);
        for (int g = 1; g <= kGroupCount; ++g)
            if (((joining >> (g - 1)) & 1u) && !model.AddGroupMember(g, p.number))
                return outcome;
    }
    for (const PlanMember& p : plan.members) {
        if (model.GetMemberName(p.number) != p.name && !model.Rename({EditItem::Member, p.number, 0}, p.name))
            return outcome;
        // The type changes only where the plan gave one that differs from the current type.
        if (p.type && *p.type != model.GetMemberType(p.number) && !model.ChangeMemberType(p.number, *p.type))
            return outcome;
    }
    // Groups not in the plan go last, after the new ones exist and the members have moved.
    for (int g = 1; g <= kGroupCount; ++g) {
        const bool kept = std::any_of(plan.groups.begin(), plan.groups.end(),
                                      [g](const PlanGroup& p) { return p.number == g; });
        if (!kept && model.GroupExists(g) && !model.Delete({EditItem::Group, g, 0}))
            return outcome;
    }
    outcome.done = true;
    // The list compares the snapshot taken at the start with the model's state now.
    outcome.changes = DescribeChanges(before, PlanState::Of(model), model);
    return outcome;
}
