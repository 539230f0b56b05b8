#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace brovik {

// A record's file-backed value. An asset to upload names a file that its
// creator owns. An asset that came from the cloud either names a downloaded
// file, which is removed once the last copy of the asset is gone, or has no
// file at all (the cloud sent the record without its contents).
class CloudAsset {
public:
    // An asset of a file the caller keeps (and removes) itself.
    explicit CloudAsset(QString filePath);
    // A downloaded file that belongs to the asset.
    static CloudAsset downloaded(QString filePath);
    // An asset whose contents were not sent.
    static CloudAsset withoutFile();

    const std::optional<QString>& filePath() const { return filePath_; }

    bool operator==(const CloudAsset& other) const { return filePath_ == other.filePath_; }

private:
    struct DownloadedFile;
    CloudAsset() = default;

    std::optional<QString> filePath_;
    std::shared_ptr<const DownloadedFile> owned_;
};

} // namespace brovik
