/*
 * Reads an XML catalogue that describes an application's identity, datapoint types, parameter
 * types, fixed texts, parameter templates and communication objects, checks it strictly and
 * expands it into a Catalogue with one entry per parameter and object. Catalogue::Load parses the
 * file with pugixml and hands the root to a Loader, which reads the sections in a fixed order into
 * templates and then expands each template for the device, every group and single, member, scene,
 * effect and step slot by substituting placeholder variables. Any error inside the Loader throws a
 * LoadFailure carrying a file offset, which Load turns into a "path:line: message" text. After
 * expansion Load sorts parameters and objects by number, refuses duplicates, missing or unfitting
 * parents, dependency cycles and shared unique numbers, and builds the dependents lists. The
 * lookups then rely on that ascending order, which the Add methods keep.
 */
#include "host/catalogue/Catalogue.h"

#include "platform/DataFolders.h"
#include "product/Numbering.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <pugixml.hpp>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace {

// The only format number Run accepts on the root element; any other value in 0..1000 is refused
// with a message naming both numbers.
constexpr int kFormatVersion = 1;
constexpr const char* kFileName = "VeltronaR3.catalogue.xml";
// A condition range is expanded into single values; anything longer is a mistake in the file.
constexpr std::int64_t kMaxConditionValues = 1024;
// Upper bound for base, table and block numbers and for non-absolute parent numbers; larger values
// are refused while parsing, before Resolve turns them into UniqueNrs.
constexpr std::int64_t kMaxTemplateBase = 99999;

// Raised anywhere inside the loader and turned into the error text by Catalogue::Load.
struct LoadFailure
{
    // A byte offset from pugixml's offset_debug, which Load turns into a line with LineOf; a
    // negative offset yields a message with the path only.
    std::ptrdiff_t offset; // into the file; -1 when no place is known
    std::string message;
};

// Every validation error leaves through here; the throw unwinds the whole Loader, so no
// half-expanded catalogue is returned, and Load catches it.
[[noreturn]] void Fail(std::ptrdiff_t offset, std::string message)
{
    throw LoadFailure{offset, std::move(message)};
}

[[noreturn]] void Fail(pugi::xml_node node, std::string message)
{
    // A null node, such as a missing child, has no position, so the failure is reported without a
    // line number.
    Fail(node ? node.offset_debug() : -1, std::move(message));
}

std::string Quote(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

std::string ElementName(pugi::xml_node node)
{
    return "<" + std::string(node.name()) + ">";
}

// ---- numbers, placeholders and ranges ----------------------------------------------------------------

std::optional<std::int64_t> ParseInteger(std::string_view text)
{
    // Accepts an optional sign, then decimal digits or 0x/0X hexadecimal digits, with nothing else
    // around them: "0x1F" gives 31 and "-12" gives -12. The sign and the prefix are stripped here
    // because from_chars with a radix reads neither "+" nor "0x".
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int radix = 10;
    // The size check leaves a bare "0x" as decimal text, which then fails because from_chars stops
    // after the 0.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    }
    // At most 12 digits, even 12 hexadecimal ones (48 bits), keeps every value well inside int64,
    // so the negation below cannot overflow; a sign with no digits, such as "+", is refused.
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, radix);
    // Characters left after the number make the whole text invalid, so "12a" or "1 " give nullopt
    // rather than 12.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -value : value;
}

// Template variables: n GroupNr, g group or single number, m member, s scene, e effect, t step slot,
// i index of a counted parameter.
enum Var : int
{
    // Each enumerator is an index into Vars::value and a bit position in VarMask; the order must
    // match the letters of kVarNames.
    kVarN,
    kVarG,
    kVarM,
    kVarS,
    kVarE,
    kVarT,
    kVarI,
    kVarCount
};
// The letter at position k names the Var with value k, which is how ParsePlaceholder turns a
// letter into a variable.
constexpr std::string_view kVarNames = "ngmseti";
using VarMask = unsigned;
constexpr VarMask Bit(Var v)
{
    // Bit(kVarT) is 1 << 5 = 32; a Scope's mask is the OR of the variables its placeholders may
    // use, and a mask of 0 allows none.
    return 1u << v;
}

struct Vars
{
    // The current value of each variable during expansion; the loops in Run and ExpandObjects set
    // them before each instance.
    std::array<std::int64_t, kVarCount> value{};
};

// A constant, or a variable plus a constant.
struct Expr
{
    // -1 means no variable, leaving only the offset; otherwise a Var index. Eval of {t+1} with t =
    // 3 gives 4.
    int var = -1;
    std::int64_t offset = 0;

    std::int64_t Eval(const Vars& vars) const { return (var < 0 ? 0 : vars.value[var]) + offset; }
    bool IsConstant() const { return var < 0; }
};

// Parses the inside of "{x}", "{x+k}" or "{x-k}".
Expr ParsePlaceholder(std::string_view inner, VarMask allowed, pugi::xml_node node, std::string_view where)
{
    // Every error names the placeholder and the attribute it sits in; bad never comes back because
    // Fail always throws.
    const auto bad = [&](const std::string& why) {
        Fail(node, "placeholder {" + std::string(inner) + "} in " + std::string(where) + ": " + why);
    };
    if (inner.empty())
        bad("empty");
    // Only the first character names the variable, so "{nn}" fails at the next check for lacking +
    // or -.
    const auto pos = kVarNames.find(inner.front());
    if (pos == std::string_view::npos)
        bad("unknown variable");
    // A variable outside the scope's mask, such as {s} inside <Group>, is refused here, so
    // expansion only reads variables that the loop for that scope sets.
    if ((allowed & Bit(static_cast<Var>(pos))) == 0)
        bad("variable not available here");
    Expr e{static_cast<int>(pos), 0};
    std::string_view rest = inner.substr(1);
    if (!rest.empty()) {
        if (rest.front() != '+' && rest.front() != '-')
            bad("expected + or - after the variable");
        // The sign stays on rest, so ParseInteger reads "+1" as 1 and "-2" as -2; "{t+}" fails as
        // a bad number.
        const auto k = ParseInteger(rest);
        if (!k)
            bad("bad number");
        e.offset = *k;
    }
    return e;
}

Expr ParseExpr(std::string_view token, VarMask allowed, pugi::xml_node node, std::string_view where)
{
    // Braces make the token a placeholder; anything else must be a plain integer and becomes a
    // constant Expr.
    if (token.size() >= 2 && token.front() == '{' && token.back() == '}')
        return ParsePlaceholder(token.substr(1, token.size() - 2), allowed, node, where);
    const auto k = ParseInteger(token);
    if (!k)
        Fail(node, std::string(where) + ": " + Quote(token) + " is not a number");
    return Expr{-1, *k};
}

struct RangeSpec
{
    Expr low, high;
};
using Ranges = std::vector<RangeSpec>;

std::vector<std::string_view> SplitList(std::string_view text)
{
    // Splits on runs of spaces, commas, tabs and newlines and drops empty pieces: "1, 2..4\n7"
    // gives "1", "2..4" and "7"; a text of separators only gives no tokens.
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t' || text[i] == '\n'))
            ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != ',' && text[j] != '\t' && text[j] != '\n')
            ++j;
        if (j > i)
            tokens.push_back(text.substr(i, j - i));
        i = j;
    }
    return tokens;
}

// "1 2", "2..16", "{t+1}..16": values and inclusive ranges.
Ranges ParseRanges(std::string_view text, VarMask allowed, pugi::xml_node node, std::string_view where)
{
    Ranges ranges;
    for (std::string_view token : SplitList(text)) {
        // Only the first ".." splits the token, so in "1..2..3" the high side "2..3" is then
        // refused as not a number.
        const auto dots = token.find("..");
        if (dots == std::string_view::npos) {
            const Expr e = ParseExpr(token, allowed, node, where);
            // A single value becomes a range of one, so "1 3..5" yields {1,1} and {3,5}.
            ranges.push_back({e, e});
        } else {
            ranges.push_back({ParseExpr(token.substr(0, dots), allowed, node, where),
                              ParseExpr(token.substr(dots + 2), allowed, node, where)});
        }
    }
    if (ranges.empty())
        Fail(node, std::string(where) + " is empty");
    for (const RangeSpec& r : ranges) {
        // Only fully constant ranges can be checked here; one with a placeholder, such as
        // {t+1}..16, is checked after substitution in EvalConditions.
        if (r.low.IsConstant() && r.high.IsConstant() && r.low.offset > r.high.offset)
            Fail(node, std::string(where) + ": range " + std::to_string(r.low.offset) + ".." +
                           std::to_string(r.high.offset) + " is empty");
    }
    return ranges;
}

using ConstRanges = std::vector<std::pair<std::int64_t, std::int64_t>>;

ConstRanges ParseConstRanges(std::string_view text, pugi::xml_node node, std::string_view where)
{
    ConstRanges result;
    // The empty mask makes any placeholder fail as not available, so every Expr is constant and
    // its offset is the value itself.
    for (const RangeSpec& r : ParseRanges(text, 0, node, where))
        result.emplace_back(r.low.offset, r.high.offset);
    return result;
}

bool InRanges(const ConstRanges& ranges, std::int64_t value)
{
    // Inclusive test against every range; "2..4 9" holds 2, 3, 4 and 9 and nothing else.
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const auto& r) { return value >= r.first && value <= r.second; });
}

