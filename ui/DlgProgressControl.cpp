/*
 * Shows a modeless progress box in front of whatever window is modal, and disables the window
 * beneath it through a per-window counter, so nested boxes and the thread helper share one
 * disable. The box stays painted because events are processed whenever the bar moves. A
 * CDlgProgressControl is created on its first Show, and Close undoes what that opening did.
 * CModelProgress wraps one box that steps once per stage. CProgressThread hands blocking calls one
 * at a time to a worker thread through a mutex and condition variable, while the calling thread
 * polls, processes events and copies texts set from either thread into its box.
 */
#include "ui/DlgProgressControl.h"

#include "trace/DebugTrace.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <thread>
#include <utility>

namespace {

enum : int
{
    IdCancel = 2,
    IdBar = 305,
    IdInfo = 306,
    IdInfo2 = 307,
};

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

bool IsSelfOrAncestor(const QWidget* window, const QWidget* of)
{
    // Walks up from of through its parents and is true when window is of itself or one of its
    // ancestors, so a window that contains the modal one is never disabled beneath it.
    for (const QWidget* w = of; w; w = w->parentWidget())
        if (w == window)
            return true;
    return false;
}

} // namespace

QWidget* ModalOwnerForBox()
{
    // Another box is not an owner: boxes opened inside one another all belong to the window below.
    QWidget* modal = QApplication::activeModalWidget();
    while (modal && qobject_cast<CDlgProgressControl*>(modal))
        modal = modal->parentWidget();
    // The top-level window of the first widget that is not a box is returned, so a modal child
    // widget still yields its window.
    return modal ? modal->window() : nullptr;
}

void CDlgProgressControl::AttachToModalWindow()
{
    // A box left without a parent behind a modal editor could not be clicked: it goes onto the modal
    // window instead, blocking it in place of disabling it (a disabled parent would disable the box).
    QWidget* owner = ModalOwnerForBox();
    if (owner != parentWidget())
        setParent(owner, windowFlags());
    setWindowModality(owner ? Qt::WindowModal : Qt::NonModal);
    // When the modal owner is the parent window or lies inside it, the parent is not disabled,
    // because that would disable the owner and the box with it; otherwise the parent, possibly
    // null, is recorded for the later release.
    m_disabledWindow = owner && IsSelfOrAncestor(m_parentWindow, owner) ? nullptr : m_parentWindow.data();
}

CDlgProgressControl::CDlgProgressControl(QWidget* parentWindow)
    : CTemplateDialog(236, nullptr), m_parentWindow(parentWindow)
{
    // Timer boxes advance the bar every 100 ms without any caller stepping it.
    m_timer.setInterval(100);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Advance(); });
}

CDlgProgressControl::~CDlgProgressControl()
{
    // Closing here releases the disabled window, so its box count does not stay raised after the
    // box is gone.
    Close();
}

bool CDlgProgressControl::OnInitDialog()
{
    // The bar starts hidden; Show reveals it for every kind except TextOnly.
    if (auto* bar = Item<QProgressBar>(IdBar))
        bar->hide();
    SetDlgItemText(IdInfo, {});
    SetDlgItemText(IdInfo2, {});
    return true;
}

bool CDlgProgressControl::Show(ProgressKind kind, std::optional<std::string> caption,
                               std::optional<std::string> info, std::optional<std::string> info2,
                               std::optional<std::string> button)
{
    // The dialog is created once, on the first Show, and reused for every later opening.
    if (!m_bCreated) {
        if (!Create())
            return false;
        m_bCreated = true;
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    }
    // Opening (not a redisplay of an open box): the parent goes disabled and Cancel starts afresh.
    if (!std::exchange(m_bOpen, true)) {
        AttachToModalWindow();
        DisableForBox(m_disabledWindow);
        m_bCancelled = false;
    }
    m_kind = kind;
    auto* bar = Item<QProgressBar>(IdBar);
    if (bar) {
        bar->setVisible(kind != ProgressKind::TextOnly);
        // Polling and Timer boxes always cycle over 10 steps; a Steps box keeps the range from the
        // last SetRange, so callers such as CModelProgress set it after Show.
        if (kind == ProgressKind::Polling || kind == ProgressKind::Timer)
            m_nRange = 10;
        bar->setRange(0, m_nRange);
        bar->setValue(0);
    }
    if (kind == ProgressKind::Timer)
        m_timer.start();
    // A text passed as nullopt keeps its previous value; an empty button text hides the Cancel
    // button.
    if (button)
        m_strButton = Q(*button);
    m_bButtonShown = !m_strButton.isEmpty();
    if (auto* b = Item<QPushButton>(IdCancel)) {
        b->setText(m_strButton);
        b->setVisible(m_bButtonShown);
    }
    if (caption)
        m_strCaption = Q(*caption);
    if (info)
        m_strInfo = Q(*info);
    if (info2)
        m_strInfo2 = Q(*info2);
    ShowTexts();
    m_nPosition = 0;
    m_bFirstPoll = true;
    show();
    raise();
    activateWindow();
    // One pass of events lets the box paint before the caller's long work begins.
    QApplication::processEvents();
    // In wait mode Show blocks in a nested event loop until the box is hidden, which OnCancel
    // does.
    if (m_bWaitUntilClosed)
        while (isVisible())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return true;
}

