// The bare Qt program bench_startup compares the editor's start with: it starts, shows an empty
// dialog of the given size offscreen, and reports when its first paint is done, in the same form as
// the editor's child process.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

double NowMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

class FirstPaint final : public QObject
{
public:
    explicit FirstPaint(double since) : m_since(since) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!m_fired && event->type() == QEvent::Paint && object->isWidgetType()) {
            m_fired = true;
            // The paint events of one window come in one go; a zero timer runs after them.
            QTimer::singleShot(0, this, [this] {
                std::printf("painted %.3f\n", NowMs() - m_since);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(object, event);
    }

private:
    double m_since;
    bool m_fired = false;
};

} // namespace

int main(int argc, char** argv)
{
    double since = NowMs();
    int width = 640, height = 480;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--since" && i + 1 < argc)
            since = std::atof(argv[++i]);
        else if (a == "--size" && i + 2 < argc) {
            width = std::atoi(argv[++i]);
            height = std::atoi(argv[++i]);
        }
    }
    QApplication application(argc, argv);
    FirstPaint first(since);
    application.installEventFilter(&first);
    QDialog dialog;
    dialog.resize(width, height);
    dialog.show();
    return QApplication::exec();
}
