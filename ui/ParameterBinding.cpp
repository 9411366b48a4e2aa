// The generic half of CParameterDialog: binding a page's table to its controls and applying changes.
#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"
#include "ui/ParameterDialog.h"

#include <QKeyEvent>
#include <algorithm>
#include <cstring>

namespace {

// Tests one rule term against a value. OneOf reads term.value as a 32-bit mask in which bit n
// accepts value n. For example, mask 10 (binary 1010) accepts 1 and 3. Values outside 0..31 never
// match, which also keeps the shift in range.
bool Holds(const RuleTerm& term, std::int32_t value)
{
    switch (term.op) {
    case RuleOp::NotZero:
        return value != 0;
    case RuleOp::Zero:
        return value == 0;
    case RuleOp::Equal:
        return value == term.value;
    case RuleOp::NotEqual:
        return value != term.value;
    case RuleOp::OneOf:
        return value >= 0 && value < 32 && (static_cast<std::uint32_t>(term.value) >> value & 1U) != 0;
    }
    // Reached only for an op not listed above; such a term never holds.
    return false;
}

} // namespace

// Makes one BoundControl per row and keeps pointers to the table and to each row. The table and
// its rows must stay alive and in place while the dialog uses its bindings. FindBound hands out
// pointers into m_bound, so m_bound must not change while those pointers are held.
void CParameterDialog::SetBindingTable(const BindingTable& table, int groupNr)
{
    m_pTable = &table;
    m_nBindGroupNr = groupNr;
    m_bound.clear();
    m_bound.reserve(table.rows.size());
    for (const Binding& row : table.rows) {
        BoundControl b;
        b.row = &row;
        // For Time rows the three slots are hours, minutes and seconds, with row.number as the
        // seconds parameter. Other kinds use only slot 0, holding row.number.
        const UniqueNr numbers[3] = {row.kind == BindKind::Time ? row.hours : row.number,
                                     row.kind == BindKind::Time ? row.minutes : 0,
                                     row.kind == BindKind::Time ? row.number : 0};
        for (int f = 0; f < 3; ++f)
            b.numbers[f] = ResolveNumber(row, numbers[f]);
        // For a Time row the start value goes into the minutes slot; for any other kind it goes
        // into slot 0.
        if (row.kind == BindKind::Time)
            b.values[1] = row.start;
        else
            b.values[0] = row.start;
        m_bound.push_back(b);
    }
}

// Zero and negative numbers, and rows without BindGroup, are returned unchanged, so 0 still means
// "no parameter". Otherwise the number is mapped to the current group's number through
// m_nBindGroupNr.
UniqueNr CParameterDialog::ResolveNumber(const Binding& row, UniqueNr number) const
{
    if (number <= 0 || !(row.flags & BindGroup))
        return number;
    return GetGroupUniqueNr(number, m_nBindGroupNr);
}

// A linear search in which the first row with a matching idc wins, so a duplicate idc hides any
// later row.
CParameterDialog::BoundControl* CParameterDialog::FindBound(int idc)
{
    for (BoundControl& b : m_bound)
        if (b.row->idc == idc)
            return &b;
    return nullptr;
}

const CParameterDialog::BoundControl* CParameterDialog::FindBound(int idc) const
{
    return const_cast<CParameterDialog*>(this)->FindBound(idc);
}

// An unbound idc yields a shared static that is reset to 0 on each miss, so a write through it
// never reaches any control. For Time rows the field is clamped to 0..2; for example, field 5
// selects seconds. Every other kind always uses slot 0.
std::int32_t& CParameterDialog::BoundRef(int idc, int field)
{
    static std::int32_t none = 0;
    BoundControl* b = FindBound(idc);
    if (!b) {
        TRACE_MSG(TRACE_ERROR, "IDC = %d is not bound", idc);
        none = 0;
        return none;
    }
    return b->values[b->row->kind == BindKind::Time ? std::clamp(field, 0, 2) : 0];
}

// Always slot 0, which for a Time row is hours.
std::int32_t CParameterDialog::BoundValue(int idc) const
{
    const BoundControl* b = FindBound(idc);
    return b ? b->values[0] : 0;
}

// The field is clamped whatever the kind. Non-Time rows hold 0 in slots 1 and 2, as set in
// SetBindingTable.
UniqueNr CParameterDialog::BoundNumber(int idc, int field) const
{
    const BoundControl* b = FindBound(idc);
    return b ? b->numbers[std::clamp(field, 0, 2)] : 0;
}

