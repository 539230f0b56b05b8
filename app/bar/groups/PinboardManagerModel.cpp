/*
 * Holds the clip-group manager's form state and turns its actions into store commands. Rows are
 * read from the store on demand, and commands on an existing group look it up by id in the store's
 * current list first, since it may be gone. Each store change goes through run(), which turns a
 * failure into the error line and a success into a new reload token, so that the bar reads the
 * groups again. Form fields are cleared only after success, so a failed command leaves the input
 * in place.
 */
#include "app/bar/groups/PinboardManagerModel.h"

#include "app/bar/groups/GroupTabs.h"
#include "app/bar/panel/BarState.h"
#include "app/bar/panel/LiveClipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/Pinboard.h"
#include "core/support/Error.h"

namespace brovik {

QString PinboardManagerModel::Row::title() const {
    return GroupTabs::title(name);
}

QString PinboardManagerModel::Row::handleLabel() const {
    const bool named = name && !name->isEmpty();
    return QStringLiteral("Reorder ") + (named ? *name : QStringLiteral("clip group"));
}

QString PinboardManagerModel::dragToken(const ObjectID& group) {
    // moveDropped() compares whole tokens, so dropped text that is not the token of a listed group
    // moves nothing.
    return QStringLiteral("brovik-pinboard:") + group.uriString();
}

PinboardManagerModel::PinboardManagerModel(ClippingStore& store, BarState& state, QObject* parent)
    : QObject(parent)
    , store_(store)
    , state_(state) {}

PinboardManagerModel::~PinboardManagerModel() = default;

QList<PinboardManagerModel::Row> PinboardManagerModel::rows() const {
    QList<Row> rows;
    for (const GroupTabs::Group& group : GroupTabs::groups(store_))
        rows.append({group.id, group.name, group.colorARGB});
    return rows;
}

void PinboardManagerModel::setNewName(const QString& name) {
    // Returning early on an equal value ends the echo when a view writes the value back in answer
    // to changed().
    if (newName_ == name)
        return;
    newName_ = name;
    emit changed();
}

void PinboardManagerModel::setNewColour(qint64 colorARGB) {
    if (newColour_ == colorARGB)
        return;
    newColour_ = colorARGB;
    emit changed();
}

void PinboardManagerModel::setEditedName(const QString& name) {
    if (editedName_ == name)
        return;
    editedName_ = name;
    emit changed();
}

void PinboardManagerModel::setError(const std::optional<QString>& error) {
    if (error_ == error)
        return;
    error_ = error;
    emit changed();
}

// Only Error is caught; other exceptions pass through to the caller. On success the error line is
// cleared before the token changes, so listeners to the reload no longer see an old message.
bool PinboardManagerModel::run(const std::function<void()>& command) {
    try {
        command();
    } catch (const Error&) {
        // The store has logged the failure; the error line tells the user.
        setError(errorText());
        return false;
    }
    setError(std::nullopt);
    state_.bumpReloadToken();
    return true;
}

Pinboard* PinboardManagerModel::find(const ObjectID& group) const {
    for (Pinboard* listed : store_.pinboards()) {
        if (listed->objectID() == group)
            return listed;
    }
    return nullptr;
}

void PinboardManagerModel::done() {
    state_.setManagingPinboards(false);
}

void PinboardManagerModel::startCreating() {
    state_.setCreatingPinboard(true);
}

void PinboardManagerModel::createGroup() {
    const QString name = newName_.trimmed();
    // A name of blanks only is refused without a message, and the form stays open.
    if (name.isEmpty())
        return;
    Clipping* assigning =
        state_.clippingForNewPinboard ? liveClipping(store_, *state_.clippingForNewPinboard) : nullptr;
    // On failure the name, the colour and the waiting clipping all stay, so the user can try
    // again.
    if (!run([&] { store_.createPinboardSeparately(name, newColour_, assigning); }))
        return;
    state_.clippingForNewPinboard.reset();
    // newColour_ is kept, so the next new group starts with the same colour. The form closes last,
    // when its fields are already clear.
    newName_.clear();
    emit changed();
    state_.setCreatingPinboard(false);
}

void PinboardManagerModel::cancelCreate() {
    state_.clippingForNewPinboard.reset();
    newName_.clear();
    emit changed();
    state_.setCreatingPinboard(false);
}

void PinboardManagerModel::startRename(const ObjectID& group) {
    const Pinboard* pinboard = find(group);
    if (!pinboard)
        return;
    // A rename open on another row is dropped unsaved.
    editing_ = group;
    // A group without a name starts from empty text and not from "Untitled", so the placeholder is
    // not saved as a name by accident.
    editedName_ = pinboard->name().value_or(QString());
    emit changed();
}

void PinboardManagerModel::commitRename(const ObjectID& group) {
    const QString name = editedName_.trimmed();
    if (name.isEmpty())
        return;
    Pinboard* pinboard = find(group);
    if (!pinboard) {
        // Deleted meanwhile: nothing left to rename.
        editing_.reset();
        emit changed();
        return;
    }
    if (!run([&] { store_.updatePinboardSeparately(pinboard, name, std::nullopt); }))
        return;
    editing_.reset();
    emit changed();
}

void PinboardManagerModel::recolourGroup(const ObjectID& group, qint64 colorARGB) {
    Pinboard* pinboard = find(group);
    if (!pinboard)
        return;
    // The result can be ignored: run() has set the error line, and no form field waits on the
    // outcome.
    run([&] { store_.updatePinboardSeparately(pinboard, std::nullopt, colorARGB); });
}

void PinboardManagerModel::moveGroup(const ObjectID& group, int offset) {
    const QList<Pinboard*> groups = store_.pinboards();
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups[i]->objectID() != group)
            continue;
        const qsizetype to = i + offset;
        // Moving the first group by -1 gives -1 and ends here, with no command and no reload.
        if (to < 0 || to >= groups.size())
            return;
        run([&] { store_.movePinboardSeparately(groups[i], to); });
        return;
    }
}

