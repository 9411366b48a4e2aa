// The installer's plan of a gateway as a spreadsheet: its groups and its projected members (the DALI
// gear) with names, types and groups, and what commissioning found of them. Written from the model;
// read and checked as a whole before anything changes; applied through the model's editing
// operations, so that it follows the editor's rules and asks the editor's questions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CEtsDbManagement;

struct PlanGroup
{
    int number = 0;
    std::string name;
    int line = 0; // where the file lists it
};

struct PlanMember
{
    int number = 0;
    std::string name;
    std::optional<int> type;  // none: the type stays (a new member's is the first)
    std::uint32_t groups = 0; // bit g-1 = group g
    bool single = false;
    std::int32_t randomAddress = 0; // 0: none given
    std::optional<bool> assigned;
    int line = 0;
};

struct GatewayPlan
{
    std::vector<PlanGroup> groups;   // ascending
    std::vector<PlanMember> members; // ascending
};

// Why a file is refused: where (line 0: the file as a whole; column 0: the row as a whole) and what.
struct PlanRefusal
{
    int line = 0;
    int column = 0;
    std::string heading; // the column's name, where there is one
    std::string text;

    // "line 4, column 5 (groups): ..."
    std::string Describe() const;
};

// The columns, in the order the plan is written.
inline constexpr std::string_view kPlanColumns[] = {"kind",   "number", "name",           "type",
                                                    "groups", "single", "random address", "assigned"};

// The plan of the model's gateway as CSV text (UTF-8, a header row, comma-separated, CR LF): the
// existing groups, then every projected member.
std::string WritePlan(const CEtsDbManagement& model);

// A random address as the plan writes it: "0x" and six hexadecimal digits.
std::string FormatRandomAddress(std::int32_t address);
// "0x" and hexadecimal digits, or decimal digits, 1 to 0xFFFFFF; nothing otherwise.
std::optional<std::int32_t> ParseRandomAddress(std::string_view text);

// What a plan is read for: to be applied, or for the random addresses of its member rows alone (the
// assignments of commissioning; group rows and the other columns are then left alone).
enum class PlanUse
{
    Apply,
    Assignments,
};

// Reads a plan (comma or semicolon, with or without a byte-order mark) and checks every row against
// the gateway: its addressing mode, its types, the editor's name length and the group sizes. False
// with every refusal found; the plan is then not to be used.
bool ReadPlan(std::string_view text, const CEtsDbManagement& model, GatewayPlan& plan,
              std::vector<PlanRefusal>& refusals, PlanUse use = PlanUse::Apply);

struct PlanOutcome
{
    bool done = false;                // false: an operation was refused or a question answered No
    std::vector<std::string> changes; // when done: a line for each group and member that changed
};

// Makes the gateway's groups and members what the plan says: groups and members it does not list
// are deleted. Random addresses and assignments are commissioning's, not changed here. Stops at the
// first operation refused (a question answered No); the caller then drops the session's changes.
PlanOutcome ApplyPlan(const GatewayPlan& plan, CEtsDbManagement& model);
