/*
 * Turns a clipping into the values one pinned window works on, and decides from them what a copy
 * or a save yields. A source snapshot is taken first and the state is built from it alone. When a
 * picture can be decoded it becomes a markup document, and undoable edits in that document move
 * copies and saves from the stored files to the rendered picture. Recognition answers later
 * through a callback, and a generation counter raised by starts and cancels decides whether that
 * answer may still change the state.
 */
#include "app/pinned/PinnedClippingState.h"

#include "app/cards/CardModel.h"
#include "app/markup/PinnedImageDocument.h"
#include "app/markup/PinnedImageReader.h"
#include "app/textrecognition/TaskCancellation.h"
#include "app/textrecognition/TextRecognitionError.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingExport.h"
#include "core/support/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace brovik {

namespace {

QString kindName(ClipType type) {
    switch (type) {
    case ClipType::link:
        return QStringLiteral("Link");
    case ClipType::image:
        return QStringLiteral("Image");
    case ClipType::file:
        return QStringLiteral("File");
    case ClipType::text:
        break;
    }
    return QStringLiteral("Text");
}

} // namespace

PinnedClippingSource PinnedClippingSource::of(const Clipping& clipping) {
    CardClipping card = CardClipping::of(clipping);
    // With the clipping's own title removed, CardModel::title can only name the card by its other
    // values, which is what kindTitle needs.
    card.title = std::nullopt;
    return {.title = clipping.title(),
            .type = clipping.clipType(),
            .content = clipping.content(),
            .binaryContent = clipping.binaryContent(),
            .preview = clipping.preview(),
            .thumbnailData = clipping.thumbnailData(),
            .kindTitle = CardModel::title(card)};
}

PinnedClippingState::PinnedClippingState(const PinnedClippingSource& source, QObject* parent)
    : QObject(parent) {
    // An empty title counts as none: title "" with no kindTitle and type link gives "Link".
    title_ = source.title && !source.title->isEmpty() ? *source.title
                                                      : source.kindTitle.value_or(kindName(source.type));
    content_ = source.content;
    if (source.type == ClipType::text)
        rtfData_ = source.binaryContent;
    if (content_ && content_->plainText())
        text_ = *content_->plainText();
    else if (source.preview)
        text_ = *source.preview;

    // The picture: an image's own data; the one file of a file list when it is a
    // picture, else the list's thumbnail. Text and links have none.
    QImage image;
    // Kept until both sources have been tried, because a failure matters only if no document comes
    // out in the end.
    std::optional<Error> unreadable;
    const auto readData = [&](const QByteArray& data) {
        try {
            image = PinnedImageReader::read(data);
        } catch (const Error& error) {
            unreadable = error;
        }
    };
    if (content_ && content_->type() == ClipType::image) {
        readData(content_->imageData());
    } else if (content_ && content_->type() == ClipType::file) {
        const QList<QUrl>& files = content_->fileURLs();
        // A list of three files skips this and goes straight to the thumbnail, as the image is
        // still null.
        if (files.size() == 1) {
            try {
                image = PinnedImageReader::readFile(ClipContent::filePath(files.first()));
            } catch (const Error&) {
                // Not a picture: the thumbnail stands in below.
            }
        }
        if (image.isNull() && source.thumbnailData)
            readData(*source.thumbnailData);
    }
    if (!image.isNull())
        document_ = PinnedImageDocument::create(image);
    // A single file that is no picture and has no thumbnail sets no error: the window simply shows
    // its text.
    if (!document_ && unreadable) {
        qCWarning(lcBrovik) << "A pinned picture could not be read:" << unreadable->localizedDescription();
        error_ = QStringLiteral("Could not open the image: ") + unreadable->localizedDescription();
    }

    // Captures nothing and looks up the shared gate at each call; setRecognizer replaces it whole.
    recognize_ = [](const QImage& picture, std::shared_ptr<TaskCancellation> task,
                    TextRecognitionGate::Completion done) {
        TextRecognitionGate::shared()->recognize(picture, TextRecognitionKind::user, std::move(task),
                                                 std::move(done));
    };
}

PinnedClippingState::~PinnedClippingState() {
    cancelRecognition();
}

std::unique_ptr<PinnedClippingState> PinnedClippingState::of(const Clipping& clipping) {
    return std::make_unique<PinnedClippingState>(PinnedClippingSource::of(clipping));
}

bool PinnedClippingState::hasEdits() const {
    // Follows the undo stack, so undoing every mark makes the picture count as unedited again.
    return document_ && document_->canUndo();
}

void PinnedClippingState::setOpacity(double opacity) {
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    emit opacityChanged(opacity);
}

void PinnedClippingState::setDisplayMode(bool displayMode) {
    if (displayMode_ == displayMode)
        return;
    displayMode_ = displayMode;
    emit displayModeChanged(displayMode);
}

void PinnedClippingState::setError(const std::optional<QString>& error) {
    if (error_ == error)
        return;
    error_ = error;
    emit errorChanged();
}

void PinnedClippingState::setFeedback(const std::optional<QString>& feedback) {
    // Repeating the current message emits nothing, so it does not extend the time the view shows
    // it.
    if (feedback_ == feedback)
        return;
    feedback_ = feedback;
    emit feedbackChanged();
}

void PinnedClippingState::setCopying(bool copying) {
    if (copying_ == copying)
        return;
    copying_ = copying;
    emit copyingChanged(copying);
}

void PinnedClippingState::setShowsExtractedText(bool shows) {
    // The three recognition setters share one signal and emit at once, so listeners can see a new
    // value beside two old ones and must cope with each mix.
    if (showsExtractedText_ == shows)
        return;
    showsExtractedText_ = shows;
    emit recognitionChanged();
}

