/*
 * Runs the parameter editor window: the constructor gathers the page factories and the device
 * interface, and OnInitDialog builds the model, the gateway connection, the tree, the page area
 * and their layout, then restores the stored placement. Selecting a tree node leads to
 * ShowParameterDialog. It retires the active page, verifies the live connection for the
 * commissioning and test nodes, and makes the new page through the factory registered for the
 * node's type. Resizing moves every registered anchor by how far the window has grown since
 * initialisation. OK, Cancel and closing all end in done, which deletes the page before the
 * placement is stored. The model must exist before the connection and must outlive it.
 */
#include "ui/UIParameterDialog.h"

#include "platform/Clock.h"
#include "trace/DebugTrace.h"
#include "ui/ConfigurationPages.h"
#include "ui/DlgParameterGroupCommon.h"
#include "ui/HelpWindow.h"
#include "ui/NodeTypes.h"
#include "ui/UiServices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>

namespace {

// Ids of the template's controls, as GetDlgItem, SetDlgItemText, Item and OnCommand look them up.
enum : int
{
    IdOk = 1,
    IdCancel = 2,
    IdStandard = 291,
    IdHelp = 293,
    IdLabel = 201,
    IdVersion = -1,
};

// Anchor flags: which edges stay and which follow the window's growth.
enum : int
{
    AnchorTop = 1,
    AnchorLeft = 2,
    // Alone, it shifts the whole widget with its right edge; together with AnchorLeft, the widget
    // stretches instead.
    AnchorWidth = 4,
    // Alone, it shifts the whole widget down with its bottom edge; together with AnchorTop, the
    // widget stretches. Buttons take Width|Height and so follow the bottom-right corner.
    AnchorHeight = 8,
};

// The settings store of the plug-in, opened at the window's section.
std::unique_ptr<QSettings> PlacementSettings()
{
    // Each call opens its own store, owned by the caller; QSettings writes its changes out at the
    // latest when the returned object is destroyed.
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                QStringLiteral("veltrona"), QStringLiteral("veltrona"));
    // x, y, cx, cy and zoomed of RestorePlacement and StorePlacement all live under this group.
    settings->beginGroup(QStringLiteral("VeltronaR3"));
    return settings;
}

} // namespace

void CDlgParameterClientArea::resizeEvent(QResizeEvent* event)
{
    CTemplateDialog::resizeEvent(event);
    TRACE_MSG(TRACE_INFO, "cx = %d, cy = %d", width(), height());
    // m_page is a QPointer, so a page deleted meanwhile reads as null and is skipped.
    if (m_page)
        m_page->setGeometry(0, 0, width(), height());
}

void CUIParameterDialog::RegisterPage(int nodeType, PageFactory factory)
{
    if (factory)
        m_pageFactories[nodeType] = std::move(factory);
    else
        m_pageFactories.erase(nodeType);
}

// Only gathers the factories and the device here; the model, the connection and the widgets wait
// for OnInitDialog, where a missing device becomes a failed start.
CUIParameterDialog::CUIParameterDialog(IUnknown* hostObject, IEtsHostWindow* hostWindow, QWidget* parent)
    : CTemplateDialog(103, parent), m_pHostWindow(hostWindow)
{
    TRACE_ENTRY();
    // The frame's size is the window's default; its page area already has the room the pages take.
    SetWidthPercent(100);
    RegisterConfigurationPages(
        [this](int nodeType, PageFactory factory) { RegisterPage(nodeType, std::move(factory)); });
    if (hostObject)
        hostObject->QueryInterface(IidOf<IEtsDevice>(), OutPtr(m_pDevice));
    if (QWidget* host = HostWidget())
        TRACE_MSG(TRACE_INFO, "Host Window = `%s'", host->windowTitle().toUtf8().constData());
}

