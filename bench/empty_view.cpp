// The start-up baseline: an empty QQuickView of the app's window size, shown, ending at its
// first frame like first_frame_app does.

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>

#include <iostream>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(540, 960);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [] {
        std::cout << "first frame" << std::endl;
        QCoreApplication::quit();
    });
    view.show();
    return QGuiApplication::exec();
}
