/*
 * Registers one hot key with a HotkeySystem and turns its events into handler calls. The
 * constructors only store their arguments; registerHotkey() installs an event handler and then
 * registers the combination it asks for at that moment. Events come back through handleEvent(),
 * where keyIsDown_ tells a first press from a repeat. unregisterHotkey() undoes both steps and
 * also runs before each registration, after a failed one and on destruction.
 */
#include "core/services/HotkeyManager.h"

#include "core/model/AppSettings.h"

#include <QHash>

namespace brovik {

namespace {

const QHash<quint32, QString>& keyNames() {
    // The codes do not follow the digits or letters (5 is 23, 6 is 22), so names are looked up,
    // not computed.
    static const QHash<quint32, QString> names{
        {0, QStringLiteral("A")},  {1, QStringLiteral("S")},  {2, QStringLiteral("D")},
        {3, QStringLiteral("F")},  {4, QStringLiteral("H")},  {5, QStringLiteral("G")},
        {6, QStringLiteral("Z")},  {7, QStringLiteral("X")},  {8, QStringLiteral("C")},
        {9, QStringLiteral("V")},  {11, QStringLiteral("B")}, {12, QStringLiteral("Q")},
        {13, QStringLiteral("W")}, {14, QStringLiteral("E")}, {15, QStringLiteral("R")},
        {16, QStringLiteral("Y")}, {17, QStringLiteral("T")}, {31, QStringLiteral("O")},
        {32, QStringLiteral("U")}, {34, QStringLiteral("I")}, {35, QStringLiteral("P")},
        {37, QStringLiteral("L")}, {38, QStringLiteral("J")}, {40, QStringLiteral("K")},
        {45, QStringLiteral("N")}, {46, QStringLiteral("M")}, {49, QStringLiteral("Space")},
        {18, QStringLiteral("1")}, {19, QStringLiteral("2")}, {20, QStringLiteral("3")},
        {21, QStringLiteral("4")}, {23, QStringLiteral("5")}, {22, QStringLiteral("6")},
        {26, QStringLiteral("7")}, {28, QStringLiteral("8")}, {25, QStringLiteral("9")},
        {29, QStringLiteral("0")},
    };
    return names;
}

} // namespace

HotkeyManager::HotkeyManager(HotkeySystem& system, AppSettings& settings, std::function<void()> handler)
    : HotkeyManager(
          system,
          [&settings] {
              return Combination{settings.hotkeyKeyCode(), settings.hotkeyModifiers()};
          },
          1, std::move(handler)) {}

HotkeyManager::HotkeyManager(HotkeySystem& system, quint32 keyCode, quint32 modifiers, quint32 identifier,
                             std::function<void()> handler)
    : HotkeyManager(
          system, [combination = Combination{keyCode, modifiers}] { return combination; }, identifier,
          std::move(handler)) {}

HotkeyManager::HotkeyManager(HotkeySystem& system, std::function<Combination()> combination,
                             quint32 identifier, std::function<void()> handler)
    : system_(system)
    , combination_(std::move(combination))
    , identifier_(identifier)
    , handler_(std::move(handler)) {}

HotkeyManager::~HotkeyManager() {
    unregisterHotkey();
}

void HotkeyManager::unregisterHotkey() {
    // A release that comes while unregistered is not seen here; a flag left set would make the
    // first press after registering again count as a repeat.
    keyIsDown_ = false;
    if (hotKeyRef_)
        system_.unregisterHotkey(*hotKeyRef_);
    if (eventHandlerRef_)
        system_.removeHandler(*eventHandlerRef_);
    hotKeyRef_.reset();
    eventHandlerRef_.reset();
}

bool HotkeyManager::registerHotkey() {
    unregisterHotkey();
    // The lambda holds a bare this pointer, so the handler must be removed before the manager
    // goes, which the destructor does.
    eventHandlerRef_ =
        system_.installHandler([this](const HotkeyEvent& event) { return handleEvent(event); });
    if (!eventHandlerRef_)
        return false;
    const Combination combination = combination_();
    hotKeyRef_ = system_.registerHotkey(combination.keyCode, combination.modifiers, signature, identifier_);
    // The event handler is already installed at this point, so it has to be taken out again.
    if (!hotKeyRef_) {
        unregisterHotkey();
        return false;
    }
    return true;
}

bool HotkeyManager::handleEvent(const HotkeyEvent& event) {
    // Answering false passes the event on, which lets several managers with different identifiers
    // share one system.
    if (event.signature != signature || event.identifier != identifier_)
        return false;
    if (event.kind == HotkeyEvent::Kind::released) {
        keyIsDown_ = false;
        return true;
    }
    // A repeat still counts as handled, so it does not travel on to older handlers.
    if (keyIsDown_)
        return true;
    keyIsDown_ = true;
    // Last: the handler may unregister or even destroy this manager.
    const std::function<void()> handler = handler_;
    // The local copy keeps the callable alive while it runs, even if it destroys this manager and
    // handler_ with it; no member may be touched after the call.
    if (handler)
        handler();
    return true;
}

// Each modifier bit is tested by itself and other bits are ignored: code 9 with 0x300 (0x100 and
// 0x200) gives "Super+Shift+V", and code 53, which has no name in the table, gives "key53".
QString HotkeyManager::description(quint32 keyCode, quint32 modifiers) {
    QStringList parts;
    if (modifiers & commandModifier)
        parts << QStringLiteral("Super");
    if (modifiers & optionModifier)
        parts << QStringLiteral("Alt");
    if (modifiers & shiftModifier)
        parts << QStringLiteral("Shift");
    if (modifiers & controlModifier)
        parts << QStringLiteral("Ctrl");
    const auto name = keyNames().constFind(keyCode);
    parts << (name != keyNames().cend() ? *name : QStringLiteral("key%1").arg(keyCode));
    return parts.join(QLatin1Char('+'));
}

} // namespace brovik