CUIParameterDialog::~CUIParameterDialog()
{
    TRACE_ENTRY();
    // Runs while the model and tree still exist, since the closing page stores or discards its
    // edits into them.
    DeleteActiveParameterDialog();
    // The released page is a child of the client area, so deleting the area deletes the page as
    // well.
    delete m_pClientArea;
    delete m_pTree;
    // The connection refers to the model, so it goes first.
    m_pConnection.reset();
    m_pModel.reset();
}

QWidget* CUIParameterDialog::HostWidget() const
{
    std::uintptr_t handle = 0;
    // The host hands over its window as an integer handle, read here as a QWidget pointer; the
    // result is null without a host window or when the call fails.
    if (m_pHostWindow && SUCCEEDED(m_pHostWindow->get_NativeHandle(&handle)))
        return reinterpret_cast<QWidget*>(handle);
    return nullptr;
}

int CUIParameterDialog::Run()
{
    // A window that cannot be made is no Cancel of the user: the caller reports a failure.
    if (!Create())
        return m_bFailed ? QDialog::Rejected : kNotCreated;
    if (m_bFailed)
        return QDialog::Rejected;
    return exec();
}

bool CUIParameterDialog::OnInitDialog()
{
    TRACE_ENTRY();
    // Shows the error, marks the failed start for Run and cancels the window; returning false
    // makes OnInitDialog report failure.
    auto fail = [this] {
        TRACE_MSG(TRACE_ERROR, "Initialisation failed");
        UiServices::Prompt().Ask("Veltrona", "Zugriff auf die Ets konnte nicht erzeugt werden!",
                                 PromptButtons::Ok, PromptIcon::Error);
        m_bFailed = true;
        OnCancel();
        return false;
    };
    if (!m_pDevice)
        return fail();
    m_pModel = std::make_unique<CEtsDbManagement>(m_pDevice.Get(), &UiServices::Prompt());
    // The manual opens in a window of the editor's own, which its modality does not block.
    m_pModel->SetHelpViewer([this](const std::string& path, const std::string& anchor) {
        return CHelpWindow::Open(path, anchor, this);
    });
    // Without the parameter pointers nothing below can read the device, so this failure ends the
    // start.
    if (FAILED(m_pModel->LoadDeviceParameterPointers()))
        return fail();
    m_pModel->InitLightnessValueLists();
    m_pModel->LoadBufferedParameters();
    m_pModel->CollectVisibleNonStandardObjects();
    m_pBoxes = std::make_unique<CProgressBoxFactory>(this);
    // The connection keeps the model and the box factory, so both are made first; the destructor
    // resets it before the model.
    m_pConnection =
        std::make_unique<CEtsLifeDeviceConnection>(*m_pModel, m_pDevice.Get(), m_pHostWindow.Get(),
                                                   DefaultClock(), &UiServices::Prompt(), m_pBoxes.get());
    m_pModel->LoadEtsProjectAndDeviceInfos();

    QString title = QString::fromStdString(m_pModel->GetDeviceAddress() + " " + m_pModel->GetDeviceName());
    QString description = QString::fromStdString(m_pModel->GetDeviceDescription());
    // Example: address "1.1.5", name "Gateway" and description "Hall\r\nEast" give the title
    // "1.1.5 Gateway Hall East".
    if (!description.isEmpty())
        title += ' ' + description.remove('\r').replace('\n', ' ');
    setWindowTitle(title);
    // A caption is replaced only when the model has a non-empty text for it; otherwise the
    // template's caption stays.
    for (auto [id, number] : {std::pair{IdOk, 823}, {IdCancel, 801}, {IdStandard, 825}, {IdHelp, 816}}) {
        std::string text;
        if (SUCCEEDED(m_pModel->GetParameterText(number, &text)) && !text.empty())
            SetDlgItemText(id, QString::fromStdString(text));
    }

    // The base for resizeEvent: the anchors' rectangles below are recorded at this same size.
    m_initialClient = size();
    const int w = width(), h = height();
    m_pTree = new CPluginTreeCtrlView(*this, this);
    m_pTree->setObjectName(QStringLiteral("tree"));
    // QRect with two corners includes both, so the tree is 216 pixels wide; the bottom 50 pixels
    // stay free for the buttons.
    m_pTree->setGeometry(QRect(QPoint(8, 8), QPoint(223, h - 50)));
    m_pClientArea = new CDlgParameterClientArea(this);
    if (!m_pClientArea->Create())
        return fail();
    m_pClientArea->setGeometry(QRect(QPoint(231, 36), QPoint(w - 8, h - 50)));
    if (auto* label = Item<QLabel>(IdLabel)) {
        QFont font = label->font();
        font.setPointSize(font.pointSize() + 2);
        font.setBold(true);
        label->setFont(font);
    }
    m_pSizeGrip = new QSizeGrip(this);
    m_pSizeGrip->setGeometry(w - 16, h - 16, 16, 16);

    // Filled before the width calculation below, which measures the widest label.
    m_pTree->InitTreeCtrlView();
    RegisterAnchor(m_pTree, AnchorTop | AnchorLeft | AnchorWidth | AnchorHeight);
    RegisterAnchor(m_pClientArea, AnchorTop | AnchorWidth | AnchorHeight);
    RegisterAnchor(GetDlgItem(IdLabel), AnchorTop | AnchorWidth);
    for (int id : {IdOk, IdCancel, IdStandard, IdHelp})
        RegisterAnchor(GetDlgItem(id), AnchorWidth | AnchorHeight);
    RegisterAnchor(m_pSizeGrip, AnchorWidth | AnchorHeight);
    RegisterAnchor(GetDlgItem(IdVersion), AnchorLeft | AnchorHeight);
    // The window starts wide enough for the tree's longest label with every node open; the tree takes
    // what the window grows.
    const int room = m_pTree->width() - 2 * m_pTree->frameWidth() -
                     m_pTree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pTree);
    resize(w + std::max(0, m_pTree->WidestLabel() - room), h);
    // The starting size is the floor, so the restored placement cannot shrink the window below it.
    setMinimumSize(size());

    RestorePlacement();
    ShowParameterDialog();
    m_pTree->setFocus();
    return true;
}