void CDlgProgressControl::ShowTexts()
{
    // Before Create the texts are only stored; the first Show displays them.
    if (!m_bCreated)
        return;
    setWindowTitle(m_strCaption);
    SetDlgItemText(IdInfo, m_strInfo);
    SetDlgItemText(IdInfo2, m_strInfo2);
}

void CDlgProgressControl::SetRange(int range)
{
    m_nRange = range;
    m_nPosition = 0;
    if (auto* bar = Item<QProgressBar>(IdBar)) {
        bar->setRange(0, range);
        bar->setValue(0);
        bar->repaint();
    }
}

void CDlgProgressControl::Advance()
{
    // The position wraps: with range 10 it goes 1, 2, …, 10, and the eleventh advance returns it
    // to 0.
    if (++m_nPosition > m_nRange)
        m_nPosition = 0;
    if (auto* bar = Item<QProgressBar>(IdBar))
        bar->setValue(m_nPosition);
}

void CDlgProgressControl::Step()
{
    Advance();
    // Processing events here keeps the box responsive and lets a Cancel click reach OnCancel.
    QApplication::processEvents();
}

bool CDlgProgressControl::CheckCancel()
{
    if (m_kind == ProgressKind::Polling) {
        // The first poll after Show reapplies the range and texts once; after that each poll moves
        // the bar by one.
        if (m_bFirstPoll) {
            m_bFirstPoll = false;
            if (auto* bar = Item<QProgressBar>(IdBar))
                bar->setRange(0, m_nRange);
            ShowTexts();
        }
        Advance();
    }
    QApplication::processEvents();
    return m_bCancelled;
}

void CDlgProgressControl::SetCaption(const std::string& text)
{
    m_strCaption = Q(text);
    ShowTexts();
}

void CDlgProgressControl::SetInfoText(const std::string& text)
{
    m_strInfo = Q(text);
    ShowTexts();
    // In a Polling box each text change also counts as a step.
    if (m_kind == ProgressKind::Polling && m_bCreated)
        Step();
}

void CDlgProgressControl::SetInfoText2(const std::string& text)
{
    m_strInfo2 = Q(text);
    ShowTexts();
    if (m_kind == ProgressKind::Polling && m_bCreated)
        Step();
}

void CDlgProgressControl::OnCancel()
{
    // Only records the cancel for CheckCancel to report; the box stays shown unless Show is
    // waiting for it to close.
    m_bCancelled = true;
    if (m_bWaitUntilClosed)
        hide();
}

void CDlgProgressControl::Close()
{
    m_timer.stop();
    if (m_bCreated && isVisible())
        hide();
    // Only an opened box releases its window, so repeated Close calls, the destructor's included,
    // lower the count once.
    if (std::exchange(m_bOpen, false)) {
        ReleaseFromBox(m_disabledWindow);
        m_disabledWindow = nullptr;
        // The owner may go before the box: a closed box belongs to nobody.
        if (parentWidget())
            setParent(nullptr, windowFlags());
    }
}

namespace {
constexpr const char* kBoxesOnWindow = "veltronaProgressBoxes";
constexpr const char* kEnabledBeforeBoxes = "veltronaEnabledBeforeBoxes";
} // namespace

void DisableForBox(QWidget* window)
{
    if (!window)
        return;
    // The counter and the enabled state from before the first box are dynamic properties on the
    // window itself, so every box and every CProgressThread on that window share them.
    const int boxes = window->property(kBoxesOnWindow).toInt();
    // Example: an enabled window takes two boxes, so the count is 2; the first release leaves it
    // disabled at 1, and the second restores it to enabled. A window already disabled before the
    // first box stays disabled.
    if (boxes == 0)
        window->setProperty(kEnabledBeforeBoxes, window->isEnabled());
    window->setProperty(kBoxesOnWindow, boxes + 1);
    window->setEnabled(false);
}

void ReleaseFromBox(QWidget* window)
{
    if (!window)
        return;
    const int boxes = window->property(kBoxesOnWindow).toInt();
    // A release without a matching disable is ignored, so the count never goes negative.
    if (boxes <= 0)
        return;
    window->setProperty(kBoxesOnWindow, boxes - 1);
    if (boxes == 1)
        window->setEnabled(window->property(kEnabledBeforeBoxes).toBool());
}

std::unique_ptr<IProgressBox> CProgressBoxFactory::CreateProgressBox()
{
    // If the factory's parent window has been destroyed, the QPointer yields null and the box
    // disables nothing.
    return std::make_unique<CDlgProgressControl>(m_parent);
}

void CModelProgress::Open(const std::string& title, const std::string& text)
{
    // Empty info2 and button strings clear the second line and hide Cancel; each Stage then
    // advances one of the 200 steps.
    m_box.Show(ProgressKind::Steps, title, text, std::string(), std::string());
    m_box.SetRange(200);
}

