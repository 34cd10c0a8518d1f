// The peer of the start-up bench: a plain Qt Widgets program of about the
// window's size and shape (a toolbar of four actions, a list of twelve rows with
// icons, a preview area, a slider, labels and a button), built from nothing but
// Qt, that exits as soon as its window is on screen.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    QToolBar* bar = window.addToolBar(QStringLiteral("modules"));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    const QStyle::StandardPixmap icons[] = {QStyle::SP_MediaPlay, QStyle::SP_MediaVolume,
                                            QStyle::SP_DialogHelpButton, QStyle::SP_DesktopIcon};
    const char* names[] = {"Video", "Audio", "Help", "Appearance"};
    for (int i = 0; i < 4; ++i) bar->addAction(app.style()->standardIcon(icons[i]), names[i]);
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    auto* list = new QListWidget;
    list->setFixedWidth(220);
    for (int i = 0; i < 12; ++i)
        list->addItem(new QListWidgetItem(app.style()->standardIcon(QStyle::SP_FileIcon),
                                          QStringLiteral("Tool %1").arg(i + 1)));
    row->addWidget(list);
    auto* content = new QVBoxLayout;
    auto* preview = new QLabel(QStringLiteral("Drop a file here"));
    preview->setAlignment(Qt::AlignCenter);
    preview->setMinimumHeight(300);
    content->addWidget(preview, 1);
    content->addWidget(new QSlider(Qt::Horizontal));
    auto* labels = new QHBoxLayout;
    for (const char* text : {"Start: 00:00:00", "End: 00:00:00", "Duration: 00:00:00"})
        labels->addWidget(new QLabel(QString::fromLatin1(text)));
    labels->addStretch();
    labels->addWidget(new QPushButton(QStringLiteral("Save")));
    content->addLayout(labels);
    row->addLayout(content, 1);
    window.setCentralWidget(central);
    window.resize(820, 520);
    window.show();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    return 0;
}