// Rows flagged BindDeferred stay unbound here and are set up later through BindControl or
// RebindControl.
void CParameterDialog::InitBindings()
{
    for (BoundControl& b : m_bound)
        if (!(b.row->flags & BindDeferred))
            InitBound(b);
}

void CParameterDialog::BindControl(int idc)
{
    if (BoundControl* b = FindBound(idc))
        InitBound(*b);
}

// For a non-Time row only `seconds` is used, as its single number, and hours and minutes are
// ignored. The new numbers are mapped to the group again before the control is reloaded from the
// model.
void CParameterDialog::RebindControl(int idc, UniqueNr hours, UniqueNr minutes, UniqueNr seconds)
{
    BoundControl* b = FindBound(idc);
    if (!b)
        return;
    if (b->row->kind == BindKind::Time) {
        b->numbers[0] = ResolveNumber(*b->row, hours);
        b->numbers[1] = ResolveNumber(*b->row, minutes);
        b->numbers[2] = ResolveNumber(*b->row, seconds);
    } else {
        b->numbers[0] = ResolveNumber(*b->row, seconds);
    }
    InitBound(*b);
}

// Fills the control from the model through its numbers, then marks it bound. BoundComboboxChanged
// and OnKillFocus ignore a control until this has run.
void CParameterDialog::InitBound(BoundControl& b)
{
    const Binding& row = *b.row;
    CEtsDbManagement& model = Model();
    switch (row.kind) {
    case BindKind::Combo: {
        std::int32_t minimum = row.minimum, maximum = row.maximum;
        // BindLightnessWindow replaces the row's range with the group's minimum and maximum
        // lightness parameters. A missing minimum falls back to 0 and a missing maximum to
        // row.maximum.
        if (row.flags & BindLightnessWindow) {
            minimum = model.GetParameterLong(GetGroupUniqueNr(param::kGroupMinLightness, m_nBindGroupNr), 0);
            maximum = model.GetParameterLong(GetGroupUniqueNr(param::kGroupMaxLightness, m_nBindGroupNr),
                                             row.maximum);
        }
        InitComboBox(row.idc, row.labelIdc, b.numbers[0], &b.values[0], minimum, maximum);
        break;
    }
    case BindKind::Time:
        InitTimePicker(row.idc, row.labelIdc, QString::fromLatin1(row.format ? row.format : kHms),
                       b.numbers[0], b.numbers[1], b.numbers[2], &b.values[0], &b.values[1], &b.values[2],
                       &b.minimum, &b.maximum);
        break;
    case BindKind::Number:
        InitNumberBox(row.idc, row.labelIdc, b.numbers[0], &b.values[0]);
        break;
    case BindKind::Text: {
        if (row.labelIdc)
            SetLabelText(row.labelIdc, b.numbers[0]);
        std::string text;
        // The parameter is read only when the number is positive and the read succeeds. Otherwise
        // b.text keeps its cached content, which starts empty.
        if (b.numbers[0] > 0 && SUCCEEDED(model.GetParameterValue(b.numbers[0], text)))
            b.text = QString::fromStdString(text);
        SetDlgItemText(row.idc, b.text);
        break;
    }
    }
    if (row.flags & BindDisabled)
        EnableControl(row.idc, false);
    // When the hint text cannot be found by its number, the hint control is left as it is.
    if (row.hintIdc && row.hintText) {
        QString hint;
        if (GetTextByNumber(row.hintText, hint))
            SetDlgItemText(row.hintIdc, hint);
    }
    b.bound = true;
}

// Updates the cache and the model through SelectComboboxEnumValue before selecting the item. This
// runs neither OnBindingChanged nor the rules.
void CParameterDialog::SetBoundValue(int idc, std::int32_t value)
{
    BoundControl* b = FindBound(idc);
    if (!b)
        return;
    SelectComboboxEnumValue(idc, b->numbers[0], &b->values[0], value);
    if (b->row->flags & BindBuffered)
        Model().SetDeviceContext(b->numbers[0], value);
}

// Comparing with the cached value first skips a model write when the value is unchanged.
void CParameterDialog::SetBoundValueIfDifferent(int idc, std::int32_t value)
{
    if (const BoundControl* b = FindBound(idc); b && b->values[0] != value)
        SetBoundValue(idc, value);
}

