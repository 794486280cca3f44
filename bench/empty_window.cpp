// The yardstick of the start-up benchmark: an empty Qt main window of the tool's size (60 % of
// the screen, centred), started the same way as the tool. With --raster-widgets it also skips
// the OpenGL stack as the tool does, which leaves the bare cost of Qt and a window.
#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <cstring>

int main(int argc, char* argv[]) {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    if (argc > 1 && std::strcmp(argv[1], "--raster-widgets") == 0) {
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    }
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Empty main window"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(screen.width() * 6 / 10, screen.height() * 6 / 10);
    window.setGeometry(QRect(screen.center() - QPoint(size.width() / 2, size.height() / 2), size));
    window.show();
    return app.exec();
}