void CModelProgress::Stage(const std::string& text)
{
    m_box.SetInfoText2(text);
    m_box.Step();
}

void CProgressThread::Store(Text& text, const std::string& value)
{
    // Store and Take both hold the mutex, so the worker and the interface thread can set texts
    // while Refresh copies them.
    std::lock_guard lock(m_mutex);
    text.beingWritten = true;
    text.value = value;
    text.changed = true;
    text.beingWritten = false;
}

bool CProgressThread::Take(Text& text, std::string& value)
{
    std::lock_guard lock(m_mutex);
    // Nothing is taken while no box runs; a taken text is marked unchanged, so each new text
    // reaches the box once.
    if (!m_running || !text.changed || text.beingWritten)
        return false;
    value = text.value;
    text.changed = false;
    return true;
}

void CProgressThread::SetCaption(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_caption = text;
}

void CProgressThread::SetInfoText(const std::string& text)
{
    Store(m_info, text);
}
void CProgressThread::SetInfoText2(const std::string& text)
{
    Store(m_info2, text);
}

CProgressThread::CProgressThread(QWidget* windowToDisable, ThreadStarter starter)
    : m_window(windowToDisable), m_starter(std::move(starter))
{
    // Without an injected starter, workers are plain std::thread objects.
    if (!m_starter)
        m_starter = [](std::function<void()> body) {
            return std::thread(std::move(body));
        };
}

bool CProgressThread::Start()
{
    TRACE_ENTRY();
    // A second Start keeps the running worker and box.
    if (m_running)
        return true;
    m_quit = false;
    try {
        // Work runs on the new thread and waits there for calls from Run.
        m_worker = m_starter([this] { Work(); });
    } catch (const std::exception& e) {
        // No worker, no box: the calls run here and the window stays usable.
        TRACE_MSG(TRACE_ERROR, "Progress thread not started: %s", e.what());
        return false;
    }
    QWidget* owner = ModalOwnerForBox();
    // The same rule as for a single box applies: a window that contains the modal owner stays
    // enabled.
    m_disabledWindow = owner && IsSelfOrAncestor(m_window, owner) ? nullptr : m_window.data();
    DisableForBox(m_disabledWindow);
    m_finished = false;
    m_running = true;
    std::string caption, info, info2;
    {
        std::lock_guard lock(m_mutex);
        caption = m_caption;
        info = m_info.value;
        info2 = m_info2.value;
        m_info.changed = m_info2.changed = false;
    }
    // The box gets no parent window: this object disables the window itself, so a disable by the
    // box would count it twice.
    m_box = std::make_unique<CDlgProgressControl>(nullptr);
    m_box->Show(ProgressKind::Polling, caption, info, info2, std::string());
    return true;
}

void CProgressThread::Work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Waits until Run posts a call or Stop asks to quit; a quit is checked first and wins over
        // a pending call.
        m_wake.wait(lock, [this] { return m_quit || m_call; });
        if (m_quit)
            return;
        // The pointer refers to the function of the Run caller, which stays blocked until
        // m_callDone, so it stays valid while the call runs unlocked.
        const std::function<HRESULT()>* call = std::exchange(m_call, nullptr);
        lock.unlock();
        // The call runs without the lock, so texts can be stored and taken in the meantime.
        const HRESULT result = (*call)();
        lock.lock();
        m_result = result;
        m_callDone = true;
        m_wake.notify_all();
    }
}

HRESULT CProgressThread::Run(const std::function<HRESULT()>& call)
{
    // Before Start, after Stop, or when the worker could not start, the call runs on the calling
    // thread with no box.
    if (!m_running)
        return call();
    {
        std::lock_guard lock(m_mutex);
        m_call = &call;
        m_callDone = false;
    }
    m_wake.notify_all();
    // Keep the box alive meanwhile: poll every 100 ms, take new texts and step every 600 ms.
    for (int ticks = 1;; ++ticks) {
        {
            std::unique_lock lock(m_mutex);
            // wait_for returns true only once m_callDone is set, which ends the polling; a timeout
            // falls through to event processing.
            if (m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_callDone; }))
                break;
        }
        QApplication::processEvents();
        if (ticks % 6 == 0)
            Refresh();
    }
    std::lock_guard lock(m_mutex);
    return m_result;
}

void CProgressThread::Refresh()
{
    if (!m_box)
        return;
    std::string text;
    if (Take(m_info, text))
        m_box->SetInfoText(text);
    if (Take(m_info2, text))
        m_box->SetInfoText2(text);
    // The bar steps on every refresh, even when no text changed, so the box visibly moves during a
    // long call.
    m_box->Step();
    m_box->repaint();
}

void CProgressThread::Stop()
{
    if (!m_running)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // Joining first ensures no call is still running, and the final Refresh shows the last texts
    // it stored.
    if (m_worker.joinable())
        m_worker.join();
    Refresh();
    m_box->Close();
    m_box.reset();
    m_running = false;
    m_finished = true;
    // The window is released only after the box is gone, which restores its enabled state if this
    // held its last box.
    ReleaseFromBox(m_disabledWindow);
    m_disabledWindow = nullptr;
}
