/*
 * Builds Qt dialogs from resource-script templates read once from the ":/dialogs" resources.
 * Create looks up the template by id, derives base units from the dialog font, sizes the window
 * from the template, and makes one widget per control, registering each by control id before
 * calling OnInitDialog. Button clicks are routed to OnOK, OnCancel or OnCommand by control id. The
 * text helpers pick the widget's kind with qobject_cast and read or write its text accordingly.
 */
#include "ui/TemplateDialog.h"

#include "trace/DebugTrace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDirIterator>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTreeWidget>
#include <cstdio>

namespace {

// Rounded a * b / c, as the system's MulDiv.
int MulDiv(int a, int b, int c)
{
    // Multiplies in 64 bits so a * b cannot overflow int, and adds c to twice the product before
    // halving the divisor to round to nearest; MulDiv(10, 7, 4) is (140 + 4) / 8 = 18, where 17.5
    // truncated would give 17.
    return static_cast<int>((static_cast<long long>(a) * b * 2 + c) / (2LL * c));
}

DialogTemplates LoadTemplates()
{
    DialogTemplates all;
    QDirIterator it(":/dialogs", {"*.rc"}, QDir::Files);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    // Sorting the paths fixes the order in which the files are merged, independent of the
    // iterator's order.
    files.sort();
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        std::string error;
        auto parsed =
            DialogTemplates::Parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                                   path.toStdString(), &error);
        // A file that fails to parse or to merge is reported to the trace and to stderr and left
        // out; the remaining files are still loaded.
        if (!parsed || !all.Merge(std::move(*parsed), &error)) {
            TRACE_MSG(TRACE_ERROR, "%s", error.c_str());
            std::fprintf(stderr, "veltrona: %s\n", error.c_str());
        }
    }
    return all;
}

} // namespace

const DialogTemplates& CTemplateDialog::Templates()
{
    // A function-local static, so the files are read on the first call only and every later call
    // returns the same set.
    static const DialogTemplates templates = LoadTemplates();
    return templates;
}