void CUIParameterDialog::RegisterAnchor(QWidget* widget, int flags)
{
    // The geometry at registration is the base every resize starts from; a missing control (null)
    // gets no anchor.
    if (widget)
        m_anchors.push_back({widget, widget->geometry(), flags});
}

void CUIParameterDialog::resizeEvent(QResizeEvent* event)
{
    CTemplateDialog::resizeEvent(event);
    // Resizes before OnInitDialog registers the anchors do nothing.
    if (m_anchors.empty())
        return;
    TRACE_MSG(TRACE_INFO, "cx = %d, cy = %d", width(), height());
    // Example: initial 800x600, now 900x650 gives dx 100, dy 50; a button moves right 100 and down
    // 50, while the tree grows by both. Each offset is applied to the registered rectangle, so
    // repeated resizes do not add up.
    const int dx = width() - m_initialClient.width(), dy = height() - m_initialClient.height();
    for (const Anchor& a : m_anchors) {
        // A QPointer, null once its widget has been deleted.
        if (!a.widget)
            continue;
        QRect r = a.rect;
        if (a.flags & AnchorWidth) {
            r.setRight(r.right() + dx);
            if (!(a.flags & AnchorLeft))
                r.setLeft(r.left() + dx);
        }
        if (a.flags & AnchorHeight) {
            r.setBottom(r.bottom() + dy);
            if (!(a.flags & AnchorTop))
                r.setTop(r.top() + dy);
        }
        a.widget->setGeometry(r);
    }
}