// A text with placeholders, e.g. "Lightness value of group {i}".
class TextTemplate
{
public:
    TextTemplate() = default;
    // Splits the text into pieces, each a literal followed by one placeholder, plus a literal
    // tail: "Group {i} of {n+1}" gives ("Group ", i) and (" of ", n+1) with an empty tail. A '}'
    // with no '{' before it stays literal; a '{' with no later '}' is an error.
    TextTemplate(std::string_view text, VarMask allowed, pugi::xml_node node, std::string_view where)
    {
        std::string literal;
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] != '{') {
                literal += text[i++];
                continue;
            }
            const auto close = text.find('}', i);
            if (close == std::string_view::npos)
                Fail(node, std::string(where) + ": unterminated placeholder");
            // The placeholder body is checked against the scope's variables now, so any text that
            // parses here can be evaluated during expansion without further errors.
            Piece piece{std::move(literal),
                        ParsePlaceholder(text.substr(i + 1, close - i - 1), allowed, node, where)};
            m_pieces.push_back(std::move(piece));
            literal.clear();
            i = close + 1;
        }
        m_tail = std::move(literal);
    }

    // Without placeholders the whole text sits in m_tail, which is what both ConstantText and Eval
    // return.
    bool IsConstant() const { return m_pieces.empty(); }
    const std::string& ConstantText() const { return m_tail; }

    std::string Eval(const Vars& vars) const
    {
        // With i = 2 and n = 5 the example above gives "Group 2 of 6"; every value is printed in
        // decimal by std::to_string.
        if (m_pieces.empty())
            return m_tail;
        std::string out;
        for (const Piece& p : m_pieces) {
            out += p.literal;
            out += std::to_string(p.expr.Eval(vars));
        }
        out += m_tail;
        return out;
    }

private:
    struct Piece
    {
        std::string literal; // before the placeholder
        Expr expr;
    };
    std::vector<Piece> m_pieces;
    std::string m_tail;
};

// ---- parameter types and templates -------------------------------------------------------------------

struct TypeDef
{
    // A value from 1 to 5 as read from basetype: 3 is text, 4 and 5 are enumerations, the rest
    // integers bounded by minimum and maximum.
    std::int32_t baseType = 1;
    // For text types minimum is 0 and maximum the longest length; for enumerations they are the
    // smallest and largest listed value.
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    std::vector<CatalogueEnumValue> values;
    // The same values, as the type's parameters share them.
    CatalogueEnumValues shared;

    bool IsEnum() const { return baseType == 4 || baseType == 5; }
    bool IsText() const { return baseType == 3; }
    bool HasValue(std::int64_t v) const
    {
        return std::any_of(values.begin(), values.end(),
                           [&](const CatalogueEnumValue& e) { return e.value == v; });
    }
};

// How a template's number turns into a UniqueNr for the entity being expanded.
enum class NumberKind
{
    // Absolute uses the number as the UniqueNr itself; every other kind passes the number as a
    // base to the Numbering function named beside it, together with the entity variables.
    Absolute,
    GroupBase,   // GetGroupUniqueNr(base, n)
    MemberTable, // GetMemberUniqueNr(base, m)
    MemberBlock, // GetMemberBlockUniqueNr(base, m)
    SceneBase,   // GetSceneUniqueNr(base, s)
    EffectBase,  // GetEffectUniqueNr(base, e)
    StepBase,    // GetEffectStepUniqueNr(base, e, t)
};

std::int64_t Resolve(NumberKind kind, std::int64_t number, const Vars& vars)
{
    // The variables are narrowed to int for the Numbering functions; only the kind picks which of
    // them are used.
    const auto base = static_cast<UniqueNr>(number);
    const auto arg = [&](Var v) {
        return static_cast<int>(vars.value[v]);
    };
    switch (kind) {
    case NumberKind::Absolute:
        return number;
    case NumberKind::GroupBase:
        return GetGroupUniqueNr(base, arg(kVarN));
    case NumberKind::MemberTable:
        return GetMemberUniqueNr(base, arg(kVarM));
    case NumberKind::MemberBlock:
        return GetMemberBlockUniqueNr(base, arg(kVarM));
    case NumberKind::SceneBase:
        return GetSceneUniqueNr(base, arg(kVarS));
    case NumberKind::EffectBase:
        return GetEffectUniqueNr(base, arg(kVarE));
    case NumberKind::StepBase:
        return GetEffectStepUniqueNr(base, arg(kVarE), arg(kVarT));
    }
    // Reached only for a value outside the enumerators, since every named kind returns inside the
    // switch.
    return number;
}

struct ParentRef
{
    // A parent number together with the way it resolves, so one reference inside <Group> can name
    // a different parameter for each group.
    NumberKind kind = NumberKind::Absolute;
    std::int64_t number = 0;
};

// Overrides for the entity numbers (GroupNr, member, scene, effect or slot) named in "for".
struct CaseSpec
{
    // Entity numbers the case applies to, compared in ExpandOne with the scope's primary variable
    // (n, m, s, e, t or i).
    ConstRanges forRanges;
    std::optional<ParentRef> parent;
    std::optional<Ranges> when;
    std::optional<TextTemplate> defaultValue;
    std::optional<TextTemplate> text;
    std::optional<TextTemplate> function; // objects only
};

struct ParamTemplate
{
    // Where the template starts in the file, used in errors about any of its instances.
    std::ptrdiff_t offset = -1;
    NumberKind kind = NumberKind::Absolute;
    std::int64_t number = 0;
    // Instances per entity, numbered number, number + 1 and so on before Resolve, with i running
    // 1, 2 and up.
    std::int64_t count = 1;
    // Shared with every template that names the same type in <Types>.
    std::shared_ptr<const TypeDef> type;
    std::optional<ParentRef> parent;
    // Empty when the parameter has no condition; its instances then get no condition values.
    Ranges when;
    TextTemplate defaultValue;
    TextTemplate text;
    bool accessible = true;
    std::vector<CaseSpec> cases;
    // When present, entities whose primary number lies outside these ranges get no instance of
    // this parameter.
    std::optional<ConstRanges> only;
};

// What a Section or an enclosing Parameter hands to the parameters inside it.
struct Inherited
{
    std::optional<ParentRef> parent;
    std::optional<Ranges> when;
    std::vector<CaseSpec> cases;
    // Set only for parameters inside a Parameter, whose parent is that enclosing parameter.
    bool nested = false; // inside a Parameter: parent fixed, no "parent" attribute allowed
};

// The element a template belongs to and what it may use.
struct Scope
{
    const char* name;
    VarMask vars;           // variables its texts and conditions may use
    Var primary;            // the entity number that "for" and "only" refer to
    NumberKind plainParent; // meaning of a plain number in "parent"
    bool memberNumbering;   // table/block instead of base
};

// The loader tells scopes apart by address (for example &scope == &kStepScope), so they must be
// passed as these objects and never as copies.
const Scope kDeviceScope{"Device", Bit(kVarI), kVarI, NumberKind::Absolute, false};
// In <Group>, n is the running number across groups and singles while g is the group number or,
// for a single, its own number; a plain parent number there is a group base.
const Scope kGroupScope{"Group", Bit(kVarN) | Bit(kVarG) | Bit(kVarI), kVarN, NumberKind::GroupBase, false};
// Member parameters are numbered by table or block instead of a base, and a plain parent number
// here is absolute.
const Scope kMemberScope{"Member", Bit(kVarM) | Bit(kVarI), kVarM, NumberKind::Absolute, true};
const Scope kSceneScope{"Scene", Bit(kVarS) | Bit(kVarI), kVarS, NumberKind::SceneBase, false};
const Scope kEffectScope{"Effect", Bit(kVarE) | Bit(kVarI), kVarE, NumberKind::EffectBase, false};
// Step templates may also use e, the enclosing effect, while "for" and "only" refer to the slot t.
const Scope kStepScope{"Step", Bit(kVarE) | Bit(kVarT) | Bit(kVarI), kVarT, NumberKind::StepBase, false};

struct ObjectTemplate
{
    std::ptrdiff_t offset = -1;
    std::int64_t number = 0; // absolute number, or the offset inside a group's or single's range
    TextTemplate text;
    TextTemplate function;
    // 0 system, 1 high, 2 alarm, 3 low, as ParseObject maps the priority words; low when none is
    // given.
    std::int32_t priority = 3;
    // The flags C, R, W, T and U in that order, filled from the letters in ParseObject.
    std::array<bool, 5> flags{};
    // Both are -1 until parsed; dptSub stays -1 when the dpt names only a main type.
    std::int32_t dptMain = -1;
    std::int32_t dptSub = -1;
    std::optional<std::int64_t> parameter; // absolute, or a group base inside GroupObjects
    Ranges when;
    // An explicit unique number for a plain object; without it, the unique number is m_uniqueBase
    // plus the object number.
    std::optional<std::int64_t> unique;
    std::vector<CaseSpec> cases;
    std::optional<ConstRanges> only;
};

// ---- the loader --------------------------------------------------------------------------------------

class Loader
{
public:
    // ParseApplication and ParseDatapointTypes write into the catalogue at once, while parameters
    // and objects collect here until Load sorts them into it.
    explicit Loader(Catalogue& catalogue) : m_catalogue(catalogue) {}

    void Run(pugi::xml_node root);

    // Mutable references let Load move the entries out instead of copying them.
    std::vector<CatalogueParameter>& Parameters() { return m_params; }
    std::vector<std::ptrdiff_t>& Offsets() { return m_offsets; }
    std::vector<CatalogueObject>& Objects() { return m_objects; }
    std::vector<std::ptrdiff_t>& ObjectOffsets() { return m_objectOffsets; }

private:
    static void CheckAttributes(pugi::xml_node node, std::initializer_list<std::string_view> allowed);
    static void CheckChildren(pugi::xml_node node, std::initializer_list<std::string_view> allowed);
    static const char* Required(pugi::xml_node node, const char* attribute);
    static std::int64_t RequiredInteger(pugi::xml_node node, const char* attribute, std::int64_t low,
                                        std::int64_t high);
    static bool OptionalBool(pugi::xml_node node, const char* attribute, bool fallback);

