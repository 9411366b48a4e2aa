// The documentation printout of a fully configured gateway, read back from the PDF's text: its sections
// in order with their headings and values, from the model, the page's Print button and the command.
#include "host/catalogue/CatalogueModel.h"
#include "host/objects/HostSession.h"
#include "host/objects/ProjectFactory.h"
#include "model/ProgressBox.h"
#include "model/UserPrompt.h"
#include "product/ParameterNumbers.h"
#include "tests/integration/ShippedCatalogue.h"
#include "trace/TraceCapture.h"
#include "ui/DlgParameterExportImport.h"
#include "ui/DlgQueryImportPrint.h"
#include "ui/DocumentationPrinter.h"
#include "ui/UIParameterDialog.h"
#include "ui/UiServices.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

using hostproject::ShippedCatalogue;

// Groups with and without members, devices, scenes, effects of one and of three steps, emergency lamps,
// an association and commissioned gear.
void ConfigureFully(CEtsDbManagement& model, int addressingMode)
{
    // Each setting is written as a parameter and then handed to the model with SetAddressingMode
    // or SetDeviceContext.
    QVERIFY(SUCCEEDED(model.SetParameterLong(param::kAddressingMode, addressingMode)));
    model.SetAddressingMode(addressingMode);
    QVERIFY(SUCCEEDED(model.SetParameterLong(param::kEmergencyLamps, 1)));
    model.SetDeviceContext(param::kEmergencyLamps, 1);
    QVERIFY(SUCCEEDED(model.SetParameterLong(param::kEmergencyLampSystem, 2)));
    model.SetDeviceContext(param::kEmergencyLampSystem, 2);
    // Group 1 gets two members, group 2 none and group 3 one; the member names print under
    // "Devices of the group:".
    model.CreateGroup(1);
    model.SetGroupName(1, "Entrance hall");
    QVERIFY(model.AddGroupMember(1, 1));
    model.SetMemberName(1, "Downlight door");
    QVERIFY(model.AddGroupMember(1, 2));
    model.SetMemberName(2, "Downlight stairs");
    model.CreateGroup(2);
    model.SetGroupName(2, "Store room");
    model.CreateGroup(3);
    model.SetGroupName(3, "Office");
    QVERIFY(model.AddGroupMember(3, 3));
    model.SetMemberName(3, "Panel window row");
    // Singles exist only in an addressing mode that has them; in mode 2 the count is 0, and these
    // steps and the scene's single are left out.
    if (model.GetSingleCount() != 0) {
        model.CreateSingle(10);
        model.SetMemberName(10, "Reception desk");
        model.CreateSingle(11);
        model.SetMemberName(11, "Exit sign");
    }
    // Scene 1 gets groups 3 and 1, with saving on for group 3 only, printed as "Save = yes" and
    // "Save = no".
    model.CreateScene(1);
    model.SetSceneName(1, "Presentation");
    model.AddGroupToScene(1, 3, 0x100 | 114);
    model.SetSaveFunction(1, 3, true);
    model.AddGroupToScene(1, 1, 0x100 | 173);
    if (model.GetSingleCount() != 0)
        model.AddGroupToScene(1, 32 + 10, 0x100 | 89);
    // Effect 1 keeps only the step it is created with, which the printout shows as its closing
    // step.
    model.CreateEffect(1);
    model.SetEffectName(1, "Blink");
    QVERIFY(model.AddGroupToEffectStep(1, 1, 1, 173));
    model.CreateEffect(2);
    model.SetEffectName(2, "Welcome");
    // Two added steps give effect 2 three steps, addressed as 1 to 3 below.
    model.CreateEffectStep(2, 0);
    model.CreateEffectStep(2, 1);
    QVERIFY(model.AddGroupToEffectStep(2, 1, 1, 173));
    // Target 96 + 1 is scene 1, after 32 groups and 64 singles; the printout lists it under the
    // second step's "Scenes:".
    QVERIFY(model.AddGroupToEffectStep(2, 2, 96 + 1, 0));
    QVERIFY(model.AddGroupToEffectStep(2, 3, 3, 0));
    ObjectAssociationMap associations;
    ObjectAssociationRecord record;
    // 1/0/1 and 1/0/2 of the demo's group addresses.
    record.addresses = "2049,2050";
    associations[1] = record;
    model.SetDeviceObjectAssociations(associations, nullptr);
    // Member 1 gets a random number and is assigned; member 5 only gets a random number and prints
    // as "[5] Member: not assigned".
    model.SetMemberRandomNr(1, 0x123456);
    model.SetMemberAssigned(1, true);
    model.SetMemberRandomNr(5, 0x654321);
}

