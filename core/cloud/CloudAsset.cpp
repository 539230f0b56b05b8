/*
 * Ties a downloaded file's life on disk to shared ownership: the file is removed when its last
 * owner goes, while a plain path is left alone.
 */
#include "core/cloud/CloudAsset.h"

#include <QFile>

namespace brovik {

struct CloudAsset::DownloadedFile {
    explicit DownloadedFile(QString filePath)
        : path(std::move(filePath)) {}
    DownloadedFile(const DownloadedFile&) = delete;
    DownloadedFile& operator=(const DownloadedFile&) = delete;
    ~DownloadedFile() { QFile::remove(path); }

    const QString path;
};

CloudAsset::CloudAsset(QString filePath)
    : filePath_(std::move(filePath)) {}

CloudAsset CloudAsset::downloaded(QString filePath) {
    // Copies the path, because the next line moves it away.
    CloudAsset asset(filePath);
    asset.owned_ = std::make_shared<const DownloadedFile>(std::move(filePath));
    return asset;
}

CloudAsset CloudAsset::withoutFile() {
    return CloudAsset();
}

} // namespace brovik