    void ParseApplication(pugi::xml_node node);
    void ParseDatapointTypes(pugi::xml_node node);
    void ParseTypes(pugi::xml_node node);
    std::shared_ptr<const TypeDef> ParseInlineType(pugi::xml_node node);
    std::shared_ptr<const TypeDef> TypeOf(pugi::xml_node node);
    void ParseTexts(pugi::xml_node node);
    ParentRef ParseParentRef(std::string_view text, const Scope& scope, pugi::xml_node node);
    CaseSpec ParseCase(pugi::xml_node node, const Scope& scope, bool forObjects);
    void ParseContainer(pugi::xml_node node, const Scope& scope, const Inherited& inherited,
                        std::vector<ParamTemplate>& out);
    void ParseSection(pugi::xml_node node, const Scope& scope, const Inherited& outer,
                      std::vector<ParamTemplate>& out);
    void ParseParameter(pugi::xml_node node, const Scope& scope, const Inherited& inherited,
                        std::vector<ParamTemplate>& out);
    void ParseObjects(pugi::xml_node node);
    ObjectTemplate ParseObject(pugi::xml_node node, bool inGroups);

    void Expand(const std::vector<ParamTemplate>& templates, const Scope& scope, Vars& vars);
    void ExpandOne(const ParamTemplate& t, const Scope& scope, Vars& vars);
    Variant MakeDefault(const TextTemplate& text, const TypeDef& type, const Vars& vars,
                        std::ptrdiff_t offset, std::int64_t number) const;
    std::vector<std::int32_t> EvalConditions(const Ranges& ranges, const Vars& vars, std::ptrdiff_t offset,
                                             std::int64_t number) const;
    void ExpandObjects();

    Catalogue& m_catalogue;
    // Named types from <Types>, looked up by TypeOf; ids are unique.
    std::unordered_map<std::string, std::shared_ptr<const TypeDef>> m_types;
    // m_params and m_offsets stay parallel: entry k of m_offsets is the file offset of parameter
    // k, used for errors after sorting.
    std::vector<CatalogueParameter> m_params;
    std::vector<std::ptrdiff_t> m_offsets;

    // Templates per scope, filled while parsing and read by Expand.
    std::vector<ParamTemplate> m_device, m_group, m_member, m_scene, m_effect, m_step;
    std::vector<ObjectTemplate> m_groupObjects;
    std::array<std::int64_t, 4> m_groupObjectLayout{}; // group base, group stride, single base, single stride
    std::vector<ObjectTemplate> m_plainObjects;
    // Added to an object number to give its unique number; ParseObjects bounds it so the sum stays
    // an int32.
    std::int64_t m_uniqueBase = 0;
    std::vector<CatalogueObject> m_objects;
    std::vector<std::ptrdiff_t> m_objectOffsets;
};

void Loader::CheckAttributes(pugi::xml_node node, std::initializer_list<std::string_view> allowed)
{
    // Any attribute not listed fails the load, so a misspelt attribute is reported instead of
    // being ignored.
    for (pugi::xml_attribute a : node.attributes()) {
        if (std::find(allowed.begin(), allowed.end(), std::string_view(a.name())) == allowed.end())
            Fail(node, "unknown attribute " + Quote(a.name()) + " on " + ElementName(node));
    }
}

void Loader::CheckChildren(pugi::xml_node node, std::initializer_list<std::string_view> allowed)
{
    for (pugi::xml_node child : node.children()) {
        // Text made only of the SplitList separators (spaces, commas, tabs, newlines) is allowed;
        // any other text fails, comments and other node kinds are skipped, and unlisted elements
        // fail.
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            if (SplitList(child.value()).empty())
                continue;
            Fail(child, "unexpected text inside " + ElementName(node));
        }
        if (child.type() != pugi::node_element)
            continue;
        if (std::find(allowed.begin(), allowed.end(), std::string_view(child.name())) == allowed.end())
            Fail(child, "unexpected element " + ElementName(child) + " inside " + ElementName(node));
    }
}

const char* Loader::Required(pugi::xml_node node, const char* attribute)
{
    // Only absence fails; an empty value is returned as is. The pointer refers into the pugi
    // document, which Load keeps alive for the whole run.
    const pugi::xml_attribute a = node.attribute(attribute);
    if (!a)
        Fail(node, ElementName(node) + " needs the attribute " + Quote(attribute));
    return a.value();
}

std::int64_t Loader::RequiredInteger(pugi::xml_node node, const char* attribute, std::int64_t low,
                                     std::int64_t high)
{
    // With a range of 0..255, "0x10" gives 16 while "300" fails with a message naming the range.
    const char* text = Required(node, attribute);
    const auto value = ParseInteger(text);
    if (!value)
        Fail(node, "attribute " + Quote(attribute) + ": " + Quote(text) + " is not a number");
    if (*value < low || *value > high)
        Fail(node, "attribute " + Quote(attribute) + ": " + std::to_string(*value) + " outside " +
                       std::to_string(low) + ".." + std::to_string(high));
    return *value;
}

bool Loader::OptionalBool(pugi::xml_node node, const char* attribute, bool fallback)
{
    // Only the exact words true and false count; "1" or "True" fail, and the fallback applies only
    // when the attribute is absent.
    const pugi::xml_attribute a = node.attribute(attribute);
    if (!a)
        return fallback;
    const std::string_view v = a.value();
    if (v == "true")
        return true;
    if (v == "false")
        return false;
    // Fail never returns, so no return is needed after it.
    Fail(node, "attribute " + Quote(attribute) + " must be true or false, not " + Quote(v));
}

void Loader::Run(pugi::xml_node root)
{
    if (std::string_view(root.name()) != "VeltronaCatalogue")
        Fail(root, "the root element must be <VeltronaCatalogue>, not " + ElementName(root));
    CheckAttributes(root, {"format"});
    const std::int64_t format = RequiredInteger(root, "format", 0, 1000);
    if (format != kFormatVersion)
        Fail(root, "catalogue format " + std::to_string(format) + " is not supported (expected " +
                       std::to_string(kFormatVersion) + ")");
    // The ten allowed top-level sections; each may appear at most once, counted below by walking
    // siblings of the same name.
    static constexpr std::array<std::string_view, 10> kSections = {
        "Application", "DatapointTypes", "Types", "Texts",  "Device",
        "Group",       "Member",         "Scene", "Effect", "Objects"};
    CheckChildren(root, {kSections[0], kSections[1], kSections[2], kSections[3], kSections[4], kSections[5],
                         kSections[6], kSections[7], kSections[8], kSections[9]});
    for (std::string_view section : kSections) {
        int count = 0;
        // child and next_sibling want a C string; data() is enough here because every entry views
        // a whole string literal, which ends in a null character.
        for (pugi::xml_node n = root.child(section.data()); n; n = n.next_sibling(section.data())) {
            if (++count > 1)
                Fail(n, ElementName(n) + " appears twice");
        }
    }
    // <Application> is the only required section; every other Parse method returns at once on a
    // null node.
    const pugi::xml_node application = root.child("Application");
    if (!application)
        Fail(root, "<Application> is missing");

    // Fixed order: types before their users, parameters before the objects that depend on them.
    ParseApplication(application);
    // DatapointTypes precede Objects because ParseObject checks each dpt against the catalogue;
    // Types precede the containers because TypeOf looks named types up; Texts go straight into
    // m_params.
    ParseDatapointTypes(root.child("DatapointTypes"));
    ParseTypes(root.child("Types"));
    ParseTexts(root.child("Texts"));
    // Each container starts from an empty Inherited: no parent, no condition and no cases.
    ParseContainer(root.child("Device"), kDeviceScope, {}, m_device);
    ParseContainer(root.child("Group"), kGroupScope, {}, m_group);
    ParseContainer(root.child("Member"), kMemberScope, {}, m_member);
    ParseContainer(root.child("Scene"), kSceneScope, {}, m_scene);
    // <Step> sits inside <Effect>; ParseContainer skips it there so it is parsed here with its own
    // scope, and a second <Step> is refused.
    if (const pugi::xml_node effect = root.child("Effect")) {
        ParseContainer(effect, kEffectScope, {}, m_effect);
        if (const pugi::xml_node step = effect.child("Step")) {
            if (step.next_sibling("Step"))
                Fail(step.next_sibling("Step"), "<Step> appears twice");
            ParseContainer(step, kStepScope, {}, m_step);
        }
    }
    ParseObjects(root.child("Objects"));

    // Room for every instance up front: the expansion is the bulk of the load time.
    const auto total = [](const std::vector<ParamTemplate>& list) {
        std::size_t n = 0;
        for (const ParamTemplate& t : list)
            n += static_cast<std::size_t>(t.count);
        return n;
    };
    m_params.reserve(m_params.size() + total(m_device) + total(m_group) * (kGroupCount + kSingleCount) +
                     total(m_member) * kMemberCount + total(m_scene) * kSceneCount +
                     (total(m_effect) + total(m_step) * kStepSlots) * kEffectCount);
    // m_offsets grows in step with m_params, so the same capacity fits both.
    m_offsets.reserve(m_params.capacity());

    // One Vars serves all loops; each loop sets its own variables and leaves the rest at their
    // last value, which the scope masks keep templates from reading.
    Vars vars;
    Expand(m_device, kDeviceScope, vars);
    // Groups and singles share one running number n from 1 to kGroupCount + kSingleCount; IsSingle
    // and SingleNrOf pick out the singles and give g its value.
    for (int n = 1; n <= kGroupCount + kSingleCount; ++n) {
        vars.value[kVarN] = n;
        vars.value[kVarG] = IsSingle(n) ? SingleNrOf(n) : n;
        Expand(m_group, kGroupScope, vars);
    }
    for (int m = 1; m <= kMemberCount; ++m) {
        vars.value[kVarM] = m;
        Expand(m_member, kMemberScope, vars);
    }
    for (int s = 1; s <= kSceneCount; ++s) {
        vars.value[kVarS] = s;
        Expand(m_scene, kSceneScope, vars);
    }
    // Each effect expands its own templates, then its kStepSlots slots with e still set, so step
    // texts and parents can use both e and t.
    for (int e = 1; e <= kEffectCount; ++e) {
        vars.value[kVarE] = e;
        Expand(m_effect, kEffectScope, vars);
        for (int t = 1; t <= kStepSlots; ++t) {
            vars.value[kVarT] = t;
            Expand(m_step, kStepScope, vars);
        }
    }
    // Objects come last; their parameter references and conditions are checked afterwards in Load
    // against the sorted parameters.
    ExpandObjects();
}