void PinboardManagerModel::moveDropped(const QString& token, int insertion) {
    // A drop that arrives after the manager has closed is ignored.
    if (!state_.managingPinboards())
        return;
    const QList<Pinboard*> groups = store_.pinboards();
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (dragToken(groups[i]->objectID()) != token)
            continue;
        // An insertion point is a gap between rows, so the row count itself is valid: three rows
        // have the gaps 0 to 3. The move wants a row index instead, hence dropDestination().
        if (insertion < 0 || insertion > groups.size())
            return;
        const qsizetype to = dropDestination(i, insertion);
        run([&] { store_.movePinboardSeparately(groups[i], to); });
        return;
    }
}

void PinboardManagerModel::toggleDelete(const ObjectID& group) {
    // At most one group waits for confirmation: a second call for the same group withdraws it, a
    // call for another replaces it.
    if (deleting_ == group)
        deleting_.reset();
    else
        deleting_ = group;
    emit changed();
}

void PinboardManagerModel::deleteGroup(const ObjectID& group) {
    Pinboard* pinboard = find(group);
    if (!pinboard) {
        deleting_.reset();
        emit changed();
        return;
    }
    if (!run([&] { store_.deletePinboardSeparately(pinboard); }))
        return;
    // Only the id is used from here on, since the command has deleted the pinboard. If its tab was
    // open, the history takes its place.
    if (state_.selectedTab() == Tab::pinboard(group)) {
        state_.setSelectedTab(Tab::history());
        state_.setSelectedIndex(0);
    }
    deleting_.reset();
    if (editing_ == group)
        editing_.reset();
    emit changed();
}

void PinboardManagerModel::appeared() {
    // A rename asked for elsewhere, such as in a tab's menu, waits in the state until the manager
    // is shown.
    if (const std::optional<ObjectID> renaming = state_.pinboardToRename())
        startRename(*renaming);
}

void PinboardManagerModel::disappeared() {
    // However the manager closes, the waiting clipping is dropped, so a group created later does
    // not pick it up.
    state_.clippingForNewPinboard.reset();
}

} // namespace brovik
