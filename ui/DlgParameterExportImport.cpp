/*
 * Provides the page with three buttons that export the model to an XML file, import one back, or
 * print its documentation. Button and dialog texts come from numbered descriptions and texts, with
 * English fallbacks. Export and import each ask for a file, repaint the main window, and run a
 * CXmlDomExportImport with a progress dialog and the shared prompt. Either one shows the
 * exchange's error text if it fails. Import first asks for confirmation and whether to keep group
 * addresses. Print asks for an overview or the complete documentation, has the model fill a line
 * list, and hands that list to CDocumentationPrinter. OnInitDialog caches the print captions that
 * the print path reuses.
 */
#include "ui/DlgParameterExportImport.h"

#include "exchange/XmlDomExportImport.h"
#include "trace/DebugTrace.h"
#include "ui/DlgProgressControl.h"
#include "ui/DlgQueryImportPrint.h"
#include "ui/DocumentationPrinter.h"
#include "ui/PluginTreeCtrlView.h"
#include "ui/UiServices.h"

#include <QPushButton>

namespace {

// Control ids of the three command buttons; OnCommand dispatches on exactly these.
constexpr int kBtnExport = 215, kBtnImport = 216, kBtnPrint = 210;

// What an exchange does to the window around it.
class CWindowExchangeView final : public IExchangeView
{
public:
    // Holds only a reference, so the main window must outlive the view; import keeps it as a local
    // beside the exchange.
    explicit CWindowExchangeView(IMainWindow& main) : m_main(main) {}
    void UpdateAll() override
    {
        // The tree may be absent, in which case there is nothing to refresh.
        if (CPluginTreeCtrlView* tree = m_main.GetTree())
            tree->UpdateAll();
    }
    void EnableWindow(bool enable) override
    {
        // With no main window, enabling or disabling does nothing.
        if (QWidget* window = m_main.GetWindow())
            window->setEnabled(enable);
    }

private:
    IMainWindow& m_main;
};

} // namespace

CDlgParameterExportImport::CDlgParameterExportImport(IMainWindow& main) : CParameterDialog(224, main) {}

bool CDlgParameterExportImport::OnInitDialog()
{
    // The base initialisation runs first so the items exist before their texts are replaced below.
    CParameterDialog::OnInitDialog();
    // Button texts are the descriptions followed by "..."; without a description the template's stay.
    for (auto [idc, number] : {std::pair{kBtnExport, 812}, {kBtnImport, 817}, {kBtnPrint, 807}}) {
        QString text;
        if (GetDescriptionByNumber(number, text))
            SetDlgItemText(idc, text + "...");
        // The print caption is cached even when the lookup failed: for example, if 807 is not
        // found, text stays empty, the button keeps its template text and m_strPrintCaption
        // becomes "Print".
        if (idc == kBtnPrint)
            m_strPrintCaption = text.isEmpty() ? QStringLiteral("Print") : text;
    }
    SetLabelText(501, 864);
    SetLabelText(502, 868);
    SetLabelText(503, 853);
    // These three items get new text only when the lookup succeeds; otherwise the template text
    // stays.
    for (auto [idc, number] : {std::pair{504, 865}, {505, 869}, {506, 856}}) {
        QString text;
        if (GetTextByNumber(number, text))
            SetDlgItemText(idc, text);
    }
    // Cached for later use as option names in the print query and as progress titles and headings.
    GetTextByNumber(908, m_strGroupAssignments, "Group assignments");
    GetTextByNumber(910, m_strCompleteDocumentation, "Complete documentation");
    return true;
}

// Ids other than the three buttons are ignored here.
void CDlgParameterExportImport::OnCommand(int id)
{
    if (id == kBtnExport)
        OnBnClickedBtnExport();
    else if (id == kBtnImport)
        OnBnClickedBtnImport();
    else if (id == kBtnPrint)
        OnBnClickedBtnPrint();
}

void CDlgParameterExportImport::ShowFailure(UniqueNr textNr, const char* englishDefault,
                                            const std::string& why)
{
    QString text;
    // If the lookup leaves the text empty, the English default is used, so the message never
    // starts blank. With a reason "x", the export failure reads "Error in export", then a blank
    // line, then "x".
    GetTextByNumber(textNr, text, englishDefault);
    if (text.isEmpty())
        text = QString::fromUtf8(englishDefault);
    std::string message = text.toStdString();
    if (!why.empty())
        message += "\n\n" + why;
    UiServices::Prompt().Ask("Veltrona", message, PromptButtons::Ok, PromptIcon::Error);
}

void CDlgParameterExportImport::OnBnClickedBtnExport()
{
    TRACE_ENTRY();
    QString caption;
    GetDescriptionByNumber(812, caption, "Export");
    const QString file =
        UiServices::AskFile(Main().GetWindow(), caption, "XML files (*.xml)", QString(), true, "xml");
    // An empty name means the file dialog was cancelled; the export ends without a message.
    if (file.isEmpty())
        return;
    if (QWidget* window = Main().GetWindow())
        window->repaint();
    CDlgProgressControl progress(Main().GetWindow());
    // Export passes no exchange view, so unlike import it gives the exchange no way to refresh the
    // tree or disable the window.
    CXmlDomExportImport exchange(Model(), &UiServices::Prompt(), &progress);
    if (!exchange.ExportXmlFile(file.toStdString()))
        ShowFailure(947, "Error in export", exchange.GetErrorText());
}

