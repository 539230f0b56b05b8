#pragma once

#include "core/objectstore/ObjectID.h"

namespace brovik {

// What the bar's card strip lists: one clip group, by its object ID, or the
// history (the clippings in no clip group).
struct Tab {
    enum class Kind { pinboard, history };

    Kind kind = Kind::history;
    ObjectID group; // for pinboard only

    static Tab history() { return {}; }
    static Tab pinboard(const ObjectID& group) { return {Kind::pinboard, group}; }
    bool isHistory() const { return kind == Kind::history; }

    friend bool operator==(const Tab& a, const Tab& b) {
        return a.kind == b.kind && (a.kind == Kind::history || a.group == b.group);
    }
};

} // namespace brovik