void Loader::ParseApplication(pugi::xml_node node)
{
    // The element takes no children; each number is range-checked (applicationVersion 0..0xFF, the
    // others 0..0xFFFF) before it is written into the catalogue's identity.
    CheckAttributes(node, {"manufacturerNumber", "manufacturerName", "applicationNumber",
                           "applicationVersion", "maskVersion", "name"});
    CheckChildren(node, {});
    ApplicationIdentity& app = m_catalogue.MutableApplication();
    app.manufacturerNumber =
        static_cast<std::int32_t>(RequiredInteger(node, "manufacturerNumber", 0, 0xFFFF));
    app.manufacturerName = Required(node, "manufacturerName");
    app.applicationNumber = static_cast<std::int32_t>(RequiredInteger(node, "applicationNumber", 0, 0xFFFF));
    app.applicationVersion = static_cast<std::int32_t>(RequiredInteger(node, "applicationVersion", 0, 0xFF));
    app.maskVersion = static_cast<std::int32_t>(RequiredInteger(node, "maskVersion", 0, 0xFFFF));
    app.name = Required(node, "name");
}

void Loader::ParseDatapointTypes(pugi::xml_node node)
{
    if (!node)
        return;
    CheckAttributes(node, {});
    CheckChildren(node, {"Main"});
    for (pugi::xml_node main : node.children("Main")) {
        CheckAttributes(main, {"number", "name"});
        CheckChildren(main, {"Sub"});
        DatapointTypeEntry entry;
        entry.number = static_cast<std::int32_t>(RequiredInteger(main, "number", 0, 0xFFFF));
        entry.name = Required(main, "name");
        // A main type number already in the catalogue is refused here, since AddDatapointType
        // would otherwise replace the earlier entry without a word.
        for (const DatapointTypeEntry& known : m_catalogue.DatapointTypes()) {
            if (known.number == entry.number)
                Fail(main, "datapoint type " + std::to_string(entry.number) + " defined twice");
        }
        for (pugi::xml_node sub : main.children("Sub")) {
            CheckAttributes(sub, {"number", "name"});
            CheckChildren(sub, {});
            DatapointSubtypeEntry s;
            s.number = static_cast<std::int32_t>(RequiredInteger(sub, "number", 0, 0xFFFF));
            s.name = Required(sub, "name");
            // Subtype numbers only need to be unique within their main type.
            for (const DatapointSubtypeEntry& known : entry.subtypes) {
                if (known.number == s.number)
                    Fail(sub, "datapoint subtype " + std::to_string(entry.number) + "." +
                                  std::to_string(s.number) + " defined twice");
            }
            entry.subtypes.push_back(std::move(s));
        }
        m_catalogue.AddDatapointType(std::move(entry));
    }
}

std::shared_ptr<const TypeDef> Loader::ParseInlineType(pugi::xml_node node)
{
    // The node is either a <Type> or a Parameter describing its type inline; which attributes are
    // allowed depends on the base type.
    auto type = std::make_shared<TypeDef>();
    type->baseType = static_cast<std::int32_t>(RequiredInteger(node, "basetype", 1, 5));
    const bool hasMin = node.attribute("min");
    const bool hasMax = node.attribute("max");
    // The integer bounds span int32 minimum to uint32 maximum, so both signed and unsigned 32-bit
    // ranges can be declared, for example 0..4294967295.
    constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kHigh = std::numeric_limits<std::uint32_t>::max();
    if (type->IsEnum()) {
        if (hasMin || hasMax)
            Fail(node, "an enumeration takes no min or max: its values give them");
        for (pugi::xml_node v : node.children("Value")) {
            CheckAttributes(v, {"v", "text"});
            CheckChildren(v, {});
            CatalogueEnumValue e;
            e.value = static_cast<std::int32_t>(
                RequiredInteger(v, "v", kLow, std::numeric_limits<std::int32_t>::max()));
            e.text = Required(v, "text");
            if (type->HasValue(e.value))
                Fail(v, "enumeration value " + std::to_string(e.value) + " listed twice");
            type->values.push_back(std::move(e));
        }
        if (type->values.empty())
            Fail(node, "an enumeration needs at least one <Value>");
        // An enumeration's bounds come from its values: values 5, 0 and 2 give minimum 0 and
        // maximum 5.
        const auto [lo, hi] =
            std::minmax_element(type->values.begin(), type->values.end(),
                                [](const auto& a, const auto& b) { return a.value < b.value; });
        type->minimum = lo->value;
        type->maximum = hi->value;
        // The values are kept twice: values for lookups while loading, shared for the parameters
        // that get this type.
        type->shared = CatalogueEnumValues(type->values);
    } else {
        if (node.child("Value"))
            Fail(node.child("Value"), "<Value> belongs to enumerations (basetype 4 or 5) only");
        if (type->IsText()) {
            if (hasMin)
                Fail(node, "a text takes no min: max is its longest length");
            type->minimum = 0;
            // Without max a text may be up to 255 characters long.
            type->maximum = hasMax ? RequiredInteger(node, "max", 0, 65535) : 255;
        } else {
            if (!hasMin || !hasMax)
                Fail(node, "an integer type needs min and max");
            type->minimum = RequiredInteger(node, "min", kLow, kHigh);
            type->maximum = RequiredInteger(node, "max", kLow, kHigh);
            if (type->minimum > type->maximum)
                Fail(node, "min " + std::to_string(type->minimum) + " is above max " +
                               std::to_string(type->maximum));
        }
    }
    return type;
}

void Loader::ParseTypes(pugi::xml_node node)
{
    if (!node)
        return;
    CheckAttributes(node, {});
    CheckChildren(node, {"Type"});
    for (pugi::xml_node t : node.children("Type")) {
        CheckAttributes(t, {"id", "basetype", "min", "max"});
        CheckChildren(t, {"Value"});
        const std::string id = Required(t, "id");
        // An id may be defined once; later references from parameters reach the same shared
        // TypeDef.
        if (m_types.count(id) != 0)
            Fail(t, "type " + Quote(id) + " defined twice");
        m_types.emplace(id, ParseInlineType(t));
    }
}

std::shared_ptr<const TypeDef> Loader::TypeOf(pugi::xml_node node)
{
    const pugi::xml_attribute ref = node.attribute("type");
    // A named type is shared unchanged, so it cannot be combined with basetype, min, max or
    // <Value>; without a name the node must describe its own type.
    if (ref && node.attribute("basetype"))
        Fail(node, "give either type or basetype, not both");
    if (ref) {
        if (node.attribute("min") || node.attribute("max") || node.child("Value"))
            Fail(node, "a parameter with type=" + Quote(ref.value()) + " takes no min, max or <Value>");
        const auto it = m_types.find(ref.value());
        if (it == m_types.end())
            Fail(node, "unknown type " + Quote(ref.value()));
        return it->second;
    }
    if (!node.attribute("basetype"))
        Fail(node, ElementName(node) + " needs a type or a basetype");
    return ParseInlineType(node);
}

void Loader::ParseTexts(pugi::xml_node node)
{
    if (!node)
        return;
    CheckAttributes(node, {});
    CheckChildren(node, {"Text"});
    for (pugi::xml_node t : node.children("Text")) {
        CheckAttributes(t, {"nr", "text", "accessible"});
        CheckChildren(t, {});
        // Each <Text> becomes one fixed text parameter directly, with no template or expansion:
        // its text is both description and default, and it is hidden unless accessible is true.
        CatalogueParameter p;
        p.uniqueNr =
            static_cast<std::int32_t>(RequiredInteger(t, "nr", 0, std::numeric_limits<std::int32_t>::max()));
        p.description = Required(t, "text");
        p.baseType = 3;
        p.minimum = 0;
        // The limit is 255 or the text's length if longer, so the default always fits.
        p.maximum = std::max<std::int64_t>(255, static_cast<std::int64_t>(p.description.size()));
        p.defaultValue = Variant::String(p.description);
        p.accessible = OptionalBool(t, "accessible", false);
        m_params.push_back(std::move(p));
        m_offsets.push_back(t.offset_debug());
    }
}

ParentRef Loader::ParseParentRef(std::string_view text, const Scope& scope, pugi::xml_node node)
{
    // "@120" is the absolute number 120 in any scope; "effect:30" resolves as an effect base with
    // e, only inside <Step>; a plain "30" follows the scope's plainParent, for example a group
    // base in <Group>.
    ParentRef ref;
    std::string_view number = text;
    if (!text.empty() && text.front() == '@') {
        ref.kind = NumberKind::Absolute;
        number.remove_prefix(1);
    } else if (text.substr(0, 7) == "effect:") {
        if (&scope != &kStepScope)
            Fail(node, "parent " + Quote(text) + ": effect: is known inside <Step> only");
        ref.kind = NumberKind::EffectBase;
        number.remove_prefix(7);
    } else {
        ref.kind = scope.plainParent;
    }
    const auto value = ParseInteger(number);
    if (!value || *value < 0 || *value > std::numeric_limits<std::int32_t>::max())
        Fail(node, "parent " + Quote(text) + " is not a parameter number");
    // Base numbers share the template limit so that Resolve works on the same range as for
    // parameter bases.
    if (ref.kind != NumberKind::Absolute && *value > kMaxTemplateBase)
        Fail(node, "parent " + Quote(text) + ": a base number must lie below " +
                       std::to_string(kMaxTemplateBase + 1));
    ref.number = *value;
    return ref;
}