// Only reselects the cached value in the combo box; nothing is written to the model.
void CParameterDialog::RestoreBoundValue(int idc)
{
    if (const BoundControl* b = FindBound(idc))
        SelectComboboxEnumValue(idc, b->values[0]);
}

// Every term must hold, and a rule with no terms is on. When term.parameter is set, term.idc is
// read as a model parameter number; otherwise it is a bound control's id.
bool CParameterDialog::IsRuleOn(const ShowRule& rule) const
{
    for (const RuleTerm& term : rule.terms)
        if (!Holds(term, term.parameter ? Model().GetParameterLong(term.idc, 0) : BoundValue(term.idc)))
            return false;
    return true;
}

// A control listed in several rules ends up with the state set by the last of those rules.
void CParameterDialog::ApplyRules()
{
    if (!m_pTable)
        return;
    for (const ShowRule& rule : m_pTable->rules) {
        const bool on = IsRuleOn(rule);
        for (int idc : rule.controls) {
            if (rule.action == ShowRule::Show)
                ShowControl(idc, on);
            else
                EnableControl(idc, on);
        }
    }
}

// Several rules may share one name, and all of them are applied.
void CParameterDialog::ApplyRule(const char* name)
{
    if (!m_pTable)
        return;
    for (const ShowRule& rule : m_pTable->rules) {
        if (std::strcmp(rule.name, name) != 0)
            continue;
        const bool on = IsRuleOn(rule);
        for (int idc : rule.controls)
            rule.action == ShowRule::Show ? ShowControl(idc, on) : EnableControl(idc, on);
    }
}

// Only bound combo boxes are considered. With BindCheck set, the model is first asked whether
// object associations allow the change.
bool CParameterDialog::BoundComboboxChanged(int idc)
{
    BoundControl* b = FindBound(idc);
    if (!b || !b->bound || b->row->kind != BindKind::Combo)
        return false;
    return ComboboxChanged(idc, b->numbers[0], &b->values[0], (b->row->flags & BindCheck) != 0);
}

// The device context is updated first, then the subclass hook runs, and then the rules are
// evaluated, so the rules see the new value.
void CParameterDialog::AfterBoundChange(int idc)
{
    const BoundControl* b = FindBound(idc);
    if (b && (b->row->flags & BindBuffered))
        Model().SetDeviceContext(b->numbers[0], b->values[0]);
    OnBindingChanged(idc);
    ApplyRules();
}

// Rows flagged BindCustom are left to the subclass's own handling.
void CParameterDialog::OnSelChange(int idc)
{
    const BoundControl* b = FindBound(idc);
    if (!b || (b->row->flags & BindCustom))
        return;
    if (BoundComboboxChanged(idc))
        AfterBoundChange(idc);
}

// Combo boxes report their changes through OnSelChange, so focus loss does nothing for them.
void CParameterDialog::OnKillFocus(int idc)
{
    BoundControl* b = FindBound(idc);
    if (!b || !b->bound || (b->row->flags & BindCustom))
        return;
    bool changed = false;
    switch (b->row->kind) {
    case BindKind::Time:
        changed = TimePickerChanged(idc, b->numbers[0], b->numbers[1], b->numbers[2], &b->values[0],
                                    &b->values[1], &b->values[2]);
        break;
    case BindKind::Number:
        changed = NumberBoxChanged(idc, b->numbers[0], &b->values[0], b->row->minimum, b->row->maximum);
        break;
    case BindKind::Text:
        changed = EditBoxChanged(idc, b->numbers[0], b->text);
        break;
    case BindKind::Combo:
        break;
    }
    if (changed)
        AfterBoundChange(idc);
}

void CParameterDialog::OnDateTimeChange(int idc)
{
    const BoundControl* b = FindBound(idc);
    // A negative limit means the picker's range is never narrowed while the user edits.
    if (b && b->row->kind == BindKind::Time && b->row->limit >= 0)
        LimitTimePickerValue(idc, b->minimum, b->maximum, b->row->limit);
}

// The first stepping number box that takes the key consumes it. TranslateNumberBoxMessage accepts
// a key only for the box that has focus.
bool CParameterDialog::PreTranslateMessage(const QKeyEvent& key)
{
    for (const BoundControl& b : m_bound)
        if (b.row->kind == BindKind::Number && (b.row->flags & BindStepping) &&
            TranslateNumberBoxMessage(key, b.row->idc, b.row->minimum, b.row->maximum))
            return true;
    return false;
}
