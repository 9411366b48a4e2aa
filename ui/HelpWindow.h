// The program's own help window: the manual at a page's topic, beside the editor and never blocking it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

class QLineEdit;
class QTextBrowser;
class QToolButton;

class CHelpWindow final : public QWidget
{
    Q_OBJECT

public:
    // The window of `owner` (made on first use, a window of its own that the owner's modality does
    // not block) shows the manual at the anchor; false when the file cannot be read.
    static bool Open(const std::string& path, const std::string& anchor, QWidget* owner);
    // The help window of an owner, if one is open.
    static CHelpWindow* Of(QWidget* owner);

    bool ShowTopic(const QString& path, const QString& anchor);
    QTextBrowser* Browser() const { return m_pBrowser; }
    QUrl Source() const;

private:
    explicit CHelpWindow(QWidget* owner);
    void FindNext(bool backwards);
    void OpenInBrowser();

    QTextBrowser* m_pBrowser = nullptr;
    QLineEdit* m_pFind = nullptr;
    QToolButton* m_pBack = nullptr;
    QToolButton* m_pForward = nullptr;
};