CaseSpec Loader::ParseCase(pugi::xml_node node, const Scope& scope, bool forObjects)
{
    // Object cases may only change text and function; parameter cases may change parent,
    // condition, default and text.
    if (forObjects)
        CheckAttributes(node, {"for", "text", "function"});
    else
        CheckAttributes(node, {"for", "parent", "when", "default", "text"});
    CheckChildren(node, {});
    CaseSpec c;
    // "for" takes constant ranges only, since it selects entities before any variable is known.
    c.forRanges = ParseConstRanges(Required(node, "for"), node, "for");
    if (const auto a = node.attribute("parent"))
        c.parent = ParseParentRef(a.value(), scope, node);
    if (const auto a = node.attribute("when"))
        c.when = ParseRanges(a.value(), scope.vars, node, "when");
    if (const auto a = node.attribute("default"))
        c.defaultValue = TextTemplate(a.value(), scope.vars, node, "default");
    if (const auto a = node.attribute("text"))
        c.text = TextTemplate(a.value(), scope.vars, node, "text");
    if (const auto a = node.attribute("function"))
        c.function = TextTemplate(a.value(), scope.vars, node, "function");
    // A case must set at least one of its optional attributes.
    if (!c.parent && !c.when && !c.defaultValue && !c.text && !c.function)
        Fail(node, "<Case> changes nothing");
    return c;
}

void Loader::ParseContainer(pugi::xml_node node, const Scope& scope, const Inherited& inherited,
                            std::vector<ParamTemplate>& out)
{
    if (!node)
        return;
    CheckAttributes(node, {});
    if (&scope == &kEffectScope)
        CheckChildren(node, {"Parameter", "Section", "Step"});
    else
        CheckChildren(node, {"Parameter", "Section"});
    // Children are taken in document order, so parameters and sections keep their file order in
    // out.
    for (pugi::xml_node child : node.children()) {
        const std::string_view name = child.name();
        if (name == "Parameter")
            ParseParameter(child, scope, inherited, out);
        else if (name == "Section")
            ParseSection(child, scope, inherited, out);
    }
}

void Loader::ParseSection(pugi::xml_node node, const Scope& scope, const Inherited& outer,
                          std::vector<ParamTemplate>& out)
{
    CheckAttributes(node, {"parent", "when"});
    CheckChildren(node, {"Parameter", "Case"});
    // The section's parent replaces the outer one and its when replaces the outer condition
    // instead of adding to it; its cases are appended after the outer cases, so on a clash they
    // win. Sections cannot nest, as only Parameter and Case children are allowed.
    Inherited inner = outer;
    inner.parent = ParseParentRef(Required(node, "parent"), scope, node);
    inner.when.reset();
    if (const auto a = node.attribute("when"))
        inner.when = ParseRanges(a.value(), scope.vars, node, "when");
    for (pugi::xml_node c : node.children("Case"))
        inner.cases.push_back(ParseCase(c, scope, false));
    for (pugi::xml_node p : node.children("Parameter"))
        ParseParameter(p, scope, inner, out);
}

void Loader::ParseParameter(pugi::xml_node node, const Scope& scope, const Inherited& inherited,
                            std::vector<ParamTemplate>& out)
{
    CheckAttributes(node, {"nr", "base", "table", "block", "count", "type", "basetype", "min", "max",
                           "default", "text", "when", "parent", "accessible", "only"});
    CheckChildren(node, {"Value", "Case", "Parameter"});
    ParamTemplate t;
    t.offset = node.offset_debug();

    // The number, in the form the scope expands.
    if (&scope == &kDeviceScope) {
        // <Device> allows only nr, <Member> exactly one of table or block, every other scope only
        // base; the choice fixes the NumberKind that Resolve applies to each instance.
        if (node.attribute("base") || node.attribute("table") || node.attribute("block"))
            Fail(node, "a device parameter is numbered with nr");
        t.kind = NumberKind::Absolute;
        t.number = RequiredInteger(node, "nr", 0, std::numeric_limits<std::int32_t>::max());
    } else if (scope.memberNumbering) {
        if (node.attribute("nr") || node.attribute("base") ||
            (node.attribute("table") && node.attribute("block")) ||
            (!node.attribute("table") && !node.attribute("block")))
            Fail(node,
                 "a member parameter is numbered with either table (base + m) or block (base + m * 1000)");
        t.kind = node.attribute("table") ? NumberKind::MemberTable : NumberKind::MemberBlock;
        t.number = RequiredInteger(node, node.attribute("table") ? "table" : "block", 0, kMaxTemplateBase);
    } else {
        if (node.attribute("nr") || node.attribute("table") || node.attribute("block"))
            Fail(node, std::string("a parameter of <") + scope.name + "> is numbered with base");
        t.kind = scope.plainParent;
        t.number = RequiredInteger(node, "base", 0, kMaxTemplateBase);
    }
    if (node.attribute("count")) {
        // A counted parameter yields count instances per entity, so nested parameters could not
        // name one parent among them.
        t.count = RequiredInteger(node, "count", 1, 1000);
        if (node.child("Parameter"))
            Fail(node.child("Parameter"), "a counted parameter cannot have dependents");
    }

    t.type = TypeOf(node);
    // A default is required even when empty; it is checked against the type only during expansion,
    // once per instance unless constant.
    if (!node.attribute("default"))
        Fail(node, ElementName(node) + " needs a default");
    t.defaultValue = TextTemplate(node.attribute("default").value(), scope.vars, node, "default");
    t.text = TextTemplate(Required(node, "text"), scope.vars, node, "text");
    t.accessible = OptionalBool(node, "accessible", true);
    if (const auto a = node.attribute("only"))
        t.only = ParseConstRanges(a.value(), node, "only");

    // The inherited parent and cases come first, and the parameter's own attributes then override
    // them.
    t.parent = inherited.parent;
    t.cases = inherited.cases;
    std::optional<Ranges> when = inherited.when;
    // An own parent also drops the inherited condition, which was written against the old parent.
    if (const auto a = node.attribute("parent")) {
        if (inherited.nested)
            Fail(node, "a nested parameter hangs under the enclosing one; it takes no parent");
        t.parent = ParseParentRef(a.value(), scope, node);
        when.reset();
    }
    if (const auto a = node.attribute("when"))
        when = ParseRanges(a.value(), scope.vars, node, "when");
    // A condition only has meaning against a parent's value, so when with no parent from any
    // source is refused.
    if (when) {
        if (!t.parent)
            Fail(node, "when without a parent");
        t.when = std::move(*when);
    }
    for (pugi::xml_node c : node.children("Case"))
        t.cases.push_back(ParseCase(c, scope, false));

    // Nested parameters get a fresh Inherited: the enclosing parameter as parent, with its kind
    // and number so each instance resolves to the enclosing instance of the same entity, and no
    // inherited condition or cases.
    Inherited inner;
    inner.nested = true;
    inner.parent = ParentRef{t.kind, t.number};
    // Pushed before the nested parameters, so out lists each parent ahead of its dependents.
    out.push_back(std::move(t));
    for (pugi::xml_node child : node.children("Parameter"))
        ParseParameter(child, scope, inner, out);
}

// ---- objects -----------------------------------------------------------------------------------------

