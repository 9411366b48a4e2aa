/*
 * Implements the control plumbing of CParameterDialog: it wires template controls to change
 * handlers and moves values between combo boxes, time pickers, number boxes and text boxes and the
 * model's parameters. OnInitDialog connects combo activation to OnSelChange and filters events on
 * time pickers and line edits, so focus loss reaches OnKillFocus and key presses reach
 * PreTranslateMessage. If a binding table is set, it then initialises the bindings and applies the
 * rules. Init helpers read parameters into a cache and fill the control. Changed helpers compare
 * the control with that cache, update it, write through WrittenThrough and report whether anything
 * changed.
 */
#include "ui/ParameterDialog.h"

#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"
#include "ui/PluginTreeCtrlView.h"
#include "ui/UiServices.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <cstdlib>
#include <limits>

namespace {

constexpr UniqueNr kTextExchangeDevices = 965;

// Shows the wait cursor while a change is applied.
class WaitCursor
{
public:
    // Scoped, so every early return in a change handler still restores the cursor.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The conversion letters of a printf text ("%-5ld" counts as 'd'); nothing when it has one we do not
// know.
bool Conversions(const QString& text, QString& letters)
{
    // Each % is examined: %% is skipped, then flag, width, precision and length characters are
    // passed over. s or S adds 's', and d, i or u adds 'd'. For example, "%-5ld of %s" yields
    // "ds". A trailing % or an unknown conversion such as %x fails the whole text.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (++i >= text.size())
            return false;
        if (text[i] == '%')
            continue;
        while (i < text.size() && QStringLiteral("-+ #0123456789.lhL").contains(text[i]))
            ++i;
        if (i >= text.size())
            return false;
        const QChar c = text[i];
        if (c == 's' || c == 'S')
            letters += 's';
        else if (c == 'd' || c == 'i' || c == 'u')
            letters += 'd';
        else
            return false;
    }
    return true;
}

QString Substitute(const QString& text, std::initializer_list<QString> args)
{
    // Each conversion is replaced by the next argument in order, its flags and width are dropped,
    // and %% becomes %. Once the arguments run out, further conversions are removed. For example,
    // "Exchange device %d and %d?" with {"3", "7"} gives "Exchange device 3 and 7?".
    QString out;
    auto arg = args.begin();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (text[++i] == '%') {
            out += '%';
            continue;
        }
        while (!QStringLiteral("sSdiu").contains(text[i]))
            ++i;
        if (arg != args.end())
            out += *arg++;
    }
    return out;
}

// The trimmed text is parsed as 64 bits. Non-numbers and empty text give 0, and values out of
// range are clamped; for example, "99999999999" becomes 2147483647.
std::int32_t ReadSigned(const QString& text)
{
    bool ok = false;
    const long long v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return 0;
    return static_cast<std::int32_t>(std::clamp<long long>(v, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// The text is used only when its conversions match `expected` exactly and in order. Expected "dd"
// rejects both "%s %d" and "%d". In that case the mismatch is traced and the fallback is formatted
// with the same arguments.
QString FormatHostText(const QString& text, const QString& fallback, const char* expected,
                       std::initializer_list<QString> args)
{
    QString letters;
    if (!Conversions(text, letters) || letters != QLatin1String(expected)) {
        TRACE_MSG(TRACE_ERROR, "Text '%s' does not fit, using '%s'", text.toUtf8().constData(),
                  fallback.toUtf8().constData());
        return Substitute(fallback, args);
    }
    return Substitute(text, args);
}

CParameterDialog::CParameterDialog(int templateId, IMainWindow& main, QWidget* parent)
    : CTemplateDialog(templateId, parent, true), m_main(main), m_pModel(main.GetModel())
{}

// Returns false when there is no template. Controls with an id of zero or less, or with no widget,
// are skipped. Handlers are connected before the bindings load their values.
bool CParameterDialog::OnInitDialog()
{
    if (!Template())
        return false;
    for (const ControlTemplate& c : Template()->controls) {
        QWidget* w = GetDlgItem(c.id);
        if (!w || c.id <= 0)
            continue;
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            connect(combo, &QComboBox::activated, this, [this, id = c.id] { OnSelChange(id); });
        } else if (auto* time = qobject_cast<QDateTimeEdit*>(w)) {
            time->installEventFilter(this);
            // Time changes are acted on only while the picker or a child of it has focus. A
            // programmatic setTime made without focus therefore does not narrow the range.
            connect(time, &QDateTimeEdit::timeChanged, this, [this, id = c.id] {
                if (IsFocusInControl(id))
                    OnDateTimeChange(id);
            });
        } else if (qobject_cast<QLineEdit*>(w)) {
            w->installEventFilter(this);
        }
    }
    if (m_pTable) {
        InitBindings();
        ApplyRules();
    }
    return true;
}

// Looks the object up in the template by linear search. It returns 0 for anything that is not a
// template control, and eventFilter treats that as no control.
int CParameterDialog::ControlId(QObject* object) const
{
    if (!Template())
        return 0;
    for (const ControlTemplate& c : Template()->controls)
        if (c.id > 0 && GetDlgItem(c.id) == object)
            return c.id;
    return 0;
}

// Key presses from any filtered control go to PreTranslateMessage, which checks focus itself. A
// key it handles is consumed; everything else goes on to the base class.
bool CParameterDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (const int id = ControlId(watched))
            OnKillFocus(id);
    } else if (event->type() == QEvent::KeyPress) {
        if (PreTranslateMessage(static_cast<const QKeyEvent&>(*event)))
            return true;
    }
    return CTemplateDialog::eventFilter(watched, event);
}

