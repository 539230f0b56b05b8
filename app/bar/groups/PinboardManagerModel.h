#pragma once

#include "core/objectstore/ObjectID.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace brovik {

class BarState;
class ClippingStore;
class Pinboard;

// What the clip-group manager shows and does, without widgets: the groups in
// display order, the new-group form, the rename and delete confirmation of a row,
// the error line, and the commands that create, rename, recolour, reorder and
// delete groups through the store's separate-context commands. Every successful
// command raises the bar's reload token; a refused one shows the error line and
// changes nothing else. Lives as long as the manager is shown, so reopening the
// manager starts from the defaults again. Main thread only.
class PinboardManagerModel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 defaultColour = 0xFF29ABE2;
    static QString errorText() { return QStringLiteral("Could not save changes. Try again."); }
    static QString emptyText() { return QStringLiteral("Create a clip group to organise your clippings."); }
    static QString hintText() {
        return QStringLiteral(
            "Drag the handles to reorder. Deleting a clip group keeps its clippings in Clipboard History.");
    }
    static QString deleteQuestion() {
        return QStringLiteral("Delete this clip group? Clippings will stay in History.");
    }

    // One listed group.
    struct Row {
        ObjectID id;
        std::optional<QString> name;
        qint64 colorARGB = 0;

        // The name as listed ("Untitled" without one).
        QString title() const;
        // "Reorder " and the name, or "clip group" without one.
        QString handleLabel() const;
    };
    // A group's drag token: "brovik-pinboard:" and the URI of its object ID.
    static QString dragToken(const ObjectID& group);
    // The destination index of a group at `from` dropped at insertion index
    // `insertion` (0 = before the first, n = after the last): one less when the
    // group comes from above, since it leaves its own place first.
    static qsizetype dropDestination(qsizetype from, qsizetype insertion) {
        return from < insertion ? insertion - 1 : insertion;
    }

    PinboardManagerModel(ClippingStore& store, BarState& state, QObject* parent = nullptr);
    ~PinboardManagerModel() override;

    // Every group in display order, read now (none when the store cannot list them).
    QList<Row> rows() const;

    // The new-group form.
    const QString& newName() const { return newName_; }
    void setNewName(const QString& name);
    qint64 newColour() const { return newColour_; }
    void setNewColour(qint64 colorARGB);
    // Whether "Add" may run: a name that is not only whitespace.
    bool canAdd() const { return !newName_.trimmed().isEmpty(); }

    // The row whose name is being edited and the text of its field.
    const std::optional<ObjectID>& editing() const { return editing_; }
    const QString& editedName() const { return editedName_; }
    void setEditedName(const QString& name);
    bool canSaveRename() const { return !editedName_.trimmed().isEmpty(); }
    // The row whose delete confirmation is open.
    const std::optional<ObjectID>& deleting() const { return deleting_; }
    // The error line; none while hidden.
    const std::optional<QString>& error() const { return error_; }

    // The manager's operations.
    void done();
    void startCreating();
    void createGroup();
    void cancelCreate();
    void startRename(const ObjectID& group);
    void commitRename(const ObjectID& group);
    void recolourGroup(const ObjectID& group, qint64 colorARGB);
    void moveGroup(const ObjectID& group, int offset);
    // A drop of a drag token at an insertion index; only while the manager is open.
    void moveDropped(const QString& token, int insertion);
    void toggleDelete(const ObjectID& group);
    void deleteGroup(const ObjectID& group);

    // The manager came on screen: opens the rename the bar asked for, if that
    // group is listed.
    void appeared();
    // The manager went away: a clipping waiting for a new group waits no more.
    void disappeared();

signals:
    // Any of the model's own fields changed (the bar state has its own signal).
    void changed();

private:
    // Runs a store command: on success clears the error line and raises the reload
    // token (answering true), on refusal shows the error line (answering false).
    bool run(const std::function<void()>& command);
    Pinboard* find(const ObjectID& group) const;
    void setError(const std::optional<QString>& error);

    ClippingStore& store_;
    BarState& state_;
    QString newName_;
    qint64 newColour_ = defaultColour;
    std::optional<ObjectID> editing_;
    QString editedName_;
    std::optional<ObjectID> deleting_;
    std::optional<QString> error_;
};

} // namespace brovik