ObjectTemplate Loader::ParseObject(pugi::xml_node node, bool inGroups)
{
    // Group objects use an offset and may take only and Case; plain objects use an absolute number
    // and may take unique.
    if (inGroups)
        CheckAttributes(
            node, {"offset", "text", "function", "dpt", "flags", "priority", "parameter", "when", "only"});
    else
        CheckAttributes(
            node, {"number", "text", "function", "dpt", "flags", "priority", "parameter", "when", "unique"});
    CheckChildren(node, inGroups ? std::initializer_list<std::string_view>{"Case"}
                                 : std::initializer_list<std::string_view>{});
    // Group objects may use n and g in texts and conditions; plain objects have no variables, so
    // theirs are constant.
    const VarMask vars = inGroups ? (Bit(kVarN) | Bit(kVarG)) : 0;
    ObjectTemplate o;
    o.offset = node.offset_debug();
    o.number =
        inGroups ? RequiredInteger(node, "offset", 1, 0xFFFF) : RequiredInteger(node, "number", 0, 0xFFFF);
    o.text = TextTemplate(Required(node, "text"), vars, node, "text");
    o.function = TextTemplate(Required(node, "function"), vars, node, "function");

    const std::string_view flags = Required(node, "flags");
    static constexpr std::string_view kFlagLetters = "CRWTU";
    // "CRWT" sets the first four flags; an unknown letter or a repeated one fails.
    for (char c : flags) {
        const auto pos = kFlagLetters.find(c);
        if (pos == std::string_view::npos)
            Fail(node,
                 "flags " + Quote(flags) + ": unknown flag " + Quote(std::string(1, c)) + " (C, R, W, T, U)");
        if (o.flags[pos])
            Fail(node, "flags " + Quote(flags) + ": " + Quote(std::string(1, c)) + " twice");
        o.flags[pos] = true;
    }

    // Without the attribute the priority is low.
    const std::string_view priority = node.attribute("priority") ? node.attribute("priority").value() : "low";
    if (priority == "system")
        o.priority = 0;
    else if (priority == "high")
        o.priority = 1;
    else if (priority == "alarm")
        o.priority = 2;
    else if (priority == "low")
        o.priority = 3;
    else
        Fail(node, "priority " + Quote(priority) + " is none of low, high, alarm, system");

    // "9.001" gives main 9 and sub 1, leading zeros read as decimal; "9" gives sub -1, meaning the
    // main type only.
    const std::string_view dpt = Required(node, "dpt");
    const auto dot = dpt.find('.');
    const auto mainType = ParseInteger(dpt.substr(0, dot));
    const auto subType =
        dot == std::string_view::npos ? std::optional<std::int64_t>(-1) : ParseInteger(dpt.substr(dot + 1));
    if (!mainType || !subType || *mainType < 0 || *mainType > 0xFFFF || *subType > 0xFFFF ||
        (dot != std::string_view::npos && *subType < 0))
        Fail(node, "dpt " + Quote(dpt) + " is not of the form main.sub");
    // The main type and any subtype must already be in the catalogue, read from <DatapointTypes>
    // before the objects.
    const auto type = std::find_if(m_catalogue.DatapointTypes().begin(), m_catalogue.DatapointTypes().end(),
                                   [&](const DatapointTypeEntry& d) { return d.number == *mainType; });
    if (type == m_catalogue.DatapointTypes().end())
        Fail(node, "dpt " + Quote(dpt) + ": main type " + std::to_string(*mainType) +
                       " is not in <DatapointTypes>");
    if (*subType >= 0 && std::none_of(type->subtypes.begin(), type->subtypes.end(),
                                      [&](const DatapointSubtypeEntry& s) { return s.number == *subType; }))
        Fail(node,
             "dpt " + Quote(dpt) + ": subtype " + std::to_string(*subType) + " is not in <DatapointTypes>");
    o.dptMain = static_cast<std::int32_t>(*mainType);
    o.dptSub = static_cast<std::int32_t>(*subType);

    // Inside GroupObjects the number is a group base, turned into each group's parameter with
    // GetGroupUniqueNr in ExpandObjects.
    if (node.attribute("parameter"))
        o.parameter = RequiredInteger(node, "parameter", 0,
                                      inGroups ? kMaxTemplateBase : std::numeric_limits<std::int32_t>::max());
    if (const auto a = node.attribute("when")) {
        if (!o.parameter)
            Fail(node, "when without a parameter");
        o.when = ParseRanges(a.value(), vars, node, "when");
    }
    if (const auto a = node.attribute("unique"))
        o.unique = RequiredInteger(node, "unique", 0, std::numeric_limits<std::int32_t>::max());
    if (const auto a = node.attribute("only"))
        o.only = ParseConstRanges(a.value(), node, "only");
    for (pugi::xml_node c : node.children("Case"))
        o.cases.push_back(ParseCase(c, kGroupScope, true));
    return o;
}

void Loader::ParseObjects(pugi::xml_node node)
{
    if (!node)
        return;
    CheckAttributes(node, {"uniqueBase"});
    CheckChildren(node, {"GroupObjects", "Object"});
    // The bound leaves room for any object number up to 0xFFFF to be added without leaving the
    // int32 range.
    if (node.attribute("uniqueBase"))
        m_uniqueBase =
            RequiredInteger(node, "uniqueBase", 0, std::numeric_limits<std::int32_t>::max() - 0xFFFF);
    int groupLists = 0;
    for (pugi::xml_node child : node.children()) {
        const std::string_view name = child.name();
        if (name == "Object") {
            m_plainObjects.push_back(ParseObject(child, false));
        } else if (name == "GroupObjects") {
            if (++groupLists > 1)
                Fail(child, "<GroupObjects> appears twice");
            CheckAttributes(child, {"groupBase", "groupStride", "singleBase", "singleStride"});
            CheckChildren(child, {"Object"});
            // Kept in the order group base, group stride, single base, single stride, which
            // ExpandObjects indexes by 0 to 3.
            m_groupObjectLayout = {RequiredInteger(child, "groupBase", 0, 0xFFFF),
                                   RequiredInteger(child, "groupStride", 1, 0xFFFF),
                                   RequiredInteger(child, "singleBase", 0, 0xFFFF),
                                   RequiredInteger(child, "singleStride", 1, 0xFFFF)};
            for (pugi::xml_node o : child.children("Object")) {
                ObjectTemplate t = ParseObject(o, true);
                // An offset beyond the stride would run into the next group's objects.
                const auto applies = [&](std::int64_t first, std::int64_t last) {
                    return !t.only || std::any_of(t.only->begin(), t.only->end(), [&](const auto& r) {
                        return r.first <= last && r.second >= first;
                    });
                };
                if ((applies(1, kGroupCount) && t.number > m_groupObjectLayout[1]) ||
                    (applies(kGroupCount + 1, kGroupCount + kSingleCount) &&
                     t.number > m_groupObjectLayout[3]))
                    Fail(o, "offset " + std::to_string(t.number) + " does not fit the stride of the objects");
                m_groupObjects.push_back(std::move(t));
            }
        }
    }
}

// ---- expansion ---------------------------------------------------------------------------------------

Variant Loader::MakeDefault(const TextTemplate& text, const TypeDef& type, const Vars& vars,
                            std::ptrdiff_t offset, std::int64_t number) const
{
    // Evaluates the default for this instance, then checks it against the type: length for text,
    // otherwise an integer that is listed for enumerations or lies within minimum..maximum.
    const std::string value = text.Eval(vars);
    const auto who = [&] {
        return "parameter " + std::to_string(number) + ": default " + Quote(value);
    };
    if (type.IsText()) {
        if (static_cast<std::int64_t>(value.size()) > type.maximum)
            Fail(offset, who() + " is longer than " + std::to_string(type.maximum) + " characters");
        return Variant::String(value);
    }
    const auto n = ParseInteger(value);
    if (!n)
        Fail(offset, who() + " is not a number");
    if (type.IsEnum()) {
        if (!type.HasValue(*n))
            Fail(offset, who() + " is not one of the enumeration values");
    } else if (*n < type.minimum || *n > type.maximum) {
        Fail(offset,
             who() + " lies outside " + std::to_string(type.minimum) + ".." + std::to_string(type.maximum));
    }
    // Values above int32 maximum, possible up to uint32 maximum for integer types, become UI4, so
    // "4000000000" gives UI4; all others become I4.
    if (*n > std::numeric_limits<std::int32_t>::max())
        return Variant::UI4(static_cast<std::uint32_t>(*n));
    return Variant::I4(static_cast<std::int32_t>(*n));
}

std::vector<std::int32_t> Loader::EvalConditions(const Ranges& ranges, const Vars& vars,
                                                 std::ptrdiff_t offset, std::int64_t number) const
{
    std::vector<std::int32_t> values;
    // Parsed lists are never empty, so this happens only when no condition was given.
    if (ranges.empty())
        return values;
    values.reserve(ranges.size());
    for (const RangeSpec& r : ranges) {
        const std::int64_t low = r.low.Eval(vars);
        const std::int64_t high = r.high.Eval(vars);
        if (low > high)
            Fail(offset, "parameter " + std::to_string(number) + ": condition range " + std::to_string(low) +
                             ".." + std::to_string(high) + " is empty");
        // Each range is expanded value by value, so it may span at most 1024 values and must stay
        // within int32.
        if (high - low >= kMaxConditionValues || low < std::numeric_limits<std::int32_t>::min() ||
            high > std::numeric_limits<std::int32_t>::max())
            Fail(offset, "parameter " + std::to_string(number) + ": condition range " + std::to_string(low) +
                             ".." + std::to_string(high) + " is too large");
        for (std::int64_t v = low; v <= high; ++v)
            values.push_back(static_cast<std::int32_t>(v));
    }
    // "1 3..5 4" expands to 1, 3, 4, 5, 4 and ends as 1, 3, 4, 5; a single range is already
    // ascending with no repeats.
    if (ranges.size() > 1) {
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
    }
    return values;
}

void Loader::Expand(const std::vector<ParamTemplate>& templates, const Scope& scope, Vars& vars)
{
    for (const ParamTemplate& t : templates)
        ExpandOne(t, scope, vars);
}

