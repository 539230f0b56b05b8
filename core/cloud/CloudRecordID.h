#pragma once

#include <QHashFunctions>
#include <QString>

namespace brovik {

// A record zone of a cloud database: its name and the user who owns it. Zones
// of the private database always belong to the current user.
struct CloudZoneID {
    // The owner name that stands for whoever is signed in.
    static inline const QString currentUser = QStringLiteral("__defaultOwner__");

    QString zoneName;
    QString ownerName = currentUser;

    bool operator==(const CloudZoneID&) const = default;
    bool operator<(const CloudZoneID& other) const {
        return zoneName != other.zoneName ? zoneName < other.zoneName : ownerName < other.ownerName;
    }
};

// One record of a cloud database: its name within its zone.
struct CloudRecordID {
    QString recordName;
    CloudZoneID zoneID;

    bool operator==(const CloudRecordID&) const = default;
    bool operator<(const CloudRecordID& other) const {
        return recordName != other.recordName ? recordName < other.recordName : zoneID < other.zoneID;
    }
};

inline size_t qHash(const CloudZoneID& id, size_t seed = 0) {
    return qHashMulti(seed, id.zoneName, id.ownerName);
}
inline size_t qHash(const CloudRecordID& id, size_t seed = 0) {
    return qHashMulti(seed, id.recordName, id.zoneID);
}

} // namespace brovik
