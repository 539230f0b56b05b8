#include "platform/x11/X11Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace brovik::x11 {

namespace {

const QString rtf = QStringLiteral("text/rtf");
const QString png = QStringLiteral("image/png");
const QString uriList = QStringLiteral("text/uri-list");

} // namespace

// Reads the selection for the newest change another program made, one read at a
// time, and posts what it read back to the clipboard's thread.
class X11Clipboard::ReadingThread {
public:
    ReadingThread(std::unique_ptr<X11SelectionReader> reader, X11Clipboard* clipboard)
        : reader_(std::move(reader))
        , clipboard_(clipboard)
        , thread_([this] { run(); }) {}

    ~ReadingThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wanted_.notify_one();
        reader_->wake();
        thread_.join();
    }

    // Reads the selection as of `generation`, abandoning any older read.
    void read(quint64 generation) {
        {
            std::lock_guard lock(mutex_);
            latest_ = generation;
            requested_ = generation;
        }
        wanted_.notify_one();
        reader_->wake();
    }

    // A change that needs no read (our own write): abandons any read under way.
    void supersede(quint64 generation) {
        {
            std::lock_guard lock(mutex_);
            latest_ = generation;
        }
        reader_->wake();
    }

private:
    void run() {
        quint64 done = 0;
        for (;;) {
            quint64 generation = 0;
            {
                std::unique_lock lock(mutex_);
                wanted_.wait(lock,
                             [&] { return stopping_ || (requested_ != done && requested_ == latest_); });
                if (stopping_)
                    return;
                generation = requested_;
                done = generation;
            }
            const auto cancelled = [this, generation] {
                std::lock_guard lock(mutex_);
                return stopping_ || latest_ != generation;
            };
            SelectionContents contents = reader_->read(cancelled);
            if (cancelled())
                continue;
            QMetaObject::invokeMethod(
                clipboard_,
                [clipboard = clipboard_, generation, contents = std::move(contents)]() mutable {
                    clipboard->publish(generation, std::move(contents));
                },
                Qt::QueuedConnection);
        }
    }

    std::unique_ptr<X11SelectionReader> reader_;
    X11Clipboard* clipboard_;
    std::mutex mutex_;
    std::condition_variable wanted_;
    quint64 latest_ = 0;
    quint64 requested_ = 0;
    bool stopping_ = false;
    std::thread thread_; // last: starts once everything above is set
};

X11Clipboard::X11Clipboard(QObject* parent)
    : QObject(parent)
    , clipboard_(QGuiApplication::clipboard()) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto reader = X11SelectionReader::open())
            reading_ = std::make_unique<ReadingThread>(std::move(reader), this);
    }
    connect(clipboard_, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            selectionChanged();
    });
}

X11Clipboard::~X11Clipboard() {
    // Joined before the object goes, so no read is posted to it afterwards.
    reading_.reset();
}

void X11Clipboard::selectionChanged() {
    if (reading_ && clipboard_->ownsClipboard()) {
        // Qt also reports events about the selection while we hold it (an earlier
        // owner going away, say); only new contents of ours are a change.
        const QMimeData* mine = clipboard_->mimeData(QClipboard::Clipboard);
        if (mine == countedOwnContents_)
            return;
        countedOwnContents_ = mine;
    } else {
        countedOwnContents_ = nullptr;
    }
    ++generation_;
    if (!reading_ || clipboard_->ownsClipboard()) {
        if (reading_)
            reading_->supersede(generation_);
        published_ = generation_;
        contents_.reset();
        keepsLargeContents_ = false;
        ++changeCount_;
        emit changeCountChanged();
        return;
    }
    reading_->read(generation_);
}

void X11Clipboard::publish(quint64 generation, SelectionContents contents) {
    if (generation != generation_)
        return; // a newer change came meanwhile
    published_ = generation;
    contents_ = std::move(contents);
    keepsLargeContents_ = true;
    ++changeCount_;
    emit changeCountChanged();
}

void X11Clipboard::forgetLargeContents() {
    if (!contents_)
        return;
    const auto large = [](qsizetype size) { return size > largeContentsBytes; };
    SelectionContents dropped;
    if (contents_->string && large(contents_->string->size() * qsizetype(sizeof(QChar))))
        dropped.string = std::exchange(contents_->string, std::nullopt);
    if (contents_->imageData && large(contents_->imageData->size()))
        dropped.imageData = std::exchange(contents_->imageData, std::nullopt);
    if (contents_->rtfData && large(contents_->rtfData->size()))
        dropped.rtfData = std::exchange(contents_->rtfData, std::nullopt);
    // Freed off this thread when nothing else holds them.
    QThreadPool::globalInstance()->start([dropped = std::move(dropped)] {});
}

const SelectionContents& X11Clipboard::contents() {
    if (keepsLargeContents_ && contents_) {
        // Whoever reads a change reads it in one go (the watcher's pass): large
        // contents go once the event loop turns after that.
        keepsLargeContents_ = false;
        QTimer::singleShot(0, this, [this, generation = generation_] {
            if (generation == generation_)
                forgetLargeContents();
        });
    }
    if (!contents_ && reading_ && !clipboard_->ownsClipboard()) {
        // Another program took the selection before our own contents were asked
        // for: its contents come from the reading thread, never from here.
        contents_ = SelectionContents();
    }
    if (!contents_) {
        // Contents in this process: reading them never waits on anybody.
        const QMimeData* mime = clipboard_->mimeData(QClipboard::Clipboard);
        const QStringList formats = mime ? mime->formats() : QStringList();
        contents_ = SelectionContents::read(formats, [mime](const QString& format) {
            SelectionContents::Transfer transfer;
            transfer.outcome = SelectionContents::Transfer::Outcome::delivered;
            transfer.data = mime->data(format);
            transfer.type = format;
            return transfer;
        });
    }
    return *contents_;
}

std::optional<QString> X11Clipboard::sourceBundleIdentifier() {
    return contents().sourceBundleIdentifier;
}

QStringList X11Clipboard::typeIdentifiers() {
    return contents().types;
}

std::optional<QString> X11Clipboard::string() {
    return contents().string;
}

std::optional<QByteArray> X11Clipboard::imageData() {
    return contents().imageData;
}

QList<QUrl> X11Clipboard::fileURLs() {
    return contents().fileURLs;
}

std::optional<QByteArray> X11Clipboard::rtfData() {
    return contents().rtfData;
}

void X11Clipboard::write(const PasteboardContents& contents) {
    auto* mime = new QMimeData;
    if (contents.string)
        mime->setText(*contents.string);
    if (contents.rtfData)
        mime->setData(rtf, *contents.rtfData);
    if (contents.pngData)
        mime->setData(png, *contents.pngData);
    if (!contents.fileURLs.isEmpty()) {
        QByteArray list;
        for (const QUrl& url : contents.fileURLs)
            list += url.toEncoded() + "\r\n";
        mime->setData(uriList, list);
    }
    // Takes ownership; Qt reports the change at once, which advances the count.
    clipboard_->setMimeData(mime, QClipboard::Clipboard);
}

void X11Clipboard::offerAsPrimary() {
    if (!clipboard_->ownsClipboard() && reading_)
        return;
    const QMimeData* mine = clipboard_->mimeData(QClipboard::Clipboard);
    if (!mine)
        return;
    auto* copy = new QMimeData;
    for (const QString& format : mine->formats())
        copy->setData(format, mine->data(format));
    // Qt takes the selection at once (it asks the server who owns it afterwards).
    clipboard_->setMimeData(copy, QClipboard::Selection);
}

} // namespace brovik::x11
