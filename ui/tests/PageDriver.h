// Drives the main window and its pages as the installer does: choosing, typing, clicking, and
// answering the modal dialogs a command opens.
#pragma once

#include "model/UserPrompt.h"
#include "ui/DlgEditName.h"
#include "ui/UIParameterDialog.h"
#include "ui/UiServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <utility>

namespace pagedriver {

// For as long as a window test lives: the window's placement is stored in a scratch folder, and the
// questions go to the prompt given (if one is).
class WindowTestScope
{
public:
    explicit WindowTestScope(IUserPrompt* prompt = nullptr) : m_prompt(prompt)
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        if (m_prompt)
            UiServices::SetPrompt(m_prompt);
    }
    ~WindowTestScope()
    {
        if (m_prompt)
            UiServices::SetPrompt(nullptr);
    }
    WindowTestScope(const WindowTestScope&) = delete;
    WindowTestScope& operator=(const WindowTestScope&) = delete;

private:
    QTemporaryDir m_config;
    IUserPrompt* m_prompt;
};

// Hands the next modal dialog of the class to act once it shows. The dialog runs its own event loop
// inside the call that opens it, so a timer looks for it from there.
template <class Dialog = QWidget, class Act> void OnNextModal(Act act)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

// Answers the next rename dialog with the text and OK, or with Cancel when text is null.
inline void AnswerRename(const char* text)
{
    OnNextModal<CDlgEditName>([text](CDlgEditName* dialog) {
        if (!text) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        dialog->findChild<QLineEdit*>()->setText(QString::fromUtf8(text));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
}

// Opens the window and makes it the active one, so that the focus moves as on a desktop.
inline void Open(CUIParameterDialog& window)
{
    QVERIFY(window.Create());
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Selects the node and answers the page the window shows for it (null without the node or for a
// page of another class), once the page before it is gone.
template <class Page = CParameterDialog> Page* Show(CUIParameterDialog& window, QTreeWidgetItem* node)
{
    if (!node)
        return nullptr;
    window.GetTree()->Select(node);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dynamic_cast<Page*>(window.ActivePage());
}

template <class Page = CParameterDialog> Page* Show(CUIParameterDialog& window, int type, int number = -1)
{
    return Show<Page>(window, window.GetTree()->FindNode(type, number));
}

// Whether the control is shown on its dialog, even while the dialog itself is hidden.
inline bool Shown(const CTemplateDialog& dialog, int idc)
{
    QWidget* w = dialog.GetDlgItem(idc);
    return w && w->isVisibleTo(&dialog);
}

// Picks the entry of the value; the page hears of it as of the installer's choice.
inline void Choose(QComboBox* combo, int value)
{
    QVERIFY(combo);
    const int i = combo->findData(value);
    QVERIFY2(i >= 0, qPrintable(QStringLiteral("value %1 not offered").arg(value)));
    combo->setCurrentIndex(i);
    emit combo->activated(i);
}

inline void Choose(const CTemplateDialog& dialog, int idc, int value)
{
    Choose(dialog.Item<QComboBox>(idc), value);
}

// Clicks a button or a box, which has to be there and enabled for the installer to click it.
inline void Click(const CTemplateDialog& dialog, int idc)
{
    auto* button = dialog.Item<QAbstractButton>(idc);
    QVERIFY2(button, qPrintable(QStringLiteral("no button %1").arg(idc)));
    QVERIFY2(button->isEnabled(), qPrintable(QStringLiteral("button %1 disabled").arg(idc)));
    button->click();
}

// Types into a box and leaves it for the tree; the page applies the text as the box loses the focus.
inline void Type(CUIParameterDialog& window, const CTemplateDialog& page, int idc, const char* text)
{
    auto* box = page.Item<QLineEdit>(idc);
    QVERIFY(box);
    box->setFocus();
    QCOMPARE(QApplication::focusWidget(), box);
    box->setText(QString::fromUtf8(text));
    window.GetTree()->setFocus();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Sets a time picker, leaving it for the tree when leave is set.
inline void SetTime(CUIParameterDialog& window, const CTemplateDialog& page, int idc, QTime time, bool leave)
{
    auto* picker = page.Item<QDateTimeEdit>(idc);
    QVERIFY(picker);
    picker->setFocus();
    picker->setTime(time);
    if (leave)
        window.GetTree()->setFocus();
}

} // namespace pagedriver