// Changes apply only while the main window exists, is visible and is not cancelling. Only the
// time, number and edit-box Changed helpers check this.
bool CParameterDialog::CanApply() const
{
    return !m_main.IsCancelling() && m_main.GetWindow() && m_main.GetWindow()->isVisible();
}

// The cache is loaded before the list is filled, so the matching item can be selected. The window
// filters only when maximum >= minimum. For example, 10..50 keeps only values 10 to 50, while an
// inverted pair keeps every value.
void CParameterDialog::InitComboBox(int idc, int labelIdc, UniqueNr number, std::int32_t* cache,
                                    std::int32_t minimum, std::int32_t maximum)
{
    TRACE_MSG(TRACE_INFO, "IDC = %d", idc);
    if (labelIdc)
        SetLabelText(labelIdc, number);
    CEtsAccess::EnumMap values;
    Model().GetParameterEnumValues(number, values);
    if (cache)
        Model().GetParameterValue(number, *cache);
    auto* combo = Item<QComboBox>(idc);
    if (!combo)
        return;
    combo->clear();
    int selected = -1;
    for (const auto& [value, text] : values) {
        if (maximum >= minimum && (value < minimum || value > maximum))
            continue;
        combo->addItem(QString::fromStdString(text), value);
        if (cache && value == *cache)
            selected = combo->count() - 1;
    }
    // A host value outside the window selects nothing.
    combo->setCurrentIndex(selected);
}

// With no combo box or no selection this returns 0, the same as an item whose data is 0, and
// `text` is left untouched.
std::int32_t CParameterDialog::GetComboboxEnumValue(int idc, QString* text) const
{
    auto* combo = Item<QComboBox>(idc);
    std::int32_t value = 0;
    if (combo && combo->currentIndex() >= 0) {
        value = combo->currentData().toInt();
        if (text)
            *text = combo->currentText();
    }
    TRACE_MSG(TRACE_INFO, "IDC = %d, Value = $%lX", idc,
              static_cast<unsigned long>(static_cast<std::uint32_t>(value)));
    return value;
}

// Selects the first item whose data equals the value. If none matches, it returns false and the
// selection stays as it was.
bool CParameterDialog::SelectComboboxEnumValue(int idc, std::int32_t value)
{
    TRACE_MSG(TRACE_INFO, "IDC = %d, Value = $%lX", idc,
              static_cast<unsigned long>(static_cast<std::uint32_t>(value)));
    auto* combo = Item<QComboBox>(idc);
    if (!combo)
        return false;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).toInt() == value) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// The cache and the model are written before the item is selected. They are updated even when the
// value is not in the list and this returns false.
bool CParameterDialog::SelectComboboxEnumValue(int idc, UniqueNr number, std::int32_t* cache,
                                               std::int32_t value)
{
    if (cache)
        *cache = value;
    WrittenThrough(Model().SetParameterLong(number, value));
    return SelectComboboxEnumValue(idc, value);
}

