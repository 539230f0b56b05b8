#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <optional>

namespace brovik {

// The reorder drag of the clip-group manager, shared by the rows' drag handles
// and drop targets: which drag is in progress and where the dragged group would
// land. A reorder drag is active while `session` is set. Main thread only.
class ClipGroupDragState : public QObject {
    Q_OBJECT
public:
    // The private type of a reorder drag's data (the dragged group's token, UTF-8).
    // Drops that do not carry it, or that come from another process, are refused.
    static QString mimeType() { return QStringLiteral("application/x-brovik-pinboard"); }
    // A row not measured yet counts as this high.
    static constexpr double defaultRowHeight = 38;
    // How far the pointer moves from the press before a drag starts.
    static constexpr double dragThreshold = 3;

    // The insertion index of a drop at `y` (from the row's top) on row `row`: the
    // row itself in its upper half, the place after it in its lower half.
    static int insertionIndex(int row, double y, double rowHeight);
    // Whether a press at `from` that has moved to `to` starts a drag.
    static bool shouldStartDrag(const QPointF& from, const QPointF& to);

    using QObject::QObject;

    // 0 = before the first group, n = after the last of n groups; none while no
    // row is under the pointer.
    const std::optional<int>& insertion() const { return insertion_; }
    const std::optional<QUuid>& session() const { return session_; }
    bool isActive() const { return session_.has_value(); }

    // Starts a drag of a new session (no insertion yet) and answers its identity.
    QUuid beginDrag();
    // Ends the drag when `session` is none or the current one; another session's
    // end is stale and does nothing.
    void endDrag(const std::optional<QUuid>& session = std::nullopt);
    // While a drag is active, moves the insertion; otherwise does nothing.
    void setInsertion(int index);
    void clearInsertion();

signals:
    void insertionChanged();

private:
    void storeInsertion(const std::optional<int>& index);

    std::optional<int> insertion_;
    std::optional<QUuid> session_;
};

} // namespace brovik
