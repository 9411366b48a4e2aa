// The export/import page in the main window over a real project: its questions, the file it writes
// and reads back, and the error an unreadable file gives.
#include "host/catalogue/CatalogueModel.h"
#include "host/objects/HostSession.h"
#include "host/objects/ProjectFactory.h"
#include "model/UserPrompt.h"
#include "tests/integration/ShippedCatalogue.h"
#include "ui/DlgParameterExportImport.h"
#include "ui/DlgQueryImportPrint.h"
#include "ui/PluginTreeCtrlView.h"
#include "ui/UIParameterDialog.h"
#include "ui/UiServices.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

using hostproject::ShippedCatalogue;

// Answers the next import question by choosing an option and pressing OK (0: Cancel).
void AnswerQuery(int option)
{
    // The timer fires once the event loop runs, which is inside the modal loop of the query opened
    // by the next import call, so this must be called just before that call; if no query is the
    // active modal widget at that moment, nothing is answered.
    QTimer::singleShot(0, [option] {
        auto* query = qobject_cast<CDlgQueryImportPrint*>(QApplication::activeModalWidget());
        if (!query)
            return;
        // Item 2 is the query's Cancel button and item 1 its OK button, as the query test below
        // shows by their texts.
        if (option == 0) {
            if (auto* cancel = query->Item<QPushButton>(2))
                cancel->click();
            return;
        }
        // Option 1 checks radio 506 and any other option checks 507, the one the query starts on.
        if (auto* b = query->Item<QRadioButton>(option == 1 ? 506 : 507))
            b->setChecked(true);
        if (auto* ok = query->Item<QPushButton>(1))
            ok->click();
    });
}

} // namespace

class ExchangePageTests : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Its boxes collect the texts shown, and its answers are queued before each import for the
    // yes/no question.
    ScriptedPrompt m_prompt;
    // Captions of each file dialog requested, so a test can tell whether an import got as far as
    // choosing a file.
    QStringList m_fileDialogs;
    // The path the replaced file dialog returns next.
    QString m_nextFile;

