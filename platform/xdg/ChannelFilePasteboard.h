#pragma once

#include "core/services/TindrellCaptureReader.h"

#include <QString>

namespace brovik::xdg {

// A private named pasteboard kept in one file, "<runtime folder>/<name>": a JSON
// object from type names to values, written whole (atomically) by its writer.
// The data of a type is its value's compact JSON. The change count is derived
// from the file's inode, change time and size, so every rewrite changes it; a
// missing file counts 0. Only a regular file owned by this user, not a symbolic
// link and at most 1 MiB, is read.
class ChannelFilePasteboard : public NamedPasteboard {
public:
    static constexpr qint64 maximumSize = 1024 * 1024;

    explicit ChannelFilePasteboard(QString filePath);

    // The channel of `name` in the user's runtime folder ($XDG_RUNTIME_DIR).
    static QString pathFor(const QString& name);

    const QString& filePath() const { return filePath_; }

    qint64 changeCount() override;
    std::optional<QByteArray> data(const QString& type) override;

private:
    QString filePath_;
};

} // namespace brovik::xdg
