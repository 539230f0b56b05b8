#pragma once

#include "app/textrecognition/TextRecognitionGate.h"
#include "core/model/ClipContent.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class Clipping;
class PinnedImageDocument;
class TaskCancellation;

// Where the Extract Text flow of a pinned window stands.
enum class TextRecognitionPhase { idle, recognizing, found, empty, cancelled, timedOut };

// What a pinned window reads of its clipping, once, when it opens: the window
// keeps working on these values if the clipping is deleted meanwhile.
struct PinnedClippingSource {
    std::optional<QString> title = std::nullopt;
    ClipType type = ClipType::text;
    std::optional<ClipContent> content = std::nullopt;
    std::optional<QByteArray> binaryContent = std::nullopt;
    std::optional<QString> preview = std::nullopt;
    std::optional<QByteArray> thumbnailData = std::nullopt;
    // The name of its kind as its card shows it ("Colour" for a colour code);
    // the stored kind's name when none is given.
    std::optional<QString> kindTitle = std::nullopt;

    static PinnedClippingSource of(const Clipping& clipping);
};

// The model of one pinned window: what the clipping is (title, text, content,
// rich text and the markup document of a picture), the window's adjustable
// values, its messages and the Extract Text flow. Lives as long as its window;
// nothing in it is stored until the window copies or saves.
class PinnedClippingState : public QObject {
    Q_OBJECT
public:
    // Recognises an image as the user's request; the completion may run on any thread.
    using Recognize = std::function<void(const QImage& image, std::shared_ptr<TaskCancellation> task,
                                         TextRecognitionGate::Completion done)>;

    // A picture that cannot be read (damaged, or past the reader's limit) gives
    // no document: the window shows the clipping's text and `error` says why.
    explicit PinnedClippingState(const PinnedClippingSource& source, QObject* parent = nullptr);
    ~PinnedClippingState() override;
    static std::unique_ptr<PinnedClippingState> of(const Clipping& clipping);

    const QString& title() const { return title_; }
    // The text shown, saved and compared with a copied selection.
    const QString& text() const { return text_; }
    const std::optional<ClipContent>& content() const { return content_; }
    const std::optional<QByteArray>& rtfData() const { return rtfData_; }
    PinnedImageDocument* imageDocument() const { return document_.get(); }
    // The image document's changes, for whoever shows them.
    bool hasEdits() const;

    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    bool isDisplayMode() const { return displayMode_; }
    void setDisplayMode(bool displayMode);
    const std::optional<QString>& error() const { return error_; }
    void setError(const std::optional<QString>& error);
    const std::optional<QString>& feedback() const { return feedback_; }
    void setFeedback(const std::optional<QString>& feedback);
    // A copy is being made (rendered and encoded off the interface thread).
    bool isCopying() const { return copying_; }
    void setCopying(bool copying);

    bool showsExtractedText() const { return showsExtractedText_; }
    void setShowsExtractedText(bool shows);
    TextRecognitionPhase recognitionPhase() const { return phase_; }
    void setRecognitionPhase(TextRecognitionPhase phase);
    const QString& extractedText() const { return extractedText_; }
    void setExtractedText(const QString& text);

    // A file clipping shown by its picture but not marked up: copies and saves
    // stand for its files, not for the picture (unless its one file has gone).
    bool standsForFiles() const;
    // What a save writes: a PNG picture, the one file of a file clipping, or text.
    enum class SaveKind { png, file, text };
    SaveKind saveKind() const;
    // The clipping to copy: the rendered picture with its marks as PNG, else the
    // stored content. Throws Error.
    ClipContent contentForCopy() const;
    // The bytes a save writes: the rendered PNG, the file's own bytes, else the
    // text in UTF-8. Throws Error.
    QByteArray dataForSaving() const;
    // The file name a save offers: the file's own name for a file, else the
    // export name of the moment ("clipping 2026-12-18 10.15.37.png" or ".txt").
    QString suggestedFileName(const QDateTime& now = QDateTime::currentDateTime(),
                              const QTimeZone& timeZone = QTimeZone::systemTimeZone()) const;

    // Recognises the text of the visible picture (the crop with its marks); does
    // nothing without a document or while a recognition runs.
    void startRecognition();
    // Drops the running recognition: its outcome, when it comes, is ignored.
    void cancelRecognition();
    // The recogniser; the shared gate's user requests by default.
    void setRecognizer(Recognize recognize) { recognize_ = std::move(recognize); }
    // How many recognitions have started (diagnostics and tests).
    int recognitionsStarted() const { return recognitionsStarted_; }

signals:
    void opacityChanged(double opacity);
    void displayModeChanged(bool displayMode);
    void errorChanged();
    void feedbackChanged();
    void copyingChanged(bool copying);
    // showsExtractedText, recognitionPhase or extractedText changed.
    void recognitionChanged();

private:
    void applyOutcome(quint64 generation, const TextRecognitionGate::Outcome& outcome);

    QString title_;
    QString text_;
    std::optional<ClipContent> content_;
    std::optional<QByteArray> rtfData_;
    std::unique_ptr<PinnedImageDocument> document_;

    double opacity_ = 1;
    bool displayMode_ = false;
    std::optional<QString> error_;
    std::optional<QString> feedback_;
    bool copying_ = false;
    bool showsExtractedText_ = false;
    TextRecognitionPhase phase_ = TextRecognitionPhase::idle;
    QString extractedText_;

    Recognize recognize_;
    std::shared_ptr<TaskCancellation> recognitionTask_;
    quint64 recognitionGeneration_ = 0;
    int recognitionsStarted_ = 0;
};

} // namespace brovik