void Loader::ExpandOne(const ParamTemplate& t, const Scope& scope, Vars& vars)
{
    // The primary variable of the scope selects which "only" and "for" ranges match, for example
    // the slot t in <Step>.
    const std::int64_t primary = vars.value[scope.primary];
    if (t.only && !InRanges(*t.only, primary))
        return;
    // The pointers start at the template's own values; each matching case then overrides the
    // fields it sets, so a later matching case wins over an earlier one.
    const std::optional<ParentRef>* parent = &t.parent;
    const Ranges* when = &t.when;
    const TextTemplate* defaultValue = &t.defaultValue;
    const TextTemplate* text = &t.text;
    std::optional<ParentRef> parentOverride;
    for (const CaseSpec& c : t.cases) {
        if (!InRanges(c.forRanges, primary))
            continue;
        if (c.parent) {
            parentOverride = c.parent;
            // A copy is kept because the pointer must outlive the case loop and the template's own
            // parent is a different optional.
            parent = &parentOverride;
        }
        if (c.when) {
            // Checked after the case's parent is applied, so a case giving both parent and when
            // passes.
            if (!*parent)
                Fail(t.offset, "a <Case> gives a condition to a parameter without a parent");
            when = &*c.when;
        }
        if (c.defaultValue)
            defaultValue = &*c.defaultValue;
        if (c.text)
            text = &*c.text;
    }

    // A constant numeric default is the same for every instance: check it once.
    std::optional<Variant> constantDefault;
    // A constant default is checked once, and its error names the number of the first instance.
    if (defaultValue->IsConstant())
        constantDefault =
            MakeDefault(*defaultValue, *t.type, vars, t.offset, Resolve(t.kind, t.number, vars));

    // With count 3 and base 10 in <Group>, Resolve gets 10, 11 and 12 with i set to 1, 2 and 3.
    for (std::int64_t i = 0; i < t.count; ++i) {
        vars.value[kVarI] = i + 1;
        const std::int64_t number = Resolve(t.kind, t.number + i, vars);
        // Resolve may leave the int32 range for a large base and entity number; that is refused
        // here.
        if (number < 0 || number > std::numeric_limits<std::int32_t>::max())
            Fail(t.offset, "parameter number " + std::to_string(number) + " is out of range");
        CatalogueParameter p;
        p.uniqueNr = static_cast<std::int32_t>(number);
        p.baseType = t.type->baseType;
        p.minimum = t.type->minimum;
        p.maximum = t.type->maximum;
        p.enumValues = t.type->shared;
        p.defaultValue =
            constantDefault ? *constantDefault : MakeDefault(*defaultValue, *t.type, vars, t.offset, number);
        p.description = text->Eval(vars);
        p.accessible = t.accessible;
        // The parent is resolved with the current variables, so a group-base parent names the
        // parent's instance in this same group.
        if (*parent) {
            const std::int64_t parentNr = Resolve((*parent)->kind, (*parent)->number, vars);
            p.parent = static_cast<std::int32_t>(parentNr);
            // Conditions are evaluated with i and the entity variables of this instance.
            p.conditionValues = EvalConditions(*when, vars, t.offset, number);
        }
        m_params.push_back(std::move(p));
        m_offsets.push_back(t.offset);
    }
}

void Loader::ExpandObjects()
{
    const auto make = [&](const ObjectTemplate& t, std::int64_t number, std::optional<std::int64_t> parameter,
                          const Vars& vars, const TextTemplate& text, const TextTemplate& function) {
        // Object numbers are 16-bit; a larger base, stride or offset combination is refused here.
        if (number > 0xFFFF)
            Fail(t.offset, "object number " + std::to_string(number) + " is out of range");
        CatalogueObject o;
        o.number = static_cast<std::uint16_t>(number);
        // The unique number falls back to m_uniqueBase plus the object number.
        o.uniqueNumber = static_cast<std::int32_t>(t.unique ? *t.unique : m_uniqueBase + number);
        o.text = text.Eval(vars);
        o.functionText = function.Eval(vars);
        o.priority = t.priority;
        std::copy(t.flags.begin(), t.flags.end(), std::begin(o.flags));
        o.datapointMain = t.dptMain;
        o.datapointSub = t.dptSub;
        if (parameter) {
            o.parameter = static_cast<std::int32_t>(*parameter);
            o.conditionValues = EvalConditions(t.when, vars, t.offset, *parameter);
        }
        m_objects.push_back(std::move(o));
        m_objectOffsets.push_back(t.offset);
    };

    Vars vars;
    for (int n = 1; n <= kGroupCount + kSingleCount; ++n) {
        const bool single = IsSingle(n);
        const int k = single ? SingleNrOf(n) : n;
        vars.value[kVarN] = n;
        vars.value[kVarG] = k;
        // With groupBase 100 and groupStride 10, the third group (k = 3) with offset 2 gives
        // object 100 + 2 * 10 + 2 = 122; singles use singleBase and singleStride with k from
        // SingleNrOf.
        const std::int64_t base = m_groupObjectLayout[single ? 2 : 0];
        const std::int64_t stride = m_groupObjectLayout[single ? 3 : 1];
        for (const ObjectTemplate& t : m_groupObjects) {
            if (t.only && !InRanges(*t.only, n))
                continue;
            const TextTemplate* text = &t.text;
            const TextTemplate* function = &t.function;
            // As for parameters, later matching cases win, but here only text and function can
            // change.
            for (const CaseSpec& c : t.cases) {
                if (!InRanges(c.forRanges, n))
                    continue;
                if (c.text)
                    text = &*c.text;
                if (c.function)
                    function = &*c.function;
            }
            std::optional<std::int64_t> parameter;
            // The parameter named in the template is a group base, so each group's object depends
            // on that group's parameter.
            if (t.parameter)
                parameter = GetGroupUniqueNr(static_cast<UniqueNr>(*t.parameter), n);
            make(t, base + (k - 1) * stride + t.number, parameter, vars, *text, *function);
        }
    }
    // Plain objects keep their absolute number and parameter; vars still holds the last group's
    // values, but their texts and conditions have no placeholders.
    for (const ObjectTemplate& t : m_plainObjects)
        make(t, t.number, t.parameter, vars, t.text, t.function);
}

// ---- checks over the expanded catalogue --------------------------------------------------------------

std::string ConditionProblem(const CatalogueParameter& parent, const std::vector<std::int32_t>& values)
{
    // No conditions is always fine. A text parent takes none; an enumeration parent needs every
    // value listed; an integer parent needs every value within minimum..maximum. The first problem
    // found is returned as text, otherwise an empty string.
    if (values.empty())
        return {};
    if (parent.baseType == 3)
        return "conditions on the text parameter " + std::to_string(parent.uniqueNr);
    for (std::int32_t v : values) {
        if (parent.baseType == 4 || parent.baseType == 5) {
            if (std::none_of(parent.enumValues.begin(), parent.enumValues.end(),
                             [&](const CatalogueEnumValue& e) { return e.value == v; }))
                return "condition value " + std::to_string(v) + " is not a value of parameter " +
                       std::to_string(parent.uniqueNr);
        } else if (v < parent.minimum || v > parent.maximum) {
            return "condition value " + std::to_string(v) + " lies outside the range of parameter " +
                   std::to_string(parent.uniqueNr);
        }
    }
    return {};
}

std::size_t LineOf(std::string_view text, std::ptrdiff_t offset)
{
    const auto end = static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(text.size())));
    return 1 + static_cast<std::size_t>(
                   std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

} // namespace

// ---- Catalogue ---------------------------------------------------------------------------------------

