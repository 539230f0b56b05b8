/*
 * Describes a clipping card to assistive technologies as a tree: the card's child widgets come
 * first, then the parts it paints itself. The factory at the end makes the card's element, which
 * creates a part's element when that child is first asked for, registers it with Qt and remembers
 * its id by kind. A part's element keeps only the card and its kind and asks the card for its name
 * and place, so it stays correct across rebinding. The card's element deletes the part elements
 * along with itself.
 */
#include "app/cards/ClippingCardAccessible.h"

#include "app/cards/ClippingCard.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <map>
#include <optional>

namespace brovik {

namespace {

using Kind = CardModel::AccessiblePart::Kind;

// One drawn part, found again by its kind each time it is asked: the parts
// come and go as the card is bound to other clippings.
class CardPartAccessible final : public QAccessibleInterface {
public:
    CardPartAccessible(ClippingCard* card, Kind kind)
        : card_(card)
        , kind_(kind) {}

    // False once the card is destroyed or while it shows no part of this kind; true again when
    // such a part returns.
    bool isValid() const override { return card_ && part().has_value(); }
    // No QObject stands behind a painted part, so its interface is tracked by its registered id
    // alone.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return card_ ? card_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return card_ ? QAccessible::queryAccessibleInterface(card_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const auto found = part();
        return t == QAccessible::Name && found ? found->name : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!card_)
            return {};
        // The card answers in its own coordinates, while accessibility rectangles are in screen
        // coordinates; only the corner needs mapping.
        const QRect local = card_->accessiblePartRect(kind_);
        return QRect(card_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        switch (kind_) {
        case Kind::copyButton:
            return QAccessible::Button;
        case Kind::sourceIcon:
        case Kind::swatch:
            return QAccessible::Graphic;
        case Kind::dragHandle:
        case Kind::shortcut:
        case Kind::size:
            return QAccessible::StaticText;
        }
        return QAccessible::StaticText;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !card_ || !card_->isVisible();
        return state;
    }

private:
    std::optional<CardModel::AccessiblePart> part() const {
        if (!card_)
            return std::nullopt;
        for (const CardModel::AccessiblePart& part : card_->accessibleParts())
            if (part.kind == kind_)
                return part;
        return std::nullopt;
    }

    // Becomes null when the card is destroyed, which is what the checks in the methods above rely
    // on.
    QPointer<ClippingCard> card_;
    Kind kind_;
};

class ClippingCardAccessibleWidget final : public QAccessibleWidget {
public:
    explicit ClippingCardAccessibleWidget(ClippingCard* card)
        : QAccessibleWidget(card, QAccessible::Client) {}

    // The parts have no QObject whose end would remove them from Qt's registry, so they are
    // deleted here by id.
    ~ClippingCardAccessibleWidget() override {
        for (const auto& part : parts_)
            QAccessible::deleteAccessibleInterface(part.second);
    }

    int childCount() const override {
        return QAccessibleWidget::childCount() + int(card()->accessibleParts().size());
    }

    QAccessibleInterface* child(int index) const override {
        const int widgets = QAccessibleWidget::childCount();
        // Widgets take the low indices. With 2 widgets and 3 parts, indices 2 to 4 are parts and 5
        // gives null.
        if (index < widgets)
            return QAccessibleWidget::child(index);
        const QList<CardModel::AccessiblePart> parts = card()->accessibleParts();
        if (index - widgets >= parts.size())
            return nullptr;
        return partInterface(parts[index - widgets].kind);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const int widgets = QAccessibleWidget::childCount();
        const QList<CardModel::AccessiblePart> parts = card()->accessibleParts();
        // Matches only parts that were handed out before, without creating new ones; the index
        // follows the card's present list, so it can shift after a rebind.
        for (int i = 0; i < parts.size(); ++i)
            if (const auto found = parts_.find(parts[i].kind);
                found != parts_.end() && QAccessible::accessibleInterface(found->second) == child)
                return widgets + i;
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    ClippingCard* card() const { return static_cast<ClippingCard*>(widget()); }

    QAccessibleInterface* partInterface(Kind kind) const {
        if (const auto found = parts_.find(kind); found != parts_.end())
            return QAccessible::accessibleInterface(found->second);
        auto* part = new CardPartAccessible(card(), kind);
        // Registering gives the id that later calls look up, so a kind keeps one element however
        // often it is asked for.
        parts_[kind] = QAccessible::registerAccessibleInterface(part);
        return part;
    }

    mutable std::map<Kind, QAccessible::Id> parts_;
};

} // namespace

// Null for other class names tells Qt that this factory does not handle the object, and it goes on
// looking.
QAccessibleInterface* clippingCardAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(ClippingCard::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new ClippingCardAccessibleWidget(static_cast<ClippingCard*>(object));
    return nullptr;
}

} // namespace brovik