// The item for 0 is always kept whatever the window. A negative value clears the selection. A
// non-zero value is clamped into the window, so with 20..80 the value 95 selects 80.
void CParameterDialog::InitLightnessCombobox(int idc, std::int32_t value, std::int32_t minimum,
                                             std::int32_t maximum)
{
    TRACE_MSG(TRACE_INFO, "IDC = %d, Value = %ld", idc, static_cast<long>(value));
    auto* combo = Item<QComboBox>(idc);
    if (!combo)
        return;
    combo->clear();
    for (const auto& [v, text] : Model().GetLightnessChoices())
        if (v == 0 || maximum < minimum || (v >= minimum && v <= maximum))
            combo->addItem(QString::fromStdString(text), int{v});
    if (value < 0) {
        combo->setCurrentIndex(-1);
        return;
    }
    if (value != 0 && maximum >= minimum)
        value = std::clamp(value, minimum, maximum);
    SelectComboboxLightnessValue(idc, value);
}

void CParameterDialog::SelectComboboxLightnessValue(int idc, std::int32_t value)
{
    TRACE_MSG(TRACE_INFO, "IDC = %d, Value = %ld", idc, static_cast<long>(value));
    auto* combo = Item<QComboBox>(idc);
    if (!combo)
        return;
    if (value < 0) {
        combo->setCurrentIndex(-1);
        return;
    }
    // By its text first, searching after the first item and wrapping round, as the list box does.
    const QString text =
        QString::fromStdString(Model().GetLightnessValueText(static_cast<std::uint32_t>(value)));
    // The wrap-around search starts at index 1 and tries index 0 last; with 4 items it tries 1, 2,
    // 3, 0. An empty combo box enters neither loop.
    const int count = combo->count();
    for (int k = 1; k <= count; ++k) {
        const int i = k % count;
        if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    // When no text matches, the item with the nearest data is chosen, and the first one wins a
    // tie.
    int best = -1;
    long bestDiff = 0;
    for (int i = 0; i < count; ++i) {
        const long diff = std::labs(static_cast<long>(combo->itemData(i).toInt()) - value);
        if (best < 0 || diff < bestDiff) {
            best = i;
            bestDiff = diff;
        }
    }
    if (best >= 0) {
        TRACE_MSG(TRACE_ERROR, "Approximating value %ld by %ld", static_cast<long>(value),
                  static_cast<long>(combo->itemData(best).toInt()));
        combo->setCurrentIndex(best);
    }
}

// The selection is compared with the cache, or with 0 when there is no cache. If the model refuses
// because of object associations, the old value is reselected and nothing is written. With number
// 0 the cache is updated but the model is not.
bool CParameterDialog::ComboboxChanged(int idc, UniqueNr number, std::int32_t* cache, bool checkAssociations)
{
    TRACE_MSG(TRACE_INFO, "IDC = %d", idc);
    if (!Item<QComboBox>(idc))
        return false;
    const std::int32_t old = cache ? *cache : 0;
    const std::int32_t now = GetComboboxEnumValue(idc);
    if (now == old)
        return false;
    WaitCursor wait;
    if (checkAssociations && !Model().CanChangeValueAfterCheckObjectAssociations(number)) {
        SelectComboboxEnumValue(idc, old);
        return false;
    }
    if (cache)
        *cache = now;
    if (number != 0)
        WrittenThrough(Model().SetParameterLong(number, now));
    return true;
}

void CParameterDialog::InitTimePicker(int idc, int labelIdc, const QString& format, UniqueNr hourNr,
                                      UniqueNr minuteNr, UniqueNr secondNr, std::int32_t* hours,
                                      std::int32_t* minutes, std::int32_t* seconds, QTime* minimum,
                                      QTime* maximum)
{
    TRACE_MSG(TRACE_INFO, "IDC = %d", idc);
    const QChar first = format.isEmpty() ? QChar() : format[0];
    // The label comes from the parameter of the format's first field: 'h' for hours, 'm' for
    // minutes, anything else for seconds.
    SetLabelText(labelIdc, first == 'h' ? hourNr : first == 'm' ? minuteNr : secondNr);
    std::int32_t lo[3] = {0, 0, 0};
    // Default bounds: hours 0..23 only when there is an hour parameter, minutes 0..59 only when
    // there is an hour or minute parameter, and seconds 0..59. Each existing parameter replaces
    // its default with its own range. For example, seconds alone give 00:00:00..00:00:59.
    std::int32_t hi[3] = {hourNr < 1 ? 0 : 23, hourNr > 0 || minuteNr > 0 ? 59 : 0, 59};
    const UniqueNr numbers[3] = {hourNr, minuteNr, secondNr};
    std::int32_t* caches[3] = {hours, minutes, seconds};
    for (int f = 0; f < 3; ++f) {
        if (numbers[f] <= 0)
            continue;
        Model().GetParameterIntegerValueRange(numbers[f], lo[f], hi[f]);
        if (caches[f])
            Model().GetParameterValue(numbers[f], *caches[f]);
    }
    auto clock = [](std::int32_t h, std::int32_t m, std::int32_t s) {
        return QTime(std::clamp(h, 0, 23), std::clamp(m, 0, 59), std::clamp(s, 0, 59));
    };
    const QTime from = clock(lo[0], lo[1], lo[2]), to = clock(hi[0], hi[1], hi[2]);
    if (minimum)
        *minimum = from;
    if (maximum)
        *maximum = to;
    auto* picker = Item<QDateTimeEdit>(idc);
    if (!picker)
        return;
    QString display = format;
    display.remove('\'');
    picker->setDisplayFormat(display);
    // The range is set only when `from` is earlier than `to`, and signals are blocked so the
    // initial setTime does not emit timeChanged.
    if (from.msecsSinceStartOfDay() < to.msecsSinceStartOfDay())
        picker->setTimeRange(from, to);
    const QSignalBlocker quiet(picker);
    picker->setTime(clock(hours ? *hours : 0, minutes ? *minutes : 0, seconds ? *seconds : 0));
}

// Each field is compared with its own cache. A field without a cache always counts as changed.
// Numbers of zero or less are not written, but their cache is still updated.
bool CParameterDialog::TimePickerChanged(int idc, UniqueNr hourNr, UniqueNr minuteNr, UniqueNr secondNr,
                                         std::int32_t* hours, std::int32_t* minutes, std::int32_t* seconds)
{
    if (!CanApply())
        return false;
    TRACE_MSG(TRACE_INFO, "IDC = %d", idc);
    auto* picker = Item<QDateTimeEdit>(idc);
    if (!picker)
        return false;
    WaitCursor wait;
    const QTime t = picker->time();
    const std::int32_t fields[3] = {t.hour(), t.minute(), t.second()};
    const UniqueNr numbers[3] = {hourNr, minuteNr, secondNr};
    std::int32_t* caches[3] = {hours, minutes, seconds};
    bool changed = false;
    for (int f = 0; f < 3; ++f) {
        if (caches[f] && *caches[f] == fields[f])
            continue;
        if (numbers[f] > 0)
            WrittenThrough(Model().SetParameterLong(numbers[f], fields[f]));
        if (caches[f])
            *caches[f] = fields[f];
        changed = true;
    }
    return changed;
}

// At 0 hours and 0 minutes the lower bound becomes minimumSeconds seconds, clamped to 0..59, and
// the time is raised to it when at or below it. For example, a limit of 5 moves 00:00:03 to
// 00:00:05. Otherwise the lower bound is `minimum`.
void CParameterDialog::LimitTimePickerValue(int idc, QTime minimum, QTime maximum, int minimumSeconds)
{
    TRACE_MSG(TRACE_INFO, "IDC = %d", idc);
    auto* picker = Item<QDateTimeEdit>(idc);
    if (!picker)
        return;
    WaitCursor wait;
    const QTime t = picker->time();
    QTime start = minimum;
    if (t.hour() == 0 && t.minute() == 0) {
        start = QTime(0, 0, std::clamp(minimumSeconds, 0, 59));
        if (minimumSeconds >= t.second())
            picker->setTime(start);
    }
    picker->setTimeRange(start, maximum);
}

// The label and the model are read only for a positive number. Otherwise the box shows the cached
// value, or 0 without a cache.
void CParameterDialog::InitNumberBox(int idc, int labelIdc, UniqueNr number, std::int32_t* cache)
{
    TRACE_MSG(TRACE_INFO, "IDC = %d", idc);
    std::int32_t local = 0;
    std::int32_t& value = cache ? *cache : local;
    if (number > 0) {
        if (labelIdc)
            SetLabelText(labelIdc, number);
        Model().GetParameterValue(number, value);
    }
    if (auto* edit = Item<QLineEdit>(idc))
        edit->setText(QString::number(value));
}

bool CParameterDialog::NumberBoxChanged(int idc, UniqueNr number, std::int32_t* cache, std::int32_t minimum,
                                        std::int32_t maximum)
{
    if (!CanApply())
        return false;
    TRACE_MSG(TRACE_INFO, "IDC = %d", idc);
    auto* edit = Item<QLineEdit>(idc);
    if (!edit)
        return false;
    // The normalised value is written back to the box even when unchanged. With range 1..64, "70"
    // shows and stores 64.
    std::int32_t value = ReadSigned(edit->text());
    if (minimum <= maximum)
        value = std::clamp(value, minimum, maximum);
    edit->setText(QString::number(value));
    if (cache && *cache == value)
        return false;
    if (cache)
        *cache = value;
    if (number > 0)
        WrittenThrough(Model().SetParameterLong(number, value));
    return true;
}

// Parameter 0 means the model is not written here. If nextFree returns 0, the old number is
// restored and false is returned. If it returns another number, that number is adopted; for
// example, typing 5 with 6 returned shows 6 and returns true.
bool CParameterDialog::KnxNumberChanged(int idc, const std::function<int(int)>& nextFree)
{
    std::int32_t& number = BoundRef(idc);
    const std::int32_t old = number;
    if (!NumberBoxChanged(idc, 0, &number, 1, 64))
        return false;
    const int free = nextFree(number);
    // Without a KNX number a scene would cease to exist and an effect could not be called.
    if (free == 0 || free != number) {
        number = free == 0 ? old : free;
        SetDlgItemText(idc, QString::number(number));
    }
    return free != 0;
}

// The label is always set, but the main window is told only when the node is the selected one.
void CParameterDialog::RelabelNode(QTreeWidgetItem* node, const QString& name)
{
    CPluginTreeCtrlView::SetLabelName(node, name);
    if (node && Tree()->SelectedNode() == node)
        Main().ChangeLabelActiveTreeNode();
}

bool CParameterDialog::EditBoxChanged(int idc, UniqueNr number, QString& cache)
{
    TRACE_ENTRY();
    if (!CanApply())
        return false;
    TRACE_MSG(TRACE_INFO, "IDC = %d", idc);
    auto* edit = Item<QLineEdit>(idc);
    // The text is compared verbatim, so a change in whitespace alone counts as a change.
    if (!edit || edit->text() == cache)
        return false;
    cache = edit->text();
    if (number > 0)
        WrittenThrough(Model().SetParameterString(number, cache.toStdString()));
    return true;
}

bool CParameterDialog::TranslateNumberBoxMessage(const QKeyEvent& key, int idc, std::int32_t minimum,
                                                 std::int32_t maximum)
{
    // Acts only when the box has focus. Nothing is written to the model here; the value is applied
    // when focus leaves the box, through OnKillFocus.
    auto* edit = Item<QLineEdit>(idc);
    if (!edit || QApplication::focusWidget() != edit)
        return false;
    const int k = key.key();
    if (k != Qt::Key_Up && k != Qt::Key_Down && k != Qt::Key_PageUp && k != Qt::Key_PageDown)
        return false;
    TRACE_MSG(TRACE_INFO, "IDC = %d", idc);
    std::int32_t value = ReadSigned(edit->text());
    // Up lowers and Down raises, as the list of numbers reads from top to bottom.
    if (k == Qt::Key_Up)
        value = value > minimum ? value - 1 : minimum;
    else if (k == Qt::Key_Down)
        value = value < maximum ? value + 1 : maximum;
    else if (k == Qt::Key_PageUp)
        value = minimum;
    else
        value = maximum;
    edit->setText(QString::number(value));
    edit->selectAll();
    return true;
}

// When the member type check is off, both controls are hidden and the cache is left alone.
// Otherwise items are appended without clearing, and `cache` must not be null.
void CParameterDialog::InitMemberTypeCombobox(int idc, int labelIdc, int device, std::int32_t* cache)
{
    CEtsDbManagement& m = Model();
    if (!m.IsMemberTypeCheckActive()) {
        ShowControl(labelIdc, false);
        ShowControl(idc, false);
        return;
    }
    SetDlgItemText(labelIdc, QString::fromStdString(m.GetLabel(LabelType)));
    for (const auto& [value, text] : m.GetMemberTypes())
        AddComboboxItem(idc, value, QString::fromStdString(text));
    *cache = m.GetMemberType(device);
    // A type that is not in the list makes the combo box editable and shows the raw number.
    if (!SelectComboboxEnumValue(idc, *cache))
        if (auto* combo = Item<QComboBox>(idc)) {
            combo->setEditable(true);
            combo->setCurrentIndex(-1);
            combo->setEditText(QString::number(*cache));
        }
}

// Accepts 1..kMemberCount and never writes the model itself. A number already in use needs a Yes
// to the exchange question; No restores the old number and returns false.
bool CParameterDialog::MemberNumberChanged(int idc, std::int32_t* cache)
{
    const std::int32_t old = *cache;
    if (!NumberBoxChanged(idc, 0, cache, 1, kMemberCount))
        return false;
    if (!Model().IsMemberUsed(*cache))
        return true;
    QString question;
    GetTextByNumber(kTextExchangeDevices, question, "Exchange device %d and %d?");
    // Expects exactly two %d. Any other translated text falls back to the English wording.
    question = FormatHostText(question, QStringLiteral("Exchange device %d and %d?"), "dd",
                              {QString::number(old), QString::number(*cache)});
    if (UiServices::Prompt().Ask("Veltrona", question.toStdString(), PromptButtons::YesNo,
                                 PromptIcon::Question) == PromptAnswer::Yes)
        return true;
    *cache = old;
    SetDlgItemText(idc, QString::number(old));
    return false;
}

// On failure `text` keeps its previous content unless a default is given.
bool CParameterDialog::GetTextByNumber(UniqueNr number, QString& text, const char* englishDefault) const
{
    std::string value;
    if (SUCCEEDED(Model().GetParameterValue(number, value))) {
        text = QString::fromStdString(value);
        return true;
    }
    if (englishDefault)
        text = QString::fromUtf8(englishDefault);
    return false;
}

// The default is set first and is replaced only by non-empty text from the model.
bool CParameterDialog::GetDescriptionByNumber(UniqueNr number, QString& text,
                                              const char* englishDefault) const
{
    if (englishDefault)
        text = QString::fromUtf8(englishDefault);
    std::string value;
    if (SUCCEEDED(Model().GetParameterText(number, &value)) && !value.empty()) {
        text = QString::fromStdString(value);
        return true;
    }
    return false;
}

// An idc of 0 targets the window title. Without a description the control is left unchanged, and
// `shown` receives whatever is displayed.
void CParameterDialog::SetLabelText(int idc, UniqueNr number, QString* shown)
{
    QString text;
    if (GetDescriptionByNumber(number, text)) {
        if (idc == 0)
            setWindowTitle(text);
        else
            SetDlgItemText(idc, text);
    }
    if (shown)
        *shown = idc == 0 ? windowTitle() : GetDlgItemText(idc);
}

// Returns the new item's index, or -1 when there is no combo box.
int CParameterDialog::AddComboboxItem(int idc, std::int32_t data, const QString& text)
{
    auto* combo = Item<QComboBox>(idc);
    if (!combo)
        return -1;
    combo->addItem(text, data);
    return combo->count() - 1;
}

void CParameterDialog::ShowControl(int idc, bool show)
{
    if (QWidget* w = GetDlgItem(idc))
        w->setVisible(show);
}

void CParameterDialog::EnableControl(int idc, bool enable)
{
    if (QWidget* w = GetDlgItem(idc))
        w->setEnabled(enable);
}

void CParameterDialog::FocusControl(int idc)
{
    // Posted, so that the current notification ends before the focus moves.
    if (QWidget* w = GetDlgItem(idc))
        QTimer::singleShot(0, w, [w] { w->setFocus(Qt::OtherFocusReason); });
}

void CParameterDialog::EnableAndFocusControl(int idc)
{
    EnableControl(idc, true);
    FocusControl(idc);
}

// Walks up from the focused widget, so focus on a child such as a picker's inner editor counts.
// The result is false when nothing has focus or the control does not exist.
bool CParameterDialog::IsFocusInControl(int idc) const
{
    QWidget* control = GetDlgItem(idc);
    for (QWidget* w = QApplication::focusWidget(); w && control; w = w->parentWidget())
        if (w == control)
            return true;
    return false;
}
