#include "tests/support/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace brovik::testing {

namespace {

template <typename T> T next(std::deque<T>& script, T whenEmpty) {
    if (script.empty())
        return whenEmpty;
    T answer = std::move(script.front());
    script.pop_front();
    return answer;
}

} // namespace

int ScriptedDialogs::runAlert(const Alert& alert) {
    // Every alert that destroys something keeps Return away from that button.
    if (alert.destructiveButton) {
        EXPECT_NE(defaultButton(alert), *alert.destructiveButton) << qPrintable(alert.message);
    }
    alerts.push_back(alert);
    if (whileShown)
        whileShown(alert);
    return next(answers, alert.cancelButton.value_or(0));
}

std::optional<QString> ScriptedDialogs::chooseFolder(const FolderChoice& choice) {
    choices.push_back(choice);
    return next<std::optional<QString>>(folders, std::nullopt);
}

std::optional<QString> ScriptedDialogs::promptForText(const TextPrompt& prompt) {
    prompts.push_back(prompt);
    return next<std::optional<QString>>(texts, std::nullopt);
}

std::optional<QString> ScriptedDialogs::chooseSaveFile(const SaveChoice& choice) {
    saveChoices.push_back(choice);
    return next<std::optional<QString>>(saveFiles, std::nullopt);
}

} // namespace brovik::testing