// The PDF's text, a line each without empty lines, its blanks simplified: pdftotext only estimates
// the width of a run of blanks.
QStringList PdfText(const QString& pdf)
{
    QProcess process;
    // "-layout" keeps each printed line on one text line, and "-" sends the text to standard
    // output.
    process.start("pdftotext", {"-layout", pdf, "-"});
    // A missing tool, a run longer than 30 seconds or an error exit gives an empty list, which the
    // callers treat as a failure.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
        // simplified() trims the line and turns each run of blanks into one space.
        const QString trimmed = line.simplified();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    return lines;
}

// The lines of the printout's body: without the page headers and footers.
QStringList Body(const QStringList& lines)
{
    QStringList body;
    // A body line that begins with one of these words would be dropped too.
    for (const QString& line : lines)
        if (!line.startsWith("Project:") && !line.startsWith("Device:") && !line.startsWith("Description:") &&
            !line.startsWith("Page "))
            body << line;
    return body;
}

// Each text found as a line after the one before it; the failure names the first one missing.
QString MissingInOrder(const QStringList& lines, const QStringList& texts)
{
    // The search goes on after the previous match, so a text listed twice must appear twice in
    // order; {"Objects:", "Objects:"} needs two such lines.
    qsizetype at = 0;
    for (const QString& text : texts) {
        while (at < lines.size() && lines[at] != text)
            ++at;
        // The end was reached: this text is missing or out of order.
        if (at == lines.size())
            return text;
        ++at;
    }
    return {};
}

std::tm FixedTime()
{
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 10 December 2026 at 11:30, printed as
    // "10.12.26 11:30".
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 10;
    t.tm_hour = 11;
    t.tm_min = 30;
    return t;
}

} // namespace