QFont CTemplateDialog::DialogFont(const DialogTemplate& t)
{
    // The classic dialog face maps to the desktop's sans-serif at the same size.
    QFont font(t.fontFace == "MS Sans Serif" || t.fontFace == "MS Shell Dlg"
                   ? QStringLiteral("DejaVu Sans")
                   : QString::fromStdString(t.fontFace));
    font.setPointSize(t.fontSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

CTemplateDialog::CTemplateDialog(int templateId, QWidget* parent, bool child)
    : QDialog(parent), m_templateId(templateId), m_child(child)
{
    // As Qt::Widget the dialog has no window frame and sits inside its parent like any other
    // widget.
    if (child)
        setWindowFlags(Qt::Widget);
}

QRect CTemplateDialog::MapDialogRect(int x, int y, int cx, int cy) const
{
    // Across, four dialog units make one base width scaled by the percentage, hence the division
    // by 400; down, eight units make one base height. With base 6 x 13 and 120 percent, x = 40
    // gives 40 * 720 / 400 = 72 pixels and y = 16 gives 26.
    const int across = m_base.width() * m_nWidthPercent;
    return QRect(MulDiv(x, across, 400), MulDiv(y, m_base.height(), 8), MulDiv(cx, across, 400),
                 MulDiv(cy, m_base.height(), 8));
}

void CTemplateDialog::ShowCutTextAsToolTip(QWidget* control)
{
    if (!control)
        return;
    const QFontMetrics metrics(control->font());
    QString text;
    bool fits = true;
    if (auto* label = qobject_cast<QLabel*>(control)) {
        text = label->text();
        const QRect room = label->contentsRect();
        // A wrapping label is tested against the rectangle its wrapped text needs within the
        // contents rect, in both width and height.
        if (label->wordWrap()) {
            const QRect needed = metrics.boundingRect(room, Qt::TextWordWrap | label->alignment(), text);
            fits = needed.width() <= room.width() && needed.height() <= room.height();
        } else {
            fits = metrics.horizontalAdvance(text) <= room.width();
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        text = combo->currentText();
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        // The text sits a pixel in from each side of the field.
        fits = metrics.horizontalAdvance(text) <= field.width() - 2;
    } else {
        // Widgets other than labels and combo boxes keep whatever tooltip they have.
        return;
    }
    // An empty string removes the tooltip once the text fits.
    control->setToolTip(fits ? QString() : text);
}

void CTemplateDialog::SetDlgItemText(int id, const QString& text)
{
    QWidget* w = GetDlgItem(id);
    // QLabel is tested before the other kinds; QAbstractButton covers push buttons, check boxes
    // and radio buttons. An unknown id or a widget of any other kind, combo boxes included, leaves
    // nothing changed.
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
        ShowCutTextAsToolTip(label);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        plain->setPlainText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(text);
}

QString CTemplateDialog::GetDlgItemText(int id) const
{
    QWidget* w = GetDlgItem(id);
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        return plain->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    // An unknown id or an unhandled widget kind yields an empty string.
    return {};
}

bool CTemplateDialog::Create()
{
    // A missing template leaves the dialog unbuilt and OnInitDialog uncalled.
    m_template = Templates().Find(m_templateId);
    if (!m_template)
        return false;
    const QFont font = DialogFont(*m_template);
    setFont(font);
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The base width is the average width of the 52 letters, rounded: 312 pixels of letters give
    // 312 / 26 = 12 for two letters, then (12 + 1) / 2 = 6.
    m_base = QSize((letters / 26 + 1) / 2, metrics.height());

    const QRect size = MapDialogRect(0, 0, m_template->cx, m_template->cy);
    resize(size.width(), size.height());
    // Only a top-level dialog takes its caption, frame buttons and size from the template's
    // styles; a child keeps the flags set in the constructor.
    if (!m_child) {
        setWindowTitle(QString::fromStdString(m_template->caption));
        setSizeGripEnabled(false);
        Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint;
        if (m_template->HasStyle("WS_SYSMENU"))
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (m_template->HasStyle("WS_MINIMIZEBOX"))
            flags |= Qt::WindowMinimizeButtonHint;
        if (m_template->HasStyle("WS_MAXIMIZEBOX"))
            flags |= Qt::WindowMaximizeButtonHint;
        setWindowFlags(flags);
        // Without WS_THICKFRAME the user cannot resize the dialog.
        if (!m_template->HasStyle("WS_THICKFRAME"))
            setFixedSize(size.size());
    }
    // Group boxes first, so that the controls inside them lie above.
    for (int pass = 0; pass < 2; ++pass) {
        for (const ControlTemplate& c : m_template->controls) {
            // Pass 0 takes only GROUPBOX controls and pass 1 all others, so widgets created later
            // stack above the group boxes.
            if ((c.kind == "GROUPBOX") != (pass == 0))
                continue;
            if (QWidget* w = CreateControl(c)) {
                QRect r = MapDialogRect(c.x, c.y, c.cx, c.cy);
                // A combo box's template height is that of its open list; closed it is one line.
                if (qobject_cast<QComboBox*>(w))
                    r.setHeight(std::min(r.height(), w->sizeHint().height()));
                w->setGeometry(r);
                ShowCutTextAsToolTip(w);
                if (c.HasStyle("WS_DISABLED"))
                    w->setEnabled(false);
                // Controls without an id share -1, and only the first of them is registered; any
                // other id that repeats is replaced by its later control in the map.
                if (c.id != -1 || !m_items.contains(-1))
                    m_items.insert(c.id, w);
            }
        }
    }
    // Create's result is OnInitDialog's, so a subclass can fail the build from there.
    return OnInitDialog();
}

QWidget* CTemplateDialog::CreateControl(const ControlTemplate& c)
{
    // The version placeholder is replaced in every control's text, whatever its kind.
    const QString text =
        QString::fromStdString(c.text).replace(QStringLiteral("@VERSION@"), QStringLiteral(VELTRONA_VERSION));
    const std::string& k = c.kind;
    // Ids 1 and 2 go to OnOK and OnCancel, as a subclass's OnOK or OnCancel override expects;
    // every other id goes to OnCommand.
    auto clicked = [this, id = c.id](QAbstractButton* button) {
        connect(button, &QAbstractButton::clicked, this, [this, id] {
            if (id == 1)
                OnOK();
            else if (id == 2)
                OnCancel();
            else
                OnCommand(id);
        });
    };
    if (k == "PUSHBUTTON" || k == "DEFPUSHBUTTON" || (k == "Button" && c.HasStyle("BS_PUSHBUTTON"))) {
        auto* b = new QPushButton(text, this);
        // Without auto-default, Enter triggers only the DEFPUSHBUTTON rather than whichever button
        // has focus.
        b->setAutoDefault(false);
        b->setDefault(k == "DEFPUSHBUTTON");
        clicked(b);
        return b;
    }
    if (k == "AUTOCHECKBOX" || k == "CHECKBOX" || k == "AUTO3STATE" || k == "STATE3" ||
        (k == "Button" && (c.HasStyle("BS_AUTOCHECKBOX") || c.HasStyle("BS_CHECKBOX")))) {
        auto* b = new QCheckBox(text, this);
        clicked(b);
        return b;
    }
    if (k == "AUTORADIOBUTTON" || k == "RADIOBUTTON" || (k == "Button" && c.HasStyle("BS_AUTORADIOBUTTON"))) {
        auto* b = new QRadioButton(text, this);
        clicked(b);
        return b;
    }
    if (k == "GROUPBOX" || (k == "Button" && c.HasStyle("BS_GROUPBOX"))) {
        auto* g = new QGroupBox(text, this);
        // lower() puts the box beneath the siblings created before it.
        g->lower();
        return g;
    }
    if (k == "LTEXT" || k == "CTEXT" || k == "RTEXT" || k == "Static") {
        auto* l = new QLabel(text, this);
        l->setTextFormat(Qt::PlainText);
        // Labels wrap unless the template asks for vertical centring or no wrapping.
        l->setWordWrap(!c.HasStyle("SS_CENTERIMAGE") && !c.HasStyle("SS_LEFTNOWORDWRAP"));
        Qt::Alignment a = k == "CTEXT" || c.HasStyle("SS_CENTER")  ? Qt::AlignHCenter
                          : k == "RTEXT" || c.HasStyle("SS_RIGHT") ? Qt::AlignRight
                                                                   : Qt::AlignLeft;
        a |= c.HasStyle("SS_CENTERIMAGE") ? Qt::AlignVCenter : Qt::AlignTop;
        l->setAlignment(a);
        return l;
    }
    if (k == "EDITTEXT" || k == "Edit") {
        if (c.HasStyle("ES_MULTILINE")) {
            auto* e = new QPlainTextEdit(this);
            e->setReadOnly(c.HasStyle("ES_READONLY"));
            return e;
        }
        auto* e = new QLineEdit(this);
        e->setReadOnly(c.HasStyle("ES_READONLY"));
        return e;
    }
    if (k == "COMBOBOX" || k == "ComboBox") {
        auto* combo = new QComboBox(this);
        // A drop-down list is read-only; other combo boxes accept typed text.
        combo->setEditable(!c.HasStyle("CBS_DROPDOWNLIST"));
        // The tooltip is rechecked on each selection, since the new text may fit or be cut.
        connect(combo, &QComboBox::currentIndexChanged, combo, [combo] { ShowCutTextAsToolTip(combo); });
        return combo;
    }
    if (k == "LISTBOX" || k == "ListBox")
        return new QListWidget(this);
    if (k == "SysTreeView32") {
        auto* tree = new QTreeWidget(this);
        tree->setHeaderHidden(true);
        return tree;
    }
    if (k == "SysListView32") {
        // A list view is a QTreeWidget without the root decoration, so its rows have no expand
        // handles.
        auto* list = new QTreeWidget(this);
        list->setRootIsDecorated(false);
        list->setHeaderHidden(c.HasStyle("LVS_NOCOLUMNHEADER"));
        return list;
    }
    if (k == "msctls_progress32") {
        auto* bar = new QProgressBar(this);
        bar->setTextVisible(false);
        return bar;
    }
    if (k == "SysDateTimePick32") {
        auto* time = new QTimeEdit(this);
        time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        return time;
    }
    if (k == "msctls_updown32")
        return new QSpinBox(this);
    if (k == "SysTabControl32")
        return new QTabBar(this);
    // Create skips a control that returns null, so it gets no geometry and no id.
    TRACE_MSG(TRACE_ERROR, "Unknown control kind %s, Id = %d", k.c_str(), c.id);
    return nullptr;
}