void CDlgParameterExportImport::OnBnClickedBtnImport()
{
    TRACE_ENTRY();
    QString caption, first, second, third;
    GetDescriptionByNumber(817, caption, "Import");
    GetTextByNumber(926, first);
    GetTextByNumber(927, second);
    GetTextByNumber(928, third);
    // Layout: the first and second texts on separate lines, a blank line, then the third as the
    // question.
    const QString question = first + "\n" + second + "\n\n" + third;
    if (UiServices::Prompt().Ask(caption.toStdString(), question.toStdString(), PromptButtons::YesNo,
                                 PromptIcon::Question) != PromptAnswer::Yes)
        return;

    CDlgQueryImportPrint::Texts texts;
    texts.title = caption;
    GetTextByNumber(920, texts.option1, "Import with group addresses");
    QString a, b, c;
    GetTextByNumber(921, a);
    GetTextByNumber(922, b);
    GetTextByNumber(923, c);
    texts.option1Text = a + " " + b + " " + c;
    GetTextByNumber(924, texts.option2, "Import without group addresses");
    GetTextByNumber(925, texts.option2Text);
    texts.ok = caption;
    texts.cancel = QString::fromStdString(Model().GetLabel(LabelCancel));
    // The query writes the chosen option through this pointer; 1 means the first option (with
    // group addresses), and any other value imports without them.
    int choice = 0;
    CDlgQueryImportPrint query(Main().GetWindow(), texts, &choice);
    // If the query cannot be built or is not accepted, the import stops before any file is asked
    // for.
    if (!query.Create() || query.exec() != QDialog::Accepted)
        return;
    const bool withGroupAddresses = choice == 1;

    const QString file = UiServices::AskFile(Main().GetWindow(), caption, "XML files (*.xml);;All files (*)",
                                             QString(), false, "xml");
    if (file.isEmpty())
        return;
    if (QWidget* window = Main().GetWindow())
        window->repaint();
    CDlgProgressControl progress(Main().GetWindow());
    // Only import passes a view, so the exchange can refresh the tree and enable or disable the
    // main window while it runs.
    CWindowExchangeView view(Main());
    CXmlDomExportImport exchange(Model(), &UiServices::Prompt(), &progress, &view);
    // What the file held and the import could not take, the import shows itself.
    if (!exchange.ImportXmlFile(file.toStdString(), withGroupAddresses))
        ShowFailure(948, "Error in import", exchange.GetErrorText());
}

void CDlgParameterExportImport::OnBnClickedBtnPrint()
{
    TRACE_ENTRY();
    CDlgQueryImportPrint::Texts texts;
    texts.title = m_strPrintCaption;
    texts.option1 = m_strGroupAssignments;
    GetTextByNumber(909, texts.option1Text);
    texts.option2 = m_strCompleteDocumentation;
    QString first, second;
    GetTextByNumber(911, first);
    GetTextByNumber(912, second);
    texts.option2Text = first + " " + second;
    texts.cancel = QString::fromStdString(Model().GetLabel(LabelCancel));
    texts.ok = m_strPrintCaption;
    int choice = 0;
    CDlgQueryImportPrint query(Main().GetWindow(), texts, &choice);
    if (!query.Create() || query.exec() != QDialog::Accepted)
        return;

    // The printer is started with the model's print header before any lines are collected.
    CDocumentationPrinter printer(Model().GetPrintHeader());
    if (!printer.StartPrinting(Main().GetWindow())) {
        // A cancel ends quietly; a printer or file that cannot be used is said.
        if (!printer.GetErrorText().isEmpty())
            UiServices::Prompt().Ask(m_strPrintCaption.toStdString(), printer.GetErrorText().toStdString(),
                                     PromptButtons::Ok, PromptIcon::Error);
        return;
    }
    PrintLineList list;
    // Choice 1 is the group assignments overview; anything else prints the complete documentation.
    if (choice == 1)
        AddPrintOverview(list);
    else
        AddPrintAll(list);
    printer.PrintLines(list);
    // A file or printer that failed is said: a printout that is not there is no success.
    if (!printer.EndPrinting())
        UiServices::Prompt().Ask(m_strPrintCaption.toStdString(), printer.GetErrorText().toStdString(),
                                 PromptButtons::Ok, PromptIcon::Error);
}

void CDlgParameterExportImport::AddPrintAll(PrintLineList& list)
{
    TRACE_ENTRY();
    // Has no parent window, unlike the export and import progress dialogs. It is closed right
    // after the model has filled the list.
    CDlgProgressControl progress;
    progress.Show(ProgressKind::Polling, m_strPrintCaption.toStdString(),
                  m_strCompleteDocumentation.toStdString(), Model().GetLabel(LabelGeneral), std::string());
    Model().AddPrintAll(list, &progress);
    progress.Close();
}

void CDlgParameterExportImport::AddPrintOverview(PrintLineList& list)
{
    TRACE_ENTRY();
    CDlgProgressControl progress;
    progress.Show(ProgressKind::Polling, m_strPrintCaption.toStdString(), m_strGroupAssignments.toStdString(),
                  std::string(), std::string());
    // The group assignments caption is passed to the model along with the list.
    Model().AddPrintOverview(list, m_strGroupAssignments.toStdString(), &progress);
    progress.Close();
}