std::optional<Catalogue> Catalogue::Load(const std::string& path, std::string* error)
{
    // The error text is set only when the caller passed a place for it.
    const auto report = [&](std::string message) -> std::optional<Catalogue> {
        if (error)
            *error = std::move(message);
        return std::nullopt;
    };

    // Binary mode keeps the bytes exactly as stored, so pugixml's offsets match positions in
    // content.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return report(path + ": cannot open the catalogue file");
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Only bad() means a read error; reaching the end sets other flags, which are expected.
    if (file.bad())
        return report(path + ": cannot read the catalogue file");

    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(content.data(), content.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(parsed.offset, 0));
        const std::size_t lineStart = offset == 0 ? std::string::npos : content.rfind('\n', offset - 1);
        const std::size_t column = lineStart == std::string::npos ? offset + 1 : offset - lineStart;
        const std::size_t line = LineOf(content, parsed.offset);
        return report(path + ":" + std::to_string(line) + ":" + std::to_string(column) +
                      ": not well-formed XML: " + parsed.description());
    }

    const auto located = [&](std::ptrdiff_t offset, const std::string& message) {
        // Offsets below zero come from failures with no known place and give a message without a
        // line.
        return offset < 0 ? path + ": " + message
                          : path + ":" + std::to_string(LineOf(content, offset)) + ": " + message;
    };

    // Built in place and returned only when every check passes; on failure the caller gets nullopt
    // and the message.
    Catalogue catalogue;
    try {
        Loader loader(catalogue);
        loader.Run(doc.document_element());

        // Parameters, ascending by UniqueNr; a number may be defined once.
        std::vector<CatalogueParameter>& params = loader.Parameters();
        const std::vector<std::ptrdiff_t>& offsets = loader.Offsets();
        // (UniqueNr, position in the file's expansion order): equal numbers keep the file's order.
        std::vector<std::pair<std::int32_t, std::uint32_t>> order(params.size());
        for (std::uint32_t i = 0; i < order.size(); ++i)
            order[i] = {params[i].uniqueNr, i};
        // Expansion runs are already ascending, which a merge sort exploits.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::ptrdiff_t> sortedOffsets;
        sortedOffsets.reserve(order.size());
        catalogue.m_parameters.reserve(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i > 0 && order[i].first == order[i - 1].first)
                Fail(offsets[order[i].second],
                     "parameter " + std::to_string(order[i].first) + " is defined twice (first at line " +
                         std::to_string(LineOf(content, offsets[order[i - 1].second])) + ")");
            // Parameters are moved out of the loader in ascending order, with their offsets kept
            // beside them for the checks below.
            catalogue.m_parameters.push_back(std::move(params[order[i].second]));
            sortedOffsets.push_back(offsets[order[i].second]);
        }
        // m_dependents stays parallel to m_parameters, one list per parameter.
        catalogue.m_dependents.resize(catalogue.m_parameters.size());

        // The dependency tree: parents exist, conditions fit the parent, no cycles.
        std::vector<std::int32_t> parentIndex(catalogue.m_parameters.size(), -1);
        for (std::size_t i = 0; i < catalogue.m_parameters.size(); ++i) {
            const CatalogueParameter& p = catalogue.m_parameters[i];
            if (!p.parent)
                continue;
            // PositionOf needs the ascending order just built; it returns the size when the parent
            // is missing.
            const std::size_t at = catalogue.PositionOf(*p.parent);
            if (at == catalogue.m_parameters.size())
                Fail(sortedOffsets[i], "parameter " + std::to_string(p.uniqueNr) + ": its parent " +
                                           std::to_string(*p.parent) + " does not exist");
            if (const std::string problem = ConditionProblem(catalogue.m_parameters[at], p.conditionValues);
                !problem.empty())
                Fail(sortedOffsets[i], "parameter " + std::to_string(p.uniqueNr) + ": " + problem);
            parentIndex[i] = static_cast<std::int32_t>(at);
            // Dependents are added as i ascends, so each list is in ascending UniqueNr order.
            catalogue.m_dependents[at].push_back(p.uniqueNr);
        }
        std::vector<std::uint8_t> state(parentIndex.size(), 0); // 0 unvisited, 1 on the current path, 2 done
        std::vector<std::int32_t> chain;
        // Walks from each parameter up its parent chain, marking the path with 1; meeting a 1
        // again means a cycle, while reaching a finished 2 stops early, so each parameter is
        // walked only once overall. A parameter naming itself as parent fails on the second step.
        for (std::size_t start = 0; start < parentIndex.size(); ++start) {
            chain.clear();
            for (std::int32_t i = static_cast<std::int32_t>(start);
                 i >= 0 && state[static_cast<std::size_t>(i)] != 2;
                 i = parentIndex[static_cast<std::size_t>(i)]) {
                if (state[static_cast<std::size_t>(i)] == 1)
                    Fail(sortedOffsets[static_cast<std::size_t>(i)],
                         "parameter " +
                             std::to_string(catalogue.m_parameters[static_cast<std::size_t>(i)].uniqueNr) +
                             " depends on itself through its parents");
                state[static_cast<std::size_t>(i)] = 1;
                chain.push_back(i);
            }
            for (std::int32_t i : chain)
                state[static_cast<std::size_t>(i)] = 2;
        }

        // Objects, ascending by number; each depends on an existing parameter with fitting conditions.
        std::vector<CatalogueObject>& objects = loader.Objects();
        const std::vector<std::ptrdiff_t>& objectOffsets = loader.ObjectOffsets();
        std::vector<std::uint32_t> objectOrder(objects.size());
        for (std::uint32_t i = 0; i < objectOrder.size(); ++i)
            objectOrder[i] = i;
        // Objects are sorted by number with their original positions kept, so a duplicate error
        // points at the later one and cites the first line.
        std::stable_sort(objectOrder.begin(), objectOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
            return objects[a].number < objects[b].number;
        });
        for (std::size_t i = 0; i < objectOrder.size(); ++i) {
            const CatalogueObject& o = objects[objectOrder[i]];
            const std::ptrdiff_t offset = objectOffsets[objectOrder[i]];
            if (i > 0 && o.number == objects[objectOrder[i - 1]].number)
                Fail(offset, "object " + std::to_string(o.number) + " is defined twice (first at line " +
                                 std::to_string(LineOf(content, objectOffsets[objectOrder[i - 1]])) + ")");
            // The parameter must exist and the object's condition values must fit it, checked as
            // for parameter conditions.
            if (o.parameter) {
                const CatalogueParameter* p = catalogue.FindParameter(*o.parameter);
                if (!p)
                    Fail(offset, "object " + std::to_string(o.number) + ": its parameter " +
                                     std::to_string(*o.parameter) + " does not exist");
                if (const std::string problem = ConditionProblem(*p, o.conditionValues); !problem.empty())
                    Fail(offset, "object " + std::to_string(o.number) + ": " + problem);
            }
        }
        catalogue.m_objects.reserve(objects.size());
        for (std::uint32_t i : objectOrder)
            catalogue.m_objects.push_back(std::move(objects[i]));
        // Unique numbers are compared after sorting pairs; a clash involves two places, so it is
        // reported without a line.
        std::vector<std::pair<std::int32_t, std::size_t>> uniques;
        for (std::size_t i = 0; i < catalogue.m_objects.size(); ++i)
            uniques.emplace_back(catalogue.m_objects[i].uniqueNumber, i);
        std::sort(uniques.begin(), uniques.end());
        for (std::size_t i = 1; i < uniques.size(); ++i) {
            if (uniques[i].first == uniques[i - 1].first)
                Fail(-1, "objects " + std::to_string(catalogue.m_objects[uniques[i - 1].second].number) +
                             " and " + std::to_string(catalogue.m_objects[uniques[i].second].number) +
                             " share the unique number " + std::to_string(uniques[i].first));
        }
    } catch (const LoadFailure& failure) {
        // Only LoadFailure is caught here; other exceptions leave Load unchanged.
        return report(located(failure.offset, failure.message));
    }
    // A successful load clears any earlier error text.
    if (error)
        error->clear();
    return catalogue;
}

std::string Catalogue::DefaultPath()
{
    namespace fs = std::filesystem;
    // A non-empty environment variable overrides the search and is returned without checking that
    // the file exists.
    if (const char* env = std::getenv("VELTRONA_CATALOGUE"); env && *env)
        return env;
    // Beside the program, then in its data folders; nothing else is searched.
    std::vector<fs::path> candidates;
    if (const fs::path dir = ProgramFolder(); !dir.empty()) {
        candidates.push_back(dir / kFileName);
        for (const fs::path& data : DataFoldersBeside(dir))
            candidates.push_back(data / kFileName);
    }
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable folder from throwing; such a candidate
    // is just skipped.
    for (const fs::path& candidate : candidates) {
        if (fs::is_regular_file(candidate, ec))
            return candidate.string();
    }
    // When no candidate exists, the first data-folder path is returned if there is one, otherwise
    // the bare file name.
    return candidates.size() > 1 ? candidates[1].string() : std::string(kFileName);
}

std::size_t Catalogue::PositionOf(std::int32_t uniqueNr) const
{
    // A binary search that needs m_parameters ascending by UniqueNr; a missing number returns the
    // size as its sentinel.
    const auto it =
        std::lower_bound(m_parameters.begin(), m_parameters.end(), uniqueNr,
                         [](const CatalogueParameter& p, std::int32_t n) { return p.uniqueNr < n; });
    return it != m_parameters.end() && it->uniqueNr == uniqueNr
               ? static_cast<std::size_t>(it - m_parameters.begin())
               : m_parameters.size();
}

const CatalogueParameter* Catalogue::FindParameter(std::int32_t uniqueNr) const
{
    const std::size_t at = PositionOf(uniqueNr);
    return at == m_parameters.size() ? nullptr : &m_parameters[at];
}

const std::vector<std::int32_t>& Catalogue::Dependents(std::int32_t uniqueNr) const
{
    // Unknown numbers get a reference to this empty list instead of an error.
    static const std::vector<std::int32_t> kNone;
    const std::size_t at = PositionOf(uniqueNr);
    return at == m_parameters.size() ? kNone : m_dependents[at];
}

const CatalogueObject* Catalogue::FindObject(std::uint16_t number) const
{
    // A binary search over objects kept ascending by number; a missing number gives nullptr.
    const auto it = std::lower_bound(m_objects.begin(), m_objects.end(), number,
                                     [](const CatalogueObject& o, std::uint16_t n) { return o.number < n; });
    return it != m_objects.end() && it->number == number ? &*it : nullptr;
}

void Catalogue::AddParameter(CatalogueParameter parameter)
{
    // Inserts uniqueNr into the parent's dependents in sorted position, or does nothing while the
    // parent is unknown.
    const auto link = [this](std::int32_t uniqueNr, std::int32_t parent) {
        const std::size_t at = PositionOf(parent);
        if (at == m_parameters.size())
            return; // linked when the parent arrives
        std::vector<std::int32_t>& list = m_dependents[at];
        list.insert(std::lower_bound(list.begin(), list.end(), uniqueNr), uniqueNr);
    };

    const std::int32_t nr = parameter.uniqueNr;
    const std::optional<std::int32_t> parent = parameter.parent;
    const auto pos =
        std::lower_bound(m_parameters.begin(), m_parameters.end(), nr,
                         [](const CatalogueParameter& p, std::int32_t n) { return p.uniqueNr < n; });
    const auto at = static_cast<std::size_t>(pos - m_parameters.begin());
    // Replacing a parameter first removes it from its old parent's list; its own dependents list
    // is kept, and link then puts it under the new parent.
    if (pos != m_parameters.end() && pos->uniqueNr == nr) {
        if (pos->parent) {
            if (const std::size_t old = PositionOf(*pos->parent); old != m_parameters.size())
                std::erase(m_dependents[old], nr);
        }
        *pos = std::move(parameter);
    } else {
        // m_dependents gets a new empty list at the same position, so the two vectors stay
        // parallel.
        m_parameters.insert(pos, std::move(parameter));
        m_dependents.insert(m_dependents.begin() + static_cast<std::ptrdiff_t>(at),
                            std::vector<std::int32_t>{});
        // Children added before their parent hang under it now.
        for (const CatalogueParameter& p : m_parameters) {
            if (p.parent == nr)
                m_dependents[at].push_back(p.uniqueNr);
        }
    }
    if (parent)
        link(nr, *parent);
}

void Catalogue::AddObject(CatalogueObject object)
{
    // Replaces an object with the same number or inserts it in order; unique numbers are not
    // checked here.
    const auto pos = std::lower_bound(m_objects.begin(), m_objects.end(), object.number,
                                      [](const CatalogueObject& o, std::uint16_t n) { return o.number < n; });
    if (pos != m_objects.end() && pos->number == object.number)
        *pos = std::move(object);
    else
        m_objects.insert(pos, std::move(object));
}

void Catalogue::AddDatapointType(DatapointTypeEntry type)
{
    // Keeps the types ascending by number and replaces an entry with the same number, which is why
    // ParseDatapointTypes refuses duplicates itself.
    const auto pos =
        std::lower_bound(m_datapointTypes.begin(), m_datapointTypes.end(), type.number,
                         [](const DatapointTypeEntry& t, std::int32_t n) { return t.number < n; });
    if (pos != m_datapointTypes.end() && pos->number == type.number)
        *pos = std::move(type);
    else
        m_datapointTypes.insert(pos, std::move(type));
}
