/*
 * Shows a local HTML manual in a top-level window with back and forward buttons, find-in-page and
 * a button that opens the current page in the desktop's browser. Open looks for an existing window
 * among the owner's direct children by object name and reuses it, or creates one. ShowTopic only
 * moves within the page when the file is already shown. Back and forward are enabled by the
 * browser's history signals. The window deletes itself when closed, so the next Open creates a new
 * one.
 */
#include "ui/HelpWindow.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The object name by which Of finds the window among the owner's children.
constexpr const char* kObjectName = "veltronaHelp";

} // namespace

// Qt::Window makes this a window of its own while the owner still owns it.
CHelpWindow::CHelpWindow(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QString::fromLatin1(kObjectName));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Veltrona R3 help"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    m_pBack = new QToolButton(this);
    m_pBack->setText(tr("Back"));
    // Stays disabled until the browser reports history to go back to.
    m_pBack->setEnabled(false);
    m_pForward = new QToolButton(this);
    m_pForward->setText(tr("Forward"));
    m_pForward->setEnabled(false);
    m_pFind = new QLineEdit(this);
    m_pFind->setPlaceholderText(tr("Find in page"));
    m_pFind->setClearButtonEnabled(true);
    auto* browser = new QToolButton(this);
    browser->setText(tr("Open in browser"));
    bar->addWidget(m_pBack);
    bar->addWidget(m_pForward);
    bar->addWidget(m_pFind, 1);
    bar->addWidget(browser);
    layout->addLayout(bar);
    m_pBrowser = new QTextBrowser(this);
    // Links inside the manual are followed in this browser, so back and forward work across them.
    m_pBrowser->setOpenLinks(true);
    // Links out of the manual go to the desktop's browser, never into this window.
    m_pBrowser->setOpenExternalLinks(true);
    layout->addWidget(m_pBrowser, 1);

    connect(m_pBack, &QToolButton::clicked, m_pBrowser, &QTextBrowser::backward);
    connect(m_pForward, &QToolButton::clicked, m_pBrowser, &QTextBrowser::forward);
    connect(m_pBrowser, &QTextBrowser::backwardAvailable, m_pBack, &QToolButton::setEnabled);
    connect(m_pBrowser, &QTextBrowser::forwardAvailable, m_pForward, &QToolButton::setEnabled);
    connect(m_pFind, &QLineEdit::returnPressed, this, [this] { FindNext(false); });
    connect(browser, &QToolButton::clicked, this, &CHelpWindow::OpenInBrowser);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        m_pFind->setFocus();
        m_pFind->selectAll();
    });
    auto* next = new QShortcut(QKeySequence::FindNext, this);
    connect(next, &QShortcut::activated, this, [this] { FindNext(false); });
    auto* previous = new QShortcut(QKeySequence::FindPrevious, this);
    connect(previous, &QShortcut::activated, this, [this] { FindNext(true); });
    // Escape closes the window, and WA_DeleteOnClose then deletes it.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    resize(720, 640);
}

CHelpWindow* CHelpWindow::Of(QWidget* owner)
{
    // Only direct children count, and a null owner always gives null, so each Open with a null
    // owner creates a new window.
    return owner
               ? owner->findChild<CHelpWindow*>(QString::fromLatin1(kObjectName), Qt::FindDirectChildrenOnly)
               : nullptr;
}

bool CHelpWindow::Open(const std::string& path, const std::string& anchor, QWidget* owner)
{
    const QString file = QString::fromStdString(path);
    // An empty or unreadable path fails before any window is looked for or created.
    if (path.empty() || !QFileInfo(file).isReadable())
        return false;
    CHelpWindow* window = Of(owner);
    if (!window)
        window = new CHelpWindow(owner);
    if (!window->ShowTopic(file, QString::fromStdString(anchor)))
        return false;
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

bool CHelpWindow::ShowTopic(const QString& path, const QString& anchor)
{
    // An absolute local URL, so that the comparison with the shown source below matches the same
    // file however the path was given.
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    // The fragments are dropped so that two anchors in the same file count as the same manual.
    if (m_pBrowser->source().adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment)) {
        // The same manual: only the place changes, and it goes into the history.
        m_pBrowser->setSource(url);
        if (!anchor.isEmpty())
            m_pBrowser->scrollToAnchor(anchor);
        return true;
    }
    m_pBrowser->setSource(url);
    // A different file counts as shown only when the loaded document is not empty, so an empty
    // file fails.
    return !m_pBrowser->document()->isEmpty();
}

QUrl CHelpWindow::Source() const
{
    return m_pBrowser->source();
}

void CHelpWindow::FindNext(bool backwards)
{
    const QString text = m_pFind->text();
    if (text.isEmpty())
        return;
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (m_pBrowser->find(text, flags))
        return;
    // Wrap around once, as browsers do.
    QTextCursor cursor = m_pBrowser->textCursor();
    cursor.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    m_pBrowser->setTextCursor(cursor);
    // After the wrap, a text that still is not found leaves the cursor at the start, or at the end
    // when searching backwards.
    m_pBrowser->find(text, flags);
}

void CHelpWindow::OpenInBrowser()
{
    // Started detached by the desktop services: the editor never waits for the browser.
    QDesktopServices::openUrl(m_pBrowser->source());
}
