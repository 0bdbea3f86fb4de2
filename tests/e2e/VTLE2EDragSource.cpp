// A small window for the end-to-end tests that drags a file, as a file manager would: pressed and
// moved, it drags the file URLs given on its command line (copy). With --promise it promises the
// files instead, as programs that make files on demand do: it offers their types, and writes
// copies of them ("promised-<name>" beside each) only when the drop target asks for their URLs.
//
//   vtl_e2e_drag_source <file>...                (window title "Drag Source", "Drag Source: accepted"
//                                                while a target takes the drag)
//   vtl_e2e_drag_source --promise <file>...
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace {

// The program's promise formats (assets/VTLAssetImporting.h), spelt out: this helper links no
// library of the program.
const QString kPromisedTypes = QStringLiteral("application/x-vantolo-promised-file-types");
const QString kPromisedURLs = QStringLiteral("application/x-vantolo-promised-file-urls");

class VTLE2EPromisedFiles : public QMimeData
{
public:
    explicit VTLE2EPromisedFiles(QStringList files) : m_files(std::move(files)) {}
    QStringList formats() const override { return {kPromisedTypes, kPromisedURLs}; }
    bool hasFormat(const QString& format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString& format, QVariant::Type) const override
    {
        QByteArray answer;
        for (const QString& file : m_files) {
            if (format == kPromisedTypes) {
                answer += QMimeDatabase().mimeTypeForFile(file).name().toUtf8() + '\n';
                continue;
            }
            if (format != kPromisedURLs)
                return {};
            const QFileInfo info(file);
            const QString written = info.dir().filePath(QStringLiteral("promised-") + info.fileName());
            if (!QFile::exists(written))
                QFile::copy(file, written);
            answer += QUrl::fromLocalFile(written).toEncoded() + "\r\n";
        }
        return answer;
    }

private:
    QStringList m_files;
};

class VTLE2EDragSourceWindow : public QLabel
{
public:
    VTLE2EDragSourceWindow(const QStringList& files, bool promise) : QLabel(files.join(QLatin1Char('\n'))), m_files(files), m_promise(promise)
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
        QMimeData* data = nullptr;
        if (m_promise) {
            data = new VTLE2EPromisedFiles(m_files);
        } else {
            data = new QMimeData;
            QList<QUrl> urls;
            for (const QString& file : m_files)
                urls << QUrl::fromLocalFile(file);
            data->setUrls(urls);
        }
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        // The target's answer, for the driver: a release before the target has taken the drag
        // (a slow program answers late) drops nothing.
        connect(drag, &QDrag::actionChanged, this, [this](Qt::DropAction action) {
            setWindowTitle(action == Qt::IgnoreAction ? QStringLiteral("Drag Source") : QStringLiteral("Drag Source: accepted"));
        });
        drag->exec(Qt::CopyAction);
        setWindowTitle(QStringLiteral("Drag Source"));
    }

private:
    QStringList m_files;
    bool m_promise = false;
    QPoint m_pressed;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    const bool promise = files.value(0) == QLatin1String("--promise");
    if (promise)
        files.removeFirst();
    if (files.isEmpty())
        return 2;
    VTLE2EDragSourceWindow window(files, promise);
    window.move(40, 600);
    window.show();
    return app.exec();
}