class PrintoutTests : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ScriptedPrompt m_prompt;
    // One counter numbers both project files and PDFs, so each name is used only once.
    int m_counter = 0;

    std::unique_ptr<HostSession> OpenProject(QString* path = nullptr)
    {
        std::string error;
        NewProjectOptions options;
        options.demoGroupAddresses = true;
        const QString file = m_dir.filePath(QString("p%1.veltrona").arg(++m_counter));
        if (path)
            *path = file;
        auto store = CreateGatewayProject(file.toStdString(), ShippedCatalogue()->Source(), options, &error);
        // qFatal ends the run, because QVERIFY can only return from void functions and this one
        // returns the session.
        if (!store)
            qFatal("%s", error.c_str());
        auto session = HostSession::Open(store, ShippedCatalogue(), &error);
        if (!session || session->BeginEditing() != S_OK)
            qFatal("the project cannot be edited: %s", error.c_str());
        return session;
    }

    QStringList Print(const CEtsDbManagement& model, bool assignments, int* pages = nullptr)
    {
        PrintLineList list;
        // Either the group assignments overview or the complete documentation, the two contents
        // the print query offers.
        if (assignments)
            model.AddPrintOverview(list, "Group assignments", nullptr);
        else
            model.AddPrintAll(list, nullptr);
        const QString file = m_dir.filePath(QString("printout%1.pdf").arg(++m_counter));
        CDocumentationPrinter printer(model.GetPrintHeader());
        // The fixed time makes each footer predictable.
        printer.SetTime(FixedTime);
        if (!printer.StartPrinting(file))
            return {};
        printer.PrintLines(list);
        printer.EndPrinting();
        // Read after EndPrinting, once every page is out.
        if (pages)
            *pages = printer.PageCount();
        // The PDF's lines, or an empty list if printing could not start.
        return PdfText(file);
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
        UiServices::SetPrompt(&m_prompt);
    }
    void cleanupTestCase()
    {
        UiServices::SetPrompt(nullptr);
        // Restores the platform print dialog in case a test left a replacement set.
        CDocumentationPrinter::SetPrintDialog(nullptr);
    }

    void completeDocumentationHasEverySectionInOrder()
    {
        auto session = OpenProject();
        CUIParameterDialog window(session->Device().Get(), nullptr);
        QVERIFY(window.Create());
        CEtsDbManagement& model = *window.GetModel();
        ConfigureFully(model, 4);
        // Snapshot to show at the end that printing changed no parameter.
        const std::string before = model.GetParameterString(param::kAddressingMode, "");

        int pages = 0;
        const QStringList text = Print(model, false, &pages);
        QVERIFY2(!text.isEmpty(), "pdftotext gave nothing");
        // More than one page, so the per-page header and footer counts cover several pages.
        QVERIFY(pages > 1);
        // Every page: the three header lines and the footer with its number and the fixed time.
        QCOMPARE(text.count(QString("Project: %1").arg(QString::fromStdString(model.GetProjectName()))),
                 pages);
        QVERIFY(text.contains("Page 1 10.12.26 11:30"));
        QVERIFY(text.contains(QString("Page %1 10.12.26 11:30").arg(pages)));

        const QStringList body = Body(text);
        // Headings that repeat, such as "Objects:", "Groups:" and "Devices of the group:", must
        // appear once at each place listed.
        const QString missing = MissingInOrder(body, {"General:",
                                                      "Objects:",
                                                      "Manual control:",
                                                      "Addressing:",
                                                      "Addressing: Groups 1-32 and devices 1-64",
                                                      "Groups:",
                                                      "[1] Entrance hall:",
                                                      "Switching:",
                                                      "Dimming:",
                                                      "Switch style:",
                                                      "Staircase function:",
                                                      "Hourmeter:",
                                                      "Emergency lamps centrally supplied:",
                                                      "Objects:",
                                                      "Devices of the group:",
                                                      "[1] Downlight door",
                                                      "[2] Downlight stairs",
                                                      "[2] Store room:",
                                                      "Devices of the group:",
                                                      "[3] Office:",
                                                      "Devices of the group:",
                                                      "[3] Panel window row",
                                                      "Devices:",
                                                      "[10] Reception desk:",
                                                      "Emergency lamps individually supplied:",
                                                      "[11] Exit sign:",
                                                      "Scenes:",
                                                      "[1] Presentation:",
                                                      "Groups:",
                                                      "[1] Entrance hall: 100 %, Save = no",
                                                      "[3] Office: 20 %, Save = yes",
                                                      "Devices:",
                                                      "Effects:",
                                                      "[1] Blink:",
                                                      "Stop:",
                                                      "Groups:",
                                                      "[2] Welcome:",
                                                      "[1] Step:",
                                                      "[2] Step:",
                                                      "Scenes:",
                                                      "[1] Presentation",
                                                      "Stop:",
                                                      "Available devices:",
                                                      "[1] Downlight door: assigned",
                                                      "Group: [1] Entrance hall",
                                                      "[5] Member: not assigned"});
        QVERIFY2(missing.isEmpty(),
                 qPrintable("missing or out of order: " + missing + "\n" + body.join('\n')));

        // The group without members: its member heading, and no member before the next group.
        const qsizetype store = body.indexOf("[2] Store room:");
        // The members heading of the empty group is followed directly by the next group.
        const qsizetype members = body.indexOf("Devices of the group:", store);
        QCOMPARE(body.value(members + 1), QString("[3] Office:"));
        // The one-step effect prints that step as the closing step, without a delay.
        const qsizetype blink = body.indexOf("[1] Blink:");
        const qsizetype welcome = body.indexOf("[2] Welcome:");
        // Every line from the first effect heading up to the second.
        for (qsizetype i = blink; i < welcome; ++i)
            QVERIFY2(!body[i].startsWith("[1] Step") && !body[i].contains("Delay time"), qPrintable(body[i]));
        // The three-step effect: delays for its two steps, none for the closing one.
        const qsizetype stop = body.indexOf("Stop:", welcome);
        // Between "[2] Welcome:" and its "Stop:" there are exactly two delay lines.
        QCOMPARE(body.mid(welcome, stop - welcome).filter(QRegularExpression("^Delay time")).size(), 2);
        QVERIFY(!body.mid(stop, body.indexOf("Available devices:") - stop).join('\n').contains("Delay time"));

        // The associated object lists its group addresses with their names right below it.
        const qsizetype address = body.indexOf("1/0/1 Central on/off");
        QVERIFY2(address > 0, qPrintable(body.join('\n')));
        QCOMPARE(body.value(address + 1), QString("1/0/2 Office on/off"));
        // The line above is the object itself, not a third address.
        QVERIFY2(body[address - 1].contains(": ") && !body[address - 1].startsWith("1/"),
                 qPrintable(body[address - 1]));
        // Exactly the two associated addresses print.
        QCOMPARE(body.filter(QRegularExpression("^1/0/\\d ")).size(), 2);

        // The gateway's values computed from the dim and fade times are no setting to hand over.
        QVERIFY2(body.filter("per tick").isEmpty(), qPrintable(body.filter("per tick").join('\n')));
        QVERIFY(body.filter("step correction").isEmpty());

        // Printing only reads.
        QCOMPARE(model.GetParameterString(param::kAddressingMode, ""), before);
    }

    void aPdfLeavesRoomToBindAndKeepsALongProjectNameInside()
    {
        PrintHeader header{std::string(), "DALI Gateway", "Floor 2", "1.1.1", "Device: %s Address: %s",
                           "Project",     "Description",  "Page"};
        // Words "BuildingA", "BuildingB" and on are 9 characters plus a blank: twelve words make
        // 119 characters, a thirteenth makes 129, and the cut to 120 leaves "BuildingL" as the
        // last whole word.
        for (int i = 0; header.projectName.size() < 120; ++i)
            header.projectName += (i ? " " : "") + std::string("Building") + static_cast<char>('A' + i % 26);
        header.projectName.resize(120);
        const QString file = m_dir.filePath("margins.pdf");
        CDocumentationPrinter printer(header);
        printer.SetTime(FixedTime);
        QVERIFY(printer.StartPrinting(file));
        PrintLineList list;
        AddPrintLine(list, 2, "%s:", "General");
        printer.PrintLines(list);
        QVERIFY(printer.EndPrinting());

        QProcess process;
        // "-bbox" lists each word with its box in points.
        process.start("pdftotext", {"-bbox", file, "-"});
        QVERIFY(process.waitForFinished(30000) && process.exitCode() == 0);
        const QString boxes = QString::fromUtf8(process.readAllStandardOutput());
        const QRegularExpression word(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)")re");
        // Smallest left edge and largest right edge over all words.
        double left = 1e9, right = 0;
        int words = 0;
        for (auto it = word.globalMatch(boxes); it.hasNext(); ++words) {
            const auto m = it.next();
            left = std::min(left, m.captured(1).toDouble());
            right = std::max(right, m.captured(2).toDouble());
        }
        // Enough words for the margins to be measured.
        QVERIFY(words > 10);
        // In points of an A4 sheet 595 wide: 20 mm is 56.7; the right margin is 25.4 mm (72).
        QVERIFY2(left >= 55 && left <= 60, qPrintable(QString::number(left)));
        QVERIFY2(right <= 595 - 72 + 1, qPrintable(QString::number(right)));
        // The name goes on over several lines rather than past the edge.
        QVERIFY(boxes.count("BuildingA") == 1 && boxes.contains("BuildingL"));
    }

    void platformPrintDialogOffersAPdfFileAndItsCancelPrintsNothing()
    {
        // nullptr selects the platform's own print dialog.
        CDocumentationPrinter::SetPrintDialog(nullptr);
        bool offered = false, shown = false;
        // Runs once the dialog's modal loop has started: it reads the options offered, then
        // rejects.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shown = true;
            offered = dialog->testOption(QAbstractPrintDialog::PrintToFile) &&
                      !dialog->testOption(QAbstractPrintDialog::PrintSelection) &&
                      !dialog->testOption(QAbstractPrintDialog::PrintPageRange);
            dialog->reject();
        });
        CDocumentationPrinter printer(PrintHeader{});
        // The cast picks the overload that asks through a dialog over a widget instead of the one
        // that takes a file name.
        QVERIFY(!printer.StartPrinting(static_cast<QWidget*>(nullptr)));
        QVERIFY(shown);
        QVERIFY(offered);
        // A cancelled dialog leaves no pages.
        QCOMPARE(printer.PageCount(), 0);
    }

    void progressNamesEachSectionAsItIsCollected()
    {
        // Records each text the model reports as it collects a section.
        struct Recorder final : CNullProgressBox
        {
            void SetInfoText2(const std::string& text) override { texts << QString::fromStdString(text); }
            QStringList texts;
        };
        auto session = OpenProject();
        CEtsDbManagement model(session->Device().Get());
        QVERIFY(SUCCEEDED(model.LoadDeviceParameterPointers()));
        model.InitLightnessValueLists();
        model.LoadBufferedParameters();
        ConfigureFully(model, 4);
        PrintLineList list;
        Recorder all;
        model.AddPrintAll(list, &all);
        // Two general sections, 32 groups, 64 members, the scenes heading with 16 scenes, the
        // effects heading with 16 effects and commissioning: 133 texts.
        QCOMPARE(all.texts.size(), 2 + 32 + 64 + 1 + 16 + 1 + 16 + 1);
        QCOMPARE(all.texts.mid(0, 3), (QStringList{"General", "Manual control", "[1] Group"}));
        // Groups fill indices 2 to 33 and members 34 to 97, so index 33 is the last group and 34
        // the first member.
        QCOMPARE(all.texts.mid(33, 2), (QStringList{"[32] Group", "[1] Member"}));
        // Scenes take 99 to 114, so the effects heading is at 115 and commissioning last at 132.
        QCOMPARE(all.texts.mid(97, 3), (QStringList{"[64] Member", "Scenes", "[1] Scene"}));
        QCOMPARE(all.texts.mid(115, 2), (QStringList{"Effects", "[1] Effect"}));
        QCOMPARE(all.texts.last(), QString("Commissioning"));
        Recorder overview;
        model.AddPrintOverview(list, "Group assignments", &overview);
        // The overview reports only groups and members.
        QCOMPARE(overview.texts.size(), 32 + 64);
        QCOMPARE(overview.texts.first(), QString("[1] Group"));
        QCOMPARE(overview.texts.last(), QString("[64] Member"));
    }

    void staircaseLinesFollowTheEndBehaviour()
    {
        auto session = OpenProject();
        CEtsDbManagement model(session->Device().Get());
        QVERIFY(SUCCEEDED(model.LoadDeviceParameterPointers()));
        model.InitLightnessValueLists();
        model.LoadBufferedParameters();
        model.CreateGroup(1);
        QVERIFY(SUCCEEDED(model.SetParameterLong(GetGroupUniqueNr(408, 1), 1)));
        QVERIFY(SUCCEEDED(model.SetParameterLong(GetGroupUniqueNr(411, 1), 1)));
        struct Case
        {
            int endBehaviour;
            bool reduced, warningTime;
        } cases[] = {{0, false, false}, {1, true, true}, {2, true, false}};
        for (const Case& c : cases) {
            QVERIFY(SUCCEEDED(model.SetParameterLong(GetGroupUniqueNr(426, 1), c.endBehaviour)));
            // Captures the trace for this group's printout only.
            TraceCapture trace;
            PrintLineList list;
            model.AddPrintGroup(list, 1);
            bool reduced = false, warningTime = false;
            for (const PrintLine& line : list) {
                reduced |= line.text.starts_with("Reduced lightness during advance warning: ");
                warningTime |= line.text == "Advance warning time [hh:mm:ss]: 00:00:30";
            }
            QCOMPARE(reduced, c.reduced);
            QCOMPARE(warningTime, c.warningTime);
            // What the host hides is left out, and the trace says why.
            QVERIFY(trace.Contains(": invisible"));
        }
    }

    void withoutSinglesNeitherContentHasADevicesSection()
    {
        auto session = OpenProject();
        CUIParameterDialog window(session->Device().Get(), nullptr);
        QVERIFY(window.Create());
        CEtsDbManagement& model = *window.GetModel();
        // Mode 2 has no singles, so ConfigureFully skips them.
        ConfigureFully(model, 2);
        QCOMPARE(model.GetSingleCount(), 0);
        // Neither content may have the devices section.
        for (bool assignments : {false, true}) {
            const QStringList body = Body(Print(model, assignments));
            QVERIFY(body.contains("Groups:"));
            QVERIFY2(!body.contains("Devices:"), qPrintable(body.join('\n')));
        }
    }

    void printButtonPrintsTheChosenContentIntoAPdfFile()
    {
        auto session = OpenProject();
        CUIParameterDialog window(session->Device().Get(), nullptr);
        QVERIFY(window.Create());
        ConfigureFully(*window.GetModel(), 4);
        CDlgParameterExportImport page(window);
        QVERIFY(page.Create());
        QVERIFY(page.GetDlgItem(210)->isEnabled());

        int dialogs = 0;
        QString file;
        // The replacement counts its calls, points the printer at a PDF named file, and reports a
        // cancel while file is empty.
        CDocumentationPrinter::SetPrintDialog([&](QPrinter& printer, QWidget*) {
            ++dialogs;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
            return !file.isEmpty();
        });
        // Answers the query with an option (0: Cancel), checking its texts.
        auto answer = [](int option) {
            // Must be scheduled just before the Print call, whose query it answers after checking
            // the title and both option labels.
            QTimer::singleShot(0, [option] {
                auto* query = qobject_cast<CDlgQueryImportPrint*>(QApplication::activeModalWidget());
                if (!query)
                    return;
                QCOMPARE(query->windowTitle(), QString("Print"));
                QCOMPARE(query->GetDlgItemText(506), QString("Group assignments"));
                QCOMPARE(query->GetDlgItemText(507), QString("Complete documentation"));
                if (auto* button = query->Item<QRadioButton>(option == 1 ? 506 : 507))
                    button->setChecked(true);
                // Option 0 clicks Cancel (item 2), any other option OK (item 1).
                if (auto* button = query->Item<QPushButton>(option == 0 ? 2 : 1))
                    button->click();
            });
        };

        // Cancel in the query: no print dialog; Cancel in the print dialog: no file.
        answer(0);
        page.OnBnClickedBtnPrint();
        QCOMPARE(dialogs, 0);
        // With file still empty the print dialog comes up once but reports a cancel, so nothing is
        // written.
        answer(2);
        page.OnBnClickedBtnPrint();
        QCOMPARE(dialogs, 1);

        // A file that cannot be written is said, not passed over.
        file = m_dir.filePath("missing/folder/x.pdf");
        answer(2);
        page.OnBnClickedBtnPrint();
        QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
        QVERIFY(m_prompt.boxes[0].text.find("cannot be written") != std::string::npos);
        m_prompt.boxes.clear();
        // So is a write that fails at the end, on a full disk.
        file = "/dev/full";
        answer(2);
        page.OnBnClickedBtnPrint();
        QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
        QVERIFY2(m_prompt.boxes[0].text.find("'/dev/full' cannot be written: No space left on device") !=
                     std::string::npos,
                 m_prompt.boxes[0].text.c_str());
        m_prompt.boxes.clear();

        file = m_dir.filePath("assignments.pdf");
        answer(1);
        page.OnBnClickedBtnPrint();
        const QStringList assignments = Body(PdfText(file));
        // The overview starts with its title.
        QCOMPARE(assignments.value(0), QString("Group assignments"));
        const QString missing = MissingInOrder(
            assignments, {"Groups:", "[1] Entrance hall:", "Devices of the group:", "[1] Downlight door",
                          "[2] Store room:", "Devices of the group:", "[3] Office:", "Devices:",
                          "[10] Reception desk:", "[11] Exit sign:"});
        QVERIFY2(missing.isEmpty(), qPrintable(missing + "\n" + assignments.join('\n')));
        QVERIFY(!assignments.contains("General:"));

        file = m_dir.filePath("complete.pdf");
        answer(2);
        page.OnBnClickedBtnPrint();
        const QStringList complete = Body(PdfText(file));
        // The complete documentation starts with the general section.
        QCOMPARE(complete.value(0), QString("General:"));
        QVERIFY(complete.contains("Available devices:"));
        // None of the successful prints showed a box.
        QVERIFY(m_prompt.boxes.empty());
        CDocumentationPrinter::SetPrintDialog(nullptr);
    }

    void printCommandWritesTheProjectsPrintoutWithAFixedTime()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Data and configuration of the command go to the temporary folder.
        environment.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        // Without the platform and display settings the command runs without the test's own
        // display.
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("DISPLAY");
        auto run = [&](const QStringList& arguments, QString* output = nullptr, QString* errors = nullptr) {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(VELTRONA_EXECUTABLE, arguments);
            // −1 when the command takes longer than 60 seconds, otherwise its exit code.
            if (!process.waitForFinished(60000))
                return -1;
            if (output)
                *output = QString::fromUtf8(process.readAllStandardOutput());
            if (errors)
                *errors = QString::fromUtf8(process.readAllStandardError());
            return process.exitCode();
        };
        // A fully configured project, saved.
        QString project;
        {
            auto session = OpenProject(&project);
            CEtsDbManagement model(session->Device().Get());
            QVERIFY(SUCCEEDED(model.LoadDeviceParameterPointers()));
            model.InitLightnessValueLists();
            model.LoadBufferedParameters();
            ConfigureFully(model, 4);
            // Ending the editing with S_OK saves the project; the session closes at the end of the
            // block, before the command opens the file.
            QCOMPARE(session->EndEditing(S_OK), S_OK);
        }

        // SOURCE_DATE_EPOCH 1796902200 is 10.12.2026 11:30 UTC.
        environment.insert("SOURCE_DATE_EPOCH", "1796902200");
        const QString complete = m_dir.filePath("project.pdf");
        QString output, errors;
        QCOMPARE(run({"print", project, complete}, &output, &errors), 0);
        // One line of result; progress only on a terminal, and no remark of the toolkit.
        QVERIFY2(output.startsWith(complete + ": ") && output.endsWith(" pages\n") && output.count('\n') == 1,
                 qPrintable(output));
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        const QStringList text = PdfText(complete);
        QVERIFY(text.contains("Page 1 10.12.26 11:30"));
        // The header names the project and the device as the window does.
        QVERIFY2(text.value(0).startsWith("Project: ") && text.value(1).contains("Address: 1.1.1"),
                 qPrintable(text.mid(0, 3).join('\n')));
        QVERIFY(Body(text).contains("[1] Entrance hall:"));

        // An option wins over the environment; the group assignments alone.
        const QString assignments = m_dir.filePath("assignments.pdf");
        // "--time" overrides SOURCE_DATE_EPOCH, so the footer shows 02.01.27 08:05.
        QCOMPARE(run({"print", project, assignments, "--assignments", "--time", "2027-01-02T08:05"}), 0);
        const QStringList overview = PdfText(assignments);
        QVERIFY(overview.contains("Page 1 02.01.27 08:05"));
        QCOMPARE(Body(overview).value(0), QString("Group assignments"));
        QVERIFY(!Body(overview).contains("General:"));

        // Wrong use and a file that cannot be written.
        QCOMPARE(run({"print", project}), 2);
        // Not a date, 30 February, month 13, 31 April and hour 24 are refused with 2; 29 February
        // of the leap year 2028 is accepted.
        for (const char* wrong :
             {"tomorrow", "2026-02-30T10:00", "2026-13-01T10:00", "2026-04-31T10:00", "2026-01-01T24:00"})
            QVERIFY2(run({"print", project, assignments, "--time", wrong}) == 2, wrong);
        QCOMPARE(run({"print", project, assignments, "--time", "2028-02-29T10:00"}), 0);
        // An output that cannot be written exits 1 with the reason on standard error.
        QCOMPARE(run({"print", project, m_dir.filePath("missing/folder/x.pdf")}, nullptr, &errors), 1);
        QVERIFY2(errors.contains("cannot be written"), qPrintable(errors));
        // A SOURCE_DATE_EPOCH that is no number also exits 1, and the message names the variable.
        environment.insert("SOURCE_DATE_EPOCH", "yesterday");
        QCOMPARE(run({"print", project, complete}, nullptr, &errors), 1);
        QVERIFY2(errors.contains("SOURCE_DATE_EPOCH"), qPrintable(errors));
    }
};

QTEST_MAIN(PrintoutTests)
#include "PrintoutTests.moc"