void PinnedClippingState::setRecognitionPhase(TextRecognitionPhase phase) {
    if (phase_ == phase)
        return;
    phase_ = phase;
    emit recognitionChanged();
}

void PinnedClippingState::setExtractedText(const QString& text) {
    if (extractedText_ == text)
        return;
    extractedText_ = text;
    emit recognitionChanged();
}

bool PinnedClippingState::standsForFiles() const {
    // A single edit is enough to make the picture, not the files, the thing to copy.
    if (!document_ || !content_ || content_->type() != ClipType::file || document_->canUndo())
        return false;
    // One file that has gone (deleted, moved, or no longer a plain file) no
    // longer stands for anything: the picture the window shows does.
    const QList<QUrl>& files = content_->fileURLs();
    // The disk is asked on every call, so the answer can change while the window is open. Two or
    // more files count without being checked.
    return files.size() != 1 || QFileInfo(ClipContent::filePath(files.first())).isFile();
}

PinnedClippingState::SaveKind PinnedClippingState::saveKind() const {
    // A true answer guarantees file content, so content_ can be dereferenced. One file is saved as
    // itself, three files as text.
    if (standsForFiles())
        return content_->fileURLs().size() == 1 ? SaveKind::file : SaveKind::text;
    return document_ ? SaveKind::png : SaveKind::text;
}

ClipContent PinnedClippingState::contentForCopy() const {
    // An image clipping without marks is rendered too, since only file clippings can stand for
    // files.
    if (document_ && !standsForFiles())
        return ClipContent::image(document_->renderedPNGData());
    if (content_)
        return *content_;
    throw Error(CocoaError::domain, CocoaError::fileReadUnknown);
}

QByteArray PinnedClippingState::dataForSaving() const {
    // The kind carries the preconditions: png means there is a document, file means the content
    // holds exactly one URL.
    switch (saveKind()) {
    case SaveKind::png:
        return document_->renderedPNGData();
    case SaveKind::file: {
        const QString path = ClipContent::filePath(content_->fileURLs().first());
        QFile file(path);
        // The file can vanish or be unreadable even after saveKind found it, so opening it is
        // checked separately.
        if (!file.open(QIODevice::ReadOnly)) {
            Error error(CocoaError::domain, CocoaError::fileReadUnknown,
                        QStringLiteral("The file “%1” could not be read: %2").arg(path, file.errorString()));
            error.userInfo.insert(ErrorKey::filePath, path);
            throw error;
        }
        return file.readAll();
    }
    case SaveKind::text:
        break;
    }
    return text_.toUtf8();
}

QString PinnedClippingState::suggestedFileName(const QDateTime& now, const QTimeZone& timeZone) const {
    if (saveKind() == SaveKind::file) {
        const QString own = QFileInfo(ClipContent::filePath(content_->fileURLs().first())).fileName();
        // A name such as ".cover" is passed over for the export name, as a leading dot hides a
        // file on Unix desktops.
        if (!own.isEmpty() && !own.startsWith(QLatin1Char('.')))
            return own;
    }
    return ClippingExport::filename(saveKind() == SaveKind::png, now, timeZone);
}

void PinnedClippingState::startRecognition() {
    if (!document_ || phase_ == TextRecognitionPhase::recognizing)
        return;
    // Taken before any signal goes out; the completion carries this number back to applyOutcome.
    const quint64 generation = ++recognitionGeneration_;
    ++recognitionsStarted_;
    setShowsExtractedText(true);
    setExtractedText(QString());
    setRecognitionPhase(TextRecognitionPhase::recognizing);

    QImage picture;
    try {
        picture = document_->renderedImage();
    } catch (const Error& error) {
        // A failed rendering ends like a failed recognition, so the sheet closes and the phase
        // does not stay at recognizing, which would block the next start.
        applyOutcome(generation, error);
        return;
    }
    recognitionTask_ = TaskCancellation::make();
    recognize_(picture, recognitionTask_,
               TextRecognitionGate::deliveredTo(this, [guard = QPointer<PinnedClippingState>(this),
                                                       generation](TextRecognitionGate::Outcome outcome) {
                   if (guard)
                       guard->applyOutcome(generation, outcome);
               }));
}

void PinnedClippingState::cancelRecognition() {
    // Raised even when no task is held. A start gives 1 and a cancel 2, so an outcome tagged 1 is
    // dropped. The phase is left alone: the caller must move it off recognizing or
    // startRecognition keeps returning early.
    ++recognitionGeneration_;
    if (recognitionTask_) {
        recognitionTask_->cancel();
        recognitionTask_.reset();
    }
}

void PinnedClippingState::applyOutcome(quint64 generation, const TextRecognitionGate::Outcome& outcome) {
    if (generation != recognitionGeneration_)
        return;
    if (const QString* text = std::get_if<QString>(&outcome)) {
        // The text goes in before the phase, so whoever reacts to found can already read it.
        setExtractedText(*text);
        setRecognitionPhase(text->isEmpty() ? TextRecognitionPhase::empty : TextRecognitionPhase::found);
        return;
    }
    const Error& error = std::get<Error>(outcome);
    if (TextRecognitionError::matches(error, TextRecognitionError::timedOut)) {
        setRecognitionPhase(TextRecognitionPhase::timedOut);
        return;
    }
    if (CancellationError::matches(error))
        return;
    // The sheet is closed before the error is set, because setting it makes the view open its
    // alert at once.
    setRecognitionPhase(TextRecognitionPhase::idle);
    setShowsExtractedText(false);
    setError(QStringLiteral("Could not extract text: ") + error.localizedDescription());
}

} // namespace brovik
