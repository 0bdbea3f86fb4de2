// A small window for the end-to-end tests that drags a file, as a file manager would: pressed and
// moved, it drags the file URL given on its command line (copy).
//
//   vtl_e2e_drag_source <file>        (window title "Drag Source")
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace {

class VTLE2EDragSourceWindow : public QLabel
{
public:
    explicit VTLE2EDragSourceWindow(const QString& file) : QLabel(file), m_file(file)
    {
        setWindowTitle(QStringLiteral("Drag Source"));
        setAlignment(Qt::AlignCenter);
        resize(220, 120);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { m_pressed = event->pos(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || (event->pos() - m_pressed).manhattanLength() < QApplication::startDragDistance())
            return;
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(m_file)});
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

private:
    QString m_file;
    QPoint m_pressed;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    VTLE2EDragSourceWindow window(QString::fromLocal8Bit(argv[1]));
    window.move(40, 600);
    window.show();
    return app.exec();
}
