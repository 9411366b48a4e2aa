#include "host/program/PrintToPdf.h"

#include "trace/DebugTrace.h"
#include "ui/DocumentationPrinter.h"

#include <QGuiApplication>
#include <memory>

namespace {

// The toolkit's own remarks (fonts, painters) are the trace's, not the user's: the command says what
// went wrong in its one line.
void ToTrace(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    TRACE_MSG(type == QtDebugMsg || type == QtInfoMsg ? TRACE_INFO : TRACE_WARNING, "Qt: %s",
              message.toUtf8().constData());
}

} // namespace

int PrintToPdf(const PrintJob& job, std::string* error)
{
    struct Handler
    {
        QtMessageHandler previous = qInstallMessageHandler(&ToTrace);
        ~Handler() { qInstallMessageHandler(previous); }
    } handler;
    // Fonts need a toolkit application; without a window the offscreen platform serves, so that the
    // command runs where there is no display.
    std::unique_ptr<QGuiApplication> application;
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "veltrona";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
    CDocumentationPrinter printer(job.header);
    if (job.time) {
        const std::tm time = *job.time;
        printer.SetTime([time] { return time; });
    }
    if (!printer.StartPrinting(QString::fromStdString(job.file))) {
        *error = printer.GetErrorText().toStdString();
        return 0;
    }
    printer.PrintLines(job.lines);
    if (!printer.EndPrinting()) {
        *error = printer.GetErrorText().toStdString();
        return 0;
    }
    return printer.PageCount();
}