void CUIParameterDialog::RestorePlacement()
{
    auto stored = PlacementSettings();
    QSettings& settings = *stored;
    const int cx = settings.value(QStringLiteral("cx"), -1).toInt();
    const int cy = settings.value(QStringLiteral("cy"), -1).toInt();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, 1024x768 is used as the screen area.
    const QSize area = screen ? screen->size() : QSize(1024, 768);
    // Missing keys read as -1 and fail this check, so the window keeps its starting geometry.
    if (cx >= 0 && cx <= area.width() && cy >= 0 && cy <= area.height()) {
        QPoint at(settings.value(QStringLiteral("x"), -1).toInt(),
                  settings.value(QStringLiteral("y"), -1).toInt());
        // Stored positions are relative to the host window; a negative one is not mapped and fails
        // the check below.
        if (QWidget* host = HostWidget(); host && at.x() >= 0 && at.y() >= 0)
            at = host->mapToGlobal(at);
        // Example: x 200 and cx 900 on a 1024-wide screen give 1100, so the stored placement is
        // ignored.
        if (at.x() >= 0 && at.x() + cx <= area.width() && at.y() >= 0 && at.y() + cy <= area.height())
            setGeometry(at.x(), at.y(), std::max(cx, minimumWidth()), std::max(cy, minimumHeight()));
    }
    // Maximising is applied even when the stored rectangle was rejected.
    if (settings.value(QStringLiteral("zoomed"), 0).toInt() != 0)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void CUIParameterDialog::StorePlacement()
{
    // Stores only once per window, and only when initialisation got as far as the tree.
    if (m_bPlacementStored || !m_pTree)
        return;
    m_bPlacementStored = true;
    auto stored = PlacementSettings();
    QSettings& settings = *stored;
    const bool zoomed = isMaximized();
    // The restored rectangle, also of a maximised window.
    QRect r = zoomed || isMinimized() ? normalGeometry() : geometry();
    if (!r.isEmpty()) {
        QPoint at = r.topLeft();
        // Mapped to the host, so that RestorePlacement's mapToGlobal turns it back.
        if (QWidget* host = HostWidget())
            at = host->mapFromGlobal(at);
        settings.setValue(QStringLiteral("x"), at.x());
        settings.setValue(QStringLiteral("y"), at.y());
        settings.setValue(QStringLiteral("cx"), r.width());
        settings.setValue(QStringLiteral("cy"), r.height());
    }
    // Written even when the rectangle is empty.
    settings.setValue(QStringLiteral("zoomed"), zoomed ? 1 : 0);
}

void CUIParameterDialog::done(int result)
{
    // accept and reject both end here, so the page goes before the placement is stored on every
    // way out.
    DeleteActiveParameterDialog();
    StorePlacement();
    CTemplateDialog::done(result);
}

void CUIParameterDialog::ShowParameterDialog()
{
    TRACE_ENTRY();
    QTreeWidgetItem* node = m_pTree ? m_pTree->SelectedNode() : nullptr;
    if (!node)
        return;
    // The old page closes before the new one is made, so its edits reach the model first.
    DeleteActiveParameterDialog();
    const int type = CPluginTreeCtrlView::NodeType(node);
    ChangeLabelActiveTreeNode();
    // Help and F1, of the window and of the tree, open the manual at this page's section.
    m_pModel->SetHelpTopic(NodeHelpAnchor(type));
    // The online pages verify the gateway first.
    m_pVerified = nullptr;
    std::string message;
    if (type == NodeCommissioning) {
        EDeviceConnectionState state = DeviceConnectionOk;
        const std::string failure = VerifyConnection(node, false, &state);
        // On failure the commissioning page still opens, with no verified connection; only the
        // message box reports the failure.
        if (state == DeviceConnectionOk)
            m_pVerified = m_pConnection.get();
        else
            UiServices::Prompt().Ask(m_pModel->GetLabel(LabelCommissioning), failure, PromptButtons::Ok,
                                     PromptIcon::None);
    } else if (type == NodeTest) {
        // While the configuration differs from the download, the page shows these two strings and
        // no connection is tried.
        if (m_pModel->IsConfigChanged())
            message = m_pModel->GetParameterString(904, "DALI not up to date") + "\n" +
                      m_pModel->GetParameterString(905, "Download necessary");
        else if (message = VerifyConnection(node, true, nullptr); message.empty())
            m_pVerified = m_pConnection.get();
    }
    std::unique_ptr<CParameterDialog> page;
    if (!message.empty())
        page = std::make_unique<CDlgNoLifeDeviceConnection>(*this, QString::fromStdString(message));
    else if (auto it = m_pageFactories.find(type); it != m_pageFactories.end())
        page = it->second(*this, node);
    else
        TRACE_MSG(TRACE_ERROR, "No page for node type %d", type);
    ShowParameterDialog(std::move(page));
}

std::string CUIParameterDialog::VerifyConnection(QTreeWidgetItem* node, bool checkProjectId,
                                                 EDeviceConnectionState* state)
{
    CProgressThread progress(this);
    progress.SetCaption(node->text(0).toStdString());
    progress.SetInfoText(m_pModel->GetParameterString(941, ""));
    // Only the waits for the bus leave this thread; the project and the model are read here.
    progress.Start();
    const EDeviceConnectionState result =
        m_pConnection->CreateLifeDeviceConnection(checkProjectId, &progress);
    // The success text is set before Stop.
    if (result == DeviceConnectionOk)
        progress.SetInfoText(m_pModel->GetParameterString(942, ""));
    progress.Stop();
    if (state)
        *state = result;
    // Success returns an empty string; failure returns the connection's last message.
    return result == DeviceConnectionOk ? std::string() : m_pConnection->GetLastMessage();
}

void CUIParameterDialog::ShowParameterDialog(std::unique_ptr<CParameterDialog> page)
{
    TRACE_ENTRY();
    if (page && m_pClientArea) {
        // Registered first, so the client area's resizeEvent keeps the page filling it from now
        // on.
        m_pClientArea->SetPage(page.get());
        TRACE_MSG(TRACE_INFO, "Creating ClientDialog");
        page->setParent(m_pClientArea, Qt::Widget);
        page->Create();
        page->show();
        TRACE_MSG(TRACE_INFO, "Resizing ClientDialog");
        page->setGeometry(0, 0, m_pClientArea->width(), m_pClientArea->height());
    }
    // Any page still held is deleted at once by this assignment, not through close and
    // deleteLater; ShowParameterDialog() deletes it beforehand.
    m_pActivePage = std::move(page);
}

void CUIParameterDialog::DeleteActiveParameterDialog()
{
    TRACE_ENTRY();
    if (!m_pActivePage)
        return;
    if (m_pClientArea)
        m_pClientArea->SetPage(nullptr);
    // The page stores or discards its edits while its window goes. It is deleted later: this may run
    // inside one of its own handlers (a rebuild of the tree that selects another node).
    CParameterDialog* page = m_pActivePage.release();
    page->close();
    // Pages may refuse the close; hidden now, the page does not stay drawn over its successor while a
    // menu or message box holds off the deletion.
    page->hide();
    page->deleteLater();
}

void CUIParameterDialog::ChangeLabelActiveTreeNode()
{
    TRACE_ENTRY();
    QTreeWidgetItem* node = m_pTree ? m_pTree->SelectedNode() : nullptr;
    if (!node)
        return;
    QString text = node->text(0);
    const int type = CPluginTreeCtrlView::NodeType(node);
    // The range check relies on the numeric order of the node type values. Example: member "Lamp"
    // two levels below "Hall" is labelled "Hall - Lamp".
    if ((type >= NodeSwitching && type <= NodeMember) || type == NodeEffectStep) {
        QTreeWidgetItem* owner =
            type == NodeMember && node->parent() ? node->parent()->parent() : node->parent();
        if (owner)
            text = owner->text(0) + QStringLiteral(" - ") + text;
    }
    SetDlgItemText(IdLabel, text);
}

void CUIParameterDialog::ChangeNameClientDialog()
{
    TRACE_ENTRY();
    QTreeWidgetItem* node = m_pTree ? m_pTree->SelectedNode() : nullptr;
    if (!node)
        return;
    // Only a group node shown by a group page refreshes its name; every other case does nothing.
    if (CPluginTreeCtrlView::NodeType(node) == NodeGroup)
        if (auto* page = dynamic_cast<CDlgParameterGroupCommon*>(m_pActivePage.get()))
            page->RefreshGroupName();
}

bool CUIParameterDialog::FocusInPageArea() const
{
    const QWidget* focus = QApplication::focusWidget();
    // True for focus on the area itself or on any widget inside it.
    return focus && m_pClientArea && (focus == m_pClientArea || m_pClientArea->isAncestorOf(focus));
}

void CUIParameterDialog::OnOK()
{
    // Enter inside a page never closes the window.
    if (FocusInPageArea())
        return;
    TRACE_ENTRY();
    // Deleted first, so the page's edits reach the model before IsConfigChanged is asked.
    DeleteActiveParameterDialog();
    if (m_pModel && m_pModel->IsConfigChanged()) {
        // A new project identity tells the gateway that its configuration is out of date.
        ExpectDone(m_pModel->RenewProjectIdentity(DefaultClock()));
        const std::string message =
            m_pModel->GetParameterString(904, "") + "\n" + m_pModel->GetParameterString(905, "");
        UiServices::Prompt().Ask("Veltrona", message, PromptButtons::Ok, PromptIcon::Exclamation);
    }
    if (m_pModel)
        m_pModel->ResetInvisibleNonStandardObjects();
    accept();
}

void CUIParameterDialog::OnCancel()
{
    TRACE_ENTRY();
    // Any answer but Ok keeps the window open.
    if (m_pModel && m_pModel->IsModified()) {
        const std::string question = m_pModel->GetParameterString(967, "Data getting lost");
        if (UiServices::Prompt().Ask("Veltrona", question, PromptButtons::OkCancel, PromptIcon::Question) !=
            PromptAnswer::Ok)
            return;
    }
    // Pages see this through IsCancelling while they close; the commissioning page, for one,
    // downloads nothing then.
    m_bCancelling = true;
    DeleteActiveParameterDialog();
    m_bCancelling = false;
    // reject goes through done, which stores the placement.
    QDialog::reject();
}

void CUIParameterDialog::OnCommand(int id)
{
    // Other ids are ignored.
    if (id == IdStandard)
        OnBnClickedBtnStandard();
    else if (id == IdHelp)
        OnCommandHelp();
}

void CUIParameterDialog::OnBnClickedBtnStandard()
{
    TRACE_ENTRY();
    const std::string question = m_pModel->GetParameterString(935, "");
    // Any answer but Yes leaves everything as it was.
    if (UiServices::Prompt().Ask("Veltrona", question, PromptButtons::YesNo, PromptIcon::None) !=
        PromptAnswer::Yes)
        return;
    // The page closes before the reset, so its stored edits are reset too.
    DeleteActiveParameterDialog();
    CModelProgress progress(this);
    m_pModel->ResetAllParameters(true, &progress);
    m_pTree->UpdateAll();
    // After rebuilding, the first top-level node is selected and its page is shown.
    m_pTree->Select(m_pTree->topLevelItem(0));
    ShowParameterDialog();
}

void CUIParameterDialog::OnCommandHelp()
{
    TRACE_ENTRY();
    if (m_pModel)
        m_pModel->LoadHelpFile();
}

void CUIParameterDialog::closeEvent(QCloseEvent* event)
{
    // Closing through the title bar asks as Cancel does; only reject closes the window.
    event->ignore();
    OnCancel();
}

void CUIParameterDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        OnCommandHelp();
        return;
    }
    CTemplateDialog::keyPressEvent(event);
}