private slots:
    void initTestCase()
    {
        // Points the XDG config folder into the temporary folder, so settings the window stores
        // stay out of the user's configuration.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
        UiServices::SetPrompt(&m_prompt);
        // The replacement shows nothing: it records the caption and returns m_nextFile.
        UiServices::SetFileDialog(
            [this](QWidget*, const QString& caption, const QString&, const QString&, bool) {
                m_fileDialogs << caption;
                return m_nextFile;
            });
    }
    void cleanupTestCase()
    {
        // Unhooks both replacements before the members they capture go away.
        UiServices::SetPrompt(nullptr);
        UiServices::SetFileDialog(nullptr);
    }

    void exportThenImportGivesTheConfigurationBackAfterTheQuestions()
    {
        std::string error;
        NewProjectOptions options;
        options.demoGroupAddresses = true;
        auto store = CreateGatewayProject(m_dir.filePath("p.veltrona").toStdString(),
                                          ShippedCatalogue()->Source(), options, &error);
        QVERIFY2(store, error.c_str());
        auto session = HostSession::Open(store, ShippedCatalogue(), &error);
        QVERIFY2(session, error.c_str());
        QCOMPARE(session->BeginEditing(), S_OK);

        CUIParameterDialog window(session->Device().Get(), nullptr);
        QVERIFY(window.Create());
        CEtsDbManagement& model = *window.GetModel();
        // Group 3 named "Hall" with member 5 is the configuration that must survive the round
        // trip.
        model.CreateGroup(3);
        model.SetGroupName(3, "Hall");
        QVERIFY(model.AddGroupMember(3, 5));

        // The tree's node shows this page.
        window.show();
        window.GetTree()->Select(window.GetTree()->FindNode(NodeExportImport));
        QVERIFY(qobject_cast<CDlgParameterExportImport*>(window.ActivePage()));

        // A page built over the window, whose buttons are driven directly below.
        CDlgParameterExportImport page(window);
        QVERIFY(page.Create());
        QVERIFY(page.GetDlgItem(210)->isEnabled());
        QVERIFY(page.GetDlgItemText(215).endsWith("..."));
        QVERIFY(page.GetDlgItemText(216).endsWith("..."));

        // Export: a name without an extension gets ".xml".
        m_nextFile = m_dir.filePath("config-export");
        // The export takes its file name from the replaced dialog, so the name without an
        // extension is saved with ".xml" appended.
        page.OnBnClickedBtnExport();
        QFile file(m_nextFile + ".xml");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The group element may carry a namespace prefix, so both spellings count.
        QVERIFY(text.contains("<Group3>") || text.contains(":Group3>"));
        QVERIFY(m_prompt.boxes.empty());

        // Deleting the group gives the import something to restore; the next file name already
        // ends in ".xml", so nothing is appended.
        model.DeleteGroup(3);
        QVERIFY(!model.GroupExists(3));
        m_nextFile = m_dir.filePath("config-export.xml");

        // No to the first question, then Cancel in the second: nothing asked further, nothing changed.
        m_fileDialogs.clear();
        m_prompt.answers = {PromptAnswer::No};
        // With No to the question the import stops before the query, so no answer is scheduled for
        // this call.
        page.OnBnClickedBtnImport();
        m_prompt.answers = {PromptAnswer::Yes};
        AnswerQuery(0);
        page.OnBnClickedBtnImport();
        // Neither call got as far as the file dialog.
        QVERIFY(m_fileDialogs.isEmpty());
        QVERIFY(!model.GroupExists(3));

        // Yes, with group addresses: the group and its member come back.
        m_prompt.boxes.clear();
        m_prompt.answers = {PromptAnswer::Yes};
        AnswerQuery(1);
        page.OnBnClickedBtnImport();
        QCOMPARE(m_fileDialogs.size(), 1);
        QVERIFY(model.GroupExists(3));
        QCOMPARE(QString::fromStdString(model.GetGroupName(3)), QString("Hall"));
        QVERIFY(model.IsGroupMember(3, 5));
        QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
        // The one box is the question of this import, which warns that it replaces the whole
        // configuration.
        QVERIFY(m_prompt.boxes[0].text.find("replaces the whole configuration") != std::string::npos);

        // A file that is no XML: the host's text and the reason, and the configuration stays.
        QFile broken(m_dir.filePath("broken.xml"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // A truncated document whose elements are never closed.
        broken.write("<Veltrona><Common>");
        broken.close();
        m_nextFile = broken.fileName();
        m_prompt.boxes.clear();
        m_prompt.answers = {PromptAnswer::Yes};
        AnswerQuery(2);
        page.OnBnClickedBtnImport();
        // The question first, then the error.
        QCOMPARE(m_prompt.boxes.size(), std::size_t{2});
        QVERIFY(m_prompt.boxes[1].text.find("Error in import") == 0);
        QVERIFY(m_prompt.boxes[1].text.find("no readable XML") != std::string::npos);
        // The failed import leaves the restored group in place.
        QVERIFY(model.GroupExists(3));
    }

    void theQueryStartsOnTheSecondOptionAndReportsTheChoice()
    {
        int choice = -1;
        // The list gives the title first and the Cancel and OK texts last, as the checks below
        // read them back.
        CDlgQueryImportPrint query(nullptr, {"Title", "One", "first", "Two", "second", "Abort", "Go"},
                                   &choice);
        QVERIFY(query.Create());
        QCOMPARE(query.windowTitle(), QString("Title"));
        QCOMPARE(query.GetDlgItemText(1), QString("Go"));
        QCOMPARE(query.GetDlgItemText(2), QString("Abort"));
        // 507 starts checked, and OK reports it as choice 2 and accepts the dialog.
        QVERIFY(query.Item<QRadioButton>(507)->isChecked());
        query.Item<QPushButton>(1)->click();
        QCOMPARE(choice, 2);
        QCOMPARE(query.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(ExchangePageTests)
#include "ExchangePageTests.moc"
